// KSPRINTR start-up, message loop and end.
#include "printmgr.h"

#include "ctl3d.h"
#include "gdi.h"
#include "kernel.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksgrid.h"
#include "shellapi.h"
#include "tabview.h"
#include "task.h"
#include "wcontrol.h"

#include <cstdio>
#include <cstring>

namespace kestro::printmgr {

State& state() {
    static State s;
    return s;
}

std::string text(int id) {
    char buf[512] = "";
    LoadString(state().instance, id, buf, sizeof buf);
    return buf;
}

void status_text(int pane, const std::string& s) {
    State& st = state();
    HWND bar = pane == IDC_TOTAL || pane == IDC_PRINTED ? st.bar : st.status;
    if (bar) SetDlgItemText(bar, pane, s.c_str());
}

namespace {

constexpr WORD kColumnWidths[kColumns] = {8, 25, 8, 8, 8, 8, 40};
constexpr WORD kFieldOffsets[kColumns] = {0, 80, 130, 140, 150, 160, 170};
constexpr WORD kFieldSizes[kColumns] = {80, 50, 10, 10, 10, 10, 80};
constexpr WORD kButtonCommands[3] = {CMD_PAUSE, CMD_RESUME, CMD_DELETE};
constexpr WORD kButtonStrings[3] = {IDS_PAUSE, IDS_RESUME, IDS_DELETE};

void default_columns(State& s) {
    for (int i = 0; i < kColumns; ++i) {
        TableColumnDesc& d = s.defaults[i];
        d = TableColumnDesc{};
        d.Type = 1;
        d.EditMode = 1;
        d.Width = kColumnWidths[i];
        d.Visible = 1;
        d.FieldOffset = kFieldOffsets[i];
        d.FieldSize = kFieldSizes[i];
        LoadString(s.instance, IDS_COLUMN_FIRST + i, d.Title, sizeof d.Title);
        s.cols[i] = d;
        s.order[i] = WORD(CMD_COL_FIRST + i);
    }
}

void apply_layout(State& s, const TableLayout& l) {
    HMENU menu = GetMenu(s.main);
    for (int i = 0; i < kColumns; ++i) {
        const WORD id = WORD(l.Column[i][0]);
        s.cols[i] = s.defaults[id - CMD_COL_FIRST];
        s.cols[i].Width = WORD(l.Column[i][1]);
        s.cols[i].Visible = l.Column[i][2] ? 1 : 0;
        s.order[i] = id;
        CheckMenuItem(menu, id, MF_BYCOMMAND | (s.cols[i].Visible ? MF_CHECKED : MF_UNCHECKED));
    }
}

bool layout_valid(const TableLayout& l) {
    if (l.NumColumns != kColumns) return false;
    for (int i = 0; i < kColumns; ++i)
        if (l.Column[i][0] < CMD_COL_FIRST || l.Column[i][0] > CMD_COL_LAST) return false;
    HDC dc = GetDC(0);
    const unsigned sw = unsigned(GetDeviceCaps(dc, HORZRES)),
                   sh = unsigned(GetDeviceCaps(dc, VERTRES));
    ReleaseDC(0, dc);
    const int16_t* z = l.Size;
    return unsigned(z[0]) <= sw && unsigned(z[2]) <= sw && unsigned(z[1]) <= sh &&
           unsigned(z[3]) <= sh;
}

bool make_control_bar(State& s) {
    for (int i = 0; i < 3; ++i) {
        RowColumnItem& it = s.bar_items[i];
        it = RowColumnItem{};
        it.Type = RCI_BITMAPBUTTON;
        it.Id = int16_t(kButtonCommands[i]);
        it.X = i == 0 ? 4 : 0;
        it.Y = 4;
        it.Width = it.Height = 48;
        it.Gap = i == 0 ? 6 : 0;
        it.ExtraWidth = i == 2 ? 6 : 1;
        it.StringId = kButtonStrings[i];
        it.Style = WS_VISIBLE;
        s.bar_rows[i] = {1, &s.bar_items[i]};
    }
    RowColumnItem& total = s.bar_items[3];
    total = RowColumnItem{};
    total.Type = RCI_LABEL;
    total.Id = IDC_TOTAL;
    total.Width = 50;
    total.Y = 5;
    total.Gap = 4;
    RowColumnItem& printed = s.bar_items[4];
    printed = RowColumnItem{};
    printed.Type = RCI_LABEL;
    printed.Id = IDC_PRINTED;
    printed.Width = 160;
    s.bar_rows[3] = {2, &s.bar_items[3]};
    WORD w = 0;
    s.bar =
        CREATEROWCOLUMN(s.main, s.instance, s.font, 2, 4, s.bar_rows, &w, &s.bar_height, 0, 0x2000);
    return s.bar != 0;
}

bool make_status_bar(State& s) {
    constexpr int16_t ids[2] = {IDC_PROGRESS, IDC_PRINTER};
    constexpr int16_t widths[2] = {300, 270};
    for (int i = 0; i < 2; ++i) {
        RowColumnItem& it = s.status_items[i];
        it = RowColumnItem{};
        it.Type = RCI_LABEL;
        it.Id = ids[i];
        it.Width = widths[i];
        it.X = i == 0 ? 4 : 0;
        it.Y = 4;
        it.ExtraWidth = 4;
        it.Gap = 4;
        s.status_rows[i] = {1, &s.status_items[i]};
    }
    WORD w = 0;
    s.status = CREATEROWCOLUMN(s.main, s.instance, s.font, 3, 2, s.status_rows, &w,
                               &s.status_height, 0, 0x1000);
    return s.status != 0;
}

HFONT make_font(int weight) {
    LOGFONT lf{};
    lf.lfHeight = 13;
    lf.lfWidth = 5;
    lf.lfWeight = int16_t(weight);
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    std::strcpy(lf.lfFaceName, "Helv");
    return CreateFontIndirect(&lf);
}

// 0, or the text id of the step that failed.
int init_instance(State& s, int show, int& kept, int& fresh) {
    TableLayout layout{};
    const bool use_layout = GETSETTING(&layout, 10) == 0 && layout_valid(layout);
    s.print_message = RegisterWindowMessage("KSM_PRINT_FAX");
    s.accel = LoadAccelerators(s.instance, MAKEINTRESOURCE(IDA_PRINTMGR));
    PrinterProfile pp{};
    GETPRINTERPROFILE(&pp);
    std::snprintf(s.driver, sizeof s.driver, "%s", pp.PrinterDriver);
    std::snprintf(s.device, sizeof s.device, "%s", pp.PrinterDevice);
    std::snprintf(s.port, sizeof s.port, "%s", pp.PrinterOutput);
    const std::string title = text(IDS_TITLE);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = CW_USEDEFAULT, h = CW_USEDEFAULT;
    if (use_layout) x = layout.Size[0], y = layout.Size[1], w = layout.Size[2], h = layout.Size[3];
    s.main = CreateWindow(kMainClass, title.c_str(), WS_OVERLAPPEDWINDOW, x, y, w, h, 0, 0,
                          s.instance, nullptr);
    if (!s.main) return IDS_NO_WINDOW;
    if (const int16_t v = CHECKFAXDOCDATABASEVERSION()) {
        if (v != 1) kept = v, fresh = GETFAXDOCAPIVERSION();
        return IDS_DB_CHANGED;
    }
    s.font = make_font(400);
    s.bold = make_font(700);
    if (!s.font || !s.bold) return IDS_NO_FONT;
    s.config.Font = s.font;
    default_columns(s);
    if (use_layout) apply_layout(s, layout);
    s.config.Columns = s.cols;
    s.table = CREATETABLE(s.main, 0, 1, &s.config);
    if (!s.table) return IDS_NO_TABLE;
    if (use_layout && layout.Style > CMD_GRID_NONE && layout.Style <= CMD_GRID_BOTH)
        tabview::set_grid(s.main, WORD(layout.Style), s.table, &s.config, &s.grid,
                          {CMD_GRID_NONE, CMD_GRID_COLUMN, CMD_GRID_ROW, CMD_GRID_BOTH});
    if (!make_control_bar(s)) return IDS_NO_BAR;
    if (!make_status_bar(s)) return IDS_NO_STATUS;
    read_printer();
    SendMessage(s.main, WM_COMMAND, CMD_REFRESH_COUNTS, 0);
    disable_buttons();
    // The creation's WM_SIZE came before the bars and the table: they are laid out now.
    RECT rc{};
    GetClientRect(s.main, &rc);
    SendMessage(s.main, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
    ShowWindow(s.main, show);
    UpdateWindow(s.main);
    SetFocus(s.table);
    s.running = true;
    return 0;
}

void end_program(State& s) {
    // A job still printing is aborted; the temporary files go with their entries.
    end_document();
    free_queue();
    if (s.font) DeleteObject(s.font);
    if (s.bold) DeleteObject(s.bold);
    s.font = s.bold = 0;
    for (int i = 0; i < 3; ++i) {
        const RowColumnItem& it = s.bar_items[i];
        for (WORD b : {it.BitmapUp, it.BitmapUp2, it.BitmapFocusDown, it.BitmapDisabled})
            if (b) DeleteObject(HGDIOBJ(uintptr_t(b)));
    }
    TABLEUNINSTALL();
    if (s.config.Callback) FreeProcInstance(FARPROC(s.config.Callback));
    s.config.Callback = nullptr;
    Ctl3dUnregister(s.instance);
    CPRELEASEDEFAULTS();
}

} // namespace
} // namespace kestro::printmgr

using namespace kestro::printmgr;

extern "C" int KSPRINTRWINMAIN(HINSTANCE inst, HINSTANCE prev, LPSTR args, int show) {
    const bool has_file = args && *args;
    if (prev) {
        INVOKEPREVIOUSINSTANCE(kMainClass, nullptr);
        if (!has_file) return 0;
        RegisterWindowMessage("KSM_PRINT_FAX");
        if (HWND running = FindWindow(kMainClass, nullptr)) take_file(running, args, false);
        return 0;
    }
    State& s = state();
    s = State{};
    s.instance = inst;
    s.focus_before = GetFocus();
    // Show commands 2, 6 and 7 start minimized.
    s.started_minimized =
        show == SW_SHOWMINIMIZED || show == SW_MINIMIZE || show == SW_SHOWMINNOACTIVE;
    s.give_focus_back = true;
    Ctl3dRegister(inst);
    Ctl3dAutoSubclass(inst);
    CPREGISTERDEFAULTS();
    TABLEINSTALL(inst, WORD(prev != 0));
    s.config.Style = kTableStyle;
    s.config.CacheBytes = 30000;
    s.config.Capacity = 5000;
    // The queue starts empty: a count the table is given would show as blank rows.
    s.config.RecordCount = 0;
    s.config.RecordSize = sizeof(PrintQueueRow);
    s.config.ColumnCount = kColumns;
    s.config.Callback = TABLECALLBACK(MakeProcInstance(FARPROC(PRINTMGRTABLECALLBACK), inst));
    restore_spooler_after_crash();

    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    WNDCLASS wc{};
    wc.lpfnWndProc = RXLOGMANAGERWNDPROC;
    wc.hInstance = inst;
    wc.hIcon = LoadIcon(inst, MAKEINTRESOURCE(IDI_PRINTMGR));
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(LTGRAY_BRUSH));
    wc.lpszMenuName = MAKEINTRESOURCE(IDM_PRINTMGR);
    wc.lpszClassName = kMainClass;
    int kept = 0, fresh = 0;
    int failed = IDS_NO_WINDOW;
    if (RegisterClass(&wc)) failed = init_instance(s, show, kept, fresh);
    SetCursor(old);
    if (failed) {
        std::string msg = text(IDS_INIT_ERROR) + "\n\n" + text(failed);
        if (kept) {
            char v[200];
            std::snprintf(v, sizeof v, text(IDS_DB_VERSIONS).c_str(), HIBYTE(fresh), LOBYTE(fresh),
                          HIBYTE(kept), LOBYTE(kept));
            msg += std::string("\n\n") + v;
        }
        MessageBox(0, msg.c_str(), "Error", MB_TASKMODAL | MB_ICONSTOP);
        if (s.main) DestroyWindow(s.main);
        end_program(s);
        return 0;
    }
    DragAcceptFiles(s.main, TRUE);
    if (has_file) take_file(s.main, args, true);

    MSG msg{};
    for (;;) {
        // While a job prints, the loop gives other tasks their turn with Yield after each step
        // rather than waiting as an idle poller does.
        const UINT busy = s.pm_state != PM_IDLE ? PM_NOYIELD : 0;
        if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE | busy)) {
            if (msg.message == WM_QUIT) break;
            if (!TranslateAccelerator(s.main, s.accel, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
            continue;
        }
        if (s.started_minimized && s.give_focus_back) {
            if (s.focus_before && IsWindow(s.focus_before)) SetFocus(s.focus_before);
            s.give_focus_back = false;
        }
        switch (s.pm_state) {
        case PM_PRINT_STEP:
            print_step();
            break;
        case PM_NEXT_JOB:
            take_next_job();
            break;
        case PM_REPORT:
            report_error();
            break;
        default:
            WaitMessage();
            continue;
        }
        Yield();
    }
    end_program(s);
    return int(msg.wParam);
}
