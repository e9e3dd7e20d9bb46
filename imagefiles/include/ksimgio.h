// KSIMGIO: fax image files (KSX, DCX, PCX, BMP, TIFF), the T.4 one-dimensional coder and
// decoder, thumbnail files and the type-dispatching fax file interface.
#pragma once

#include "win16.h"

#include <cstddef>

// Handle of an open image file: a moveable global memory block; 0 means failure.
typedef HGLOBAL FAXFILEHANDLE;

// FaxFileType
#define FAXFILE_KSX 0
// Value 1 has no type, so a table or loop over the types must allow for the gap.
#define FAXFILE_BMP 2
#define FAXFILE_DCX 3
#define FAXFILE_PCX 4
#define FAXFILE_TIFF 5

// Open modes
#define FAXOPEN_READ 0
// The same value as OF_CREATE of OpenFile, just as FAXOPEN_READ matches OF_READ.
#define FAXOPEN_CREATE 0x1000

// KsxHeaderFlags
#define KSXHDR_FINE 0x0001
#define KSXHDR_THUMBNAIL 0x0002

// KsxPageFlags
#define KSXPAGE_FINE 0x01
// The flag sits in each page's entry, so imploded and plain pages can be told apart within one
// file.
#define KSXPAGE_IMPLODED 0x08

// KsxPageKind
#define KSXKIND_FAX 0
#define KSXKIND_THUMBNAIL 7

// T4CodecFlags, also the PageModeFlags of a page open
#define T4_PAGEEDGE 0x0001   // coder: end of page (eight EOLs); decoder: start of page
// The T4 flags are separate bits and can be combined: 0x0006 asks for white-one rows and
// resolution conversion together. The shared band functions mask T4_PAGEEDGE out of the stored
// mode, and t4_read_band sets it again from its page_start argument.
#define T4_WHITEONE 0x0002   // bitmap rows are 1 = white
#define T4_CONVERTRES 0x0004 // coder: every second line; decoder: every line twice

// PageInfoError
#define PAGEINFO_OK 0
// Compare these codes as WORD values. The same 16 bits held in a SHORT read as -30719, which does
// not equal 0x8801.
#define PAGEINFO_NOFILE 0x8801
#define PAGEINFO_BADHEADER 0x8802
#define PAGEINFO_SHORTWRITE 0x8803

// Room for the 16-byte head and 127 entries of 16 bytes: 16 + 2032 = 2048. Raising KSX_MAX_PAGES
// would push entries past the header and into page data.
#define KSX_HEADER_SIZE 2048
#define KSX_MAX_PAGES 127
#define KSX_BAND_ROW_BYTES 216 // 1728 pixels
// Eight characters, filling the magic field of the file head with no room for a terminating zero,
// so compare exactly 8 bytes and not as a string.
#define KSX_MAGIC "KES  TRO"

#pragma pack(push, 1)
// Byte packing and the asserts below fix the layout of these records; a field added or reordered
// changes what callers and files see at each offset.
struct FaxFileInfo {
    CHAR version; // '0' in files this system writes
    BYTE page_count;
    WORD header_flags; // KsxHeaderFlags
};
static_assert(sizeof(FaxFileInfo) == 4);
static_assert(offsetof(FaxFileInfo, header_flags) == 2);

struct FaxPageInfo {
    WORD width;  // pixels
    // A reader must cope with 0 and go on until the page data ends.
    WORD height; // lines, 0 = not known
    BYTE page_flags;
    BYTE page_kind;
};
static_assert(sizeof(FaxPageInfo) == 6);
static_assert(offsetof(FaxPageInfo, page_flags) == 4);

// The whole KSX header as one record; slot i describes page i + 1.
struct KsxPageTable {
    // Slots are one lower than page numbers here: page 1 is slot 0 and page 127 is slot 126. On
    // disk the page number itself is the index, so copying between the two forms must shift by
    // one.
    WORD page_count;
    WORD header_flags;
    CHAR file_name[80];
    WORD width[KSX_MAX_PAGES];
    WORD height[KSX_MAX_PAGES];
    // The offsets come before the lengths here, while a disk entry holds the length first. Copy
    // field by field, never as a block.
    LONG data_offset[KSX_MAX_PAGES];
    LONG stored_length[KSX_MAX_PAGES];
    BYTE page_flags[KSX_MAX_PAGES];
    BYTE page_kind[KSX_MAX_PAGES];
};
// Adds up as 84 bytes up to width, 508 for the two WORD arrays, 508 for each LONG array and 254
// for the two BYTE arrays.
static_assert(sizeof(KsxPageTable) == 1862);
static_assert(offsetof(KsxPageTable, width) == 84);
static_assert(offsetof(KsxPageTable, data_offset) == 592);
static_assert(offsetof(KsxPageTable, stored_length) == 1100);
static_assert(offsetof(KsxPageTable, page_flags) == 1608);

// One 16-byte page entry of the KSX header on disk (page p at offset 16 * p).
struct KsxPageEntry {
    WORD width;
    WORD height;
    // Bytes as stored in the file, so for an imploded page this is the packed size and not the
    // size of the T.4 data.
    DWORD stored_length;
    DWORD data_offset;
    BYTE page_flags;
    BYTE page_kind;
    WORD reserved;
};
static_assert(sizeof(KsxPageEntry) == 16);
static_assert(offsetof(KsxPageEntry, data_offset) == 8);
static_assert(offsetof(KsxPageEntry, page_kind) == 13);

// The first 16 bytes of the KSX header on disk.
struct KsxFileHead {
    // The head takes the place that a page 0 entry would have, which is why page 1 starts at
    // offset 16.
    CHAR magic[8];
    CHAR version;
    // A single byte is enough because KSX_MAX_PAGES is 127.
    BYTE page_count;
    BYTE reserved[4];
    WORD header_flags;
};
static_assert(sizeof(KsxFileHead) == 16);
static_assert(offsetof(KsxFileHead, header_flags) == 14);

// The 128-byte PCX header as this system writes it.
struct PcxHeader {
    BYTE manufacturer; // 10
    BYTE version;      // 2
    BYTE encoding;     // 1, run-length
    BYTE bits_per_pixel;
    // PCX limits are inclusive: a 1728-pixel row starting at 0 has x_max 1727, and the width is
    // x_max - x_min + 1.
    WORD x_min, y_min, x_max, y_max;
    WORD h_res, v_res;
    BYTE colour_map[48];
    BYTE reserved;
    BYTE planes;
    // Bytes for one plane of a row, which PCX keeps even; 1728 pixels at one bit take 216.
    WORD bytes_per_line;
    BYTE rest[60];
};
static_assert(sizeof(PcxHeader) == 128);
static_assert(offsetof(PcxHeader, v_res) == 14);
static_assert(offsetof(PcxHeader, planes) == 65);
static_assert(offsetof(PcxHeader, bytes_per_line) == 66);

// The 62-byte header of a monochrome BMP file.
struct BmpFileHeader {
    CHAR type[2]; // "BM"
    // Sits at offset 2, right after the two type bytes. Without byte packing the compiler would
    // align it to 4 and shift every later field.
    DWORD file_size;
    DWORD reserved;
    DWORD data_offset;
    DWORD info_size; // 40
    LONG width;
    // In a BMP a positive height means that the bottom row is stored first.
    LONG height;
    WORD planes;
    WORD bit_count;
    DWORD compression;
    DWORD image_size;
    LONG x_pels_per_metre;
    LONG y_pels_per_metre;
    DWORD colours_used;
    DWORD colours_important;
    // Two 4-byte palette entries complete the header: 14 + 40 + 8 = 62, where the pixel data of
    // such a file can begin.
    BYTE colour0[4];
    BYTE colour1[4];
};
static_assert(sizeof(BmpFileHeader) == 62);
static_assert(offsetof(BmpFileHeader, width) == 18);
static_assert(offsetof(BmpFileHeader, bit_count) == 28);
static_assert(offsetof(BmpFileHeader, y_pels_per_metre) == 42);
static_assert(offsetof(BmpFileHeader, colour1) == 58);
#pragma pack(pop)

// ---- T.4 coder and decoder, byte routines ----
EXPORT DWORD BITMAPTOT4(const BYTE* source, BYTE* out, WORD width, WORD lines, BYTE* free_bits,
                        BYTE* pending, WORD min_bytes, WORD flags);
// t4_read_band takes the low word of the result as source bytes left unread and the high word as
// rows produced. The state and pending bytes carry a code split between two calls, so keep them
// unchanged from one chunk of a page to the next.
EXPORT DWORD T4TOBITMAP(BYTE* out, const BYTE* source, WORD width, WORD lines, WORD count,
                        BYTE* state, BYTE* pending, WORD flags);
EXPORT void REVERSEBYTES(BYTE* data, WORD count);
// The count is in bytes and 16 bits wide, so one call covers at most 303 whole fax rows, 65448
// bytes.
EXPORT void INVERTBYTES(BYTE* data, WORD count);
EXPORT SHORT BITMAPTRANSPOSE(const BYTE* source, BYTE* out, WORD width, WORD height);

// ---- KSX header and file access ----
EXPORT WORD GETKSXPAGEINFO(KsxPageTable* table, const void* image);
EXPORT WORD SETKSXPAGEINFO(KsxPageTable* table, void* image);
EXPORT FAXFILEHANDLE OPENKSXFILE(LPCSTR name, WORD mode, FaxFileInfo* info);
EXPORT SHORT CLOSEKSXFILE(FAXFILEHANDLE h);
// Pages count from 1; the handle block uses 0 for no open page.
EXPORT LONG OPENPAGEKSXFILE(FAXFILEHANDLE h, SHORT page, WORD mode, FaxPageInfo* info);
EXPORT SHORT CLOSEPAGEKSXFILE(FAXFILEHANDLE h);
// Moves the page's bytes in their stored coding, whereas the READBMP and WRITEBMP calls exchange
// uncompressed rows.
EXPORT LONG READKSXFILE(FAXFILEHANDLE h, void* buffer, LONG count);
EXPORT LONG WRITEKSXFILE(FAXFILEHANDLE h, const void* buffer, LONG count);
// A SHORT result cannot exceed 32767, so the largest band of whole fax rows is 151 rows, 32616
// bytes.
EXPORT SHORT READBMPKSXFILE(FAXFILEHANDLE h, BYTE* band, WORD band_bytes);
EXPORT SHORT WRITEBMPKSXFILE(FAXFILEHANDLE h, const BYTE* band, WORD band_bytes);
EXPORT SHORT SETMINBYTES(FAXFILEHANDLE h, WORD min_bytes);
EXPORT SHORT ANYPAGECOMPRESSED(LPCSTR name);

// ---- DCX and PCX ----
EXPORT FAXFILEHANDLE OPENDCXFILE(LPCSTR name, WORD mode, FaxFileInfo* info);
EXPORT SHORT CLOSEDCXFILE(FAXFILEHANDLE h);
EXPORT LONG OPENPAGEDCXFILE(FAXFILEHANDLE h, SHORT page, WORD mode, FaxPageInfo* info);
EXPORT SHORT CLOSEPAGEDCXFILE(FAXFILEHANDLE h);
EXPORT LONG READDCXFILE(FAXFILEHANDLE h, void* buffer, LONG count);
EXPORT LONG WRITEDCXFILE(FAXFILEHANDLE h, const void* buffer, LONG count);
EXPORT SHORT READBMPDCXFILE(FAXFILEHANDLE h, BYTE* band, WORD band_bytes);
EXPORT SHORT WRITEBMPDCXFILE(FAXFILEHANDLE h, const BYTE* band, WORD band_bytes);

EXPORT FAXFILEHANDLE OPENPCXFILE(LPCSTR name, WORD mode, FaxFileInfo* info);
EXPORT SHORT CLOSEPCXFILE(FAXFILEHANDLE h);
EXPORT LONG OPENPAGEPCXFILE(FAXFILEHANDLE h, SHORT page, WORD mode, FaxPageInfo* info);
EXPORT SHORT CLOSEPAGEPCXFILE(FAXFILEHANDLE h);
EXPORT LONG READPCXFILE(FAXFILEHANDLE h, void* buffer, LONG count);
EXPORT LONG WRITEPCXFILE(FAXFILEHANDLE h, const void* buffer, LONG count);
EXPORT SHORT READBMPPCXFILE(FAXFILEHANDLE h, BYTE* band, WORD band_bytes);
EXPORT SHORT WRITEBMPPCXFILE(FAXFILEHANDLE h, const BYTE* band, WORD band_bytes);

EXPORT DWORD PCX2BMPBAND(const BYTE* coded, BYTE* band, WORD count, WORD room);
EXPORT DWORD BMP2PCXBAND(const BYTE* rows, BYTE* out, WORD available, WORD room,
                         WORD bytes_per_line);
EXPORT DWORD BITMAPTOPCX(const BYTE* rows, BYTE* out, WORD width, WORD row_count, BYTE* first,
                         BYTE* second, WORD unused, WORD flags);
// DCX shares the KSX table record, so page p is slot p - 1 for both formats.
EXPORT WORD SETDCXPAGEINFO(KsxPageTable* table, void* image);
// Takes a plain DOS file handle, not a FAXFILEHANDLE, so there is no block tag to check.
EXPORT SHORT FINALIZEPCXHEADERS(HFILE file, KsxPageTable* table);
EXPORT WORD GETDCXPAGEINFO(KsxPageTable* table, const void* image);

// ---- BMP ----
EXPORT FAXFILEHANDLE OPENBMPFILE(LPCSTR name, WORD mode, FaxFileInfo* info);
EXPORT SHORT CLOSEBMPFILE(FAXFILEHANDLE h);
EXPORT LONG OPENPAGEBMPFILE(FAXFILEHANDLE h, SHORT page, WORD mode, FaxPageInfo* info);
EXPORT SHORT CLOSEPAGEBMPFILE(FAXFILEHANDLE h);
EXPORT SHORT READBMPBMPFILE(FAXFILEHANDLE h, BYTE* band, WORD band_bytes);
EXPORT SHORT WRITEBMPBMPFILE(FAXFILEHANDLE h, const BYTE* band, WORD band_bytes);
// Despite the likeness to READBMPKSXFILE, this is the BMP family's counterpart of READKSXFILE; the
// band reader is READBMPBMPFILE.
EXPORT LONG READBMPFILE(FAXFILEHANDLE h, void* buffer, LONG count);
EXPORT LONG WRITEBMPFILE(FAXFILEHANDLE h, const void* buffer, LONG count);

// ---- TIFF ----
EXPORT FAXFILEHANDLE OPENTIFFFILE(LPCSTR name, WORD mode, FaxFileInfo* info);
EXPORT SHORT CLOSETIFFFILE(FAXFILEHANDLE h);
EXPORT LONG OPENPAGETIFFFILE(FAXFILEHANDLE h, SHORT page, WORD mode, FaxPageInfo* info);
EXPORT SHORT CLOSEPAGETIFFFILE(FAXFILEHANDLE h);
EXPORT LONG READTIFFFILE(FAXFILEHANDLE h, void* buffer, LONG count);
EXPORT LONG WRITETIFFFILE(FAXFILEHANDLE h, const void* buffer, LONG count);
EXPORT SHORT READBMPTIFFFILE(FAXFILEHANDLE h, BYTE* band, WORD band_bytes);
EXPORT SHORT WRITEBMPTIFFFILE(FAXFILEHANDLE h, const BYTE* band, WORD band_bytes);
EXPORT SHORT TESTTIFF();

// ---- Thumbnails ----
EXPORT SHORT KSX2TNVFILE(LPCSTR source, LPCSTR thumbnail);
EXPORT SHORT DCX2TNVFILE(LPCSTR source, LPCSTR thumbnail);
EXPORT SHORT PCX2TNVFILE(LPCSTR source, LPCSTR thumbnail);
EXPORT SHORT BMP2TNVFILE(LPCSTR source, LPCSTR thumbnail);
EXPORT SHORT TIFF2TNVFILE(LPCSTR source, LPCSTR thumbnail);
EXPORT void SHRINKMONOBAND(BYTE* out, const BYTE* band, DWORD width, WORD row_bytes, WORD n);
EXPORT SHORT TNV2BMP(LPCSTR name, LPCSTR prefix);

// ---- Type-dispatching interface ----
EXPORT SHORT FILETYPE(LPCSTR name);
EXPORT FAXFILEHANDLE OPENFAXFILE(LPCSTR name, WORD mode, FaxFileInfo* info, SHORT type);
// Pass the type the handle was opened with, here and in the page and transfer calls. The type
// selects the family, and a block carries the tag of one family only.
EXPORT SHORT CLOSEFAXFILE(FAXFILEHANDLE h, SHORT type);
EXPORT LONG OPENPAGEFAXFILE(FAXFILEHANDLE h, SHORT page, WORD mode, FaxPageInfo* info, SHORT type);
EXPORT SHORT CLOSEPAGEFAXFILE(FAXFILEHANDLE h, SHORT type);
EXPORT LONG READFAXFILE(FAXFILEHANDLE h, void* buffer, LONG count, SHORT type);
EXPORT LONG WRITEFAXFILE(FAXFILEHANDLE h, const void* buffer, LONG count, SHORT type);
EXPORT SHORT READBMPFAXFILE(FAXFILEHANDLE h, BYTE* band, WORD band_bytes, SHORT type);
EXPORT SHORT WRITEBMPFAXFILE(FAXFILEHANDLE h, const BYTE* band, WORD band_bytes, SHORT type);
EXPORT SHORT FAX2TNVFILE(LPCSTR image, LPCSTR thumbnail, SHORT type);
EXPORT SHORT CONVERTFILE(LPCSTR source, SHORT source_type, LPCSTR dest, SHORT dest_type,
                         WORD reserved);
EXPORT SHORT COMPRESSFAXFILE(LPCSTR source, LPCSTR dest, SHORT implode);
