// A white one-bit page in a memory DC, for the editing tests and the benchmark.
#pragma once

#include "gdi.h"

#include <string>

struct PageDc {
    HDC dc;
    HBITMAP bm;
    HGDIOBJ old;
    int w, h;
    PageDc(int w_, int h_) : w(w_), h(h_) {
        dc = CreateCompatibleDC(0);
        bm = CreateBitmap(w, h, 1, 1, nullptr);
        old = SelectObject(dc, bm);
        PatBlt(dc, 0, 0, w, h, WHITENESS);
    }
    ~PageDc() {
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
    }
    PageDc(const PageDc&) = delete;
    PageDc& operator=(const PageDc&) = delete;
    // Rows of '#' (black) and '.' (white).
    std::string art() const {
        std::string s;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                s += GetPixel(dc, x, y) ? '.' : '#';
            s += '\n';
        }
        return s;
    }
};
