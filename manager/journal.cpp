/*
 * Encodes and decodes two line-based text formats, and reads, writes and deletes small files
 * whole. Both decoders share complete_lines and parse_label but treat damage differently: one bad
 * line voids a journal, while a list of links just loses that line. File errors come back as an
 * empty optional or false instead of an exception.
 */
#include "journal.h"

#include <charconv>

#include "folderlist.h"
#include "kernel.h"
#include "kestro/afx.h"

namespace ksdesk {

namespace {

// The result points into text, which must outlive it. Text after the last newline is dropped as
// possibly cut: "7\r\n12" gives only "7".
std::vector<std::string_view> complete_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1) {
        std::string_view line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

std::optional<DWORD> parse_label(std::string_view s) {
    DWORD v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // All characters must be used up, so "12x" fails, as do 0 and numbers too large for a DWORD.
    if (ec != std::errc() || p != s.data() + s.size() || v == 0) return std::nullopt;
    return v;
}

} // namespace

std::string encode_journal(const MoveJournal& j) {
    std::string out;
    for (const auto& e : j)
        out += std::to_string(e.label) + " " + e.from + " " + e.to + "\r\n";
    // The end mark comes last, so a write that stopped early is recognised. An empty journal is
    // just this line.
    out += "END\r\n";
    return out;
}

std::optional<MoveJournal> decode_journal(std::string_view text) {
    auto lines = complete_lines(text);
    if (lines.empty() || lines.back() != "END") return std::nullopt;
    MoveJournal j;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        std::string_view line = lines[i];
        // For "7 1 MASTER", a is 1 and b is 3, giving label 7, from "1" and to "MASTER".
        size_t a = line.find(' ');
        size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
        if (b == std::string_view::npos) return std::nullopt;
        auto label = parse_label(line.substr(0, a));
        JournalEntry e{label.value_or(0), std::string(line.substr(a + 1, b - a - 1)),
                       std::string(line.substr(b + 1))};
        // A fourth field would land in e.to, where its space fails the base name test.
        if (!label || !valid_base_name(e.from) || !valid_base_name(e.to)) return std::nullopt;
        j.push_back(std::move(e));
    }
    return j;
}

std::string encode_links(const std::vector<DWORD>& labels) {
    std::string out;
    for (DWORD l : labels)
        out += std::to_string(l) + "\r\n";
    return out;
}

std::vector<DWORD> decode_links(std::string_view text) {
    std::vector<DWORD> out;
    for (auto line : complete_lines(text))
        if (auto l = parse_label(line)) out.push_back(*l);
    return out;
}

std::optional<std::string> read_small_file(const std::string& dos_path) {
    CFile f;
    if (!f.Open(dos_path.c_str(), CFile::modeRead | CFile::shareDenyWrite)) return std::nullopt;
    // An empty file gives an empty string, not none.
    std::string out;
    try {
        char buf[4096];
        for (UINT n; (n = f.Read(buf, sizeof buf)) > 0;)
            out.append(buf, n);
        f.Close();
    } catch (CException&) {
        f.Abort();
        return std::nullopt;
    }
    return out;
}

bool replace_small_file(const std::string& dos_path, std::string_view content) {
    CFile f;
    if (!f.Open(dos_path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive))
        return false;
    try {
        f.Write(content.data(), UINT(content.size()));
        // Closing inside the try turns a failed close into false.
        f.Close();
        return true;
    } catch (CException&) {
        f.Abort();
        return false;
    }
}

bool remove_small_file(const std::string& dos_path) {
    // A file that was not there counts as removed.
    return kestro::dos::delete_file(dos_path) == 0 || !kestro::dos::file_exists(dos_path);
}

} // namespace ksdesk
