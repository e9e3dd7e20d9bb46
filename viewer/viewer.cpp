// KSVIEWER start-up, command line, message loop, profile and end.
#include "viewer.h"

#include "tools.h"

#include "ctl3d.h"
#include "gdi.h"
#include "kernel.h"
#include "kscore.h"
#include "ksdialog.h"
#include "ksdocdb.h"
#include "shellapi.h"
#include "viewer_args.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kestro::viewer {

// The one State shared by the whole viewer, built on the first call. Start-up resets it by
// assignment, so references taken earlier stay valid.
State& state() {
    static State s;
    return s;
}

// A missing string gives an empty result; longer ones are cut at 511 characters.
std::string text(int id) {
    char buf[512] = "";
    LoadString(state().instance, id, buf, sizeof buf);
    return buf;
}

int message(int id, UINT flags, const std::string& arg) {
    std::string t = text(id);
    // The text serves as a printf format only when there is an argument or a %s to fill, so a
    // percent sign in a plain message stays as it is. An empty argument simply removes the %s. The
    // buffer has room for the argument once.
    if (!arg.empty() || t.find("%s") != std::string::npos) {
        std::vector<char> out(t.size() + arg.size() + 16);
        std::snprintf(out.data(), out.size(), t.c_str(), arg.c_str());
        t = out.data();
    }
    const bool no_caption =
        id == IDS_BAD_DATABASE || id == IDS_NO_HELP || id == IDS_NO_HELP_PROGRAM;
    return MessageBox(state().main, t.c_str(), no_caption ? "" : kTitle, flags);
}

namespace {

std::string profile_path() {
    char path[80] = "";
    GETKSPROFILEITEM(path, ProfileItemId(-1), sizeof path);
    return path;
}

} // namespace

// The size counts the closing zero, so 20 reads at most 19 characters. A missing key gives def.
std::string read_key(const char* key, const char* def, int size) {
    std::vector<char> buf(size_t(size) + 1);
    GetPrivateProfileString("KsViewer", key, def, buf.data(), size, profile_path().c_str());
    return buf.data();
}

void write_key(const char* key, const std::string& value) {
    WritePrivateProfileString("KsViewer", key, value.c_str(), profile_path().c_str());
}

// "12,34" gives 12 and 34, "12" gives 12 and 0, and empty text gives 0 and 0.
void parse_pair(const std::string& s, int& a, int& b) {
    a = std::atoi(s.c_str());
    const size_t comma = s.find(',');
    b = comma == std::string::npos ? 0 : std::atoi(s.c_str() + comma + 1);
}

// Starts from fresh defaults, so nothing of earlier settings survives. A width or height of 0x8000
// means that none is stored; init_instance turns it into CW_USEDEFAULT.
void read_settings() {
    Settings& v = state().settings;
    v = Settings{};
    const std::string prof = profile_path();
    v.scale = GetPrivateProfileInt("KsViewer", "Scale", 8, prof.c_str());
    if (v.scale == 0) v.scale = 8;
    if (v.scale < ScaleDetail || v.scale > ScaleFitPage) v.scale = 8;
    v.width = GetPrivateProfileInt("KsViewer", "Width", 0x8000, prof.c_str());
    v.height = GetPrivateProfileInt("KsViewer", "Height", 0x8000, prof.c_str());
    if (v.width == 0) v.width = 0x8000;
    if (v.height == 0) v.height = 0x8000;
    parse_pair(read_key("Origin", "0,0", 40), v.x, v.y);
    v.tool_box = read_key("ToolBoxState", "FALSE", 20) == "TRUE";
    // An open tool box brings the edit bar with it, even when EditBarState says FALSE. The
    // comparison is exact: any text other than TRUE counts as off.
    v.edit_bar = read_key("EditBarState", "TRUE", 20) == "TRUE" || v.tool_box;
    v.tool_origin = read_key("ToolOrigin", "0,0", 40);
    char windev[40] = "";
    GetProfileString("windows", "device", "", windev, sizeof windev);
    std::string dev = windev;
    // device,driver,port: the viewer's printer is the device and the port.
    const size_t c1 = dev.find(','), c2 = c1 == std::string::npos ? c1 : dev.find(',', c1 + 1);
    // "Printer,DRIVER,LPT1:" becomes "Printer,LPT1:". Without a second comma only the device name
    // is left, and an empty entry stays empty.
    std::string fallback = dev.substr(0, c1);
    if (c2 != std::string::npos) fallback.append(",").append(dev.substr(c2 + 1));
    v.device = read_key("Device", fallback.c_str(), 80);
    v.save_spec = read_key("SaveSpec", "", 80);
    v.open_spec = read_key("OpenSpec", ISCAS() ? "*.dcx" : "*.ksx", 80);
}

// Takes the state of the bars and the tool box from the live windows, so it must run before they
// are destroyed. With no main window the size is written as 0, which read_settings takes as none
// stored.
void write_settings() {
    State& s = state();
    Settings& v = s.settings;
    RECT r{};
    if (s.main) GetWindowRect(s.main, &r);
    if (s.minimized || (s.main && IsIconic(s.main))) {
        // An iconic window's rectangle is no use for the next start, so a fixed one of 670 x 410
        // is stored instead.
        r = {10, 10, 680, 420};
    } else if (s.maximized || (s.main && IsZoomed(s.main))) {
        // Stored 10 pixels smaller on each side, so the next start opens an ordinary window a
        // little inside the maximized one.
        r.left += 10, r.top += 10, r.right -= 10, r.bottom -= 10;
    }
    char buf[100];
    std::snprintf(buf, sizeof buf, "%d", s.remembered_scale);
    write_key("Scale", buf);
    // right - left: a close and a start give the window back at the same size.
    std::snprintf(buf, sizeof buf, "%d", int(r.right - r.left));
    write_key("Width", buf);
    std::snprintf(buf, sizeof buf, "%d", int(r.bottom - r.top));
    write_key("Height", buf);
    std::snprintf(buf, sizeof buf, "%d,%d", int(r.left), int(r.top));
    write_key("Origin", buf);
    v.tool_box = s.tool_box != 0;
    v.edit_bar = s.edit != 0;
    write_key("ToolBoxState", v.tool_box ? "TRUE" : "FALSE");
    write_key("EditBarState", v.edit_bar ? "TRUE" : "FALSE");
    // Without a tool box the key is left alone and its last position is kept.
    if (s.tool_box) {
        RECT t{};
        GetWindowRect(s.tool_box, &t);
        std::snprintf(buf, sizeof buf, "%d,%d", int(t.left), int(t.top));
        write_key("ToolOrigin", buf);
    }
    write_key("Device", v.device);
    write_key("SaveSpec", v.save_spec);
    write_key("OpenSpec", v.open_spec);
}

namespace {

// Stops at the first class that fails, which ends the start. The view gets no class cursor because
// view_proc sets the current tool's cursor itself; a class cursor would keep replacing it.
bool register_classes(HINSTANCE inst) {
    struct Class {
        const char* name;
        WNDPROC proc;
        bool cursor;
    };
    const Class classes[] = {
        {kMainClass, MAINWNDPROC, true},    {"Control", CONTROLWNDPROC, true},
        {"Status", STATUSWNDPROC, true},    {"Text", TEXTWNDPROC, true},
        {"Tool Box", TOOLBOXWNDPROC, true}, {"View Class", VIEWBOXWNDPROC, false}};
    for (const Class& c : classes) {
        WNDCLASS wc{};
        wc.lpfnWndProc = c.proc;
        wc.hInstance = inst;
        wc.hCursor = c.cursor ? LoadCursor(0, IDC_ARROW) : 0;
        wc.hbrBackground = HBRUSH(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = c.name;
        if (c.proc == TOOLBOXWNDPROC) wc.style = CS_BYTEALIGNWINDOW;
        if (c.proc == MAINWNDPROC) {
            wc.hIcon = LoadIcon(inst, "MAINICON");
            wc.lpszMenuName = "MainMenu";
        }
        if (!RegisterClass(&wc)) return false;
    }
    return true;
}

// The caller owns the font; KSVIEWERWINMAIN deletes both after the message loop.
HFONT make_font(int weight) {
    LOGFONT lf{};
    lf.lfHeight = 13;
    lf.lfWidth = 5;
    lf.lfWeight = weight;
    lf.lfPitchAndFamily = 0x22;
    std::strcpy(lf.lfFaceName, "Helv");
    return CreateFontIndirect(&lf);
}

// The settings come first because they decide the window's place and which bars are made. On false
// the caller destroys the main window, and the children made so far go with it.
bool init_instance(State& s, int show) {
    s.keys = LoadAccelerators(s.instance, "MainKeys");
    for (size_t i = 0; i < s.tool_cursors.size(); ++i) {
        // Builds the resource names ToolA, ToolB and so on; tool_cursor relies on this order.
        const char name[] = {'T', 'o', 'o', 'l', char('A' + i), 0};
        s.tool_cursors[i] = LoadCursor(s.instance, name);
    }
    s.cursor = LoadCursor(0, IDC_ARROW);
    read_settings();
    s.scale = s.remembered_scale = s.settings.scale;
    const int w = s.settings.width == 0x8000 ? CW_USEDEFAULT : s.settings.width;
    const int h = s.settings.height == 0x8000 ? CW_USEDEFAULT : s.settings.height;
    s.main = CreateWindow(kMainClass, kTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, s.settings.x,
                          s.settings.y, w, h, 0, 0, s.instance, nullptr);
    if (!s.main) return false;
    // Checked once the main window exists, so that the message has an owner.
    if (CHECKFAXDOCDATABASEVERSION() != 0) {
        MessageBox(s.main, text(IDS_BAD_DATABASE).c_str(), "", MB_OK);
        return false;
    }
    DragAcceptFiles(s.main, TRUE);
    // The OCR gate is the dialog library's check; without OCR the command and its button go.
    auto available = reinterpret_cast<decltype(&OCRAVAILABLE)>(dialog_entry("OCRAVAILABLE"));
    s.ocr = available && available() != 0;
    HMENU menu = GetMenu(s.main);
    HMENU file = GetSubMenu(menu, 0);
    // The deletion by position goes first: removing command 5110 before it could shift the items,
    // and 11 would then name another one.
    if (!s.ocr && file) {
        DeleteMenu(file, 11, MF_BYPOSITION);
        DeleteMenu(file, 5110, MF_BYCOMMAND);
    }
    s.bold = make_font(700);
    s.regular = make_font(400);
    if (!s.bold || !s.regular) return false;
    if (!make_control_bar() || !make_status_bar()) return false;
    if (s.settings.edit_bar && !make_edit_bar()) return false;
    // Created with no size; the WM_SIZE sent below lays it out.
    s.view = CreateWindow("View Class", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0, 0,
                          0, 0, s.main, HMENU(IDC_PAGEVIEW), s.instance, nullptr);
    if (!s.view) return false;
    if (s.settings.tool_box) {
        if (!make_tool_box()) return false;
        s.edit_mode = true;
    }
    s.hooks = pointer_hooks();
    // The children came after the window's first size: lay them out now.
    RECT rc{};
    GetClientRect(s.main, &rc);
    SendMessage(s.main, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
    update_command_state();
    ShowWindow(s.main, show);
    UpdateWindow(s.main);
    return true;
}

// The command text is copied once for the life of the program: the posted tokens point into it.
char* kept_args(LPSTR args) {
    // A second call would overwrite the text under messages still waiting in the queue.
    static std::string copy;
    copy = args ? args : "";
    // With the string's own terminator the text ends in two zero bytes. A null argument is treated
    // as empty.
    copy.push_back('\0');
    return copy.data();
}

} // namespace

ToolHooks pointer_hooks() {
    return edit_hooks();
}

// 'C' gives index 2, the cursor loaded as ToolC. Letters outside A to V give 0.
HCURSOR tool_cursor(char letter) {
    const State& s = state();
    return letter >= 'A' && letter <= 'V' ? s.tool_cursors[size_t(letter - 'A')] : 0;
}

// Maps progress to one of the steps 0 to 11: 50 of 200 gives 50 * 11 / 200 = 2, the cursor WaitC.
// Progress beyond the total is held at 11, and a total of 0 asks for step 11 directly. The cursors
// are loaded on the first call, with slot 0 as the sign that this is done.
HCURSOR wait_cursor(unsigned progress, unsigned total) {
    State& s = state();
    if (!s.wait_cursors[0])
        for (size_t i = 0; i < s.wait_cursors.size(); ++i) {
            const char name[] = {'W', 'a', 'i', 't', char('A' + i), 0};
            s.wait_cursors[i] = LoadCursor(s.instance, name);
        }
    const int i = total ? int(std::min(progress, total) * 11 / total) : 11;
    // Callers may report progress often; the cursor is set only when the step changes. A total of
    // 0 skips this test and sets it every time.
    if (total && i == s.wait_shown) return GetCursor();
    s.wait_shown = i;
    return SetCursor(s.wait_cursors[size_t(i)]);
}

} // namespace kestro::viewer

using namespace kestro::viewer;

extern "C" int KSVIEWERWINMAIN(HINSTANCE inst, HINSTANCE prev, LPSTR args, int show) {
    // Under a running instance this one only hands over to it and ends, before any state or class
    // is set up.
    if (prev) {
        INVOKEPREVIOUSINSTANCE(kMainClass, nullptr);
        return 0;
    }
    State& s = state();
    s = State{};
    s.instance = inst;
    PageCache::remove_stale();
    Ctl3dRegister(inst);
    Ctl3dAutoSubclass(inst);
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    // The classes must be registered before init_instance makes windows of them. Both ways out
    // from here undo the Ctl3d registration.
    if (!register_classes(inst) || !init_instance(s, show)) {
        SetCursor(old);
        if (s.main) DestroyWindow(s.main);
        Ctl3dUnregister(inst);
        return 0;
    }
    // Runs once the window is complete. Sent commands are carried out during this call, posted
    // ones only when the loop below starts, so a posted command can run after a sent one that
    // follows it in the arguments.
    kscore::cut_viewer_args(kept_args(args), [&s](const kscore::ViewerMessage& m) {
        if (m.sent)
            SendMessage(s.main, WM_COMMAND, m.command, m.lparam);
        else
            PostMessage(s.main, WM_COMMAND, m.command, m.lparam);
    });
    SetCursor(old);
    MSG msg{};
    for (;;) {
        if (!PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            WaitMessage();
            continue;
        }
        // PeekMessage, unlike GetMessage, does not report WM_QUIT through its result, so the test
        // is made by hand.
        if (msg.message == WM_QUIT) break;
        // A key taken as an accelerator has already become a command; dispatching it too would
        // make it act twice.
        if (!TranslateAccelerator(s.main, s.keys, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    if (s.bold) DeleteObject(s.bold);
    if (s.regular) DeleteObject(s.regular);
    // Each slot is zeroed as its cursor is destroyed, so no dead handle stays in the state.
    for (HCURSOR& c : s.tool_cursors)
        if (c) DestroyCursor(std::exchange(c, HCURSOR(0)));
    for (HCURSOR& c : s.wait_cursors)
        if (c) DestroyCursor(std::exchange(c, HCURSOR(0)));
    s.cache.close();
    Ctl3dUnregister(inst);
    // msg still holds the WM_QUIT that ended the loop; its wParam is the exit code.
    return int(msg.wParam);
}
