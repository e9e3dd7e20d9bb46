// A desktop with KSGRID loaded, a main window, tables configured as the programs do, and the
// callback's log.
#pragma once

#include "gdi.h"
#include "kernel.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "ksgrid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace gridtest {

#pragma pack(push, 1)
// Packing to one byte puts name at 0, number at 20, flag at 24 and when at 26. The column
// descriptions give these offsets as plain numbers, so a change of field order or size must be
// repeated in each of them.
struct Row {
    char name[20];
    int32_t number;
    int16_t flag;
    int32_t when;
};
#pragma pack(pop)
// With default alignment, when would move to offset 28 and the record would grow to 32 bytes.
static_assert(sizeof(Row) == 30);

// The meaning of a, b and c depends on code: for TCB_FETCH, a is the record number and c the
// buffer's address. A logged address keeps nothing of what it pointed at.
struct Call {
    WORD code;
    LPARAM a, b, c;
};

// What the callback heard, and how it answers.
struct Recorder {
    // In order of arrival. A call is logged before its answer is worked out, so refused requests
    // appear here too.
    std::vector<Call> calls;
    // Fixed answers by code; a code without an entry is answered 0. TCB_FETCH is answered before
    // this map is consulted.
    std::map<WORD, LONG> answers;
    // Fills a record for code 20 (the record number, the buffer); null: a row named "r<n>".
    std::function<LONG(LONG, uint8_t*)> fetch;
    // Runs before fetch and answers. A nonzero result is final; 0 passes the call on, so the hook
    // cannot force a 0 over an entry in answers.
    std::function<LONG(WORD, LPARAM, LPARAM, LPARAM)> hook;
    size_t count(WORD code) const {
        size_t n = 0;
        for (const Call& c : calls)
            n += c.code == code;
        return n;
    }
    std::vector<WORD> codes() const {
        std::vector<WORD> v;
        for (const Call& c : calls)
            v.push_back(c.code);
        return v;
    }
    // Record numbers in the order they were asked for, repeats included.
    std::vector<LONG> fetched() const {
        std::vector<LONG> v;
        for (const Call& c : calls)
            if (c.code == TCB_FETCH) v.push_back(LONG(c.a));
        return v;
    }
    // Drops the log alone; answers, fetch and hook stay in force.
    void clear() { calls.clear(); }
};

// Global because the callback gets no context pointer. Calls from several tables mix in this one
// log, since the window handle is not recorded.
inline Recorder g_rec;

// Copies at most 19 characters into the zeroed record, so name keeps its closing zero and longer
// names are cut. The when field stays 0.
inline Row row(const std::string& name, int32_t number = 0, int16_t flag = 0) {
    Row r{};
    std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
    r.number = number;
    r.flag = flag;
    return r;
}

inline LONG CALLBACK record_callback(HWND, WORD code, LPARAM a, LPARAM b, LPARAM c) {
    g_rec.calls.push_back({code, a, b, c});
    if (g_rec.hook) {
        const LONG r = g_rec.hook(code, a, b, c);
        if (r) return r;
    }
    if (code == TCB_FETCH) {
        auto* buf = reinterpret_cast<uint8_t*>(c);
        if (g_rec.fetch) return g_rec.fetch(LONG(a), buf);
        // Without a fetch function record 7 comes back as "r7" with number 7, so a test can tell
        // which record was asked for.
        const Row r = row("r" + std::to_string(a), int32_t(a));
        // Writes the full 30 bytes, which fits the RecordSize that config() sets.
        std::memcpy(buf, &r, sizeof r);
        return 0;
    }
    auto it = g_rec.answers.find(code);
    return it == g_rec.answers.end() ? 0 : it->second;
}

// The offset and size must describe a field inside the caller's record; nothing here checks them.
inline TableColumnDesc column(int16_t type, WORD width, WORD offset, WORD size, const char* title,
                              int16_t editMode = 1, int16_t align = 0) {
    TableColumnDesc d{};
    d.Type = type;
    d.Alignment = align;
    d.EditMode = editMode;
    d.Width = width;
    d.Visible = 1;
    d.FieldOffset = offset;
    d.FieldSize = size;
    std::strncpy(d.Title, title, sizeof d.Title - 1);
    return d;
}

// The name, number and flag columns of Row.
inline std::vector<TableColumnDesc> row_columns(int16_t editMode = 1) {
    // The flag column does not receive editMode and stays at the default 1, whatever the caller
    // passes. The when field gets no column here.
    return {column(TCT_TEXT, 12, 0, 20, "Name", editMode),
            column(TCT_LONG, 8, 20, 4, "Number", editMode, 2),
            column(TCT_CIRCLE, 4, 24, 2, "Flag")};
}

class GridTest : public kestro::testkit::DesktopTest {
  protected:
    void SetUp() override {
        // Clears the log, the answers and the hooks of the test before, ahead of any window that
        // could call back.
        g_rec = Recorder{};
        lib_ = LoadLibrary("KSGRID.DLL");
        // Results below 32 are error codes of the 16-bit LoadLibrary, not handles.
        ASSERT_GE(lib_, 32);
        ASSERT_NE(kestro::testkit::register_class("GridTestMain", DefWindowProc), 0);
        main_ = CreateWindow("GridTestMain", "Grid", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 1024, 768, 0,
                             0, 0, nullptr);
        ASSERT_NE(main_, 0);
        font_ = HFONT(GetStockObject(SYSTEM_FONT));
    }
    void TearDown() override {
        // A test may have destroyed the window already, and main_ is still 0 if SetUp stopped
        // early. Destroying it also destroys the child tables, so none is alive when the library
        // is released below.
        if (IsWindow(main_)) DestroyWindow(main_);
        desktop.stop();
        FreeLibrary(lib_);
    }

    // The table is not configured yet. It is a child of main_, and id reaches it through the menu
    // argument.
    HWND create_table(int w = 600, int h = 400, int id = 1) {
        return CreateWindow("KS-Table", "", WS_CHILD | WS_VISIBLE, 0, 0, w, h, main_, HMENU(id), 0,
                            nullptr);
    }
    // Takes the columns by reference because the result points into the vector's storage: the
    // vector must outlive the use of the configuration and must not be resized meanwhile.
    TableConfig config(DWORD style, std::vector<TableColumnDesc>& cols, LONG capacity) {
        TableConfig c{};
        c.Style = style;
        c.Font = font_;
        c.CacheBytes = 40000;
        c.Callback = record_callback;
        c.Capacity = capacity;
        c.RecordSize = sizeof(Row);
        c.ColumnCount = int16_t(cols.size());
        c.Columns = cols.data();
        return c;
    }
    // A configured table of Row records; fails the test when the configuration is refused.
    HWND table(DWORD style, std::vector<TableColumnDesc> cols, LONG capacity = 1000, int w = 600,
               int h = 400) {
        HWND t = create_table(w, h);
        EXPECT_NE(t, 0);
        TableConfig c = config(style, cols, capacity);
        // EXPECT, since ASSERT cannot be used in a function that returns a value. The local cols
        // lives until the message has returned.
        EXPECT_EQ(SendMessage(t, TM_CONFIGURE, 0, reinterpret_cast<LPARAM>(&c)), 0);
        return t;
    }
    static LRESULT add(HWND t, const Row& r) {
        TableCellRef ref{0, 0, 0, const_cast<Row*>(&r)};
        return SendMessage(t, TM_ADDRECORD, 0, reinterpret_cast<LPARAM>(&ref));
    }
    // Record i gets the name "n<i>" and the number i. A failed add ends this helper, but the
    // calling test runs on.
    static void fill(HWND t, int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(add(t, row("n" + std::to_string(i), i)), 0);
    }
    static LONG get_long(HWND t, UINT msg, WPARAM wp = 0) {
        // A start value that no count or position has, so a message that writes nothing shows up.
        LONG v = -99;
        EXPECT_EQ(SendMessage(t, msg, wp, reinterpret_cast<LPARAM>(&v)), 0);
        return v;
    }
    // The answer is not checked: if the table fills nothing in, the result reads as record 0,
    // column 0.
    static TableCellRef current(HWND t) {
        TableCellRef ref{};
        SendMessage(t, TM_GETCURCELL, 0, reinterpret_cast<LPARAM>(&ref));
        return ref;
    }
    static Row record(HWND t, LONG rec) {
        Row r{};
        TableCellRef ref{0, rec, 0, &r};
        EXPECT_EQ(SendMessage(t, TM_GETRECORD, 0, reinterpret_cast<LPARAM>(&ref)), 0);
        return r;
    }
    static std::vector<LONG> selected(HWND t, WORD n = 16) {
        // Entries the table leaves unwritten stay -7 and spoil the comparison, while its -1
        // padding is stripped below: {2, 4, -1, -1} becomes {2, 4}. A test that selects more than
        // 16 rows must pass a larger n.
        std::vector<LONG> v(n, -7);
        SendMessage(t, TM_GETROWSEL, n, reinterpret_cast<LPARAM>(v.data()));
        while (!v.empty() && v.back() == -1)
            v.pop_back();
        return v;
    }
    // Client point of a cell's middle, for the first pane.
    static POINT cell_point(HWND t, LONG rowOnScreen, int x) {
        const int rowHeight = row_height(t);
        // The heading takes up one row height. With a height of 20, screen row 2 gives y = 20 + 40
        // + 10 = 70. The row counts from the top of the pane, not from record 0.
        return POINT{int16_t(x), int16_t(rowHeight + rowOnScreen * rowHeight + rowHeight / 2)};
    }
    // Measures the same stock font that config() hands to the table. The window is not used, so 0
    // will do.
    static int row_height(HWND) {
        HDC dc = GetDC(0);
        HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(0, dc);
        return tm.tmHeight + 4;
    }
    void mouse(UINT msg, HWND h, POINT client, WPARAM keys = 0) {
        // Changes the local copy alone, so callers can reuse their point.
        ClientToScreen(h, &client);
        kestro::win::mouse_input(msg, client, keys);
        settle();
    }
    // Tests call this before they check results, so that posted messages and pending paints have
    // been handled.
    void settle() {
        desktop.run_until_idle();
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
    void click(HWND h, POINT p, WPARAM keys = 0) {
        // The keys, such as MK_CONTROL, go with all three messages; MK_LBUTTON is set just for the
        // press, since on release the button is no longer down.
        mouse(WM_MOUSEMOVE, h, p, keys);
        mouse(WM_LBUTTONDOWN, h, p, keys | MK_LBUTTON);
        mouse(WM_LBUTTONUP, h, p, keys);
    }
    static COLORREF pixel(HWND h, int x, int y) {
        POINT p{int16_t(x), int16_t(y)};
        ClientToScreen(h, &p);
        return kestro::uikit::pixel(p.x, p.y);
    }

    HINSTANCE lib_ = 0;
    HWND main_ = 0;
    HFONT font_ = 0;
};

} // namespace gridtest
