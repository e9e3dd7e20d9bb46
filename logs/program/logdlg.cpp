// The log program's dialogs (Search Log and the two automatic setups), its start and its loop.
#include "logwin.h"

#include "controls.h"
#include "ctl3d.h"
#include "gdi.h"
#include "kscasdrv.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksfields.h"
#include "ksgrid.h"
#include "kshelp.h"
#include "progkit.h"
#include "ksthumbs.h"
#include "wcontrol.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kestro::logwin;
using namespace kestro::logs;

namespace {

// Returns the text of a control, or an empty string when the control is absent or blank. The count
// given to GetDlgItemText includes the terminating null, so a size of 41 yields at most 40
// characters, and the cap of 127 keeps larger sizes inside the buffer.
std::string item(HWND dlg, int id, int size) {
    char b[128] = "";
    GetDlgItemText(dlg, id, b, std::min(size, 127));
    return b;
}

// Unpacks the two date and time words with to_control and hands the date control a record that
// needs to live only for the length of the send. get_date is the reverse trip.
void set_date(HWND dlg, int id, WORD date, WORD time) {
    const DateControl c = to_control(date, time);
    DateTimeRecord r{};
    r.tm_sec = c.seconds;
    r.tm_min = c.minutes;
    r.tm_hour = c.hours;
    r.tm_mday = c.day;
    r.tm_mon = c.month;
    r.tm_year = c.year;
    SendDlgItemMessage(dlg, id, VM_SETDATETIME, 0, LPARAM(&r));
}

// The record starts at zero, so a control that does not answer passes zeros to from_control rather
// than stack contents.
void get_date(HWND dlg, int id, WORD* date, WORD* time) {
    DateTimeRecord r{};
    SendDlgItemMessage(dlg, id, VM_GETDATETIME, 0, LPARAM(&r));
    from_control({r.tm_sec, r.tm_min, r.tm_hour, r.tm_mday, r.tm_mon, r.tm_year}, date, time);
}

struct SearchRun {
    const LogSearchCriteria* c;
    HWND table;
    LONG first = -1;
    LONG dead = 0;
};

// Works in two passes: the walk over the log only notes the matching rows, and the rows are
// selected once the full set of fields is back. Selecting during the walk would let table
// callbacks read records while most fields are switched off.
void run_search(State& s, const LogSearchCriteria& c) {
    SendMessage(s.table, TM_CLEARROWSEL, 0, 0);
    // Only the fields the search tests are read.
    SETALLFAXJOBFIELDS(0);
    for (int16_t f : {29, 30, 25, 32, 34, 26})
        SETAFAXJOBFIELD(f, 1);
    if constexpr (kRx)
        SETAFAXJOBFIELD(31, 1);
    else
        for (int16_t f : {17, 19, 18, 24, 1, 28})
            SETAFAXJOBFIELD(f, 1);
    SETAFAXJOBFIELD(1, 1); // JOB
    LONG first = -1;
    std::vector<LONG> hits;
    s.list->each_live([&](const FaxJobRecord& r, LONG, LONG row) {
        std::string name;
        // The document database is asked only when a document name was typed and the record has a
        // document. If the lookup fails the name stays empty and matches decides on that; strnlen
        // guards against a name that fills its array without a null.
        if (!c.fax_document.empty() && r.FAXLABEL) {
            FaxDocRecord d{};
            if (GETFAXDOC(r.FAXLABEL, &d, 0) == 0) name.assign(d.szName, strnlen(d.szName, 41));
        }
        if (matches(kKind, c, r, name)) {
            hits.push_back(row);
            if (first < 0) first = row;
        }
        return 0;
    });
    // Every field back on before anything else reads a record or a box opens.
    SETALLFAXJOBFIELDS(1);
    // Each hit is added to the selection, which is why the old selection was cleared at the start.
    for (LONG row : hits)
        s.rows->select(row, true);
    refresh_total(s);
    if (first >= 0) {
        // Set before the move: the table callback ignores a move to the remembered row, so no
        // second refresh is posted on top of the direct show_current call below.
        s.remembered = first;
        SendMessage(s.table, TM_GOTORECORD, 0, first);
        show_current(s, first);
    } else {
        // No hit leaves nothing selected, so show_current falls back to the empty record whatever
        // row it is given.
        show_current(s, 0);
    }
}

// Adds 25 entries, 0 to 24, in order. The position in the list is the value stored in PrintWhen or
// DeleteWhen, so the order must not change.
void fill_when(HWND combo) {
    for (int i = 0; i <= 24; ++i)
        SendMessage(combo, CB_ADDSTRING, 0,
                    LPARAM(when_text(i, "12:00 am Midnight", "12:00 pm Noon").c_str()));
}
// The position is the stored value here too: 0 for all, 1 for successful, 2 for unsuccessful. Both
// the setups and the search rely on it.
void fill_status(HWND combo) {
    for (const char* t : {"All", "Successful", "Unsuccessful"})
        SendMessage(combo, CB_ADDSTRING, 0, LPARAM(t));
}

// The automatic print (deleting false) or delete setup on the settings record.
BOOL setup_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, bool deleting) {
    // The record arrives with WM_INITDIALOG and is kept in the state between messages; before that
    // message and after WM_DESTROY the pointer is null.
    AutoLogSettings* st = state().settings_dialog;
    // The two setups share one Control word, one bit each, and idle tests the same bits when it
    // decides whether a run is due.
    const WORD bit = deleting ? 0x2 : 0x1;
    auto enable_all = [&](bool on) {
        // The list covers the controls of both dialogs; an id that a dialog does not have is
        // skipped.
        for (int id : {107, 108, 112, 124, 130, 1067, 132})
            if (HWND c = GetDlgItem(dlg, id)) EnableWindow(c, on);
    };
    switch (msg) {
    case WM_INITDIALOG: {
        st = reinterpret_cast<AutoLogSettings*>(lp);
        SetProp(dlg, "HELP_PROPERTY", HANDLE(uintptr_t(deleting ? 6820 : 6816)));
        REGISTERHELP();
        CheckDlgButton(dlg, 103, (st->Control & bit) != 0);
        SetDlgItemInt(dlg, 107, deleting ? st->DeleteDays : st->PrintDays, FALSE);
        fill_when(GetDlgItem(dlg, 112));
        fill_status(GetDlgItem(dlg, 124));
        SendDlgItemMessage(dlg, 112, CB_SETCURSEL, deleting ? st->DeleteWhen : st->PrintWhen, 0);
        SendDlgItemMessage(dlg, 124, CB_SETCURSEL, deleting ? st->DeleteType : st->PrintType, 0);
        if (deleting) {
            const WORD c = st->AutoDeleteContent;
            // CheckRadioButton clears just the ids from 130 to 132. Button 1067 lies outside that
            // range, so the DELETE_FAX case has to clear 130 and check 1067 by hand.
            CheckRadioButton(dlg, 130, 132, c == DELETE_BOTH ? 132 : 130);
            if (c == DELETE_FAX) {
                CheckDlgButton(dlg, 130, 0);
                CheckDlgButton(dlg, 1067, 1);
            }
        }
        enable_all((st->Control & bit) != 0);
        state().settings_dialog = st;
        return TRUE;
    }
    case CPN_SPIN: {
        BOOL ok = FALSE;
        int days = int(GetDlgItemInt(dlg, 107, &ok, FALSE));
        // A nonzero low word counts down, zero counts up, and the result stays within 1 to 30: at
        // 30 a step up leaves 30. An unreadable entry reads as 0, and either direction then gives
        // 1.
        days = LOWORD(lp) ? std::max(days - 1, 1) : std::min(days + 1, 30);
        SetDlgItemInt(dlg, 107, UINT(days), FALSE);
        return TRUE;
    }
    case WM_COMMAND: {
        AutoLogSettings* rec = st;
        if (wp == 103) {
            enable_all(IsDlgButtonChecked(dlg, 103) != 0);
            return TRUE;
        }
        if (wp == IDOK && rec) {
            BOOL ok = FALSE;
            const UINT days = GetDlgItemInt(dlg, 107, &ok, FALSE);
            // Checked before the first write, so a refused entry leaves the whole record as it
            // was.
            if (!ok || days < 1 || days > 30) return TRUE; // the dialog stays open
            // Changes this setup's bit alone and leaves the other setup's switch untouched.
            if (IsDlgButtonChecked(dlg, 103))
                rec->Control |= bit;
            else
                rec->Control &= WORD(~bit);
            // With nothing chosen the combo box answers -1, which becomes 65535 as a WORD; the
            // tests against 24 and 2 below turn that into 0.
            const WORD when = WORD(SendDlgItemMessage(dlg, 112, CB_GETCURSEL, 0, 0));
            const WORD type = WORD(SendDlgItemMessage(dlg, 124, CB_GETCURSEL, 0, 0));
            if (deleting) {
                rec->DeleteDays = WORD(days);
                rec->DeleteWhen = when > 24 ? 0 : when;
                rec->DeleteType = type > 2 ? 0 : type;
                rec->AutoDeleteContent = IsDlgButtonChecked(dlg, 132)    ? DELETE_BOTH
                                         : IsDlgButtonChecked(dlg, 1067) ? DELETE_FAX
                                                                         : DELETE_LOG;
            } else {
                rec->PrintDays = WORD(days);
                rec->PrintWhen = when > 24 ? 0 : when;
                rec->PrintType = type > 2 ? 0 : type;
            }
            // The result 1 tells the caller to write the settings to the profile; Cancel returns 0
            // and has changed nothing in the record.
            EndDialog(dlg, 1);
            return TRUE;
        }
        if (wp == IDCANCEL) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        break;
    }
    case WM_DESTROY:
        RemoveProp(dlg, "HELP_PROPERTY");
        UNREGISTERHELP();
        state().settings_dialog = nullptr;
        break;
    }
    return FALSE;
}

} // namespace

extern "C" int LOG_WINMAIN(HINSTANCE inst, HINSTANCE prev, LPSTR, int show) {
    if (prev || FindWindow(kRx ? "KesRxLog" : "KesTxLog", nullptr)) {
        INVOKEPREVIOUSINSTANCE(kRx ? "KesRxLog" : "KesTxLog", nullptr);
        return 0;
    }
    State& s = state();
    // Destroys and rebuilds the one static state in place, so the program starts from default
    // values. make_world has to follow, since it fills in the clock that WM_CREATE already uses.
    s.~State();
    new (&s) State{};
    s.instance = inst;
    make_world(s);
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    Ctl3dRegister(inst);
    Ctl3dAutoSubclass(inst);
    CPREGISTERDEFAULTS();
    TNVREGISTER();
    TABLEINSTALL(inst, 0);
    FVVALIDATEINSTALL(inst, 0);
    int step = 0;
    // Starts as failed, so that a window class that could not be registered takes the same error
    // path without init_instance having run.
    int16_t failed = 1;
    const bool registered =
        kestro::progkit::register_main_class(inst, kRx ? "KesRxLog" : "KesTxLog", main_proc,
                                             IDI_LOG, IDM_LOG) != 0;
    if (registered) {
        if constexpr (kRx) {
            CREATERXLOGDBIFNOTEXIST();
            SETRXLOGTAG("DateTime+");
        } else {
            CREATETXLOGDBIFNOTEXIST();
            SETTXLOGTAG("DateTime+");
        }
        failed = init_instance(s, show, step);
    }
    SetCursor(old);
    if (failed) {
        show_start_error(s, registered, step);
        if (s.main) DestroyWindow(s.main);
        end_program(s);
        return 0;
    }
    // The settings must be in place before the loop, because idle reads them the first time the
    // queue is empty.
    s.profile = profile_path();
    s.settings = read_settings(s.profile, info(kKind).section);
    // Receptions and calls the CAS driver made while no program ran, once the table exists.
    cas_offline_scan(s);
    SetFocus(s.table);
    MSG msg{};
    for (;;) {
        // PeekMessage does not wait, so idle runs whenever no message is pending and the automatic
        // print and delete get their turn.
        if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            if (!TranslateAccelerator(s.main, s.accel, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        } else {
            idle(s);
        }
    }
    end_program(s);
    return int(msg.wParam);
}

EXPORT BOOL CALLBACK SELECTLOGDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    State& s = state();
    LogSearchCriteria& c = s.search;
    switch (msg) {
    case WM_INITDIALOG:
        SetProp(dlg, "HELP_PROPERTY", HANDLE(uintptr_t(kRx ? 6132 : 6092)));
        REGISTERHELP();
        // The end of the period is moved to the present at each opening, while the start keeps
        // what was last entered.
        c.to_date = s.clock->today();
        c.to_time = s.clock->now();
        set_date(dlg, 104, c.from_date, c.from_time);
        set_date(dlg, 103, c.to_date, c.to_time);
        if constexpr (kRx) {
            SetDlgItemText(dlg, 203, c.from.c_str());
            SetDlgItemText(dlg, 206, c.fax_document.c_str());
        } else {
            SetDlgItemText(dlg, 107, c.to.c_str());
            SetDlgItemText(dlg, 109, c.company.c_str());
            SetDlgItemText(dlg, 115, c.phone.c_str());
            SetDlgItemText(dlg, 203, c.application.c_str());
            SetDlgItemText(dlg, 205, c.fax_document.c_str());
        }
        SetDlgItemText(dlg, 105, c.comment.c_str());
        fill_status(GetDlgItem(dlg, 112));
        SendDlgItemMessage(dlg, 112, CB_SETCURSEL, WPARAM(c.status), 0);
        CheckDlgButton(dlg, 201, c.case_sensitive);
        return TRUE;
    case WM_COMMAND:
        if (wp == IDOK) {
            get_date(dlg, 104, &c.from_date, &c.from_time);
            get_date(dlg, 103, &c.to_date, &c.to_time);
            if constexpr (kRx) {
                c.from = item(dlg, 203, 41);
                c.fax_document = item(dlg, 206, 41);
            } else {
                c.to = item(dlg, 107, 41);
                c.company = item(dlg, 109, 51);
                c.phone = item(dlg, 115, 41);
                c.application = item(dlg, 203, 81);
                c.fax_document = item(dlg, 205, 41);
            }
            c.comment = item(dlg, 105, 101);
            const LRESULT st = SendDlgItemMessage(dlg, 112, CB_GETCURSEL, 0, 0);
            // Anything other than 0, 1 or 2, including -1 for no choice, counts as 0, all records.
            c.status = st >= 0 && st <= 2 ? int(st) : 0;
            c.case_sensitive = IsDlgButtonChecked(dlg, 201) != 0;
            // EndDialog just marks the dialog for closing; the search still runs inside this
            // handler.
            EndDialog(dlg, 1);
            // The criteria are kept as typed; the comparison works on its own copies.
            run_search(s, LogSearchCriteria(c));
            return TRUE;
        }
        if (wp == IDCANCEL) {
            // Forgets the last row, so that the next move in the table is handled even if it lands
            // on the same record.
            s.remembered = -1;
            EndDialog(dlg, 0);
            return TRUE;
        }
        break;
    case WM_DESTROY:
        RemoveProp(dlg, "HELP_PROPERTY");
        UNREGISTERHELP();
        break;
    }
    return FALSE;
}

EXPORT BOOL CALLBACK SETUPPRINTLOGDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return setup_proc(dlg, msg, wp, lp, false);
}
EXPORT BOOL CALLBACK SETUPDELETELOGDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return setup_proc(dlg, msg, wp, lp, true);
}
