// The KSX handle block and header access shared by the KSX sources.
#pragma once

#include "fileio.h"

namespace ksimgio {

struct KsxBlock {
    static constexpr uint32_t kTag = kKsxTag;
    uint32_t tag;
    BYTE header[KSX_HEADER_SIZE];
    char file_name[80];
    HFILE file;
    WORD mode;
    WORD current_page; // 0 = none
    DWORD page_bytes;  // consumed (reading) or written (appending)
    DWORD rows_read;
    T4BandState codec;
    WORD min_bytes;
    char temp_name[150];
    HFILE saved_file; // the KSX file while a page goes through a temporary file
    bool raw_written; // the page's stored bytes came in raw, end-of-page codes included
};

// The block of a KSX handle, for the dispatching interface; read mode when true.
bool ksx_is_read_handle(FAXFILEHANDLE h);

inline constexpr BYTE kKsxMagic[8] = {'K', 'E', 'S', ' ', ' ', 'T', 'R', 'O'};

inline bool ksx_magic_ok(const BYTE* header) {
    return std::memcmp(header, kKsxMagic, 8) == 0;
}
inline BYTE* ksx_entry(BYTE* header, int page) {
    return header + 16 * page;
}
inline const BYTE* ksx_entry(const BYTE* header, int page) {
    return header + 16 * page;
}
inline int ksx_page_count(const BYTE* header) {
    return header[9];
}
inline WORD ksx_header_flags(const BYTE* header) {
    return get16(header + 14);
}

// Entry fields
inline WORD entry_width(const BYTE* e) {
    return get16(e);
}
inline WORD entry_height(const BYTE* e) {
    return get16(e + 2);
}
inline DWORD entry_length(const BYTE* e) {
    return get32(e + 4);
}
inline DWORD entry_offset(const BYTE* e) {
    return get32(e + 8);
}

// Rows of a thumbnail page: ((width + 15) rounded down to a multiple of 16) / 8 bytes.
inline int thumb_row_bytes(int width) {
    return ((width + 15) & ~15) / 8;
}

// Closes the open page of a locked KSX block; the result of CLOSEPAGEKSXFILE.
SHORT ksx_close_page(KsxBlock& b);

} // namespace ksimgio
