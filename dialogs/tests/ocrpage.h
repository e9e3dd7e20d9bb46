// A fax page of text drawn with the desktop's GDI and written as KSX, for the OCR tests and
// the OCR benchmark.
#pragma once

#include <win16.h>

#include <string>
#include <vector>

namespace ocrpage {

constexpr int kWidth = 1728;
constexpr int kHeight = 1728; // square, so the page turned sideways is as wide as a fax
constexpr int kRowBytes = kWidth / 8;

// Rows, 1 = white, and the text drawn on them, one line each.
struct Drawn {
    std::vector<BYTE> rows;
    std::string text;
};

// Lines of text in Arial, Times New Roman and Courier of 10 to 12 points at 204 x 196 dpi.
Drawn draw_page(int lines);
// The page turned a quarter clockwise (a fax sent sideways); width and height swap.
std::vector<BYTE> turned(const std::vector<BYTE>& rows, int& width, int& height);
// One page as KSX; a normal page keeps every second row.
bool write_ksx(const std::string& dos, const std::vector<BYTE>& rows, int width, int height,
               bool fine);

} // namespace ocrpage
