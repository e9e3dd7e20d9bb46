// Thumbnail files from DCX and PCX sources.
#include "dcx.h"
#include "thumbs.h"

namespace ksimgio {

// Makes thumbnail files by giving make_thumbnails a table of the format's own open, close, page
// and band functions, with a helper that tells the stored row length.
WORD dcx_row_bytes(FAXFILEHANDLE h, const FaxPageInfo&) {
    Locked<DcxBlock> b(h);
    return b ? b->bytes_per_line : 0;
}

// A PCX has one header for its one page, so the row length is read from there; a DCX has one per
// page and keeps the open page's value in the block. Both give 0 when the handle cannot be locked.
WORD pcx_row_bytes(FAXFILEHANDLE h, const FaxPageInfo&) {
    Locked<PcxBlock> b(h);
    return b ? pcx_bytes_per_line(b->header) : 0;
}

} // namespace ksimgio

using namespace ksimgio;

EXPORT SHORT DCX2TNVFILE(LPCSTR source, LPCSTR thumbnail) {
    // The entries are positional and must follow the order of SourceFamily's members.
    static const SourceFamily fam{OPENDCXFILE,
                                  CLOSEDCXFILE,
                                  OPENPAGEDCXFILE,
                                  CLOSEPAGEDCXFILE,
                                  READBMPDCXFILE,
                                  dcx_row_bytes,
                                  0,
                                  true,
                                  false};
    return make_thumbnails(source, thumbnail, fam);
}

EXPORT SHORT PCX2TNVFILE(LPCSTR source, LPCSTR thumbnail) {
    static const SourceFamily fam{OPENPCXFILE,
                                  CLOSEPCXFILE,
                                  OPENPAGEPCXFILE,
                                  CLOSEPAGEPCXFILE,
                                  READBMPPCXFILE,
                                  pcx_row_bytes,
                                  0,
                                  false,
                                  false};
    return make_thumbnails(source, thumbnail, fam);
}
