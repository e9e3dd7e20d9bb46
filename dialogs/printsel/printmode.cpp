// Print options (dialog 3602): range, margins, detail, font and printer of a printed listing,
// remembered in [Print Log] of the product profile.
#include "margins.h"

#include "ksdialog.h"
#include "startup/library.h"
#include <commdlg.h>
#include <gdi.h>
#include <kernel.h>
#include <kscore.h>

#include <cstring>

#pragma pack(push, 1)
// The block is shared with the caller through a global handle, so its packed layout must not move.
// The caller sets mode before the dialog opens. Range, unit, font, points, style and printer are
// overwritten during initialisation; margins and detail change only on OK, and title is not
// touched here.
struct PrintOptionsBlock {
    int16_t mode;  // 0 log, 1 phone book, 2 voice messages
    int16_t range; // 1 all, 2 selected, 3 successful only, 4 unsuccessful only
    int16_t unit;  // 8 inches, 9 centimetres
    LOGFONT font;
    int16_t points;
    float left, right, top, bottom; // inches
    int16_t detail;
    char style[32];
    char driver[80], device[80], port[80];
    char title[80];
};
#pragma pack(pop)
// Three 2-byte numbers and the 50-byte LOGFONT put points at 56. The three names run from 108 to
// 348 and title takes the last 80 bytes.
static_assert(sizeof(PrintOptionsBlock) == 428);
static_assert(offsetof(PrintOptionsBlock, points) == 56 &&
              offsetof(PrintOptionsBlock, driver) == 108);

namespace {

using namespace ksdialog::printsel;

constexpr int kPrinterText = 3627, kFontText = 3633, kAll = 3603, kSuccessful = 3605,
              kUnsuccessful = 3606, kTop = 3614, kLeft = 3615, kRight = 3616, kBottom = 3617,
              kInches = 3607, kCm = 3608, kOk = 3618, kCancel = 3619, kCancel2 = 3620, kFont = 3624,
              kPrinter = 3625, kDetail = 3636;
constexpr int kMargins[] = {kTop, kLeft, kRight, kBottom};
constexpr const char* kSection = "Print Log";

// The dialog's state. It keeps the handle, not a pointer, so the block is locked only while a
// message needs it.
struct Open {
    HGLOBAL block;
};

// Holds the block locked for one scope. A zero handle or a failed lock leaves the pointer null,
// and then nothing is unlocked; test the object as a bool before using ->.
class Lock {
  public:
    explicit Lock(HGLOBAL h)
        : h_(h), p_(h ? static_cast<PrintOptionsBlock*>(GlobalLock(h)) : nullptr) {}
    ~Lock() {
        if (p_) GlobalUnlock(h_);
    }
    PrintOptionsBlock* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    HGLOBAL h_;
    PrintOptionsBlock* p_;
};

// Looks up the product profile's path in WIN.INI on every call. The result is cut at 80 characters
// and is empty when the entry is missing.
std::string ini() {
    char path[81] = {};
    GetProfileString("Kestro Pro", "KestroIni", "", path, 81);
    return path;
}

std::string key(const char* k, const char* def) {
    char buf[81] = {};
    GetPrivateProfileString(kSection, k, def, buf, 81, ini().c_str());
    return buf;
}

// Cuts s to n - 1 bytes and zeroes the rest of the field, so the text is terminated and no old
// bytes remain behind a shorter name. n must be at least 1.
void copy(char* field, size_t n, const std::string& s) {
    const size_t k = s.size() < n ? s.size() : n - 1;
    std::memcpy(field, s.data(), k);
    std::memset(field + k, 0, n - k);
}

void show_printer(HWND dlg, const PrintOptionsBlock& b) {
    char buf[200];
    // Both names are cut to at most 79 characters by take_printer, so with " on " between them
    // they fit the buffer.
    wsprintf(buf, "%s on %s", b.device, b.port);
    SetDlgItemText(dlg, kPrinterText, buf);
}

void show_font(HWND dlg, const PrintOptionsBlock& b) {
    char buf[120];
    wsprintf(buf, "%s, %d, %s", b.font.lfFaceName, int(b.points), b.style);
    SetDlgItemText(dlg, kFontText, buf);
}

void take_printer(PrintOptionsBlock& b) {
    PrinterProfile p{};
    GETPRINTERPROFILE(&p);
    // Each read is bounded by the width of its profile field, because a full field may have no
    // closing zero; copy then supplies one.
    copy(b.driver, 80, std::string(p.PrinterDriver, strnlen(p.PrinterDriver, 80)));
    copy(b.device, 80, std::string(p.PrinterDevice, strnlen(p.PrinterDevice, 40)));
    copy(b.port, 80, std::string(p.PrinterOutput, strnlen(p.PrinterOutput, 20)));
}

// Fills the block and the controls from defaults overridden by the product profile. Returns false
// when the block can't be locked, and the dialog procedure then ends the dialog with 0.
bool init(HWND dlg, Open* o) {
    ksdialog::set_state(dlg, o);
    Lock b(o->block);
    if (!b) return false;
    const WORD help = b->mode == 1 ? 6916 : b->mode == 2 ? 6456 : 6624;
    ksdialog::open_dialog(dlg, help);
    LOGFONT f{};
    f.lfHeight = -11;
    f.lfWeight = 400;
    f.lfQuality = 2;
    f.lfPitchAndFamily = 0x22;
    std::strcpy(f.lfFaceName, "Arial");
    int16_t points = 8;
    std::string style = "Regular";
    const std::string face = key("FontName", ""), st = key("FontStyle", ""),
                      detail = key("Detail", "NO");
    const std::string file = ini();
    // Phone book and voice message listings have no detail or success choice, so those controls
    // are disabled and the caption is replaced.
    if (b->mode == 1 || b->mode == 2) {
        for (int id : {kDetail, kSuccessful, kUnsuccessful})
            EnableWindow(GetDlgItem(dlg, id), FALSE);
        SetWindowText(dlg, ksdialog::text(b->mode == 1 ? 9674 : 9675).c_str());
    }
    CheckDlgButton(dlg, kDetail, detail == "YES");
    // Narrowing to 16 bits lets a stored 65535 come out as -1, which the range check then turns
    // into 1. Ranges 3 and 4 are accepted for mode 0 only, since their buttons are disabled
    // otherwise.
    int range = int(int16_t(GetPrivateProfileInt(kSection, "Select", 0, file.c_str())));
    if (range < 1 || range > 4 || (range > 2 && b->mode != 0)) range = 1;
    // This relies on the four range buttons having consecutive ids: range 3 checks 3603 + 2 =
    // 3605, kSuccessful. accept reverses the same sum.
    CheckRadioButton(dlg, kAll, kUnsuccessful, kAll + range - 1);
    b->range = int16_t(range);
    if (!face.empty()) copy(f.lfFaceName, LF_FACESIZE, face.substr(0, 31));
    if (!st.empty()) style = st.substr(0, 31);
    if (int s = int16_t(GetPrivateProfileInt(kSection, "FontSize", 0, file.c_str())))
        points = int16_t(s);
    // The profile holds the height as a positive number, while a negative lfHeight asks for
    // character height: 11 becomes -11. A missing or zero entry keeps the default.
    if (int h = int16_t(GetPrivateProfileInt(kSection, "FontHeight", 0, file.c_str())))
        f.lfHeight = int16_t(-h);
    // Weight and slant follow from the style name and are not stored separately: "Bold Italic"
    // gives 700 and 1.
    f.lfWeight = style.find("Bold") != std::string::npos ? 700 : 400;
    f.lfItalic = style.find("Italic") != std::string::npos ? 1 : 0;
    // Each opening starts in inches with half-inch margins. The unit must match the texts on show,
    // because accept interprets them by b.unit.
    b->unit = int16_t(Unit::Inches);
    b->font = f;
    b->points = points;
    copy(b->style, 32, style);
    CheckRadioButton(dlg, kInches, kCm, kInches);
    for (int id : kMargins)
        SetDlgItemText(dlg, id, "0.5");
    take_printer(*b.operator->());
    show_printer(dlg, *b.operator->());
    show_font(dlg, *b.operator->());
    return true;
}

double margin(HWND dlg, int id) {
    return read_margin(ksdialog::item_text(dlg, id, 10));
}

void switch_unit(HWND dlg, PrintOptionsBlock& b, Unit to) {
    // Without this return, pressing the active unit again would convert the numbers a second time.
    if (Unit(b.unit) == to) return;
    // Each text is read, converted and written back, and the limit applies on the way: 3 inches
    // typed for the left margin becomes 0.5 inch and is shown as "1.27". What the user sees after
    // a switch is therefore already limited.
    for (int id : kMargins) {
        const double v = margin(dlg, id);
        const bool top = id == kTop;
        const double shown =
            to == Unit::Inches ? to_inches(v, Unit::Centimetres, top) : to_centimetres(v, top);
        SetDlgItemText(dlg, id, margin_text(shown).c_str());
    }
    b.unit = int16_t(to);
}

void write_int(const char* k, int v, const std::string& file) {
    char buf[16];
    wsprintf(buf, "%d", v);
    WritePrivateProfileString(kSection, k, buf, file.c_str());
}

// Moves the controls into the block, then saves the choices in the product profile. The font and
// printer are already in the block, put there by init, choose_font or the printer button. Margins
// go to the caller only and are not saved.
void accept(HWND dlg, PrintOptionsBlock& b) {
    // Button 3605 gives range 3. If no button is checked, the range set by init stays.
    for (int id = kAll; id <= kUnsuccessful; ++id)
        if (IsDlgButtonChecked(dlg, id)) {
            b.range = int16_t(id - kAll + 1);
            break;
        }
    b.detail = IsDlgButtonChecked(dlg, kDetail) ? 1 : 0;
    // Packed fields: set by value, never through a pointer.
    auto inches = [&](int id) {
        // The id decides the replacement for an oversized margin: the top one gets 1 inch, the
        // others half an inch.
        return float(to_inches(margin(dlg, id), Unit(b.unit), id == kTop));
    };
    b.top = inches(kTop);
    b.left = inches(kLeft);
    b.right = inches(kRight);
    b.bottom = inches(kBottom);
    const std::string file = ini();
    WritePrivateProfileString(kSection, "FontName", b.font.lfFaceName, file.c_str());
    WritePrivateProfileString(kSection, "FontStyle", b.style, file.c_str());
    WritePrivateProfileString(kSection, "Detail", b.detail ? "YES" : "NO", file.c_str());
    write_int("Select", b.range, file);
    write_int("FontSize", b.points, file);
    // Negated to match init, which negates it again on reading: -11 is saved as 11.
    write_int("FontHeight", -b.font.lfHeight, file);
}

// Lets the user pick a font of the chosen printer. It works on copies of the font and style, so a
// cancelled dialog leaves the block as it was.
void choose_font(HWND dlg, PrintOptionsBlock& b) {
    HDC dc = CreateDC(b.driver, b.device, b.port, nullptr);
    LOGFONT f = b.font;
    // ChooseFont writes the chosen style name back here, so the buffer needs the full LF_FACESIZE.
    char style[LF_FACESIZE] = {};
    copy(style, sizeof style, b.style);
    CHOOSEFONT cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = dlg;
    cf.hDC = dc;
    cf.lpLogFont = &f;
    // ChooseFont counts in tenths of a point: 8 points goes in as 80. The division on return drops
    // fractions, so 105 comes back as 10.
    cf.iPointSize = int16_t(b.points * 10);
    cf.Flags = CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_USESTYLE;
    cf.lpszStyle = style;
    if (ChooseFont(&cf)) {
        b.points = int16_t(cf.iPointSize / 10);
        b.font = f;
        copy(b.style, 32, style);
        show_font(dlg, b);
    }
    if (dc) DeleteDC(dc);
}

} // namespace

EXPORT BOOL CALLBACK PRINTMODEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    Open* o = ksdialog::state<Open>(dlg);
    switch (msg) {
    case WM_INITDIALOG:
        if (!init(dlg, reinterpret_cast<Open*>(lp))) EndDialog(dlg, 0);
        return TRUE;
    case WM_COMMAND: {
        // Controls can send commands before init has stored the state; these are ignored.
        if (!o) return FALSE;
        const int id = LOWORD(wp);
        // Enter and Esc act as the dialog's own OK and Cancel.
        if (id == IDCANCEL || id == kCancel || id == kCancel2) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        if (id != IDOK && id != kOk && id != kInches && id != kCm && id != kFont && id != kPrinter)
            return FALSE;
        // The lock lasts until the command is finished, which keeps blk valid while the font or
        // printer dialog is open.
        Lock b(o->block);
        if (!b) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        PrintOptionsBlock& blk = *b.operator->();
        switch (id) {
        case kInches:
            switch_unit(dlg, blk, Unit::Inches);
            break;
        case kCm:
            switch_unit(dlg, blk, Unit::Centimetres);
            break;
        case IDOK:
        case kOk:
            accept(dlg, blk);
            EndDialog(dlg, 1);
            break;
        case kFont:
            choose_font(dlg, blk);
            break;
        case kPrinter:
            SETUPPRINTER(dlg, nullptr, 0x40);
            // The profile is read again whatever SETUPPRINTER returned, so the block and the text
            // show what the profile now holds.
            take_printer(blk);
            show_printer(dlg, blk);
            break;
        }
        return TRUE;
    }
    case WM_DESTROY:
        ksdialog::close_dialog(dlg);
        ksdialog::drop_state(dlg);
        return FALSE;
    }
    return FALSE;
}

// Takes the global handle of a PrintOptionsBlock and returns 1 only for OK. The state can live on
// this stack because DialogBoxParam returns only after the dialog has closed.
EXPORT int16_t PRINTMODEDIALOGBOX(HWND owner, LONG block) {
    Open o{HGLOBAL(block)};
    {
        // A trial lock: a bad handle returns 0 before any dialog appears. The inner scope releases
        // it before the dialog starts.
        Lock b(o.block);
        if (!b) return 0;
    }
    const int r = DialogBoxParam(ksdialog::instance(), MAKEINTRESOURCE(3602), owner,
                                 PRINTMODEDLGPROC, reinterpret_cast<LPARAM>(&o));
    // A failure to create the dialog, reported as -1, also becomes 0.
    return int16_t(r == 1 ? 1 : 0);
}
