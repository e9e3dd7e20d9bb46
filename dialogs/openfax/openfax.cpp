// Open Fax Document: a fax document of the database or a fax image file, with a thumbnail.
#include "startup/library.h"

#include <kernel.h>
#include <ksdialog.h>
#include <ksdocdb.h>
#include <ksimgio.h>
#include <kscore.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace ksdialog {
namespace {

enum : int { kList = 100, kKinds = 101, kThumb = 102, kInfo = 103, kEdit = 1019, kLabel = 1021 };
constexpr UINT kOpenFile = WM_USER + 1, kGetPage = WM_USER + 3, kReset = WM_USER + 6,
               kOpenFaxDoc = WM_USER + 8;

// State of one open dialog. The request is the caller's and takes the result. docs keeps all
// enumerated records, hidden ones too, and each list row stores its index into docs; listed limits
// the enumeration to once per dialog.
struct OpenFax {
    OpenFaxRequest* request = nullptr;
    std::vector<FaxDocRecord> docs;
    bool listed = false;
};

// Kinds this dialog can hand back, with their names.
UINT kind_name(int kind) {
    switch (kind) {
    case 0:
        return 9094;
    case 2:
        return 9096;
    case 3:
        return 9097;
    case 4:
        return 9098;
    case 5:
        return 9099;
    case FAXKIND_DOCUMENT:
        return 9093;
    default:
        return 0;
    }
}

const char* kind_pattern(int kind) {
    switch (kind) {
    case 0:
        return "*.ksx";
    case 2:
        return "*.bmp";
    case 3:
        return "*.dcx";
    case 4:
        return "*.pcx";
    case 5:
        return "*.tif";
    default:
        return "*.*";
    }
}

bool wildcard(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// Drops the trailing backslash because fill() puts one before the pattern: "C:\FAX\" becomes
// "C:\FAX". The length test leaves a root such as "C:\" whole.
std::string doc_dir() {
    char buf[81] = {};
    GETKSPROFILEITEM(buf, 442, 80);
    std::string d = buf;
    if (d.size() > 3 && d.back() == '\\') d.pop_back();
    return d;
}

void reset_thumb(HWND dlg, const char* t = "") {
    SendDlgItemMessage(dlg, kThumb, kReset, 0, reinterpret_cast<LPARAM>(t));
}

// DlgDirList may change the string it is given, so it gets a local copy. It also writes the listed
// directory into kLabel, where shown_dir() reads it back for full_path().
void list_dir(HWND dlg, const std::string& wanted) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s", wanted.c_str());
    DlgDirList(dlg, buf, kList, kLabel, DDL_DIRECTORY | DDL_DRIVES);
}

// Rebuilds the list for the request's current kind, so the kind must be set before the call.
// Documents come from the records in memory, files from a directory listing.
void fill(HWND dlg, OpenFax& s) {
    const int kind = s.request->kind;
    SendDlgItemMessage(dlg, kList, LB_RESETCONTENT, 0, 0);
    reset_thumb(dlg);
    if (kind == FAXKIND_DOCUMENT) {
        SetDlgItemText(dlg, kLabel, text(9671).c_str());
        SetDlgItemText(dlg, kEdit, "");
        if (!s.listed) {
            // Set before the enumeration, so an empty or unreadable database is not asked again
            // when the user switches kinds.
            s.listed = true;
            LONG count = 0;
            if (GETTOTALNUMBEROFFAXDOCS(&count, dlg) == 0 && count > 0)
                ENUMFAXDOCSEXT(FXDOCENUMPROC, "LabelStr+", reinterpret_cast<LPARAM>(&s), dlg);
        }
        for (size_t i = 0; i < s.docs.size(); ++i) {
            if (s.docs[i].wStatus & FAXDOC_HIDDEN) continue;
            const int at = int(SendDlgItemMessage(dlg, kList, LB_ADDSTRING, 0,
                                                  reinterpret_cast<LPARAM>(s.docs[i].szName)));
            // The row number does not identify a record, since hidden ones are skipped and the
            // list may sort. With three records and the second hidden, the rows carry 0 and 2.
            SendDlgItemMessage(dlg, kList, LB_SETITEMDATA, WPARAM(at), LPARAM(i));
            widen_list(GetDlgItem(dlg, kList), dlg, "AA_HextFilelist", s.docs[i].szName);
        }
        EnableWindow(GetDlgItem(dlg, kInfo), TRUE);
        return;
    }
    char wanted[160];
    std::snprintf(wanted, sizeof wanted, "%s\\%s", doc_dir().c_str(), kind_pattern(kind));
    list_dir(dlg, wanted);
    SetDlgItemText(dlg, kEdit, kind_pattern(kind));
    // Fax Information needs a document label, which a plain file does not have.
    EnableWindow(GetDlgItem(dlg, kInfo), FALSE);
}

std::string shown_dir(HWND dlg) {
    return item_text(dlg, kLabel, 120);
}

// The full path a name of the list or the edit stands for.
std::string full_path(HWND dlg, const std::string& name) {
    // A name with a drive or a leading backslash is used as it stands; any other is relative to
    // the directory on show.
    if (name.find(':') != std::string::npos || (!name.empty() && name[0] == '\\')) return name;
    return join_path(shown_dir(dlg), name);
}

// Null when no row is selected. The pointer goes into docs, so it holds only until that vector
// grows.
const FaxDocRecord* selected_doc(HWND dlg, OpenFax& s, int* index = nullptr) {
    const int i = int(SendDlgItemMessage(dlg, kList, LB_GETCURSEL, 0, 0));
    if (i < 0) return nullptr;
    const size_t slot = size_t(SendDlgItemMessage(dlg, kList, LB_GETITEMDATA, WPARAM(i), 0));
    if (index) *index = i;
    return slot < s.docs.size() ? &s.docs[slot] : nullptr;
}

// For a document, shows its thumbnail and name. For a file list, the row may also be a directory
// or drive, which only prepares the edit; ok() then does the listing.
void selection_changed(HWND dlg, OpenFax& s) {
    if (s.request->kind == FAXKIND_DOCUMENT) {
        const FaxDocRecord* d = selected_doc(dlg, s);
        if (!d) return;
        if (SendDlgItemMessage(dlg, kThumb, kOpenFaxDoc, 0, LPARAM(d->FaxLabel)) != 0)
            reset_thumb(dlg, text(9673).c_str());
        SetDlgItemText(dlg, kEdit, d->szName);
        return;
    }
    // The wildcard the user typed is kept when a directory is picked: "SUB\*.tif" leaves "*.tif",
    // and choosing directory NEW puts "NEW\*.tif" in the edit. Without a wildcard, the pattern of
    // the current kind is used.
    const std::string typed = item_text(dlg, kEdit, 80);
    const size_t w = typed.find_first_of("*?");
    std::string pattern = w == std::string::npos ? kind_pattern(s.request->kind) : typed.substr(w);
    const size_t cut = pattern.find_last_of("\\:");
    if (cut != std::string::npos) pattern = pattern.substr(cut + 1);
    char name[128] = {};
    // Nonzero means a directory or drive, and the name then already ends in a backslash or colon,
    // so the pattern can follow directly.
    if (DlgDirSelect(dlg, name, kList)) {
        SetDlgItemText(dlg, kEdit, (std::string(name) + pattern).c_str());
        return;
    }
    const std::string path = full_path(dlg, name);
    SetDlgItemText(dlg, kEdit, path.c_str());
    // The thumbnail file has the same path with the last three characters replaced: "C:\FAX\A.ksx"
    // looks for "C:\FAX\A.tnv". It is only tested for here; the control is given the path of the
    // fax itself.
    std::string tnv = path.size() >= 3 ? path.substr(0, path.size() - 3) + "tnv" : path;
    if (!file_exists(tnv)) {
        reset_thumb(dlg, text(9678).c_str());
        return;
    }
    if (SendDlgItemMessage(dlg, kThumb, kOpenFile, WPARAM(s.request->kind),
                           reinterpret_cast<LPARAM>(path.c_str())) != 0)
        reset_thumb(dlg, text(9673).c_str());
}

// Opens Fax Information for the selected document and, after a save, brings a changed name into
// both the record and the list.
void info(HWND dlg, OpenFax& s) {
    int index = -1;
    const FaxDocRecord* d = selected_doc(dlg, s, &index);
    if (!d) return;
    const size_t slot = size_t(d - s.docs.data());
    if (!FAXINFODIALOGBOX(dlg, LONG(d->FaxLabel))) return;
    char name[41] = {};
    GETFAXNAME(s.docs[slot].FaxLabel, name, dlg);
    if (std::strcmp(name, s.docs[slot].szName) == 0) return;
    std::memcpy(s.docs[slot].szName, name, sizeof name);
    // A list box cannot rename a row, so it is deleted and inserted again at the same index. The
    // new row has neither item data nor selection, and selected_doc() needs both, so they are set
    // again.
    SendDlgItemMessage(dlg, kList, LB_DELETESTRING, WPARAM(index), 0);
    SendDlgItemMessage(dlg, kList, LB_INSERTSTRING, WPARAM(index), reinterpret_cast<LPARAM>(name));
    SendDlgItemMessage(dlg, kList, LB_SETITEMDATA, WPARAM(index), LPARAM(slot));
    SendDlgItemMessage(dlg, kList, LB_SETCURSEL, WPARAM(index), 0);
}

void refuse(HWND dlg, int kind, const std::string& path) {
    const UINT id = kind == 2 ? 9751 : kind == 4 ? 9752 : kind == 5 ? 9753 : 9750;
    box(dlg, format(id, path.c_str()), caption_of(dlg), MB_OK);
}

// Takes the choice into the request and closes, or stays open when the edit holds a wildcard or a
// file of an unsupported type. In document mode the edit is not read: the selected row decides.
void ok(HWND dlg, OpenFax& s) {
    OpenFaxRequest& r = *s.request;
    const int16_t shown = int16_t(SendDlgItemMessage(dlg, kThumb, kGetPage, 0, 0));
    // A negative page number from the thumbnail becomes 0.
    const WORD page = WORD(shown > 0 ? shown : 0);
    if (r.kind == FAXKIND_DOCUMENT) {
        const FaxDocRecord* d = selected_doc(dlg, s);
        if (!d) return (void)EndDialog(dlg, 0);
        r.label = d->FaxLabel;
        r.page = page;
        EndDialog(dlg, 1);
        return;
    }
    const std::string typed = item_text(dlg, kEdit, 80);
    // A wildcard is a request for another listing, not a file, so OK lists it and leaves the
    // dialog open.
    if (wildcard(typed)) {
        list_dir(dlg, typed);
        reset_thumb(dlg);
        return;
    }
    const std::string path = full_path(dlg, typed);
    const int type = FILETYPE(path.c_str());
    // Types 0 and 2 to 5 pass, the same file kinds that kind_name() knows.
    if (type != 0 && (type < 2 || type > 5)) {
        refuse(dlg, r.kind, path);
        return;
    }
    // The type found in the file replaces the kind chosen in the combo box.
    r.kind = WORD(type);
    // The file handed back is the one the edit names; without a choice in the list, none.
    if (SendDlgItemMessage(dlg, kList, LB_GETCURSEL, 0, 0) < 0 || path.size() > 79 || !r.file)
        return (void)EndDialog(dlg, 0);
    // The path has at most 79 characters here, so it fits the 80 bytes with its zero.
    std::snprintf(r.file, 80, "%s", path.c_str());
    r.page = page;
    EndDialog(dlg, 1);
}

void init(HWND dlg, OpenFax* s) {
    open_dialog(dlg, 6176, false);
    set_state(dlg, s);
    SetProp(dlg, "AA_HextFilelist", 0);
    OpenFaxRequest& r = *s->request;
    // With an empty mask there is no kind to offer, so both lists stay empty.
    if (!r.mask) return;
    int initial = -1;
    // Offers each kind whose mask bit is set. FAXKIND_DOCUMENT becomes the initial kind once met;
    // without it the highest offered kind stays, so a mask of 0x25 (bits 0, 2 and 5) starts with
    // 5.
    for (int n = 0; n < 32; ++n) {
        if (!(r.mask & (DWORD(1) << n)) || !kind_name(n)) continue;
        const int at = int(SendDlgItemMessage(
            dlg, kKinds, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text(kind_name(n)).c_str())));
        SendDlgItemMessage(dlg, kKinds, CB_SETITEMDATA, WPARAM(at), LPARAM(n));
        if (initial != FAXKIND_DOCUMENT) initial = n;
    }
    if (initial < 0) return;
    // A kind the caller asks for comes first when it is offered.
    if (kind_name(r.kind) && (r.mask & (DWORD(1) << r.kind))) initial = r.kind;
    // The row is found by its item data, because a row number says nothing about the kind: with
    // mask 0x25, kind 5 is one of just three rows.
    const int count = int(SendDlgItemMessage(dlg, kKinds, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (int(SendDlgItemMessage(dlg, kKinds, CB_GETITEMDATA, WPARAM(i), 0)) == initial) {
            r.kindIndex = WORD(i);
            SendDlgItemMessage(dlg, kKinds, CB_SETCURSEL, WPARAM(i), 0);
        }
    // Must come before fill(), which reads the kind from the request.
    r.kind = WORD(initial);
    fill(dlg, *s);
    SetFocus(GetDlgItem(dlg, kList));
}

} // namespace
} // namespace ksdialog

using namespace ksdialog;

// Called back during ENUMFAXDOCSEXT in fill(), with the dialog's state as data. The record is
// copied into docs, so it remains usable after the enumeration.
int16_t FXDOCENUMPROC(void* record, int16_t, LPARAM data, LONG) {
    // Every record, deleted ones too; the list shows those that are not hidden.
    reinterpret_cast<OpenFax*>(data)->docs.push_back(*static_cast<const FaxDocRecord*>(record));
    return 0;
}

// Returns 1 when the user chose something and the request is filled in. Cancel, a null request or
// a dialog that could not be created give 0. The kind and its index in the request may change even
// then, since the dialog works on them directly.
int16_t GETOPENFAXLABEL(OpenFaxRequest* request) {
    if (!request) return 0;
    use_thumbnails();
    OpenFax s;
    s.request = request;
    const int r =
        DialogBoxParam(instance(), MAKEINTRESOURCE(1018), HWND(request->owner),
                       reinterpret_cast<DLGPROC>(OPENFAXLABELPROC), reinterpret_cast<LPARAM>(&s));
    return int16_t(r == 1 ? 1 : 0);
}

BOOL CALLBACK OPENFAXLABELPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    OpenFax* s = state<OpenFax>(dlg);
    switch (msg) {
    case WM_INITDIALOG:
        init(dlg, reinterpret_cast<OpenFax*>(lp));
        // FALSE tells Windows to leave the focus where init() put it, on the list.
        return FALSE;
    case WM_COMMAND:
        // Controls can send commands before WM_INITDIALOG has stored the state.
        if (!s) return FALSE;
        // The 16-bit message layout: wp is the control's id alone, and the notification code is in
        // the high word of lp.
        switch (wp) {
        case kKinds:
            if (HIWORD(lp) == CBN_SELCHANGE) {
                const int i = int(SendDlgItemMessage(dlg, kKinds, CB_GETCURSEL, 0, 0));
                // Choosing the current kind again does nothing, so the list and its selection
                // survive.
                if (i >= 0 && i != s->request->kindIndex) {
                    s->request->kindIndex = WORD(i);
                    s->request->kind =
                        WORD(SendDlgItemMessage(dlg, kKinds, CB_GETITEMDATA, WPARAM(i), 0));
                    fill(dlg, *s);
                }
            }
            return TRUE;
        case kList:
            if (HIWORD(lp) == LBN_SELCHANGE) selection_changed(dlg, *s);
            if (HIWORD(lp) == LBN_DBLCLK) ok(dlg, *s);
            if (HIWORD(lp) == LBN_SELCANCEL) reset_thumb(dlg);
            return TRUE;
        case kThumb:
            // Notification 1 from the thumbnail acts like OK, as a double click in the list does.
            if (HIWORD(lp) == 1) ok(dlg, *s);
            return TRUE;
        case kInfo:
            info(dlg, *s);
            return TRUE;
        case IDOK:
            ok(dlg, *s);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    // Undoes what init() set up: the list property, the dialog setup with the same false flag, and
    // last the state.
    case WM_DESTROY:
        RemoveProp(dlg, "AA_HextFilelist");
        close_dialog(dlg, false);
        drop_state(dlg);
        return FALSE;
    }
    return FALSE;
}
