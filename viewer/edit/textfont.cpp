/*
 * Turns text attributes into GDI fonts and does the arithmetic for display point sizes and tabs.
 * make_page_font calls text_logfont once for a fine page and twice for a normal one, where the
 * first font exists only to be measured.
 */
#include "textfont.h"

#include <cstring>

namespace kestro::viewer {

LOGFONT text_logfont(const TextAttrs& a, int points, int logpixelsy) {
    LOGFONT lf{};
    lf.lfHeight = int16_t(-MulDiv(points, logpixelsy, 72));
    lf.lfWeight = int16_t(a.bold ? FW_BOLD : FW_NORMAL);
    lf.lfItalic = a.italic;
    lf.lfUnderline = a.underline;
    lf.lfStrikeOut = a.strikeout;
    lf.lfOutPrecision = 2;
    lf.lfQuality = DRAFT_QUALITY;
    // Copies at most 31 characters; the zeroed record supplies the terminator for longer names.
    std::strncpy(lf.lfFaceName, a.face.c_str(), LF_FACESIZE - 1);
    if (a.face == "Wingdings") lf.lfCharSet = SYMBOL_CHARSET;
    if (a.face == "Script") lf.lfPitchAndFamily |= FF_SCRIPT;
    return lf;
}

HFONT make_page_font(HDC dc, const TextAttrs& a, bool fine) {
    const int lpy = GetDeviceCaps(dc, LOGPIXELSY);
    LOGFONT lf = text_logfont(a, a.points * 2, lpy);
    if (fine) return CreateFontIndirect(&lf);
    // The width of the fine font's characters, at half its height.
    HFONT tall = CreateFontIndirect(&lf);
    if (!tall) return 0;
    HGDIOBJ old = SelectObject(dc, tall);
    // GetTextMetrics reports on the selected font, so the tall font goes into dc for the
    // measurement and comes out again before it is deleted.
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    DeleteObject(tall);
    lf = text_logfont(a, a.points, lpy);
    lf.lfWidth = tm.tmAveCharWidth;
    return CreateFontIndirect(&lf);
}

int display_font_points(int points, int display_h, int page_h) {
    // Half the page height is the base: 12 points with 550 display rows for 2200 page rows give 12
    // * 550 / 1100 = 6. Heights below 2 would make the divisor zero.
    return page_h >= 2 ? MulDiv(points, display_h, page_h / 2) : points;
}

int tab_blanks(int x, int widest, int room) {
    if (widest <= 0) return 0;
    int n = 0;
    while (room >= widest) {
        ++n;
        room -= widest;
        // The column is taken before x moves on, so the blank standing on a multiple of 8 is still
        // counted and then ends the loop.
        const int column = x / widest;
        x += widest;
        if (column % 8 == 0) break;
    }
    return n;
}

} // namespace kestro::viewer
