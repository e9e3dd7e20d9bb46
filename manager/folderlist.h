// The folder list: folder titles and the base names of their files, both ways.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ksdesk {

inline constexpr std::string_view kMainBase = "MASTER";
inline constexpr std::string_view kMainTitle = "<Main  Folder>";
inline constexpr std::string_view kFoundTitle = "<Found>";

// A base name is part of a file path: 1 to 8 letters or digits, nothing else.
bool valid_base_name(std::string_view base);

// "C:\DOC\12.FLD" -> "12": after the last backslash (else colon), before the last dot, upper.
std::string title_of_path(std::string_view path);

class FolderList {
  public:
    using Entries = std::vector<std::pair<std::string, std::string>>; // title, base name

    FolderList() { enter_main(); }

    // Replaces the list with `entries` plus the main folder. Entries whose base name is not a
    // valid base name, and the reserved results title, are left out and returned.
    Entries load(const Entries& entries);
    Entries entries() const { return {by_title_.begin(), by_title_.end()}; }
    std::vector<std::string> titles() const;

    std::optional<std::string> base_of(std::string_view title) const;
    std::optional<std::string> title_of(std::string_view base) const;
    // The title's base name; with `create` a title without one gets a new base name.
    std::optional<std::string> base_for(std::string_view title, bool create);
    // The first of "1", "2", ... that is no base name yet.
    std::string new_base() const;
    // "<prefix n>" for the first n from 1 that is no title yet.
    std::string new_title(std::string_view prefix) const;
    // Enters a title with a given base name; false when either is taken or invalid.
    bool add(std::string_view title, std::string_view base);
    bool rename(std::string_view old_title, std::string_view new_title);
    bool remove(std::string_view title);
    bool contains(std::string_view title) const { return by_title_.count(std::string(title)) != 0; }
    size_t size() const { return by_title_.size(); }

  private:
    void enter_main();
    std::map<std::string, std::string, std::less<>> by_title_;
    std::map<std::string, std::string, std::less<>> by_base_;
};

// Titles the New, Open and Rename commands refuse as already taken.
bool title_taken(const FolderList& folders, std::string_view title);

// Rebuilds a lost folder list from the folder files found: "<Folder n>" for every valid base
// name but the main folder's, in the order given.
FolderList::Entries rebuild_entries(const std::vector<std::string>& bases);

} // namespace ksdesk
