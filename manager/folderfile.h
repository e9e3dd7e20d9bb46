// Folder files (.fld, .flx) and folder.map.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "faxmap.h"
#include "folderlist.h"

namespace ksdesk {

enum class FileRead { ok, missing, bad };

// The bytes of a folder file of `items` (CFaxX objects when `special`, else CFax).
std::string encode_folder(const std::vector<FaxItem>& items, bool special);
// The items of a folder file; none for a file that is not one (every length checked).
std::optional<std::vector<FaxItem>> decode_folder(std::string_view bytes);

std::string encode_folder_map(const FolderList::Entries& entries);
std::optional<FolderList::Entries> decode_folder_map(std::string_view bytes);

FileRead read_folder_file(const std::string& dos_path, std::vector<FaxItem>& out);
bool write_folder_file(const std::string& dos_path, const FaxMap& faxes, bool special);

} // namespace ksdesk
