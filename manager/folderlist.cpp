/*
 * Keeps the pairing of folder titles and file base names in two maps that mirror each other, so
 * either side finds the other. Every change goes to both maps, and base names are stored in upper
 * case. The constructor and load both end in enter_main, so the main folder is present from the
 * start. Titles are compared exactly as spelled, base names without regard to case.
 */
#include "folderlist.h"

#include <cstdio>

#include "kernel.h"

namespace ksdesk {

bool valid_base_name(std::string_view base) {
    // Dots, colons and backslashes fail the test, so a base name cannot add an extension or a
    // directory to a path.
    if (base.empty() || base.size() > 8) return false;
    for (char c : base) {
        bool digit = c >= '0' && c <= '9';
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!digit && !letter) return false;
    }
    return true;
}

std::string title_of_path(std::string_view path) {
    size_t cut = path.find_last_of('\\');
    // The colon counts only when there is no backslash: "A:NEW.FLX" gives "NEW".
    if (cut == std::string_view::npos) cut = path.find_last_of(':');
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return kestro::ansi::upper(name);
}

void FolderList::enter_main() {
    auto old = by_title_.find(kMainTitle);
    if (old != by_title_.end()) {
        // The base goes first, since its key is read through the iterator that the next line ends.
        by_base_.erase(old->second);
        by_title_.erase(old);
    }
    // A stray entry that claims the main file would make two titles share one file.
    auto stray = by_base_.find(kMainBase);
    if (stray != by_base_.end()) {
        by_title_.erase(stray->second);
        by_base_.erase(stray);
    }
    by_title_.emplace(kMainTitle, kMainBase);
    by_base_.emplace(kMainBase, kMainTitle);
}

FolderList::Entries FolderList::load(const Entries& entries) {
    Entries dropped;
    by_title_.clear();
    by_base_.clear();
    for (const auto& [title, base] : entries) {
        // Entries that claim the main title or the main file are skipped but not reported as
        // dropped; enter_main supplies that pair.
        bool main = title == kMainTitle || kestro::ansi::upper(base) == kMainBase;
        if (!main && (title == kFoundTitle || !add(title, base))) dropped.emplace_back(title, base);
    }
    enter_main();
    return dropped;
}

std::vector<std::string> FolderList::titles() const {
    std::vector<std::string> out;
    for (const auto& e : by_title_)
        out.push_back(e.first);
    return out;
}

std::optional<std::string> FolderList::base_of(std::string_view title) const {
    auto it = by_title_.find(title);
    if (it == by_title_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> FolderList::title_of(std::string_view base) const {
    auto it = by_base_.find(kestro::ansi::upper(base));
    if (it == by_base_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> FolderList::base_for(std::string_view title, bool create) {
    if (auto base = base_of(title)) return base;
    if (!create || title.empty()) return std::nullopt;
    std::string base = new_base();
    // Direct insertion is enough: base_of found no such title, and new_base returned an unused
    // name.
    by_title_.emplace(title, base);
    by_base_.emplace(base, title);
    return base;
}

std::string FolderList::new_base() const {
    // Gaps are filled: with "1" and "3" taken the result is "2".
    for (unsigned n = 1;; ++n) {
        std::string base = std::to_string(n);
        if (!by_base_.count(base)) return base;
    }
}

std::string FolderList::new_title(std::string_view prefix) const {
    for (unsigned n = 1;; ++n) {
        std::string title = "<" + std::string(prefix) + " " + std::to_string(n) + ">";
        if (!by_title_.count(title)) return title;
    }
}

bool FolderList::add(std::string_view title, std::string_view base) {
    // Base names name files on a case-blind disk: one spelling, upper case.
    std::string key = kestro::ansi::upper(base);
    if (title.empty() || !valid_base_name(key) || by_base_.count(key) || by_title_.count(title))
        return false;
    by_title_.emplace(title, key);
    by_base_.emplace(key, title);
    return true;
}

bool FolderList::rename(std::string_view old_title, std::string_view new_title) {
    auto it = by_title_.find(old_title);
    // The present title counts as taken, so renaming a folder to itself fails.
    if (it == by_title_.end() || new_title.empty() || by_title_.count(new_title)) return false;
    // Copied because erasing the title ends the iterator.
    std::string base = it->second;
    by_title_.erase(it);
    by_base_.erase(base);
    by_title_.emplace(new_title, base);
    by_base_.emplace(base, new_title);
    return true;
}

bool FolderList::remove(std::string_view title) {
    auto it = by_title_.find(title);
    // The base name decides, so the main folder is refused under whatever title it has.
    if (it == by_title_.end() || it->second == kMainBase) return false;
    by_base_.erase(it->second);
    by_title_.erase(it);
    return true;
}

bool title_taken(const FolderList& folders, std::string_view title) {
    // load keeps the results title out of the list, so it needs its own test.
    return title == kFoundTitle || folders.contains(title);
}

FolderList::Entries rebuild_entries(const std::vector<std::string>& bases) {
    FolderList list;
    FolderList::Entries out;
    for (const auto& base : bases) {
        std::string key = kestro::ansi::upper(base);
        if (key == kMainBase) continue;
        // A refused base leaves its number free: "1", "A-B", "7" give "<Folder 1>" for "1" and
        // "<Folder 2>" for "7".
        std::string title = list.new_title("Folder");
        if (list.add(title, key)) out.emplace_back(title, key);
    }
    return out;
}

} // namespace ksdesk
