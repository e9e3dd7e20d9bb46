// The table and row column builders.
#include "ctl3d.h"
#include "gdi.h"
#include "kernel.h"
#include "kscomui.h"

#include <algorithm>
#include <string>

namespace {

// Creates windows for the calling program and writes the results back into the caller's
// structures. CREATEROWCOLUMN goes over the rows twice: the first pass measures the labels and
// settles place and size of the items, the second creates the controls from those values.
// KSCOMUILIBMAIN stores g_instance, which both builders pass to CreateWindow, so it has to run
// before them. Strings and bitmaps come from the instance the caller passes.
HINSTANCE g_instance = 0;

// An id of 0 gives an empty string, and longer text is cut to the buffer.
std::string load_string(HINSTANCE inst, WORD id) {
    char buf[1024] = "";
    if (id) LoadString(inst, id, buf, sizeof buf);
    return buf;
}

// Left alignment has no style bit of its own; it is the absence of the other two.
bool left_aligned(DWORD style) {
    return !(style & (SS_CENTER | SS_RIGHT));
}

WORD load_bitmap(HINSTANCE inst, const std::string& base, const char* suffix) {
    return LoadBitmap(inst, (base + suffix).c_str());
}

} // namespace

EXPORT HWND CREATETABLE(HWND parent, WORD, WORD id, TableConfig* config) {
    const HWND h = CreateWindow("KS-Table", "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                                HMENU(id), g_instance, nullptr);
    if (!h) return 0;
    // A refused configuration leaves the unconfigured window in place.
    if (SendMessage(h, TM_CONFIGURE, 0, reinterpret_cast<LPARAM>(config))) return 0;
    return h;
}

EXPORT HWND CREATEROWCOLUMN(HWND parent, HINSTANCE inst, HFONT font, WORD id, WORD rows,
                            RowColumnRow* rowArray, WORD* widthOut, WORD* heightOut, WORD styleHigh,
                            WORD styleLow) {
    if (rows > ROWCOLUMN_MAX_ROWS || (rows && !rowArray)) return 0;
    // 0x5000 in the high word is WS_CHILD and WS_VISIBLE, so the canvas has both whatever the
    // caller passes.
    const DWORD style = (DWORD(styleHigh | 0x5000) << 16) | styleLow | 4;
    const HWND canvas = CreateWindow("KSCanvas", "Row Column", style, 0, 0, 0, 0, parent, HMENU(id),
                                     g_instance, nullptr);
    if (!canvas) return 0;
    HDC dc = GetDC(parent);
    // The labels must be measured in the font the controls will get, or their widths would not fit
    // the text.
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : 0;
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);

    int x = 0, prevWidth = 0, prevExtra = 0, totalWidth = 0, totalHeight = 0;
    for (WORD i = 0; i < rows; ++i) {
        RowColumnRow& row = rowArray[i];
        int wi = 0, extra = 0;
        bool textLabels = false;
        if (row.ItemCount <= 0 || !row.Items) continue;
        RowColumnItem* items = row.Items;
        // An X of 0 places a later row right after the one before: x 0, width 122 and extra 7 give
        // 127. Any other X is taken as given. The result is written back, so an array used again
        // carries its old positions.
        x = items[0].X != 0 || i == 0 ? items[0].X : x + prevWidth + prevExtra;
        int y = items[0].Y;
        for (int k = 0; k < row.ItemCount; ++k) {
            RowColumnItem& it = items[k];
            it.X = int16_t(x);
            it.Y = int16_t(y);
            if (it.Type == RCI_LABEL) {
                if (it.StringId) {
                    const std::string s = load_string(inst, it.StringId);
                    SIZE ext{};
                    GetTextExtentPoint(dc, s.c_str(), int(s.size()), &ext);
                    it.Width = ext.cx;
                    wi = std::max<int>(wi, ext.cx);
                    textLabels = true;
                } else {
                    wi = it.Width;
                }
                // The 2 is added per label, before the next one is compared: texts of 50 and 120
                // give 52, then 122.
                if (left_aligned(it.Style)) wi += 2;
            }
            // Until a label with text has been measured, the latest item sets the width, so
            // buttons of 40 and 60 leave 60. After that, fields and buttons no longer change it.
            if (!textLabels) wi = it.Width;
            if (it.Height == 0) it.Height = int16_t(tm.tmHeight + 8);
            y += it.Height + it.Gap;
            extra = std::max<int>(extra, it.ExtraWidth);
        }
        totalWidth = x + wi + extra;
        totalHeight = std::max(totalHeight, y);
        // The common width is known only after the whole row, so the text labels get it in a
        // second loop.
        if (textLabels)
            for (int k = 0; k < row.ItemCount; ++k)
                if (items[k].Type == RCI_LABEL && items[k].StringId) items[k].Width = int16_t(wi);
        prevWidth = wi;
        prevExtra = extra;
    }
    if (widthOut) *widthOut = WORD(totalWidth);
    if (heightOut) *heightOut = WORD(totalHeight);

    bool failed = false;
    for (WORD i = 0; i < rows && !failed; ++i) {
        RowColumnRow& row = rowArray[i];
        for (int k = 0; k < row.ItemCount && !failed && row.Items; ++k) {
            RowColumnItem& it = row.Items[k];
            const DWORD s = it.Style | WS_CHILD;
            std::string text;
            const char* cls = nullptr;
            DWORD extraStyle = 0;
            switch (it.Type) {
            case RCI_LABEL:
                cls = "KSStatic";
                text = load_string(inst, it.StringId);
                break;
            case RCI_EDIT:
                cls = "edit";
                extraStyle = WS_BORDER; // edit fields start empty; the caller sets their text
                break;
            case RCI_BUTTON:
                cls = "button";
                text = load_string(inst, it.StringId);
                break;
            case RCI_BITMAPBUTTON: {
                cls = "KSButton";
                // For a bitmap button the string is a base name and not a caption: "ok" loads
                // "ok_up" and so on. Bitmaps the caller has filled in are kept.
                const std::string base = load_string(inst, it.StringId);
                if (!it.BitmapUp) it.BitmapUp = load_bitmap(inst, base, "_up");
                if (!it.BitmapUp2) it.BitmapUp2 = load_bitmap(inst, base, "_up");
                if (!it.BitmapFocusDown) it.BitmapFocusDown = load_bitmap(inst, base, "_focusdown");
                if (!it.BitmapDisabled) it.BitmapDisabled = load_bitmap(inst, base, "_disabled");
                break;
            }
            case RCI_CLASS:
                cls = it.ClassName;
                break;
            default:
                break;
            }
            const HWND h =
                cls ? CreateWindow(cls, text.c_str(), s | extraStyle, it.X, it.Y, it.Width,
                                   it.Height, canvas, HMENU(it.Id), g_instance, nullptr)
                    : 0;
            // An unknown type or a null ClassName leaves cls null and ends here as well, so the
            // function returns 0.
            if (!h) {
                failed = true;
                break;
            }
            if (it.Type == RCI_EDIT) Ctl3dSubclassCtl(h);
            SendMessage(h, WM_SETFONT, font, FALSE);
            it.Window = h;
        }
    }
    // The old font goes back before the release, so the caller's font is not left selected.
    if (oldFont) SelectObject(dc, oldFont);
    ReleaseDC(parent, dc);
    return failed ? 0 : canvas;
}

EXPORT int KSCOMUILIBMAIN(HINSTANCE instance, LPSTR) {
    g_instance = instance;
    UnlockData(0);
    return 1;
}

EXPORT int KSCOMUIWEP(int) {
    return 1;
}
