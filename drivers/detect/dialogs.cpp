// The detection, error, selection and information dialogs of DETECT, and the detection loop.
#include "dialog_ids.h"
#include "internal.h"

#include <ctl3d.h>
#include <gdi.h>
#include <kernel.h>
#include <kestro/resources.h>
#include <kscore.h>
#include <kshelp.h>
#include <user.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace detect {

std::string text(UINT id) {
    char buf[256] = {};
    int n = LoadString(instance(), id, buf, sizeof buf);
    // Before the library's start entry has run, the texts are found by module.
    if (n <= 0) n = kestro::resources::load_string("DETECT", id, buf, sizeof buf);
    // A text that is found in neither way gives an empty string; the clamp keeps a negative length
    // from turning into a huge size.
    return std::string(buf, size_t(std::max(0, n)));
}

namespace {

constexpr UINT kTimerId = 1000;
constexpr int kPictures = 7;
constexpr DWORD kFoundPause = 1000;

// Passes a string as a message parameter. Temporaries such as text(id).c_str() are fine here,
// because SendDlgItemMessage returns only after the control has handled the message and the
// temporary lives to the end of the full expression.
LPARAM str(const char* s) {
    return reinterpret_cast<LPARAM>(s);
}
LRESULT item(HWND dlg, int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
    return SendDlgItemMessage(dlg, id, msg, wp, lp);
}

void centre_on_desktop(HWND dlg) {
    RECT r;
    GetWindowRect(dlg, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(dlg, 0, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// What one detection keeps besides the probe: the caller's flags and the moving icon.
struct Detection {
    ModemDetectResult* block = nullptr;
    int16_t port = 0;
    WORD flags = 0;
    HWND window = 0;
    HICON icons[kPictures] = {};
    int x = 0;
    // Direction of the walk; it also decides which icons draw_picture takes for pictures 1 and 2.
    bool right = true;
    int picture = -1; // none shown yet
    bool toggle = false;
    DWORD hold_until = 0; // the found-modem picture stays this long
};
// Shared by the dialog procedure and the drawing code, and started afresh by detection_loop for
// every attempt.
Detection g_det;

bool setup_mode() {
    return g_det.flags & DETECT_SETUP;
}
bool traffic() {
    return g_det.flags & DETECT_TRAFFIC;
}

// Called by the probe with a line to show; `what` is used directly as the id of the control. Once
// the dialog is destroyed the window is 0 and further lines are dropped.
void CALLBACK probe_view(int16_t what, LPCSTR line) {
    if (g_det.window) SetDlgItemText(g_det.window, what, line);
}

// Draws a picture at the present position and then moves the position for the next drawing. Only
// pictures 1 and 2, the walking ones, move; the others stand where the walk stopped.
void draw_picture(HWND dlg, int picture) {
    HWND area = GetDlgItem(dlg, IDC_DET_ANIMATION);
    if (!area) return;
    RECT rc;
    GetClientRect(area, &rc);
    int icon = picture + 1;
    // Icons are numbered from 1. Walking right, pictures 1 and 2 are icons 2 and 3; walking left
    // they are 6 and 7. The other pictures are simply one higher, so picture 4 is icon 5.
    if (picture == 1 || picture == 2) icon = g_det.right ? picture + 1 : picture + 5;
    HDC dc = GetDC(area);
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    // Wipes the whole area first, or the icon would leave its earlier positions behind.
    FillRect(dc, &rc, face);
    DeleteObject(face);
    if (HICON h = g_det.icons[icon - 1]) DrawIcon(dc, g_det.x, 0, h);
    ReleaseDC(area, dc);
    if (picture != 1 && picture != 2) return;
    // Leaves 32 pixels for the icon itself. In an area 200 wide the limit is 168: at x = 160
    // another step would reach 170, so the icon only turns round and stays at 160 for one more
    // drawing.
    const int limit = rc.right - 32;
    if (g_det.right) {
        if (g_det.x + 10 > limit)
            g_det.right = false;
        else
            g_det.x += 10;
    } else {
        g_det.x -= 10;
        if (g_det.x <= 0) {
            g_det.x = 0;
            g_det.right = true;
        }
    }
}

// Chooses the picture from the step the probe has reached and draws only on a change, so the icon
// also moves only then. Step 52 tells whether the current port has a modem, and picture 3 for a
// found one starts the pause that DETECTMODEMDLG waits out.
void move_icon(HWND dlg) {
    const int step = DETECTPROBESTEP();
    int picture;
    if (step == 0) {
        picture = 0;
    } else if (step == 52) {
        picture = g_det.block[probe_port_index()].Port > 0 ? 3 : 0;
    } else if (step >= 53) {
        picture = 4;
    } else if (g_det.picture != 1 && g_det.picture != 2) {
        picture = 1;
        g_det.toggle = false;
    } else {
        // 1 and 2 take turns, each for two ticks.
        g_det.toggle = !g_det.toggle;
        picture = g_det.toggle ? g_det.picture : 3 - g_det.picture;
    }
    if (picture == g_det.picture) return;
    draw_picture(dlg, picture);
    g_det.picture = picture;
    if (picture == 3) g_det.hold_until = GetTickCount() + kFoundPause;
}

// The 3-D look of a dialog, taken on opening and given back when it is destroyed.
void take_3d(HWND dlg) {
    Ctl3dRegister(instance());
    Ctl3dSubclassDlg(dlg, CTL3D_ALL);
}
// Must be called once for each take_3d, which is why the dialogs test the same set-up condition on
// opening and in WM_DESTROY.
void end_3d() {
    Ctl3dUnregister(instance());
}

void show_error(HWND owner, UINT id) {
    MessageBox(owner, text(id).c_str(), text(350).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// ---- the selection and information dialogs ----

std::string uart_text(int16_t kind) {
    if (kind == 1) return " (16550A UART)";
    if (kind == 2) return " (8250/16450 UART)";
    return {};
}

void fill_ati(HWND dlg, int id, const char answers[10][82]) {
    item(dlg, id, LB_RESETCONTENT);
    for (int i = 0; i < 10; ++i) {
        // An answer holds at most 81 characters and its end; with the six of "ATI0: " the line
        // needs 88 bytes at most. The precision also keeps the read inside the array if an answer
        // fills it without a closing zero.
        char line[100];
        std::snprintf(line, sizeof line, "ATI%d: %.81s", i, answers[i]);
        item(dlg, id, LB_ADDSTRING, 0, str(line));
    }
}

void set_speed(HWND dlg, int id, WORD speed) {
    // A speed of 0 is shown as an empty field. select_ok relies on this: an empty field does not
    // read as a number, so the entry keeps its value.
    if (speed)
        SetDlgItemInt(dlg, id, speed, FALSE);
    else
        SetDlgItemText(dlg, id, "");
}

struct Selection {
    ModemDetectResult* block = nullptr;
    bool cas = false;
};
Selection g_sel;

// Finds the entry through the item data, which select_init sets to the index in the block. The
// index kDetectPorts is allowed, because the CAS entry follows those of the ports.
ModemDetectResult* selected_entry(HWND dlg) {
    const LRESULT i = item(dlg, IDC_SEL_PORT, CB_GETCURSEL);
    if (i == CB_ERR) return nullptr;
    const LRESULT data = item(dlg, IDC_SEL_PORT, CB_GETITEMDATA, WPARAM(i));
    if (data < 0 || data > kDetectPorts) return nullptr;
    return &g_sel.block[data];
}

// Refills the modem list with the names of one type and selects the entry's modem. It also writes
// to the entry: an empty name, or one that is not in the list, is replaced by the first name of
// the type. A type outside 0 to 3, such as CB_ERR from an empty selection, leaves everything as it
// is.
void fill_modems(HWND dlg, ModemDetectResult* e, int type) {
    if (type < 0 || type > 3) return;
    std::string kestro_ini, inf;
    if (!find_modem_list(dlg, kestro_ini, inf, true)) return;
    item(dlg, IDC_SEL_MODEM, CB_RESETCONTENT);
    std::vector<std::string> names;
    for (const ModemListEntry& m : modem_list(inf))
        if (m.ModemType == type) {
            names.push_back(m.ModemName);
            item(dlg, IDC_SEL_MODEM, CB_ADDSTRING, 0, str(m.ModemName));
        }
    if (!e) return;
    if (!e->ModemName[0] && !names.empty())
        std::snprintf(e->ModemName, sizeof e->ModemName, "%s", names[0].c_str());
    LRESULT at = CB_ERR;
    // The stored name may fill its array without a closing zero, so its length is bounded here and
    // used for the comparison.
    const size_t len = strnlen(e->ModemName, sizeof e->ModemName);
    // Compares just the first `len` characters and ignores case, so a stored "abc" finds "ABC
    // 144". The first hit wins, which makes the order of the list matter for names with the same
    // beginning.
    for (size_t i = 0; i < names.size() && at == CB_ERR; ++i)
        if (lstrcmpi(names[i].substr(0, len).c_str(), std::string(e->ModemName, len).c_str()) == 0)
            at = LRESULT(i);
    if (at == CB_ERR) {
        at = 0;
        if (!names.empty())
            std::snprintf(e->ModemName, sizeof e->ModemName, "%s", names[0].c_str());
    }
    item(dlg, IDC_SEL_MODEM, CB_SETCURSEL, WPARAM(at));
}

// Shows an entry without changing it; the modem list is left to fill_modems. Without an entry, the
// fields are cleared and the first type is selected.
void show_entry(HWND dlg, const ModemDetectResult* e) {
    if (!e) {
        item(dlg, IDC_SEL_TYPE, CB_SETCURSEL, 0);
        for (int id : {IDC_SEL_TXSPEED, IDC_SEL_RXSPEED, IDC_SEL_EXTRA})
            SetDlgItemText(dlg, id, "");
        item(dlg, IDC_SEL_ATI, LB_RESETCONTENT);
        return;
    }
    if (e->ModemType < 4) item(dlg, IDC_SEL_TYPE, CB_SETCURSEL, WPARAM(e->ModemType));
    set_speed(dlg, IDC_SEL_TXSPEED, e->MaxTxSpeed);
    set_speed(dlg, IDC_SEL_RXSPEED, e->MaxRxSpeed);
    fill_ati(dlg, IDC_SEL_ATI, e->Ati);
    // The CAS item shows the copy of a port's entry without that port's texts.
    const bool cas = e == &g_sel.block[kDetectPorts];
    std::string extra;
    if (e->Port == -1)
        extra = text(362);
    else if (cas)
        extra.clear();
    else if (e->VoiceFlag)
        extra = text(364);
    else if (e->Port >= 1 && e->Port <= 4)
        extra = text(363);
    // Port -1 marks a CAS entry that was not filled from a port, so the UART is added for real COM
    // ports only.
    if (!cas && e->Port >= 1 && e->Port <= 4) extra += uart_text(e->UartKind);
    SetDlgItemText(dlg, IDC_SEL_EXTRA, extra.c_str());
}

// Prepares the lists from the block, which must have room for kDetectPorts + 1 entries, as the
// last one is written here for CAS.
void select_init(HWND dlg, ModemDetectResult* block) {
    EnableMenuItem(GetSystemMenu(dlg, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    g_sel.block = block;
    g_sel.cas = cas_installed();
    int chosen = -1;
    // The first port with a modem is taken, but with CAS installed a later port of type 3 replaces
    // it. If the first port has type 0 and the third type 3, the choice moves from index 0 to 2.
    for (int i = 0; i < kDetectPorts; ++i)
        if (block[i].Port > 0) {
            if (chosen < 0)
                chosen = i;
            else if (g_sel.cas && block[i].ModemType == 3)
                chosen = i;
        }
    // The CAS entry starts as a copy of the chosen port, so it has speeds, name and answers to
    // show; its type is then fixed at 3 whatever the port had. Without a found port it is marked
    // with Port -1.
    ModemDetectResult& cas = block[kDetectPorts];
    if (g_sel.cas && chosen >= 0)
        cas = block[chosen];
    else
        cas.Port = -1;
    cas.ModemType = 3;
    for (int i = 0; i <= kDetectPorts; ++i) {
        const LRESULT at =
            item(dlg, IDC_SEL_PORT, CB_ADDSTRING, 0, str(text(801 + UINT(i)).c_str()));
        // Ties the list item to its index in the block; selected_entry and select_ok both read it
        // back instead of trusting the position in the list.
        item(dlg, IDC_SEL_PORT, CB_SETITEMDATA, WPARAM(at), i);
    }
    // CAS is offered first when it is installed, otherwise the chosen port, and the first port
    // when nothing was found.
    const int shown = g_sel.cas ? kDetectPorts : std::max(chosen, 0);
    item(dlg, IDC_SEL_PORT, CB_SETCURSEL, WPARAM(shown));
    for (UINT t = 700; t <= 703; ++t)
        item(dlg, IDC_SEL_TYPE, CB_ADDSTRING, 0, str(text(t).c_str()));
    ModemDetectResult* e = &block[shown];
    show_entry(dlg, e);
    fill_modems(dlg, e, e->ModemType);
    SetDlgItemText(dlg, IDC_SEL_NOTE, text(305).c_str());
    centre_on_desktop(dlg);
}

// Copies the fields into the selected entry and closes the dialog. Without a type or a port it
// reports the error and leaves the dialog open.
void select_ok(HWND dlg) {
    const LRESULT type = item(dlg, IDC_SEL_TYPE, CB_GETCURSEL);
    if (type == CB_ERR) {
        show_error(dlg, 304);
        return;
    }
    ModemDetectResult* e = selected_entry(dlg);
    const LRESULT port = item(dlg, IDC_SEL_PORT, CB_GETCURSEL);
    if (!e || port == CB_ERR) {
        show_error(dlg, 304);
        return;
    }
    e->ModemType = int16_t(type);
    BOOL ok = FALSE;
    UINT speed = GetDlgItemInt(dlg, IDC_SEL_TXSPEED, &ok, FALSE);
    if (ok) e->MaxTxSpeed = WORD(speed);
    speed = GetDlgItemInt(dlg, IDC_SEL_RXSPEED, &ok, FALSE);
    if (ok) e->MaxRxSpeed = WORD(speed);
    GetDlgItemText(dlg, IDC_SEL_MODEM, e->ModemName, sizeof e->ModemName);
    // Returns the index plus one, so that 0 stays free for cancel. The first port, index 0, comes
    // back as 1, which DETECTMODEM also stores as the port number.
    EndDialog(dlg, int(item(dlg, IDC_SEL_PORT, CB_GETITEMDATA, WPARAM(port))) + 1);
}

// Gives the list a horizontal scroll range when its longest line does not fit. The list must be
// filled first, since the present lines are measured.
void widen_list(HWND dlg, int id) {
    HWND list = GetDlgItem(dlg, id);
    HDC dc = GetDC(list);
    // Measures with the list's own font; the font a fresh device context carries would give other
    // widths.
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessage(list, WM_GETFONT, 0, 0)));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    int widest = 0;
    const int n = int(SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char line[128] = {};
        SendMessage(list, LB_GETTEXT, WPARAM(i), str(line));
        widest = std::max(widest, int(LOWORD(GetTextExtent(dc, line, int(std::strlen(line))))));
    }
    if (old) SelectObject(dc, old);
    ReleaseDC(list, dc);
    RECT rc;
    GetClientRect(list, &rc);
    const int extent = widest + tm.tmAveCharWidth;
    if (extent > rc.right) SendMessage(list, LB_SETHORIZONTALEXTENT, WPARAM(extent), 0);
}

// Fills the information dialog from the given entry or, when it is null, from the saved hardware
// profile and the ATI answers in the [Modem] section of the ini file.
void info_init(HWND dlg, const ModemDetectResult* e) {
    REGISTERHELP();
    SetProp(dlg, "HELP_PROPERTY", 6960);
    // Declared outside the branch because `e` may point to it until the end of the function.
    ModemDetectResult saved{};
    if (!e) {
        HardwareProfile hw{};
        GETHARDWAREPROFILE(&hw);
        saved.Port = hw.Port;
        saved.ModemType = hw.ModemType;
        saved.MaxTxSpeed = WORD(hw.MaxTxSpeed);
        saved.MaxRxSpeed = WORD(hw.MaxRxSpeed);
        saved.VoiceFlag = hw.VoiceType;
        saved.UartKind = hw.UARTModel;
        std::snprintf(saved.ModemName, sizeof saved.ModemName, "%.81s", hw.Modem);
        std::string kestro_ini, inf;
        if (find_modem_list(0, kestro_ini, inf, false))
            for (int i = 0; i < 10; ++i) {
                char key[8];
                std::snprintf(key, sizeof key, "ATI%d", i);
                GetPrivateProfileString("Modem", key, "", saved.Ati[i], sizeof saved.Ati[i],
                                        kestro_ini.c_str());
            }
        e = &saved;
    }
    char port[8] = "";
    if (e->Port >= 1 && e->Port <= 4)
        std::snprintf(port, sizeof port, "COM%d", e->Port);
    else if (e->Port == 5)
        std::snprintf(port, sizeof port, "%s", text(703).c_str());
    SetDlgItemText(dlg, IDC_INFO_PORT, port);
    SetDlgItemText(dlg, IDC_INFO_MODEM,
                   std::string(e->ModemName, strnlen(e->ModemName, 82)).c_str());
    std::string extra = text(e->VoiceFlag ? 360 : 361);
    if (e->Port >= 1 && e->Port <= 4) extra += uart_text(e->UartKind);
    SetDlgItemText(dlg, IDC_INFO_EXTRA, extra.c_str());
    SetDlgItemText(dlg, IDC_INFO_TYPE,
                   e->ModemType >= 0 && e->ModemType <= 3 ? text(700 + UINT(e->ModemType)).c_str()
                                                          : "");
    set_speed(dlg, IDC_INFO_TXSPEED, e->MaxTxSpeed);
    set_speed(dlg, IDC_INFO_RXSPEED, e->MaxRxSpeed);
    fill_ati(dlg, IDC_INFO_ATI, e->Ati);
    widen_list(dlg, IDC_INFO_ATI);
}

// The detection dialog over and over while the user asks for a retry; the found-port mask,
// 0 when nothing was found, below 0 when cancelled.
int16_t detection_loop(HWND owner, ModemDetectResult* block, int16_t port, WORD flags) {
    for (;;) {
        // A retry starts with fresh icon, direction and pause; the block is passed on as the
        // previous attempt left it.
        g_det = Detection{};
        g_det.block = block;
        g_det.port = port;
        g_det.flags = flags;
        const int found = DialogBoxParam(instance(), "DetectDlg", owner, DETECTMODEMDLG, 0);
        if (found > 0) return int16_t(found);
        // The result goes along as the dialog parameter, which lets the error dialog tell a
        // cancelled search (below 0) from one that found nothing (0). Only 1 means retry, so a
        // dialog that cannot be opened ends the loop too.
        if (DialogBoxParam(instance(), "ModemError", owner, MODEMERRORDLG, found) != 1)
            return int16_t(found);
    }
}

} // namespace

} // namespace detect

using namespace detect;

namespace {
// The probe's state is one for all programs: a second detection waits for none.
bool g_detecting = false;
// Sets the flag for the duration of a scope, so every return of DETECTMODEM after this point
// clears it. The dialogs run message loops, during which another call can arrive.
struct Busy {
    Busy() { g_detecting = true; }
    ~Busy() { g_detecting = false; }
};
} // namespace

// Works in two ways. Without DETECT_SETUP the caller must bring a block, which is filled and stays
// the caller's, and the result is 1. With it, the block is made here if none is given, the user
// then selects a modem and 1 means that it was saved; a block passed in is freed here as well.
EXPORT DWORD DETECTMODEM(HWND owner, WORD flags, int16_t port, HGLOBAL handle) {
    // A port number above the supported ones gives the flags in the high word, so flags of 0x0001
    // return 0x00010000, and no detection runs.
    if (port > kDetectPorts) return DWORD(flags) << 16;
    if (port < 0 || g_detecting) return 0;
    const Busy busy;
    const bool setup = flags & DETECT_SETUP;
    if (!handle) {
        if (!setup) return 0;
        handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kDetectBlockSize);
        if (!handle) return 0;
    }
    auto* block = static_cast<ModemDetectResult*>(GlobalLock(handle));
    if (!block) {
        if (setup) GlobalFree(handle);
        return 0;
    }
    // The return value is not needed: the findings are in the block, where a found modem has a
    // Port above 0. In set-up the selection follows even after a cancelled search, so the user can
    // still choose by hand.
    detection_loop(owner, block, port, flags);
    // Unlocked before the resize, since a locked block cannot be moved to grow; the old pointer is
    // invalid from then on and is fetched again.
    GlobalUnlock(handle);
    if (!setup) return 1; // the filled block stays the caller's

    DWORD result = 0;
    // The larger block adds room for the CAS entry behind the ports, cleared to zero. If it cannot
    // grow, the old handle stays valid and is freed at the end with a result of 0.
    HGLOBAL grown = GlobalReAlloc(handle, kSelectBlockSize, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (grown) {
        handle = grown;
        block = static_cast<ModemDetectResult*>(GlobalLock(handle));
        if (block) {
            const int chosen = DialogBoxParam(instance(), "SelectDlg", owner, SELECTMODEMDLG,
                                              reinterpret_cast<LPARAM>(block));
            if (chosen > 0) {
                ModemDetectResult& e = block[chosen - 1];
                // The user may pick a port where nothing was detected, so the port is set from the
                // choice before saving.
                e.Port = int16_t(chosen);
                if (SAVEDETECTEDMODEM(&e))
                    result = 1;
                else
                    show_error(owner, 303);
            }
            GlobalUnlock(handle);
        }
    }
    GlobalFree(handle);
    return result;
}

EXPORT void DISPLAYMODEMINFO(HWND owner, const ModemDetectResult* entry) {
    DialogBoxParam(instance(), "InfoDlg", owner, MODEMINFODLG, reinterpret_cast<LPARAM>(entry));
}

// Runs the probe from a timer, one DETECTPROBETICK per tick, so the desktop stays alive during the
// search. The dialog ends with the probe's found value, or with -1 on cancel or when no timer is
// available.
EXPORT BOOL CALLBACK DETECTMODEMDLG(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        g_det.window = dlg;
        for (int i = 0; i < kPictures; ++i)
            g_det.icons[i] = LoadIcon(instance(), MAKEINTRESOURCE(i + 1));
        if (setup_mode())
            centre_on_desktop(dlg);
        else
            take_3d(dlg);
        if (traffic()) {
            SetDlgItemText(dlg, IDC_DET_OUT_LABEL, text(202).c_str());
            SetDlgItemText(dlg, IDC_DET_IN_LABEL, text(203).c_str());
        }
        ShowWindow(GetDlgItem(dlg, IDC_DET_ANIMATION), traffic() ? SW_HIDE : SW_SHOWNORMAL);
        if (!SetTimer(dlg, kTimerId, 2, nullptr)) {
            MessageBox(dlg, text(200).c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
            EndDialog(dlg, -1);
            return TRUE;
        }
        // Started last: its callback writes into the dialog through g_det.window, and its steps
        // advance on the timer that has just been set.
        DETECTPROBESTART(g_det.block, g_det.port, g_det.flags, probe_view);
        return TRUE;
    case WM_TIMER:
        if (wp != kTimerId) return FALSE;
        if (g_det.hold_until) {
            // The found-modem picture stays for a while without holding up the desktop.
            if (int32_t(GetTickCount() - g_det.hold_until) < 0) return TRUE;
            g_det.hold_until = 0;
            // Goes back to walking without calling move_icon: the probe has stood still during the
            // pause, so the step would still choose picture 3 and start the pause again.
            draw_picture(dlg, 1);
            g_det.picture = 1;
            g_det.toggle = false;
        } else if (!traffic()) {
            move_icon(dlg);
            // The pause has just begun, so the probe gets no tick and stays at the port whose
            // modem is shown.
            if (g_det.hold_until) return TRUE;
        }
        if (!DETECTPROBETICK()) {
            KillTimer(dlg, kTimerId);
            EndDialog(dlg, DETECTPROBEFOUND());
        }
        return TRUE;
    case WM_COMMAND:
        if (wp == IDCANCEL) {
            // The probe is stopped before the dialog goes; -1 is what makes the error dialog show
            // its text for a cancelled search.
            DETECTPROBECANCEL();
            KillTimer(dlg, kTimerId);
            EndDialog(dlg, -1);
            return TRUE;
        }
        return FALSE;
    case WM_CTLCOLOR:
        return setup_mode() ? FALSE : BOOL(Ctl3dCtlColorEx(msg, wp, lp));
    case WM_DESTROY:
        KillTimer(dlg, kTimerId);
        g_det.window = 0;
        if (!setup_mode()) end_3d();
        return FALSE;
    }
    return FALSE;
}

EXPORT BOOL CALLBACK MODEMERRORDLG(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        // `lp` is the result of the detection dialog, passed on by detection_loop: below 0 for a
        // cancelled search, 0 for one without a find.
        SetDlgItemText(dlg, IDC_ERR_TEXT, text(int16_t(lp) < 0 ? 351 : 352).c_str());
        if (setup_mode())
            centre_on_desktop(dlg);
        else
            take_3d(dlg);
        return TRUE;
    case WM_CTLCOLOR:
        return setup_mode() ? FALSE : BOOL(Ctl3dCtlColorEx(msg, wp, lp));
    case WM_DESTROY:
        if (!setup_mode()) end_3d();
        return FALSE;
    case WM_COMMAND:
        if (wp == IDC_ERR_RETRY || wp == IDOK) {
            EndDialog(dlg, 1);
            return TRUE;
        }
        if (wp == IDC_ERR_CANCEL || wp == IDCANCEL) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// Keeps the fields in step with the selected entry: a new port shows its entry and refills the
// modem list, and a new type is stored in the entry at once. Speeds reach the entry only through
// OK.
EXPORT BOOL CALLBACK SELECTMODEMDLG(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        select_init(dlg, reinterpret_cast<ModemDetectResult*>(lp));
        return TRUE;
    case WM_SYSCOMMAND:
        // Close is not offered: the choice ends with OK (or Escape).
        if ((wp & 0xFFF0) == SC_CLOSE) {
            SetWindowLong(dlg, DWL_MSGRESULT, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        return TRUE;
    case WM_COMMAND: {
        // In the 16-bit message layout the notification code is the high word of `lp`, and `wp`
        // holds the control id alone.
        const WORD notify = HIWORD(lp);
        switch (wp) {
        case IDC_SEL_PORT:
            if (notify == CBN_SELCHANGE) {
                ModemDetectResult* e = selected_entry(dlg);
                show_entry(dlg, e);
                if (e)
                    fill_modems(dlg, e, e->ModemType);
                else
                    item(dlg, IDC_SEL_MODEM, CB_RESETCONTENT);
            }
            return TRUE;
        case IDC_SEL_TYPE:
            if (notify == CBN_SELCHANGE) {
                const int type = int(item(dlg, IDC_SEL_TYPE, CB_GETCURSEL));
                ModemDetectResult* e = selected_entry(dlg);
                if (e) e->ModemType = int16_t(type);
                fill_modems(dlg, e, type);
            }
            return TRUE;
        case IDC_SEL_MODEM:
            if (notify == CBN_SELCHANGE) {
                ModemDetectResult* e = selected_entry(dlg);
                const LRESULT i = item(dlg, IDC_SEL_MODEM, CB_GETCURSEL);
                if (e && i != CB_ERR)
                    item(dlg, IDC_SEL_MODEM, CB_GETLBTEXT, WPARAM(i), str(e->ModemName));
            }
            return TRUE;
        case IDOK:
            select_ok(dlg);
            return TRUE;
        case IDCANCEL:
            // Ends with 0, on which DETECTMODEM saves nothing and frees the block.
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}

EXPORT BOOL CALLBACK MODEMINFODLG(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        take_3d(dlg);
        info_init(dlg, reinterpret_cast<const ModemDetectResult*>(lp));
        return TRUE;
    case WM_CTLCOLOR:
        return BOOL(Ctl3dCtlColorEx(msg, wp, lp));
    case WM_COMMAND:
        if (wp == IDOK || wp == IDCANCEL) {
            EndDialog(dlg, int(wp));
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        // Gives back what info_init and take_3d took, in reverse order; the property has to be
        // removed before the window is gone.
        RemoveProp(dlg, "HELP_PROPERTY");
        UNREGISTERHELP();
        end_3d();
        return FALSE;
    }
    return FALSE;
}
