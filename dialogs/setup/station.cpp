// Station Setup (dialog 1030): the station's numbers and dialling codes, and the users of the
// installation (ksusers.ini through KSCORE's user functions).
#include "pattern.h"

#include "ksdialog.h"
#include <kscore.h>

#include <cstring>

namespace {

using namespace ksdialog::setup;

constexpr int kName = 103, kTitle = 105, kCompany = 111, kFax = 107, kVoice = 109, kAddress = 113,
              kAdd = 133, kDelete = 134, kUpdate = 1031, kPrivate = 116;
// The order must match station_field and station_size, since all three are read with the same
// index. Each limit leaves room for the terminator: index 3 takes 9 characters into 10 bytes.
constexpr struct {
    int id;
    int limit;
} kStation[] = {{115, 19}, {119, 19}, {121, 19}, {123, 9}, {125, 19}, {127, 19}};

// State of the user part of the dialog. It lives in SETUPSTATIONDIALOGBOX's stack frame and is
// reached through the session's extra pointer.
struct UserData {
    // List index of the user last selected by the code, or -1 for none.
    int current = -1;
    // Typing in the name sets both flags, since the text may be a new user or a new name for the
    // current one. Other user fields set just updated.
    bool added = false, updated = false;
    // True while show_user writes the fields, so that their change notifications do not count as
    // edits.
    bool filling = false;
    WNDPROC edit = nullptr;
};

// Needs a session with its extra pointer set; the dialog procedure checks for a record before it
// calls this.
UserData& users(HWND dlg) {
    return *static_cast<UserData*>(ksdialog::state<Session>(dlg)->extra);
}

// Global because the enumeration callback receives nothing but a dialog handle and a name; add
// sets it just before enumerating.
std::string g_adding; // the name LOCALCHECKUSERNAME compares with
// The address field's previous window procedure, to which MYEDITPROC passes what it does not
// handle itself.
WNDPROC g_address_proc = nullptr;

// Returns a pointer into the record, so writing through it changes the profile. The index must be
// 0 to 5.
char* station_field(StationProfile& p, int i) {
    char* f[] = {p.StationID,   p.AreaCode,     p.CountryCode,
                 p.OutSideLine, p.LongDistance, p.International};
    return f[i];
}
// Buffer sizes of the fields above, given by hand because sizeof does not work through a char
// pointer. They must follow the fields of StationProfile.
size_t station_size(int i) {
    const size_t n[] = {40, 20, 20, 10, 20, 20};
    return n[i];
}

void show_user(HWND dlg) {
    const StationProfile& p = *record<StationProfile>(dlg);
    UserData& u = users(dlg);
    u.filling = true;
    SetDlgItemText(dlg, kName, get(p.Name).c_str());
    SetDlgItemText(dlg, kTitle, get(p.Title).c_str());
    SetDlgItemText(dlg, kCompany, get(p.Company).c_str());
    SetDlgItemText(dlg, kFax, get(p.FaxPhone).c_str());
    SetDlgItemText(dlg, kVoice, get(p.VoicePhone).c_str());
    const std::string a[4] = {get(p.Addresss1), get(p.Addresss2), get(p.Addresss3),
                              get(p.Addresss4)};
    // Finds the last address line with text. Empty lines before it are kept and those after it
    // dropped: "A", "", "C", "" gives A, an empty line, then C.
    int last = 0;
    for (int i = 0; i < 4; ++i)
        if (!a[i].empty()) last = i;
    std::string text = a[0];
    for (int i = 1; i <= last; ++i)
        text += "\r\n" + a[i];
    SetDlgItemText(dlg, kAddress, text.c_str());
    u.filling = false;
}

// Works out the four buttons from the flags and the list. Delete needs a selected entry; private
// data needs one or a name being typed.
void buttons(HWND dlg) {
    const UserData& u = users(dlg);
    enable(dlg, kAdd, u.added);
    enable(dlg, kUpdate, u.added || u.updated);
    const bool found = SendDlgItemMessage(dlg, kName, CB_GETCURSEL, 0, 0) >= 0;
    enable(dlg, kDelete, found);
    enable(dlg, kPrivate, found || u.added);
}

// Position -1 makes the search cover the whole list, and the match ignores case. If nothing
// matches, the result is -1, which clears the selection and makes current -1.
void select_name(HWND dlg, const std::string& name) {
    const LRESULT i = SendDlgItemMessage(dlg, kName, CB_FINDSTRINGEXACT, WPARAM(-1),
                                         reinterpret_cast<LPARAM>(name.c_str()));
    SendDlgItemMessage(dlg, kName, CB_SETCURSEL, WPARAM(i), 0);
    users(dlg).current = int(i);
}

// The user fields of the controls into the record.
void read_user(HWND dlg) {
    StationProfile& p = *record<StationProfile>(dlg);
    char* lines[4] = {p.Addresss1, p.Addresss2, p.Addresss3, p.Addresss4};
    for (int i = 0; i < 4; ++i) {
        // EM_GETLINE takes the buffer size from its first word and adds no terminator, so the
        // length comes from the return value.
        char buf[41] = {};
        *reinterpret_cast<WORD*>(buf) = 40;
        const LRESULT n =
            SendDlgItemMessage(dlg, kAddress, EM_GETLINE, WPARAM(i), reinterpret_cast<LPARAM>(buf));
        const LRESULT count = SendDlgItemMessage(dlg, kAddress, EM_GETLINECOUNT, 0, 0);
        // Lines beyond the last one in the field become empty, which clears old text from the
        // record. Lines after the fourth are not read.
        std::string line = i < count ? std::string(buf, size_t(n > 0 ? n : 0)) : std::string();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // Cut to 39 characters so that the terminator fits in the 40 bytes.
        put(lines[i], 40, line.substr(0, 39));
    }
    put(p.Name, ksdialog::item_text(dlg, kName, 39));
    put(p.Title, ksdialog::item_text(dlg, kTitle, 39));
    put(p.Company, ksdialog::item_text(dlg, kCompany, 39));
    put(p.FaxPhone, ksdialog::item_text(dlg, kFax, 39));
    put(p.VoicePhone, ksdialog::item_text(dlg, kVoice, 39));
}

// True for an empty string as well as for one made of spaces.
bool blank(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

void stop(HWND dlg, UINT id) {
    ksdialog::box(dlg, ksdialog::text(id), ksdialog::caption_of(dlg), MB_OK | MB_ICONSTOP);
}

void clear_flags(HWND dlg) {
    users(dlg).added = users(dlg).updated = false;
    buttons(dlg);
}

void replace_entry(HWND dlg, const std::string& name) {
    const int old = users(dlg).current;
    // Deleted before the new name is added, because adding can shift entries and make the old
    // index point at another user.
    if (old >= 0) SendDlgItemMessage(dlg, kName, CB_DELETESTRING, WPARAM(old), 0);
    SendDlgItemMessage(dlg, kName, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    select_name(dlg, name);
}

// Writes the edited user; a changed name removes the user under the old name first.
void save_edited(HWND dlg) {
    StationProfile& p = *record<StationProfile>(dlg);
    const std::string typed = ksdialog::item_text(dlg, kName, 39);
    // Compared before read_user, which overwrites p.Name. Until then the record holds the old
    // name, and that is the one REMOVEUSERDATA must be given.
    const bool renamed = typed != get(p.Name);
    if (renamed && p.Name[0]) REMOVEUSERDATA(&p);
    read_user(dlg);
    WRITEUSERDATA(&p, renamed ? 1 : 0);
    replace_entry(dlg, typed);
}

// Stores the typed name as a new user. Returns false, with nothing written, for a blank name or
// one already in the user list.
bool add(HWND dlg) {
    StationProfile& p = *record<StationProfile>(dlg);
    const std::string name = ksdialog::item_text(dlg, kName, 39);
    if (blank(name)) {
        stop(dlg, 9730);
        return false;
    }
    g_adding = name;
    // LOCALCHECKUSERNAME returns 0 on a match, and a result of 0 here is taken as a duplicate.
    if (ENUMUSERNAME(WORD(dlg), LOCALCHECKUSERNAME) == 0) {
        stop(dlg, 9734);
        return false;
    }
    read_user(dlg);
    // The record still carries the private data of the user loaded before; without this the new
    // user would inherit the password, card and access codes.
    std::memset(p.UserPassword, 0, sizeof p.UserPassword);
    std::memset(p.CreditCard, 0, sizeof p.CreditCard);
    std::memset(p.AccessCode, 0, sizeof p.AccessCode);
    p.DialSequence = 0;
    p.UserControl = 0;
    WRITEUSERDATA(&p, 1);
    SendDlgItemMessage(dlg, kName, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    select_name(dlg, name);
    clear_flags(dlg);
    return true;
}

bool update(HWND dlg) {
    if (blank(ksdialog::item_text(dlg, kName, 39))) {
        stop(dlg, 9730);
        return false;
    }
    save_edited(dlg);
    clear_flags(dlg);
    return true;
}

void choose(HWND dlg) {
    UserData& u = users(dlg);
    const LRESULT i = SendDlgItemMessage(dlg, kName, CB_GETCURSEL, 0, 0);
    // Nothing is selected, or the current user was chosen again: a reload would throw away edits
    // in progress.
    if (i < 0 || i == u.current) return;
    char chosen[80] = {};
    // The name is copied out before any saving, because save_edited deletes and adds list entries
    // and the index may then mean another user.
    SendDlgItemMessage(dlg, kName, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(chosen));
    if ((u.added || u.updated) &&
        ksdialog::box(dlg, ksdialog::text(9733), ksdialog::caption_of(dlg),
                      MB_YESNO | MB_ICONQUESTION) == IDYES) {
        SendDlgItemMessage(dlg, kName, CB_SETCURSEL, WPARAM(u.current), 0);
        save_edited(dlg);
    }
    StationProfile& p = *record<StationProfile>(dlg);
    // Replaces the record's user fields, so edits the user declined to save end here.
    LOADUSERDATA(&p, chosen);
    select_name(dlg, chosen);
    show_user(dlg);
    clear_flags(dlg);
}

void remove(HWND dlg) {
    UserData& u = users(dlg);
    const LRESULT i = SendDlgItemMessage(dlg, kName, CB_GETCURSEL, 0, 0);
    if (i < 0) return;
    if (ksdialog::box(dlg, ksdialog::text(9735), ksdialog::caption_of(dlg),
                      MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    StationProfile& p = *record<StationProfile>(dlg);
    char name[80] = {};
    SendDlgItemMessage(dlg, kName, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(name));
    // The record gets the name of the selected entry, so that the removal concerns that user even
    // if another name was typed.
    put(p.Name, name);
    SendDlgItemMessage(dlg, kName, CB_DELETESTRING, WPARAM(i), 0);
    REMOVEUSERDATA(&p);
    // The first remaining user takes the place of the removed one.
    if (SendDlgItemMessage(dlg, kName, CB_GETCOUNT, 0, 0) > 0) {
        char first[80] = {};
        SendDlgItemMessage(dlg, kName, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
        LOADUSERDATA(&p, first);
        SendDlgItemMessage(dlg, kName, CB_SETCURSEL, 0, 0);
        u.current = 0;
    } else {
        // With no user left these fields are blanked, 40 bytes each, so that no personal data
        // stays in the record.
        for (char* f : {p.Name, p.Title, p.Company, p.Addresss1, p.Addresss2, p.Addresss3,
                        p.Addresss4, p.FaxPhone, p.VoicePhone})
            std::memset(f, 0, 40);
        std::memset(p.UserPassword, 0, sizeof p.UserPassword);
        std::memset(p.CreditCard, 0, sizeof p.CreditCard);
        p.DialSequence = 0;
        p.Control = int16_t(p.Control & ~0x10);
        u.current = -1;
    }
    show_user(dlg);
    clear_flags(dlg);
}

// A stored password must be entered before the private data opens; any result but 1 stops here.
// Without a password it opens directly.
void private_data(HWND dlg) {
    StationProfile& p = *record<StationProfile>(dlg);
    if (p.UserPassword[0] && PASSWORDDIALOGBOX(dlg, reinterpret_cast<LPARAM>(p.UserPassword)) != 1)
        return;
    SETUPPRIVATEDIALOGBOX(dlg, reinterpret_cast<LPARAM>(&p));
}

bool accept(HWND dlg) {
    UserData& u = users(dlg);
    // Pending edits are saved first. A typed name sets both flags, so added is tested first and
    // the name is stored as a new user. If either step refuses, the dialog stays open.
    if (u.added ? !add(dlg) : u.updated ? !update(dlg) : false) return false;
    read_user(dlg);
    StationProfile& p = *record<StationProfile>(dlg);
    if (blank(get(p.Name))) return false;
    // The station's own fields are read here, since they belong to the profile and not to a user.
    for (int i = 0; i < 6; ++i)
        put(station_field(p, i), station_size(i),
            ksdialog::item_text(dlg, kStation[i].id, kStation[i].limit));
    if (own(dlg)) SETSTATIONPROFILE(&p);
    return true;
}

void init(HWND dlg, LPARAM lp) {
    begin(dlg, lp, 6972);
    const StationProfile& p = *record<StationProfile>(dlg);
    SendDlgItemMessage(dlg, kAddress, EM_LIMITTEXT, 300, 0);
    g_address_proc = reinterpret_cast<WNDPROC>(SetWindowLong(GetDlgItem(dlg, kAddress), GWL_WNDPROC,
                                                             reinterpret_cast<LPARAM>(MYEDITPROC)));
    // Fills the name list through LOCALINSERTUSERNAME; the selection below can find the current
    // user only after this.
    ENUMUSERNAME(WORD(dlg), LOCALINSERTUSERNAME);
    select_name(dlg, get(p.Name));
    SendDlgItemMessage(dlg, kName, CB_LIMITTEXT, 39, 0);
    for (int id : {kTitle, kCompany, kFax, kVoice})
        SendDlgItemMessage(dlg, id, EM_LIMITTEXT, 39, 0);
    show_user(dlg);
    StationProfile& r = *record<StationProfile>(dlg);
    for (int i = 0; i < 6; ++i) {
        SendDlgItemMessage(dlg, kStation[i].id, EM_LIMITTEXT, WPARAM(kStation[i].limit), 0);
        const char* f = station_field(r, i);
        // strnlen keeps the read inside the field even if the stored text has no terminator.
        SetDlgItemText(dlg, kStation[i].id, std::string(f, strnlen(f, station_size(i))).c_str());
    }
    clear_flags(dlg);
}

} // namespace

// Makes Enter start a new line in the address field.
EXPORT LRESULT CALLBACK MYEDITPROC(HWND edit, UINT msg, WPARAM wp, LPARAM lp) {
    // Returning 0 keeps the character from the normal procedure, so one key press gives one line
    // break.
    if (msg == WM_CHAR && wp == '\r') {
        SendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("\r\n"));
        return 0;
    }
    // Asks the dialog manager to leave all keys to the field; otherwise Enter would press the
    // default button.
    if (msg == WM_GETDLGCODE)
        return DLGC_WANTALLKEYS | CallWindowProc(g_address_proc, edit, msg, wp, lp);
    return CallWindowProc(g_address_proc, edit, msg, wp, lp);
}

EXPORT int16_t CALLBACK LOCALINSERTUSERNAME(WORD dialog, LPSTR name) {
    SendDlgItemMessage(HWND(dialog), kName, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    return 1;
}

// The comparison is exact, including case, so names that differ only in capitals count as two
// users.
EXPORT int16_t CALLBACK LOCALCHECKUSERNAME(WORD, LPSTR name) {
    return g_adding == name ? 0 : 1;
}

EXPORT BOOL CALLBACK SETUPSTATIONDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        init(dlg, lp);
        return TRUE;
    case WM_COMMAND: {
        // Controls can send notifications before the session exists, and users() would then follow
        // a null pointer.
        if (!record<StationProfile>(dlg)) return FALSE;
        UserData& u = users(dlg);
        const int id = LOWORD(wp);
        switch (id) {
        case IDOK:
            if (accept(dlg)) EndDialog(dlg, 1);
            return TRUE;
        case IDCANCEL:
            // Asks only when edits are pending; any answer except No closes the dialog and drops
            // them.
            if (!(u.added || u.updated) ||
                ksdialog::box(dlg, ksdialog::text(9731), ksdialog::caption_of(dlg),
                              MB_YESNO | MB_ICONQUESTION) != IDNO)
                EndDialog(dlg, 0);
            return TRUE;
        case kName:
            if (HIWORD(lp) == CBN_EDITCHANGE) {
                u.added = u.updated = true;
                enable(dlg, kAdd, true);
                enable(dlg, kUpdate, true);
                enable(dlg, kPrivate, true);
            } else if (HIWORD(lp) == CBN_SELCHANGE) {
                choose(dlg);
            }
            return TRUE;
        case kTitle:
        case kCompany:
        case kFax:
        case kVoice:
        case kAddress:
            // Changes made by show_user itself are left out.
            if (HIWORD(lp) == EN_CHANGE && !u.filling) {
                u.updated = true;
                enable(dlg, kUpdate, true);
            }
            return TRUE;
        case kAdd:
            add(dlg);
            return TRUE;
        case kUpdate:
            update(dlg);
            return TRUE;
        case kDelete:
            remove(dlg);
            return TRUE;
        case kPrivate:
            private_data(dlg);
            return TRUE;
        }
        return FALSE;
    }
    case WM_DESTROY:
        finish(dlg);
        return FALSE;
    }
    return FALSE;
}

EXPORT int16_t SETUPSTATIONDIALOGBOX(HWND owner, LPARAM init) {
    // The session keeps a pointer to this local object, so it must not be used after run returns.
    UserData u;
    return run(
        owner, init, sizeof(StationProfile),
        [](void* r) { return GETSTATIONPROFILE(static_cast<StationProfile*>(r)); }, 1030,
        SETUPSTATIONDLGPROC, &u);
}
