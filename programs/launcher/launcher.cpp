// KESTRO: the launcher's start, main window and commands.
#include "ctl3d.h"
#include "gdi.h"
#include "kernel.h"
#include "kscore.h"
#include "ksjobs.h"
#include "launcher.h"
#include "launcher_ids.h"
#include "progkit.h"
#include "task.h"

#include <algorithm>
#include <cstdio>

namespace kestro::launcher {
namespace {

// Starts the launcher, builds its window with the grid of buttons, and carries out commands until
// the message loop ends. KESTROWINMAIN resets the shared state, picks the buttons, loads their
// bitmaps, registers the classes, creates the windows and then brings up DDE; the order counts,
// because later steps read what earlier ones left in state(). Commands reach main_proc as
// WM_COMMAND and go on to command, which starts a program, opens help or a dialog, or changes a
// setting. Closing saves the setting and destroys the window, which stops DDE and ends the loop.
constexpr const char* kTitle = "Kestro Professional";
constexpr const char* kProduct = "Kestro Pro";
constexpr const char* kHelpFile = "KESTRO.HLP";

// The programs the buttons start: command 5003 + id.
struct Program {
    int command;
    const char* window_class;
    const char* title;
    const char* file;
};
// Each entry names a window class or a title and leaves the other null. Commands 5007 and 5008 are
// absent because they open dialogs, which command handles in its switch.
constexpr Program kPrograms[] = {
    {5003, "KesSendFax", nullptr, "KSSENDER.EXE"},
    {5004, "KesTxLog", nullptr, "KSOUTLOG.EXE"},
    {5005, "KesRecvFax", nullptr, "KSRECVER.EXE"},
    {5006, "KesRxLog", nullptr, "KSINLOG.EXE"},
    {5009, "View Fax", nullptr, "KSVIEWER.EXE"},
    {5010, "KSPrintManager", nullptr, "KSPRINTR.EXE"},
    {5011, nullptr, "Fax Manager", "KSDESK.EXE"},
    {5012, "kscomm", nullptr, "KSCOMM.EXE"},
    {5013, "Stdio", nullptr, "KSVOICE.EXE"},
};

// The windows that Close All asks to close, the launcher's own last.
constexpr const char* kCloseClasses[] = {"KesSendFax", "KesTxLog", "KesRecvFax",
                                         "KesRxLog",   "View Fax", "KSPrintManager",
                                         "kscomm",     "KesScan",  "Stdio"};

// Menu help: the context of each command that has one.
constexpr progkit::MenuHelp kMenuHelp[] = {{5001, 6008}, {5016, 6012}, {5017, 6014}, {5037, 6844}};

std::string help_path() {
    return state().ks_path + kHelpFile;
}

void help(const std::string& file, UINT command, LPARAM data) {
    State& s = state();
    // Success is remembered so that WM_DESTROY sends HELP_QUIT only if help was opened.
    if (WinHelp(s.main, file.c_str(), command, data))
        s.help_opened = true;
    else
        warn(text(IDS_NO_WINHELP));
}

bool exists(const std::string& dos_path) {
    OFSTRUCT of{};
    return OpenFile(dos_path.c_str(), &of, OF_EXIST) != HFILE_ERROR;
}

// A dialog of KSDIALOG, found by name in the module registry; a missing one says so.
void dialog_box(const char* name, LONG param) {
    State& s = state();
    typedef int16_t (*DialogBoxProc)(HWND, LONG);
    HINSTANCE lib = LoadLibrary("KSDIALOG.DLL");
    // A LoadLibrary result below 32 is an error code, not a module, so it is neither searched nor
    // freed. A missing library and a missing export end in the same message.
    FARPROC proc = lib >= 32 ? GetProcAddress(lib, name) : nullptr;
    if (proc) {
        reinterpret_cast<DialogBoxProc>(proc)(s.main, param);
    } else {
        char buf[256];
        std::snprintf(buf, sizeof buf, text(IDS_NO_EXPORT).c_str(), "KSDIALOG.DLL", name);
        MessageBox(s.main, buf, kTitle, MB_OK | MB_ICONEXCLAMATION);
    }
    if (lib >= 32) FreeLibrary(lib);
}

void start_program(const Program& p) {
    State& s = state();
    INVOKEMODULE(s.main, p.window_class, p.title, p.file, SW_SHOWNORMAL, nullptr);
    // The focus stays where it was.
    if (s.min_on_use) ShowWindow(s.main, SW_SHOWMINNOACTIVE);
}

// The requests are posted, not sent, so a program that is slow to close does not hold up the
// others.
void close_all() {
    for (const char* cls : kCloseClasses)
        if (HWND w = FindWindow(cls, nullptr)) PostMessage(w, WM_CLOSE, 0, 0);
    if (HWND w = FindWindow(nullptr, "Fax Manager")) PostMessage(w, WM_CLOSE, 0, 0);
    PostMessage(state().main, WM_CLOSE, 0, 0);
}

void command(int id) {
    State& s = state();
    if (s.help_mode) {
        // Cleared before the lookup, so F1 diverts a single command, whether or not that command
        // has help.
        s.help_mode = false;
        if (const DWORD context =
                progkit::menu_help_context(kMenuHelp, int(std::size(kMenuHelp)), WORD(id))) {
            help(help_path(), HELP_CONTEXT, context);
            return;
        }
        MessageBox(s.main, text(IDS_NO_MENU_HELP).c_str(), kProduct, MB_OK);
        return;
    }
    for (const Program& p : kPrograms)
        if (p.command == id) {
            start_program(p);
            return;
        }
    switch (id) {
    case 5007:
        PHONEBOOKDIALOGBOX(s.main, 0);
        break;
    case 5008:
        dialog_box("SETUPMANAGERDIALOGBOX", 0);
        break;
    case 5015:
    case CMD_CONTENTS:
        help(help_path(), HELP_INDEX, 0);
        break;
    case CMD_HELP:
        help(help_path(), HELP_CONTEXT, 6004);
        break;
    case CMD_SEARCH:
        help(help_path(), HELP_PARTIALKEY, reinterpret_cast<LPARAM>(""));
        break;
    case CMD_GLOSSARY:
        help(help_path(), HELP_CONTEXT, 6832);
        break;
    case CMD_TROUBLE:
        help(help_path(), HELP_CONTEXT, 6836);
        break;
    case CMD_SUPPORT:
        help(help_path(), HELP_CONTEXT, 6840);
        break;
    case CMD_USING_HELP:
        help("WINHELP.HLP", HELP_INDEX, 0);
        break;
    case CMD_ABOUT:
        dialog_box("ABOUTDIALOGBOX", 1);
        break;
    case CMD_CLOSE_ALL:
        close_all();
        break;
    case CMD_EXIT:
        PostMessage(s.main, WM_CLOSE, 0, 0);
        break;
    case CMD_MIN_ON_USE:
        // Only the state and the menu's check mark change here; close_window writes the setting to
        // the profile.
        s.min_on_use = !s.min_on_use;
        CheckMenuItem(GetMenu(s.main), CMD_MIN_ON_USE, s.min_on_use ? MF_CHECKED : MF_UNCHECKED);
        break;
    }
}

} // namespace

// Called from dde_start or, when DDE fails, from KESTROWINMAIN. The main window must exist, as its
// menu takes the check mark. While profile_path is empty, close_window saves nothing.
void read_settings() {
    State& s = state();
    char path[128] = "";
    GETKSPROFILEITEM(path, PROFILE_PATH_ITEM, sizeof path);
    s.profile_path = path;
    s.min_on_use = GetPrivateProfileInt("Kestro", "MinOnUse", 0, path) != 0;
    CheckMenuItem(GetMenu(s.main), CMD_MIN_ON_USE, s.min_on_use ? MF_CHECKED : MF_UNCHECKED);
}

namespace {

// Saves the setting and frees the bitmaps, then destroys the window, whose WM_DESTROY runs before
// DestroyWindow returns. The vector is cleared so that a late paint finds no bitmap at its index
// instead of a deleted handle.
void close_window() {
    State& s = state();
    if (!s.profile_path.empty())
        WritePrivateProfileString("Kestro", "MinOnUse", s.min_on_use ? "1" : "0",
                                  s.profile_path.c_str());
    for (HBITMAP b : s.bitmaps)
        DeleteObject(b);
    s.bitmaps.clear();
    DestroyWindow(s.main);
}

LRESULT CALLBACK main_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    State& s = state();
    switch (msg) {
    case kDdeStartMessage:
        dde_start();
        return 0;
    case WM_COMMAND:
        command(int(wp));
        return 0;
    case WM_SETFOCUS:
        // The buttons handle the keys, so focus given to the main window is passed to the button
        // that last had it.
        if (size_t(s.focused) < s.buttons.size())
            SetFocus(GetDlgItem(h, s.buttons[size_t(s.focused)]));
        return 0;
    case WM_ENTERIDLE:
        // F1 held on an open menu: the item chosen next gets its help instead of running.
        if (progkit::f1_on_menu(h, wp)) s.help_mode = true;
        return 0;
    case WM_CLOSE:
        close_window();
        return 0;
    case WM_ENDSESSION:
        // A zero wp means that the session goes on after all, so the launcher stays.
        if (wp) close_window();
        return 0;
    case WM_DESTROY:
        if (s.help_opened) WinHelp(h, help_path().c_str(), HELP_QUIT, 0);
        dde_stop();
        // The message loop tests main before it translates accelerators, so it must be zero once
        // the window is gone.
        s.main = 0;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

ATOM register_main_class(HINSTANCE inst) {
    WNDCLASS wc{};
    wc.lpfnWndProc = main_proc;
    wc.hInstance = inst;
    wc.hIcon = LoadIcon(inst, MAKEINTRESOURCE(IDI_KESTRO));
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(COLOR_APPWORKSPACE + 1);
    wc.lpszMenuName = MAKEINTRESOURCE(IDM_MAIN);
    wc.lpszClassName = kMainClass;
    return RegisterClass(&wc);
}

bool create_windows(HINSTANCE inst, int show) {
    State& s = state();
    HDC screen = GetDC(0);
    const int dpi_x = GetDeviceCaps(screen, LOGPIXELSX), dpi_y = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(0, screen);
    BITMAP bm{};
    GetObject(s.bitmaps[s.bitmaps.size() > 4 ? 4 : 0], sizeof bm, &bm);
    // At 96 dpi a cell is 86 by 81 pixels, unless the bitmap is larger.
    s.cell_w = std::max(dpi_x * 90 / 100, int(bm.bmWidth));
    s.cell_h = std::max(dpi_y * 85 / 100, int(bm.bmHeight));
    const int count = int(s.buttons.size());
    s.columns = count == 10 ? 5 : 4;
    // 12 buttons give (12 + 3) / 4 = 3 rows; adding 3 rounds a partly filled row up.
    s.rows = count == 10 ? 2 : (count + 3) / 4;
    const int width = s.cell_w * s.columns + 2;
    const int height =
        GetSystemMetrics(SM_CYMENU) + s.cell_h * s.rows + GetSystemMetrics(SM_CYCAPTION) + 2;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 3;
    s.main =
        CreateWindow(kMainClass, kTitle, WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                     x, y, width, height, 0, 0, inst, nullptr);
    if (!s.main) return false;
    for (int i = 0; i < count; ++i) {
        // In 4 columns index 11 lands in column 3 of row 2, counted from 0. The button id becomes
        // the control id, on which GetDlgItem and index_of rely.
        HWND b = CreateWindow(kButtonClass, "", WS_CHILD | WS_VISIBLE, (i % s.columns) * s.cell_w,
                              (i / s.columns) * s.cell_h, s.cell_w, s.cell_h, s.main,
                              HMENU(s.buttons[size_t(i)]), inst, nullptr);
        if (!b) return false;
    }
    // Created without WS_VISIBLE and handed to KSJOBS before DDE starts, because pokes add their
    // recipients to it.
    s.list = CreateWindow("LISTBOX", "", WS_CHILD, 0, 0, 10, 10, s.main, HMENU(999), inst, nullptr);
    if (!s.list || DDESETPHONELISTBOX(s.main, s.list) != 0) return false;
    ShowWindow(s.main, show);
    UpdateWindow(s.main);
    return true;
}

} // namespace

State& state() {
    static State s;
    return s;
}

// A missing string comes back empty, and a long one is cut to 255 characters.
std::string text(int id) {
    char buf[256] = "";
    LoadString(state().instance, UINT(id), buf, sizeof buf);
    return buf;
}

void warn(const std::string& t) {
    MessageBox(state().main, t.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

} // namespace kestro::launcher

using namespace kestro::launcher;

extern "C" int KESTROWINMAIN(HINSTANCE inst, HINSTANCE prev, LPSTR, int show) {
    // A second start must leave before the state is reset: state() is one object, and clearing it
    // would wipe the running launcher's handles.
    if (prev) {
        char cls[21] = "";
        GETKSPROFILEITEM(cls, 42, 20);
        cls[20] = 0;
        INVOKEPREVIOUSINSTANCE(cls[0] ? cls : kMainClass, nullptr);
        return 0;
    }
    State& s = state();
    s = State{};
    s.instance = inst;
    ProgramProfile program{};
    GETPROGRAMPROFILE(&program);
    s.ks_path = program.KsPath;
    s.buttons = button_ids(exists(s.ks_path + "KSCOMM.EXE"), exists(s.ks_path + "KSVOICE.EXE"));
    for (int id : s.buttons) {
        HBITMAP b = LoadBitmap(inst, MAKEINTRESOURCE(IDB_BUTTON0 + id));
        // Bitmaps are pushed in button order, so one index serves both vectors. A missing one ends
        // the start before a window exists.
        if (!b) return 0;
        s.bitmaps.push_back(b);
    }
    if (!register_main_class(inst) || !register_button_class(inst)) return 0;
    if (!create_windows(inst, show)) {
        // main is zero if its own creation failed, and set if a button or the list box failed;
        // destroying it takes its children along.
        if (s.main) DestroyWindow(s.main);
        return 0;
    }
    HACCEL accel = LoadAccelerators(inst, MAKEINTRESOURCE(IDA_MAIN));
    if (!accel) {
        DestroyWindow(s.main);
        return 0;
    }
    SetFocus(GetDlgItem(s.main, s.buttons[0]));
    Ctl3dRegister(inst);
    Ctl3dAutoSubclass(inst);
    // The DDE commands walk the job queue: a fresh installation gets its empty queue here.
    CREATEJOBFILEDBIFNOTEXIST();
    if (DdeInitialize(&s.dde, dde_callback,
                      CBF_FAIL_ADVISES | CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS,
                      0) != DMLERR_NO_ERROR) {
        // Zero tells dde_stop and the end of this function that there is no DDE to shut down.
        s.dde = 0;
        MessageBox(s.main, text(IDS_NO_DDE).c_str(), kTitle, MB_OK | MB_ICONEXCLAMATION);
        read_settings();
    } else {
        // Sent, not posted, so the service is registered and the settings are read before the loop
        // takes its first message.
        SendMessage(s.main, kDdeStartMessage, 0, 0);
    }
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        if (s.main && TranslateAccelerator(s.main, accel, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    Ctl3dUnregister(inst);
    if (s.dde) DdeUninitialize(s.dde);
    s.dde = 0;
    return int(msg.wParam);
}
