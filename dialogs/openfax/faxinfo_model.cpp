/*
 * Measures the stored size of single pages, which the dialog adds up and passes back to get an
 * estimated sending time.
 */
#include "faxinfo_model.h"

#include <ksimgio.h>

#include <cstdio>
#include <memory>

namespace ksdialog {

std::string transmit_time(DWORD bytes, WORD pages, WORD speed) {
    const DWORD bps = speed ? speed : 9600;
    // 120000 bytes and 2 pages at 9600 give 100 + 2 + 5 = 107 seconds, "0:01:47". The 64-bit
    // product keeps bytes * 8 from overflowing.
    DWORD s = DWORD(uint64_t(bytes) * 8 / bps) + pages;
    if (s) s += 5;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u:%02u:%02u", unsigned(s / 3600), unsigned(s / 60 % 60),
                  unsigned(s % 60));
    return buf;
}

std::optional<DWORD> page_bytes(const std::string& path, int page, int type) {
    if (type == FAXFILE_KSX) {
        auto t = std::make_unique<KsxPageTable>();
        std::snprintf(t->file_name, sizeof t->file_name, "%s", path.c_str());
        // The range is checked before page - 1 indexes the table.
        if (GETKSXPAGEINFO(t.get(), nullptr) != 0 || page < 1 || page > t->page_count)
            return std::nullopt;
        return DWORD(t->stored_length[page - 1]);
    }
    FaxFileInfo info{};
    FAXFILEHANDLE h = OPENFAXFILE(path.c_str(), FAXOPEN_READ, &info, SHORT(type));
    if (!h) return std::nullopt;
    FaxPageInfo pi{};
    const LONG n = OPENPAGEFAXFILE(h, SHORT(page), 0, &pi, SHORT(type));
    // Only a page that opened is closed, and before its file.
    if (n >= 0) CLOSEPAGEFAXFILE(h, SHORT(type));
    CLOSEFAXFILE(h, SHORT(type));
    if (n < 0) return std::nullopt;
    return DWORD(n);
}

} // namespace ksdialog
