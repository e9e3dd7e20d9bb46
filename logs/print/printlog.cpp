// PRINTLOG: the printer context, the options dialog, the cancel dialog and the print.
#include "kslogprt.h"
#include "logprint.h"

#include "commdlg.h"
#include "controls.h"
#include "ctl3d.h"
#include "gdi.h"
#include "kernel.h"
#include "kscore.h"
#include "ksdialog.h"
#include "ksgrid.h"
#include "kshelp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kestro::logprt {

// Returned by reference so that the module's start can set it. Until then it is 0.
HINSTANCE& instance() {
    static HINSTANCE i = 0;
    return i;
}

namespace {

constexpr const char* kCaption = "Kestro Professional for Windows";
constexpr const char* kSection = "Print Log";

// The settings every program that prints a log shares until the library goes.
struct Settings {
    Margins margins;
    // The numbers match the order of the radio buttons 3603 to 3606 and are stored as such in the
    // profile.
    int range = 1; // 1 all, 2 selected, 3 successful, 4 unsuccessful
    bool detail = false;
    LOGFONT font{}; // the face empty: the built-in font
    // Kept beside the font because lfHeight depends on the printer's resolution and has to be
    // worked out again from the points.
    int points = 8;
    bool inches = true;
};
Settings& settings() {
    static Settings s;
    return s;
}

// The state of one running PRINTLOG. It lives on that function's stack and is reached by the
// dialog and abort procedures through current().
struct Call {
    HWND owner = 0, table = 0;
    HDC dc = 0;
    int kind = 1;
    std::string driver, device, port;
    // Set by the cancel dialog, or when that dialog can't be created. The print notices it at its
    // next poll.
    bool cancel = false;
    HWND abort_dialog = 0;
    PRINTLOGSELECTCALLBACK select = nullptr;
    // The first face the printer offers that is not a symbol face. Arial stays if the enumeration
    // finds none.
    char face[LF_FACESIZE] = "Arial";
};
// The callbacks get no pointer of their own to the call, so they find it here. It is null between
// prints, which also lets PRINTLOG refuse a second one.
Call*& current() {
    static Call* c = nullptr;
    return c;
}

std::string profile_path() {
    char p[145] = "";
    // The entry in WIN.INI wins, and the product's own profile item is asked only when that entry
    // is empty.
    GetProfileString("Kestro Pro", "KestroIni", "", p, sizeof p);
    if (!p[0]) GETKSPROFILEITEM(p, PROFILE_PATH_ITEM, 144);
    return p;
}

void warn(HWND owner, const char* text) {
    MessageBox(owner, text, kCaption, MB_OK | MB_ICONEXCLAMATION);
}

// A printer that WIN.INI does not list is not there, whatever context the driver would give.
bool installed(const std::string& device) {
    char v[160] = "";
    GetProfileString("devices", device.c_str(), "", v, sizeof v);
    return v[0] != 0;
}

// The printer of the printer profile, or WIN.INI's default printer when the profile names none.
bool read_printer(Call& c) {
    PrinterProfile p{};
    GETPRINTERPROFILE(&p);
    c.driver = std::string(p.PrinterDriver, strnlen(p.PrinterDriver, sizeof p.PrinterDriver));
    c.device = std::string(p.PrinterDevice, strnlen(p.PrinterDevice, sizeof p.PrinterDevice));
    c.port = std::string(p.PrinterOutput, strnlen(p.PrinterOutput, sizeof p.PrinterOutput));
    // Device and driver must both be set for the profile to count. A profile printer that is not
    // installed fails here and does not fall back to the default.
    if (!c.device.empty() && !c.driver.empty()) return installed(c.device);
    char d[160] = "";
    GetProfileString("windows", "device", "", d, sizeof d);
    const std::string s = d;
    // The entry reads "device,driver,port": "Laser,DRV,LPT1:" gives the device Laser, the driver
    // DRV and the port LPT1:. With fewer than two commas there is no usable printer.
    const size_t a = s.find(','), b = a == std::string::npos ? a : s.find(',', a + 1);
    if (b == std::string::npos) return false;
    c.device = s.substr(0, a);
    c.driver = s.substr(a + 1, b - a - 1);
    c.port = s.substr(b + 1);
    return installed(c.device);
}

// Three significant digits keep the fields short: 0.5 * 100 / 36 shows as 1.39.
std::string with_digits(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3g", v);
    return b;
}

constexpr int kTop = 3614, kLeft = 3615, kRight = 3616, kBottom = 3617;

// Text that is not a number, or an empty field, reads as 0.
double read_field(HWND dlg, int id) {
    char b[32] = "";
    GetDlgItemText(dlg, id, b, sizeof b);
    return std::atof(b);
}

// Unit changes: out-of-range values fall back to the defaults of the new unit.
void convert_fields(HWND dlg, bool to_inches) {
    for (int id : {kTop, kLeft, kRight, kBottom}) {
        // Both limits are the same length, as 2.0 * 100 / 36 is 5.56. The defaults match too: 1.0
        // becomes 2.78 for the top and 0.5 becomes 1.39 for the other sides.
        double v = read_field(dlg, id);
        if (to_inches)
            v = v > 5.56 ? (id == kTop ? 1.0 : 0.5) : v * 36 / 100;
        else
            v = v > 2.0 ? (id == kTop ? 2.78 : 1.39) : v * 100 / 36;
        SetDlgItemText(dlg, id, with_digits(v).c_str());
    }
}

float margin_of(HWND dlg, int id, bool inches) {
    double v = read_field(dlg, id);
    if (v < 0) v = 0; // a negative margin would print off the page
    if (inches) return float(v > 2.0 ? (id == kTop ? 1.0 : 0.5) : v);
    return float(v > 5.56 ? (id == kTop ? 1.0 : 0.5) : v * 36 / 100);
}

void fill_panes(HWND dlg, const Call& c) {
    const std::string printer = c.device + " on " + c.port;
    SetDlgItemText(dlg, 3627, printer.c_str());
    const Settings& s = settings();
    // An empty face means no font has been set yet, so the face found on the printer is shown.
    const char* face = s.font.lfFaceName[0] ? s.font.lfFaceName : c.face;
    const char* style = s.font.lfWeight >= 700 ? (s.font.lfItalic ? "Bold Italic" : "Bold")
                        : s.font.lfItalic      ? "Italic"
                                               : "Regular";
    char b[120];
    std::snprintf(b, sizeof b, "%s, %d, %s", face, s.points, style);
    SetDlgItemText(dlg, 3633, b);
}

// Builds the shared font in layers: the built-in font if none is set, then name, style and size
// from the profile, each only where present.
void apply_profile_font(HDC dc, const char* fallback_face) {
    Settings& s = settings();
    const std::string ini = profile_path();
    char name[LF_FACESIZE] = "", style[40] = "";
    GetPrivateProfileString(kSection, "FontName", "", name, sizeof name, ini.c_str());
    GetPrivateProfileString(kSection, "FontStyle", "", style, sizeof style, ini.c_str());
    const int size = int(GetPrivateProfileInt(kSection, "FontSize", 0, ini.c_str()));
    if (!s.font.lfFaceName[0]) {
        s.font = builtin_font(dc);
        std::snprintf(s.font.lfFaceName, LF_FACESIZE, "%s", fallback_face);
    }
    if (name[0]) std::snprintf(s.font.lfFaceName, LF_FACESIZE, "%s", name);
    if (style[0]) {
        // Matched as parts of the text, so "Bold Italic" sets both.
        s.font.lfWeight = std::strstr(style, "Bold") ? 700 : 400;
        s.font.lfItalic = std::strstr(style, "Italic") ? 1 : 0;
    }
    if (size > 0) s.points = size;
    // Comes last because it needs the final size and this printer's resolution: 10 points at 600
    // dots per inch give -83.
    s.font.lfHeight = int16_t(-MulDiv(s.points, GetDeviceCaps(dc, LOGPIXELSY), 72));
}

} // namespace
} // namespace kestro::logprt

using namespace kestro::logprt;

// Returning 1 goes on with the enumeration and 0 ends it, so the first usable face is kept. The
// data parameter must point to a buffer of LF_FACESIZE characters.
EXPORT int CALLBACK SELECTFONTPROC(const LOGFONT* lf, const TEXTMETRIC*, int, LPARAM data) {
    // A symbol face would print the log as signs.
    if (!lf || lf->lfCharSet == 2 /* SYMBOL_CHARSET */) return 1;
    std::snprintf(reinterpret_cast<char*>(data), LF_FACESIZE, "%s", lf->lfFaceName);
    return 0;
}

// Loads the choices from the profile when the dialog opens and stores them in the settings and the
// profile on OK. A font change is stored as soon as the font dialog closes, so cancelling this
// dialog does not undo it.
EXPORT BOOL CALLBACK GETPRINTLOGOPTIONPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    // PRINTLOG sets the current call before it opens this dialog, and the handlers below use it
    // without a check.
    Call* c = current();
    Settings& s = settings();
    switch (msg) {
    case WM_INITDIALOG: {
        Ctl3dSubclassDlg(dlg, CTL3D_ALL);
        REGISTERHELP();
        SetProp(dlg, "HELP_PROPERTY", HANDLE(6624));
        const std::string ini = profile_path();
        char detail[8] = "";
        GetPrivateProfileString(kSection, "Detail", "NO", detail, sizeof detail, ini.c_str());
        CheckDlgButton(dlg, 3636, std::strcmp(detail, "YES") == 0);
        const UINT sel = GetPrivateProfileInt(kSection, "Select", 1, ini.c_str());
        // Select 3 checks button 3605. A value outside 2 to 4 checks 3603, which prints all
        // records.
        CheckRadioButton(dlg, 3603, 3606, sel >= 2 && sel <= 4 ? int(3603 + sel - 1) : 3603);
        apply_profile_font(c->dc, c->face);
        // The dialog opens in inches, to agree with the 0.5 written into the margin fields below.
        s.inches = true;
        CheckRadioButton(dlg, 3607, 3608, 3607);
        for (int id : {kTop, kLeft, kRight, kBottom})
            SetDlgItemText(dlg, id, "0.5");
        fill_panes(dlg, *c);
        return TRUE;
    }
    case WM_COMMAND:
        switch (wp) {
        case 3607:
            // Converted only when the unit really changes, or a second click on the same button
            // would scale the values again.
            if (!s.inches) convert_fields(dlg, true);
            s.inches = true;
            CheckRadioButton(dlg, 3607, 3608, 3607);
            return TRUE;
        case 3608:
            if (s.inches) convert_fields(dlg, false);
            s.inches = false;
            CheckRadioButton(dlg, 3607, 3608, 3608);
            return TRUE;
        case 3624: {
            // The font dialog works on a copy, so cancelling it leaves the shared font as it was.
            LOGFONT lf = s.font;
            CHOOSEFONT cf{};
            cf.lStructSize = kChooseFont16Size;
            cf.hwndOwner = dlg;
            cf.hDC = c->dc;
            cf.lpLogFont = &lf;
            cf.Flags = 0x000100C2;
            cf.nFontType = 0x4000;
            if (ChooseFont(&cf)) {
                s.font = lf;
                // iPointSize counts tenths of a point, so 100 means 10 points.
                s.points = cf.iPointSize / 10;
                s.font.lfHeight = int16_t(-MulDiv(s.points, GetDeviceCaps(c->dc, LOGPIXELSY), 72));
                const std::string ini = profile_path();
                WritePrivateProfileString(kSection, "FontName", lf.lfFaceName, ini.c_str());
                WritePrivateProfileString(kSection, "FontStyle",
                                          lf.lfWeight >= 700 ? "Bold" : "Regular", ini.c_str());
                WritePrivateProfileString(kSection, "FontSize", std::to_string(s.points).c_str(),
                                          ini.c_str());
                WritePrivateProfileString(kSection, "FontHeight",
                                          std::to_string(-lf.lfHeight).c_str(), ini.c_str());
                fill_panes(dlg, *c);
            }
            return TRUE;
        }
        case 3625: {
            PRINTDLG pd{};
            pd.lStructSize = sizeof pd;
            pd.hwndOwner = dlg;
            pd.Flags = 0x140;
            if (SETUPPRINTER(dlg, &pd, 0) && pd.hDC) {
                // The new context replaces the old one, which goes.
                DeleteDC(c->dc);
                c->dc = pd.hDC;
                // Reads the printer names again so that the pane shows the printer just chosen.
                read_printer(*c);
                fill_panes(dlg, *c);
            }
            return TRUE;
        }
        case IDOK:
        case 3618: {
            s.range = IsDlgButtonChecked(dlg, 3604)   ? 2
                      : IsDlgButtonChecked(dlg, 3605) ? 3
                      : IsDlgButtonChecked(dlg, 3606) ? 4
                                                      : 1;
            s.detail = IsDlgButtonChecked(dlg, 3636) != 0;
            // Stored in inches whatever unit is shown, as the page geometry expects.
            s.margins.left = margin_of(dlg, kLeft, s.inches);
            s.margins.right = margin_of(dlg, kRight, s.inches);
            s.margins.top = margin_of(dlg, kTop, s.inches);
            s.margins.bottom = margin_of(dlg, kBottom, s.inches);
            const std::string ini = profile_path();
            WritePrivateProfileString(kSection, "Detail", s.detail ? "YES" : "NO", ini.c_str());
            WritePrivateProfileString(kSection, "Select", std::to_string(s.range).c_str(),
                                      ini.c_str());
            // PRINTLOG goes on only when the dialog ends with 1.
            EndDialog(dlg, 1);
            return TRUE;
        }
        case IDCANCEL:
        case 3619:
            EndDialog(dlg, 0);
            return TRUE;
        }
        break;
    case WM_DESTROY:
        // Undoes what WM_INITDIALOG set up, on whichever way the dialog closes.
        RemoveProp(dlg, "HELP_PROPERTY");
        UNREGISTERHELP();
        break;
    }
    return FALSE;
}

// Any command from the dialog counts as a cancel. It only raises the flag and disables the button;
// the print stops when it next polls, so the dialog stays up until then.
EXPORT BOOL CALLBACK ABORTDLG(HWND dlg, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && current()) {
        current()->cancel = true;
        EnableWindow(GetDlgItem(dlg, 102), FALSE);
        return TRUE;
    }
    (void)dlg;
    return FALSE;
}

// Handles the waiting messages so that the cancel dialog reacts while printing. It serves both as
// the printer's abort procedure and as the poll at page breaks. FALSE asks for the print to stop,
// and without a current call it returns TRUE.
EXPORT BOOL CALLBACK PRINTLOGABORTPROC(HDC, int) {
    Call* c = current();
    MSG m;
    // The flag is tested before each message, so the pump ends as soon as a cancel has been
    // handled.
    while (c && !c->cancel && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        // Lets the dialog have its keyboard messages, such as Enter on the button, before the
        // normal dispatch.
        if (c->abort_dialog && IsDialogMessage(c->abort_dialog, &m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return c && c->cancel ? FALSE : TRUE;
}

EXPORT int16_t CALLBACK ENUMBRIEFLOGCALLBACKPROC(void*, int16_t, LPARAM, LONG) {
    return 1; // the layouts walk the log through the print engine
}
EXPORT int16_t CALLBACK ENUMDETAILLOGCALLBACKPROC(void*, int16_t, LPARAM, LONG) {
    return 1;
}

// Returns 1 when the log was printed and 0 for a cancel or a failure. With a select callback the
// options dialog is skipped, the callback picks the records and bit 0 of flags asks for the
// detailed listing.
EXPORT int16_t PRINTLOG(HWND owner, int16_t kind, HWND table, const int16_t* columns,
                        PRINTLOGSELECTCALLBACK select, int16_t flags) {
    if (current()) return 0; // one print at a time
    Call c;
    c.owner = owner;
    c.table = table;
    // Anything but 2 is taken as the transmit log.
    c.kind = kind == 2 ? 2 : 1;
    c.select = select;
    HCURSOR old_cursor = SetCursor(LoadCursor(0, IDC_WAIT));
    if (read_printer(c))
        c.dc = CreateDC(c.driver.c_str(), c.device.c_str(), c.port.c_str(), nullptr);
    if (!c.dc) {
        SetCursor(old_cursor);
        warn(owner, "Unable to print.");
        return 0;
    }
    current() = &c;
    // Cleans up on every return from here on. It is declared after c and so runs while c still
    // exists, deleting whichever context c then holds, including one swapped in by the printer
    // setup.
    struct Reset {
        Call& c;
        ~Reset() {
            if (c.dc) DeleteDC(c.dc);
            current() = nullptr;
        }
    } reset{c};
    Settings& s = settings();
    bool detail = false;
    if (select) {
        detail = (flags & 1) != 0;
        // No dialog has filled the font on this path, so an empty one gets the built-in font.
        // Margins and font chosen in an earlier dialog carry over.
        if (!s.font.lfFaceName[0]) s.font = builtin_font(c.dc);
    } else {
        EnumFontFamilies(c.dc, nullptr, SELECTFONTPROC, LPARAM(c.face));
        // The arrow has to be back before the dialog waits for the user.
        SetCursor(old_cursor);
        if (DialogBoxParam(instance(), MAKEINTRESOURCE(3602), owner, DLGPROC(GETPRINTLOGOPTIONPROC),
                           0) != 1)
            return 0;
        detail = s.detail;
    }

    Job job;
    job.kind = c.kind;
    job.detail = detail;
    job.margins = s.margins;
    job.font = s.font;
    // The columns of the window's table in display order, without the hidden key columns.
    TableConfig config{};
    if (table) SendMessage(table, TM_GETCONFIG, 0, LPARAM(&config));
    // The trailing key columns are left out, so a transmit table of 10 columns prints 7. Without a
    // table the count is negative and the loop adds nothing.
    const int printed = config.ColumnCount - (c.kind == 1 ? 3 : 2);
    for (int i = 0; columns && i < printed; ++i) {
        TableColumnDesc d{};
        SendMessage(table, TM_GETCOLUMN, WPARAM(i), LPARAM(&d));
        Column col;
        col.id = WORD(columns[i]);
        col.width = d.Width;
        col.visible = d.Visible != 0;
        const std::string t(d.Title, strnlen(d.Title, sizeof d.Title));
        // Table titles begin with a blank, which is dropped. The test for empty comes first
        // because substr(1) would throw on an empty string.
        col.title = t.empty() ? t : t.substr(1);
        job.columns.push_back(col);
    }
    const int range = s.range;
    // Captures locals by reference, which holds because print returns before they go. The
    // callback, when given, takes precedence over the range.
    job.chosen = [&](const FaxJobRecord& r, LONG row) -> bool {
        if (select) return select(&r, owner) != 0;
        switch (range) {
        case 2: {
            TableCellRef ref{};
            // The table is asked by live row, not by the entry number in the log, which also
            // counts deleted records.
            ref.Record = row;
            SendMessage(table, TM_ISROWSELECTED, 0, LPARAM(&ref));
            return LOWORD(ref.Second) != 0;
        }
        case 3:
            return r.STATUS == 0;
        case 4:
            return r.STATUS != 0;
        default:
            return true;
        }
    };
    job.cancelled = [&] {
        // Messages are handled first, so a click still waiting in the queue counts at this poll.
        PRINTLOGABORTPROC(c.dc, 0);
        return c.cancel;
    };
    // Set before print starts the document, so it is in force from the first page.
    SetAbortProc(c.dc, PRINTLOGABORTPROC);
    bool dialog_failed = false;
    const Result r = print(c.dc, job, [&] {
        c.abort_dialog =
            CreateDialogParam(instance(), MAKEINTRESOURCE(3601), owner, DLGPROC(ABORTDLG), 0);
        if (!c.abort_dialog) {
            dialog_failed = true;
            // Raising the cancel flag makes the print end through its normal abort path.
            c.cancel = true;
            return;
        }
        ShowWindow(c.abort_dialog, SW_SHOWNORMAL);
        // Disabled only once the cancel dialog is up, which makes that dialog behave as modal.
        if (owner) EnableWindow(owner, FALSE);
    });
    // The owner is enabled before the dialog is destroyed; otherwise Windows could not activate it
    // and would bring another window to the front.
    if (owner) EnableWindow(owner, TRUE);
    if (c.abort_dialog) DestroyWindow(c.abort_dialog);
    SetCursor(old_cursor);
    if (r == Result::start_failed) {
        warn(owner, "Unable to start a print job.");
        return 0;
    }
    // Checked apart from the result, which would read as a plain cancel and leave the user without
    // a message.
    if (dialog_failed) {
        warn(owner, "Unable to create the printing dialog box.");
        return 0;
    }
    return r == Result::printed ? 1 : 0;
}
