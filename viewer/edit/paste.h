// Pasting a bitmap from the clipboard onto a one-bit page.
#pragma once

#include "editmap.h"
#include "gdi.h"

namespace kestro::viewer {

// Copies bm (any size, any depth) 1:1 onto the w x h bitmap held by dc with its top left corner
// at (x, y): the part outside the page is left off, and colour pixels turn white where they
// are white and black elsewhere. Answers the part of the page it covered (empty when none, or
// when bm is not a bitmap).
PageRect paste_bitmap(HDC dc, int w, int h, HBITMAP bm, int x, int y);

} // namespace kestro::viewer
