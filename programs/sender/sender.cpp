// KSSENDER start-up, message loop and end.
#include "sender.h"

#include "ctl3d.h"
#include "gdi.h"
#include "kernel.h"
#include "ksdata.h"
#include "ksdocdb.h"
#include "kscore.h"
#include "ksgrid.h"
#include "ksthumbs.h"
#include "progkit.h"
#include "shellapi.h"
#include "tabview.h"
#include "task.h"
#include "wcontrol.h"

#include <cstdio>
#include <cstring>

namespace kestro::sender {

// Built on first use and shared by the whole program. KSSENDERWINMAIN assigns a fresh State to it,
// so nothing carries over from an earlier run in the same process.
State& state() {
    static State s;
    return s;
}

std::string text(int id) {
    return progkit::load_text(state().instance, id);
}

void warn(const std::string& s) {
    MessageBox(state().main, s.c_str(), text(IDS_CAPTION).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

namespace {

constexpr WORD kColumnWidths[kColumns] = {6, 6, 8, 8, 15, 15, 40};
// Each offset is the previous offset plus the previous size: 40 + 40 = 80, 80 + 80 = 160, and the
// last field ends at 240. Whatever fills the rows has to use the same layout.
constexpr WORD kFieldOffsets[kColumns] = {0, 10, 20, 30, 40, 80, 160};
constexpr WORD kFieldSizes[kColumns] = {10, 10, 10, 10, 40, 80, 80};
constexpr progkit::BarButton kButtons[7] = {
    {CMD_PAUSE, 4400}, {CMD_RESUME, 4401}, {CMD_CHANGE, 4403}, {CMD_NEW, 4404},
    {CMD_TXLOG, 4405}, {CMD_VIEW, 4406},   {CMD_DELETE, 4402}};
constexpr int16_t kStatusIds[5] = {0, 4, 7, 8, 1};
constexpr int16_t kStatusWidths[5] = {200, 80, 50, 50, 160};

void default_columns(State& s) {
    for (int i = 0; i < kColumns; ++i) {
        TableColumnDesc& d = s.defaults[i];
        d = TableColumnDesc{};
        d.Type = TCT_TEXT;
        d.EditMode = 1;
        d.Width = kColumnWidths[i];
        d.Visible = 1;
        d.FieldOffset = kFieldOffsets[i];
        d.FieldSize = kFieldSizes[i];
        LoadString(s.instance, IDS_COLUMN_FIRST + i, d.Title, 21);
        // cols is the working copy that a stored layout may change, while defaults keeps the
        // original descriptions.
        s.cols[i] = d;
        s.order[i] = WORD(CMD_COL_FIRST + i);
    }
}

progkit::Columns columns(State& s) {
    return {s.defaults, s.cols, s.order, kColumns, CMD_COL_FIRST};
}

// A stored layout's columns apply only when every one names a known column.
void apply_layout_columns(State& s, const TableLayout& l) {
    if (!progkit::apply_columns(s.main, l, columns(s))) return;
    // A stored style outside the grid commands leaves the current grid choice alone.
    if (l.Style >= CMD_GRID_NONE && l.Style <= CMD_GRID_BOTH) s.grid = WORD(l.Style);
}

bool make_control_bar(State& s) {
    progkit::fill_buttons(s.bar_items, s.bar_rows, kButtons, 7);
    RowColumnItem& total = s.bar_items[7] = progkit::bar_label(IDC_TOTAL, 50);
    total.Y = 5;
    total.Gap = 4;
    total.StringId = IDS_TOTAL;
    s.bar_items[8] = progkit::bar_label(IDC_STATE, 160);
    // The eighth row holds both labels, items 7 and 8, after the seven buttons.
    s.bar_rows[7] = {2, &s.bar_items[7]};
    WORD w = 0;
    s.bar =
        CREATEROWCOLUMN(s.main, s.instance, s.font, 2, 8, s.bar_rows, &w, &s.bar_height, 0, 0x2000);
    return s.bar != 0;
}

bool make_status_bar(State& s) {
    progkit::fill_status_labels(s.status_items, s.status_rows, kStatusIds, kStatusWidths, 5);
    WORD w = 0;
    s.status = CREATEROWCOLUMN(s.main, s.instance, s.font, 3, 5, s.status_rows, &w,
                               &s.status_height, 0, 0x1000);
    return s.status != 0;
}

// The first job in state 3 becomes Ready; later ones are left to the user.
WORD g_stuck = 0;

// Returns 0, or 1 with step set to the number shown in the failure message. It frees nothing on
// failure; the caller destroys the window and end_program() releases the rest.
int16_t init_instance(State& s, int show, int& step, progkit::Versions& versions) {
    TableLayout layout{};
    // A layout saved with a different number of columns is ignored altogether, window position
    // included.
    const bool use_layout = GETSETTING(&layout, 5) == 0 && layout.NumColumns == kColumns;
    s.accel = LoadAccelerators(s.instance, MAKEINTRESOURCE(IDA_SENDER));
    s.status_proc = MakeProcInstance(FARPROC(FAXSTATUSDLGPROC), s.instance);
    // The comma expression stores the step first and then returns 1; the later failure exits work
    // the same way.
    if (!s.status_proc) return step = 4700, 1;
    char caption[81] = "";
    LoadString(s.instance, IDS_CAPTION, caption, sizeof caption);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = CW_USEDEFAULT, h = CW_USEDEFAULT;
    if (use_layout && progkit::place_fits(layout))
        x = layout.Size[0], y = layout.Size[1], w = layout.Size[2], h = layout.Size[3];
    s.main = CreateWindow(kMainClass, caption, WS_OVERLAPPEDWINDOW, x, y, w, h, 0, 0, s.instance,
                          nullptr);
    if (!s.main) return step = 4701, 1;
    char path[144] = "";
    GETJOBLISTFILE(path);
    // Both database versions are checked before the first entry is counted or loaded, so a
    // mismatch stops the start before any rows are read.
    if (!progkit::version_matches(DCHECKDATABASEVERSION(path, GETFAXJOBAPIVERSION()),
                                  GETFAXJOBAPIVERSION(), versions))
        return step = 4708, 1;
    if (!progkit::version_matches(CHECKFAXDOCDATABASEVERSION(), GETFAXDOCAPIVERSION(), versions))
        return step = 4709, 1;
    s.font = progkit::helv_font(400);
    if (!s.font) return step = 4702, 1;
    s.config.Font = s.font;
    LONG count = 0;
    if (GETFAXJOBTOTALENTRIES(&count) != 0) return step = 4703, 1;
    s.config.RecordCount = count;
    s.config.FirstRecord = 0;
    // Defaults come first, so every column is filled in even when the stored layout is missing or
    // refused.
    default_columns(s);
    if (use_layout) apply_layout_columns(s, layout);
    s.config.Columns = s.cols;
    s.table = CREATETABLE(s.main, 0, 1, &s.config);
    if (!s.table) return step = 4704, 1;
    if (s.grid != CMD_GRID_NONE) {
        const WORD chosen = s.grid;
        // The table was created with both no-line styles, so s.grid has to say none while set_grid
        // switches to the chosen grid.
        s.grid = CMD_GRID_NONE;
        tabview::set_grid(s.main, chosen, s.table, &s.config, &s.grid,
                          {CMD_GRID_NONE, CMD_GRID_COLUMN, CMD_GRID_ROW, CMD_GRID_BOTH});
    }
    if (!make_control_bar(s)) return step = 4705, 1;
    if (!make_status_bar(s)) return step = 4706, 1;
    if (load_rows() != 0) return step = 4707, 1;
    if (count > 0)
        for (int i = 0; i < 4; ++i)
            SendMessage(s.table, WM_VSCROLL, 0, 0);
    else
        SendMessage(s.main, WM_COMMAND, CMD_REFRESH_LOOKUP, 0);
    // The window got its size before the bars and the table existed.
    RECT rc{};
    GetClientRect(s.main, &rc);
    SendMessage(s.main, WM_SIZE, 0, MAKELPARAM(rc.right, rc.bottom));
    ShowWindow(s.main, show);
    UpdateWindow(s.main);
    DragAcceptFiles(s.main, TRUE);
    SetFocus(s.table);
    return 0;
}

// Runs after a failed start as well as at the normal end, so each resource is tested before it is
// freed and its field cleared afterwards.
void end_program(State& s) {
    if (s.font) DeleteObject(s.font);
    s.font = 0;
    if (s.status_proc) FreeProcInstance(s.status_proc);
    s.status_proc = nullptr;
    progkit::free_button_bitmaps(s.bar_items, 7);
    TABLEUNINSTALL();
    // The table code is uninstalled before this thunk goes, because the thunk is what it calls
    // back through.
    if (s.config.Callback) FreeProcInstance(FARPROC(s.config.Callback));
    s.config.Callback = nullptr;
    Ctl3dUnregister(s.instance);
    CPRELEASEDEFAULTS();
    if (s.started) PACKFAXDOCDATABASE(0);
}

} // namespace

void save_layout() {
    State& s = state();
    // The 5 is the setting number that init_instance reads the layout from; the two must stay
    // equal.
    progkit::store_layout(s.main, s.table, s.minimized, 5, columns(s), CMD_GRID_NONE,
                          CMD_GRID_BOTH);
}

} // namespace kestro::sender

using namespace kestro::sender;
namespace progkit = kestro::progkit;

// Only notes the job number. The state is changed by the caller after the enumeration has ended,
// not while the job list is being walked.
EXPORT int16_t CALLBACK RESETFAXJOBSTATE(FaxJobRecord* record, LONG) {
    if (record->STATE != FAXJOB_SENDING) return 0;
    g_stuck = record->JOB;
    return 1;
}

extern "C" int KSSENDERWINMAIN(HINSTANCE inst, HINSTANCE prev, LPSTR, int show) {
    // A second start hands over to the running instance and leaves before touching the shared
    // state.
    if (prev) {
        INVOKEPREVIOUSINSTANCE(kMainClass, nullptr);
        return 0;
    }
    State& s = state();
    s = State{};
    s.instance = inst;
    // The scheduler keeps references to these members of s, so it is built after the reset above,
    // and s must not be replaced while it is in use.
    s.scheduler = std::make_unique<Scheduler>(s.clock, s.jobs, s.port, s.hooks);
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    CPREGISTERDEFAULTS();
    TABLEINSTALL(inst, WORD(prev != 0));
    s.config.Style = TS_MOVECOLUMNS | TS_NOVLINES | TS_NOHLINES;
    s.config.CacheBytes = 40000;
    s.config.Capacity = 5000;
    // A provisional figure; init_instance puts in the real count before the table is created.
    s.config.RecordCount = 1000;
    s.config.RecordSize = kRowSize;
    s.config.ColumnCount = kColumns;
    s.config.Callback = TABLECALLBACK(MakeProcInstance(FARPROC(SENDERTABLECALLBACK), inst));
    TNVREGISTER();
    recover_default_printer();

    int step = 0;
    progkit::Versions versions;
    // Starts as a failure, so a window class that cannot be registered is reported too, with step
    // 0.
    int16_t failed = 1;
    if (progkit::register_main_class(inst, kMainClass, main_proc, IDI_SENDER, IDM_SENDER)) {
        // The job and log databases must exist before init_instance checks versions and counts the
        // entries.
        CREATEJOBFILEDBIFNOTEXIST();
        CREATETXLOGDBIFNOTEXIST();
        failed = init_instance(s, show, step, versions);
    }
    Ctl3dRegister(inst);
    Ctl3dAutoSubclass(inst);
    SetCursor(old);
    if (failed) {
        const std::string msg =
            progkit::start_failure_text(inst, IDS_INIT_ERROR, step, "\n", IDS_VERSIONS, versions);
        MessageBox(0, msg.c_str(), nullptr, MB_TASKMODAL | MB_ICONERROR);
        // The window goes before end_program() frees the font and the table callback that its
        // children use.
        if (s.main) DestroyWindow(s.main);
        end_program(s);
        return 0;
    }
    SetFocus(s.table);
    s.scheduler->drop_claim();
    s.scheduler->set_state(SENDER_IDLE);
    // Every job a crash left sending becomes Ready.
    for (;;) {
        // Cleared on each pass, as a number left from the last one would keep the loop running.
        // Two stuck jobs take three passes, the third finding none.
        g_stuck = 0;
        FARPROC reset = MakeProcInstance(FARPROC(RESETFAXJOBSTATE), inst);
        ENUMFAXJOBS(EnumFaxJobProc(reset), &s.job);
        FreeProcInstance(reset);
        // Stopping when the state cannot be set matters: the same job would otherwise be found
        // again for ever.
        if (!g_stuck || SETFAXJOBSTATE(g_stuck, FAXJOB_READY) != 0) break;
        SendMessage(s.main, WM_COMMAND, CMD_QUEUE_CHANGED, 0);
    }
    // Comes after the recovery, so jobs just made Ready are considered, and after the state was
    // set to idle, which lookup() requires.
    s.scheduler->lookup();

    MSG msg{};
    for (;;) {
        // Peeking instead of waiting leaves the scheduler its turn whenever the queue is empty.
        // Pending messages come first, so the window stays responsive between steps.
        if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            // An open modeless dialog sees its keys before the accelerators can take them.
            if (s.dialog && IsDialogMessage(s.dialog, &msg)) continue;
            if (msg.message == WM_QUIT) break;
            if (!TranslateAccelerator(s.main, s.accel, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        } else {
            s.scheduler->step();
        }
    }
    end_program(s);
    // For WM_QUIT, wParam carries the exit code given to PostQuitMessage.
    return int(msg.wParam);
}
