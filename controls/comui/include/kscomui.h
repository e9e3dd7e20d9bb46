// KSCOMUI: builders of the programs' main windows. CREATETABLE makes and configures a KS-Table
// child; CREATEROWCOLUMN makes a canvas of labels, edit fields and buttons laid out in columns.
#pragma once

#include "ksgrid.h"

// One control of a row column set; the builder writes back into several fields.
struct RowColumnItem {
    int16_t Type; // 1 label, 2 edit field, 3 push button, 4 bitmap button, 5 ClassName
    LPCSTR ClassName;
    HWND Window;
    int16_t Unused;
    int16_t Id;
    int16_t X;
    int16_t Y;
    int16_t Width;
    int16_t Height;
    int16_t ExtraWidth;
    int16_t Gap;
    WORD BitmapUp;
    WORD BitmapUp2;
    WORD BitmapFocusDown;
    WORD BitmapDisabled;
    DWORD Style;
    WORD StringId;
};

// A vertical stack of items; rows stand side by side.
struct RowColumnRow {
    int16_t ItemCount;
    RowColumnItem* Items;
};

constexpr int16_t RCI_LABEL = 1, RCI_EDIT = 2, RCI_BUTTON = 3, RCI_BITMAPBUTTON = 4, RCI_CLASS = 5;
constexpr int ROWCOLUMN_MAX_ROWS = 55;

EXPORT HWND CREATETABLE(HWND hParent, WORD unused, WORD id, TableConfig* config);
EXPORT HWND CREATEROWCOLUMN(HWND hParent, HINSTANCE hInstance, HFONT hFont, WORD id, WORD rows,
                            RowColumnRow* rowArray, WORD* width, WORD* height, WORD styleHigh,
                            WORD styleLow);
EXPORT int KSCOMUILIBMAIN(HINSTANCE hInstance, LPSTR cmdLine);
EXPORT int KSCOMUIWEP(int exitType);
