// KSMIGRAT: the question, the progress window and the order of the imports.
#include "ids.h"
#include "internal.h"
#include "ksmigrat.h"

#include "controls.h"
#include "gdi.h"
#include "kernel.h"
#include "ksbookui.h"
#include "user.h"
#include <kestro/resources.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kestro::migrate {
namespace {

// Runs the one-time takeover from start to end. KSMIGRAT splits its argument string, looks up the
// new log directories in the profile and asks the user what to import; each of these steps can end
// the call with -1 before any file is written. The prompt's dialog procedure takes its input and
// hands back the answer through g_choices and draws with g_font, so both are set before the dialog
// opens. The logs come first, then the phone book, and last the job counter is raised to the
// imported numbers. A log that fails is reported in a box and does not stop the rest.
constexpr size_t kLongestWord = 79;
// Size in bytes of the zeroed block that import_book passes to the import and then to
// UPDATEPHGROUP.
constexpr size_t kGroupBitsSize = 35;

struct Choices {
    bool windows = false; // the prompt names the Windows version
    bool book = true, logs = true;
};
Choices* g_choices = nullptr; // the open prompt's; one call runs at a time
// KSMIGRAT creates it before the prompt and deletes it on both ways out after that. While it is 0
// the check boxes keep the dialog's own font.
HFONT g_font = 0;

HINSTANCE instance() {
    return GetModuleHandle("KSMIGRAT");
}

std::string text(UINT id) {
    char buf[256] = "";
    kestro::resources::load_string("KSMIGRAT", id, buf, sizeof buf);
    return buf;
}

void box(HWND owner, const std::string& body) {
    MessageBox(owner, body.c_str(), text(IDS_CAPTION).c_str(), MB_OK | MB_ICONSTOP);
}

std::string with_format(UINT id, const std::string& arg) {
    const std::string f = text(id);
    // The text that replaces the placeholder adds at most arg.size() characters, so this size
    // holds the result for a resource string with one %s.
    std::vector<char> out(f.size() + arg.size() + 16);
    std::snprintf(out.data(), out.size(), f.c_str(), arg.c_str());
    return out.data();
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// Centres the dialog, but 30 pixels lower: a 320 by 200 dialog on a 640 by 480 screen goes to x
// 160, y 170. SWP_NOSIZE makes the two zero sizes count for nothing.
void centre(HWND dlg) {
    RECT r{};
    GetWindowRect(dlg, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(dlg, 0, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - h) / 2 + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// ---- Arguments and profile -------------------------------------------------------------------

struct Args {
    // book_dir ends in a backslash and tag is upper case once parse_args succeeds. old_book stays
    // as it was given and is not made a full path.
    std::string book_dir, old_book, tag;
    bool windows_text = false; // only an upper-case W names the Windows version
    OldDirs old;
};

// Needs a word that is not empty, because back() has no meaning on an empty string; parse_args
// refuses empty words before it calls this.
std::string as_dir(std::string w) {
    if (w.back() != '\\') w += '\\';
    return w;
}

// The six words; false with the reason for the box.
bool parse_args(LPCSTR args, Args& out, std::string& why) {
    const std::string copy = args ? args : ""; // our own buffer before it is split
    std::vector<std::string> words;
    size_t i = 0;
    // The test is <= so that a blank at the very end still yields a last, empty word. Two blanks
    // in a row yield an empty word as well, and both are refused below instead of being skipped.
    while (i <= copy.size()) {
        const size_t j = std::min(copy.find(' ', i), copy.size());
        words.push_back(copy.substr(i, j - i));
        i = j + 1;
    }
    if (words.size() != 6 ||
        std::any_of(words.begin(), words.end(), [](const std::string& w) { return w.empty(); })) {
        why = "six words separated by single blanks are needed";
        return false;
    }
    for (const auto& w : words)
        if (w.size() > kLongestWord) {
            why = "\"" + w.substr(0, 20) + "...\" is longer than 79 characters";
            return false;
        }
    out.tag = upper(words[5]);
    out.windows_text = words[5][0] == 'W';
    // KSMIGRAT relies on this test: its table has a row for each of these four tags and it uses
    // the row found without a check for null.
    if (out.tag != "WIN1" && out.tag != "WIN2" && out.tag != "DOS3" && out.tag != "DOS4") {
        why = "\"" + words[5] + "\" is not a known version";
        return false;
    }
    const std::string dirs[4] = {as_dir(words[0]), as_dir(words[1]), as_dir(words[2]),
                                 as_dir(words[3])};
    std::string full[4];
    for (int k = 0; k < 4; ++k)
        if (kestro::dos::full_path(dirs[k], full[k]) != 0) {
            why = "\"" + words[k] + "\" is not a directory path";
            return false;
        } else {
            full[k] = as_dir(full[k]);
        }
    out.book_dir = full[0];
    out.old = OldDirs{full[1], full[2], full[3]};
    out.old_book = words[4];
    return true;
}

// "wxf" is the default that marks a missing key, so an existing but empty path can be told from
// none. An empty path stays empty and gets no backslash. On false, tx and rx are unchanged and
// KSMIGRAT returns -1 without a box.
bool profile_paths(std::string& tx, std::string& rx) {
    char ini[81] = "", t[81] = "", r[81] = "";
    GetProfileString("Kestro Pro", "KestroIni", "wxf", ini, sizeof ini);
    if (std::strcmp(ini, "wxf") == 0) return false;
    GetPrivateProfileString("Program", "TxPath", "wxf", t, sizeof t, ini);
    GetPrivateProfileString("Program", "RxPath", "wxf", r, sizeof r, ini);
    if (std::strcmp(t, "wxf") == 0 || std::strcmp(r, "wxf") == 0) return false;
    tx = t;
    rx = r;
    if (!tx.empty() && tx.back() != '\\') tx += '\\';
    if (!rx.empty() && rx.back() != '\\') rx += '\\';
    return true;
}

// ---- Counter files ---------------------------------------------------------------------------

// The counter's number, 0 when the file is missing or not one word.
WORD read_counter(const std::string& path) {
    HFILE f = _lopen(path.c_str(), OF_READ);
    if (f == HFILE_ERROR) return 0;
    // Three bytes are asked for so that a longer file shows itself by n == 3 and counts as 0. The
    // low byte comes first: 2C 01 is 300.
    BYTE b[3] = {};
    const UINT n = _lread(f, b, sizeof b);
    _lclose(f);
    return n == 2 ? WORD(b[0] | b[1] << 8) : 0;
}

// Counters only go up: numbers handed out since stay taken.
void raise_counter(const std::string& path, WORD value) {
    // A missing file is created even for value 0. An existing one is rewritten only when its
    // number is lower, so a counter at 300 stays at 300 when 120 is asked for.
    if (kestro::dos::file_exists(path) && read_counter(path) >= value) return;
    HFILE f = _lcreat(path.c_str(), 0);
    if (f == HFILE_ERROR) return;
    const BYTE b[2] = {BYTE(value), BYTE(value >> 8)};
    _lwrite(f, b, 2);
    _lclose(f);
}

// ---- Progress --------------------------------------------------------------------------------

struct Progress {
    HWND wnd = 0;
    void step(UINT id, const std::string& from, const std::string& to) const {
        // The progress window may have failed to open; the import then goes on without any
        // display.
        if (!wnd) return;
        SetDlgItemText(wnd, IDC_STEP, text(id).c_str());
        SetDlgItemText(wnd, IDC_FROM, upper(from).c_str());
        SetDlgItemText(wnd, IDC_TO, upper(to).c_str());
        // The old figures are blanked because the new log's total is known only after it has been
        // read.
        SetDlgItemText(wnd, IDC_COUNT, " ");
        SetDlgItemText(wnd, IDC_TOTAL, " ");
    }
    void counts(size_t done, WORD total) const {
        if (!wnd) return;
        char b[64];
        std::snprintf(b, sizeof b, "%u", unsigned(done));
        SetDlgItemText(wnd, IDC_COUNT, b);
        std::snprintf(b, sizeof b, text(IDS_TOTAL).c_str(), int(total));
        SetDlgItemText(wnd, IDC_TOTAL, b);
    }
};

// ---- One log ---------------------------------------------------------------------------------

struct LogRun {
    HWND owner;
    const Args& args;
    const Progress& progress;
    Generation generation;
};

// Imports one log whole; the highest log number imported, 0 when none.
WORD import_log(const LogRun& run, LogKind kind) {
    OldLog log;
    Fault fault;
    const ReadResult r = run.generation == Generation::Structured
                             ? read_structured_log(run.args.old, kind, log, fault)
                             : read_text_log(run.args.old, run.generation, kind, log, fault);
    // A missing structured log is passed over in silence, while a missing text log is reported.
    // Both return 0, as does a refused log.
    if (r == ReadResult::Missing) {
        if (run.generation != Generation::Structured) box(run.owner, text(IDS_NO_ORIGINAL));
        return 0;
    }
    if (r == ReadResult::Refused) {
        box(run.owner, with_format(IDS_BAD_LOG, fault.text()));
        return 0;
    }
    // The log is completely read and checked at this point, and nothing of it has been written
    // yet.
    run.progress.counts(0, log.total);
    if (!write_log(log, run.owner, fault)) {
        box(run.owner, with_format(IDS_BAD_LOG, fault.text()));
        return 0;
    }
    run.progress.counts(log.entries.size(), log.total);
    return log.highest;
}

void import_logs(const LogRun& run, const std::string& tx_path, const std::string& rx_path) {
    const bool structured = run.generation == Generation::Structured;
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    // The flag stays up across both logs. A refused log cannot skip the reset below, because
    // import_log reports it and returns 0.
    SETINSTALLFLAG(1);
    const OldDirs& d = run.args.old;
    run.progress.step(IDS_STEP_TXLOG, d.transmit + (structured ? "KESTRO.TXL" : "KESTROTX.LOG"),
                      tx_path + "kstxl.dbf");
    const WORD tx = import_log(run, LogKind::Transmit);
    run.progress.step(IDS_STEP_RXLOG, d.receive + (structured ? "KESTRO.RXL" : "KESTRORX.LOG"),
                      rx_path + "ksrxl.dbf");
    const WORD rx = import_log(run, LogKind::Receive);
    SetCursor(old);
    // Structured entries keep their old numbers, so the counters must catch up with the highest
    // one. Text entries draw their numbers from the new log, and their highest stays 0. A 0 leaves
    // an existing counter as it is.
    if (structured) {
        raise_counter(tx_path + "kstxl.cod", tx);
        raise_counter(rx_path + "ksrxl.cod", rx);
    }
    SETINSTALLFLAG(0);
}

// 0 when the book could not be made; partial files are removed then.
bool import_book(const LogRun& run, const std::string& book, PhoneBookTypeId type) {
    const Services& s = services();
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    run.progress.step(IDS_STEP_BOOK, run.args.old_book, book);
    bool ok = s.create_book(book.c_str()) == PB_OK;
    if (ok) {
        // The block is filled by the import and read by UPDATEPHGROUP, so it is freed only after
        // both. If the allocation fails, the import is not called and the new book is removed.
        HGLOBAL bits = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kGroupBitsSize);
        ok = bits && s.import_dbase(run.args.old_book.c_str(), book.c_str(), type, bits) == 0;
        if (ok) UPDATEPHGROUP(0, bits, book.c_str());
        if (bits) GlobalFree(bits);
    }
    if (!ok) {
        kestro::dos::delete_file(book);
        // Cutting four characters takes off ".dbf", so the book name must end that way, as the
        // names made in KSMIGRAT do.
        kestro::dos::delete_file(book.substr(0, book.size() - 4) + ".mdx");
    }
    SetCursor(old);
    return ok;
}

} // namespace
} // namespace kestro::migrate

using namespace kestro::migrate;

EXPORT BOOL CALLBACK PROMPTCONVERTDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        centre(dlg);
        if (g_choices)
            SetDlgItemText(dlg, IDC_PROMPT_TEXT,
                           text(g_choices->windows ? IDS_PROMPT_WINDOWS : IDS_PROMPT_DOS).c_str());
        // Both boxes start checked, which matches the defaults in Choices and the enabled Yes
        // button.
        for (int id : {IDC_IMPORT_BOOK, IDC_IMPORT_LOGS}) {
            CheckDlgButton(dlg, id, 1);
            if (g_font) SendDlgItemMessage(dlg, id, WM_SETFONT, WPARAM(g_font), 0);
        }
        return TRUE;
    case WM_COMMAND:
        // In Win16 the wParam of WM_COMMAND is the control id alone; the notification code travels
        // in lParam.
        switch (wp) {
        case IDC_IMPORT_BOOK:
        case IDC_IMPORT_LOGS:
            // Yes is available only while at least one box is checked, so that answer never means
            // that nothing is to be imported.
            EnableWindow(GetDlgItem(dlg, IDC_YES), IsDlgButtonChecked(dlg, IDC_IMPORT_BOOK) ||
                                                       IsDlgButtonChecked(dlg, IDC_IMPORT_LOGS));
            return TRUE;
        case IDC_YES:
            if (g_choices) {
                g_choices->book = IsDlgButtonChecked(dlg, IDC_IMPORT_BOOK) != 0;
                g_choices->logs = IsDlgButtonChecked(dlg, IDC_IMPORT_LOGS) != 0;
            }
            EndDialog(dlg, 1);
            return TRUE;
        case IDC_NO:
        case IDCANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

// Handles no commands: KSMIGRAT fills the window through Progress and destroys it itself.
EXPORT BOOL CALLBACK CONVERTNOTEDLGPROC(HWND dlg, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) {
        centre(dlg);
        return TRUE;
    }
    return FALSE;
}

EXPORT int16_t KSMIGRAT(HWND owner, LPCSTR arg_text) {
    Args args;
    std::string why;
    if (!parse_args(arg_text, args, why)) {
        box(owner, with_format(IDS_BAD_ARGS, why));
        return -1;
    }
    std::string tx_path, rx_path;
    if (!profile_paths(tx_path, rx_path)) return -1;

    // WM_INITDIALOG runs inside DialogBoxParam, so the font and g_choices must exist before that
    // call.
    g_font = CreateFont(13, 5, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 34, "Helv");
    Choices choices;
    choices.windows = args.windows_text;
    g_choices = &choices;
    const int answer =
        DialogBoxParam(instance(), MAKEINTRESOURCE(100), owner, DLGPROC(PROMPTCONVERTDLGPROC), 0);
    // choices is a local variable, so the global pointer is cleared as soon as the modal dialog
    // has closed.
    g_choices = nullptr;
    // No, Cancel and a dialog that could not be opened all end here, since only Yes gives 1.
    if (answer != 1) {
        if (g_font) DeleteObject(g_font);
        g_font = 0;
        return -1;
    }
    Progress progress;
    progress.wnd =
        CreateDialogParam(instance(), MAKEINTRESOURCE(300), owner, DLGPROC(CONVERTNOTEDLGPROC), 0);

    int16_t result = 0;
    std::string book;
    if (choices.book) {
        // The first free name wins: with convph1.dbf and convph2.dbf present, the book is
        // convph3.dbf and the result 3. The limit keeps n within int16_t; if every name is taken,
        // book stays empty and the result is 0.
        for (unsigned n = 1; n < 0x8000; ++n) {
            char name[120];
            std::snprintf(name, sizeof name, "%sconvph%u.dbf", args.book_dir.c_str(), n);
            if (!kestro::dos::file_exists(name)) {
                book = name;
                result = int16_t(n);
                break;
            }
        }
    }
    struct Kind {
        const char* tag;
        Generation generation;
        PhoneBookTypeId book_type;
    };
    static const Kind kKinds[] = {{"WIN2", Generation::Structured, 1001},
                                  {"DOS4", Generation::Structured, 1003},
                                  {"WIN1", Generation::WindowsText, 1002},
                                  {"DOS3", Generation::DosText, 1004}};
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
        if (args.tag == k.tag) kind = &k;
    const LogRun run{owner, args, progress, kind->generation};
    if (choices.logs) import_logs(run, tx_path, rx_path);
    // A failed book import changes the result to 0 but leaves the imported logs in place.
    if (choices.book && !book.empty() && !import_book(run, book, kind->book_type)) result = 0;
    // New job numbers start after the imported log numbers, never below the queue's own.
    if (choices.logs) {
        const std::string txl = tx_path + "kstxl.cod";
        // Without this test a missing kstxl.cod would be read as 0, and raise_counter could create
        // a kssch.cod that holds 0.
        if (kestro::dos::file_exists(txl)) raise_counter(tx_path + "kssch.cod", read_counter(txl));
    }

    if (progress.wnd) DestroyWindow(progress.wnd);
    if (g_font) DeleteObject(g_font);
    g_font = 0;
    return result;
}
