/*
 * Draws known sentences into a monochrome memory bitmap and stores its rows as a KSX fax page, so
 * a recognition can be compared with the exact text. The rows go from draw_page, through turned if
 * the page is to lie sideways, to write_ksx. They share one layout: a set bit is white, the
 * leftmost pixel is the high bit, and a row fills whole 16-bit words, 216 bytes for 1728 pixels.
 */
#include "ocrpage.h"

#include <gdi.h>
#include <ksimgio.h>
#include <user.h>

#include <algorithm>

namespace ocrpage {

namespace {

const char* const kSentences[] = {
    "Please confirm the order of 24 boxes by Friday.",
    "The meeting with the sales team moved to room 12.",
    "Our new price list is valid from the first of May.",
    "Call me back at 555 0142 when the parts arrive.",
    "Invoice 7731 was paid in full on the third of June.",
    "Send the signed contract to the head office today.",
    "The shipment left the warehouse this morning.",
    "We need two more copies of the drawings, please.",
    "Thank you for your letter of the ninth of March.",
    "The printer on the second floor is out of paper.",
};

} // namespace

Drawn draw_page(int lines) {
    Drawn d;
    HDC screen = GetDC(0);
    HDC mem = CreateCompatibleDC(screen);
    ReleaseDC(0, screen);
    HBITMAP bm = CreateBitmap(kWidth, kHeight, 1, 1, nullptr);
    HGDIOBJ old_bm = SelectObject(mem, bm);
    PatBlt(mem, 0, 0, kWidth, kHeight, WHITENESS);
    SetBkMode(mem, TRANSPARENT);
    static const char* const faces[] = {"Arial", "Times New Roman", "Courier"};
    int y = 60;
    for (int i = 0; i < lines; ++i) {
        // The size changes with each line and the typeface after three, so nine lines show each
        // pair once.
        const int points = 10 + i % 3;
        // A negative height asks for the height of the characters without internal leading: 12
        // points give 12 * 196 / 72 = 32 rows.
        HFONT f = CreateFont(-(points * 196 / 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0,
                             0, 0, faces[(i / 3) % 3]);
        HGDIOBJ old_font = SelectObject(mem, f);
        // 7 and 10 share no factor, so ten lines in a row use ten different sentences: 0, 7, 4, 1
        // and so on.
        const std::string line = kSentences[(i * 7) % 10];
        TextOut(mem, 80, y, line.c_str(), int(line.size()));
        TEXTMETRIC tm{};
        GetTextMetrics(mem, &tm);
        y += tm.tmHeight + tm.tmExternalLeading + 6;
        // A font must not be deleted while it is selected, so the old one goes back first.
        SelectObject(mem, old_font);
        DeleteObject(f);
        d.text += line + "\n";
    }
    d.rows.resize(size_t(kRowBytes) * kHeight);
    GetBitmapBits(bm, LONG(d.rows.size()), d.rows.data());
    SelectObject(mem, old_bm);
    DeleteObject(bm);
    DeleteDC(mem);
    return d;
}

std::vector<BYTE> turned(const std::vector<BYTE>& rows, int& width, int& height) {
    const int w = height, h = width, rb = (w + 15) / 16 * 2;
    std::vector<BYTE> out(size_t(rb) * h, 0xFF);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!(rows[size_t(y) * (width / 8) + x / 8] & (0x80 >> (x % 8)))) {
                // The top row becomes the right column: pixel (0, 0) of a page 1728 high moves to
                // (1727, 0).
                const int nx = height - 1 - y, ny = x;
                out[size_t(ny) * rb + nx / 8] &= BYTE(~(0x80 >> (nx % 8)));
            }
    width = w;
    height = h;
    return out;
}

bool write_ksx(const std::string& dos, const std::vector<BYTE>& rows, int width, int height,
               bool fine) {
    FaxFileInfo info{'0', 0, WORD(fine ? KSXHDR_FINE : 0)};
    FAXFILEHANDLE f = OPENFAXFILE(dos.c_str(), FAXOPEN_CREATE, &info, FAXFILE_KSX);
    if (!f) return false;
    const int rb = (width + 15) / 16 * 2;
    std::vector<BYTE> kept;
    for (int y = 0; y < height; y += fine ? 1 : 2)
        kept.insert(kept.end(), rows.begin() + size_t(y) * rb, rows.begin() + size_t(y + 1) * rb);
    // The page height is the number of rows kept, 864 for a normal page of 1728.
    FaxPageInfo pi{WORD(width), WORD(kept.size() / rb), BYTE(fine ? KSXPAGE_FINE : 0), 0};
    bool ok = OPENPAGEFAXFILE(f, 1, 0, &pi, FAXFILE_KSX) != -1;
    // Bands of 64 rows, 13824 bytes at full width, keep the count within a WORD; the last band may
    // be shorter.
    const size_t band = size_t(rb) * 64;
    for (size_t at = 0; ok && at < kept.size(); at += band)
        ok = WRITEBMPFAXFILE(f, kept.data() + at, WORD(std::min(band, kept.size() - at)),
                             FAXFILE_KSX) != -1;
    // Page and file are closed after a failed write too, the page first.
    CLOSEPAGEFAXFILE(f, FAXFILE_KSX);
    CLOSEFAXFILE(f, FAXFILE_KSX);
    return ok;
}

} // namespace ocrpage
