// Page data received from a Class 2 modem: DLE pairs removed, bits put in file order
// (least significant first), and the end of the page found while the bytes are stored.
#pragma once

#include "win16.h"

namespace class2 {

constexpr BYTE DLE = 0x10;
constexpr BYTE ETX = 0x03;
constexpr WORD PAGE_END = 6; // eol_run value once the page has ended

struct RxPageScan {
    WORD shift = 0xFFFF; // last bits seen, newest in bit 0
    WORD eol_run = 0;    // consecutive EOL codes; PAGE_END at the end of the page
    WORD height = 0;     // EOL codes of the page
    bool dle = false;    // a DLE is waiting for the byte that tells what it means
};

// Start of a page: shift register all ones, no EOL codes counted.
void ResetScan(RxPageScan& s);
// Feeds the 8 bits of a stored byte, bit 0 first.
void ScanForEols(RxPageScan& s, BYTE stored);
// Filters a block just read from the port in place; returns the bytes to keep. A DLE at the end
// of a block is held until the next block shows whether it is doubled or ends the data.
// buf must have room for count + 1 bytes (a held DLE followed by a plain byte). When the page
// ends within the block, *consumed (if given) tells how many of its bytes belong to the page.
int StoreReceivedData(RxPageScan& s, BYTE* buf, int count, int* consumed = nullptr);
// The same from in to out; out may be in when no DLE is held.
int StoreReceivedData(RxPageScan& s, const BYTE* in, int count, BYTE* out, int* consumed = nullptr);
// Bit 0 <-> bit 7.
BYTE ReverseBits(BYTE b);

} // namespace class2
