// The setup dialogs' shared steps.
#include "pattern.h"

#include "ksdialog.h"
#include <kscore.h>
#include <ksjobs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ksdialog::setup {

// Names the window property that begin sets and finish removes.
constexpr const char* kRecordProp = "HANDLE";

// A caller's record is edited in place with own left false. Otherwise the session gets a locked
// block, and own tells the dialog to save it on OK.
int16_t run(HWND owner, LPARAM init, size_t size, int16_t (*get)(void*), UINT templ, DLGPROC proc,
            void* extra) {
    Session s;
    s.extra = extra;
    if (init) {
        s.record = reinterpret_cast<void*>(init);
    } else {
        // Zeroed, so fields that get does not fill start at 0. The block stays locked until the
        // dialog has ended, since s.record points into it.
        s.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(size));
        s.record = s.block ? GlobalLock(s.block) : nullptr;
        if (!s.record) {
            if (s.block) GlobalFree(s.block);
            return 0;
        }
        get(s.record);
        s.own = true;
    }
    // The session is on this stack frame, which works because DialogBoxParam returns after the
    // dialog is gone.
    const int r = DialogBoxParam(instance(), MAKEINTRESOURCE(templ), owner, proc,
                                 reinterpret_cast<LPARAM>(&s));
    if (s.block) {
        GlobalUnlock(s.block);
        GlobalFree(s.block);
    }
    // A dialog that could not be created gives 0, as Cancel does in the shared procedure.
    return int16_t(r < 0 ? 0 : r);
}

Session* begin(HWND dlg, LPARAM lp, WORD help_context) {
    auto* s = reinterpret_cast<Session*>(lp);
    set_state(dlg, s);
    // Set for the dialog's own copy only; a caller's record has no block.
    if (s->block) SetProp(dlg, kRecordProp, HANDLE(s->block));
    open_dialog(dlg, help_context);
    return s;
}

void finish(HWND dlg) {
    // Without the property this does nothing, so both kinds of session can end here. It does not
    // free the block; run does that after the dialog.
    RemoveProp(dlg, kRecordProp);
    close_dialog(dlg);
    drop_state(dlg);
}

void fill_speeds(HWND dlg, int id, int16_t speed) {
    // A speed that is not in the table leaves the last entry, 14400, selected.
    int index = int(std::size(kSpeeds)) - 1;
    for (size_t i = 0; i < std::size(kSpeeds); ++i) {
        char buf[8];
        wsprintf(buf, "%u", unsigned(kSpeeds[i]));
        // The list must keep table order, because chosen_speed uses the selected position as an
        // index into kSpeeds.
        SendDlgItemMessage(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(buf));
        if (kSpeeds[i] == speed) index = int(i);
    }
    SendDlgItemMessage(dlg, id, CB_SETCURSEL, WPARAM(index), 0);
}

int16_t chosen_speed(HWND dlg, int id) {
    const LRESULT i = SendDlgItemMessage(dlg, id, CB_GETCURSEL, 0, 0);
    const LRESULT n = SendDlgItemMessage(dlg, id, CB_GETCOUNT, 0, 0);
    // A list of one entry is the "N/A" of CAS.
    if (i < 0 || n != LRESULT(std::size(kSpeeds))) return kSpeeds[0];
    return kSpeeds[i];
}

int16_t table_speed(WORD v) {
    int16_t best = kSpeeds[0];
    // Relies on kSpeeds rising: the last value not above v wins. 10000 gives 9600, and 1000 gives
    // the starting 2400.
    for (int16_t s : kSpeeds)
        if (WORD(s) <= v) best = s;
    return best;
}

void fill_strings(HWND dlg, int id, std::initializer_list<UINT> strings, int index) {
    for (UINT s : strings)
        SendDlgItemMessage(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text(s).c_str()));
    SendDlgItemMessage(dlg, id, CB_SETCURSEL, WPARAM(index), 0);
}

void only(HWND dlg, int id, const std::string& t) {
    SendDlgItemMessage(dlg, id, CB_RESETCONTENT, 0, 0);
    SendDlgItemMessage(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
    SendDlgItemMessage(dlg, id, CB_SETCURSEL, 0, 0);
    enable(dlg, id, false);
}

int chosen(HWND dlg, int id) {
    const LRESULT i = SendDlgItemMessage(dlg, id, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL answers a negative value when nothing is selected.
    return i < 0 ? 0 : int(i);
}

void enable(HWND dlg, int id, bool on) {
    EnableWindow(GetDlgItem(dlg, id), on);
}

WORD number(HWND dlg, int id) {
    const std::string t = item_text(dlg, id, 10);
    return WORD(std::strtoul(t.c_str(), nullptr, 10));
}

void show_number(HWND dlg, int id, WORD v, int limit) {
    // The limit restrains typing, not SetDlgItemText, so a stored 1000 still shows in full in an
    // edit limited to 3. Five digits and the terminator fit buf.
    SendDlgItemMessage(dlg, id, EM_LIMITTEXT, WPARAM(limit), 0);
    char buf[8];
    wsprintf(buf, "%u", unsigned(v));
    SetDlgItemText(dlg, id, buf);
}

int16_t modem_type() {
    // Stays 0, which is not CAS, if the call leaves it untouched.
    int16_t t = 0;
    GETKSPROFILEITEM(&t, 0x2010, sizeof t);
    return t;
}

std::string program_file(const char* name) {
    char dir[80] = {};
    GETKSPROFILEITEM(dir, 202, sizeof dir);
    dir[79] = 0;
    return join_path(dir, name);
}

void load_at_start(const std::string& program, bool on) {
    if (program.empty()) return;
    if (on)
        ADDTOPROFILELIST("windows", "load", program.c_str());
    else
        REMOVEFROMPROFILELIST("windows", "load", program.c_str());
}

void rearm_receiver() {
    // Posted, not sent, so the caller does not wait for the receiver. With no such window nothing
    // happens.
    if (HWND w = FindWindow("KesRecvFax", nullptr)) PostMessage(w, WM_COMMAND, 5081, 0);
}

std::vector<BookEntry> from_phone_book(HWND dlg, int hidden, int most) {
    std::vector<BookEntry> out;
    auto pick = entry<int16_t(WINAPI*)(HWND, LONG)>("KSBOOKUI", "SETUPPHONEBOOK");
    if (!pick) return out;
    HWND list = GetDlgItem(dlg, hidden);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    // One LONG carries the list handle in its low word and the limit in its high word: handle
    // 0x1A2C with a limit of 8 gives 0x00081A2C.
    if (pick(dlg, LONG(DWORD(WORD(uintptr_t(list))) | (DWORD(most) << 16))) != 1) return out;
    char path[80] = {};
    const int chosen = LOCKPHONEBOOK(path);
    UNLOCKPHONEBOOK(path);
    const int lines = std::min<int>(most, int(SendMessage(list, LB_GETCOUNT, 0, 0)));
    if (chosen <= 0) return out;
    for (int i = 0; i < lines; ++i) {
        char buf[300] = {};
        // The length excludes the terminator, so 299 characters still fit; longer lines are
        // skipped.
        if (SendMessage(list, LB_GETTEXTLEN, WPARAM(i), 0) >= LRESULT(sizeof buf)) continue;
        SendMessage(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
        std::string field[3];
        const std::string line = buf;
        size_t at = 0;
        // Splits at tabs and trims trailing blanks: "Ann  ", "Acme" and "555" become "Ann", "Acme"
        // and "555". A line with fewer tabs leaves the later fields empty, and text after a third
        // tab is dropped.
        for (std::string& f : field) {
            const size_t tab = line.find('\t', at);
            f = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
            while (!f.empty() && f.back() == ' ')
                f.pop_back();
            f.resize(std::min<size_t>(f.size(), 39));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        out.push_back({field[0], field[1], field[2]});
    }
    return out;
}

} // namespace ksdialog::setup
