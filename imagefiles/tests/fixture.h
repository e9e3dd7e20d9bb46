// Test support: a fresh drive C:, host access to DOS files, and page writers and readers.
#pragma once

#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "ksimgio.h"
#include "pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace imgtest {

using Bytes = std::vector<uint8_t>;
constexpr int kW = 1728, kBpl = 216;

inline std::string host_path(const std::string& dos) {
    std::string host;
    kestro::dos_to_host(dos, host, true);
    return host;
}

inline Bytes slurp(const std::string& dos) {
    std::ifstream in(host_path(dos), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::string& dos, const Bytes& data) {
    std::ofstream out(host_path(dos), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline bool exists(const std::string& dos) {
    std::string host;
    return kestro::dos_to_host(dos, host) == 0;
}

// Rows 1 = black turned into rows 1 = white, as the dispatching interface moves them.
inline Bytes inverted(Bytes rows) {
    for (auto& b : rows)
        b = uint8_t(~b);
    return rows;
}

// Writes pages (rows of 216 bytes, 1 = white) through the dispatching interface.
inline bool write_pages(const std::string& name, SHORT type, const std::vector<Bytes>& pages,
                        WORD header_flags = 0, BYTE page_flags = 0, WORD band = 10152) {
    FaxFileInfo info{'0', 0, header_flags};
    FAXFILEHANDLE h = OPENFAXFILE(name.c_str(), FAXOPEN_CREATE, &info, type);
    if (!h) return false;
    bool ok = true;
    for (size_t p = 0; p < pages.size() && ok; ++p) {
        FaxPageInfo pi{kW, WORD(pages[p].size() / kBpl), page_flags, 0};
        ok = OPENPAGEFAXFILE(h, SHORT(p + 1), 0, &pi, type) != -1;
        for (size_t off = 0; ok && off < pages[p].size(); off += band) {
            const WORD n = WORD(std::min<size_t>(band, pages[p].size() - off));
            ok = WRITEBMPFAXFILE(h, pages[p].data() + off, n, type) != -1;
        }
        if (CLOSEPAGEFAXFILE(h, type) != 0) ok = false;
    }
    if (CLOSEFAXFILE(h, type) != 0) ok = false;
    return ok;
}

struct ReadBack {
    FaxFileInfo info{};
    std::vector<FaxPageInfo> page_info;
    std::vector<Bytes> pages; // rows 1 = white
};

// Reads every page through the dispatching interface in bands of `band` bytes.
inline bool read_pages(const std::string& name, SHORT type, ReadBack& out, WORD band = 10240) {
    FAXFILEHANDLE h = OPENFAXFILE(name.c_str(), FAXOPEN_READ, &out.info, type);
    if (!h) return false;
    Bytes buf(band);
    bool ok = true;
    for (int p = 1; p <= out.info.page_count && ok; ++p) {
        FaxPageInfo pi{};
        ok = OPENPAGEFAXFILE(h, SHORT(p), 0, &pi, type) != -1;
        Bytes rows;
        SHORT got;
        while (ok && (got = READBMPFAXFILE(h, buf.data(), band, type)) > 0)
            rows.insert(rows.end(), buf.begin(), buf.begin() + got);
        out.page_info.push_back(pi);
        out.pages.push_back(std::move(rows));
        CLOSEPAGEFAXFILE(h, type);
    }
    CLOSEFAXFILE(h, type);
    return ok;
}

// A page of `height` rows (1 = white) of one of the synthetic kinds.
inline Bytes white_one_page(testpages::Kind kind, int height, unsigned seed = 1) {
    return inverted(testpages::make_page(kind, kW, height, seed));
}

// A page (1 = white) whose every byte needs a run count: its PCX code is twice its size.
inline Bytes busy_page(int height) {
    Bytes rows(size_t(height) * kBpl);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = (i & 1) ? 0xC3 : 0xE5;
    return rows;
}

class FileTest : public ::testing::Test {
  protected:
    kestro::test::TempHome home;
};

} // namespace imgtest
