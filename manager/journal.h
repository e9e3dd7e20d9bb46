// Small files of the fax manager beside the folders: the move journal (folder.jnl) and the
// list of documents the running program links (ksdesk.lnk).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win16.h"

namespace ksdesk {

// Faxes on their way from one folder file to another, by base names.
struct JournalEntry {
    DWORD label = 0;
    std::string from, to;
    bool operator==(const JournalEntry&) const = default;
};
using MoveJournal = std::vector<JournalEntry>;

std::string encode_journal(const MoveJournal& j);
// None for a journal that was not written to its end.
std::optional<MoveJournal> decode_journal(std::string_view text);

std::string encode_links(const std::vector<DWORD>& labels);
// Every complete line that is a label; a cut last line is left out.
std::vector<DWORD> decode_links(std::string_view text);

// Whole small files by DOS path. The write goes to a temporary file that replaces the old one.
std::optional<std::string> read_small_file(const std::string& dos_path);
bool replace_small_file(const std::string& dos_path, std::string_view content);
bool remove_small_file(const std::string& dos_path);

} // namespace ksdesk
