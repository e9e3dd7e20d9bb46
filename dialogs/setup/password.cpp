// The password prompt (dialog 1012), Private Data (dialog 1014) and Set Password (dialog 1043).
// The current password is compared and kept in memory only: no edit ever shows it.
#include "pattern.h"

#include "ksdialog.h"
#include <kscore.h>

#include <cstring>

namespace {

using namespace ksdialog::setup;

// The ids belong to three different dialogs: kPrompt to the prompt, kNew and kRepeat to Set
// Password, the rest to Private Data.
constexpr int kPrompt = 104, kCard = 103, kAccess = 1017, kSequence = 1015, kSetPassword = 121,
              kNew = 102, kRepeat = 106;

void info(HWND dlg, UINT id) {
    ksdialog::box(dlg, ksdialog::text(id), ksdialog::text(9300), MB_OK | MB_ICONINFORMATION);
}

// Nine characters and a terminator, the same size as the typed buffer it is compared with.
struct Prompt {
    char stored[10];
};

// Does not own the buffer. It belongs to the Private Data procedure, which copies it into the
// record after an end code of 1.
struct SetPassword {
    char* buffer; // 10 bytes: the current password in, the new one out
    bool touched = false;
};

// Pairs with close3d on WM_DESTROY. The state is a bare pointer, so the object must outlive the
// dialog; the modal calls below ensure that.
void open3d(HWND dlg, void* state, WORD help) {
    ksdialog::set_state(dlg, state);
    ksdialog::open_dialog(dlg, help);
}
void close3d(HWND dlg) {
    ksdialog::close_dialog(dlg);
    ksdialog::drop_state(dlg);
}

} // namespace

EXPORT BOOL CALLBACK PASSWORDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    auto* p = ksdialog::state<Prompt>(dlg);
    switch (msg) {
    case WM_INITDIALOG:
        open3d(dlg, reinterpret_cast<Prompt*>(lp), 6980);
        // Nine characters leave room for the terminator in typed[10].
        SendDlgItemMessage(dlg, kPrompt, EM_LIMITTEXT, 9, 0);
        return TRUE;
    case WM_COMMAND:
        if (!p) return FALSE;
        if (LOWORD(wp) == IDOK) {
            char typed[10] = {};
            GetDlgItemText(dlg, kPrompt, typed, sizeof typed);
            // Case counts, and both sides are terminated within ten bytes. A mismatch keeps the
            // dialog open with the edit emptied; the end code 1 comes from a match alone.
            if (std::strncmp(typed, p->stored, sizeof typed) == 0) {
                EndDialog(dlg, 1);
            } else {
                info(dlg, 9303);
                SetDlgItemText(dlg, kPrompt, "");
                SetFocus(GetDlgItem(dlg, kPrompt));
            }
            return TRUE;
        }
        if (LOWORD(wp) == IDCANCEL) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        close3d(dlg);
        return FALSE;
    }
    return FALSE;
}

EXPORT int16_t PASSWORDDIALOGBOX(HWND owner, LPARAM stored) {
    // With no stored password given there is nothing to ask, and the answer is the same 1 as for a
    // match.
    if (!stored) return 1;
    Prompt p{};
    // Reads ten bytes whatever the length of the text, so the caller must supply a field of at
    // least that size.
    COPYBYTES(p.stored, reinterpret_cast<LPCVOID>(stored), sizeof p.stored);
    // Ends a field that fills all ten bytes; nine characters is also the most the edit accepts.
    p.stored[9] = 0;
    const int r = DialogBoxParam(ksdialog::instance(), MAKEINTRESOURCE(1012), owner,
                                 PASSWORDDLGPROC, reinterpret_cast<LPARAM>(&p));
    std::memset(p.stored, 0, sizeof p.stored);
    // A failed dialog (negative) gives 0, just as Cancel does.
    return int16_t(r == 1 ? 1 : 0);
}

EXPORT BOOL CALLBACK SETPASSWORDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    auto* s = ksdialog::state<SetPassword>(dlg);
    switch (msg) {
    case WM_INITDIALOG:
        open3d(dlg, reinterpret_cast<SetPassword*>(lp), 6980);
        SendDlgItemMessage(dlg, kNew, EM_LIMITTEXT, 9, 0);
        SendDlgItemMessage(dlg, kRepeat, EM_LIMITTEXT, 9, 0);
        return TRUE;
    case WM_COMMAND:
        if (!s) return FALSE;
        switch (LOWORD(wp)) {
        case kNew:
        case kRepeat:
            // The notification code is taken from the high word of lParam. One change in either
            // edit is enough, and the flag is not cleared again, even if the text is deleted
            // afterwards.
            if (HIWORD(lp) == EN_CHANGE) s->touched = true;
            return TRUE;
        case IDOK: {
            // Edits left as they opened keep the current password.
            if (!s->touched) {
                EndDialog(dlg, 0);
                return TRUE;
            }
            char a[10] = {}, b[10] = {};
            GetDlgItemText(dlg, kNew, a, sizeof a);
            GetDlgItemText(dlg, kRepeat, b, sizeof b);
            // A missing repeat gets its own message and keeps the first edit. "abc" with "abd", or
            // an empty first edit with a filled second, falls to the next branch, which clears
            // both.
            if (a[0] && !b[0]) {
                info(dlg, 9304);
                SetFocus(GetDlgItem(dlg, kRepeat));
            } else if (std::strcmp(a, b) != 0) {
                info(dlg, 9303);
                SetDlgItemText(dlg, kNew, "");
                SetDlgItemText(dlg, kRepeat, "");
                SetFocus(GetDlgItem(dlg, kNew));
            } else {
                // Copying all ten bytes leaves nothing of a longer old password behind.
                std::memcpy(s->buffer, a, 10); // both empty removes the password
                EndDialog(dlg, 1);
            }
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        close3d(dlg);
        return FALSE;
    }
    return FALSE;
}

EXPORT BOOL CALLBACK SETUPPRIVATEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    auto* r = ksdialog::state<StationProfile>(dlg);
    switch (msg) {
    case WM_INITDIALOG: {
        // State is the caller's record itself, not a copy, so the assignments under IDOK change it
        // directly.
        r = reinterpret_cast<StationProfile*>(lp);
        open3d(dlg, r, 6976);
        SendDlgItemMessage(dlg, kCard, EM_LIMITTEXT, 39, 0);
        SendDlgItemMessage(dlg, kAccess, EM_LIMITTEXT, 19, 0);
        SetDlgItemText(dlg, kCard, get(r->CreditCard).c_str());
        SetDlgItemText(dlg, kAccess, get(r->AccessCode).c_str());
        // CB_INSERTSTRING puts each string at its given position even in a sorted list. That
        // matters because the position is stored as DialSequence.
        for (UINT i = 0; i < 6; ++i)
            SendDlgItemMessage(dlg, kSequence, CB_INSERTSTRING, WPARAM(i),
                               reinterpret_cast<LPARAM>(ksdialog::text(9720 + i).c_str()));
        // A stored value outside 0 to 5, such as 7, selects the first entry.
        const int seq = r->DialSequence >= 0 && r->DialSequence < 6 ? r->DialSequence : 0;
        SendDlgItemMessage(dlg, kSequence, CB_SETCURSEL, WPARAM(seq), 0);
        return TRUE;
    }
    case WM_COMMAND:
        if (!r) return FALSE;
        switch (LOWORD(wp)) {
        case IDOK:
            put(r->CreditCard, ksdialog::item_text(dlg, kCard, 39));
            put(r->AccessCode, ksdialog::item_text(dlg, kAccess, 19));
            r->DialSequence = int16_t(chosen(dlg, kSequence));
            WRITEUSERDATA(r, 0);
            EndDialog(dlg, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        case kSetPassword: {
            char buffer[10] = {};
            // Works on a copy, so the record keeps its password unless the inner dialog ends with
            // 1.
            std::memcpy(buffer, r->UserPassword, sizeof buffer);
            SetPassword s{buffer};
            if (DialogBoxParam(ksdialog::instance(), MAKEINTRESOURCE(1043), dlg, SETPASSWORDDLGPROC,
                               reinterpret_cast<LPARAM>(&s)) == 1) {
                std::memcpy(r->UserPassword, buffer, sizeof buffer);
                r->UserPassword[9] = 0;
                // Written at once, so Cancel in Private Data does not take the new password back.
                // Card and access code edits are not in the record yet at this point; they are
                // copied on OK.
                WRITEUSERDATA(r, 0);
            }
            std::memset(buffer, 0, sizeof buffer);
            return TRUE;
        }
        }
        return FALSE;
    case WM_DESTROY:
        close3d(dlg);
        return FALSE;
    }
    return FALSE;
}

EXPORT int16_t SETUPPRIVATEDIALOGBOX(HWND owner, LPARAM record) {
    if (!record) return 0;
    const int r = DialogBoxParam(ksdialog::instance(), MAKEINTRESOURCE(1014), owner,
                                 SETUPPRIVATEDLGPROC, record);
    return int16_t(r == 1 ? 1 : 0);
}
