// KSPRINTR start-up, message loop and end.
#include "printmgr.h"

#include "ctl3d.h"
#include "gdi.h"
#include "kernel.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksgrid.h"
#include "progkit.h"
#include "shellapi.h"
#include "tabview.h"
#include "task.h"
#include "wcontrol.h"

#include <cstdio>
#include <cstring>

namespace kestro::printmgr {

// One static State is shared by the start-up code, the window code and the print engine.
// KSPRINTRWINMAIN resets it, fills the table configuration, lets init_instance build the windows
// and then loops until WM_QUIT. The loop empties the message queue before it gives the engine one
// step, so a user's command can take effect between two strips. A failed start and a normal end
// both finish in end_program.
State& state() {
    static State s;
    return s;
}

std::string text(int id) {
    return progkit::load_text(state().instance, id);
}

progkit::Columns table_columns() {
    State& s = state();
    return {s.defaults, s.cols, s.order, kColumns, CMD_COL_FIRST};
}

// The two counts sit in the control bar, every other pane in the status bar. Text for a bar that
// has not been created is dropped.
void status_text(int pane, const std::string& s) {
    State& st = state();
    HWND bar = pane == IDC_TOTAL || pane == IDC_PRINTED ? st.bar : st.status;
    if (bar) SetDlgItemText(bar, pane, s.c_str());
}

namespace {

constexpr WORD kColumnWidths[kColumns] = {8, 25, 8, 8, 8, 8, 40};
// Each offset is the one before plus its size (0 + 80 = 80, 80 + 50 = 130), so offsets and sizes
// must change together and match the fields of PrintQueueRow.
constexpr WORD kFieldOffsets[kColumns] = {0, 80, 130, 140, 150, 160, 170};
constexpr WORD kFieldSizes[kColumns] = {80, 50, 10, 10, 10, 10, 80};
constexpr progkit::BarButton kButtons[3] = {
    {CMD_PAUSE, IDS_PAUSE}, {CMD_RESUME, IDS_RESUME}, {CMD_DELETE, IDS_DELETE}};

// Fills the defaults and the live columns alike; a saved layout is applied over the live ones
// afterwards, so this has to run first.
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

// A layout with another number of columns, an id outside the column range or a place that does not
// fit is refused as a whole, and the defaults are used.
bool layout_valid(const TableLayout& l) {
    if (l.NumColumns != kColumns) return false;
    for (int i = 0; i < kColumns; ++i)
        if (l.Column[i][0] < CMD_COL_FIRST || l.Column[i][0] > CMD_COL_LAST) return false;
    return progkit::place_fits(l);
}

bool make_control_bar(State& s) {
    progkit::fill_buttons(s.bar_items, s.bar_rows, kButtons, 3);
    RowColumnItem& total = s.bar_items[3] = progkit::bar_label(IDC_TOTAL, 50);
    total.Y = 5;
    total.Gap = 4;
    s.bar_items[4] = progkit::bar_label(IDC_PRINTED, 160);
    // The fourth row holds both labels, items 3 and 4, after three rows for the buttons. Rows
    // point into bar_items, so the items have to stay in State and not in a local array.
    s.bar_rows[3] = {2, &s.bar_items[3]};
    WORD w = 0;
    s.bar =
        CREATEROWCOLUMN(s.main, s.instance, s.font, 2, 4, s.bar_rows, &w, &s.bar_height, 0, 0x2000);
    return s.bar != 0;
}

bool make_status_bar(State& s) {
    constexpr int16_t ids[2] = {IDC_PROGRESS, IDC_PRINTER};
    constexpr int16_t widths[2] = {300, 270};
    progkit::fill_status_labels(s.status_items, s.status_rows, ids, widths, 2);
    WORD w = 0;
    s.status = CREATEROWCOLUMN(s.main, s.instance, s.font, 3, 2, s.status_rows, &w,
                               &s.status_height, 0, 0x1000);
    return s.status != 0;
}

// 0, or the text id of the step that failed.
int init_instance(State& s, int show, progkit::Versions& versions) {
    TableLayout layout{};
    // Decides once for the window's place, the columns and the grid, so a layout is never used in
    // part because its check failed.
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
    // The failure returns here and below leave what has been made so far; the caller destroys the
    // window and end_program releases the rest.
    if (!s.main) return IDS_NO_WINDOW;
    if (!progkit::version_matches(CHECKFAXDOCDATABASEVERSION(), GETFAXDOCAPIVERSION(), versions))
        return IDS_DB_CHANGED;
    s.font = progkit::helv_font(400);
    s.bold = progkit::helv_font(700);
    if (!s.font || !s.bold) return IDS_NO_FONT;
    s.config.Font = s.font;
    default_columns(s);
    if (use_layout) progkit::apply_columns(s.main, layout, table_columns());
    // Font and columns must be in config before CREATETABLE is given it.
    s.config.Columns = s.cols;
    s.table = CREATETABLE(s.main, 0, 1, &s.config);
    if (!s.table) return IDS_NO_TABLE;
    // A saved style of CMD_GRID_NONE, or one outside the range, leaves the grid as it is.
    if (use_layout && layout.Style > CMD_GRID_NONE && layout.Style <= CMD_GRID_BOTH)
        tabview::set_grid(s.main, WORD(layout.Style), s.table, &s.config, &s.grid,
                          {CMD_GRID_NONE, CMD_GRID_COLUMN, CMD_GRID_ROW, CMD_GRID_BOTH});
    if (!make_control_bar(s)) return IDS_NO_BAR;
    if (!make_status_bar(s)) return IDS_NO_STATUS;
    read_printer();
    SendMessage(s.main, WM_COMMAND, CMD_REFRESH_COUNTS, 0);
    disable_buttons();
    ShowWindow(s.main, show);
    UpdateWindow(s.main);
    SetFocus(s.table);
    s.running = true;
    return 0;
}

// Also runs after a start that failed half way, so the fonts and the callback are tested before
// they are released.
void end_program(State& s) {
    // A job still printing is aborted; the temporary files go with their entries.
    end_document();
    free_queue();
    if (s.font) DeleteObject(s.font);
    if (s.bold) DeleteObject(s.bold);
    s.font = s.bold = 0;
    progkit::free_button_bitmaps(s.bar_items, 3);
    TABLEUNINSTALL();
    // Freed only after TABLEUNINSTALL, because the table calls back through this pointer.
    if (s.config.Callback) FreeProcInstance(FARPROC(s.config.Callback));
    s.config.Callback = nullptr;
    Ctl3dUnregister(s.instance);
    CPRELEASEDEFAULTS();
}

} // namespace
} // namespace kestro::printmgr

using namespace kestro::printmgr;
namespace progkit = kestro::progkit;

extern "C" int KSPRINTRWINMAIN(HINSTANCE inst, HINSTANCE prev, LPSTR args, int show) {
    const bool has_file = args && *args;
    // A second start hands its file, if it has one, to the window already running and ends without
    // touching the state, the libraries or the kept spooler value.
    if (prev) {
        INVOKEPREVIOUSINSTANCE(kMainClass, nullptr);
        if (!has_file) return 0;
        RegisterWindowMessage("KSM_PRINT_FAX");
        if (HWND running = FindWindow(kMainClass, nullptr)) take_file(running, args, false);
        return 0;
    }
    State& s = state();
    // The static object outlives a run, so values from an earlier run in the same process must be
    // cleared.
    s = State{};
    s.instance = inst;
    // Read before any window is created, since showing the main window and focusing the table
    // would change it.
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
    // A running instance has been ruled out above, so a kept value here comes from a run that
    // ended without restoring it, not from a job in progress.
    restore_spooler_after_crash();

    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    progkit::Versions versions;
    // This value stands if the window class cannot be registered, as init_instance is then not
    // called.
    int failed = IDS_NO_WINDOW;
    if (progkit::register_main_class(inst, kMainClass, RXLOGMANAGERWNDPROC, IDI_PRINTMGR,
                                     IDM_PRINTMGR, 0))
        failed = init_instance(s, show, versions);
    SetCursor(old);
    if (failed) {
        const std::string msg = progkit::start_failure_text(inst, IDS_INIT_ERROR, failed, "\n\n",
                                                            IDS_DB_VERSIONS, versions);
        MessageBox(0, msg.c_str(), "Error", MB_TASKMODAL | MB_ICONSTOP);
        // The window goes before end_program deletes the fonts its children were created with.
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
            // Back to the queue first: the engine gets a step only when no message is waiting.
            continue;
        }
        // Reached once the queue is first empty, and done one time only. A start that was not
        // minimized keeps the focus.
        if (s.started_minimized && s.give_focus_back) {
            if (s.focus_before && IsWindow(s.focus_before)) SetFocus(s.focus_before);
            s.give_focus_back = false;
        }
        // One step a pass, each of which may change pm_state for the next.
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
            // With no job the loop sleeps until a message comes. Work for the engine is therefore
            // noticed when pm_state is changed while a message is being handled.
            WaitMessage();
            continue;
        }
        Yield();
    }
    end_program(s);
    return int(msg.wParam);
}
