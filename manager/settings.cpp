/*
 * Stores window placements as ten comma-separated numbers, and folder windows as numbered keys
 * holding a placement, a colon and the title. Saving and loading share one convention: keys count
 * up from Folder1 and the first empty value ends the list. Saving therefore clears old keys past
 * the last one written, and loading skips an unusable entry without stopping.
 */
#include "settings.h"

#include <cstdio>

namespace ksdesk {

std::string format_placement(const WINDOWPLACEMENT& p) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", unsigned(p.flags),
                  unsigned(p.showCmd), p.ptMinPosition.x, p.ptMinPosition.y, p.ptMaxPosition.x,
                  p.ptMaxPosition.y, p.rcNormalPosition.left, p.rcNormalPosition.top,
                  p.rcNormalPosition.right, p.rcNormalPosition.bottom);
    return buf;
}

std::optional<WINDOWPLACEMENT> parse_placement(std::string_view text) {
    std::string s(text);
    unsigned flags = 0, show = 0;
    int v[8] = {};
    // sscanf ignores what follows the tenth number, so a folder value can be passed with its colon
    // and title still attached.
    if (std::sscanf(s.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", &flags, &show, &v[0], &v[1], &v[2],
                    &v[3], &v[4], &v[5], &v[6], &v[7]) != 10)
        return std::nullopt;
    WINDOWPLACEMENT p{};
    p.length = sizeof(WINDOWPLACEMENT);
    p.flags = UINT(flags);
    p.showCmd = UINT(show);
    // Coordinates are cut to 16 bits, so a stored 40000 comes back as -25536.
    p.ptMinPosition = {int16_t(v[0]), int16_t(v[1])};
    p.ptMaxPosition = {int16_t(v[2]), int16_t(v[3])};
    p.rcNormalPosition = {int16_t(v[4]), int16_t(v[5]), int16_t(v[6]), int16_t(v[7])};
    return p;
}

static std::string folder_key(size_t n) {
    return "Folder" + std::to_string(n);
}

bool save_folder_placements(const ProfileSection& profile,
                            const std::vector<FolderPlacement>& folders) {
    size_t n = 1;
    for (const auto& f : folders) {
        if (!profile.write(folder_key(n), format_placement(f.placement) + ":" + f.title))
            return false;
        ++n;
    }
    // n already stands one past the last folder: after saving two where four were stored, Folder3
    // and Folder4 go, or loading would still find them.
    for (;; ++n) {
        std::string key = folder_key(n);
        if (profile.get(key).empty()) break;
        profile.remove(key);
    }
    return true;
}

std::vector<FolderPlacement>
load_folder_placements(const ProfileSection& profile,
                       const std::function<bool(const std::string&)>& known) {
    std::vector<FolderPlacement> out;
    for (size_t n = 1;; ++n) {
        std::string value = profile.get(folder_key(n));
        if (value.empty()) break;
        auto p = parse_placement(value);
        // The numbers hold no colon, so the first one ends them and a title such as "A:B" stays
        // whole.
        size_t colon = value.find(':');
        if (!p || colon == std::string::npos) continue;
        std::string title = value.substr(colon + 1);
        if (!known(title)) continue;
        out.push_back({*p, title});
    }
    return out;
}

WINDOWPLACEMENT start_placement(WINDOWPLACEMENT stored, int start_show) {
    if (start_show != SW_SHOWNORMAL) stored.showCmd = UINT(start_show);
    return stored;
}

} // namespace ksdesk
