// The table control beside a standard list box of the same rows (tabbed strings) in windows of
// the same size: full repaints, scrolling by line, by page and by thumb jumps; and cache mode at
// the smallest cache that configures beside normal mode, counting the rows fetched per jump.
#include "gdi.h"
#include "kernel.h"
#include "ksgrid.h"
#include "task.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Measures repainting and scrolling for a table that holds its rows, a list box with the same text
// and a second table that fetches rows on demand. One shared Rig builds the three windows on first
// use, with make_record() supplying the contents for all of them. A benchmark brings its window to
// the front, then drives it with messages and forces the painting inside the timed loop. Scroll
// position carries over between benchmarks, so the scrolling ones start from the top or jump to
// absolute rows.
constexpr int kRows = 10000, kW = 1024, kH = 768, kCols = 6;
constexpr int kFieldSize = 16;
constexpr WORD kRecordSize = kCols * kFieldSize;

struct Record {
    char field[kCols][kFieldSize];
};
// fetch_rows copies a whole Record to the address the control gives, and column offsets are
// multiples of kFieldSize, so the struct must be exactly 96 bytes without padding.
static_assert(sizeof(Record) == kRecordSize);

Record make_record(int i) {
    Record r{};
    for (int c = 0; c < kCols; ++c)
        std::snprintf(r.field[c], kFieldSize, "r%d c%d", i, c);
    return r;
}

long g_fetches = 0;

// For TCB_FETCH, a carries the row number and c the address that receives the record. The counter
// rises by one per row, which is what the cache benchmarks report.
LONG CALLBACK fetch_rows(HWND, WORD code, LPARAM a, LPARAM, LPARAM c) {
    if (code == TCB_FETCH) {
        ++g_fetches;
        const Record r = make_record(int(a));
        std::memcpy(reinterpret_cast<void*>(c), &r, sizeof r);
    }
    return 0;
}

LRESULT CALLBACK frame_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(h, msg, wp, lp);
}

// One desktop task, KSGRID loaded, a table window and a list box window of the same size.
struct Rig {
    HWND tableFrame = 0, listFrame = 0, cacheFrame = 0, table = 0, list = 0, cache = 0;
    std::vector<TableColumnDesc> cols;

    Rig() {
        kestro::task::attach("GRIDBENCH");
        // The table's library is reached by name, as the programs do.
        if (LoadLibrary("KSGRID.DLL") < 32) std::fprintf(stderr, "KSGRID not loaded\n");
        WNDCLASS wc{};
        wc.lpfnWndProc = frame_proc;
        wc.lpszClassName = "GridBenchFrame";
        RegisterClass(&wc);
        for (int c = 0; c < kCols; ++c) {
            TableColumnDesc d{};
            d.Type = TCT_TEXT;
            d.EditMode = 1;
            d.Width = 14;
            d.Visible = 1;
            // The last column starts at 5 * 16 = 80 and ends at 96, the record size.
            d.FieldOffset = WORD(c * kFieldSize);
            d.FieldSize = kFieldSize;
            std::snprintf(d.Title, sizeof d.Title, "Column %d", c + 1);
            cols.push_back(d);
        }
        // cols must be complete before the first make_table(), which hands the control a pointer
        // into it.
        tableFrame = frame();
        table = make_table(tableFrame, 0);
        for (int i = 0; i < kRows; ++i) {
            Record r = make_record(i);
            TableCellRef ref{0, 0, 0, &r};
            SendMessage(table, TM_ADDRECORD, 0, reinterpret_cast<LPARAM>(&ref));
        }
        // Selects rows 3 to 11, nine in all, so painting near the top includes selected rows.
        std::vector<LONG> block;
        for (LONG r = 3; r < 12; ++r)
            block.push_back(r);
        SendMessage(table, TM_SETROWSEL, WORD(block.size()),
                    reinterpret_cast<LPARAM>(block.data()));

        listFrame = frame();
        // LBS_NOINTEGRALHEIGHT keeps the list at the full 768 pixels instead of shrinking it to
        // whole rows, so both controls cover the same area.
        list = CreateWindow("listbox", "",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_USETABSTOPS |
                                LBS_NOINTEGRALHEIGHT,
                            0, 0, kW, kH, listFrame, HMENU(1), 0, nullptr);
        SendMessage(list, WM_SETFONT, GetStockObject(SYSTEM_FONT), 0);
        for (int i = 0; i < kRows; ++i) {
            const Record r = make_record(i);
            std::string line;
            for (int c = 0; c < kCols; ++c)
                line += std::string(r.field[c]) + (c + 1 < kCols ? "\t" : "");
            SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        }
        SendMessage(list, LB_SETSEL, TRUE, 5);

        cacheFrame = frame();
        cache = make_table(cacheFrame, TS_CACHE);
    }
    // The frame of the window measured is the only one on the screen.
    HWND front(HWND frameOf) {
        for (HWND f : {tableFrame, listFrame, cacheFrame})
            ShowWindow(f, f == frameOf ? SW_SHOW : SW_HIDE);
        UpdateWindow(frameOf);
        return frameOf;
    }
    HWND use_table() {
        front(tableFrame);
        return table;
    }
    HWND use_list() {
        front(listFrame);
        return list;
    }
    HWND use_cache() {
        front(cacheFrame);
        return cache;
    }
    static HWND frame() {
        return CreateWindow("GridBenchFrame", "", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, 0, 0, 0,
                            nullptr);
    }
    HWND make_table(HWND parent, DWORD extra) {
        HWND t = CreateWindow("KS-Table", "", WS_CHILD | WS_VISIBLE, 0, 0, kW, kH, parent, HMENU(1),
                              0, nullptr);
        // The cache table is told of 10000 records but given none, so their contents come through
        // fetch_rows. The normal table starts with 0 records and is filled by TM_ADDRECORD, within
        // its capacity of 13000.
        TableConfig c{};
        c.Style = TS_MULTISEL | extra; // grid lines on
        c.Font = HFONT(GetStockObject(SYSTEM_FONT));
        c.CacheBytes = (extra & TS_CACHE) ? 1 : 40000; // the smallest cache: raised to fit
        c.Callback = fetch_rows;
        c.Capacity = (extra & TS_CACHE) ? 30000 : 13000;
        c.RecordCount = (extra & TS_CACHE) ? kRows : 0;
        c.RecordSize = kRecordSize;
        c.ColumnCount = kCols;
        c.Columns = cols.data();
        const LRESULT r = SendMessage(t, TM_CONFIGURE, 0, reinterpret_cast<LPARAM>(&c));
        if (r) std::fprintf(stderr, "table not configured: %ld (window %u)\n", long(r), t);
        return t;
    }
    static void repaint(HWND h) {
        // Invalidation alone leaves a pending paint that later ones merge into; UpdateWindow makes
        // each paint happen before the next pass.
        InvalidateRect(h, nullptr, TRUE);
        UpdateWindow(h);
    }
    static void vscroll(HWND t, WPARAM code, int pos = 0) {
        // The low word holds the position and the high word the scroll bar's handle. Positions are
        // cut to 16 bits, enough for 10000 rows.
        SendMessage(t, WM_VSCROLL, code, MAKELPARAM(WORD(pos), GetDlgItem(t, TID_VSCROLL)));
        UpdateWindow(t);
    }
    static LONG top(HWND t) {
        LONG v = 0;
        SendMessage(t, TM_GETVPOS, 0, reinterpret_cast<LPARAM>(&v));
        return v;
    }
    void list_top(int index) {
        SendMessage(list, LB_SETTOPINDEX, WPARAM(index), 0);
        UpdateWindow(list);
    }
    int list_rows() const {
        const LRESULT h = SendMessage(list, LB_GETITEMHEIGHT, 0, 0);
        // LB_ERR is negative, so a failure gives 1; the paging benchmark uses the result as its
        // step, which must not be 0. With 16-pixel items it would be 768 / 16 = 48.
        return h > 0 ? int(kH / h) : 1;
    }
};

Rig& rig() {
    // Built by the first benchmark that asks, ahead of its timing loop, so loading the rows stays
    // out of the times.
    static Rig r;
    return r;
}

// Neighbouring targets are at least 800 rows apart, including the step from 8200 back to 9000. A
// 768-pixel window cannot show that many, so a jump finds none of its rows already on the screen.
constexpr int kJumps[] = {9000, 120, 5000, 7777, 42, 9990, 3000, 6500, 10, 8200};

void BM_Repaint_Table(benchmark::State& s) {
    Rig& r = rig();
    r.use_table();
    for (auto _ : s)
        Rig::repaint(r.table);
}
BENCHMARK(BM_Repaint_Table)->Unit(benchmark::kMicrosecond);

void BM_Repaint_ListBox(benchmark::State& s) {
    Rig& r = rig();
    r.use_list();
    for (auto _ : s)
        Rig::repaint(r.list);
}
BENCHMARK(BM_Repaint_ListBox)->Unit(benchmark::kMicrosecond);

void BM_LineScroll100_Table(benchmark::State& s) {
    Rig& r = rig();
    r.use_table();
    for (auto _ : s) {
        // Returning to the top makes each pass cover the same rows; with it, a pass is 101
        // scrolls, as in the list box version.
        Rig::vscroll(r.table, SB_TOP);
        for (int i = 0; i < 100; ++i)
            Rig::vscroll(r.table, SB_LINEDOWN);
    }
}
BENCHMARK(BM_LineScroll100_Table)->Unit(benchmark::kMillisecond);

void BM_LineScroll100_ListBox(benchmark::State& s) {
    Rig& r = rig();
    r.use_list();
    for (auto _ : s) {
        r.list_top(0);
        for (int i = 1; i <= 100; ++i)
            r.list_top(i);
    }
}
BENCHMARK(BM_LineScroll100_ListBox)->Unit(benchmark::kMillisecond);

void BM_PageScrollToBottom_Table(benchmark::State& s) {
    Rig& r = rig();
    r.use_table();
    for (auto _ : s) {
        Rig::vscroll(r.table, SB_TOP);
        // Ends once the table reports position 9999, so the page-downs must carry the position to
        // the last row.
        while (Rig::top(r.table) < kRows - 1)
            Rig::vscroll(r.table, SB_PAGEDOWN);
    }
}
BENCHMARK(BM_PageScrollToBottom_Table)->Unit(benchmark::kMillisecond);

void BM_PageScrollToBottom_ListBox(benchmark::State& s) {
    Rig& r = rig();
    r.use_list();
    const int page = r.list_rows();
    for (auto _ : s)
        for (int top = 0; top < kRows; top += page)
            r.list_top(top);
}
BENCHMARK(BM_PageScrollToBottom_ListBox)->Unit(benchmark::kMillisecond);

void BM_ThumbJumps_Table(benchmark::State& s) {
    Rig& r = rig();
    r.use_table();
    for (auto _ : s)
        for (int to : kJumps)
            Rig::vscroll(r.table, SB_THUMBPOSITION, to);
}
BENCHMARK(BM_ThumbJumps_Table)->Unit(benchmark::kMillisecond);

void BM_ThumbJumps_ListBox(benchmark::State& s) {
    Rig& r = rig();
    r.use_list();
    for (auto _ : s)
        for (int to : kJumps)
            r.list_top(to);
}
BENCHMARK(BM_ThumbJumps_ListBox)->Unit(benchmark::kMillisecond);

void BM_ThumbJumps_CacheMode(benchmark::State& s) {
    Rig& r = rig();
    r.use_cache();
    long jumps = 0;
    // Cleared after use_cache(), since bringing the window up may fetch rows too.
    g_fetches = 0;
    for (auto _ : s)
        for (int to : kJumps) {
            Rig::vscroll(r.cache, SB_THUMBPOSITION, to);
            ++jumps;
        }
    // Both totals run over all passes of the loop, so the ratio does not grow with the iteration
    // count.
    s.counters["fetches_per_jump"] = jumps ? double(g_fetches) / double(jumps) : 0;
    LONG held = 0;
    SendMessage(r.cache, TM_GETHELDCOUNT, 0, reinterpret_cast<LPARAM>(&held));
    s.counters["held_rows"] = double(held);
}
BENCHMARK(BM_ThumbJumps_CacheMode)->Unit(benchmark::kMillisecond);

void BM_LineScroll100_CacheMode(benchmark::State& s) {
    Rig& r = rig();
    r.use_cache();
    long lines = 0;
    g_fetches = 0;
    for (auto _ : s) {
        Rig::vscroll(r.cache, SB_TOP);
        for (int i = 0; i < 100; ++i)
            Rig::vscroll(r.cache, SB_LINEDOWN);
        lines += 100;
    }
    // Fetches caused by returning to the top are in the total, while the divisor counts just the
    // line steps.
    s.counters["fetches_per_line"] = lines ? double(g_fetches) / double(lines) : 0;
}
BENCHMARK(BM_LineScroll100_CacheMode)->Unit(benchmark::kMillisecond);

} // namespace
