// Small memory-bitmap fixtures shared by the drawing tests.
#pragma once

#include "gdi.h"

#include <string>
#include <vector>

// A memory DC with its own bitmap of the given depth, white (mono) or black (colour) at start.
struct MemSurface {
    HDC dc = 0;
    HBITMAP bm = 0;
    HGDIOBJ old = 0;
    int w, h;
    MemSurface(int w_, int h_, int bpp) : w(w_), h(h_) {
        dc = CreateCompatibleDC(0);
        bm = CreateBitmap(w, h, 1, UINT(bpp), nullptr);
        old = SelectObject(dc, bm);
        if (bpp == 1) PatBlt(dc, 0, 0, w, h, WHITENESS);
    }
    ~MemSurface() {
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
    }
    MemSurface(const MemSurface&) = delete;
    MemSurface& operator=(const MemSurface&) = delete;

    // Rows of '#' (black) and '.' (white) read back through GetBitmapBits (mono only).
    std::string art() const {
        int rb = ((w + 15) / 16) * 2;
        std::vector<uint8_t> bits(size_t(rb * h));
        GetBitmapBits(bm, LONG(bits.size()), bits.data());
        std::string s;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                s += (bits[size_t(y * rb + x / 8)] & (0x80 >> (x % 8))) ? '.' : '#';
            s += '\n';
        }
        return s;
    }
    // Sets a mono surface from art rows ('#' black).
    void set_art(const std::string& a) {
        int rb = ((w + 15) / 16) * 2;
        std::vector<uint8_t> bits(size_t(rb * h), 0xFF);
        int x = 0, y = 0;
        for (char c : a) {
            if (c == '\n') {
                ++y;
                x = 0;
                continue;
            }
            if (c == '#') bits[size_t(y * rb + x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
            ++x;
        }
        SetBitmapBits(bm, DWORD(bits.size()), bits.data());
    }
};
