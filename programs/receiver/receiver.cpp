// KSRECVER start-up, message loop and end.
#include "receiver.h"

#include "ctl3d.h"
#include "gdi.h"
#include "kernel.h"
#include "kscore.h"
#include "ksdata.h"
#include "ksdocdb.h"
#include "progkit.h"
#include "task.h"
#include "wcontrol.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace kestro::receiver {

// The single State that the program's functions share. It is built on the first call and outlives
// a run, which is why KSRECVERWINMAIN resets it at each start.
State& state() {
    static State s;
    return s;
}

std::string text(int id) {
    return progkit::load_text(state().instance, id);
}

bool is_cas() {
    return ISCAS() != 0;
}

// v starts at 0, so an item that the call leaves unwritten reads as 0.
int16_t profile_word(WORD item) {
    int16_t v = 0;
    GETKSPROFILEITEM(&v, ProfileItemId(item), sizeof v);
    return v;
}

ArmSettings arm_settings() {
    ArmSettings a;
    a.cas = is_cas();
    a.voice_present = state().voice;
    a.answer = profile_word(0x4016);
    return a;
}

namespace {

std::string ks_path() {
    ProgramProfile p{};
    GETPROGRAMPROFILE(&p);
    std::string s = p.KsPath;
    // The separator is added only when missing, so callers can append a file name directly. An
    // empty path stays empty and gives a bare file name.
    if (!s.empty() && s.back() != '\\') s += '\\';
    return s;
}

bool exists(const std::string& dos) {
    OFSTRUCT of{};
    return OpenFile(dos.c_str(), &of, OF_EXIST) != HFILE_ERROR;
}

RowColumnItem button(int id, int string_id) {
    return progkit::bar_button(WORD(id), WORD(string_id));
}

// Gives each button a row of its own and puts the two labels together in the last row. With voice
// n ends at 5, so the labels take items 5 and 6 and the row count is 6, which fills bar_rows.
// Another button would need larger arrays in State.
bool make_control_bar(State& s) {
    int n = 0;
    s.bar_items[n] = button(CMD_RECEIVE, 4031);
    s.bar_items[n].X = 4, s.bar_items[n].Y = 4;
    ++n;
    s.bar_items[n] = button(CMD_RECEIVE, 4032);
    s.bar_items[n].X = 4, s.bar_items[n].Y = 4;
    ++n;
    s.bar_items[n++] = button(CMD_RXLOG, 4034);
    s.bar_items[n++] = button(CMD_VIEW, 4035);
    if (s.voice) s.bar_items[n++] = button(CMD_VOICE, 4043);
    // Without the voice button the last one keeps a wider end.
    s.bar_items[n - 1].ExtraWidth = s.voice ? 1 : 4;
    for (int i = 0; i < n; ++i)
        s.bar_rows[i] = {1, &s.bar_items[i]};
    RowColumnItem& total = s.bar_items[n] = progkit::bar_label(IDC_TOTAL, 60);
    total.Y = 5;
    total.Gap = 4;
    // This item must directly follow the total label, because the last row takes two items from
    // one pointer.
    s.bar_items[n + 1] = progkit::bar_label(IDC_STATE, 150);
    s.bar_rows[n] = {2, &s.bar_items[n]};
    WORD w = 0;
    s.bar = CREATEROWCOLUMN(s.main, s.instance, s.font, 1, WORD(n + 1), s.bar_rows, &w,
                            &s.bar_height, 0, 0);
    return s.bar != 0;
}

constexpr int16_t kValueIds[7] = {106, 0, 1, 4, 7, 11, 2};

// Items 0 to 6 hold the captions and 7 to 13 the values, so i and 7 + i form a pair. For i = 2,
// string 4038 stands beside the control with id 1. The order of kValueIds must therefore match the
// order of the strings from 4036 on.
bool make_status_panel(State& s) {
    for (int i = 0; i < 7; ++i) {
        RowColumnItem& l = s.status_items[i] = progkit::bar_label(-1, 0);
        l.X = 4;
        l.Y = i == 0 ? 4 : 0;
        l.StringId = WORD(4036 + i);
        RowColumnItem& v = s.status_items[7 + i] = progkit::bar_label(kValueIds[i], 200);
        v.Y = i == 0 ? 4 : 0;
    }
    s.status_rows[0] = {7, &s.status_items[0]};
    s.status_rows[1] = {7, &s.status_items[7]};
    WORD w = 0;
    s.status = CREATEROWCOLUMN(s.main, s.instance, s.bold, 2, 2, s.status_rows, &w,
                               &s.status_height, 0, 0x1000);
    if (!s.status) return false;
    s.status_height = WORD(s.status_height + 10);
    return true;
}

// Returns 0 when the program is ready. Otherwise it returns 1 with step set to the string id for
// the failure box, and leaves whatever it has already made for end_program to free. The fonts must
// come before the two panels, which are created with them.
int init_instance(State& s, int show, int& step, progkit::Versions& versions) {
    const std::string ks = ks_path();
    s.voice = exists(ks + "KSVOICE.EXE") && exists(ks + "KSANS.DLL");
    s.accel = LoadAccelerators(s.instance, MAKEINTRESOURCE(IDA_RECEIVER));
    char caption[81] = "";
    LoadString(s.instance, 4030, caption, sizeof caption);
    s.main =
        CreateWindow(kMainClass, caption,
                     WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, 50,
                     30, 380, 240, 0, 0, s.instance, nullptr);
    if (!s.main) return step = 4302, 1;
    s.normal_title = caption;
    char path[144] = "";
    GETRXLOGLISTFILE(path);
    if (!progkit::version_matches(DCHECKDATABASEVERSION(path, GETFAXJOBAPIVERSION()),
                                  GETFAXJOBAPIVERSION(), versions))
        return step = 4306, 1;
    if (!progkit::version_matches(CHECKFAXDOCDATABASEVERSION(), GETFAXDOCAPIVERSION(), versions))
        return step = 4307, 1;
    s.font = progkit::helv_font(400);
    s.bold = progkit::helv_font(700);
    if (!s.font || !s.bold) return step = 4303, 1;
    s.notice_proc = MakeProcInstance(FARPROC(RECEIVENOTICEDLGPROC), s.instance);
    if (!s.notice_proc) return step = 4301, 1;
    if (!make_control_bar(s)) return step = 4304, 1;
    if (!make_status_panel(s)) return step = 4305, 1;
    // The panel heights are known only once both exist, so the window starts with a provisional
    // height of 240 and is resized before it is first shown.
    const int h = s.bar_height + s.status_height + GetSystemMetrics(SM_CYCAPTION) +
                  GetSystemMetrics(SM_CYMENU);
    MoveWindow(s.main, 50, 30, 380, h, FALSE);
    ShowWindow(s.main, show);
    UpdateWindow(s.main);
    return 0;
}

// Also runs after a start that broke off halfway, so handles are tested before they are freed. The
// reservation goes back first, while the line still exists; the caller destroys the line
// afterwards.
void end_program(State& s) {
    if (s.line) s.line->release_reservation();
    progkit::free_button_bitmaps(s.bar_items, int(std::size(s.bar_items)));
    if (s.font) DeleteObject(s.font);
    if (s.bold) DeleteObject(s.bold);
    s.font = s.bold = 0;
    if (s.notice_proc) FreeProcInstance(s.notice_proc);
    s.notice_proc = nullptr;
    UNLOADDRIVER(1);
    UNLOADDRIVER(2);
    if (s.vapi) FreeLibrary(s.vapi);
    s.vapi = 0;
    if (s.ksdialog) FreeLibrary(s.ksdialog);
    s.ksdialog = 0;
    if (s.kscasdrv) FreeLibrary(s.kscasdrv);
    s.kscasdrv = 0;
    Ctl3dUnregister(s.instance);
    CPRELEASEDEFAULTS();
}

} // namespace

} // namespace kestro::receiver

using namespace kestro::receiver;
namespace progkit = kestro::progkit;

extern "C" int KSRECVERWINMAIN(HINSTANCE inst, HINSTANCE prev, LPSTR, int show) {
    // A second start only calls on the running instance and leaves before the shared state is
    // reset.
    if (prev || FindWindow(kMainClass, nullptr)) {
        INVOKEPREVIOUSINSTANCE(kMainClass, nullptr);
        return 0;
    }
    State& s = state();
    // Clears what an earlier run in the same process left, such as the counters and voice_said.
    // The line must be created after this, since the assignment replaces s.line with an empty
    // pointer.
    s = State{};
    s.instance = inst;
    s.line = std::make_unique<Line>(s.port, s.docs, s.drivers, s.hooks);
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    Ctl3dRegister(inst);
    Ctl3dAutoSubclass(inst);
    CPREGISTERDEFAULTS();
    int step = 0;
    progkit::Versions versions;
    // Stays 1 with step 0 when the window class can't be registered, so that case also ends in the
    // failure box.
    int failed = 1;
    if (progkit::register_main_class(inst, kMainClass, main_proc, IDI_RECEIVER, IDM_RECEIVER)) {
        // Comes before init_instance, which checks the version of the receive log database.
        CREATERXLOGDBIFNOTEXIST();
        failed = init_instance(s, show, step, versions);
    }
    SetCursor(old);
    if (failed) {
        const std::string msg = progkit::start_failure_text(inst, 4300, step, "\n", 4308, versions);
        MessageBox(0, msg.c_str(), nullptr, MB_TASKMODAL | MB_ICONERROR);
        // The window goes before end_program deletes the fonts its panels were created with.
        if (s.main) DestroyWindow(s.main);
        end_program(s);
        s.line.reset();
        return 0;
    }
    const bool cas = is_cas();
    s.new_faxes = 0;
    s.line->disabled = false;
    s.line->set_state(RX_WAITPORT);
    // set_state says nothing when the state is unchanged, so this direct call makes sure the hook
    // runs at least once at start.
    s.hooks.state_changed(RX_WAITPORT);
    if (cas) cas::auto_receive(s.status, 1);
    HMENU menu = GetMenu(s.main);
    EnableMenuItem(menu, CMD_VIEW, MF_BYCOMMAND | MF_GRAYED);
    s.line->voice_answering = s.line->data_call = false;
    if (cas) EnableMenuItem(menu, CMD_MANUAL, MF_BYCOMMAND | MF_GRAYED);
    EnableWindow(GetDlgItem(s.bar, CMD_VIEW), FALSE);
    update_totals();

    MSG msg{};
    // Messages come first; the line is armed only when the queue is empty. The settings are read
    // again on each idle pass, so a changed answer mode counts at the next arming without a
    // restart.
    for (;;) {
        if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            // Keys and other messages that the notice dialog uses must not reach the accelerators
            // or be dispatched twice.
            if (s.notice && IsDialogMessage(s.notice, &msg)) continue;
            if (msg.message == WM_QUIT) break;
            if (!TranslateAccelerator(s.main, s.accel, &msg)) {
                TranslateMessage(&msg);
                s.dispatching = &msg;
                DispatchMessage(&msg);
                s.dispatching = nullptr;
            }
        } else {
            const ArmSettings a = arm_settings();
            s.line->arm_step(a);
            // Once: answer modes with voice arm for fax alone here.
            if (!s.voice_said && !s.voice && !a.cas && a.answer >= 3 && a.answer <= 6 &&
                s.line->state() == RX_STANDBY) {
                s.voice_said = true;
                s.hooks.operation(4070);
            }
        }
    }
    end_program(s);
    s.line.reset();
    // Only WM_QUIT leaves the loop, so wParam holds the exit code given to PostQuitMessage.
    return int(msg.wParam);
}
