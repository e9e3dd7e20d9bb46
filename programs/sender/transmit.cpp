// Starting a transmission, its progress, the end of the call and the print hand-off.
#include "controls.h"
#include "kernel.h"
#include "kscasdrv.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksprtdoc.h"
#include "sender.h"

#include <cstdio>
#include <cstring>

namespace kestro::sender {

// Takes one fax job from its start, through the progress notices of the driver, to the log entry,
// the next scheduling step and optional printing or deletion. WindowHooks::start re-checks the job
// and hands it over by window message; start_command prepares it and starts the driver.
// modem_notify then receives the progress, and its code 9 runs end_of_call, which logs the result,
// closes the driver and reports to the scheduler. The steps share the record in state().job and
// the dialog handle in state().dialog, which decides whether progress goes to the dialog or the
// status bar. Driver calls come in a CAS and a non-CAS form, chosen through cas().
DWORD SuiteClock::now() {
    WORD d = 0, t = 0;
    GETDATE(&d);
    GETTIME(&t);
    return stamp(d, t);
}
DWORD SuiteClock::ticks() {
    return GetTickCount();
}

int16_t SuiteJobs::next(FaxJobHeader* header) {
    return GETNEXTFAXJOB(header, nullptr);
}
int16_t SuiteJobs::get(WORD job, FaxJobRecord* out) {
    return GETFAXJOB(job, out);
}
int16_t SuiteJobs::insert(WORD job, FaxJobRecord* record) {
    return INSERTFAXJOB(job, record);
}
int16_t SuiteJobs::validate(WORD job, int16_t flag) {
    return VALIDATEFAXJOB(job, flag);
}
int16_t SuiteJobs::get_tx_log(WORD job, WORD retry, FaxJobRecord* out) {
    // The entry position is dropped here; callers get only the record and the return code.
    LONG entry = 0;
    return GETTXLOG(job, retry, out, &entry);
}
int16_t SuiteJobs::phone_record(FaxJobRecord* record, WORD n) {
    return GETPHONEFILERECORD(record, n);
}
void SuiteJobs::link_doc(DWORD label) {
    LINKFAXDOC(label, state().main);
}

int16_t SuitePort::claim() {
    return RELEASECOMM(state().main, 0);
}
void SuitePort::give_back() {
    RESTORECOMM();
}

namespace {

bool cas() {
    return ISCAS() != 0;
}

// The five status bar fields by their number.
constexpr int kStatusField[5] = {0, 4, 7, 8, 1};

int16_t profile_word(ProfileItemId item) {
    // Starts at 0, so an item the profile call leaves unwritten reads as 0.
    int16_t v = 0;
    GETKSPROFILEITEM(&v, item, sizeof v);
    return v;
}

// Writes to one place only: the dialog while it exists, otherwise the status bar. dialog_field is
// a control id, while bar_field is an index from 0 to 4 into kStatusField.
void show(int dialog_field, int bar_field, const std::string& s) {
    State& st = state();
    if (st.dialog)
        SetDlgItemText(st.dialog, dialog_field, s.c_str());
    else
        set_status_field(bar_field, s);
}

void operation(int id) {
    show(IDC_OPERATION, 0, text(id));
}

// Hours appear only from 3600 seconds on: 125 gives 2:05 and 3725 gives 1:02:05.
std::string clock_text(DWORD seconds) {
    char buf[32];
    if (seconds >= 3600)
        std::snprintf(buf, sizeof buf, "%u:%02u:%02u", unsigned(seconds / 3600),
                      unsigned(seconds / 60 % 60), unsigned(seconds % 60));
    else
        std::snprintf(buf, sizeof buf, "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    return buf;
}

// A failed start goes into the transmit log at once.
void log_failed_start(FaxJobRecord r, WORD code) {
    r.STATUS = code;
    r.DURATION = 0;
    // The log keeps resolution as 0 or 1, so 100 becomes 0 and 200 becomes 1; other values pass
    // unchanged. r is a copy, so the job record keeps its own resolution.
    if (r.RESOLUTION == 100) r.RESOLUTION = 0;
    if (r.RESOLUTION == 200) r.RESOLUTION = 1;
    INSERTTXLOG(r.JOB, &r);
    // SendMessage returns only after the log window has handled the record, so a pointer to a
    // local is valid here; a posted message would outlive it.
    if (HWND log = FindWindow("KesTxLog", nullptr)) SendMessage(log, WM_COMMAND, 5901, LPARAM(&r));
}

void destroy_dialog() {
    State& s = state();
    if (s.dialog) DestroyWindow(s.dialog);
    // Clearing the handle sends later progress to the status bar and makes a second call harmless.
    s.dialog = 0;
}

// Returns 0 once the driver has accepted the job, otherwise an error code. The job is read
// straight into state().job, because the status dialog fills itself from there. Each stage runs
// only while rc is still 0, so the first failure skips the rest and is logged at the end.
WORD start_transmission(WORD n) {
    State& s = state();
    const bool is_cas = cas();
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    FaxJobRecord& r = s.job;
    if (GETFAXJOB(n, &r) != 0) {
        SetCursor(old);
        return STATUS_PAGE_FILE;
    }
    r.PAGE1 = 1;
    // Resuming starts after the last finished page: with PAGEDONE 3, PAGE1 becomes 4. With no page
    // done it stays 1.
    if ((profile_word(0x3000) & TXCONTROL_RESUME) && r.PAGEDONE) r.PAGE1 = WORD(r.PAGEDONE + 1);
    UPDATEFAXJOB(n, &r);
    GETDATE(&r.DATE);
    GETTIME(&r.TIME);
    if (r.FAXLABEL) {
        char name[64] = "";
        // Only a document without a name gets one made from date and time; an existing name is
        // kept.
        if (GETFAXNAME(r.FAXLABEL, name, s.main) == 0 && !name[0]) {
            char d[32] = "", t[32] = "", doc[64];
            MAKEDATESTRING(r.DATE, d);
            MAKETIMESTRING(r.TIME, t);
            std::snprintf(doc, sizeof doc, "Tx - %s %s", d, t);
            SETFAXNAME(r.FAXLABEL, doc, s.main);
        }
        if (r.NAME[0]) SETFAXCORRESPOND(r.FAXLABEL, r.NAME, s.main);
        SETFAXSTATUS(r.FAXLABEL, 16, 1, s.main);
    }
    // The old dialog must go first, since its handle is overwritten by the next statement.
    // CreateDialog sends WM_INITDIALOG before it returns, so state().job has to be filled by now.
    destroy_dialog();
    s.dialog = CreateDialog(s.instance, MAKEINTRESOURCE(IDD_STATUS), s.main,
                            DLGPROC(s.status_proc ? s.status_proc : FARPROC(FAXSTATUSDLGPROC)));
    WORD rc = 0;
    if (r.CONTROL & FAXJOB_COVERPAGE) {
        operation(IDS_COVER);
        char path[144] = "";
        GETFAXCOVERPATH(path);
        rc = WORD(CREATECOVERPAGE(&r, path));
    }
    // A cover-only job has no document to prepare, and a job that already has a temporary document
    // keeps using it.
    if (rc == 0 && r.FAXLABEL && !r.TEMPFLABEL) {
        operation(IDS_PREPROCESS);
        const int16_t type = profile_word(0x2010);
        // Types 0 to 2 are prepared with mode 0 and type 3 with mode 3; any other value stops the
        // start with MODEM_INCORRECT_TYPE.
        if (type >= 0 && type <= 2)
            rc = prepare_temp_document(r, 0, s.main);
        else if (type == 3)
            rc = prepare_temp_document(r, 3, s.main);
        else
            rc = MODEM_INCORRECT_TYPE;
    }
    if (rc == 0) {
        // Stores what changed since the first update, including the start date and time, before
        // the driver is given the job by number.
        UPDATEFAXJOB(n, &r);
        SetCursor(old);
        if (is_cas) {
            rc = WORD(STARTTRANSMITCAS(s.main, r.JOB));
        } else {
            operation(IDS_TESTING);
            rc = STARTTRANSMITFAX(s.main, r.JOB);
        }
        if (rc == 0) return 0;
    }
    // A failure during preparation arrives here with the wait cursor still set; after a refused
    // start the cursor is already back and this changes nothing.
    SetCursor(old);
    log_failed_start(r, rc);
    return rc;
}

} // namespace

// field must be 0 to 4, as it is not checked. It is translated to a control id, so field 2 writes
// to control 7.
void set_status_field(int field, const std::string& s) {
    SetDlgItemText(state().status, kStatusField[field], s.c_str());
}

void clear_status_fields() {
    for (int i = 0; i < 5; ++i)
        set_status_field(i, "");
}

// Read anew at the end of each job, so a setting changed during the call counts for that call.
EndSettings end_settings() {
    EndSettings e;
    e.control = WORD(profile_word(0x3000));
    e.retry = profile_word(0x301A);
    e.interval = profile_word(0x301C);
    e.cas = cas();
    return e;
}

void close_driver() {
    if (cas())
        CLOSETRANSMITCAS(state().main, 1);
    else
        CLOSETRANSMITFAX(1);
}

void cancel_call() {
    if (cas())
        ABORTCASCURRENTTXEVENT(0);
    else
        CANCELTRANSMITFAX(1);
}

// Asks the driver to stop but does not end the job: logging, closing the driver and rescheduling
// wait for end_of_call. With with_flag false, an earlier group_question is left as it is.
void user_cancel(bool with_flag, LPARAM group) {
    State& s = state();
    if (with_flag) {
        // Stored before the driver is told to cancel, so end_of_call finds it whenever the end
        // notice arrives.
        s.group_question = group != 0;
        set_status_field(0, text(IDS_USER_ABORTED));
    }
    s.scheduler->set_state(SENDER_DISCONNECTING);
    cancel_call();
    destroy_dialog();
}

LRESULT start_command(WORD job) {
    State& s = state();
    ++s.started;
    // No value shown yet. Without this reset, a new call whose first percentage or time equals the
    // last one of the previous call would not be displayed.
    s.last4 = s.last11 = s.last12 = 0xFFFFFFFF;
    s.scheduler->set_state(SENDER_CONNECTING);
    clear_status_fields();
    const WORD rc = start_transmission(job);
    if (rc == 0) {
        s.scheduler->set_state(SENDER_SENDING);
        return 0;
    }
    // The job's own record, not one a driver left behind, ends the job.
    const FaxJobRecord failed = s.job;
    s.scheduler->set_state(SENDER_DISCONNECTING);
    clear_status_fields();
    destroy_dialog();
    s.scheduler->end_of_job(job, failed, end_settings(), s.abort_group);
    // The temporary document is deleted only if it is a separate one; when both labels are equal,
    // deleting it would remove the fax itself.
    if (failed.FAXLABEL && failed.TEMPFLABEL && failed.FAXLABEL != failed.TEMPFLABEL)
        DELETEFAXDOC(failed.TEMPFLABEL, s.main);
    // A failed start also returns 0, because the failure has already been passed on through
    // end_of_job.
    return 0;
}

// Returns true once the print manager has been sent the document. From then on the document
// belongs to the receiver, as PRINTDOC_FREE_AFTER_USE tells it to free it. If no document can be
// created, the result is false without a message.
bool print_fax(HWND owner, DWORD label, const char* cover, int pages) {
    HGLOBAL doc = CREATEPRINTDOC(1);
    if (!doc) return false;
    SETPRINTITEM(doc, 0, LONG(label), cover, nullptr, 1, int16_t(pages),
                 PRINTDOC_FAX_DOCUMENT_TYPE);
    SETPRINTDOCCOPIES(doc, 1);
    SETPRINTDOCCONTROL(doc, PRINTDOC_FREE_AFTER_USE);
    SETPRINTDOCSOURCE(doc, kMainClass);
    HWND pm = FindWindow("KSPrintManager", nullptr);
    // A running print manager is used first; the module is started only if none is found.
    if (!pm) pm = INVOKEMODULE(owner, "KSPrintManager", "Print Fax", "KSPRINTR.EXE", 6, nullptr);
    if (!pm || !IsWindow(pm)) {
        // Nobody takes the document over: it is freed here and the user told.
        FREEPRINTDOC(doc);
        MessageBox(owner, text(IDS_PRINT_FAILED).c_str(), text(IDS_CAPTION).c_str(),
                   MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    SendMessage(pm, RegisterWindowMessage("KSM_PRINT_FAX"), WPARAM(doc), 0);
    return true;
}

namespace {

void end_of_call(LPARAM lp) {
    State& s = state();
    if (!lp) return;
    // A private copy: the driver's record is valid only while it is being sent.
    FaxJobRecord d{};
    std::memcpy(&d, reinterpret_cast<const void*>(lp), sizeof d);
    s.job = d;
    INSERTTXLOG(d.JOB, &d);
    if (HWND log = FindWindow("KesTxLog", nullptr)) SendMessage(log, WM_COMMAND, 5901, LPARAM(&d));
    s.scheduler->set_state(SENDER_DISCONNECTING);
    close_driver();
    clear_status_fields();
    destroy_dialog();
    if (s.group_question) {
        // Cleared before the question is shown, because MessageBox keeps dispatching messages and
        // the same question must not come up twice.
        s.group_question = false;
        s.abort_group =
            MessageBox(s.main, text(IDS_ABORT_GROUP).c_str(), text(IDS_ABORT_CAPTION).c_str(),
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    s.scheduler->end_of_job(d.JOB, d, end_settings(), s.abort_group);
    // The answer holds for the call it was given in.
    s.abort_group = false;
    if (d.FAXLABEL && d.TEMPFLABEL && d.FAXLABEL != d.TEMPFLABEL) {
        DELETEFAXDOC(d.TEMPFLABEL, s.main);
        // Keeps the label of the deleted document out of the record that may be written to the log
        // below.
        d.TEMPFLABEL = 0;
    }
    // Printing has to come before deletion, since the page count and the print item both refer to
    // the document by its label.
    if (prints_after_send(d, WORD(profile_word(0x3002)))) {
        const int pages = d.FAXLABEL ? GETFAXPAGES(d.FAXLABEL, s.main) : 0;
        if (d.CONTROL & FAXJOB_COVERPAGE) {
            char cover[144] = "";
            GETFAXCOVERPATH(cover);
            // The cover counts as a page: a three-page document gives 4, and a cover-only job
            // gives 1.
            print_fax(s.main, d.FAXLABEL, cover, pages + 1);
        } else {
            print_fax(s.main, d.FAXLABEL, nullptr, pages);
        }
    }
    if (deletes_after_send(d)) {
        if (d.FAXLABEL) DELETEFAXDOC(d.FAXLABEL, s.main);
        if (d.CONTROL & FAXJOB_COVERPAGE) {
            char tnv[144] = "";
            GETFAXCOVERTNVPATH(tnv, d.JOB);
            OFSTRUCT of{};
            OpenFile(tnv, &of, OF_DELETE);
        }
        // With the label zeroed, the updated log entry no longer points to a document that is
        // gone.
        d.FAXLABEL = 0;
        UPDATETXLOG(d.JOB, d.RETRY, &d);
    }
}

// Only logs the job, under a newly created number; the scheduler and state().job are not touched.
// If the number stays 0, no entry could be created and the record is dropped.
void offline_cas_job(LPARAM lp) {
    if (!lp) return;
    FaxJobRecord r{};
    std::memcpy(&r, reinterpret_cast<const void*>(lp), sizeof r);
    WORD n = 0;
    CREATETXLOG(&n);
    if (!n) return;
    r.JOB = n;
    INSERTTXLOG(n, &r);
    if (HWND log = FindWindow("KesTxLog", nullptr)) SendMessage(log, WM_COMMAND, 5901, LPARAM(&r));
}

} // namespace

// The meaning of lp depends on the code: a number, two packed words, a text pointer or a job
// record. Unknown codes are ignored.
LRESULT modem_notify(WPARAM code, LPARAM lp) {
    State& s = state();
    char buf[64];
    switch (code) {
    case 0:
        // A zero high word marks a message number, anything else a pointer to text. Number 2 shows
        // string 4601; number 3 and numbers from 9 up clear the field, while 0 leaves it alone.
        if (HIWORD(lp) == 0) {
            const WORD c = LOWORD(lp);
            if (c == 0) return 0;
            const int ids[9] = {0, 4600, 4601, 0, 4602, 4603, 4604, 4605, 4606};
            show(IDC_OPERATION, 0, c < 9 && ids[c] ? text(ids[c]) : std::string());
        } else {
            show(IDC_OPERATION, 0, reinterpret_cast<const char*>(lp));
        }
        return 0;
    case 1:
        show(IDC_RESPONSE, 4, lp ? reinterpret_cast<const char*>(lp) : "");
        return 0;
    case 2:
        show(IDC_REMOTE, 2, lp ? reinterpret_cast<const char*>(lp) : "");
        return 0;
    case 4:
        // Repeated values are dropped, so the field is rewritten only when the percentage changes.
        if (DWORD(lp) == s.last4) return 0;
        s.last4 = DWORD(lp);
        std::snprintf(buf, sizeof buf, "%d%%", int(lp));
        show(IDC_STATUS, 1, buf);
        return 0;
    case 7:
        // The low word comes first: 0x00050002 is shown as 2/5.
        std::snprintf(buf, sizeof buf, "%d/%d", int(LOWORD(lp)), int(HIWORD(lp)));
        show(IDC_PAGE, 2, buf);
        return 0;
    case 11:
        if (DWORD(lp) == s.last11) return 0;
        s.last11 = DWORD(lp);
        show(IDC_CONNECT, 1, clock_text(DWORD(lp)));
        return 0;
    case 12:
        // Zero blanks the field instead of showing 0:00.
        if (lp == 0) {
            s.last12 = 0;
            show(IDC_REMAIN, 1, "  ");
            return 0;
        }
        if (DWORD(lp) == s.last12) return 0;
        s.last12 = DWORD(lp);
        show(IDC_REMAIN, 1, clock_text(DWORD(lp)));
        return 0;
    case 9:
        end_of_call(lp);
        return 0;
    case 13:
        offline_cas_job(lp);
        return 0;
    default:
        return 0;
    }
}

void WindowHooks::state_changed(WORD st) {
    State& s = state();
    HMENU menu = GetMenu(s.main);
    if (s.main && menu) {
        // GetMenuState gives -1 for a missing item. Checking first keeps the cancel command from
        // being inserted twice when the sending state is reported again.
        const bool has_cancel = GetMenuState(menu, CMD_CANCEL, MF_BYCOMMAND) != UINT(-1);
        if (st != SENDER_SENDING && has_cancel) {
            DeleteMenu(menu, CMD_CANCEL, MF_BYCOMMAND);
            DrawMenuBar(s.main);
        }
        if (st == SENDER_SENDING && !has_cancel) {
            InsertMenu(menu, 3, MF_BYPOSITION | MF_STRING, CMD_CANCEL,
                       text(IDS_CANCEL_MENU).c_str());
            DrawMenuBar(s.main);
        }
    }
    // The state number is added to the first string id, so the state texts must stay in the order
    // of the state values.
    set_state_field(text(IDS_STATE_FIRST + st));
    refresh_min_title();
}

void WindowHooks::next_shown(WORD date, WORD time) {
    char d[32] = "", t[32] = "", buf[200];
    MAKEDATESTRING(date, d);
    MAKETIMESTRING(time, t);
    // The resource text serves as the format and must take exactly two strings, date then time.
    std::snprintf(buf, sizeof buf, text(IDS_NEXT_FAX).c_str(), d, t);
    set_state_field(buf);
}

void WindowHooks::start(WORD job) {
    State& s = state();
    FaxJobRecord r{};
    // A job paused, re-scheduled or deleted while the port was awaited is not sent.
    if (GETFAXJOB(job, &r) != 0 || (r.STATE & 0x7FFF) != FAXJOB_READY ||
        stamp(r.SCHDATE, r.SCHTIME) > s.clock.now()) {
        s.scheduler->set_state(SENDER_IDLE);
        s.scheduler->lookup();
        s.scheduler->give_back();
        return;
    }
    SendMessage(s.main, WM_COMMAND, CMD_MARK_SENDING, job);
    // SendMessage has finished by now, so the record is read again to pick up what marking the job
    // changed.
    if (GETFAXJOB(job, &r) != 0) return;
    s.job = r;
    s.scheduler->keep_retry(r.RETRY);
    SendMessage(s.main, WM_COMMAND, CMD_START, job);
}

void WindowHooks::removed(WORD job) {
    SendMessage(state().main, WM_COMMAND, CMD_REMOVE, MAKELPARAM(job, 0xFFFF));
}

void WindowHooks::queued(WORD job) {
    SendMessage(state().main, WM_COMMAND, CMD_SEND_JOB, job);
}

void WindowHooks::result_shown(const FaxJobRecord& e) {
    char buf[320];
    // Code and error text are written only for a non-zero STATUS; the summary, pages and duration
    // below are written in both cases.
    if (e.STATUS) {
        std::snprintf(buf, sizeof buf, text(IDS_ERROR_CODE).c_str(), unsigned(e.STATUS));
        set_status_field(1, buf);
        char err[320] = "";
        GETSENDFAXERRORSTRING(e.STATUS, err);
        set_status_field(4, err);
    }
    int id = IDS_SENT_OK;
    if (e.STATUS == STATUS_BUSY)
        id = IDS_BUSY;
    else if (e.STATUS == STATUS_ABORTED)
        id = IDS_ABORTED;
    else if (e.STATUS == STATUS_NO_ANSWER)
        id = IDS_NO_ANSWER;
    else if (e.STATUS)
        id = IDS_ERROR_SENDING;
    std::snprintf(buf, sizeof buf, text(id).c_str(), unsigned(e.JOB));
    set_status_field(0, buf);
    std::snprintf(buf, sizeof buf, "%u/%u", unsigned(e.PAGEDONE), unsigned(e.PAGES));
    set_status_field(2, buf);
    // Minutes are not split into hours here: 3725 seconds reads 62:05.
    std::snprintf(buf, sizeof buf, "%u:%02u", unsigned(e.DURATION / 60), unsigned(e.DURATION % 60));
    set_status_field(3, buf);
}

} // namespace kestro::sender

using namespace kestro::sender;

// Procedure of the modeless status dialog. It takes its starting contents from state().job, while
// later progress is written from outside through show.
EXPORT BOOL CALLBACK FAXSTATUSDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    State& s = state();
    switch (msg) {
    case WM_INITDIALOG: {
        const FaxJobRecord& r = s.job;
        char buf[200];
        // A non-zero RETRY adds the redial text to the title the dialog template already has.
        if (r.RETRY) {
            char title[120] = "";
            GetWindowText(dlg, title, sizeof title);
            std::snprintf(buf, sizeof buf, text(IDS_REDIAL).c_str(), unsigned(r.RETRY));
            SetWindowText(dlg, (std::string(title) + buf).c_str());
        }
        if (r.SETNUM > 1)
            std::snprintf(buf, sizeof buf, text(IDS_TO_OF).c_str(), r.NAME, unsigned(r.SETITEM),
                          unsigned(r.SETNUM));
        else
            std::snprintf(buf, sizeof buf, "%s", r.NAME);
        SetDlgItemText(dlg, IDC_TO, buf);
        SetDlgItemText(dlg, IDC_PHONE, r.PHONE);
        SetDlgItemText(dlg, IDC_COMPANY, r.COMPANY);
        char name[64] = "";
        if (r.FAXLABEL)
            GETFAXNAME(r.FAXLABEL, name, s.main);
        else
            std::snprintf(name, sizeof name, "%s", text(IDS_COVER_DOC).c_str());
        SetDlgItemText(dlg, IDC_DOCUMENT, name);
        for (int id : {IDC_OPERATION, IDC_RESPONSE, IDC_STATUS, IDC_PAGE})
            SetDlgItemText(dlg, id, "");
        // True only if further items of the set follow: item 2 of 5 gives true, item 5 of 5 or a
        // single fax gives false. It travels with the cancel command.
        s.dialog_group = r.SETNUM > 1 && r.SETITEM < r.SETNUM;
        return TRUE;
    }
    case WM_COMMAND:
        if (wp == IDCANCEL) {
            SendMessage(s.main, WM_COMMAND, CMD_USER_CANCEL, s.dialog_group);
            s.dialog_group = false;
            return TRUE;
        }
        return FALSE;
    // Closing the dialog does not cancel the call. The current texts move to the status bar fields
    // that show uses for the same values, so the display continues there.
    case WM_CLOSE: {
        const int fields[4][2] = {
            {IDC_OPERATION, 0}, {IDC_RESPONSE, 4}, {IDC_STATUS, 1}, {IDC_PAGE, 2}};
        char buf[200];
        for (const auto& f : fields) {
            GetDlgItemText(dlg, f[0], buf, sizeof buf);
            set_status_field(f[1], buf);
        }
        // A dialog made with CreateDialog is ended by DestroyWindow; EndDialog is for modal ones.
        // The handle must be cleared too, or show would keep writing to a destroyed window.
        DestroyWindow(dlg);
        s.dialog = 0;
        return TRUE;
    }
    default:
        return FALSE;
    }
}
