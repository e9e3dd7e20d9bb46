/*
 * Turns program indexes, directories and byte counts into the file names, drive numbers and texts
 * that the About box shows. The functions share no state, and a drive number from drive_of goes on
 * to disk_free and then to disk_text.
 */
#include "about_model.h"

#include "startup/library.h"

#include <kernel.h>

#include <cctype>

namespace ksdialog::about {

const char* program_file(WORD index) {
    // 14-byte names, as the library's table holds them.
    static const char files[13][14] = {"",
                                       "KESTRO.EXE",
                                       "KSCOMM.EXE",
                                       "KESSCAN.EXE",
                                       "KSVOICE.EXE",
                                       "KSSENDER.EXE",
                                       "KSOUTLOG.EXE",
                                       "KSRECVER.EXE",
                                       "KSINLOG.EXE",
                                       "KSVIEWER.EXE",
                                       "KSPRINTR.EXE",
                                       "KSDESK.EXE",
                                       "KESTRO.EXE"};
    return index < 13 ? files[index] : "";
}

int drive_of(const std::string& path) {
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
        return 0;
    // Either letter case works: "c:\X" gives 'C' - 'A' + 1 = 3.
    return std::toupper(static_cast<unsigned char>(path[0])) - 'A' + 1;
}

std::string memory_text(DWORD bytes) {
    char buf[32];
    wsprintf(buf, "%luKB", static_cast<unsigned long>(bytes >> 10));
    return buf;
}

std::string disk_text(DWORD bytes, int drive) {
    // Drive 3 becomes character 67, 'C'.
    return format(9654, static_cast<unsigned long>(bytes / 1000), char(drive + 64));
}

DWORD disk_free(int drive) {
    diskfree_t f{};
    if (_dos_getdiskfree(unsigned(drive), &f) != 0) return 0;
    // The cast comes first so that the whole product is worked out in 64 bits: 65535 clusters of
    // 128 sectors of 1024 bytes are 8,589,803,520 and would wrap in 32.
    const uint64_t n = uint64_t(f.avail_clusters) * f.sectors_per_cluster * f.bytes_per_sector;
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(n);
}

} // namespace ksdialog::about
