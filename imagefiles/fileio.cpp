/*
 * Carries bytes between DOS handles and memory for the image families: exact-length transfers, fax
 * rows coded to and from T.4 in bands, and streams passed through implode or explode. The band
 * functions keep no state of their own. Bits left over between calls live in the caller's
 * T4BandState, so the bands of one page must use the same state in page order, with
 * t4_flush_pending after the last t4_write_band. Transfer failures return false or -1, possibly
 * after part of the data has moved.
 */
#include "fileio.h"

#include "dcl.h"
#include "kscore.h"

#include <algorithm>

namespace ksimgio {

LONG file_size(HFILE f) {
    const LONG cur = _llseek(f, 0, 1);
    if (cur < 0) return -1;
    // A failed seek leaves -1 here, which is returned once the old position is restored.
    const LONG end = _llseek(f, 0, 2);
    if (_llseek(f, cur, 0) != cur) return -1;
    return end;
}

bool read_all(HFILE f, BYTE* buf, LONG count) {
    while (count > 0) {
        // A count of 70000 goes as 32768, 32768 and 4464 bytes; zero or less transfers nothing and
        // succeeds.
        const UINT n = UINT(std::min(count, kMaxTransfer));
        if (!read_exact(f, buf, n)) return false;
        buf += n;
        count -= LONG(n);
    }
    return true;
}

bool write_all(HFILE f, const BYTE* buf, LONG count) {
    while (count > 0) {
        const UINT n = UINT(std::min(count, kMaxTransfer));
        if (!write_exact(f, buf, n)) return false;
        buf += n;
        count -= LONG(n);
    }
    return true;
}

bool delete_file(LPCSTR name) {
    OFSTRUCT of{};
    return OpenFile(name, &of, OF_DELETE) != HFILE_ERROR;
}

int rename_file(LPCSTR from, LPCSTR to) { return RENAMEFILE(from, to); }

void copy_name(char* field, size_t size, LPCSTR name) {
    size_t i = 0;
    // Testing i + 1 < size keeps a byte for the terminator and lets size 0 pass without wrapping.
    // A 4-byte field given ABCDE holds ABC and a zero, and a null name leaves the field all zeros.
    if (name)
        for (; i + 1 < size && name[i]; ++i)
            field[i] = name[i];
    std::memset(field + i, 0, size - i);
}

// ---- T.4 bands ----

namespace {
constexpr int kRowBytes = KSX_BAND_ROW_BYTES;
constexpr WORD kWidth = 1728;
// Appended after the last stored byte when the data ends without an EOL (MSB-first order).
constexpr BYTE kClosingEol[3] = {0x00, 0x01, 0x00};
} // namespace

// Decodes chunk by chunk and seeks back over bytes the decoder did not use, so on success the file
// position has advanced by exactly consumed. The band needs 216 bytes for each of max_rows.
int t4_read_band(HFILE f, DWORD remaining, bool page_start, bool close_last_line, bool lsb_first,
                 T4BandState& st, BYTE* band, int max_rows, DWORD& consumed) {
    consumed = 0;
    if (remaining == 0 || max_rows <= 0) return 0;
    // The first guess is 54 coded bytes a row, a quarter of the bitmap size: 100 rows ask for 5400
    // bytes.
    DWORD chunk = std::min<DWORD>({DWORD(max_rows) * 54, DWORD(kMaxTransfer), remaining});
    GlobalBuffer buf(DWORD(kMaxTransfer) + 1024);
    if (!buf) return -1;
    WORD flags = WORD(st.page_mode & ~T4_PAGEEDGE);
    if (page_start) flags |= T4_PAGEEDGE;
    int rows = 0;
    while (consumed < remaining && rows < max_rows) {
        const DWORD n = chunk;
        if (!read_exact(f, buf.get(), UINT(n))) return -1;
        if (lsb_first) REVERSEBYTES(buf.get(), WORD(n));
        DWORD total = n;
        const bool at_end = consumed + n == remaining;
        // The EOL goes in after the bit reversal because it is already MSB-first, and only once
        // the stored bytes are exhausted.
        if (at_end && close_last_line) {
            std::memcpy(buf.get() + n, kClosingEol, sizeof kClosingEol);
            total += sizeof kClosingEol;
        }
        const DWORD r =
            T4TOBITMAP(band + size_t(rows) * kRowBytes, buf.get(), kWidth, WORD(max_rows - rows),
                       WORD(total), &st.carry[0], &st.carry[1], flags);
        const int made = HIWORD(r);
        // The low word counts unread input. The cap keeps the added EOL out of the file count:
        // with n 100, total 103 and 1 left, 102 becomes 100.
        DWORD used = std::min<DWORD>(total - LOWORD(r), n);
        rows += made;
        if (made == 0 && used == 0) {
            if (!at_end && chunk < DWORD(kMaxTransfer)) {
                // A coded line longer than the chunk: read more rather than lose it.
                if (_llseek(f, -LONG(n), 1) < 0) return -1;
                chunk = std::min<DWORD>({chunk * 2, DWORD(kMaxTransfer), remaining - consumed});
                continue;
            }
            // Counting the bytes as used guarantees progress; otherwise the loop would read them
            // again forever.
            used = n; // nothing more can be decoded from these bytes
        }
        if (used < n && _llseek(f, -LONG(n - used), 1) < 0) return -1;
        consumed += used;
        chunk = std::min(chunk, remaining - consumed);
        // Later chunks continue the page. The retry above skips this line, so the page's first
        // bytes are decoded again with the flag still set.
        flags = WORD(flags & ~T4_PAGEEDGE);
    }
    if (st.page_mode & T4_WHITEONE) INVERTBYTES(band, WORD(rows * kRowBytes));
    return rows;
}

LONG t4_write_band(HFILE f, const BYTE* band, WORD band_bytes, WORD min_bytes, T4BandState& st) {
    int rows_left = band_bytes / kRowBytes;
    GlobalBuffer buf(DWORD(band_bytes) + 1024 + min_bytes);
    if (!buf) return -1;
    LONG written = 0;
    const BYTE* row = band;
    // Without this mask the coder would put its end-of-page codes after a band in mid-page.
    const WORD flags = WORD(st.page_mode & ~T4_PAGEEDGE);
    while (rows_left > 0) {
        const DWORD r = BITMAPTOT4(row, buf.get(), kWidth, WORD(rows_left), &st.carry[0],
                                   &st.carry[1], min_bytes, flags);
        const WORD bytes = LOWORD(r);
        if (bytes && !write_exact(f, buf.get(), bytes)) return -1;
        written += bytes;
        // The high word is the number of rows still uncoded. If 4 of 10 remain, 6 were coded and
        // row moves on 1296 bytes.
        const int coded = rows_left - HIWORD(r);
        if (coded <= 0) break;
        row += size_t(coded) * kRowBytes;
        rows_left = HIWORD(r);
    }
    return written;
}

LONG t4_flush_pending(HFILE f, T4BandState& st) {
    if (st.carry[0] == 0) return 0;
    const BYTE b = st.carry[1];
    // Cleared before the write, so a second flush adds nothing.
    st.carry[0] = st.carry[1] = 0;
    return write_exact(f, &b, 1) ? 1 : -1;
}

// ---- Implode and explode ----

namespace {
struct Transfer {
    HFILE from, to;
    // Input bytes still allowed; this stops the library at the end of one stored stretch instead
    // of the end of the file.
    DWORD left;
    LONG total;
    bool write_failed;
};

unsigned read_step(char* buf, unsigned* size, void* param) {
    auto& t = *static_cast<Transfer*>(param);
    const DWORD want = std::min<DWORD>(*size, t.left);
    if (want == 0) return 0;
    const UINT got = _lread(t.from, buf, UINT(std::min<DWORD>(want, 32768)));
    if (got == UINT(-1)) return 0; // a read error ends the data
    t.left -= got;
    return got;
}

void write_step(char* buf, unsigned* size, void* param) {
    auto& t = *static_cast<Transfer*>(param);
    // The callback cannot return an error, so the failure is kept in the flag and turns the final
    // result into -1.
    if (!write_exact(t.to, buf, UINT(*size))) t.write_failed = true;
    t.total += LONG(*size);
}
} // namespace

LONG dcl_transfer(HFILE from, HFILE to, DWORD from_count, bool implode_data) {
    GlobalBuffer work(CMP_BUFFER_SIZE);
    if (!work) return -1;
    Transfer t{from, to, from_count, 0, false};
    unsigned r;
    if (implode_data) {
        unsigned type = CMP_BINARY, dsize = 4096;
        r = implode(read_step, write_step, reinterpret_cast<char*>(work.get()), &t, &type, &dsize);
    } else {
        r = explode(read_step, write_step, reinterpret_cast<char*>(work.get()), &t);
    }
    return r == CMP_NO_ERROR && !t.write_failed ? t.total : -1;
}

} // namespace ksimgio
