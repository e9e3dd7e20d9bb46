// Window placements in the [KsDesk] profile section: "Window" and "Folder1", "Folder2", ...
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "user.h"

namespace ksdesk {

// The profile section as the upkeep sees it; the program passes the application's profile.
struct ProfileSection {
    std::function<std::string(const std::string& key)> get;
    std::function<bool(const std::string& key, const std::string& value)> write;
    std::function<bool(const std::string& key)> remove;
};

std::string format_placement(const WINDOWPLACEMENT& p);
// The ten numbers at the start of `text`; none when fewer parse.
std::optional<WINDOWPLACEMENT> parse_placement(std::string_view text);

struct FolderPlacement {
    WINDOWPLACEMENT placement{};
    std::string title;
};

// Writes Folder1..n for `folders` and deletes the keys after them up to the first without a
// value; false when a write failed (the saving stops there).
bool save_folder_placements(const ProfileSection& profile,
                            const std::vector<FolderPlacement>& folders);
// The folders to reopen: Folder1, Folder2, ... up to the first empty value; values without ten
// numbers or without a colon are skipped, and so are titles `known` refuses.
std::vector<FolderPlacement>
load_folder_placements(const ProfileSection& profile,
                       const std::function<bool(const std::string&)>& known);

// The stored placement to set at start: the start show command wins unless it is SW_SHOWNORMAL.
WINDOWPLACEMENT start_placement(WINDOWPLACEMENT stored, int start_show);

} // namespace ksdesk
