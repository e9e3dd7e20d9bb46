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
#include "shellapi.h"
#include "tabview.h"
#include "task.h"
#include "wcontrol.h"

#include <cstdio>
#include <cstring>

namespace kestro::sender {

State& state() {
    static State s;
    return s;
}

std::string text(int id) {
    char buf[512] = "";
    LoadString(state().instance, id, buf, sizeof buf);
    return buf;
}

void warn(const std::string& s) {
    MessageBox(state().main, s.c_str(), text(IDS_CAPTION).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

namespace {

constexpr WORD kColumnWidths[kColumns] = {6, 6, 8, 8, 15, 15, 40};
constexpr WORD kFieldOffsets[kColumns] = {0, 10, 20, 30, 40, 80, 160};
constexpr WORD kFieldSizes[kColumns] = {10, 10, 10, 10, 40, 80, 80};
constexpr WORD kButtonStrings[7] = {4400, 4401, 4403, 4404, 4405, 4406, 4402};
constexpr WORD kButtonCommands[7] = {CMD_PAUSE, CMD_RESUME, CMD_CHANGE, CMD_NEW,
                                     CMD_TXLOG, CMD_VIEW,   CMD_DELETE};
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
        s.cols[i] = d;
        s.order[i] = WORD(CMD_COL_FIRST + i);
    }
}

// A stored layout's columns apply only when every one names a known column.
void apply_layout_columns(State& s, const TableLayout& l) {
    for (int i = 0; i < kColumns; ++i)
        if (l.Column[i][0] < CMD_COL_FIRST || l.Column[i][0] > CMD_COL_LAST) return;
    HMENU menu = GetMenu(s.main);
    for (int i = 0; i < kColumns; ++i) {
        const WORD id = WORD(l.Column[i][0]);
        s.cols[i] = s.defaults[id - CMD_COL_FIRST];
        s.cols[i].Width = WORD(l.Column[i][1]);
        s.cols[i].Visible = l.Column[i][2] ? 1 : 0;
        s.order[i] = id;
        CheckMenuItem(menu, id, MF_BYCOMMAND | (s.cols[i].Visible ? MF_CHECKED : MF_UNCHECKED));
    }
    if (l.Style >= CMD_GRID_NONE && l.Style <= CMD_GRID_BOTH) s.grid = WORD(l.Style);
}

bool make_control_bar(State& s) {
    for (int i = 0; i < 7; ++i) {
        RowColumnItem& it = s.bar_items[i];
        it = RowColumnItem{};
        it.Type = RCI_BITMAPBUTTON;
        it.Id = int16_t(kButtonCommands[i]);
        it.X = i == 0 ? 4 : 0;
        it.Y = 4;
        it.Width = it.Height = 48;
        it.Gap = i == 0 ? 6 : 0;
        it.ExtraWidth = i == 6 ? 6 : 1;
        it.StringId = kButtonStrings[i];
        s.bar_rows[i] = {1, &s.bar_items[i]};
    }
    RowColumnItem& total = s.bar_items[7];
    total = RowColumnItem{};
    total.Type = RCI_LABEL;
    total.Id = IDC_TOTAL;
    total.Width = 50;
    total.Y = 5;
    total.Gap = 4;
    total.StringId = IDS_TOTAL;
    RowColumnItem& st = s.bar_items[8];
    st = RowColumnItem{};
    st.Type = RCI_LABEL;
    st.Id = IDC_STATE;
    st.Width = 160;
    s.bar_rows[7] = {2, &s.bar_items[7]};
    WORD w = 0;
    s.bar =
        CREATEROWCOLUMN(s.main, s.instance, s.font, 2, 8, s.bar_rows, &w, &s.bar_height, 0, 0x2000);
    return s.bar != 0;
}

bool make_status_bar(State& s) {
    for (int i = 0; i < 5; ++i) {
        RowColumnItem& it = s.status_items[i];
        it = RowColumnItem{};
        it.Type = RCI_LABEL;
        it.Id = kStatusIds[i];
        it.Width = kStatusWidths[i];
        it.X = i == 0 ? 4 : 0;
        it.Y = 4;
        it.ExtraWidth = 4;
        it.Gap = 4;
        s.status_rows[i] = {1, &s.status_items[i]};
    }
    WORD w = 0;
    s.status = CREATEROWCOLUMN(s.main, s.instance, s.font, 3, 5, s.status_rows, &w,
                               &s.status_height, 0, 0x1000);
    return s.status != 0;
}

// The first job in state 3 becomes Ready; later ones are left to the user.
WORD g_stuck = 0;

int16_t init_instance(State& s, int show, int& step, int& kept_version, int& new_version) {
    TableLayout layout{};
    const bool use_layout = GETSETTING(&layout, 5) == 0 && layout.NumColumns == kColumns;
    s.accel = LoadAccelerators(s.instance, MAKEINTRESOURCE(IDA_SENDER));
    s.status_proc = MakeProcInstance(FARPROC(FAXSTATUSDLGPROC), s.instance);
    if (!s.status_proc) return step = 4700, 1;
    char caption[81] = "";
    LoadString(s.instance, IDS_CAPTION, caption, sizeof caption);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = CW_USEDEFAULT, h = CW_USEDEFAULT;
    if (use_layout) {
        HDC dc = GetDC(0);
        const int sw = GetDeviceCaps(dc, HORZRES), sh = GetDeviceCaps(dc, VERTRES);
        ReleaseDC(0, dc);
        // A negative place is off the screen as well.
        const int16_t* z = layout.Size;
        if (z[0] >= 0 && z[1] >= 0 && z[0] <= sw && z[2] <= sw && z[1] <= sh && z[3] <= sh)
            x = z[0], y = z[1], w = z[2], h = z[3];
    }
    s.main = CreateWindow(kMainClass, caption, WS_OVERLAPPEDWINDOW, x, y, w, h, 0, 0, s.instance,
                          nullptr);
    if (!s.main) return step = 4701, 1;
    char path[144] = "";
    GETJOBLISTFILE(path);
    if (int16_t v = DCHECKDATABASEVERSION(path, GETFAXJOBAPIVERSION())) {
        if (v != 1) kept_version = v, new_version = GETFAXJOBAPIVERSION();
        return step = 4708, 1;
    }
    if (int16_t v = CHECKFAXDOCDATABASEVERSION()) {
        if (v != 1) kept_version = v, new_version = GETFAXDOCAPIVERSION();
        return step = 4709, 1;
    }
    LOGFONT lf{};
    lf.lfHeight = 13;
    lf.lfWidth = 5;
    lf.lfWeight = 400;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    std::strcpy(lf.lfFaceName, "Helv");
    s.font = CreateFontIndirect(&lf);
    if (!s.font) return step = 4702, 1;
    s.config.Font = s.font;
    LONG count = 0;
    if (GETFAXJOBTOTALENTRIES(&count) != 0) return step = 4703, 1;
    s.config.RecordCount = count;
    s.config.FirstRecord = 0;
    default_columns(s);
    if (use_layout) apply_layout_columns(s, layout);
    s.config.Columns = s.cols;
    s.table = CREATETABLE(s.main, 0, 1, &s.config);
    if (!s.table) return step = 4704, 1;
    if (s.grid != CMD_GRID_NONE) {
        const WORD chosen = s.grid;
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
    ShowWindow(s.main, show);
    UpdateWindow(s.main);
    DragAcceptFiles(s.main, TRUE);
    SetFocus(s.table);
    return 0;
}

void end_program(State& s) {
    if (s.font) DeleteObject(s.font);
    s.font = 0;
    if (s.status_proc) FreeProcInstance(s.status_proc);
    s.status_proc = nullptr;
    for (int i = 0; i < 7; ++i) {
        const RowColumnItem& it = s.bar_items[i];
        for (WORD b : {it.BitmapUp, it.BitmapUp2, it.BitmapFocusDown, it.BitmapDisabled})
            if (b) DeleteObject(HGDIOBJ(uintptr_t(b)));
    }
    TABLEUNINSTALL();
    if (s.config.Callback) FreeProcInstance(FARPROC(s.config.Callback));
    s.config.Callback = nullptr;
    Ctl3dUnregister(s.instance);
    CPRELEASEDEFAULTS();
    if (s.started) PACKFAXDOCDATABASE(0);
}

} // namespace

void save_layout() {
    State& s = state();
    TableLayout l{};
    TableLayout stored{};
    // The minimized window's place is the one stored, when there is one.
    if (s.minimized) {
        if (GETSETTING(&stored, 5) == 0)
            for (int i = 0; i < 4; ++i)
                l.Size[i] = stored.Size[i];
    } else {
        RECT r{};
        GetWindowRect(s.main, &r);
        l.Size[0] = int16_t(r.left);
        l.Size[1] = int16_t(r.top);
        l.Size[2] = int16_t(r.right - r.left);
        l.Size[3] = int16_t(r.bottom - r.top);
    }
    l.NumColumns = kColumns;
    l.Style = CMD_GRID_NONE;
    for (WORD id = CMD_GRID_NONE; id <= CMD_GRID_BOTH; ++id)
        if (GetMenuState(GetMenu(s.main), id, MF_BYCOMMAND) & MF_CHECKED) {
            l.Style = int16_t(id);
            break;
        }
    for (int i = 0; i < kColumns; ++i) {
        TableColumnDesc d = s.cols[i];
        SendMessage(s.table, TM_GETCOLUMN, WPARAM(i), LPARAM(&d));
        s.cols[i].Width = d.Width;
        s.cols[i].Visible = d.Visible;
        l.Column[i][0] = int16_t(s.order[i]);
        l.Column[i][1] = int16_t(d.Width);
        l.Column[i][2] = d.Visible ? 1 : 0;
    }
    SETSETTING(&l, 5);
}

} // namespace kestro::sender

using namespace kestro::sender;

EXPORT int16_t CALLBACK RESETFAXJOBSTATE(FaxJobRecord* record, LONG) {
    if (record->STATE != FAXJOB_SENDING) return 0;
    g_stuck = record->JOB;
    return 1;
}

extern "C" int KSSENDERWINMAIN(HINSTANCE inst, HINSTANCE prev, LPSTR, int show) {
    if (prev) {
        INVOKEPREVIOUSINSTANCE(kMainClass, nullptr);
        return 0;
    }
    State& s = state();
    s = State{};
    s.instance = inst;
    s.scheduler = std::make_unique<Scheduler>(s.clock, s.jobs, s.port, s.hooks);
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    CPREGISTERDEFAULTS();
    TABLEINSTALL(inst, WORD(prev != 0));
    s.config.Style = TS_MOVECOLUMNS | TS_NOVLINES | TS_NOHLINES;
    s.config.CacheBytes = 40000;
    s.config.Capacity = 5000;
    s.config.RecordCount = 1000;
    s.config.RecordSize = kRowSize;
    s.config.ColumnCount = kColumns;
    s.config.Callback = TABLECALLBACK(MakeProcInstance(FARPROC(SENDERTABLECALLBACK), inst));
    TNVREGISTER();
    recover_default_printer();

    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = main_proc;
    wc.hInstance = inst;
    wc.hIcon = LoadIcon(inst, MAKEINTRESOURCE(IDI_SENDER));
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(LTGRAY_BRUSH));
    wc.lpszMenuName = MAKEINTRESOURCE(IDM_SENDER);
    wc.lpszClassName = kMainClass;
    int step = 0, kept = 0, fresh = 0;
    int16_t failed = 1;
    if (RegisterClass(&wc)) {
        CREATEJOBFILEDBIFNOTEXIST();
        CREATETXLOGDBIFNOTEXIST();
        failed = init_instance(s, show, step, kept, fresh);
    }
    Ctl3dRegister(inst);
    Ctl3dAutoSubclass(inst);
    SetCursor(old);
    if (failed) {
        std::string msg = text(IDS_INIT_ERROR);
        if (step) msg += "\n" + text(step);
        if (kept) {
            char v[200];
            std::snprintf(v, sizeof v, text(IDS_VERSIONS).c_str(), HIBYTE(fresh), LOBYTE(fresh),
                          HIBYTE(kept), LOBYTE(kept));
            msg += std::string("\n\n") + v;
        }
        MessageBox(0, msg.c_str(), nullptr, MB_TASKMODAL | MB_ICONERROR);
        if (s.main) DestroyWindow(s.main);
        end_program(s);
        return 0;
    }
    SetFocus(s.table);
    s.scheduler->drop_claim();
    s.scheduler->set_state(SENDER_IDLE);
    // Every job a crash left sending becomes Ready.
    for (;;) {
        g_stuck = 0;
        FARPROC reset = MakeProcInstance(FARPROC(RESETFAXJOBSTATE), inst);
        ENUMFAXJOBS(EnumFaxJobProc(reset), &s.job);
        FreeProcInstance(reset);
        if (!g_stuck || SETFAXJOBSTATE(g_stuck, FAXJOB_READY) != 0) break;
        SendMessage(s.main, WM_COMMAND, CMD_QUEUE_CHANGED, 0);
    }
    s.scheduler->lookup();

    MSG msg{};
    for (;;) {
        if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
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
    return int(msg.wParam);
}
