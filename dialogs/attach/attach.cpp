// The Attachments dialog: edits Dial Fax's attachment lists.
#include "dialfax/attachments.h"
#include "startup/library.h"

#include <ksdialog.h>
#include <ksdocdb.h>
#include <ksimgio.h>
#include <kscore.h>

#include <cstdio>
#include <cstring>

namespace ksdialog {
namespace {

enum : int {
    kLabel = 1000,
    kChoices = 202,
    kKinds = 210,
    kEdit = 201,
    kThumb = 211,
    kShown = 205,
    kKept = 204,
    kAddFax = 206,
    kAddPage = 209,
    kRemove = 207,
    kOk = 203,
};
// Messages for the thumbnail control. The two open messages return nonzero on failure, kGetPage
// returns the page on show, and kReset replaces the picture with a text.
constexpr UINT kOpenFile = WM_USER + 1, kGetPage = WM_USER + 3, kReset = WM_USER + 6,
               kOpenFaxDoc = WM_USER + 8;

struct Kind {
    UINT name;
    WORD kind;
    const char* pattern;
    const char* ext;
};
// The order is that of the entries in the kinds box: kind_changed uses the selected position as an
// index here, and init selects position 3 for documents. Moving a row means changing that number
// too.
constexpr Kind kKindList[] = {
    {9094, 0, "*.ksx", ".ksx"},       {9096, 2, "*.bmp", ".bmp"}, {9097, 3, "*.dcx", ".dcx"},
    {9093, FAXKIND_DOCUMENT, "", ""}, {9098, 4, "*.pcx", ".pcx"}, {9099, 5, "*.tif", ".tif"},
};

// State of one open dialog, created in init and deleted on WM_DESTROY. list1 and list2 are the
// caller's list boxes: they are read at the start and written only when the dialog is accepted.
struct Attach {
    HWND list1 = 0, list2 = 0;
    std::string label_text; // the label's own text, shown again in document mode
    std::string dir;        // current directory of file mode
    std::string pattern = "*.*", ext;
};

// The window property holds the kind itself in place of a handle.
WORD current_kind(HWND dlg) {
    return WORD(uintptr_t(GetProp(dlg, "AA_FaxType")));
}

const Kind* kind_of(WORD kind) {
    for (const Kind& k : kKindList)
        if (k.kind == kind) return &k;
    return nullptr;
}

void reset_thumb(HWND dlg, const char* t = "") {
    SendDlgItemMessage(dlg, kThumb, kReset, 0, reinterpret_cast<LPARAM>(t));
}

// Passed by address to ENUMFAXDOCCB during one enumeration; added tells fill_documents afterwards
// whether there is anything to select.
struct DocFill {
    HWND dlg;
    HWND list;
    int added = 0;
};

// An attachment is spread over two lists, text and label in kShown, page and kind packed in kKept.
// Page 3 of kind 2 is stored as 0x00030002. Both lists must keep the same order, because
// remove_selected deletes by one index from both.
void append(HWND dlg, const Attachment& a) {
    const int i = int(
        SendDlgItemMessage(dlg, kShown, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(a.text.c_str())));
    SendDlgItemMessage(dlg, kShown, LB_SETITEMDATA, WPARAM(i), LPARAM(a.label));
    const int j = int(
        SendDlgItemMessage(dlg, kKept, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(a.text.c_str())));
    SendDlgItemMessage(dlg, kKept, LB_SETITEMDATA, WPARAM(j), LPARAM(DWORD(a.page) << 16 | a.kind));
    widen_list(GetDlgItem(dlg, kShown), dlg, "AA_HExtAttachment", a.text);
}

void fill_documents(HWND dlg, Attach& s) {
    SendDlgItemMessage(dlg, kChoices, LB_RESETCONTENT, 0, 0);
    DocFill f{dlg, GetDlgItem(dlg, kChoices)};
    ENUMFAXDOCSEXT(ENUMFAXDOCCB, "LabelStr+", reinterpret_cast<LPARAM>(&f), dlg);
    if (f.added) {
        SendDlgItemMessage(dlg, kChoices, LB_SETCURSEL, 0, 0);
        // LB_SETCURSEL sends no notification, so one is posted by hand to show the first document.
        // Posting delays it until the running handler, which may be init, is done.
        PostMessage(dlg, WM_COMMAND, kChoices, MAKELONG(GetDlgItem(dlg, kChoices), LBN_SELCHANGE));
    }
    // File mode writes its directory into this label, so the original text is put back.
    SetDlgItemText(dlg, kLabel, s.label_text.c_str());
}

// Lists the directory and pattern; the listing makes the directory the current one, so a
// relative directory is listed again from there by the pattern alone and one going up is
// forgotten.
void fill_files(HWND dlg, Attach& s) {
    char wanted[160];
    std::snprintf(wanted, sizeof wanted, "%s", join_path(s.dir, s.pattern).c_str());
    // When no joined path comes back, the pattern alone lists the current directory.
    if (!wanted[0]) std::snprintf(wanted, sizeof wanted, "%s", s.pattern.c_str());
    SendDlgItemMessage(dlg, kChoices, LB_RESETCONTENT, 0, 0);
    DlgDirList(dlg, wanted, kChoices, kLabel, DDL_DIRECTORY | DDL_DRIVES);
    if (s.dir.find(':') == std::string::npos) {
        // DlgDirList cuts the drive and directory off the string it is given, so the buffer is
        // filled anew before the second listing.
        std::snprintf(wanted, sizeof wanted, "%s", s.pattern.c_str());
        DlgDirList(dlg, wanted, kChoices, kLabel, DDL_DIRECTORY | DDL_DRIVES);
    }
    if (s.dir.find("..") != std::string::npos) s.dir.clear();
    SetDlgItemText(dlg, kEdit, s.pattern.c_str());
}

void refill(HWND dlg, Attach& s) {
    if (current_kind(dlg) == FAXKIND_DOCUMENT)
        fill_documents(dlg, s);
    else
        fill_files(dlg, s);
}

// The label is filled with the current directory by DlgDirList, so this gives a directory in file
// mode only.
std::string shown_dir(HWND dlg) {
    return item_text(dlg, kLabel, 120);
}

void kind_changed(HWND dlg, Attach& s) {
    const int i = int(SendDlgItemMessage(dlg, kKinds, CB_GETCURSEL, 0, 0));
    if (i < 0 || i >= int(std::size(kKindList))) return;
    const Kind& k = kKindList[i];
    // Every notification of the kinds box arrives here, not only a changed selection, so an
    // unchanged kind must not rebuild the list.
    if (k.kind == current_kind(dlg)) return;
    reset_thumb(dlg);
    if (k.kind != FAXKIND_DOCUMENT) {
        s.pattern = k.pattern;
        s.ext = k.ext;
    }
    // Must be set before refill, which reads the property to choose between documents and files.
    SetProp(dlg, "AA_FaxType", k.kind);
    refill(dlg, s);
    SendDlgItemMessage(dlg, kEdit, EM_SETREADONLY, k.kind == FAXKIND_DOCUMENT, 0);
}

void choice_changed(HWND dlg, Attach& s) {
    // Enabled first for every choice; only a file without a thumbnail switches it off again below.
    EnableWindow(GetDlgItem(dlg, kAddPage), TRUE);
    HWND edit = GetDlgItem(dlg, kEdit);
    if (current_kind(dlg) == FAXKIND_DOCUMENT) {
        const int i = int(SendDlgItemMessage(dlg, kChoices, LB_GETCURSEL, 0, 0));
        if (i < 0) return;
        const DWORD label = DWORD(SendDlgItemMessage(dlg, kChoices, LB_GETITEMDATA, WPARAM(i), 0));
        if (SendDlgItemMessage(dlg, kThumb, kOpenFaxDoc, 0, LPARAM(label)) != 0)
            reset_thumb(dlg, text(9673).c_str());
        char name[81] = {};
        SendDlgItemMessage(dlg, kChoices, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(name));
        SetWindowText(edit, name);
    } else {
        char name[128] = {};
        // DlgDirSelect returns nonzero for a directory or drive and leaves its backslash or colon
        // on the name. Adding the pattern gives, for example, "SUB\*.tif", which OK or the add
        // button then lists through take_pattern.
        if (DlgDirSelect(dlg, name, kChoices)) {
            SetWindowText(edit, (std::string(name) + s.pattern).c_str());
            reset_thumb(dlg);
            SetProp(dlg, "AA_FaxFilterIsDir", 1);
        } else {
            SetProp(dlg, "AA_FaxFilterIsDir", 0);
            const std::string path = join_path(shown_dir(dlg), name);
            SetWindowText(edit, name);
            // The thumbnail lies beside the image with the last three characters changed:
            // "C:\IN\A.DCX" looks for "C:\IN\A.tnv". Without it no single page can be chosen, but
            // the whole file can still be added.
            const std::string tnv =
                path.size() >= 3 ? path.substr(0, path.size() - 3) + "tnv" : path;
            if (path.empty() || !file_exists(tnv)) {
                reset_thumb(dlg, text(9678).c_str());
                EnableWindow(GetDlgItem(dlg, kAddPage), FALSE);
            } else if (SendDlgItemMessage(dlg, kThumb, kOpenFile, current_kind(dlg),
                                          reinterpret_cast<LPARAM>(path.c_str())) != 0) {
                reset_thumb(dlg, text(9673).c_str());
            }
        }
    }
    // The 16-bit form of the message packs start and end into one value; 0 to 0x7FFF marks the
    // whole text, so typing replaces it.
    SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
}

bool has_wildcard(const std::string& t) {
    return t.find_first_of("*?") != std::string::npos;
}

// A typed pattern becomes the file list: its directory the current one, its extension kept.
void take_pattern(HWND dlg, Attach& s, const std::string& typed) {
    // The separator stays with the directory: "C:\IN\*.tif" splits into "C:\IN\" and "*.tif", and
    // "A:*.bmp" into "A:" and "*.bmp". A pattern without a directory keeps the one already in
    // s.dir.
    const size_t cut = typed.find_last_of("\\:");
    const std::string dir = cut == std::string::npos ? "" : typed.substr(0, cut + 1);
    s.pattern = cut == std::string::npos ? typed : typed.substr(cut + 1);
    if (!dir.empty()) s.dir = dir;
    const size_t dot = s.pattern.find_last_of('.');
    if (dot != std::string::npos && !has_wildcard(s.pattern.substr(dot)))
        s.ext = s.pattern.substr(dot);
    fill_files(dlg, s);
}

void refuse(HWND dlg, const Kind* chosen, const std::string& path) {
    const WORD k = chosen ? chosen->kind : 0;
    // Kinds 2, 4 and 5 have their own messages; the rest, and a null kind, share 9750.
    const UINT id = k == 2 ? 9751 : k == 4 ? 9752 : k == 5 ? 9753 : 9750;
    box(dlg, format(id, path.c_str()), caption_of(dlg), MB_OK | MB_ICONEXCLAMATION);
}

// With page_only the page on show is added and named in the text, as in "name (3)"; otherwise page
// stays unset and the whole document or file is meant.
void add(HWND dlg, Attach& s, bool page_only) {
    Attachment a;
    std::string suffix;
    if (page_only) {
        // Without a page on show (0, or the view's error) there is nothing to add.
        const int16_t page = int16_t(SendDlgItemMessage(dlg, kThumb, kGetPage, 0, 0));
        a.page = WORD(page > 0 ? page : 0);
        if (a.page == 0) {
            MessageBeep(0);
            return;
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, " (%d)", int(a.page));
        suffix = buf;
    }
    if (current_kind(dlg) == FAXKIND_DOCUMENT) {
        const int i = int(SendDlgItemMessage(dlg, kChoices, LB_GETCURSEL, 0, 0));
        if (i < 0) return;
        char name[81] = {};
        SendDlgItemMessage(dlg, kChoices, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(name));
        a.text = std::string(name) + suffix;
        a.label = DWORD(SendDlgItemMessage(dlg, kChoices, LB_GETITEMDATA, WPARAM(i), 0));
        a.kind = FAXKIND_DOCUMENT;
        append(dlg, a);
        return;
    }
    const std::string typed = item_text(dlg, kEdit, 120);
    // A pattern is not a file to attach: both add buttons then change the listing and add nothing.
    if (has_wildcard(typed)) return take_pattern(dlg, s, typed);
    if (typed.empty()) return;
    // A name with a colon or a leading backslash is taken as it stands; others are relative to the
    // directory shown in the label.
    const std::string path = typed.find(':') != std::string::npos || typed[0] == '\\'
                                 ? typed
                                 : join_path(shown_dir(dlg), typed);
    const int type = path.empty() ? -1 : FILETYPE(path.c_str());
    // Accepts types 0 and 2 to 5. Type 1 and the -1 of an empty path are refused.
    bool ok = type == 0 || (type >= 2 && type <= 5);
    if (ok) {
        FaxFileInfo info{};
        // Opened only to see whether the file can be read as its type, and closed again at once;
        // the attachment keeps just the path.
        FAXFILEHANDLE h = OPENFAXFILE(path.c_str(), FAXOPEN_READ, &info, SHORT(type));
        ok = h != 0;
        if (h) CLOSEFAXFILE(h, SHORT(type));
    }
    if (!ok) return refuse(dlg, kind_of(current_kind(dlg)), path.empty() ? typed : path);
    a.text = path + suffix;
    // The kind comes from FILETYPE, not from the kinds box, so a typed name may be of another type
    // than the one listed.
    a.kind = WORD(type);
    append(dlg, a);
}

void remove_selected(HWND dlg) {
    HWND shown = GetDlgItem(dlg, kShown);
    int first = -1;
    // Runs from the end so that a deletion doesn't shift the rows still to be looked at; first
    // ends up as the lowest deleted index.
    for (int i = int(SendMessage(shown, LB_GETCOUNT, 0, 0)) - 1; i >= 0; --i)
        if (SendMessage(shown, LB_GETSEL, WPARAM(i), 0) > 0) {
            first = i;
            SendMessage(shown, LB_DELETESTRING, WPARAM(i), 0);
            SendDlgItemMessage(dlg, kKept, LB_DELETESTRING, WPARAM(i), 0);
        }
    const int left = int(SendMessage(shown, LB_GETCOUNT, 0, 0));
    // Selects the row that moved into the gap, or the last one when the end was cut off: after
    // removing rows 3 and 4 of five, first is 3 and left is 3, so row 2 is selected.
    if (left > 0 && first >= 0)
        SendMessage(shown, LB_SETSEL, TRUE, first < left ? first : left - 1);
    EnableWindow(GetDlgItem(dlg, kRemove), left > 0);
    SetFocus(GetDlgItem(dlg, kChoices));
}

// Windows wants properties removed before their window is destroyed, so both ways of closing call
// this ahead of EndDialog.
void drop_props(HWND dlg) {
    for (const char* p :
         {"AA_HExtAttachment", "AA_HextFilelist", "AA_FaxType", "AA_FaxFilterIsDir"})
        RemoveProp(dlg, p);
}

void init(HWND dlg, LPARAM lp) {
    auto* s = new Attach;
    set_state(dlg, s);
    open_dialog(dlg, 6996);
    use_thumbnails();
    SetProp(dlg, "AA_HExtAttachment", 0);
    SetProp(dlg, "AA_HextFilelist", 0);
    SetProp(dlg, "AA_FaxType", FAXKIND_DOCUMENT);
    SetProp(dlg, "AA_FaxFilterIsDir", 0);
    SetWindowLong(dlg, DWL_USER, lp);
    // Window handles are 16 bits wide here, so the caller passes both of its lists in one LPARAM.
    s->list1 = HWND(LOWORD(lp));
    s->list2 = HWND(HIWORD(lp));
    for (const Attachment& a : read_attachments(s->list1, s->list2))
        append(dlg, a);
    EnableWindow(GetDlgItem(dlg, kRemove), FALSE);
    for (size_t i = 0; i < std::size(kKindList); ++i)
        SendDlgItemMessage(dlg, kKinds, CB_INSERTSTRING, WPARAM(i),
                           reinterpret_cast<LPARAM>(text(kKindList[i].name).c_str()));
    // Position 3 is the document entry of kKindList and must agree with the AA_FaxType set above.
    SendDlgItemMessage(dlg, kKinds, CB_SETCURSEL, 3, 0);
    SendDlgItemMessage(dlg, kEdit, EM_SETREADONLY, TRUE, 0);
    // Has to be read before the first fill, since fill_documents writes this text back to the
    // label.
    s->label_text = item_text(dlg, kLabel, 80);
    fill_documents(dlg, *s);
    char tx[81] = {};
    GETKSPROFILEITEM(tx, 282, 80);
    s->dir = tx;
    SetFocus(GetDlgItem(dlg, kChoices));
}

} // namespace
} // namespace ksdialog

using namespace ksdialog;

int16_t ENUMFAXDOCCB(void* record, int16_t deleted, LPARAM data, LONG) {
    const auto* doc = static_cast<const FaxDocRecord*>(record);
    auto* f = reinterpret_cast<DocFill*>(data);
    // Deleted and hidden documents are passed over; returning 0 goes on with the next record.
    if (deleted || (doc->wStatus & FAXDOC_HIDDEN)) return 0;
    const int i = int(SendMessage(f->list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(doc->szName)));
    // The label travels as item data, where choice_changed and add pick it up again.
    SendMessage(f->list, LB_SETITEMDATA, WPARAM(i), LPARAM(doc->FaxLabel));
    widen_list(f->list, f->dlg, "AA_HextFilelist", doc->szName);
    ++f->added;
    return 0;
}

BOOL CALLBACK ATTACHFILEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    Attach* s = state<Attach>(dlg);
    switch (msg) {
    case WM_INITDIALOG:
        init(dlg, lp);
        // FALSE keeps the focus that init has set; TRUE would let Windows move it to the first
        // control.
        return FALSE;
    case WM_COMMAND:
        // Controls can send commands before init has stored the state.
        if (!s) return FALSE;
        switch (wp) {
        case kKinds:
            kind_changed(dlg, *s);
            return TRUE;
        case kChoices:
            if (HIWORD(lp) == LBN_SELCHANGE) choice_changed(dlg, *s);
            // A double click acts like the add button for the whole document or file.
            if (HIWORD(lp) == LBN_DBLCLK) PostMessage(dlg, WM_COMMAND, kAddFax, 0);
            return TRUE;
        case kShown:
            if (HIWORD(lp) == LBN_SELCHANGE)
                EnableWindow(GetDlgItem(dlg, kRemove),
                             SendDlgItemMessage(dlg, kShown, LB_GETSELCOUNT, 0, 0) > 0);
            if (HIWORD(lp) == LBN_DBLCLK) remove_selected(dlg);
            return TRUE;
        case kEdit:
            SetProp(dlg, "AA_FaxFilterIsDir", 1);
            return TRUE;
        case kAddFax:
            add(dlg, *s, false);
            return TRUE;
        case kAddPage:
            add(dlg, *s, true);
            return TRUE;
        case kRemove:
            remove_selected(dlg);
            return TRUE;
        case IDOK:
            // In file mode, OK on a pattern lists it and keeps the dialog open; anything else
            // falls through and accepts the attachments.
            if (current_kind(dlg) != FAXKIND_DOCUMENT && GetProp(dlg, "AA_FaxFilterIsDir") &&
                has_wildcard(item_text(dlg, kEdit, 120))) {
                take_pattern(dlg, *s, item_text(dlg, kEdit, 120));
                return TRUE;
            }
            [[fallthrough]];
        case kOk: {
            // The caller's lists change only here, in one go from the dialog's two lists, and the
            // dialog's result is the new number of attachments.
            std::vector<Attachment> items =
                read_attachments(GetDlgItem(dlg, kShown), GetDlgItem(dlg, kKept));
            write_attachments(s->list1, s->list2, items);
            drop_props(dlg);
            EndDialog(dlg, int(items.size()));
            return TRUE;
        }
        case IDCANCEL:
            drop_props(dlg);
            // Cancel leaves the caller's lists alone and returns the count they already had.
            EndDialog(dlg, int(SendMessage(s->list1, LB_GETCOUNT, 0, 0)));
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        close_dialog(dlg);
        // The state is detached from the window before it is deleted, so a later message finds no
        // stale pointer.
        drop_state(dlg);
        delete s;
        return FALSE;
    }
    return FALSE;
}
