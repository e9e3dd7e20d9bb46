// The Font dialog: a face of the screen or the printer, a style, a size in points and, with
// effects, underline, strikeout and a colour.
#include "internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace kestro::cdlg {
namespace {

// One entry stands for a face name without regard to case. When the screen and the printer both
// report the name, both flags are set on the same entry, while charset and pitch stay as the first
// report gave them.
struct Face {
    std::string name;
    BYTE charset = ANSI_CHARSET;
    BYTE pitch_family = 0;
    bool printer = false, screen = false;
};

// Lives on the stack of ChooseFont for as long as the modal dialog runs; font_proc gets its
// address in WM_INITDIALOG.
struct FontDlg {
    CHOOSEFONT* cf = nullptr;
    std::vector<Face> faces;
    // Vertical dots per inch of the device the font is meant for: the printer's when printer fonts
    // are asked for with a context, else the screen's. 96 stands in when the device gives no
    // value.
    int logpixelsy = 96;
    // Owned here: update_sample deletes the old font when it sets a new one, and WM_NCDESTROY
    // deletes the last.
    HFONT sample = 0;
};
// Finds the state from the window for messages after WM_INITDIALOG. The entry must go at
// WM_NCDESTROY, since the state it points to dies when ChooseFont returns.
std::map<HWND, FontDlg*> g_fonts;

// The index is a pair of bits: 1 is italic and 2 is bold, so 3 is "Bold Italic". The code tests st
// & 1 and st & 2, so the order of the names must not change.
const char* const kStyles[] = {"Regular", "Italic", "Bold", "Bold Italic"};
const int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
struct NamedColour {
    const char* name;
    COLORREF rgb;
};
// The position in this table serves as the combo box index, both when init selects a colour and
// when finish turns the selection back into a value.
const NamedColour kColours[] = {
    {"Black", RGB(0, 0, 0)},       {"Maroon", RGB(128, 0, 0)},    {"Green", RGB(0, 128, 0)},
    {"Olive", RGB(128, 128, 0)},   {"Navy", RGB(0, 0, 128)},      {"Purple", RGB(128, 0, 128)},
    {"Teal", RGB(0, 128, 128)},    {"Gray", RGB(128, 128, 128)},  {"Silver", RGB(192, 192, 192)},
    {"Red", RGB(255, 0, 0)},       {"Lime", RGB(0, 255, 0)},      {"Yellow", RGB(255, 255, 0)},
    {"Blue", RGB(0, 0, 255)},      {"Fuchsia", RGB(255, 0, 255)}, {"Aqua", RGB(0, 255, 255)},
    {"White", RGB(255, 255, 255)},
};

struct Collect {
    std::vector<Face>* faces;
    bool printer;
    DWORD flags;
};

// Returns 1 even for a face it leaves out, because 0 would end the enumeration.
int CALLBACK collect_face(const LOGFONT* lf, const TEXTMETRIC*, int, LPARAM data) {
    auto* c = reinterpret_cast<Collect*>(data);
    // The low two bits of lfPitchAndFamily hold the pitch and the higher bits the family, hence
    // the mask before comparing.
    if ((c->flags & CF_FIXEDPITCHONLY) && (lf->lfPitchAndFamily & 3) != FIXED_PITCH) return 1;
    if ((c->flags & CF_ANSIONLY) && lf->lfCharSet != ANSI_CHARSET) return 1;
    // A name already in the list only gains the flag of this pass, so a second pass over the
    // printer adds no duplicates.
    for (Face& f : *c->faces)
        if (lstrcmpi(f.name.c_str(), lf->lfFaceName) == 0) {
            (c->printer ? f.printer : f.screen) = true;
            return 1;
        }
    Face f;
    f.name = lf->lfFaceName;
    f.charset = lf->lfCharSet;
    f.pitch_family = lf->lfPitchAndFamily;
    (c->printer ? f.printer : f.screen) = true;
    c->faces->push_back(f);
    return 1;
}

// The pointer leads into d.faces and holds only while that vector does not change; ChooseFont
// fills it before the dialog starts.
const Face* find_face(const FontDlg& d, const std::string& name) {
    for (const Face& f : d.faces)
        if (lstrcmpi(f.name.c_str(), name.c_str()) == 0) return &f;
    return nullptr;
}

int style_index(const std::string& s) {
    for (int i = 0; i < 4; ++i)
        if (lstrcmpi(kStyles[i], s.c_str()) == 0) return i;
    return -1;
}

// A size typed in points ("10", "10.5") as tenths; -1 when it is no number.
int parse_tenths(const std::string& s) {
    if (s.empty()) return -1;
    char* end = nullptr;
    // strtod stops at the first character that is not part of the number. Trailing spaces are then
    // skipped, and anything left makes the text invalid, so "10 " passes and "10 pt" does not.
    double v = std::strtod(s.c_str(), &end);
    while (end && *end == ' ')
        ++end;
    // The upper bound keeps the result within the 16 bits of iPointSize: 3276 points give 32760
    // tenths, below 32767.
    if (!end || *end || v <= 0 || v > 3276) return -1;
    // Adding 0.5 rounds to the nearest tenth: 10.5 gives 105.5, cut to 105.
    return int(v * 10 + 0.5);
}

// The current choice; false with the message to show when it cannot be a font.
bool current(HWND h, FontDlg& d, LOGFONT& lf, int& tenths, std::string& style, std::string& why) {
    // Reads the controls afresh on each call. lf comes in filled by the caller, and members not
    // set below keep what they held; on false, lf is still untouched, though tenths and style may
    // have changed.
    const CHOOSEFONT& cf = *d.cf;
    std::string face = item_text(h, cmb1);
    const Face* f = find_face(d, face);
    // Without CF_FORCEFONTEXIST a typed name that is not in the list is accepted, but an empty
    // name is refused in either case.
    if (!f && ((cf.Flags & CF_FORCEFONTEXIST) || face.empty())) {
        why = "There is no font with that name.\nChoose a font from the list of fonts.";
        return false;
    }
    style = item_text(h, cmb2);
    int st = style_index(style);
    if (st < 0) {
        if (cf.Flags & CF_FORCEFONTEXIST) {
            why = "There is no style of this font with that name.\nChoose a style from the list "
                  "of styles.";
            return false;
        }
        // An unknown style counts as Regular, and the name is replaced too, so that finish finds a
        // valid index for it.
        st = 0;
        style = kStyles[0];
    }
    tenths = parse_tenths(item_text(h, cmb3));
    if (tenths < 0) {
        why = "Size must be a number.";
        return false;
    }
    // Limits are whole points, so they are scaled to tenths: with a maximum of 12, a typed 12.5 is
    // 125 against 120 and is refused. A maximum of zero or less means no limit.
    if ((cf.Flags & CF_LIMITSIZE) && cf.nSizeMax > 0 &&
        (tenths < cf.nSizeMin * 10 || tenths > cf.nSizeMax * 10)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "Size must be between %d and %d points.", cf.nSizeMin,
                      cf.nSizeMax);
        why = buf;
        return false;
    }
    // A negative height asks GDI for character height rather than cell height. There are 720
    // tenths of a point in an inch and 360 rounds to nearest: 10 points at 96 dpi is (9600 + 360)
    // / 720 = 13, stored as -13.
    lf.lfHeight = int16_t(-((tenths * d.logpixelsy + 360) / 720));
    lf.lfWidth = 0;
    lf.lfWeight = int16_t((st & 2) ? FW_BOLD : FW_NORMAL);
    lf.lfItalic = BYTE((st & 1) ? 1 : 0);
    // Without CF_EFFECTS the check boxes are hidden, so underline and strikeout stay as they came
    // in.
    if (cf.Flags & CF_EFFECTS) {
        lf.lfUnderline = BYTE(IsDlgButtonChecked(h, chx2) ? 1 : 0);
        lf.lfStrikeOut = BYTE(IsDlgButtonChecked(h, chx1) ? 1 : 0);
    }
    // A listed face supplies its own charset and pitch and its listed spelling. An unlisted one
    // keeps the charset and pitch already in lf.
    if (f) {
        lf.lfCharSet = f->charset;
        lf.lfPitchAndFamily = f->pitch_family;
        face = f->name;
    }
    // Clearing first and copying one character less than the array holds leaves a terminating zero
    // even for a long name.
    std::memset(lf.lfFaceName, 0, LF_FACESIZE);
    std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return true;
}

// While the input is not valid, for instance with the size half typed, the previous sample stays
// in place.
void update_sample(HWND h, FontDlg& d) {
    LOGFONT lf = d.cf->lpLogFont ? *d.cf->lpLogFont : LOGFONT{};
    int tenths = 0;
    std::string style, why;
    if (!current(h, d, lf, tenths, style, why)) return;
    // current scaled the height for the target device. For 10 points on a 300 dpi printer that is
    // -42, far too large on the screen, so it is worked out again at 96 dpi as -13.
    lf.lfHeight = int16_t(-((tenths * 96 + 360) / 720)); // the sample shows on the screen
    HFONT f = CreateFontIndirect(&lf);
    SendDlgItemMessage(h, stc5, WM_SETFONT, WPARAM(f), TRUE);
    // The old font is deleted only after the control has been given the new one, so the control
    // does not draw with a deleted font.
    if (d.sample) DeleteObject(d.sample);
    d.sample = f;
    const Face* face = find_face(d, lf.lfFaceName);
    SetDlgItemText(h, stc6,
                   face && face->printer && !face->screen
                       ? "This font is for the printer; the screen shows the closest match."
                       : "");
}

void fill_sizes(HWND h, const CHOOSEFONT& cf) {
    for (int s : kSizes) {
        if ((cf.Flags & CF_LIMITSIZE) && cf.nSizeMax > 0 && (s < cf.nSizeMin || s > cf.nSizeMax))
            continue;
        char buf[8];
        std::snprintf(buf, sizeof buf, "%d", s);
        SendDlgItemMessage(h, cmb3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(buf));
    }
}

// When no list entry matches, the text itself goes into the edit part, which lets a size such as
// 10.5 or a face that is not installed still show.
void select_or_set(HWND h, int id, const std::string& text) {
    if (SendDlgItemMessage(h, id, CB_SELECTSTRING, WPARAM(-1),
                           reinterpret_cast<LPARAM>(text.c_str())) == CB_ERR)
        SetDlgItemText(h, id, text.c_str());
}

void init(HWND h, FontDlg& d) {
    CHOOSEFONT& cf = *d.cf;
    for (const Face& f : d.faces)
        SendDlgItemMessage(h, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.name.c_str()));
    for (const char* s : kStyles)
        SendDlgItemMessage(h, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    fill_sizes(h, cf);
    for (const auto& c : kColours)
        SendDlgItemMessage(h, cmb4, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.name));
    const bool effects = (cf.Flags & CF_EFFECTS) != 0;
    for (int id : {grp1, chx1, chx2, stc4, cmb4})
        show(h, id, effects);
    show(h, psh15, (cf.Flags & CF_SHOWHELP) != 0);
    show(h, psh3, (cf.Flags & CF_APPLY) != 0);

    // Starting values when the caller gives none: the first face found, Regular and 10 points,
    // held as 100 tenths.
    std::string face = d.faces.empty() ? "" : d.faces.front().name;
    int style = 0, points10 = 100;
    const LOGFONT* lf = cf.lpLogFont;
    if ((cf.Flags & CF_INITTOLOGFONTSTRUCT) && lf) {
        // The name may fill the whole array without a terminating zero, so its length is bounded.
        if (lf->lfFaceName[0])
            face = std::string(lf->lfFaceName, strnlen(lf->lfFaceName, LF_FACESIZE));
        // Any weight above FW_NORMAL shows as bold, so a medium 500 does too.
        style = (lf->lfWeight > FW_NORMAL ? 2 : 0) | (lf->lfItalic ? 1 : 0);
        // A height wins over iPointSize and is rounded to whole points: -13 at 96 dpi gives (936 +
        // 48) / 96 = 10, so 100 tenths. Tenths such as 105 can only come from iPointSize.
        if (lf->lfHeight)
            points10 = (std::abs(lf->lfHeight) * 72 + d.logpixelsy / 2) / d.logpixelsy * 10;
        else if (cf.iPointSize > 0)
            points10 = cf.iPointSize;
        CheckDlgButton(h, chx1, lf->lfStrikeOut ? 1 : 0);
        CheckDlgButton(h, chx2, lf->lfUnderline ? 1 : 0);
    }
    // A style name the table knows overrides the weight and italic of the LOGFONT; an unknown one
    // is ignored.
    if ((cf.Flags & CF_USESTYLE) && cf.lpszStyle && *cf.lpszStyle) {
        int st = style_index(cf.lpszStyle);
        if (st >= 0) style = st;
    }
    if (const Face* f = find_face(d, face)) face = f->name;
    select_or_set(h, cmb1, face);
    SendDlgItemMessage(h, cmb2, CB_SETCURSEL, WPARAM(style), 0);
    char size[16];
    if (points10 % 10)
        std::snprintf(size, sizeof size, "%d.%d", points10 / 10, points10 % 10);
    else
        std::snprintf(size, sizeof size, "%d", points10 / 10);
    select_or_set(h, cmb3, size);
    // A colour that is not in the table shows as the first entry, Black. The mask drops the high
    // byte, which is no part of the red, green and blue values.
    int colour = 0;
    for (size_t i = 0; i < std::size(kColours); ++i)
        if (kColours[i].rgb == (cf.rgbColors & 0xFFFFFF)) colour = int(i);
    SendDlgItemMessage(h, cmb4, CB_SETCURSEL, WPARAM(colour), 0);
    // Must come last, because it reads the choice back from the controls filled above.
    update_sample(h, d);
}

void finish(HWND h, FontDlg& d) {
    CHOOSEFONT& cf = *d.cf;
    // Starting from the caller's LOGFONT carries through the members the dialog does not offer.
    LOGFONT lf = cf.lpLogFont ? *cf.lpLogFont : LOGFONT{};
    int tenths = 0;
    std::string style, why;
    // On invalid input the dialog stays open and nothing has been written to the caller's
    // structure yet.
    if (!current(h, d, lf, tenths, style, why)) {
        message(h, why, MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (cf.lpLogFont) *cf.lpLogFont = lf;
    cf.iPointSize = int16_t(tenths);
    if (cf.Flags & CF_EFFECTS) {
        // With nothing selected the result is negative and the caller's colour stays.
        LRESULT c = SendDlgItemMessage(h, cmb4, CB_GETCURSEL, 0, 0);
        if (c >= 0 && size_t(c) < std::size(kColours)) cf.rgbColors = kColours[size_t(c)].rgb;
    }
    // A typed face that is not in the list gets neither the printer nor the screen flag.
    const Face* f = find_face(d, lf.lfFaceName);
    UINT type = 0;
    if (f && f->printer) type |= PRINTER_FONTTYPE;
    if (f && f->screen) type |= SCREEN_FONTTYPE;
    int st = style_index(style);
    if (st & 2) type |= BOLD_FONTTYPE;
    if (st & 1) type |= ITALIC_FONTTYPE;
    if (st == 0) type |= REGULAR_FONTTYPE;
    cf.nFontType = type;
    // Up to LF_FACESIZE characters, the zero included, are written, so the caller's buffer must be
    // at least that long.
    if ((cf.Flags & CF_USESTYLE) && cf.lpszStyle)
        lstrcpyn(cf.lpszStyle, style.c_str(), LF_FACESIZE);
    set_error(0);
    EndDialog(h, TRUE);
}

BOOL CALLBACK font_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        auto* d = reinterpret_cast<FontDlg*>(lp);
        // Registered before init, so that notifications the controls send while being filled
        // already find their state.
        g_fonts[h] = d;
        init(h, *d);
        LPCFHOOKPROC hook = (d->cf->Flags & CF_ENABLEHOOK) ? d->cf->lpfnHook : nullptr;
        // The hook sees the caller's CHOOSEFONT in lParam instead of the internal state, and its
        // answer becomes the answer to WM_INITDIALOG.
        if (hook) return BOOL(hook(h, msg, wp, reinterpret_cast<LPARAM>(d->cf)));
        return TRUE;
    }
    auto it = g_fonts.find(h);
    // Messages that come before WM_INITDIALOG have no state yet and get the default handling.
    if (it == g_fonts.end()) return FALSE;
    FontDlg& d = *it->second;
    LPCFHOOKPROC hook = (d.cf->Flags & CF_ENABLEHOOK) ? d.cf->lpfnHook : nullptr;
    // The hook is told first, while the state is still registered, and its answer is ignored so
    // that the cleanup takes place regardless.
    if (msg == WM_NCDESTROY) {
        call_hook(hook, h, msg, wp, lp);
        if (d.sample) DeleteObject(d.sample);
        d.sample = 0;
        g_fonts.erase(it);
        return FALSE;
    }
    // A non-zero answer from the hook ends the handling here, even for OK and Cancel.
    if (UINT r = call_hook(hook, h, msg, wp, lp)) return BOOL(r);
    if (msg == WM_CHOOSEFONT_GETLOGFONT) {
        auto* out = reinterpret_cast<LOGFONT*>(lp);
        if (!out) return FALSE;
        LOGFONT lf = d.cf->lpLogFont ? *d.cf->lpLogFont : LOGFONT{};
        int tenths = 0;
        std::string style, why;
        // With an invalid choice the caller's structure is left as it was, though the message
        // still counts as handled.
        if (current(h, d, lf, tenths, style, why)) *out = lf;
        return TRUE;
    }
    if (msg != WM_COMMAND) return FALSE;
    // In this message layout wp is the control id alone, and the notification code is in the high
    // word of lParam.
    const WORD code = HIWORD(lp);
    switch (wp) {
    case IDOK:
        finish(h, d);
        return TRUE;
    case IDCANCEL:
        set_error(0);
        EndDialog(h, FALSE);
        return TRUE;
    case psh15:
        if (d.cf->hwndOwner)
            SendMessage(d.cf->hwndOwner, help_message(), WPARAM(h), reinterpret_cast<LPARAM>(d.cf));
        return TRUE;
    case cmb1:
    case cmb2:
    case cmb3:
    case cmb4:
    case chx1:
    case chx2:
        if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE || code == BN_CLICKED)
            update_sample(h, d);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace
} // namespace kestro::cdlg

EXPORT BOOL ChooseFont(CHOOSEFONT* cf) {
    using namespace kestro::cdlg;
    set_error(0);
    if (!cf || !size_ok(cf->lStructSize, sizeof(CHOOSEFONT), kChooseFont16Size)) {
        set_error(CDERR_STRUCTSIZE);
        return FALSE;
    }
    if ((cf->Flags & CF_ENABLEHOOK) && !cf->lpfnHook) {
        set_error(CDERR_NOHOOK);
        return FALSE;
    }
    // A minimum and maximum of zero pass this check, and the dialog then treats the size as
    // unlimited.
    if ((cf->Flags & CF_LIMITSIZE) && cf->nSizeMax < cf->nSizeMin) {
        set_error(CFERR_MAXLESSTHANMIN);
        return FALSE;
    }
    FontDlg d;
    d.cf = cf;
    // An information context is enough for listing fonts and reading the resolution, as nothing is
    // drawn on it.
    HDC screen = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
    if (cf->Flags & CF_SCREENFONTS) {
        Collect c{&d.faces, false, cf->Flags};
        EnumFontFamilies(screen, nullptr, collect_face, reinterpret_cast<LPARAM>(&c));
    }
    // Runs after the screen pass, so a face on both devices keeps the screen's charset and pitch
    // and just gains the printer flag.
    if ((cf->Flags & CF_PRINTERFONTS) && cf->hDC) {
        Collect c{&d.faces, true, cf->Flags};
        EnumFontFamilies(cf->hDC, nullptr, collect_face, reinterpret_cast<LPARAM>(&c));
    }
    // Heights are returned in the units of the device that will use the font, so the printer's
    // resolution goes first when there is one.
    HDC metrics = (cf->Flags & CF_PRINTERFONTS) && cf->hDC ? cf->hDC : screen;
    int dpi = metrics ? GetDeviceCaps(metrics, LOGPIXELSY) : 0;
    d.logpixelsy = dpi > 0 ? dpi : 96;
    if (screen) DeleteDC(screen);
    // Also reached when the flags name neither device, or ask for printer fonts without a context.
    if (d.faces.empty()) {
        set_error(CFERR_NOFONTS);
        return FALSE;
    }
    // hInstance has two roles: the template block itself with CF_ENABLETEMPLATEHANDLE, or the
    // module to load it from with CF_ENABLETEMPLATE.
    HGLOBAL tpl =
        load_template(cf->Flags & CF_ENABLETEMPLATEHANDLE, cf->hInstance,
                      cf->Flags & CF_ENABLETEMPLATE, cf->hInstance, cf->lpTemplateName, FONTDLGORD);
    if (!tpl) return FALSE;
    // Only a positive result, which OK gives, counts as success; Cancel ends the dialog with zero.
    return run(tpl, cf->hwndOwner, font_proc, &d) > 0 ? TRUE : FALSE;
}
