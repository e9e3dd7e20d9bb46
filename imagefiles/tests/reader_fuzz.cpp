// Every reader must take any file without crashing, hanging or reading out of bounds.
// FUZZ_TYPE selects the family whose reader is fuzzed.
#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "ksimgio.h"

#include <cstdio>
#include <vector>

namespace {
// Created once and kept until the process ends. A null pointer also tells that setup has not run
// yet.
kestro::test::TempHome* g_home;
std::string g_host;
std::vector<uint8_t> g_template; // a good two-page file of the family

void make_template() {
    FaxFileInfo info{'0', 0, 0};
    const SHORT type = FUZZ_TYPE;
    // PCX and BMP files hold a single page.
    const bool one = type == FAXFILE_PCX || type == FAXFILE_BMP;
    FAXFILEHANDLE h = OPENFAXFILE("C:\\T.IN", FAXOPEN_CREATE, &info, type);
    std::vector<BYTE> rows(216 * 24, 0xFF);
    // Scattered odd bytes break up the white rows, so the coded data has runs of many lengths for
    // the damage to hit.
    for (size_t i = 0; i < rows.size(); i += 7)
        rows[i] = BYTE(i * 13);
    for (int p = 1; p <= (one ? 1 : 2); ++p) {
        // The second page asks for imploding, so that damage can also reach that path.
        FaxPageInfo pi{1728, 24, BYTE(p == 2 ? KSXPAGE_IMPLODED : 0), 0};
        OPENPAGEFAXFILE(h, SHORT(p), 0, &pi, type);
        WRITEBMPFAXFILE(h, rows.data(), WORD(rows.size()), type);
        CLOSEPAGEFAXFILE(h, type);
    }
    CLOSEFAXFILE(h, type);
    std::string host;
    kestro::dos_to_host("C:\\T.IN", host);
    // If the file can't be opened the template stays empty, and every input is then used as a
    // whole file.
    if (FILE* f = std::fopen(host.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            g_template.push_back(uint8_t(c));
        std::fclose(f);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_home = new kestro::test::TempHome;
    kestro::dos_to_host("C:\\F.IN", g_host, true);
    make_template();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Covers a driver that calls this function without the initializer.
    if (!g_home) LLVMFuzzerInitialize(nullptr, nullptr);
    // Odd first byte: damage the good file at (offset, value) triples; even: the bytes after it
    // are the file.
    std::vector<uint8_t> file;
    if (size && (data[0] & 1) && !g_template.empty()) {
        file = g_template;
        for (size_t i = 1; i + 2 < size; i += 3) {
            // The first two bytes form the offset, high byte first. The extra 16 gives a few
            // offsets past the end, which shorten the file, and keeps the divisor from being zero.
            // With 1000 bytes, an offset of 1010 cuts the file to 505.
            const size_t at = (size_t(data[i]) << 8 | data[i + 1]) % (file.size() + 16);
            if (at >= file.size())
                file.resize(at / 2); // cut the file short
            else
                file[at] = data[i + 2];
        }
    } else if (size) {
        file.assign(data + 1, data + size);
    }
    FILE* f = std::fopen(g_host.c_str(), "wb");
    if (!f) return 0;
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    const SHORT type = FUZZ_TYPE;
    FaxFileInfo info{};
    FAXFILEHANDLE h = OPENFAXFILE("C:\\F.IN", FAXOPEN_READ, &info, type);
    if (h) {
        std::vector<BYTE> band(10240);
        // The page count comes from the damaged file, so it is capped. The 400 rounds per page
        // below likewise bound the time spent on one input.
        const int pages = info.page_count < 4 ? info.page_count : 4;
        for (int p = 1; p <= pages; ++p) {
            FaxPageInfo pi{};
            if (OPENPAGEFAXFILE(h, SHORT(p), 0, &pi, type) == -1) continue;
            for (int i = 0; i < 400 && READBMPFAXFILE(h, band.data(), 10240, type) > 0; ++i) {
            }
            CLOSEPAGEFAXFILE(h, type);
            // The page is opened a second time because the first loop used it up. This pass reads
            // the stored bytes instead of the bitmap rows.
            if (OPENPAGEFAXFILE(h, SHORT(p), 0, &pi, type) != -1) {
                for (int i = 0; i < 400 && READFAXFILE(h, band.data(), 10240, type) > 0; ++i) {
                }
                CLOSEPAGEFAXFILE(h, type);
            }
        }
        CLOSEFAXFILE(h, type);
    }
    if (type == FAXFILE_KSX || type == FAXFILE_DCX) {
        KsxPageTable t{};
        std::snprintf(t.file_name, sizeof t.file_name, "C:\\F.IN");
        if (type == FAXFILE_KSX)
            GETKSXPAGEINFO(&t, nullptr);
        else
            GETDCXPAGEINFO(&t, nullptr);
    }
    // Runs even when the file was refused above, so the converter has to cope with such files by
    // itself.
    FAX2TNVFILE("C:\\F.IN", "C:\\F.TNV", type);
    return 0;
}
