// The Cover Page dialog and its Variables dialog.
#include "message.h"
#include "startup/library.h"

#include <commdlg.h>
#include <gdi.h>
#include <ksdialog.h>
#include <kscore.h>
#include <ksjobs.h>

#include <cstdio>
#include <cstring>

namespace ksdialog {
namespace {

enum : int {
    kLogo = 9701,
    kLogoFile = 9702,
    kLogoSelect = 9709,
    kSign = 106,
    kSignFile = 107,
    kSignSelect = 9710,
    kMessage = 9703,
    kOpen = 9704,
    kNew = 9705,
    kLast = 9706,
    kSaveAs = 9717,
    kVariables = 9712,
    kFont = 9714,
    kOk = 9707,
    kCancel = 9708,
    kVariableList = 140,
};

// The state of one run of the Cover Page dialog. It lives on the stack of SETUPCOVERPAGEDIALOGBOX,
// which is enough because DialogBoxParam does not return before the dialog has closed.
struct Cover {
    // When true, init does not load the message file named in the profile, so the edit starts
    // empty.
    bool first = false;
    CoverProfile profile{};
    alignas(8) LOGFONT font{};
    // The font now selected into the message edit. It is owned here: set_font deletes the one it
    // replaces, and WM_DESTROY deletes the last.
    HFONT hfont = 0;
    // The edit's own window procedure, null until init has put COVEREDITPROC in its place.
    WNDPROC edit_proc = nullptr;
};

Cover* g_cover = nullptr; // the open Cover Page dialog's state, for its edit's subclass

std::string caption() {
    return text(9042);
}

void warn(HWND dlg, const std::string& t) {
    box(dlg, t, caption(), MB_OK | MB_ICONEXCLAMATION);
}

// Profile names are fixed 80-byte arrays that may be full without a terminator, so the length is
// bounded before the string is built.
std::string field(const char (&f)[80]) {
    return std::string(f, strnlen(f, 80));
}

// The buffer has one zeroed byte beyond the 80 asked for, which keeps a full value terminated.
std::string tx_path() {
    char buf[81] = {};
    GETKSPROFILEITEM(buf, 282, 80);
    return buf;
}

// The edit does not own its font. It gets the new one before the old is deleted, otherwise it
// could draw with a dead handle.
void set_font(HWND dlg, Cover& c) {
    HFONT f = CreateFontIndirect(&c.font);
    SendDlgItemMessage(dlg, kMessage, WM_SETFONT, WPARAM(f), TRUE);
    if (c.hfont) DeleteObject(c.hfont);
    c.hfont = f;
}

void follow_checks(HWND dlg) {
    const bool logo = IsDlgButtonChecked(dlg, kLogo), sign = IsDlgButtonChecked(dlg, kSign);
    EnableWindow(GetDlgItem(dlg, kLogoFile), logo);
    EnableWindow(GetDlgItem(dlg, kLogoSelect), logo);
    EnableWindow(GetDlgItem(dlg, kSignFile), sign);
    EnableWindow(GetDlgItem(dlg, kSignSelect), sign);
}

// An empty path or a file that does not open leaves the edit as it was. A file over the limit
// brings a warning, and its first part is still shown.
void load_into_edit(HWND dlg, const std::string& path) {
    if (path.empty()) return;
    const LoadedMessage m = load_message(path);
    if (!m.opened) return;
    if (m.cut) warn(dlg, format(9331, path.c_str()));
    SetDlgItemText(dlg, kMessage, m.text.c_str());
}

std::string edit_text(HWND dlg) {
    HWND e = GetDlgItem(dlg, kMessage);
    // Soft breaks become real ones in the text.
    SendMessage(e, EM_FMTLINES, TRUE, 0);
    // The length must be taken after EM_FMTLINES is on, because each soft break then counts as
    // three more characters (CR CR LF). stored_message later reduces them to CR LF.
    const int n = GetWindowTextLength(e);
    std::string s(size_t(n) + 1, '\0');
    GetWindowText(e, s.data(), n + 1);
    s.resize(std::strlen(s.c_str()));
    SendMessage(e, EM_FMTLINES, FALSE, 0);
    return s;
}

// Writes the edit into the file; 0 when text was written, else the MessageWrite code.
int save_message(HWND dlg, const std::string& path) {
    // kEmpty brings no warning here. save_as reports it, while ok treats it as a cover page
    // without a message.
    const MessageWrite w = write_message(path, edit_text(dlg));
    if (w == kCannotCreate) warn(dlg, format(9333, path.c_str()));
    if (w == kShortWrite) warn(dlg, format(9334, path.c_str()));
    return w;
}

// Returns true when the user chose a file. The dialog reads file as the initial name as well as
// writing the result to it, so callers pass a zeroed buffer. The filter needs two zero bytes at
// its end: the callers' literals spell out one and the compiler adds the other.
bool choose_file(HWND dlg, bool save, const char* title, const char* filter, const std::string& dir,
                 char (&file)[81]) {
    OPENFILENAME o{};
    o.lStructSize = kOpenFileName16Size;
    o.hwndOwner = dlg;
    o.lpstrFilter = filter;
    o.nFilterIndex = 1;
    o.lpstrFile = file;
    o.nMaxFile = 80;
    o.lpstrInitialDir = dir.c_str();
    o.lpstrTitle = title;
    o.Flags = OFN_HIDEREADONLY | OFN_SHOWHELP | OFN_PATHMUSTEXIST | (save ? 0 : OFN_FILEMUSTEXIST);
    return save ? GetSaveFileName(&o) : GetOpenFileName(&o);
}

// Drops a trailing backslash except from a drive root: "C:\FAX\" becomes "C:\FAX", while "C:\" has
// just three characters and stays whole.
std::string without_backslash(std::string dir) {
    if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
    return dir;
}

void select_bitmap(HWND dlg, int edit) {
    char file[81] = {};
    char windows[81] = {};
    GetWindowsDirectory(windows, 80);
    if (choose_file(dlg, false, "Open Message File", "Bitmap Files(*.bmp)\0*.bmp\0", windows, file))
        SetDlgItemText(dlg, edit, file);
}

void open_message(HWND dlg) {
    char file[81] = {};
    if (choose_file(dlg, false, "Open Message File", "Message Files(*.msg)\0*.msg\0",
                    without_backslash(tx_path()), file))
        load_into_edit(dlg, file);
}

void save_as(HWND dlg) {
    char file[81] = {};
    if (!choose_file(dlg, true, "Save Message File", "Message Files(*.msg)\0*.msg\0",
                     without_backslash(tx_path()), file))
        return;
    if (save_message(dlg, file) == kEmpty) warn(dlg, text(9340));
}

// Passes its 40-byte buffer to the Variables dialog, which fills it before ending with 1. Any
// other result inserts nothing.
void insert_variable(HWND dlg) {
    char insert[40] = {};
    if (DialogBoxParam(instance(), MAKEINTRESOURCE(139), dlg,
                       reinterpret_cast<DLGPROC>(COVERPAGEMACRODLGPROC),
                       reinterpret_cast<LPARAM>(insert)) != 1)
        return;
    HWND e = GetDlgItem(dlg, kMessage);
    DWORD sel = DWORD(SendMessage(e, EM_GETSEL, 0, 0));
    // EM_GETSEL returns the start in the low word and the end in the high word. Setting both to
    // the end keeps marked text from being replaced: with characters 5 to 9 marked, the caret goes
    // to 9 and the variable follows the marked text.
    SendMessage(e, EM_SETSEL, 0, MAKELONG(HIWORD(sel), HIWORD(sel)));
    SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(insert));
}

void choose_font(HWND dlg, Cover& c) {
    // CF_PRINTERFONTS lists the fonts of the device behind hDC, so an information context on the
    // fax driver is opened for it. Without one there is nothing to list and the font stays.
    HDC ic = CreateIC("KSPRO", "Kestro Pro Driver", "NONE:", nullptr);
    if (!ic) return;
    // ChooseFont works on a copy, so cancelling leaves the current font unchanged.
    LOGFONT lf = c.font;
    CHOOSEFONT cf{};
    cf.lStructSize = kChooseFont16Size;
    cf.hwndOwner = dlg;
    cf.hDC = ic;
    cf.lpLogFont = &lf;
    cf.Flags = CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_FORCEFONTEXIST;
    if (ChooseFont(&cf)) {
        c.font = lf;
        set_font(dlg, c);
    }
    DeleteDC(ic);
}

// A bitmap file the cover page needs: named, and found on a drive.
bool check_bitmap(HWND dlg, bool on, int edit, char (&file)[80], UINT missing, UINT absent) {
    const std::string name = item_text(dlg, edit, 79);
    // The name is stored even when the box is off, so it is there again when the user turns the
    // bitmap back on.
    std::snprintf(file, sizeof file, "%s", name.c_str());
    if (!on) return true;
    if (name.empty()) {
        warn(dlg, text(missing));
        return false;
    }
    if (!file_exists(name)) {
        warn(dlg, text(absent));
        return false;
    }
    return true;
}

// Checks the input, writes the message file, then saves font and profile. A missing bitmap returns
// early with the dialog still open and nothing saved; the bits already changed in c.profile are
// worked out again at the next OK.
void ok(HWND dlg, Cover& c) {
    CoverProfile& p = c.profile;
    const bool logo = IsDlgButtonChecked(dlg, kLogo), sign = IsDlgButtonChecked(dlg, kSign);
    // In Control, 0x1 stands for the logo, 0x2 for the message and 0x4 for the signature; the
    // other bits are carried over. With the logo checked, 0x6 becomes 0x7.
    p.Control = int16_t(logo ? p.Control | 0x1 : p.Control & ~0x1);
    if (!check_bitmap(dlg, logo, kLogoFile, p.LogoFile, 9336, 9337)) return;
    p.Control = int16_t(sign ? p.Control | 0x4 : p.Control & ~0x4);
    if (!check_bitmap(dlg, sign, kSignFile, p.SignatureFile, 9338, 9339)) return;
    // The default file is taken just when no message is active and no name is known; a name from
    // the profile is kept and overwritten.
    if (!(p.Control & 0x2) && !p.MesgFile[0])
        std::snprintf(p.MesgFile, sizeof p.MesgFile, "%s",
                      join_path(tx_path(), "KSCOVER.MSG").c_str());
    // The message bit is set when text reached the file completely. An empty edit or a failed
    // write clears it.
    if (save_message(dlg, field(p.MesgFile)) == 0)
        p.Control |= 0x2;
    else
        p.Control &= ~0x2;
    HDC dc = GetDC(dlg);
    SETFONT(dc, &c.font, 1);
    ReleaseDC(dlg, dc);
    SETCOVERPROFILE(&p);
    // Ends with 8 or 0 after OK, against -1 for Cancel. Dial Fax tells the three apart.
    EndDialog(dlg, p.Control & 0x8);
}

void init(HWND dlg, Cover* c) {
    open_dialog(dlg, 7004);
    set_state(dlg, c);
    if (!GETCOVERPROFILE(&c->profile)) {
        EndDialog(dlg, 0);
        return;
    }
    const CoverProfile& p = c->profile;
    CheckDlgButton(dlg, kLogo, (p.Control & 0x1) ? 1 : 0);
    CheckDlgButton(dlg, kSign, (p.Control & 0x4) ? 1 : 0);
    // 79 characters leave room for the terminator in the profile's 80-byte fields.
    SendDlgItemMessage(dlg, kLogoFile, EM_LIMITTEXT, 79, 0);
    SendDlgItemMessage(dlg, kSignFile, EM_LIMITTEXT, 79, 0);
    SetDlgItemText(dlg, kLogoFile, field(p.LogoFile).c_str());
    SetDlgItemText(dlg, kSignFile, field(p.SignatureFile).c_str());
    follow_checks(dlg);
    SendDlgItemMessage(dlg, kMessage, EM_LIMITTEXT, 4096, 0);
    HDC dc = GetDC(dlg);
    GETFONT(dc, &c->font, 1);
    ReleaseDC(dlg, dc);
    set_font(dlg, *c);
    // COVEREDITPROC finds the previous procedure through g_cover, so this is set before the edit
    // is subclassed.
    g_cover = c;
    c->edit_proc = reinterpret_cast<WNDPROC>(SetWindowLong(
        GetDlgItem(dlg, kMessage), GWL_WNDPROC, reinterpret_cast<LPARAM>(COVEREDITPROC)));
    // Posted rather than sent, so the message file is loaded after WM_INITDIALOG has finished.
    if (!c->first) PostMessage(dlg, WM_COMMAND, kLast, 0);
}

} // namespace
} // namespace ksdialog

using namespace ksdialog;

int16_t SETUPCOVERPAGEDIALOGBOX(HWND owner, LONG first) {
    Cover c;
    c.first = LOWORD(first) != 0;
    return int16_t(DialogBoxParam(instance(), MAKEINTRESOURCE(9700), owner,
                                  reinterpret_cast<DLGPROC>(SETUPCOVERPAGEDLGPROC),
                                  reinterpret_cast<LPARAM>(&c)));
}

BOOL CALLBACK SETUPCOVERPAGEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    Cover* c = state<Cover>(dlg);
    switch (msg) {
    case WM_INITDIALOG:
        init(dlg, reinterpret_cast<Cover*>(lp));
        return TRUE;
    case WM_COMMAND:
        // Controls can send WM_COMMAND before init has attached the state.
        if (!c) return FALSE;
        switch (wp) {
        case kLogo:
        case kSign:
            follow_checks(dlg);
            return TRUE;
        case kLogoSelect:
            select_bitmap(dlg, kLogoFile);
            return TRUE;
        case kSignSelect:
            select_bitmap(dlg, kSignFile);
            return TRUE;
        case kOpen:
            open_message(dlg);
            return TRUE;
        case kNew:
            SetDlgItemText(dlg, kMessage, "");
            return TRUE;
        case kLast:
            load_into_edit(dlg, field(c->profile.MesgFile));
            return TRUE;
        case kSaveAs:
            save_as(dlg);
            return TRUE;
        case kVariables:
            insert_variable(dlg);
            return TRUE;
        case kFont:
            choose_font(dlg, *c);
            return TRUE;
        case kOk:
        case IDOK:
            ok(dlg, *c);
            return TRUE;
        case kCancel:
        case IDCANCEL:
            EndDialog(dlg, -1);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (c) {
            // The edit still exists during WM_DESTROY. It lets go of the font before the font is
            // deleted, and gets its own procedure back before g_cover is cleared, because
            // COVEREDITPROC without g_cover falls back to DefWindowProc.
            SendDlgItemMessage(dlg, kMessage, WM_SETFONT, 0, FALSE);
            if (c->hfont) DeleteObject(c->hfont);
            c->hfont = 0;
            if (c->edit_proc)
                SetWindowLong(GetDlgItem(dlg, kMessage), GWL_WNDPROC,
                              reinterpret_cast<LPARAM>(c->edit_proc));
            if (g_cover == c) g_cover = nullptr;
        }
        close_dialog(dlg);
        drop_state(dlg);
        return FALSE;
    }
    return FALSE;
}

// Subclass of the message edit that makes Enter start a new line. Asking for all keys in
// WM_GETDLGCODE keeps the dialog manager from turning Enter into a press of the default button.
LRESULT CALLBACK COVEREDITPROC(HWND edit, UINT msg, WPARAM wp, LPARAM lp) {
    WNDPROC next = g_cover ? g_cover->edit_proc : nullptr;
    if (!next) return DefWindowProc(edit, msg, wp, lp);
    if (msg == WM_GETDLGCODE) return CallWindowProc(next, edit, msg, wp, lp) | DLGC_WANTALLKEYS;
    if (msg == WM_KEYDOWN && wp == VK_RETURN)
        SendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("\r\n"));
    // The line break is in; the character itself would add a second one.
    if (msg == WM_CHAR && wp == '\r') return 0;
    return CallWindowProc(next, edit, msg, wp, lp);
}

// Offers twelve variables and writes the chosen one into the caller's buffer, whose address
// arrives as the creation parameter and is kept as the dialog's state.
BOOL CALLBACK COVERPAGEMACRODLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        open_dialog(dlg, 7012);
        set_state(dlg, reinterpret_cast<void*>(lp));
        HWND list = GetDlgItem(dlg, kVariableList);
        SendMessage(list, WM_SETFONT, WPARAM(GetStockObject(SYSTEM_FIXED_FONT)), FALSE);
        // Labels and inserted texts run in parallel: row 3 shows text 9403 and inserts text 9423.
        // LB_INSERTSTRING places each row at its index without sorting, which this pairing depends
        // on.
        for (int i = 0; i < 12; ++i)
            SendMessage(list, LB_INSERTSTRING, WPARAM(i),
                        reinterpret_cast<LPARAM>(text(9400 + i).c_str()));
        SendMessage(list, LB_SETCURSEL, 0, 0);
        return TRUE;
    }
    case WM_COMMAND:
        if (wp == IDOK || (wp == kVariableList && HIWORD(lp) == LBN_DBLCLK)) {
            const int i = int(SendDlgItemMessage(dlg, kVariableList, LB_GETCURSEL, 0, 0));
            // LB_GETCURSEL is negative when no row is selected; the dialog then stays open.
            if (i < 0) return TRUE;
            // 40 is the size of the buffer in insert_variable, so a longer text is cut to 39
            // characters.
            std::snprintf(state<char>(dlg), 40, "%s", text(9420 + i).c_str());
            EndDialog(dlg, 1);
            return TRUE;
        }
        if (wp == IDCANCEL) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        close_dialog(dlg);
        drop_state(dlg);
        return FALSE;
    }
    return FALSE;
}
