// Drawing: device contexts, drawing objects, bitmaps and DIBs, lines and shapes, clipping,
// mapping modes, fonts and text. Coordinates of records are 16-bit as the suite stores them.
#pragma once

#include "win16.h"

// ---- records --------------------------------------------------------------------------------

#pragma pack(push, 1)

constexpr int LF_FACESIZE = 32;

// Packed to one byte, this is 5 words (10 bytes), 8 single bytes and the 32-byte name, so the name
// starts at 18 and the whole is 50. Adding or reordering a field breaks the assertion below and
// any stored copy. lfFaceName holds at most 31 characters plus the terminating zero.
struct LOGFONT {
    int16_t lfHeight;
    int16_t lfWidth;
    int16_t lfEscapement;
    int16_t lfOrientation;
    int16_t lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONT) == 50 && offsetof(LOGFONT, lfFaceName) == 18);

// Eight words and nine bytes put tmOverhang at the odd offset 25. Without the one-byte packing the
// compiler would move it to 26, so do not take int16_t pointers to the last three fields. tmHeight
// is tmAscent plus tmDescent.
struct TEXTMETRIC {
    int16_t tmHeight;
    int16_t tmAscent;
    int16_t tmDescent;
    int16_t tmInternalLeading;
    int16_t tmExternalLeading;
    int16_t tmAveCharWidth;
    int16_t tmMaxCharWidth;
    int16_t tmWeight;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
    int16_t tmOverhang;
    int16_t tmDigitizedAspectX;
    int16_t tmDigitizedAspectY;
};
static_assert(sizeof(TEXTMETRIC) == 31 && offsetof(TEXTMETRIC, tmOverhang) == 25);

// The 10 bytes are a 2-byte style, a 4-byte POINT and a 4-byte colour. The pen width is the x of
// lopnWidth; its y carries nothing.
struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
};
static_assert(sizeof(LOGPEN) == 10);

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Its meaning follows lbStyle: an HS_ value for BS_HATCHED, a bitmap handle for BS_PATTERN.
    // Handles are 16 bits, so one fits here.
    int16_t lbHatch;
};
static_assert(sizeof(LOGBRUSH) == 8);

// bmBits is a host pointer (NULL from GetObject; bits are read with GetBitmapBits).
struct BITMAP {
    int16_t bmType;
    int16_t bmWidth;
    int16_t bmHeight;
    // Bytes from one row to the next. GDI pads bitmap rows to 2 bytes but DIB rows to 4: three
    // 24-bit pixels are 9 bytes, stored as 10 here and as 12 in a DIB.
    int16_t bmWidthBytes;
    BYTE bmPlanes;
    BYTE bmBitsPixel;
    // A host pointer has the host's size, so the record's size differs between 32-bit and 64-bit
    // builds and, unlike its neighbours, it has no size assertion. Use sizeof, not a fixed number.
    void* bmBits;
};

// Blue comes first, while PALETTEENTRY starts with red and a COLORREF has red in its low byte.
// Convert between them by field; copying the bytes swaps red and blue.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// Set biSize to 40 before passing the header on. In the DIB format a positive biHeight means that
// the bottom row is stored first, and a biClrUsed of 0 means the full table for the bit count,
// such as 256 entries at 8 bits.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40 && offsetof(BITMAPINFOHEADER, biCompression) == 16);

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // The first entry of a table that runs on past the struct. Allocate for the real count: a
    // 256-colour DIB needs 40 + 256 * 4 = 1064 bytes, while sizeof(BITMAPINFO) covers one entry.
    RGBQUAD bmiColors[1];
};

// The header at the start of a BMP file. bfSize falls at offset 2, which only the packing makes
// possible. bfOffBits counts from the start of the file: with a 40-byte info header and 256
// colours it is 14 + 40 + 1024 = 1078.
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
static_assert(sizeof(BITMAPFILEHEADER) == 14 && offsetof(BITMAPFILEHEADER, bfOffBits) == 10);

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);

struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    // Also a table of variable length: palNumEntries entries follow the 4 bytes of header, so 16
    // colours take 4 + 16 * 4 = 68 bytes.
    PALETTEENTRY palPalEntry[1];
};

// HDC and BOOL take 2 bytes each and RECT 8, which gives rcPaint at 4 and 32 bytes in all.
// BeginPaint fills the record, and the same one goes to EndPaint.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
};
static_assert(sizeof(PAINTSTRUCT) == 32 && offsetof(PAINTSTRUCT, rcPaint) == 4);

#pragma pack(pop)

typedef LOGFONT* LPLOGFONT;
typedef TEXTMETRIC* LPTEXTMETRIC;
typedef BITMAPINFO* LPBITMAPINFO;
typedef BITMAPINFOHEADER* LPBITMAPINFOHEADER;
typedef PAINTSTRUCT* LPPAINTSTRUCT;

// ---- constants ------------------------------------------------------------------------------

// Ternary raster operations.
constexpr DWORD SRCCOPY = 0x00CC0020;
// The third byte of each code is its truth table, worked out with pattern = F0, source = CC and
// destination = AA. SRCPAINT is source OR destination, CC | AA = EE; SRCERASE is source AND NOT
// destination, CC & 55 = 44. A code whose result does not depend on CC, such as PATINVERT (F0 ^ AA
// = 5A), needs no source DC.
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Binary raster operations (SetROP2).
enum : int {
    // The order matters: each value less one is the truth table for pen = 1100 and destination =
    // 1010. R2_XORPEN is 7, and 6 is 0110, the XOR of the two; R2_COPYPEN is 13, and 12 is 1100,
    // the pen itself.
    R2_BLACK = 1,
    R2_NOTMERGEPEN,
    R2_MASKNOTPEN,
    R2_NOTCOPYPEN,
    R2_MASKPENNOT,
    R2_NOT,
    R2_XORPEN,
    R2_NOTMASKPEN,
    R2_MASKPEN,
    R2_NOTXORPEN,
    R2_NOP,
    R2_MERGENOTPEN,
    R2_COPYPEN,
    R2_MERGEPENNOT,
    R2_MERGEPEN,
    R2_WHITE
};

// Stretch modes.
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
// Older names for the first three modes above, with the same numbers: STRETCH_DELETESCANS equals
// COLORONCOLOR.
enum : int { STRETCH_ANDSCANS = 1, STRETCH_ORSCANS = 2, STRETCH_DELETESCANS = 3 };

// Background modes, polygon fill modes.
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { ALTERNATE = 1, WINDING = 2 };

// Mapping modes.
enum : int {
    // In MM_TEXT a unit is a pixel and y grows downwards; in the five metric and English modes y
    // grows upwards, so heights change sign. A twip is 1/1440 inch: at 96 dpi, 1440 units are 96
    // pixels. The last two modes take their scale from the window and viewport extents.
    MM_TEXT = 1,
    MM_LOMETRIC,
    MM_HIMETRIC,
    MM_LOENGLISH,
    MM_HIENGLISH,
    MM_TWIPS,
    MM_ISOTROPIC,
    MM_ANISOTROPIC
};

// Pen styles.
enum : int { PS_SOLID = 0, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME };

// Brush styles and hatches.
enum : int {
    BS_SOLID = 0,
    BS_NULL = 1,
    // Written out so that it shares 1 with BS_NULL; counting then goes on from here and BS_HATCHED
    // stays 2.
    BS_HOLLOW = 1,
    BS_HATCHED,
    BS_PATTERN,
    BS_INDEXED,
    BS_DIBPATTERN
};
enum : int { HS_HORIZONTAL = 0, HS_VERTICAL, HS_FDIAGONAL, HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS };

// Stock objects.
enum : int {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH,
    GRAY_BRUSH,
    DKGRAY_BRUSH,
    BLACK_BRUSH,
    NULL_BRUSH,
    // An alias of 5, after which WHITE_PEN counts on as 6. NULL_PEN is 8 and the fonts restart at
    // 10, so 9 names no stock object.
    HOLLOW_BRUSH = NULL_BRUSH,
    WHITE_PEN,
    BLACK_PEN,
    NULL_PEN,
    OEM_FIXED_FONT = 10,
    ANSI_FIXED_FONT,
    ANSI_VAR_FONT,
    SYSTEM_FONT,
    DEVICE_DEFAULT_FONT,
    DEFAULT_PALETTE,
    SYSTEM_FIXED_FONT
};

// Object types (GetObject sizes tell them apart too).
enum : int {
    OBJ_PEN = 1,
    OBJ_BRUSH,
    OBJ_DC,
    OBJ_METADC,
    OBJ_PAL,
    OBJ_FONT,
    OBJ_BITMAP,
    OBJ_REGION
};

// Region kinds and combine modes.
enum : int { ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
enum : int { RGN_AND = 1, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY };

// Text alignment.
constexpr UINT TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6,
               TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24;

// ExtTextOut options.
constexpr UINT ETO_GRAYED = 1, ETO_OPAQUE = 2, ETO_CLIPPED = 4;

// DrawText formats.
constexpr UINT DT_TOP = 0x0000, DT_LEFT = 0x0000, DT_CENTER = 0x0001, DT_RIGHT = 0x0002,
               DT_VCENTER = 0x0004, DT_BOTTOM = 0x0008, DT_WORDBREAK = 0x0010,
               DT_SINGLELINE = 0x0020, DT_EXPANDTABS = 0x0040, DT_TABSTOP = 0x0080,
               DT_NOCLIP = 0x0100, DT_EXTERNALLEADING = 0x0200, DT_CALCRECT = 0x0400,
               DT_NOPREFIX = 0x0800, DT_INTERNAL = 0x1000;

// Font weights, character sets, pitch and family.
enum : int {
    FW_DONTCARE = 0,
    FW_THIN = 100,
    FW_EXTRALIGHT = 200,
    FW_LIGHT = 300,
    FW_NORMAL = 400,
    FW_MEDIUM = 500,
    FW_SEMIBOLD = 600,
    FW_BOLD = 700,
    FW_EXTRABOLD = 800,
    FW_HEAVY = 900
};
enum : int { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, OEM_CHARSET = 255 };
enum : int {
    // The pitch sits in the low bits and the family in the high four, so one of each is ORed into
    // lfPitchAndFamily: VARIABLE_PITCH | FF_SWISS is 0x22.
    DEFAULT_PITCH = 0,
    FIXED_PITCH = 1,
    VARIABLE_PITCH = 2,
    FF_DONTCARE = 0x00,
    FF_ROMAN = 0x10,
    FF_SWISS = 0x20,
    FF_MODERN = 0x30,
    FF_SCRIPT = 0x40,
    FF_DECORATIVE = 0x50
};
enum : int {
    OUT_DEFAULT_PRECIS = 0,
    CLIP_DEFAULT_PRECIS = 0,
    DEFAULT_QUALITY = 0,
    DRAFT_QUALITY = 1,
    PROOF_QUALITY = 2
};
// Font types passed to enumeration callbacks.
enum : int { RASTER_FONTTYPE = 1, DEVICE_FONTTYPE = 2, TRUETYPE_FONTTYPE = 4 };

// DIBs.
constexpr DWORD BI_RGB = 0;
// With DIB_PAL_COLORS the colour table holds 16-bit indexes into the DC's palette instead of
// RGBQUADs, so each entry takes 2 bytes, not 4.
enum : int { DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1 };
constexpr DWORD CBM_INIT = 4;

// GetDeviceCaps indexes.
enum : int {
    DRIVERVERSION = 0,
    TECHNOLOGY = 2,
    // The SIZE pair is in millimetres and the RES pair in pixels. For the fax page described
    // below, 1728 pixels at 204 dpi are 1728 / 204 * 25.4, about 215 mm.
    HORZSIZE = 4,
    VERTSIZE = 6,
    HORZRES = 8,
    VERTRES = 10,
    BITSPIXEL = 12,
    PLANES = 14,
    NUMBRUSHES = 16,
    NUMPENS = 18,
    NUMFONTS = 22,
    NUMCOLORS = 24,
    PDEVICESIZE = 26,
    CURVECAPS = 28,
    LINECAPS = 30,
    POLYGONALCAPS = 32,
    TEXTCAPS = 34,
    CLIPCAPS = 36,
    RASTERCAPS = 38,
    ASPECTX = 40,
    ASPECTY = 42,
    // The diagonal of the two aspects: for 196 and 204 it is the root of 38416 + 41616, about 283.
    ASPECTXY = 44,
    LOGPIXELSX = 88,
    LOGPIXELSY = 90,
    SIZEPALETTE = 104,
    NUMRESERVED = 106,
    COLORRES = 108
};
enum : int { DT_PLOTTER = 0, DT_RASDISPLAY = 1, DT_RASPRINTER = 2, DT_RASCAMERA = 3 };
// Bits of the RASTERCAPS answer; test them with AND, since a device reports several at once.
constexpr int RC_BITBLT = 0x0001, RC_BANDING = 0x0002, RC_SCALING = 0x0004, RC_BITMAP64 = 0x0008,
              RC_DI_BITMAP = 0x0080, RC_PALETTE = 0x0100, RC_DIBTODEV = 0x0200,
              RC_STRETCHBLT = 0x0800, RC_STRETCHDIB = 0x2000;

// Colours of the palette kind.
constexpr COLORREF PALETTEINDEX(WORD i) {
    // The top byte tells the kinds of COLORREF apart: 0 for plain RGB, 1 for a palette index, 2
    // for a palette-matched RGB. PALETTEINDEX(5) is 0x01000005. Comparing such a value with a
    // plain RGB colour fails even when both would draw alike.
    return 0x01000000u | i;
}
constexpr COLORREF PALETTERGB(BYTE r, BYTE g, BYTE b) {
    return 0x02000000u | RGB(r, g, b);
}
constexpr UINT PC_RESERVED = 0x01, PC_EXPLICIT = 0x02, PC_NOCOLLAPSE = 0x04;

// Called once per font; the int is a mask of the _FONTTYPE bits. Returning 0 stops the
// enumeration.
typedef int (*OLDFONTENUMPROC)(const LOGFONT*, const TEXTMETRIC*, int, LPARAM);
typedef OLDFONTENUMPROC FONTENUMPROC;

// ---- device contexts ------------------------------------------------------------------------
//
// CreateDC/CreateIC("DISPLAY") is the virtual screen (default 1024x768, 24 bits, 96 dpi).
// A printer DC follows the driver's device mode (the one given, else the driver's settings for
// the device and port): HORZRES and VERTRES are the paper less a quarter inch a side at the
// mode's resolution (Letter at 300 dpi: 2400 x 3150), GETPHYSPAGESIZE the whole paper and
// GETPRINTINGOFFSET the margin. The fax driver's information context,
// CreateIC("KSPRO", "Kestro Pro Driver", ...), is a 1-bit page of 1728 x 2200 pixels at
// 204 x 196 dpi (HORZSIZE 215, VERTSIZE 285, ASPECTX 196, ASPECTY 204, ASPECTXY 283).
// A driver that is not installed gives a 24-bit letter page of 1275 x 1650 pixels at 150 dpi
// whose pages go nowhere. An information context answers questions and draws nothing.

EXPORT HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init);
EXPORT HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init);
// In GDI a new memory DC holds a 1 x 1 monochrome bitmap, so select a bitmap of the wanted size
// before drawing. Select the old one back before deleting either.
EXPORT HDC CreateCompatibleDC(HDC hdc);
EXPORT BOOL DeleteDC(HDC hdc);
EXPORT int SaveDC(HDC hdc);
// A positive number is a result of SaveDC, a negative one counts back from the latest, so -1
// undoes the last save. States saved after the restored one are dropped.
EXPORT BOOL RestoreDC(HDC hdc, int saved);
EXPORT int GetDeviceCaps(HDC hdc, int index);

// Print documents on printer DCs. Each finished page goes to the driver (and to the page sink
// of the platform, kestro/gdisurface.h); the page then starts white again. NEXTBAND gives the
// whole printable page as one band, then an empty band that ends the page. The abort procedure
// is asked at each page and band.
#pragma pack(push, 1)
struct DOCINFO {
    // Set to sizeof(DOCINFO) by the caller. The two pointers make that size depend on the host.
    int16_t cbSize;
    LPCSTR lpszDocName;
    LPCSTR lpszOutput;
};
#pragma pack(pop)
// Returning FALSE cancels the print job.
typedef BOOL (*ABORTPROC)(HDC, int);
constexpr int SP_ERROR = -1, SP_APPABORT = -2, SP_USERABORT = -3, SP_OUTOFDISK = -4;
enum : int {
    NEWFRAME = 1,
    ABORTDOC = 2,
    QUERYESCSUPPORT = 8,
    SETABORTPROC = 9,
    STARTDOC = 10,
    ENDDOC = 11,
    GETPHYSPAGESIZE = 12,
    GETPRINTINGOFFSET = 13,
    NEXTBAND = 3
};
// The order is StartDoc, then StartPage and EndPage for each page, then EndDoc; AbortDoc ends the
// job instead of EndDoc. Set the abort procedure before StartDoc. Errors are the negative SP_
// values, so test for a result above 0 rather than for nonzero.
EXPORT int StartDoc(HDC hdc, const DOCINFO* di);
EXPORT int StartPage(HDC hdc);
EXPORT int EndPage(HDC hdc);
EXPORT int EndDoc(HDC hdc);
EXPORT int AbortDoc(HDC hdc);
EXPORT int SetAbortProc(HDC hdc, ABORTPROC proc);
EXPORT int Escape(HDC hdc, int escape, int count, LPCSTR in, void* out);

// Printer settings of a device: the public part of a driver's device mode. Drivers keep their
// own bytes (dmDriverExtra of them) after it.
#pragma pack(push, 1)
constexpr int CCHDEVICENAME = 32;
// The name and four words fill 40 bytes, dmFields takes 4 and the twelve words after it 24, which
// makes 68. The full record is dmSize + dmDriverExtra bytes long; copying sizeof(DEVMODE) loses
// the driver's own part.
struct DEVMODE {
    char dmDeviceName[CCHDEVICENAME];
    UINT dmSpecVersion;
    UINT dmDriverVersion;
    UINT dmSize;
    UINT dmDriverExtra;
    // DM_ bits that say which of the fields below are set. Changing a field without its bit lets a
    // driver ignore the change.
    DWORD dmFields;
    int16_t dmOrientation;
    int16_t dmPaperSize;
    int16_t dmPaperLength; // tenths of a millimetre
    int16_t dmPaperWidth;
    int16_t dmScale;
    int16_t dmCopies;
    int16_t dmDefaultSource;
    // A negative value is one of the DMRES_ grades, a positive one is dots per inch.
    int16_t dmPrintQuality;
    int16_t dmColor;
    int16_t dmDuplex;
    int16_t dmYResolution;
    int16_t dmTTOption;
};
static_assert(sizeof(DEVMODE) == 68 && offsetof(DEVMODE, dmFields) == 40 &&
              offsetof(DEVMODE, dmCopies) == 54);

#pragma pack(pop)
typedef DEVMODE* LPDEVMODE;
constexpr UINT DM_SPECVERSION = 0x030A;
constexpr DWORD DM_ORIENTATION = 0x0001, DM_PAPERSIZE = 0x0002, DM_PAPERLENGTH = 0x0004,
                DM_PAPERWIDTH = 0x0008, DM_SCALE = 0x0010, DM_COPIES = 0x0100,
                DM_DEFAULTSOURCE = 0x0200, DM_PRINTQUALITY = 0x0400, DM_COLOR = 0x0800,
                DM_DUPLEX = 0x1000, DM_YRESOLUTION = 0x2000, DM_TTOPTION = 0x4000;
constexpr int16_t DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
constexpr int16_t DMPAPER_LETTER = 1, DMPAPER_LEGAL = 5, DMPAPER_A4 = 9;
constexpr int16_t DMBIN_AUTO = 7;
constexpr int16_t DMPAPER_USER = 256;
constexpr int16_t DMRES_DRAFT = -1, DMRES_LOW = -2, DMRES_MEDIUM = -3, DMRES_HIGH = -4;
constexpr int16_t DMCOLOR_MONOCHROME = 1, DMCOLOR_COLOR = 2;

// Printer drivers are modules NAME.DRV of the system directory (built into the host); each exports
// ExtDeviceMode and DeviceCapabilities. Their settings for a device and port are kept in WIN.INI
// [device,port].
constexpr WORD DM_UPDATE = 1, DM_COPY = 2, DM_PROMPT = 4, DM_MODIFY = 8;
constexpr WORD DM_IN_BUFFER = DM_MODIFY, DM_OUT_BUFFER = DM_COPY, DM_IN_PROMPT = DM_PROMPT,
               DM_OUT_DEFAULT = DM_UPDATE;
// Mode 0 asks for the size of the full record. Allocate that much, read the settings with
// DM_OUT_BUFFER, change them, then pass them through with DM_IN_BUFFER | DM_OUT_BUFFER (8 | 2 =
// 10) so that the driver merges and checks them.
typedef int(WINAPI* LPFNDEVMODE)(HWND owner, HMODULE driver, LPDEVMODE out, LPSTR device,
                                 LPSTR port, LPDEVMODE in, LPSTR profile, WORD mode);
enum : WORD {
    DC_FIELDS = 1,
    DC_PAPERS = 2,
    DC_PAPERSIZE = 3,
    DC_MINEXTENT = 4,
    DC_MAXEXTENT = 5,
    DC_BINS = 6,
    DC_DUPLEX = 7,
    DC_SIZE = 8,
    DC_EXTRA = 9,
    DC_VERSION = 10,
    DC_DRIVER = 11,
    DC_BINNAMES = 12,
    DC_ENUMRESOLUTIONS = 13,
    DC_FILEDEPENDENCIES = 14,
    DC_TRUETYPE = 15,
    DC_PAPERNAMES = 16,
    DC_ORIENTATION = 17,
    DC_COPIES = 18
};
// For the list indexes a NULL output returns the count of items, so call once to size the buffer
// and again to fill it.
typedef DWORD(WINAPI* LPFNDEVCAPS)(LPCSTR device, LPCSTR port, WORD index, LPSTR output,
                                   const DEVMODE* devmode);

// ---- objects --------------------------------------------------------------------------------

EXPORT HGDIOBJ GetStockObject(int which);
// Returns the object that was selected before. Keep it and select it back before deleting the new
// one, since an object must not be deleted while a DC holds it. For a region the result is the
// region kind, not a handle.
EXPORT HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
EXPORT BOOL DeleteObject(HGDIOBJ obj);
EXPORT int GetObject(HGDIOBJ obj, int size, void* out);
EXPORT BOOL UnrealizeObject(HGDIOBJ obj);
EXPORT HGDIOBJ GetCurrentObject(HDC hdc, UINT type);

EXPORT HPEN CreatePen(int style, int width, COLORREF color);
EXPORT HPEN CreatePenIndirect(const LOGPEN* lp);
EXPORT HBRUSH CreateSolidBrush(COLORREF color);
EXPORT HBRUSH CreateHatchBrush(int hatch, COLORREF color);
EXPORT HBRUSH CreatePatternBrush(HBITMAP bitmap);
EXPORT HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
EXPORT DWORD SetBrushOrg(HDC hdc, int x, int y);

EXPORT HPALETTE CreatePalette(const LOGPALETTE* lp);
// Palettes are selected here and not with SelectObject; RealizePalette then puts the selection
// into effect.
EXPORT HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL background);
EXPORT UINT RealizePalette(HDC hdc);
EXPORT UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* out);
EXPORT UINT SetPaletteEntries(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* in);
EXPORT UINT GetNearestPaletteIndex(HPALETTE pal, COLORREF color);
EXPORT COLORREF GetNearestColor(HDC hdc, COLORREF color);

// ---- colours and modes ----------------------------------------------------------------------

EXPORT COLORREF SetTextColor(HDC hdc, COLORREF color);
EXPORT COLORREF GetTextColor(HDC hdc);
EXPORT COLORREF SetBkColor(HDC hdc, COLORREF color);
EXPORT COLORREF GetBkColor(HDC hdc);
EXPORT int SetBkMode(HDC hdc, int mode);
EXPORT int GetBkMode(HDC hdc);
EXPORT int SetROP2(HDC hdc, int rop2);
EXPORT int GetROP2(HDC hdc);
EXPORT int SetStretchBltMode(HDC hdc, int mode);
EXPORT int GetStretchBltMode(HDC hdc);
EXPORT int SetPolyFillMode(HDC hdc, int mode);
EXPORT int GetPolyFillMode(HDC hdc);
EXPORT UINT SetTextAlign(HDC hdc, UINT align);
EXPORT UINT GetTextAlign(HDC hdc);

// ---- mapping --------------------------------------------------------------------------------

EXPORT int SetMapMode(HDC hdc, int mode);
EXPORT int GetMapMode(HDC hdc);
// The DWORD results in this group pack the previous x in the low word and y in the high word. Read
// each as int16_t: (-1, 2) comes back as 0x0002FFFF, and an unsigned low word would read 65535.
EXPORT DWORD SetWindowOrg(HDC hdc, int x, int y);
EXPORT DWORD GetWindowOrg(HDC hdc);
EXPORT DWORD SetViewportOrg(HDC hdc, int x, int y);
EXPORT DWORD GetViewportOrg(HDC hdc);
EXPORT DWORD SetWindowExt(HDC hdc, int x, int y);
EXPORT DWORD GetWindowExt(HDC hdc);
EXPORT DWORD SetViewportExt(HDC hdc, int x, int y);
EXPORT DWORD GetViewportExt(HDC hdc);
EXPORT DWORD OffsetWindowOrg(HDC hdc, int dx, int dy);
EXPORT DWORD OffsetViewportOrg(HDC hdc, int dx, int dy);
EXPORT BOOL LPtoDP(HDC hdc, POINT* pts, int count);
EXPORT BOOL DPtoLP(HDC hdc, POINT* pts, int count);
EXPORT DWORD GetDCOrg(HDC hdc);
// a * b / c with a wide intermediate product and a rounded result. A 10-point font at 96 dpi is
// MulDiv(10, 96, 72) = 13 pixels, from 13.33.
EXPORT int MulDiv(int a, int b, int c);

// ---- regions and clipping -------------------------------------------------------------------

EXPORT HRGN CreateRectRgn(int left, int top, int right, int bottom);
EXPORT HRGN CreateRectRgnIndirect(const RECT* rc);
EXPORT void SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
// dest must already be a region, for example an empty one from CreateRectRgn; its old contents are
// replaced. The result is the region kind.
EXPORT int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
EXPORT BOOL EqualRgn(HRGN a, HRGN b);
EXPORT int OffsetRgn(HRGN rgn, int dx, int dy);
EXPORT int GetRgnBox(HRGN rgn, RECT* rc);
EXPORT BOOL PtInRegion(HRGN rgn, int x, int y);
EXPORT BOOL RectInRegion(HRGN rgn, const RECT* rc);
EXPORT BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
EXPORT BOOL PaintRgn(HDC hdc, HRGN rgn);
EXPORT BOOL InvertRgn(HDC hdc, HRGN rgn);
EXPORT BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int w, int h);
// The region is in device coordinates, while IntersectClipRect and ExcludeClipRect take logical
// ones. A NULL region removes the clipping.
EXPORT int SelectClipRgn(HDC hdc, HRGN rgn);
EXPORT int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
EXPORT int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
EXPORT int OffsetClipRgn(HDC hdc, int dx, int dy);
EXPORT int GetClipBox(HDC hdc, RECT* rc);
EXPORT BOOL PtVisible(HDC hdc, int x, int y);
EXPORT BOOL RectVisible(HDC hdc, const RECT* rc);

// ---- lines and shapes -----------------------------------------------------------------------

EXPORT DWORD MoveTo(HDC hdc, int x, int y);
EXPORT BOOL MoveToEx(HDC hdc, int x, int y, POINT* old);
EXPORT DWORD GetCurrentPosition(HDC hdc);
// Draws up to but not including the end point, which becomes the new current position.
EXPORT BOOL LineTo(HDC hdc, int x, int y);
EXPORT BOOL Polyline(HDC hdc, const POINT* pts, int count);
EXPORT BOOL Polygon(HDC hdc, const POINT* pts, int count);
EXPORT BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
EXPORT BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int ew, int eh);
EXPORT BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
// Counter-clockwise from the radial through (xs, ys) to the one through (xe, ye); equal radials
// give the whole outline.
EXPORT BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye);
EXPORT COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
EXPORT COLORREF GetPixel(HDC hdc, int x, int y);
EXPORT int FillRect(HDC hdc, const RECT* rc, HBRUSH brush);
EXPORT int FrameRect(HDC hdc, const RECT* rc, HBRUSH brush);
EXPORT void InvertRect(HDC hdc, const RECT* rc);
// Drawn by XOR, so a second call with the same rectangle removes it.
EXPORT void DrawFocusRect(HDC hdc, const RECT* rc);
EXPORT BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);

// ---- metafiles ------------------------------------------------------------------------------

// Memory metafiles only (file is NULL): the DC keeps the calls made through it, and playing
// the closed metafile makes them again on another DC.
typedef HANDLE HMETAFILE;
// Draw on the returned DC, then call CloseMetaFile, which ends that DC and gives the handle to
// play. The handle lasts until DeleteMetaFile.
EXPORT HDC CreateMetaFile(LPCSTR file);
EXPORT HMETAFILE CloseMetaFile(HDC hdc);
EXPORT BOOL PlayMetaFile(HDC hdc, HMETAFILE mf);
EXPORT BOOL DeleteMetaFile(HMETAFILE mf);

// ---- bitmaps and DIBs -----------------------------------------------------------------------

EXPORT HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_pixel, const void* bits);
EXPORT HBITMAP CreateBitmapIndirect(const BITMAP* bm);
EXPORT HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
EXPORT HBITMAP CreateDiscardableBitmap(HDC hdc, int width, int height);
EXPORT HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                              const BITMAPINFO* info, UINT usage);
EXPORT LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits);
EXPORT LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits);
// With NULL bits only the header in info is filled in, which is how a caller learns the size to
// allocate. info needs room for the colour table as well.
EXPORT int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
                     UINT usage);
EXPORT int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
                     const BITMAPINFO* info, UINT usage);
EXPORT int SetDIBitsToDevice(HDC hdc, int xdest, int ydest, int width, int height, int xsrc,
                             int ysrc, UINT start, UINT lines, const void* bits,
                             const BITMAPINFO* info, UINT usage);
EXPORT int StretchDIBits(HDC hdc, int xdest, int ydest, int wdest, int hdest, int xsrc, int ysrc,
                         int wsrc, int hsrc, const void* bits, const BITMAPINFO* info, UINT usage,
                         DWORD rop);
EXPORT BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xsrc, int ysrc,
                   DWORD rop);
// Has no source DC, so it suits only codes without a source term, such as PATCOPY, DSTINVERT or
// BLACKNESS.
EXPORT BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
EXPORT BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xsrc, int ysrc,
                       int wsrc, int hsrc, DWORD rop);

// ---- fonts and text -------------------------------------------------------------------------

EXPORT HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                        BYTE italic, BYTE underline, BYTE strikeout, BYTE charset,
                        BYTE out_precision, BYTE clip_precision, BYTE quality,
                        BYTE pitch_and_family, LPCSTR face);
EXPORT HFONT CreateFontIndirect(const LOGFONT* lf);
EXPORT BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm);
EXPORT int GetTextFace(HDC hdc, int count, LPSTR face);
EXPORT DWORD GetTextExtent(HDC hdc, LPCSTR str, int count);
EXPORT BOOL GetTextExtentPoint(HDC hdc, LPCSTR str, int count, SIZE* size);
EXPORT DWORD GetTabbedTextExtent(HDC hdc, LPCSTR str, int count, int ntabs, const int16_t* tabs);
// Both ends are included, so widths needs last - first + 1 elements: 26 for 'A' to 'Z'.
EXPORT BOOL GetCharWidth(HDC hdc, UINT first, UINT last, int16_t* widths);
EXPORT BOOL TextOut(HDC hdc, int x, int y, LPCSTR str, int count);
EXPORT BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCSTR str, UINT count,
                       const int16_t* dx);
EXPORT LONG TabbedTextOut(HDC hdc, int x, int y, LPCSTR str, int count, int ntabs,
                          const int16_t* tabs, int tab_origin);
// With DT_CALCRECT nothing is drawn and rc is adjusted to the text, so measure with one call and
// draw with a second.
EXPORT int DrawText(HDC hdc, LPCSTR str, int count, RECT* rc, UINT format);
EXPORT int SetTextCharacterExtra(HDC hdc, int extra);
EXPORT int GetTextCharacterExtra(HDC hdc);
EXPORT int EnumFonts(HDC hdc, LPCSTR face, OLDFONTENUMPROC proc, LPARAM data);
EXPORT int EnumFontFamilies(HDC hdc, LPCSTR family, FONTENUMPROC proc, LPARAM data);

// ---- window DCs -----------------------------------------------------------------------------

// Window DCs over the window manager (built in platform_display).
EXPORT HDC GetDC(HWND hwnd);
EXPORT HDC GetWindowDC(HWND hwnd);
// Pairs with GetDC and GetWindowDC; a DC from BeginPaint goes back through EndPaint, and one from
// CreateDC through DeleteDC.
EXPORT int ReleaseDC(HWND hwnd, HDC hdc);
EXPORT HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
EXPORT void EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
EXPORT BOOL ScrollDC(HDC hdc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update_rgn,
                     RECT* update);
EXPORT void ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);
