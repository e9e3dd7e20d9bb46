// The Schedule dialog and the Output to Fax Document dialog.
#include "schedule_model.h"
#include "startup/library.h"

#include <ksdialog.h>
#include <ksdocdb.h>
#include <kscore.h>

#include <chrono>
#include <cstring>

namespace ksdialog {
namespace {

constexpr int kDate = 105, kTime = 113, kEconomyDay = 125, kEconomyHour = 122, kSendNow = 1018,
              kSendEconomy = 1020;
// Private messages of the date and time controls; both carry the address of a TimeRecord in
// lParam.
constexpr UINT kSetTime = WM_USER + 108, kGetTime = WM_USER + 109;

std::string product_profile() {
    char path[81] = {};
    GETKSPROFILEITEM(path, PROFILE_PATH_ITEM, 80);
    return path;
}

// Both controls get the whole record. SendDlgItemMessage returns only after the control has
// handled it, so the address of the local copy is good enough.
void set_controls(HWND dlg, TimeRecord t) {
    SendDlgItemMessage(dlg, kDate, kSetTime, 0, reinterpret_cast<LPARAM>(&t));
    SendDlgItemMessage(dlg, kTime, kSetTime, 0, reinterpret_cast<LPARAM>(&t));
}

// The current date moved by days_ahead, with the current time or, when hour is 0 or more, that
// hour exactly. Years count from 1900 and months from 0: 2 February 2024 is 124, 1, 2.
TimeRecord now_record(int days_ahead = 0, int hour = -1) {
    dosdate_t d{};
    dostime_t tm{};
    _dos_getdate(&d);
    _dos_gettime(&tm);
    using namespace std::chrono;
    // Counting in whole days carries over month and year ends: 30 January plus 3 is 2 February.
    const sys_days day =
        sys_days(year_month_day(year(d.year), month(d.month), std::chrono::day(d.day))) +
        days(days_ahead);
    const year_month_day ymd(day);
    TimeRecord t;
    t.year = int16_t(int(ymd.year()) - 1900);
    t.mon = int16_t(unsigned(ymd.month()) - 1);
    t.mday = int16_t(unsigned(ymd.day()));
    t.hour = int16_t(hour >= 0 ? hour : tm.hour);
    t.min = int16_t(hour >= 0 ? 0 : tm.minute);
    t.sec = int16_t(hour >= 0 ? 0 : tm.second);
    return t;
}

// Lives on the stack of SCHEDULEDIALOGBOX while the dialog runs. input is the packed time to start
// from, 0 for none; result is set only by an accepted OK.
struct Schedule {
    DWORD input = 0;
    DWORD result = 0;
};

void init_schedule(HWND dlg, Schedule* s) {
    open_dialog(dlg, 7000);
    set_state(dlg, s);
    const std::string ini = product_profile();
    int day = int(GetPrivateProfileInt("Transmit", "EconomyDay", 0, ini.c_str()));
    int hour = int(GetPrivateProfileInt("Transmit", "EconomyTime", 0, ini.c_str()));
    // Inserting at a fixed index keeps position and meaning equal, because CB_INSERTSTRING doesn't
    // sort. The indexes are what the profile stores and economy_days_ahead expects.
    for (int i = 0; i <= 8; ++i)
        SendDlgItemMessage(dlg, kEconomyDay, CB_INSERTSTRING, WPARAM(i),
                           reinterpret_cast<LPARAM>(text(9700 + i).c_str()));
    for (int h = 0; h < 24; ++h)
        SendDlgItemMessage(dlg, kEconomyHour, CB_INSERTSTRING, WPARAM(h),
                           reinterpret_cast<LPARAM>(economy_hour_text(h).c_str()));
    // A stored index outside the list leaves nothing selected; send_economy then falls back to 0.
    SendDlgItemMessage(dlg, kEconomyDay, CB_SETCURSEL, WPARAM(day), 0);
    SendDlgItemMessage(dlg, kEconomyHour, CB_SETCURSEL, WPARAM(hour), 0);
    // Without a time to start from, the Send Now command is posted rather than sent, so it runs
    // after initialisation has finished.
    if (s->input)
        set_controls(dlg, unpack_schedule(s->input));
    else
        PostMessage(dlg, WM_COMMAND, kSendNow, 0);
}

// Takes the day from one control and the time from the other. A date that can't be packed only
// beeps: the dialog stays open and neither the profile nor the result changes.
void schedule_ok(HWND dlg, Schedule* s) {
    TimeRecord date, time;
    SendDlgItemMessage(dlg, kDate, kGetTime, 0, reinterpret_cast<LPARAM>(&date));
    SendDlgItemMessage(dlg, kTime, kGetTime, 0, reinterpret_cast<LPARAM>(&time));
    date.sec = time.sec;
    date.min = time.min;
    date.hour = time.hour;
    const auto packed = pack_schedule(date);
    if (!packed) {
        MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    const std::string ini = product_profile();
    const auto day = std::to_string(int(SendDlgItemMessage(dlg, kEconomyDay, CB_GETCURSEL, 0, 0)));
    const auto hour =
        std::to_string(int(SendDlgItemMessage(dlg, kEconomyHour, CB_GETCURSEL, 0, 0)));
    WritePrivateProfileString("Transmit", "EconomyDay", day.c_str(), ini.c_str());
    WritePrivateProfileString("Transmit", "EconomyTime", hour.c_str(), ini.c_str());
    s->result = *packed;
    // The value 1 is what makes SCHEDULEDIALOGBOX return the result.
    EndDialog(dlg, 1);
}

// Puts the next economy time into the controls and posts OK, so schedule_ok reads it back and
// saves it like a time entered by hand.
void send_economy(HWND dlg) {
    dosdate_t d{};
    dostime_t tm{};
    _dos_getdate(&d);
    _dos_gettime(&tm);
    int day = int(SendDlgItemMessage(dlg, kEconomyDay, CB_GETCURSEL, 0, 0));
    int hour = int(SendDlgItemMessage(dlg, kEconomyHour, CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL gives -1 when nothing is selected; this becomes the first entry.
    if (day < 0) day = 0;
    if (hour < 0) hour = 0;
    // Day entry 4 stands for weekday 3, so on a Monday, weekday 1, the date moves two days ahead
    // and the time becomes the full hour.
    set_controls(dlg, now_record(economy_days_ahead(day, hour, d.dayofweek, tm.hour), hour));
    PostMessage(dlg, WM_COMMAND, IDOK, 0);
}

// Output to Fax Document.
struct OutputList {
    HWND dlg;
    HWND list;
};

} // namespace
} // namespace ksdialog

using namespace ksdialog;

// Returns the packed date and time, or 0 when the dialog was cancelled or could not be opened.
DWORD SCHEDULEDIALOGBOX(HWND owner, LONG schedule) {
    Schedule s;
    s.input = DWORD(schedule);
    const int r =
        DialogBoxParam(instance(), MAKEINTRESOURCE(1017), owner,
                       reinterpret_cast<DLGPROC>(SCHEDULEDLGPROC), reinterpret_cast<LPARAM>(&s));
    return r == 1 ? s.result : 0;
}

BOOL CALLBACK SCHEDULEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    auto* s = state<Schedule>(dlg);
    switch (msg) {
    case WM_INITDIALOG:
        init_schedule(dlg, reinterpret_cast<Schedule*>(lp));
        return TRUE;
    case WM_COMMAND:
        // The id is compared with the whole of wp; in 16-bit Windows the notification code travels
        // in lp instead.
        switch (wp) {
        case IDOK:
            schedule_ok(dlg, s);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, 2);
            return TRUE;
        case kSendNow:
            // Goes through the controls as well, so that schedule_ok is the one place where a
            // result is packed and stored.
            set_controls(dlg, now_record());
            PostMessage(dlg, WM_COMMAND, IDOK, 0);
            return TRUE;
        case kSendEconomy:
            send_economy(dlg);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        close_dialog(dlg);
        drop_state(dlg);
        return FALSE;
    }
    return FALSE;
}

// Adds one fax document's name to the list; deleted and hidden ones are left out. The return value
// is 0 either way.
int16_t ENUMFAXDOCCBOUTFILE(void* record, int16_t deleted, LPARAM data, LONG) {
    const auto* doc = static_cast<const FaxDocRecord*>(record);
    const auto* out = reinterpret_cast<const OutputList*>(data);
    if (deleted || (doc->wStatus & FAXDOC_HIDDEN)) return 0;
    SendMessage(out->list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(doc->szName));
    widen_list(out->list, out->dlg, "AA_HextFilelist", doc->szName);
    return 0;
}

// The state is the caller's own text buffer. It supplies the initial label and receives the new
// one on OK; cancelling leaves it unchanged.
BOOL CALLBACK OUTPUTFILEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    constexpr int kLabel = 104, kList = 103;
    switch (msg) {
    case WM_INITDIALOG: {
        open_dialog(dlg, 7032);
        set_state(dlg, reinterpret_cast<void*>(lp));
        // Set before the enumeration, because widen_list is given this property name for each
        // added entry. OK and Cancel remove it again.
        SetProp(dlg, "AA_HextFilelist", 0);
        // The caller's buffer holds 79 characters and the zero.
        SendDlgItemMessage(dlg, kLabel, EM_LIMITTEXT, 79, 0);
        SetDlgItemText(dlg, kLabel, reinterpret_cast<LPCSTR>(lp));
        LONG count = 0;
        // Only the call's return value matters here: the list is filled when it is 0, and the
        // count itself is not used.
        if (GETTOTALNUMBEROFFAXDOCS(&count, dlg) == 0) {
            OutputList out{dlg, GetDlgItem(dlg, kList)};
            ENUMFAXDOCSEXT(ENUMFAXDOCCBOUTFILE, "LabelStr+", reinterpret_cast<LPARAM>(&out), dlg);
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (wp == kList && HIWORD(lp) == LBN_SELCHANGE) {
            const int i = int(SendDlgItemMessage(dlg, kList, LB_GETCURSEL, 0, 0));
            char name[81] = {};
            // LB_GETTEXT takes no buffer size, so the length is checked first. A name of 80
            // characters or more leaves the label as it was.
            if (i >= 0 && SendDlgItemMessage(dlg, kList, LB_GETTEXTLEN, WPARAM(i), 0) < 80) {
                SendDlgItemMessage(dlg, kList, LB_GETTEXT, WPARAM(i),
                                   reinterpret_cast<LPARAM>(name));
                SetDlgItemText(dlg, kLabel, name);
            }
            return TRUE;
        }
        if (wp == IDOK) {
            const std::string label = item_text(dlg, kLabel, 79);
            if (label.empty()) {
                MessageBeep(MB_ICONEXCLAMATION);
                return TRUE;
            }
            // At most 79 characters were requested, so text and closing zero fit the caller's 80
            // bytes.
            std::strcpy(state<char>(dlg), label.c_str());
            RemoveProp(dlg, "AA_HextFilelist");
            EndDialog(dlg, 1);
            return TRUE;
        }
        if (wp == IDCANCEL) {
            RemoveProp(dlg, "AA_HextFilelist");
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        close_dialog(dlg);
        drop_state(dlg);
        return FALSE;
    }
    return FALSE;
}
