// Quarter and half turns of a monochrome page, in strips of eight rows through 8 x 8 bit
// transposes.
#pragma once

#include "bits.h"

namespace kestro::viewer {

// Inclusive region inside a bitmap.
struct Region {
    int left = 0, top = 0, right = -1, bottom = -1;
};

enum TurnKind : int {
    TurnQuarterLeft = 1, // counter-clockwise: the top edge becomes the left edge
    TurnHalf = 2,
    TurnQuarterRight = 3, // clockwise
};

// The turned region as a new bitmap; the source is not changed. An empty result when the region
// lies outside the source.
Mono turn_region(const Mono& src, const Region& r, int kind);
Mono turn(const Mono& src, int kind);

// Eight rows of c bytes into 8c rows of one byte: row 8j + k (direction 0) or its mirror
// 8c - 1 - (8j + k) (direction 1) holds bit k of byte j of every source row, row r at bit
// 0x01 << r (direction 0) or 0x80 >> r (direction 1).
void transpose8(uint8_t* dest, const uint8_t* src, unsigned c, int direction);

// Turns needed to bring a page from orientation from to orientation to (quarter turns
// counter-clockwise), as the display applies them: 1 a quarter turn, 2 a half turn, 3 a quarter
// turn and then a half turn.
int turn_steps(int from, int to);

} // namespace kestro::viewer
