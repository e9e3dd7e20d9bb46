// Rows on the clipboard in the "Vq-Table-Row-Format" block: a header, the table's column
// descriptors and the rows with their colours, written field by field, little-endian.
#include "table.h"

#include <cstring>
#include <vector>

namespace ksgrid {
namespace {

// Copies the selected rows into one global memory block and pastes such a block back, starting at
// the current record. copy_to_clipboard writes the layout that check_block verifies, and can_paste
// and paste_from_clipboard both rely on that check. The format id must be set first: while it is
// 0, check_block refuses. The callback can veto a copy or a paste before anything is changed.
UINT g_format = 0;

constexpr DWORD kMagic = 12345;
constexpr DWORD kHeader = 52;   // fields before the descriptors
// With 3 columns the descriptors fill bytes 52 to 183, the zero bytes 184 to 227, and the rows
// start at 96 + 44 * 3 = 228.
constexpr DWORD kRowsBase = 96; // 52 + the 44 zero bytes after the descriptors

void put16(uint8_t* p, WORD v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, DWORD v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
WORD get16(const uint8_t* p) {
    return WORD(p[0] | (p[1] << 8));
}
DWORD get32(const uint8_t* p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

// Fills exactly 44 bytes, seven words and 30 bytes of title, which is the step between descriptors
// everywhere below. The width comes from the caller, not from d.
void put_desc(uint8_t* p, const TableColumnDesc& d, WORD widthChars) {
    put16(p + 0, WORD(d.Type));
    put16(p + 2, WORD(d.Alignment));
    put16(p + 4, WORD(d.EditMode));
    put16(p + 6, widthChars);
    put16(p + 8, WORD(d.Visible));
    put16(p + 10, d.FieldOffset);
    put16(p + 12, d.FieldSize);
    std::memcpy(p + 14, d.Title, 30);
}

enum class Clip { Ok, NoData, Forged, Refused };

// Checks the clipboard's block against this table; on success n holds its row count and rows
// the bytes of its rows.
Clip check_block(Table& t, DWORD& n, std::vector<uint8_t>* rows) {
    if (!t.editable() || t.has(TS_NOCURRENT) || !g_format) return Clip::Refused;
    if (!IsClipboardFormatAvailable(g_format)) return Clip::NoData;
    if (!OpenClipboard(t.hwnd)) return Clip::NoData;
    Clip result = Clip::Forged;
    const HANDLE mem = GetClipboardData(g_format);
    const DWORD size = mem ? GlobalSize(mem) : 0;
    const auto* p = mem ? static_cast<const uint8_t*>(GlobalLock(mem)) : nullptr;
    const DWORD c = DWORD(t.columnCount()), r = t.recSize();
    if (!p) {
        result = Clip::NoData;
    } else if (size >= kRowsBase && get32(p) == kMagic && get32(p + 4) == 1 && get16(p + 8) == 1) {
        n = get32(p + 10);
        // Computed in 64 bits so that a huge row count in the header cannot wrap to a small size.
        // With 2 columns, 20-byte records and 5 rows it is 96 + 88 + 5 * 32 = 344. GlobalSize may
        // round up, hence size >= need and not equality.
        const uint64_t need = uint64_t(kRowsBase) + 44ull * c + uint64_t(n) * (r + 12);
        bool ok = n != 0 && get16(p + 14) == c && get16(p + 16) == r &&
                  get16(p + 18) == kRowsBase + 44 * c && size >= need;
        for (DWORD i = 0; ok && i < c; ++i) {
            const uint8_t* d = p + kHeader + 44 * i;
            const TableColumnDesc& mine = t.cols[i];
            // Only what decides the byte layout must match; title, width, alignment, edit mode and
            // visibility may differ.
            ok = int16_t(get16(d)) == mine.Type && get16(d + 10) == mine.FieldOffset &&
                 get16(d + 12) == mine.FieldSize;
        }
        if (ok) {
            result = Clip::Ok;
            // The rows are copied out here because p is no longer valid once the block is unlocked
            // and the clipboard closed.
            if (rows) rows->assign(p + kRowsBase + 44 * c, p + need);
        }
    }
    if (p) GlobalUnlock(mem);
    CloseClipboard();
    return result;
}

} // namespace

UINT clipboard_format() {
    return g_format;
}
void set_clipboard_format(UINT f) {
    g_format = f;
}

WORD copy_to_clipboard(Table& t) {
    const LONG n = row_sel_count(t);
    if (n <= 0) return 4;
    const DWORD c = DWORD(t.columnCount()), r = t.recSize();
    const uint64_t size = kRowsBase + 44ull * c + uint64_t(n) * (r + 12);
    // With 2 columns and 20-byte records the size is 184 + 32 * n, so 2042 rows (65528 bytes) pass
    // and 2043 (65560) are refused.
    if (size >= 65535) {
        MessageBeep(0);
        return 9;
    }
    const HGLOBAL block = GlobalAlloc(GHND | GMEM_SHARE, DWORD(size));
    if (!block) return 1;
    if (notify(t, TCB_BEFORECOPY, n)) {
        GlobalFree(block);
        return 3;
    }
    WORD result = 0;
    if (auto* p = static_cast<uint8_t*>(GlobalLock(block))) {
        put32(p, kMagic);
        put32(p + 4, 1);
        put16(p + 8, 1);
        put32(p + 10, DWORD(n));
        put16(p + 14, WORD(c));
        put16(p + 16, WORD(r));
        put16(p + 18, WORD(kRowsBase + 44 * c));
        for (DWORD i = 0; i < c; ++i)
            put_desc(p + kHeader + 44 * i, t.cols[i], t.charWidths[i]);
        std::vector<LONG> list(static_cast<size_t>(n));
        row_sel_list(t, false, list.data(), WORD(n));
        uint8_t* row = p + kRowsBase + 44 * c;
        for (LONG rec : list) {
            if (!read_rec(t, rec, t.workBuf)) {
                result = 7;
                break;
            }
            std::memcpy(row, t.workBuf, r + 12);
            row += r + 12;
        }
        GlobalUnlock(block);
    } else {
        result = 1;
    }
    bool handed = false;
    if (!result) {
        if (OpenClipboard(t.hwnd)) {
            EmptyClipboard();
            // On success the system owns the block, so it may be freed below only if handed is
            // still false.
            handed = SetClipboardData(g_format, block) != 0;
            CloseClipboard();
        }
        if (!handed) result = 1;
    }
    if (!handed) GlobalFree(block);
    notify(t, TCB_AFTERCOPY, result ? 0 : n);
    return result;
}

bool can_paste(Table& t) {
    DWORD n = 0;
    if (check_block(t, n, nullptr) != Clip::Ok) return false;
    if (notify(t, TCB_CANPASTE, LPARAM(n), t.curRec)) return false;
    // The rows may run one past the last record, into the new one: with count 10 and curRec 8,
    // three rows fit and four do not.
    return uint64_t(t.curRec) + n <= uint64_t(t.count) + 1;
}

WORD paste_from_clipboard(Table& t) {
    DWORD n = 0;
    std::vector<uint8_t> rows;
    const Clip c = check_block(t, n, &rows);
    if (c == Clip::NoData) return 4;
    if (c == Clip::Forged) {
        // A block that does not match its own header or this table writes nothing.
        MessageBeep(0);
        return 3;
    }
    if (c != Clip::Ok || notify(t, TCB_CANPASTE, LPARAM(n), t.curRec) ||
        uint64_t(t.curRec) + n > uint64_t(t.count) + 1)
        return 3;
    const LONG start = t.curRec;
    const size_t rowBytes = t.fullSize();
    WORD result = 0;
    for (DWORD i = 0; i < n; ++i) {
        // check_block cut the rows as recSize() + 12 bytes each, so fullSize() must be that same
        // number.
        std::memcpy(t.workBuf, rows.data() + i * rowBytes, rowBytes);
        if (!write_rec(t, start + LONG(i), t.workBuf)) {
            result = 7;
            break;
        }
        if (i == 0) rec_to_editor(t);
    }
    invalidate_rows(t, start, LONG(n), TRUE);
    UpdateWindow(t.hwnd);
    // Set after the loop because rec_to_editor clears it. Rows written before a failure stay
    // written.
    t.cellModified = 1;
    if (start + LONG(n) - 1 >= t.count && t.editable()) t.newHasContent = 1;
    if (!result) notify(t, TCB_AFTERPASTE, LPARAM(n), start);
    return result;
}

} // namespace ksgrid
