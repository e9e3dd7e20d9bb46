// The thumbnail makers' common loop over a source family.
#pragma once

#include "fileio.h"

namespace ksimgio {

struct SourceFamily {
    FAXFILEHANDLE (*open)(LPCSTR, WORD, FaxFileInfo*);
    SHORT (*close)(FAXFILEHANDLE);
    LONG (*open_page)(FAXFILEHANDLE, SHORT, WORD, FaxPageInfo*);
    SHORT (*close_page)(FAXFILEHANDLE);
    SHORT (*read_band)(FAXFILEHANDLE, BYTE*, WORD);
    // Bytes of one band row of the open page.
    WORD (*row_bytes)(FAXFILEHANDLE, const FaxPageInfo&);
    WORD page_mode;
    bool all_pages;
    bool fine_from_header; // fine when the header flags are exactly 1, else by page flags
};

SHORT make_thumbnails(LPCSTR source, LPCSTR thumbnail, const SourceFamily& family);

// Band row sizes of the DCX and PCX pages open on a handle.
WORD dcx_row_bytes(FAXFILEHANDLE h, const FaxPageInfo&);
WORD pcx_row_bytes(FAXFILEHANDLE h, const FaxPageInfo&);

} // namespace ksimgio
