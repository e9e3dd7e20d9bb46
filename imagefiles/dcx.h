// DCX and PCX handle blocks and the PCX header rules shared by their sources.
#pragma once

#include "fileio.h"

namespace ksimgio {

inline constexpr DWORD kDcxMagic = 987654321;
inline constexpr int kDcxHeaderSize = 512;
inline constexpr int kPcxHeaderSize = 128;

struct DcxBlock {
    static constexpr uint32_t kTag = kDcxTag;
    uint32_t tag;
    BYTE header[kDcxHeaderSize];
    char file_name[80];
    HFILE file;
    WORD mode;
    WORD page_count;
    WORD current_page;
    DWORD page_end;    // page length + 128, relative to the page's PCX header
    DWORD page_offset; // position of the page's PCX header
    DWORD position;    // within the page, from 128
    WORD page_mode;
    WORD bytes_per_line;
    bool invert; // the page's colour map puts the lighter colour first
};

struct PcxBlock {
    static constexpr uint32_t kTag = kPcxTag;
    uint32_t tag;
    BYTE header[kPcxHeaderSize];
    char file_name[80];
    HFILE file;
    WORD mode;
    WORD page_count;
    WORD current_page;
    DWORD data_length;
    DWORD data_offset;
    DWORD transferred;
    WORD page_mode;
    bool invert;
};

// True when a 128-byte PCX header is one this family reads (1 bit, 1 plane, run-length).
bool pcx_header_ok(const BYTE* h);
// Width, height and fine flag of an accepted header; false when its sizes make no page.
bool pcx_page_info(const BYTE* h, FaxPageInfo& info);
inline WORD pcx_bytes_per_line(const BYTE* h) {
    return get16(h + 66);
}
// Stored bits are 1 = white unless the colour map puts the lighter colour first.
inline bool pcx_lighter_first(const BYTE* h) {
    return h[16] + 2 * h[17] + h[18] > h[19] + 2 * h[20] + h[21];
}
// The header this system writes for a page.
void pcx_build_header(BYTE* h, WORD width, WORD height, bool fine, WORD bytes_per_line);

size_t rle_row(const BYTE* row, size_t bytes, BYTE* out, bool invert);

// Band read and write over run-length data shared by DCX and PCX pages. `remaining` is the
// page's coded bytes not yet consumed; sets `consumed`. Bytes produced, or -1.
// `invert` complements the rows produced.
int rle_read_band(HFILE f, DWORD remaining, WORD bytes_per_line, bool invert, BYTE* band,
                  WORD band_bytes, DWORD& consumed);
// Bytes written to the file, or -1.
LONG rle_write_band(HFILE f, const BYTE* band, WORD band_bytes, WORD bytes_per_line);

} // namespace ksimgio
