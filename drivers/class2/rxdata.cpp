/*
 * Turns the bytes a modem delivers for a page into stored page data and finds where the page ends.
 * StoreReceivedData removes the DLE escapes, reverses the bits of each byte and passes the stored
 * byte to ScanForEols, which counts end-of-line codes. RxPageScan carries the held DLE, the last
 * bits seen and the EOL run from block to block, so codes may straddle blocks.
 */
#include "class2rx.h"

#include <array>
#include <vector>

namespace class2 {

namespace {
constexpr std::array<BYTE, 256> make_reverse() {
    std::array<BYTE, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) r |= 0x80 >> b;
        t[size_t(i)] = BYTE(r);
    }
    return t;
}
constexpr std::array<BYTE, 256> kReverse = make_reverse();
} // namespace

BYTE ReverseBits(BYTE b) {
    return kReverse[b];
}

// Starting shift with ones means an EOL needs eleven zeros actually received. A held DLE is left
// alone.
void ResetScan(RxPageScan& s) {
    s.shift = 0xFFFF;
    s.eol_run = 0;
    s.height = 0;
}

void ScanForEols(RxPageScan& s, BYTE stored) {
    for (int b = 0; b < 8; ++b) {
        WORD bit = (stored >> b) & 1;
        // Eleven zeros and then a one make an EOL; a third EOL with no other one bit between ends
        // the page.
        bool eol = bit && (s.shift & 0x7FF) == 0;
        s.shift = WORD((s.shift << 1) | bit);
        if (eol) {
            ++s.height;
            if (++s.eol_run > 2) s.eol_run = PAGE_END;
        } else if (bit) {
            s.eol_run = 0;
        }
    }
}

int StoreReceivedData(RxPageScan& s, BYTE* buf, int count, int* consumed) {
    if (consumed) *consumed = count;
    // Filtering in place needs output never to overtake input; here buf must have room for count +
    // 1 bytes.
    if (s.dle && count > 0 && buf[0] != DLE && buf[0] != ETX) {
        // The DLE held from the last block is kept before a plain byte: one byte more out than
        // in, so filter from a copy.
        std::vector<BYTE> in(buf, buf + count);
        s.dle = false;
        int kept = 0;
        BYTE v = kReverse[DLE];
        buf[kept++] = v;
        ScanForEols(s, v);
        if (s.eol_run >= PAGE_END) {
            if (consumed) *consumed = 0;
            return kept;
        }
        return kept + StoreReceivedData(s, in.data(), count, buf + kept, consumed);
    }
    return StoreReceivedData(s, buf, count, buf, consumed);
}

int StoreReceivedData(RxPageScan& s, const BYTE* in, int count, BYTE* buf, int* consumed) {
    int kept = 0;
    int i = 0;
    auto store = [&](BYTE b) {
        BYTE v = kReverse[b];
        buf[kept++] = v;
        ScanForEols(s, v);
    };
    for (; i < count && s.eol_run < PAGE_END; ++i) {
        BYTE b = in[i];
        if (s.dle) {
            s.dle = false;
            if (b == ETX) {
                s.eol_run = PAGE_END;
                // The break skips the loop's increment, so the ETX is counted as consumed here.
                ++i;
                break;
            }
            store(DLE); // a doubled DLE is one DLE; any other byte keeps the DLE before it
            if (b == DLE || s.eol_run >= PAGE_END) continue;
            store(b);
            continue;
        }
        if (b == DLE) {
            s.dle = true;
            continue;
        }
        store(b);
    }
    if (consumed) *consumed = i;
    return kept;
}

} // namespace class2
