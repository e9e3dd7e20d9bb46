// OCR Options (dialog 8000) and its sub-dialogs Application Setup, Languages and Spellings.
#include "settings.h"
#include "startup/library.h"

#include <commdlg.h>
#include <controls.h>
#include <kscore.h>
#include <ksdialog.h>

#include "kestro/host.h"

#include <cstdio>
#include <cstring>

namespace ksdialog::ocr {
namespace {

// Runs the OCR Options dialog and three dialogs opened from it. The opening call passes its
// arguments by address, init_options reloads the shared settings and fills the controls, and
// ok_options copies the controls back, writes the settings and notes the image and output paths
// for this task. The application and language dialogs change the same shared settings in memory,
// which OK in the main dialog then writes. The spelling dialog writes its own file at once.
enum : int {
    kOrientation = 201,
    kLayout = 205,
    kDocType = 206,
    kFileName = 207,
    kFileNameLabel = 208,
    kFormat = 209,
    kAll = 214,
    kPages = 215,
    kFrom = 217,
    kTo = 218,
    kDirectory = 222,
    kApplicationButton = 224,
    kLanguagesButton = 8001,
    kReject = 8005,
    kZonesCheck = 8006,
    kPauseCheck = 8007,
    kSpellingButton = 8008,
};

// Borrowed by the dialog while it is modal, so the pointers must outlive it. A null image means
// editing settings without a recognition; orientation is one-based, with 0 keeping the stored
// value.
struct Args {
    LPCSTR image;
    LPCSTR caption;
    WORD orientation;
};

// formats must stay in the order of the combo box, since the selection is used as its index. Freed
// on WM_DESTROY.
struct Options {
    bool recognize = false;
    std::vector<std::string> formats;
};

// Drops the first four characters of an entry; one of four or fewer gives an empty name.
std::string name_part(const std::string& value) {
    return value.size() > 4 ? value.substr(4) : std::string();
}

// The extension of the chosen format put to the file name (recognize mode) or "*.ext".
void show_file_name(HWND dlg, Options& o) {
    OcrSettings& s = shared();
    const LRESULT sel = SendDlgItemMessage(dlg, kFormat, CB_GETCURSEL, 0, 0);
    const std::string ext = sel >= 0 && size_t(sel) < o.formats.size()
                                ? extension_of(o.formats[size_t(sel)])
                                : std::string();
    if (!o.recognize) {
        SetDlgItemText(dlg, kFileName, ("*." + ext).c_str());
        return;
    }
    // With C:\FAX\LETTER.PCX and extension TXT this gives LETTER.TXT. out_file holds only this
    // bare name until ok_options puts the directory before it.
    const size_t slash = s.img_file.find_last_of('\\');
    std::string name = slash == std::string::npos ? std::string() : s.img_file.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    name = dot == std::string::npos ? ext : name.substr(0, dot + 1) + ext;
    s.out_file = name;
    SetDlgItemText(dlg, kFileName, name.c_str());
}

void fill(HWND dlg, int id, UINT first, int count, WORD value, int fallback) {
    for (int i = 0; i < count; ++i)
        SendDlgItemMessage(dlg, id, CB_ADDSTRING, 0, LPARAM(text(first + UINT(i)).c_str()));
    // A stored value past the last item selects the fallback: layout 11 in a list of 11 selects
    // item 2.
    SendDlgItemMessage(dlg, id, CB_SETCURSEL, value < count ? value : fallback, 0);
}

WORD selection(HWND dlg, int id) {
    const LRESULT sel = SendDlgItemMessage(dlg, id, CB_GETCURSEL, 0, 0);
    return sel < 0 ? 0 : WORD(sel);
}

void init_options(HWND dlg, const Args& a) {
    auto* o = new Options;
    // The state must be set before the controls are filled: changing an edit's text sends
    // WM_COMMAND, and the dialog procedure ignores commands while there is no state.
    set_state(dlg, o);
    read_settings();
    OcrSettings& s = shared();
    if (a.orientation) s.orientation = WORD(a.orientation - 1);
    o->recognize = a.image != nullptr;
    if (o->recognize) {
        s.img_file = std::string(a.image, strnlen(a.image, 79));
        const std::string caption =
            caption_of(dlg) + " - " + (a.caption ? std::string(a.caption) : std::string());
        SetWindowText(dlg, caption.c_str());
        SetDlgItemText(dlg, IDOK, "&Recognize");
        SendDlgItemMessage(dlg, kFileName, EM_LIMITTEXT, 12, 0);
    } else {
        EnableWindow(GetDlgItem(dlg, kFileName), FALSE);
        EnableWindow(GetDlgItem(dlg, kFileNameLabel), FALSE);
    }
    SendDlgItemMessage(dlg, kFormat, CB_LIMITTEXT, 79, 0);
    o->formats = text_formats(settings_path());
    // With no match the first item is selected, and format_index follows it.
    int chosen = 0;
    for (size_t i = 0; i < o->formats.size(); ++i) {
        const std::string name = name_part(o->formats[i]);
        SendDlgItemMessage(dlg, kFormat, CB_ADDSTRING, 0, LPARAM(name.c_str()));
        if (name == s.text_format && chosen == 0) chosen = int(i);
    }
    if (!o->formats.empty()) {
        SendDlgItemMessage(dlg, kFormat, CB_SETCURSEL, WPARAM(chosen), 0);
        s.format_index = WORD(chosen);
    }
    // Needs the selection made just above, from which it takes the extension.
    show_file_name(dlg, *o);
    fill(dlg, kOrientation, 9050, 4, s.orientation, 0);
    fill(dlg, kLayout, 9060, 11, s.page_layout, 2);
    fill(dlg, kDocType, 9080, 3, s.doc_type, 0);
    s.out_dir = output_dir(s.out_dir);
    SendDlgItemMessage(dlg, kDirectory, EM_LIMITTEXT, 52, 0);
    SetDlgItemText(dlg, kDirectory, s.out_dir.c_str());
    if (s.control & kRange) {
        CheckRadioButton(dlg, kAll, kPages, kPages);
        if (s.to < s.from) s.to = s.from;
    } else {
        CheckRadioButton(dlg, kAll, kPages, kAll);
        s.from = s.to = 1;
    }
    SetDlgItemInt(dlg, kFrom, s.from, FALSE);
    SetDlgItemInt(dlg, kTo, s.to, FALSE);
    SendDlgItemMessage(dlg, kReject, EM_LIMITTEXT, 1, 0);
    SetDlgItemText(dlg, kReject, std::string(1, s.reject).c_str());
    // ok_options only sets these two bits, so they have to be cleared here.
    s.control &= WORD(~(kZones | kPause));
    CheckDlgButton(dlg, kZonesCheck, 0);
    CheckDlgButton(dlg, kPauseCheck, 0);
    EnableWindow(GetDlgItem(dlg, kZonesCheck), o->recognize);
    EnableWindow(GetDlgItem(dlg, kPauseCheck), o->recognize);
}

bool ok_options(HWND dlg, Options& o) {
    OcrSettings& s = shared();
    const std::string dir = item_text(dlg, kDirectory, 80);
    std::string out = s.out_file;
    if (o.recognize) {
        out = dir;
        if (out.empty() || out.back() != '\\') out += '\\';
        out += item_text(dlg, kFileName, 80);
        // The shared settings are changed only after this check, so a refusal leaves them as they
        // were and the dialog open. The typing limits of 52 and 12 characters do not bind text set
        // by the program, so a longer path can still occur.
        if (out.size() > 79) { // refused rather than cut
            box(dlg, "The output file " + out + " is longer than 79 characters.", caption_of(dlg),
                MB_OK | MB_ICONSTOP);
            return false;
        }
    }
    s.out_dir = dir;
    s.out_file = out;
    const LRESULT sel = SendDlgItemMessage(dlg, kFormat, CB_GETCURSEL, 0, 0);
    if (sel >= 0 && size_t(sel) < o.formats.size()) {
        s.format_index = WORD(sel);
        s.text_format = name_part(o.formats[size_t(sel)]);
    }
    s.orientation = selection(dlg, kOrientation);
    s.page_layout = selection(dlg, kLayout);
    s.doc_type = selection(dlg, kDocType);
    if (IsDlgButtonChecked(dlg, kAll)) {
        s.from = 1;
        // With kRange off, commands() sends no page range, whatever from and to hold.
        s.to = 0x7FFF;
        s.control &= WORD(~kRange);
    } else {
        s.from = WORD(GetDlgItemInt(dlg, kFrom, nullptr, FALSE));
        s.to = WORD(GetDlgItemInt(dlg, kTo, nullptr, FALSE));
        s.control |= kRange;
    }
    const std::string reject = item_text(dlg, kReject, 2);
    s.reject = reject.empty() ? '~' : reject[0];
    if (o.recognize) {
        if (IsDlgButtonChecked(dlg, kZonesCheck)) s.control |= kZones;
        if (IsDlgButtonChecked(dlg, kPauseCheck)) s.control |= kPause;
    }
    write_settings(s, settings_path());
    // OCRFAXFILE puts these paths over those in the settings file, so they hold even if another
    // program writes it first.
    remember_prepared(s);
    return true;
}

// OPSPELL.SET in the OCR program's directory; "" without one.
std::string spell_file() {
    char dir[80] = {};
    GetProfileString("OMNIPAGE", "OP30", "", dir, sizeof dir);
    std::string p = dir;
    if (p.empty()) return p;
    if (p.back() != '\\') p += '\\';
    return p + "OPSPELL.SET";
}

// The spelling flags and whether the file can be written.
BYTE read_spelling(std::string& host) {
    const std::string dos = spell_file();
    host.clear();
    if (dos.empty() || kestro::dos_to_host(dos, host) != 0) return (host.clear(), 0x27);
    // Mode r+b needs an existing file and write permission and does not truncate, so opening tests
    // both. On failure, or with an empty file, host is left empty to mean not writable and the
    // flags default to 0x27, which ticks boxes 112, 113, 115 and 114 but not 116.
    FILE* f = std::fopen(host.c_str(), "r+b");
    if (!f) return (host.clear(), 0x27);
    const int c = std::fgetc(f);
    std::fclose(f);
    if (c == EOF) host.clear();
    return c == EOF ? 0x27 : BYTE(c);
}

constexpr std::pair<int, BYTE> kSpellBoxes[] = {
    {112, 0x20}, {113, 0x01}, {115, 0x02}, {114, 0x04}, {116, 0x40}};

void count_languages(HWND dlg) {
    const LRESULT n = SendDlgItemMessage(dlg, 104, LB_GETSELCOUNT, 0, 0);
    // LB_GETSELCOUNT is negative on error and then counts as 0; OK needs at least one language.
    SetDlgItemInt(dlg, 108, UINT(n < 0 ? 0 : n), FALSE);
    EnableWindow(GetDlgItem(dlg, IDOK), n >= 1);
}

// The frame the sub-dialogs share: help and `init` on WM_INITDIALOG; OK ends with 1 when `ok`
// says so; Cancel ends with 2; any other command goes to `other`, TRUE when it took it.
template <class Init, class Ok, class Other>
BOOL sub_dialog(HWND dlg, UINT msg, WPARAM wp, WORD help, Init init, Ok ok, Other other) {
    // When ok returns false the dialog stays open. open_dialog and close_dialog are paired by
    // WM_INITDIALOG and WM_DESTROY, so the closing runs for OK and Cancel alike.
    switch (msg) {
    case WM_INITDIALOG:
        open_dialog(dlg, help);
        init();
        return TRUE;
    case WM_COMMAND:
        if (wp == IDOK) {
            if (ok()) EndDialog(dlg, 1);
            return TRUE;
        }
        if (wp == IDCANCEL) {
            EndDialog(dlg, 2);
            return TRUE;
        }
        return other();
    case WM_DESTROY:
        close_dialog(dlg);
        break;
    }
    return FALSE;
}

} // namespace
} // namespace ksdialog::ocr

using namespace ksdialog;
using namespace ksdialog::ocr;

EXPORT BOOL CALLBACK OCROPTIONSDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        open_dialog(dlg, 6212);
        init_options(dlg, *reinterpret_cast<const Args*>(lp));
        return TRUE;
    case WM_COMMAND: {
        Options* o = state<Options>(dlg);
        if (!o) break;
        const int id = LOWORD(wp);
        if (id == kFileName) {
            EnableWindow(GetDlgItem(dlg, IDOK),
                         GetWindowTextLength(GetDlgItem(dlg, kFileName)) > 0);
        } else if (id == kFormat) {
            show_file_name(dlg, *o);
        } else if (id == IDOK) {
            if (ok_options(dlg, *o)) EndDialog(dlg, 1);
        } else if (id == IDCANCEL) {
            EndDialog(dlg, 2);
        } else if (id == kApplicationButton) {
            DialogBoxParam(instance(), MAKEINTRESOURCE(8100), dlg, DLGPROC(OCRAPPLDLGPROC), 0);
        } else if (id == kLanguagesButton) {
            DialogBoxParam(instance(), MAKEINTRESOURCE(8200), dlg, DLGPROC(OCRLANGDLGPROC), 0);
        } else if (id == kSpellingButton) {
            DialogBoxParam(instance(), MAKEINTRESOURCE(8300), dlg, DLGPROC(OCRSPELLDLGPROC), 0);
        } else {
            break;
        }
        return TRUE;
    }
    case WM_DESTROY:
        // The object is deleted while the state still gives its address; drop_state has to follow.
        delete state<Options>(dlg);
        drop_state(dlg);
        close_dialog(dlg);
        break;
    }
    return FALSE;
}

EXPORT BOOL CALLBACK OCRAPPLDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    OcrSettings& s = shared();
    return sub_dialog(
        dlg, msg, wp, 7040,
        [&] {
            SendDlgItemMessage(dlg, 105, EM_LIMITTEXT, 79, 0);
            SetDlgItemText(dlg, 105, s.application.c_str());
            CheckDlgButton(dlg, 109, (s.control & kLaunch) ? 1 : 0);
        },
        [&] {
            const std::string app = item_text(dlg, 105, 80);
            if (IsDlgButtonChecked(dlg, 109)) {
                // A ticked box needs a program. The check precedes every change to the settings,
                // so a refusal leaves them alone; an unticked box still stores the name.
                if (app.empty()) {
                    box(dlg, text(9142), caption_of(dlg), MB_OK | MB_ICONSTOP);
                    return false;
                }
                s.control |= kLaunch;
            } else {
                s.control &= WORD(~kLaunch);
            }
            s.application = app;
            return true;
        },
        [&] {
            if (wp != 8101) return FALSE;
            // Each filter is a label and a pattern ended by null characters; the literal's own
            // terminator adds the second null that closes the list.
            select_file(dlg, 105, "Programs(*.exe)\0*.exe\0", "Select Application");
            return TRUE;
        });
}

EXPORT BOOL CALLBACK OCRLANGDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    OcrSettings& s = shared();
    return sub_dialog(
        dlg, msg, wp, 7044,
        [&] {
            const std::vector<std::string> names = languages(settings_path());
            // Character i of the string belongs to list item i, so the list box must keep the
            // order in which the names are added.
            for (size_t i = 0; i < names.size(); ++i) {
                SendDlgItemMessage(dlg, 104, LB_ADDSTRING, 0, LPARAM(names[i].c_str()));
                if (i < s.languages.size() && s.languages[i] == '1')
                    SendDlgItemMessage(dlg, 104, LB_SETSEL, TRUE, LPARAM(i));
            }
            count_languages(dlg);
        },
        [&] {
            const LRESULT n = SendDlgItemMessage(dlg, 104, LB_GETCOUNT, 0, 0);
            std::string chosen;
            // One digit per item, for at most 15 items: the first and third of four give 1010.
            // LB_GETSEL returns -1 on error, which counts as not selected.
            for (LRESULT i = 0; i < n && i < 15; ++i)
                chosen += SendDlgItemMessage(dlg, 104, LB_GETSEL, WPARAM(i), 0) > 0 ? '1' : '0';
            s.languages = chosen;
            return true;
        },
        [&] {
            if (LOWORD(wp) != 104) return FALSE;
            count_languages(dlg);
            return TRUE;
        });
}

EXPORT BOOL CALLBACK OCRSPELLDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    return sub_dialog(
        dlg, msg, wp, 7048,
        [&] {
            std::string host;
            const BYTE flags = read_spelling(host);
            for (const auto& [id, bit] : kSpellBoxes)
                CheckDlgButton(dlg, id, (flags & bit) ? 1 : 0);
        },
        [&] {
            // The byte is built from the boxes alone: 112 and 115 give 0x22.
            BYTE flags = 0;
            for (const auto& [id, bit] : kSpellBoxes)
                if (IsDlgButtonChecked(dlg, id)) flags |= bit;
            std::string host;
            // Called again just for the path, its flags dropped. An empty path means nothing can
            // be written, and the dialog still closes with 1.
            read_spelling(host);
            if (!host.empty())
                if (FILE* f = std::fopen(host.c_str(), "r+b")) {
                    std::fputc(flags, f);
                    std::fclose(f);
                }
            return true;
        },
        [] { return FALSE; });
}

EXPORT int16_t OCROPTIONSDIALOGBOX(HWND owner, LPCSTR image, LPCSTR caption, WORD orientation) {
    // Lives on this stack frame, which is enough because DialogBoxParam returns only after the
    // dialog has ended. The result is 1 for OK, 2 for Cancel and -1 when the dialog could not be
    // created.
    Args a{image, caption, orientation};
    return int16_t(DialogBoxParam(instance(), MAKEINTRESOURCE(8000), owner,
                                  DLGPROC(OCROPTIONSDLGPROC), LPARAM(&a)));
}
