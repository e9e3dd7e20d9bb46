// KSGRID: the "KS-Table" control. A program configures a table once (TM_CONFIGURE) and then
// drives it with the TM_ messages; the table reports user actions only through the program's
// TABLECALLBACK.
#pragma once

#include "user.h"

#include <cstddef>

// The program's callback: table, code, three values; 0 lets the table go on.
typedef LONG(CALLBACK* TABLECALLBACK)(HWND hTable, WORD code, LPARAM a, LPARAM b, LPARAM c);

#pragma pack(push, 1)
// One column: its field in the record and how it is shown.
struct TableColumnDesc {
    int16_t Type;
    int16_t Alignment; // 0 left, 1 centred, 2 right
    int16_t EditMode;  // 1 display only, 2 edit control, 3 masked edit
    WORD Width;        // average characters (pixels inside the table)
    int16_t Visible;
    WORD FieldOffset;
    WORD FieldSize;
    char Title[30];
};
// Colours of the table, a column or a row; every held record is followed by one.
struct TableColors {
    int16_t UseBackground;
    int16_t UseText;
    COLORREF Background;
    COLORREF Text;
};
// The old current cell handed to callback codes 10 and 11.
struct TableCellState {
    int16_t Column;
    LONG Record;
    int16_t CellModified;
    int16_t RecordModified;
};
#pragma pack(pop)
static_assert(sizeof(TableColumnDesc) == 44 && offsetof(TableColumnDesc, Title) == 14);
static_assert(sizeof(TableColors) == 12 && offsetof(TableColors, Text) == 8);
static_assert(sizeof(TableCellState) == 10);

// The configuration; copied by the table, the program's copy may go afterwards.
struct TableConfig {
    DWORD Style;
    int16_t Reserved1;
    int16_t Reserved2;
    HFONT Font;
    LONG CacheBytes;
    TABLECALLBACK Callback;
    LONG FirstRecord;
    LONG Capacity;
    LONG RecordCount;
    WORD RecordSize;
    int16_t ColumnCount;
    TableColumnDesc* Columns;
};

// The request block of most messages.
struct TableCellRef {
    int16_t Column;
    LONG Record;
    LONG Second;
    void* Buffer;
};

// TableStyle
constexpr DWORD TS_EDITABLE = 0x00000001, TS_CACHE = 0x00000002, TS_KEEPCURRENT = 0x00000004,
                TS_SIZEBOX = 0x00000008, TS_CELLCURSOR = 0x00000010, TS_NOCURSOR = 0x00000020,
                TS_NOCURRENT = 0x00000040, TS_NOHLINES = 0x00000080, TS_NOVLINES = 0x00000100,
                TS_SNAPCOLUMNS = 0x00002000, TS_NORESIZE = 0x00004000, TS_MULTISEL = 0x00010000,
                TS_COLSEL = 0x00020000, TS_COLCLICK = 0x00040000, TS_ROWHEADING = 0x00080000,
                TS_MOVECOLUMNS = 0x08000000, TS_COLSPLIT = 0x10000000, TS_ROWSPLIT = 0x20000000;

// Column types
enum : int16_t {
    TCT_TEXT = 1,
    TCT_LIST = 2,
    TCT_LISTPLAIN = 3,
    TCT_DATE = 4,
    TCT_TIME = 5,
    TCT_DATETIME = 6,
    TCT_PROGRAM = 7,
    TCT_RECNO = 8,
    TCT_RECNO1 = 9,
    TCT_BITMAP = 10,
    TCT_SHORT = 11,
    TCT_LONG = 12,
    TCT_USHORT = 13,
    TCT_ULONG = 14,
    TCT_CIRCLE = 16,
    TCT_CIRCLE2 = 17,
    TCT_SQUARE = 32,
    TCT_SQUARE2 = 33,
};

// TableMessages
enum : UINT {
    TM_CONFIGURE = WM_USER + 10,
    TM_GETCONFIG = WM_USER + 11,
    TM_SETCURCELL = WM_USER + 12,
    TM_GETCURCELL = WM_USER + 13,
    TM_ADDRECORD = WM_USER + 14,
    TM_INSERTRECORD = WM_USER + 15,
    TM_DELETERECORD = WM_USER + 16,
    TM_DELETEALL = WM_USER + 17,
    TM_MOVERECORD = WM_USER + 18,
    TM_SHOWCOLUMN = WM_USER + 19,
    TM_SETRECORD = WM_USER + 20,
    TM_GETRECORD = WM_USER + 21,
    TM_GETCOUNT = WM_USER + 22,
    TM_GETCAPACITY = WM_USER + 23,
    TM_GETFIRSTHELD = WM_USER + 24,
    TM_GETHELDCOUNT = WM_USER + 25,
    TM_GETHPOS = WM_USER + 26,
    TM_GETVPOS = WM_USER + 27,
    TM_GETCOLUMN = WM_USER + 28,
    TM_GETMODIFIED = WM_USER + 29,
    TM_GETEDITOR = WM_USER + 30,
    TM_GETLIST = WM_USER + 31,
    TM_SETUSERDATA = WM_USER + 32,
    TM_GETUSERDATA = WM_USER + 33,
    TM_GETFIELD = WM_USER + 34,
    TM_SETFIELD = WM_USER + 35,
    TM_ISROWSELECTED = WM_USER + 40,
    TM_ISCOLSELECTED = WM_USER + 41,
    TM_GETROWSELCOUNT = WM_USER + 42,
    TM_GETCOLSELCOUNT = WM_USER + 43,
    TM_CLEARROWSEL = WM_USER + 44,
    TM_CLEARCOLSEL = WM_USER + 45,
    TM_GETROWSEL = WM_USER + 46,
    TM_GETCOLSEL = WM_USER + 47,
    TM_SETROWSEL = WM_USER + 48,
    TM_SETCOLSEL = WM_USER + 49,
    TM_SELECTROW = WM_USER + 50,
    TM_SELECTCOL = WM_USER + 51,
    TM_SETCOLORS = WM_USER + 54,
    TM_GETCOLORS = WM_USER + 55,
    TM_SETCOLCOLORS = WM_USER + 56,
    TM_GETCOLCOLORS = WM_USER + 57,
    TM_SETROWCOLORS = WM_USER + 58,
    TM_GETROWCOLORS = WM_USER + 59,
    TM_HASCOLSPLIT = WM_USER + 62,
    TM_HASROWSPLIT = WM_USER + 63,
    TM_SETCOLSPLIT = WM_USER + 64,
    TM_GETCOLSPLIT = WM_USER + 65,
    TM_SETROWSPLIT = WM_USER + 66,
    TM_GETROWSPLIT = WM_USER + 67,
    TM_REDRAWCELL = WM_USER + 70,
    TM_REDRAWROWS = WM_USER + 71,
    TM_SETROWHEADING = WM_USER + 72,
    TM_GETROWHEADING = WM_USER + 73,
    TM_CANPASTE = WM_USER + 74,
    TM_MASKFIRST = WM_USER + 120,
    TM_MASKLAST = WM_USER + 124,
    TM_SETSTYLE = WM_USER + 1000,
    TM_GOTORECORD = WM_USER + 1001,
};

// TableCallbackCode
enum : WORD {
    TCB_STORENEW = 1,
    TCB_CHANGED = 2,
    TCB_BEFOREMOVE = 10,
    TCB_AFTERMOVE = 11,
    TCB_BEFOREVSCROLL = 12,
    TCB_AFTERVSCROLL = 13,
    TCB_BEFOREHSCROLL = 14,
    TCB_AFTERHSCROLL = 15,
    TCB_FETCH = 20,
    TCB_DESTROY = 21,
    TCB_TOTEXT = 30,
    TCB_FROMTEXT = 31,
    TCB_DBLCLK = 40,
    TCB_DRAGSTART = 42,
    TCB_DRAGEND = 43,
    TCB_BEFORECOPY = 50,
    TCB_AFTERCOPY = 51,
    TCB_CANPASTE = 52,
    TCB_AFTERPASTE = 53,
    TCB_COLUMNMOVED = 200,
    TCB_FETCHBEGIN = 201,
    TCB_FETCHEND = 202,
};

// TableHitCode
enum : int16_t {
    THT_ROWHEADING = 1,
    THT_COLHEADING = 2,
    THT_CORNER = 3,
    THT_COLEDGE = 4,
    THT_COLSPLIT = 5,
    THT_ROWSPLIT = 6,
    THT_CELL = 7,
    THT_NOWHERE = 20,
};

// Child windows of a table.
constexpr int TID_VSCROLL = 100, TID_HSCROLL = 101, TID_SIZEBOX = 102, TID_VSCROLL2 = 103,
              TID_HSCROLL2 = 104, TID_EDITOR = 200, TID_LIST = 300;

EXPORT WORD TABLEINSTALL(HINSTANCE hInstance, WORD noRegister);
EXPORT void TABLEUNINSTALL();
EXPORT LRESULT CALLBACK TABLEWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
EXPORT LRESULT CALLBACK TABLESUBEDITWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
EXPORT LRESULT CALLBACK TABLESUBLISTBOXWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
EXPORT LRESULT CALLBACK TVALIDWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
EXPORT int KSGRIDLIBMAIN(HINSTANCE hInstance, LPSTR cmdLine);
EXPORT int KSGRIDWEP(int exitType);
