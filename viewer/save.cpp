// Save and Save As: pages copied as stored where nothing changed them, decoded, changed and
// encoded again where something did; the Save As and Go to Page dialogs.
#include "viewer.h"

#include "controls.h"
#include "kernel.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "kshelp.h"
#include "pagewrite.h"
#include "rotate.h"

#include <algorithm>
#include <cstddef>
#include <strings.h>
#include <cstring>
#include <map>
#include <memory>

namespace kestro::viewer {

namespace {

// The byte count of a band goes to WRITEBMPFAXFILE as a WORD, so 100 rows times the stride has to
// stay within 65535: a stride of up to 655 bytes fits.
constexpr unsigned kBandRows = 100;
constexpr LONG kCopyBuffer = 10240;

// The position in this table doubles as the index in the format combo box, which is filled in this
// order and read back by index. The dialog loops and range checks use a literal 5, so a new format
// needs those changed too.
struct Formats {
    const char* pattern;
    int type;
};
constexpr Formats kFormats[] = {{"*.KSX", FAXFILE_KSX},
                                {"*.DCX", FAXFILE_DCX},
                                {"*.TIF", FAXFILE_TIFF},
                                {"*.PCX", FAXFILE_PCX},
                                {"*.BMP", FAXFILE_BMP}};

// One write: the question on quarter turns is asked once.
struct Writer {
    // write_pages makes one Writer per call and hands it to each write_page, so the answer given
    // for one page also decides the later ones.
    bool asked = false, unturned_ok = false;
    unsigned copied = 0, encoded = 0;
};

// Both pages must already be open. The bytes pass through undecoded, in pieces of up to
// kCopyBuffer, so this suits only a page whose stored form the target can take as it is.
bool copy_stored(FAXFILEHANDLE src, SHORT st, FAXFILEHANDLE dst, SHORT dt) {
    std::vector<uint8_t> buf(kCopyBuffer);
    LONG got;
    while ((got = READFAXFILE(src, buf.data(), kCopyBuffer, st)) > 0)
        if (WRITEFAXFILE(dst, buf.data(), got, dt) != got) return false;
    // The loop ends on 0 at the end of the page and on a negative value after a read error; only
    // the first is success.
    return got == 0;
}

// The page's rows, upright: from the cache when it holds them, else from the file.
bool page_rows(FAXFILEHANDLE src, SHORT st, const FaxPageInfo& info, unsigned doc_page, bool cached,
               Mono& out) {
    out = Mono(info.width, info.height);
    if (!info.height) return false;
    // A cache that yields fewer rows than the page header promises fails the page, so no page is
    // written with its lower part missing.
    if (cached) return read_cached_rows(doc_page, out) == info.height;
    read_file_rows(src, st, out);
    return true;
}

// Writes source page src_page (document page doc_page, 0 for a page the document does not
// show) as page dst_page of the target.
bool write_page(Writer& w, FAXFILEHANDLE src, int st, unsigned src_page, FAXFILEHANDLE dst, int dt,
                unsigned dst_page, unsigned doc_page, bool& cancelled) {
    State& s = state();
    FaxPageInfo info{};
    if (OPENPAGEFAXFILE(src, SHORT(src_page), 0, &info, SHORT(st)) < 0) return false;
    // Document pages count from 1 and the vectors from 0. A page the document does not show has no
    // flags at all, so it is planned as unchanged.
    const uint16_t wanted = doc_page ? s.doc.wanted[doc_page - 1] : 0;
    const uint16_t applied = doc_page ? s.doc.applied[doc_page - 1] : 0;
    const bool cached = (wanted & PV_CACHED) != 0;
    PagePlan plan = plan_page({st, dt, info.width, cached, wanted, applied});
    if (plan.ask_unturned && !w.asked) {
        w.asked = true;
        w.unturned_ok = message(IDS_UNTURNED, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
    }
    // Tested apart from the question itself, because pages after the first take the stored answer
    // without a new message. The target page is not open yet, so only the source page is closed.
    if (plan.ask_unturned && !w.unturned_ok) {
        CLOSEPAGEFAXFILE(src, SHORT(st));
        cancelled = true;
        return false;
    }
    FaxPageInfo out = info;
    // The orientation goes into bits 4 and 5 of page_kind and the other bits stay. With page_kind
    // 0x11 and an orientation of 2, clearing gives 0x01 and the result is 0x21.
    if (plan.header_orientation)
        out.page_kind = BYTE((out.page_kind & ~0x30) | ((wanted & PV_ORIENTATION) << 4));
    bool ok = true;
    if (plan.copy_stored) {
        ok = OPENPAGEFAXFILE(dst, SHORT(dst_page), 0, &out, SHORT(dt)) >= 0;
        ok = ok && copy_stored(src, SHORT(st), dst, SHORT(dt));
        if (ok) ++w.copied;
    } else {
        Mono rows;
        ok = page_rows(src, SHORT(st), info, doc_page, cached, rows);
        if (ok) {
            PagePlan change = plan;
            // A quarter turn makes rows into columns, so rows widened before it would make the
            // page longer, not wider.
            if (plan.turn % 2) change.width = info.width; // the width comes with the turn
            // A plan width of 0 keeps the source width. This width also sets the stride, which has
            // to match the rows that change_band returns.
            Mono changed(change.width ? change.width : info.width, info.height);
            changed.bits = change_band(rows.bits.data(), info.height, info.width, change);
            Mono page = plan.turn == 1   ? turn(changed, TurnQuarterLeft)
                        : plan.turn == 2 ? turn(changed, TurnHalf)
                        : plan.turn == 3 ? turn(changed, TurnQuarterRight)
                                         : std::move(changed);
            // The header is filled in only after the turn, since a quarter turn swaps width and
            // height, and before the target page is opened with it.
            out.width = WORD(page.width);
            out.height = WORD(page.height);
            ok = OPENPAGEFAXFILE(dst, SHORT(dst_page), 0, &out, SHORT(dt)) >= 0;
            for (unsigned y = 0; ok && y < page.height; y += kBandRows) {
                // The last band may be short: a page of 250 rows goes out as 100, 100 and 50.
                const unsigned n = std::min(kBandRows, page.height - y);
                ok = WRITEBMPFAXFILE(dst, page.row(y), WORD(n * page.stride()), SHORT(dt)) >= 0;
            }
            if (ok) ++w.encoded;
        }
    }
    CLOSEPAGEFAXFILE(dst, SHORT(dt));
    CLOSEPAGEFAXFILE(src, SHORT(st));
    return ok;
}

// Puts temp in the place of original; the original comes back when that fails.
bool replace_file(const std::string& original, const std::string& temp) {
    const std::string old = directory_of(original) + "inplace.old";
    // A leftover from an earlier run would block the rename below.
    dos::delete_file(old);
    if (dos::file_exists(original) && dos::rename_file(original, old) != 0) return false;
    if (dos::rename_file(temp, original) != 0) {
        dos::rename_file(old, original);
        return false;
    }
    dos::delete_file(old);
    return true;
}

// The result is not looked at: a thumbnail that cannot be made does not turn a finished save into
// a failure.
void make_thumbnail(const std::string& path, int type) {
    FAX2TNVFILE(path.c_str(), thumbnail_name(path).c_str(), SHORT(type));
}

// Falls back to the path as given when it cannot be resolved, so callers can compare the results
// without handling an error.
std::string full(const std::string& p) {
    std::string f;
    return dos::full_path(p, f) == 0 ? f : p;
}

// Called by ENUMFAXDOCS for each record; data carries the address of the caller's vector, which
// has to outlive the enumeration.
int16_t CALLBACK collect_label(void* record, int16_t deleted, LPARAM data, LONG) {
    if (!deleted && record) {
        DWORD label = 0; // the record is packed: its label may lie unaligned
        std::memcpy(&label, static_cast<const char*>(record) + offsetof(FaxDocRecord, FaxLabel),
                    sizeof label);
        reinterpret_cast<std::vector<DWORD>*>(data)->push_back(label);
    }
    return 0;
}

// Whether a fax document other than the open one holds pages of the page file.
bool linked_elsewhere(const std::string& path, DWORD own) {
    std::vector<DWORD> labels;
    ENUMFAXDOCS(collect_label, LPARAM(&labels), state().main);
    const std::string mine = full(path);
    for (DWORD label : labels) {
        if (label == own) continue;
        const int16_t tags = GETTOTALFAXDOCTAGS(label, state().main);
        for (int16_t i = 0; i < tags; ++i) {
            char other[128] = "";
            int16_t from = 0, to = 0, type = 0;
            if (GETFAXDOCTAG(label, i, &from, &to, &type, other, state().main) == 0 &&
                strcasecmp(full(other).c_str(), mine.c_str()) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

// Brings the cache up to date, releases the open page file, writes, and opens the page file again.
// With in_place false, pages first to last go into the one file out; with it true, out and type
// are not used and each changed page file is rewritten in its own format.
bool write_pages(const std::string& out, int type, unsigned first, unsigned last, bool in_place,
                 bool thumbnail) {
    State& s = state();
    Document& d = s.doc;
    if (!s.open) return false;
    // The page range is clamped here, and the Save As dialog relies on it: with 5 pages, a typed
    // range of 0 to 99 becomes 1 to 5.
    first = std::max(1u, first);
    last = std::min(last, d.total);
    // Edits on the displayed page must reach the cache first, since write_page takes changed rows
    // from there. If that fails, nothing has been touched yet.
    if (s.page && (d.wanted[s.page - 1] & PV_EDITED) && !write_page_to_cache(s.page)) return false;
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    // The page file may be about to be renamed or replaced, which needs it closed.
    close_page_file();
    Writer w;
    bool ok = true, cancelled = false;
    if (!in_place) {
        // Creating the target over a file that still supplies pages would destroy them before they
        // are read, so such a save goes to a temporary name first.
        bool onto_own = false;
        for (unsigned p = first; p <= last; ++p) {
            PageFile f;
            if (find_page_file(p, f) && full(f.path) == full(out)) onto_own = true;
        }
        const std::string target = onto_own ? inplace_name(out) : out;
        FaxFileInfo info{'0', 0, 0};
        FAXFILEHANDLE dst = OPENFAXFILE(target.c_str(), FAXOPEN_CREATE, &info, SHORT(type));
        ok = dst != 0;
        for (unsigned p = first; ok && p <= last; ++p) {
            PageFile f;
            FaxFileInfo si{};
            ok = find_page_file(p, f);
            FAXFILEHANDLE src = ok ? OPENFAXFILE(f.path.c_str(), 0, &si, SHORT(f.type)) : 0;
            // Target pages are numbered from 1 whatever the range: saving pages 3 to 5 gives pages
            // 1 to 3.
            ok = src && write_page(w, src, f.type, f.page, dst, type, p - first + 1, p, cancelled);
            if (src) CLOSEFAXFILE(src, SHORT(f.type));
        }
        // A positive result from closing the target counts as a failed write, so this has to come
        // before the file is put in place.
        if (dst && CLOSEFAXFILE(dst, SHORT(type)) > 0) ok = false;
        if (ok && onto_own) ok = replace_file(out, target);
        // Removes the incomplete target. When the save was onto one of the document's own files,
        // target is the temporary file, so that page file is not the one deleted.
        if (!ok && dst) dos::delete_file(target);
        if (ok && thumbnail) make_thumbnail(out, type);
    } else {
        // Each page file of the document is written anew beside itself, then put in its place.
        std::vector<std::pair<PageFile, std::map<unsigned, unsigned>>> files; // page -> doc page
        for (unsigned p = first; p <= last; ++p) {
            PageFile f;
            if (!find_page_file(p, f)) {
                ok = false;
                break;
            }
            // Pages are grouped by path so that a file holding several of them is rewritten once.
            auto it = std::find_if(files.begin(), files.end(),
                                   [&](const auto& e) { return e.first.path == f.path; });
            if (it == files.end()) it = files.insert(files.end(), {f, {}});
            // If two document pages show the same page of a file, the later one's flags decide how
            // it is written.
            it->second[f.page] = p;
        }
        // One changed page is enough to have its whole file rewritten; files without any are left
        // alone.
        auto touched = [&](const std::map<unsigned, unsigned>& pages) {
            return std::any_of(pages.begin(), pages.end(), [&](const auto& e) {
                return (d.wanted[e.second - 1] & (PV_CACHED | PV_MIRRORED | PV_REVERSED |
                                                  PV_ORIENTATION | PV_HEADER_ORIENTATION)) != 0;
            });
        };
        // A page file that other documents show too is rewritten only when the user agrees;
        // No writes nothing at all.
        for (const auto& [f, pages] : files) {
            // The costly search through all fax documents comes last, after the cheap tests. Once
            // an answer was No, ok is false and the remaining files are passed over without
            // another question.
            if (!ok || !d.label || !touched(pages) || !linked_elsewhere(f.path, d.label)) continue;
            if (message(IDS_LINKED_SAVE, MB_YESNO | MB_ICONEXCLAMATION, f.path) != IDYES) {
                ok = false;
                cancelled = true;
            }
        }
        // Files are finished one at a time. When one fails, the loop stops, and those already
        // replaced keep their new contents.
        for (auto& [f, pages] : files) {
            if (!ok) break;
            if (!touched(pages)) continue;
            const std::string temp = inplace_name(f.path);
            FaxFileInfo si{};
            FAXFILEHANDLE src = OPENFAXFILE(f.path.c_str(), 0, &si, SHORT(f.type));
            FaxFileInfo ti{'0', 0, si.header_flags};
            FAXFILEHANDLE dst =
                src ? OPENFAXFILE(temp.c_str(), FAXOPEN_CREATE, &ti, SHORT(f.type)) : 0;
            ok = src && dst;
            // Runs over all pages of the file, not just those in the document, or the others would
            // be lost. If a five-page file supplies its pages 2 and 4, then 1, 3 and 5 are written
            // with document page 0. Each page keeps its number, so references to the file stay
            // valid.
            for (unsigned p = 1; ok && p <= si.page_count; ++p) {
                const auto it = pages.find(p);
                ok = write_page(w, src, f.type, p, dst, f.type, p,
                                it == pages.end() ? 0 : it->second, cancelled);
            }
            // Both handles are closed before replace_file, which has to rename the source and the
            // new file.
            if (dst && CLOSEFAXFILE(dst, SHORT(f.type)) > 0) ok = false;
            if (src) CLOSEFAXFILE(src, SHORT(f.type));
            // The page file stays as it was until the new one is complete.
            if (ok) ok = replace_file(f.path, temp);
            if (!ok && dst) dos::delete_file(temp);
            if (ok) make_thumbnail(f.path, f.type);
        }
    }
    // Done after failure too, so the viewer has its page file open again for the page on display.
    PageFile cur;
    if (find_page_file(s.page, cur)) open_page_file(cur);
    SetCursor(old);
    if (!ok && !cancelled) message(IDS_CREATE_ERROR);
    return ok;
}

bool save_in_place() {
    State& s = state();
    if (!s.open) return false;
    const bool ok = write_pages("", 0, 1, s.doc.total, true);
    // Pages outside the cache now have their mirrored or reversed rows in the file, so keeping the
    // flags would apply the change a second time. Cached pages keep them, because the cached rows
    // were not rewritten.
    if (ok) {
        // What was written is now what the files hold.
        for (unsigned i = 0; i < s.doc.total; ++i)
            if (!(s.doc.wanted[i] & PV_CACHED))
                s.doc.wanted[i] &= uint16_t(~(PV_MIRRORED | PV_REVERSED));
    }
    return ok;
}

namespace {

struct SaveChoice {
    std::string name;
    int type = FAXFILE_KSX;
    bool all = true;
    unsigned first = 1, last = 1;
};
// Carries the result out of the dialog, whose return value is only a button id. It is meaningful
// only after the dialog ended with IDC_SAVE.
SaveChoice g_choice;
// These outlive the dialog. g_ext is the last extension without wildcards and completes a name
// typed without one.
std::string g_pattern = "*.KSX", g_ext = "KSX", g_dir;

void fill_files(HWND dlg) {
    // Without a drive in g_dir the pattern stands alone and lists the current directory. Otherwise
    // the two are joined with exactly one backslash: C:\DOC and *.KSX give C:\DOC\*.KSX.
    std::string list_path = g_dir.empty() || g_dir.find(':') == std::string::npos
                                ? g_pattern
                                : (g_dir.back() == '\\' ? g_dir : g_dir + "\\") + g_pattern;
    std::vector<char> buf(list_path.begin(), list_path.end());
    // DlgDirList writes into the string it is given, so it gets a copy with spare room; the zeros
    // also end the string.
    buf.resize(buf.size() + 128, '\0');
    DlgDirList(dlg, buf.data(), IDC_SAVEFILES, IDC_SAVEDIR, 0x4010);
}

void take_pattern(const std::string& pattern) {
    g_pattern = pattern;
    const size_t dot = pattern.find('.');
    // At most three characters are taken, so *.TIFF gives TIF. A pattern such as *.* or one
    // without a dot leaves g_ext as it was.
    const std::string ext = dot == std::string::npos ? "" : pattern.substr(dot + 1, 3);
    if (!ext.empty() && ext.find_first_of("*?") == std::string::npos) g_ext = ext;
}

} // namespace

BOOL CALLBACK save_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    State& s = state();
    switch (msg) {
    case WM_INITDIALOG: {
        REGISTERHELP();
        SetProp(dlg, "HELP_PROPERTY", HANDLE(uintptr_t(6184)));
        take_pattern(s.settings.save_spec.empty() ? "*.KSX" : s.settings.save_spec);
        // A remembered pattern that is not in the table selects the first format, while the file
        // list still uses the pattern.
        int sel = 0;
        for (int i = 0; i < 5; ++i) {
            SendDlgItemMessage(dlg, IDC_SAVEFORMAT, CB_ADDSTRING, 0, LPARAM(kFormats[i].pattern));
            if (strcasecmp(kFormats[i].pattern, g_pattern.c_str()) == 0) sel = i;
        }
        SendDlgItemMessage(dlg, IDC_SAVEFORMAT, CB_SETCURSEL, WPARAM(sel), 0);
        CheckRadioButton(dlg, IDC_SAVEALL, IDC_SAVEFROM, IDC_SAVEALL);
        // A single page leaves no range to choose: the fields are disabled and the choice stays on
        // all pages, in which case their numbers are not read.
        const bool one = s.doc.total <= 1;
        SetDlgItemInt(dlg, IDC_SAVEFIRST, one ? s.current.page : 1, FALSE);
        SetDlgItemInt(dlg, IDC_SAVELAST, one ? s.current.page : s.doc.total, FALSE);
        for (int id : {IDC_SAVEFROM, IDC_SAVEFIRST, IDC_SAVELAST, IDC_SAVETO})
            EnableWindow(GetDlgItem(dlg, id), !one);
        char docs[80] = "";
        GETKSPROFILEITEM(docs, 442, sizeof docs);
        g_dir = docs;
        fill_files(dlg);
        SetDlgItemText(dlg, IDC_SAVENAME, g_pattern.c_str());
        SendDlgItemMessage(dlg, IDC_SAVENAME, EM_SETSEL, 0, MAKELPARAM(0, -1));
        SetFocus(GetDlgItem(dlg, IDC_SAVENAME));
        // FALSE tells Windows that the focus was set here; TRUE would let it move the focus to the
        // first control.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_SAVEFORMAT:
            // In 16-bit Windows the notification code arrives in the high word of lParam.
            if (HIWORD(lp) == CBN_SELCHANGE) {
                const LRESULT i = SendDlgItemMessage(dlg, IDC_SAVEFORMAT, CB_GETCURSEL, 0, 0);
                if (i >= 0 && i < 5) take_pattern(kFormats[i].pattern);
                fill_files(dlg);
            }
            return TRUE;
        case IDC_SAVEFILES:
            if (HIWORD(lp) == LBN_SELCHANGE) {
                char pick[128] = "";
                const bool is_dir = DlgDirSelect(dlg, pick, IDC_SAVEFILES);
                // A directory gets the pattern appended, so that Save then takes the wildcard
                // branch and opens the directory instead of writing a file.
                const std::string t = is_dir ? std::string(pick) + g_pattern : pick;
                SetDlgItemText(dlg, IDC_SAVENAME, t.c_str());
            } else if (HIWORD(lp) == LBN_DBLCLK) {
                // Posted, not sent, so the list box finishes its own notification before the list
                // may be refilled.
                PostMessage(dlg, WM_COMMAND, IDC_SAVE, 0);
            }
            return TRUE;
        case IDC_SAVEALL:
        case IDC_SAVEFROM:
            CheckRadioButton(dlg, IDC_SAVEALL, IDC_SAVEFROM, LOWORD(wp));
            return TRUE;
        case IDC_SAVE: {
            SaveChoice c;
            c.all = IsDlgButtonChecked(dlg, IDC_SAVEALL);
            c.first = c.all ? 1 : GetDlgItemInt(dlg, IDC_SAVEFIRST, nullptr, FALSE);
            c.last = c.all ? s.doc.total : GetDlgItemInt(dlg, IDC_SAVELAST, nullptr, FALSE);
            const LRESULT i = SendDlgItemMessage(dlg, IDC_SAVEFORMAT, CB_GETCURSEL, 0, 0);
            c.type = kFormats[i >= 0 && i < 5 ? i : 0].type;
            // These two formats are written with one page only, so a longer range keeps the dialog
            // open for another choice.
            if ((c.type == FAXFILE_PCX || c.type == FAXFILE_BMP) && c.last > c.first) {
                MessageBox(dlg, text(IDS_SINGLE_PAGE).c_str(), kTitle, MB_ICONEXCLAMATION | MB_OK);
                return TRUE;
            }
            char name[128] = "";
            GetDlgItemText(dlg, IDC_SAVENAME, name, sizeof name);
            std::string typed = name;
            // A name with wildcards is a request to browse: D:\FAX\*.TIF moves to D:\FAX\, takes
            // *.TIF as the pattern and lists again, with the dialog still open.
            if (typed.find_first_of("*?") != std::string::npos) {
                const std::string dir = directory_of(typed);
                if (!dir.empty()) {
                    dos::set_current_dir(dir);
                    g_dir = dir;
                }
                take_pattern(typed.substr(dir.size()));
                fill_files(dlg);
                return TRUE;
            }
            if (typed.empty()) {
                MessageBeep(0);
                return TRUE;
            }
            char shown[128] = "";
            GetDlgItemText(dlg, IDC_SAVEDIR, shown, sizeof shown);
            c.name = save_as_name(typed, g_ext, shown);
            std::string f;
            // The full path serves only as a test that the name can be resolved; the choice keeps
            // the name from save_as_name.
            if (c.name.size() > kNameMax || dos::full_path(c.name, f) != 0) {
                MessageBox(dlg, text(IDS_NAME_REFUSED).c_str(), kTitle, MB_ICONEXCLAMATION | MB_OK);
                return TRUE;
            }
            // Set only after every check has passed, so a refused attempt leaves no half-filled
            // choice behind.
            g_choice = c;
            s.settings.save_spec = g_pattern;
            write_settings();
            EndDialog(dlg, IDC_SAVE);
            return TRUE;
        }
        case IDC_SAVECANCEL:
        case IDCANCEL:
            EndDialog(dlg, IDC_SAVECANCEL);
            return TRUE;
        default:
            break;
        }
        break;
    // Undoes the two steps of WM_INITDIALOG however the dialog was closed; a window property has
    // to be removed before its window is gone.
    case WM_DESTROY:
        RemoveProp(dlg, "HELP_PROPERTY");
        UNREGISTERHELP();
        break;
    default:
        break;
    }
    return FALSE;
}

void save_as() {
    State& s = state();
    if (!s.open) return;
    if (DialogBoxParam(s.instance, "SAVEFILE", s.main, SAVEFILEDLGPROC, 0) != IDC_SAVE) return;
    // The dialog has checked the name but not the page range or whether the file exists; the
    // second is asked here and the first is clamped in write_pages.
    const SaveChoice c = g_choice;
    if (dos::file_exists(c.name) &&
        message(IDS_OVERWRITE, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    write_pages(c.name, c.type, c.first, c.last, false);
}

// Ends with the chosen page number, or 0 when cancelled. The caller packs the page total into the
// high word of lParam and the current page into the low word.
BOOL CALLBACK page_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    // Static because only WM_INITDIALOG brings the total, while the checks run in later messages.
    static unsigned total = 0;
    auto valid = [&]() {
        BOOL ok = FALSE;
        const UINT n = GetDlgItemInt(dlg, IDC_PAGENUMBER, &ok, FALSE);
        // Empty, non-numeric and out-of-range input all give 0, which cannot be mistaken for a
        // page because pages start at 1.
        return ok && n >= 1 && n <= total ? int(n) : 0;
    };
    switch (msg) {
    case WM_INITDIALOG:
        // Has to be set before the page number is filled in: that changes the edit field, whose
        // notification already compares against the total.
        total = HIWORD(lp);
        SetDlgItemInt(dlg, IDC_PAGETOTAL, total, FALSE);
        SetDlgItemInt(dlg, IDC_PAGENUMBER, LOWORD(lp), FALSE);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_PAGENUMBER:
            EnableWindow(GetDlgItem(dlg, IDC_PAGEOK), valid() != 0);
            return TRUE;
        case IDOK: // Enter chooses OK only while it is enabled
        case IDC_PAGEOK:
            // Enter sends IDOK even while the button is disabled, so the button's state is asked
            // for again here.
            if (IsWindowEnabled(GetDlgItem(dlg, IDC_PAGEOK))) EndDialog(dlg, valid());
            return TRUE;
        case IDCANCEL:
        case IDC_PAGECANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace kestro::viewer

// The dialog procedures are exported under plain global names, outside the namespace, and only
// forward to the functions above.
EXPORT BOOL CALLBACK PAGEXDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return kestro::viewer::page_dialog_proc(dlg, msg, wp, lp);
}
EXPORT BOOL CALLBACK SAVEFILEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return kestro::viewer::save_dialog_proc(dlg, msg, wp, lp);
}
