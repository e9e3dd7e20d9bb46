/*
 * Keeps the attachments of a fax in two hidden list boxes and turns them into pages of a fax
 * document. Row i of both lists describes one attachment: the first list holds its text and
 * document label, the second its kind and page packed in one number. The lists are children of a
 * holder window, and their handles are given out only after a check that the holder is still the
 * right one. Dialogs work on a vector that is read from the lists and written back, and the same
 * vector is what gets appended to a document.
 */
#include "attachments.h"

#include "startup/library.h"

#include <ksdialog.h>
#include <ksdocdb.h>

#include <cstdio>
#include <cstring>

namespace ksdialog {
namespace {

// The lists belong to a hidden window of the library, not to whatever window was active.
HWND g_holder = 0, g_list1 = 0, g_list2 = 0;

HWND make_list(const char* name, int id, int at) {
    return CreateWindow("listbox", name, WS_CHILD, at, at, 1, 1, g_holder, HMENU(id), instance(),
                        nullptr);
}

constexpr const char* kHolderName = "KSDIALOG attachments";

// Handles are reused: the lists are ours only while the holder still has our lists.
bool lists_alive() {
    if (!g_holder || !IsWindow(g_holder)) return false;
    char name[32] = {};
    GetWindowText(g_holder, name, sizeof name);
    // The title and both child handles must match, since another window may by now have the old
    // holder's handle.
    return std::strcmp(name, kHolderName) == 0 && GetDlgItem(g_holder, 1) == g_list1 &&
           GetDlgItem(g_holder, 2) == g_list2;
}

} // namespace

void destroy_attachment_lists() {
    // Destroying the holder destroys its two lists with it. If the check fails, the handles are
    // just forgotten, so a stranger's window is not closed.
    if (lists_alive()) DestroyWindow(g_holder);
    g_holder = g_list1 = g_list2 = 0;
}

void create_attachment_lists() {
    destroy_attachment_lists();
    g_holder = CreateWindow("static", kHolderName, WS_POPUP, 0, 0, 1, 1, 0, 0, instance(), nullptr);
    g_list1 = make_list("list1", 1, 10000);
    g_list2 = make_list("list2", 2, 11000);
}

HWND attachment_list1() {
    return lists_alive() ? g_list1 : 0;
}

HWND attachment_list2() {
    return lists_alive() ? g_list2 : 0;
}

std::vector<Attachment> read_attachments(HWND list1, HWND list2) {
    std::vector<Attachment> out;
    // Zero handles, as the two getters return when the lists are gone, read as no attachments.
    if (!list1 || !list2) return out;
    const int n = int(SendMessage(list1, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        Attachment a;
        const int len = int(SendMessage(list1, LB_GETTEXTLEN, WPARAM(i), 0));
        if (len < 0) continue;
        a.text.resize(size_t(len) + 1);
        SendMessage(list1, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(a.text.data()));
        a.text.resize(size_t(len));
        a.label = DWORD(SendMessage(list1, LB_GETITEMDATA, WPARAM(i), 0));
        const DWORD kp = DWORD(SendMessage(list2, LB_GETITEMDATA, WPARAM(i), 0));
        a.kind = LOWORD(kp);
        a.page = HIWORD(kp);
        out.push_back(std::move(a));
    }
    return out;
}

void write_attachments(HWND list1, HWND list2, const std::vector<Attachment>& items) {
    SendMessage(list1, LB_RESETCONTENT, 0, 0);
    SendMessage(list2, LB_RESETCONTENT, 0, 0);
    for (const Attachment& a : items) {
        // The lists have no sort style, so rows are appended in order and the same index serves
        // both lists.
        const int i =
            int(SendMessage(list1, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(a.text.c_str())));
        SendMessage(list1, LB_SETITEMDATA, WPARAM(i), LPARAM(a.label));
        const int j =
            int(SendMessage(list2, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(a.text.c_str())));
        // Page goes in the high word and kind in the low word: page 3 of a fax document (kind 29)
        // is stored as 0x0003001D.
        SendMessage(list2, LB_SETITEMDATA, WPARAM(j), LPARAM(DWORD(a.page) << 16 | a.kind));
    }
}

std::string attachment_path(const Attachment& a) {
    if (!a.page) return a.text;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, " (%u)", unsigned(a.page));
    const std::string s = suffix;
    // The suffix must carry this attachment's own page: with page 3, "A.TIF (3)" gives "A.TIF",
    // while "A.TIF (2)" is taken as a real file name and stays.
    if (a.text.size() > s.size() && a.text.compare(a.text.size() - s.size(), s.size(), s) == 0)
        return a.text.substr(0, a.text.size() - s.size());
    return a.text;
}

int16_t add_attachments(DWORD document, const std::vector<Attachment>& items, HWND hwnd) {
    for (const Attachment& a : items) {
        // Page 0 becomes the range 1 to -1, meaning the whole attachment; page 4 becomes 4 to 4.
        const int16_t first = a.page ? int16_t(a.page) : 1;
        const int16_t last = a.page ? int16_t(a.page) : -1;
        int16_t r;
        if (a.kind == FAXKIND_DOCUMENT)
            r = COPYFAXPAGES(document, -1, a.label, first, last, hwnd);
        else
            r = ADDFAXFILEEXT(document, int16_t(a.kind), attachment_path(a).c_str(), first, last,
                              hwnd);
        // Stops at the first error. Pages appended before it remain in the document, and the
        // caller decides what to do with it.
        if (r != 0) return r;
    }
    return 0;
}

} // namespace ksdialog
