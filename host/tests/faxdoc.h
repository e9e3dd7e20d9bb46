// The pages of a fax document, read through the document database and the page files as the
// transmit program reads them.
#pragma once

#include "shell.h"

#include "ksdocdb.h"
#include "ksimgio.h"

#include <vector>

namespace shelltest {

inline std::vector<Bits> document_pages(DWORD label) {
    std::vector<Bits> out;
    const int n = GETFAXPAGES(label, 0);
    for (int p = 1; p <= n; ++p) {
        int16_t in_file = 0, type = 0;
        char path[81] = {};
        if (GETFAXPAGEFILE(label, int16_t(p), &in_file, &type, path, 0) != 0) break;
        FaxFileInfo info{};
        FAXFILEHANDLE f = OPENFAXFILE(path, FAXOPEN_READ, &info, type);
        FaxPageInfo pi{};
        if (!f || OPENPAGEFAXFILE(f, in_file, 0, &pi, type) <= 0) break;
        Bits page, band(kRowBytes * 100);
        SHORT got;
        while ((got = READBMPFAXFILE(f, band.data(), WORD(band.size()), type)) > 0)
            page.insert(page.end(), band.begin(), band.begin() + got);
        CLOSEFAXFILE(f, type);
        page.resize(size_t(pi.height) * kRowBytes, 0xFF);
        out.push_back(page);
    }
    return out;
}

} // namespace shelltest
