// Table layouts, the data-communication program's port digit, and file helpers.
#include "commport.h"
#include "layout.h"
#include "profile_io.h"
#include "store.h"

#include <kernel.h>

#include <algorithm>
#include <cstring>

using namespace kscore;

namespace {

const char* profile() {
    return store().profile_path;
}

constexpr int kValueSize = 81; // values of up to 80 characters

} // namespace

// Gives 0 for a complete layout and 1 otherwise. The fields are filled as they are read, so after
// a 1 the caller's layout may be partly overwritten and should not be used.
EXPORT int16_t GETSETTING(TableLayout* out, int16_t table_type) {
    const char* section = layout_section(table_type);
    if (!section || !out) return 1;
    out->NumColumns = io::read_int(profile(), section, "NumColumns");
    if (out->NumColumns <= 0 || out->NumColumns > 15) return 1;
    out->Style = io::read_int(profile(), section, "Style");
    out->Detail = io::read_int(profile(), section, "Detail");
    out->SortBy = io::read_int(profile(), section, "SortBy");
    out->Direction = io::read_int(profile(), section, "Direction");
    const std::string size = io::read_text(profile(), section, "Size", kValueSize);
    if (size.empty()) return 1;
    split_values(size, out->Size);
    // With NumColumns 3, the keys Column0 to Column2 must all have text; one missing column fails
    // the whole layout.
    for (int i = 0; i < out->NumColumns; ++i) {
        const std::string key = "Column" + std::to_string(i);
        const std::string value = io::read_text(profile(), section, key.c_str(), kValueSize);
        if (value.empty()) return 1;
        split_values(value, out->Column[i]);
    }
    return 0;
}

EXPORT int16_t SETSETTING(const TableLayout* layout, int16_t table_type) {
    const char* section = layout_section(table_type);
    if (!section || !layout) return 1;
    io::write_int(profile(), section, "NumColumns", layout->NumColumns);
    io::write_int(profile(), section, "Style", layout->Style);
    io::write_int(profile(), section, "Detail", layout->Detail);
    io::write_int(profile(), section, "SortBy", layout->SortBy);
    io::write_int(profile(), section, "Direction", layout->Direction);
    io::write_text(profile(), section, "Size", join_values(layout->Size));
    // Keeps the loop inside the 15 columns that GETSETTING accepts. Column keys left over from a
    // wider layout stay in the file, but reading stops at NumColumns and passes them by.
    const int columns = std::clamp<int>(layout->NumColumns, 0, 15);
    for (int i = 0; i < columns; ++i) {
        const std::string key = "Column" + std::to_string(i);
        io::write_text(profile(), section, key.c_str(), join_values(layout->Column[i]));
    }
    return 0;
}

// With port 2 configured, ports 0, 2 and 5 give 1, and ports 1, 3 and 4 give 0.
EXPORT int16_t SAMECOMMPORT(int16_t port) {
    return port == 0 || port > 4 || port == store().hardware.Port ? 1 : 0;
}

// Gives 1 on each path, so the result does not tell whether the file changed.
EXPORT int16_t WRITETARNELPORT(int16_t port) {
    if (port < 1 || port > 4) return 1; // 5 and anything that is not a COM port: no change
    // Relies on KsPath ending in a backslash, which INITPROFILELIB sees to when it loads the
    // record.
    const std::string file = std::string(store().program.KsPath) + "kscomm.ini";
    std::string misc = io::read_text(file.c_str(), "Modem Strings", "Misc", 40);
    // put_port_digit edits misc in place. When it reports false, the file is left as it was.
    if (misc.empty() || !put_port_digit(misc, port)) return 1;
    io::write_text(file.c_str(), "Modem Strings", "Misc", misc);
    return 1;
}

EXPORT int16_t RENAMEFILE(LPCSTR old_name, LPCSTR new_name) {
    if (!old_name || !new_name) return kestro::dos::kFileNotFound;
    return int16_t(kestro::dos::rename_file(old_name, new_name));
}

// The drive is given as a letter in either case, or as 0, which is passed on as index -1. 'C' and
// 'c' become index 2, while a plain number such as 3 is refused as an invalid drive.
EXPORT int16_t GETCURRENTDIRECTORY(int16_t drive, LPSTR out) {
    int index = -1;
    if (drive >= 'a' && drive <= 'z')
        index = drive - 'a';
    else if (drive >= 'A' && drive <= 'Z')
        index = drive - 'A';
    else if (drive != 0)
        return kestro::dos::kInvalidDrive;
    if (index >= 0) {
        // A letter must also belong to a mapped drive before its directory is asked for. Index -1
        // skips this test.
        const std::vector<int> mapped = kestro::dos::drives();
        if (std::find(mapped.begin(), mapped.end(), index) == mapped.end())
            return kestro::dos::kInvalidDrive;
    }
    const std::string dir = kestro::dos::current_dir(index);
    // The caller's buffer must have 64 bytes: copy_text fills all of them, with at most 63
    // characters of path. A null buffer is allowed, and the call still gives 0.
    if (out) copy_text({out, 64}, dir);
    return 0;
}
