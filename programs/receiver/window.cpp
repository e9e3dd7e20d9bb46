// The receive program's window: the call's notifications, the commands, the end of a call with
// its post-processing, and the new-fax notice.
#include "kernel.h"
#include "kscore.h"
#include "ksdialog.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "ksmodem.h"
#include "ksprtdoc.h"
#include "mmsystem.h"
#include "receiver.h"
#include "task.h"

#include "controls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kestro::receiver {

// Loads the library on first use and keeps the handle. Windows reports a load error as a value of
// 32 or less; that is not stored, so a later call tries again.
HINSTANCE dialog_library() {
    State& s = state();
    if (!s.ksdialog) {
        HINSTANCE h = LoadLibrary("KSDIALOG.DLL");
        if (uintptr_t(h) <= 32) return 0;
        s.ksdialog = h;
    }
    return s.ksdialog;
}

namespace cas {
namespace {
// A null result covers both cases, a driver library that would not load and one without that
// entry, so the callers need a single check. The library is loaded on first use and a failed load
// is tried again next time.
FARPROC entry(const char* name) {
    State& s = state();
    if (!s.kscasdrv) {
        HINSTANCE h = LoadLibrary("KSCASDRV.DLL");
        if (uintptr_t(h) <= 32) return nullptr;
        s.kscasdrv = h;
    }
    return GetProcAddress(s.kscasdrv, name);
}
} // namespace
// A missing driver is turned into a modem error code, so the arming sees it as a failed start like
// any other and does not need to know about libraries.
LONG start_receive(HWND window, WORD log, LPCSTR path) {
    typedef LONG(CALLBACK * Fn)(HWND, WORD, LPCSTR);
    auto fn = reinterpret_cast<Fn>(entry("STARTRECEIVECAS"));
    return fn ? fn(window, log, path) : LONG(MODEM_CANNOT_LOAD_DRIVER);
}
// Without the driver there is nothing to close, and 0 is returned. The two functions below treat a
// missing driver in the same way.
int16_t close_receive(HWND window, int16_t arg) {
    typedef int16_t(CALLBACK * Fn)(HWND, int16_t);
    auto fn = reinterpret_cast<Fn>(entry("CLOSERECEIVECAS"));
    return fn ? fn(window, arg) : 0;
}
int16_t abort_event(int16_t arg) {
    typedef int16_t(CALLBACK * Fn)(int16_t);
    auto fn = reinterpret_cast<Fn>(entry("ABORTCASCURRENTRXEVENT"));
    return fn ? fn(arg) : 0;
}
int16_t auto_receive(HWND window, int16_t on) {
    typedef int16_t(CALLBACK * Fn)(HWND, int16_t);
    auto fn = reinterpret_cast<Fn>(entry("SETCASAUTORECEIVE"));
    return fn ? fn(window, on) : 0;
}
} // namespace cas

// ---- The world of the arming ----

int16_t SuitePort::claim() {
    // Claiming means asking the suite to have the port released to this program's main window. 0
    // lets the arming go on; a refusal leaves the line waiting for the port.
    return RELEASECOMM(state().main, 1);
}
void SuitePort::give_back() {
    RESTORECOMM();
}
int16_t SuiteDocs::reserve(FaxDocRecord* doc, char* path) {
    // Fills in both the record and the path of the page file. A nonzero result tells the line that
    // it has no document.
    return CREATEFAXDOC(doc, path, state().main);
}
void SuiteDocs::release(const FaxDocRecord&, const char* path) {
    // An unused label is never validated; only a page file a driver began is removed.
    OFSTRUCT of{};
    if (path && path[0]) OpenFile(path, &of, OF_DELETE);
}
WORD SuiteDrivers::next_log() {
    WORD n = 0;
    // The number is taken from the return value, not from n. 0 means that no log entry could be
    // had, and the line then does not start a driver.
    return CREATERXLOG(&n);
}
WORD SuiteDrivers::start_fax(int16_t flags, WORD log, const char* path) {
    return STARTRECEIVEFAX(state().status, flags, log, path);
}
WORD SuiteDrivers::start_cas(WORD log, const char* path) {
    // The CAS start returns a LONG, of which the arming sees the low 16 bits; 0 there means
    // success.
    return WORD(cas::start_receive(state().status, log, path));
}
WORD SuiteDrivers::start_voice() {
    return STARTVOICEANSWER(0);
}

// Brings everything that shows the line's state into step: the text in the bar, the Receive and
// Cancel buttons, the menu and the title of the icon. The line may change state before the main
// window exists, and then nothing is done.
void WindowHooks::state_changed(WORD st) {
    State& s = state();
    if (!s.main) return;
    // The state texts are stored in the order of the state values, so a new state needs its string
    // at the matching place. Voice is the exception, with its own string below.
    std::string t = text(IDS_STATE_FIRST + st);
    if (st == RX_VOICE) t = text(4044);
    if (st == RX_STANDBY) {
        char buf[120];
        // The standby text is itself a format into which the answer mode's name is put. Modes
        // outside 0 to 6 would point at some other string, so 9, for example, is shown as mode 2.
        const int16_t a = profile_word(0x4016);
        std::snprintf(buf, sizeof buf, t.c_str(),
                      text(IDS_ANSWER_FIRST + (a >= 0 && a <= 6 ? a : 2)).c_str());
        t = buf;
    }
    SetDlgItemText(s.bar, IDC_STATE, t.c_str());
    // Receive in state 0, Cancel otherwise: the other button moves out of sight.
    HWND receive = s.bar_items[0].Window, cancel = s.bar_items[1].Window;
    if (receive && cancel) {
        // Both buttons take the first place; the one not wanted is hidden.
        if (!s.button_place_known) {
            // The place is measured once, from the Receive button before either has been moved.
            // GetWindowRect gives screen coordinates, while SetWindowPos wants a child's place
            // relative to its parent, hence the conversion.
            RECT r{};
            GetWindowRect(receive, &r);
            POINT p{int16_t(r.left), int16_t(r.top)};
            ScreenToClient(s.bar, &p);
            s.button_place = p;
            s.button_place_known = true;
        }
        HWND shown = st == RX_IDLE ? receive : cancel, hidden = st == RX_IDLE ? cancel : receive;
        // The unwanted button is hidden first, so the two are not visible on the same spot
        // together.
        ShowWindow(hidden, SW_HIDE);
        SetWindowPos(shown, 0, s.button_place.x, s.button_place.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(shown, SW_SHOWNA);
        // While the line is connecting or disconnecting the button stays visible but cannot be
        // pressed; the menu entry below follows the same rule.
        EnableWindow(shown, st != RX_CONNECTING && st != RX_DISCONNECTING);
    }
    HMENU menu = GetMenu(s.main);
    // The entry keeps its identifier and changes just its text, because CMD_RECEIVE both starts
    // and ends receiving and decides from the line's flags which is meant.
    ModifyMenu(menu, CMD_RECEIVE, MF_BYCOMMAND | MF_STRING, CMD_RECEIVE,
               text(st == RX_IDLE ? 4031 : 4032).c_str());
    EnableMenuItem(menu, CMD_RECEIVE,
                   MF_BYCOMMAND |
                       (st == RX_CONNECTING || st == RX_DISCONNECTING ? MF_GRAYED : MF_ENABLED));
    // A state change enables manual receiving again, so a caller that wants it gray has to call
    // gray_manual after set_state, as the handling of notification 108 does.
    if (!is_cas()) EnableMenuItem(menu, CMD_MANUAL, MF_BYCOMMAND | MF_ENABLED);
    // Going idle wipes the operation text. A message that should remain visible must be set after
    // the change to RX_IDLE.
    if (st == RX_IDLE) set_field(0, "");
    // This must come last: the title of the icon is read back from the state text set above.
    refresh_min_title();
}
void WindowHooks::operation(int id) {
    // An id of 0 clears the field.
    set_field(0, id ? text(id) : std::string());
}
DWORD WindowHooks::ticks() {
    return GetTickCount();
}
std::string WindowHooks::now_text() {
    char d[32] = "", t[32] = "";
    GETDATESTRING(d);
    GETTIMESTRING(t);
    return std::string(d) + " " + t;
}

// The field numbers of the status window are the codes of the modem notifications that fill them:
// notification 4 writes field 4, and 106 writes 106. Field 0 holds the operation text.
void set_field(int id, const std::string& s) {
    SetDlgItemText(state().status, id, s.c_str());
}

void clear_value_fields() {
    // Field 0 is not in the list, so the current operation text survives the clearing.
    for (int id : {106, 1, 4, 7, 11, 2})
        set_field(id, "");
}

// Counts of zero are left out. The strings are formats taking the number, with separate ones for
// one and for several.
void update_totals() {
    State& s = state();
    std::string t = text(4014);
    char buf[64];
    if (s.faxes) {
        std::snprintf(buf, sizeof buf, text(s.faxes == 1 ? 4005 : 4006).c_str(), s.faxes);
        t += buf;
    }
    if (s.messages) {
        std::snprintf(buf, sizeof buf, text(s.messages == 1 ? 4007 : 4008).c_str(), s.messages);
        t += std::string(", ") + buf;
    }
    SetDlgItemText(s.bar, IDC_TOTAL, t.c_str());
}

// Keeps the title right for both an icon and an open window. min_title holds the title last given
// to the icon, and empty means that the normal title is in place. This can therefore be called
// after any change without setting the same title again.
void refresh_min_title() {
    State& s = state();
    if (!s.main) return;
    if (!IsIconic(s.main)) {
        // The normal title is put back once, on the first call after the window has been opened
        // again.
        if (!s.min_title.empty()) SetWindowText(s.main, s.normal_title.c_str());
        s.min_title.clear();
        return;
    }
    std::string tail;
    char buf[64];
    // In standby the news comes first, for example one new fax and two messages joined by a comma.
    // In the other states, or with nothing new, the bar's state text is shown instead.
    if (s.line && s.line->state() == RX_STANDBY && (s.new_faxes || s.new_messages)) {
        if (s.new_faxes) {
            std::snprintf(buf, sizeof buf, text(s.new_faxes == 1 ? 4045 : 4046).c_str(),
                          s.new_faxes);
            tail = buf;
        }
        if (s.new_messages) {
            std::snprintf(buf, sizeof buf, text(s.new_messages == 1 ? 4047 : 4048).c_str(),
                          s.new_messages);
            tail += (tail.empty() ? "" : ", ") + std::string(buf);
        }
    } else {
        char st[41] = "";
        GetDlgItemText(s.bar, IDC_STATE, st, sizeof st);
        tail = st;
    }
    const std::string title = s.normal_title + " - " + tail;
    if (title != s.min_title) {
        s.min_title = title;
        SetWindowText(s.main, title.c_str());
    }
}

namespace {

// Hours appear only from 3600 seconds on: 65 gives 1:05 and 3725 gives 1:02:05.
std::string clock_text(DWORD sec) {
    char buf[32];
    if (sec >= 3600)
        std::snprintf(buf, sizeof buf, "%u:%02u:%02u", unsigned(sec / 3600),
                      unsigned(sec / 60 % 60), unsigned(sec % 60));
    else
        std::snprintf(buf, sizeof buf, "%u:%02u", unsigned(sec / 60), unsigned(sec % 60));
    return buf;
}

std::string doc_name(WORD date, WORD time) {
    char d[32] = "", t[32] = "";
    MAKEDATESTRING(date, d);
    MAKETIMESTRING(time, t);
    return std::string("Rcv - ") + d + " " + t;
}

// Despite the name, true enables the view command and false grays it, the opposite of gray_manual
// below. Menu entry and bar button share one identifier and are switched together.
void gray_view(bool on) {
    State& s = state();
    EnableMenuItem(GetMenu(s.main), CMD_VIEW, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    EnableWindow(GetDlgItem(s.bar, CMD_VIEW), on);
}

void gray_manual(bool gray) {
    EnableMenuItem(GetMenu(state().main), CMD_MANUAL,
                   MF_BYCOMMAND | (gray ? MF_GRAYED : MF_ENABLED));
}

// ---- Post-processing in the desktop ----

struct SuitePost : PostWorld {
    // Carries out the steps that post_process decides on. The order and the conditions are settled
    // there; this struct turns each step into calls to the suite and to Windows.
    void operation(int id) override { state().hooks.operation(id); }
    int16_t commit(FaxDocRecord* doc) override { return VALIDATEFAXDOC(doc, state().main); }
    void link(DWORD label) override { LINKFAXDOC(label, state().main); }
    void set_status(DWORD label, WORD bits) override { SETFAXSTATUS(label, bits, 1, state().main); }
    void set_name(DWORD label, const char* name) override { SETFAXNAME(label, name, state().main); }
    void set_correspond(DWORD label, const char* id) override {
        SETFAXCORRESPOND(label, id, state().main);
    }
    std::string date_text(WORD date) override {
        char d[32] = "";
        MAKEDATESTRING(date, d);
        return d;
    }
    std::string time_text(WORD time) override {
        char t[32] = "";
        MAKETIMESTRING(time, t);
        return t;
    }
    DWORD now() override {
        WORD d = 0, t = 0;
        GETDATE(&d);
        GETTIME(&t);
        // Date in the high word and time in the low word, the layout that forward_job takes as its
        // starting time.
        return DWORD(d) << 16 | t;
    }
    bool rewrite(const char* path, WORD min_bytes) override {
        return rewrite_page_file(path, min_bytes);
    }
    // The library reports success as 0, while the interface wants true.
    bool implode(const char* path) override { return COMPRESSFAXFILE(path, nullptr, 1) == 0; }
    void sound() override {
        // Values 1 and 2 play the wave file set in the profile, 0 gives ten beeps, and other
        // values stay silent. SND_SYNC makes the call return after the sound has ended, so the
        // steps that follow wait for it.
        const int16_t c = profile_word(0x400C);
        if (c == 1 || c == 2) {
            char wave[81] = "";
            GETKSPROFILEITEM(wave, ProfileItemId(0x41AC), 80);
            sndPlaySound(wave, SND_SYNC);
        } else if (c == 0) {
            for (int i = 0; i < 10; ++i)
                MessageBeep(UINT(-1));
        }
    }
    bool print(DWORD label, int pages) override {
        State& s = state();
        // The print document is built here and then belongs to the print manager, which is told by
        // the control flag to free it after use. On the way out without a manager it must be freed
        // here.
        HGLOBAL doc = CREATEPRINTDOC(1);
        if (!doc) return false;
        // Prints from page 1 to the last page received.
        SETPRINTITEM(doc, 0, LONG(label), nullptr, nullptr, 1, int16_t(pages), 0);
        SETPRINTDOCCOPIES(doc, 1);
        SETPRINTDOCCONTROL(doc, PRINTDOC_FREE_AFTER_USE);
        SETPRINTDOCSOURCE(doc, kMainClass);
        HWND pm = FindWindow("KSPrintManager", nullptr);
        // A running print manager is used first, and one is started if there is none. The result
        // of the start is checked with IsWindow before anything is sent to it.
        if (!pm)
            pm = INVOKEMODULE(s.main, "KSPrintManager", "Print Fax", "KSPRINTR.EXE", 6, nullptr);
        if (!pm || !IsWindow(pm)) {
            // Nobody takes the document over: it is freed here and the user told.
            FREEPRINTDOC(doc);
            MessageBox(s.main, "The fax could not be handed to the print manager.",
                       text(4030).c_str(), MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        // Windows gives the same message number to all programs that register this name.
        // SendMessage returns once the manager has dealt with the handle.
        SendMessage(pm, RegisterWindowMessage("KSM_PRINT_FAX"), WPARAM(doc), 0);
        return true;
    }
    void notify(WORD control) override {
        State& s = state();
        // The place is saved before the floating timer begins to move the icon; CMD_NOTICE_DONE
        // puts the icon back there.
        GetWindowRect(s.main, &s.place);
        s.saved_place = true;
        // Flashing and floating make sense for an icon only, so an open window gets neither timer.
        // The stored results tell CMD_NOTICE_DONE and WM_SIZE which timers to stop.
        if ((control & PP_FLASH) && IsIconic(s.main)) s.timer1 = SetTimer(s.main, 1, 500, nullptr);
        if ((control & PP_FLOAT) && IsIconic(s.main)) s.timer2 = SetTimer(s.main, 2, 400, nullptr);
        if (control & PP_NOTICE) announce_faxes();
    }
    void ocr(const char* path, FaxJobRecord& r) override {
        State& s = state();
        auto set = dialog_entry<OCRSETDATA>("OCRSETDATA");
        auto run = dialog_entry<OCRFAXFILE>("OCRFAXFILE");
        // Both entries are needed: one sets the file to convert, the other runs the conversion. If
        // either is missing, the user is told and the fax itself stays as it is.
        if (!set || !run) {
            char msg[200];
            std::snprintf(msg, sizeof msg, text(4074).c_str(), "text conversion",
                          "KSDIALOG OCRFAXFILE");
            MessageBox(s.main, msg, text(4030).c_str(), MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        set(path);
        run(s.main, 0);
        char ini[81] = "", out[81] = "";
        // The name of the output file is found in two steps: the user's profile names the ini file
        // of the text conversion, and that file names the output. If either setting is absent,
        // FILENAME ends up empty.
        GetProfileString("Kestro Pro", "KsOCRIni", "", ini, sizeof ini);
        if (ini[0]) GetPrivateProfileString("Options", "OutFile", "", out, sizeof out, ini);
        std::snprintf(r.FILENAME, sizeof r.FILENAME, "%s", out);
        // This updates a row that must already be there, which is why end_of_call writes the log
        // before it starts the post-processing.
        UPDATERXLOG(r.JOB, &r);
    }
    void forward(const FaxJobRecord& rx) override {
        State& s = state();
        ForwardProfile fp{};
        GETFORWARDPROFILE(&fp);
        ForwardSettings f;
        f.control = fp.Control;
        f.after = fp.ForwardAfter;
        f.transmit_control = WORD(profile_word(0x3000));
        f.speed = profile_word(0x3016);
        f.name = fp.Name;
        f.company = fp.Company;
        f.phone = fp.FaxPhone;
        f.logo = fp.LogoFile;
        f.message = fp.MesgFile;
        f.signature = fp.SignatureFile;
        // Checked before CREATEFAXJOB, so that no job number is taken for a fax that cannot be
        // sent.
        if (f.phone.empty()) {
            // Nothing is queued without a number to send to.
            state().hooks.operation(4072);
            MessageBox(s.main, text(4072).c_str(), text(4030).c_str(), MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        FaxJobRecord r{};
        const WORD job = CREATEFAXJOB(&r);
        if (!job) return;
        if (!forward_job(rx, f, now(), job, r)) return;
        // The validation runs only if the insertion succeeded; a failure of either leads to the
        // same clean-up.
        if (INSERTFAXJOB(job, &r) != 0 || VALIDATEFAXJOB(job, 1) != 0) {
            // A job the queue refuses is taken out again, not left unready.
            DELETEFAXJOB(job);
            MessageBox(s.main, text(4075).c_str(), text(4030).c_str(), MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        // The job refers to the received document by its label and makes no copy. The document is
        // linked once more now that a second user of it stands in the queue.
        LINKFAXDOC(rx.FAXLABEL, s.main);
        // A running send program is told the job number by a posted message, so this program does
        // not wait for it. Otherwise the send program is started, without the number.
        if (HWND tx = FindWindow("KesSendFax", nullptr))
            PostMessage(tx, WM_COMMAND, 5900, job);
        else
            INVOKEMODULE(s.main, "KesSendFax", nullptr, "KSSENDER.EXE", 7, nullptr);
    }
};

// Runs the post-processing for the call in r and keeps the counters and the reservation in step
// with it. It expects the log row to exist and the driver to be closed, as end_of_call arranges.
void run_post(FaxJobRecord& r) {
    State& s = state();
    Line& l = *s.line;
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    SetDlgItemText(s.bar, IDC_STATE, text(IDS_POST).c_str());
    // The steps below may show message boxes, which keep handling messages. While this flag is
    // set, closing() refuses to end the program in the middle of them.
    l.post_processing = true;
    if (r.FAXLABEL) {
        // Counted before the work begins because the notice shown during post-processing reads
        // new_faxes. If the commit fails, the count is taken back below.
        s.last_label = r.FAXLABEL;
        ++s.new_faxes;
    }
    SuitePost w;
    // The record and the path are copied before reservation_used gives up the line's hold on them.
    FaxDocRecord doc = l.doc();
    const std::string path = l.page_file();
    // The reservation is used from here on, whatever the post-processing does with it.
    if (r.FAXLABEL) l.reservation_used();
    const PostResult res = post_process(r, doc, path.c_str(), WORD(profile_word(0x400A)), w);
    // last_label keeps its value here; just the count of new faxes is undone.
    if (r.FAXLABEL && !res.committed) --s.new_faxes;
    l.post_processing = false;
    // The text is left empty for a moment; line_closed, which end_of_call runs next, brings the
    // line to its new state.
    SetDlgItemText(s.bar, IDC_STATE, "");
    SetCursor(old);
}

void write_log(FaxJobRecord& r) {
    State& s = state();
    if (INSERTRXLOG(r.JOB, &r) != 0) {
        // The document is still committed; the user learns the log lacks its row.
        MessageBox(s.main, text(4073).c_str(), text(4030).c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    if (HWND log = FindWindow("KesRxLog", nullptr))
        SendMessage(log, WM_COMMAND, CMD_RXLOG_ADDED, LPARAM(&r));
}

// The port record is passed on as raw bytes, so the build stops if the struct and the agreed size
// differ.
static_assert(sizeof(ModemSessionRecord) == kPortRecordSize);

// Whether the main loop is handing out notification `id`, posted to the main window.
bool posted(WPARAM id) {
    const State& s = state();
    const MSG* m = s.dispatching;
    // Compares with the message the main loop is handing out at this moment. A notification that
    // was sent arrives without passing through the loop, so window, message or id will normally
    // not match; outside the loop the pointer is null.
    return m && m->hwnd == s.main && m->message == WM_COMMAND && m->wParam == id;
}

// Gives the call to the data program and hides this window. The flags are changed first, so that
// when the start fails the caller can run end_of_call and have it treated as a data call.
bool hand_over_data(LPARAM lp) {
    State& s = state();
    Line& l = *s.line;
    l.fax_call = l.armed = false;
    l.data_call = true;
    // The data program gets a copy of its own that lives until the data call ends.
    if (lp) std::memcpy(s.port_copy, reinterpret_cast<const void*>(lp), sizeof s.port_copy);
    char args[] = "-FAX";
    HWND w = INVOKEMODULE(s.main, "kscomm", nullptr, "kscomm.exe", 1, args);
    if (!w) return false;
    ShowWindow(s.main, SW_HIDE);
    PostMessage(w, WM_COMMAND, CMD_DATA_START, LPARAM(s.port_copy));
    // From here on end_of_call ignores the driver's repeated notices for as long as this window
    // exists.
    s.data_window = w;
    return true;
}

} // namespace

void announce_faxes() {
    State& s = state();
    // There is one notice at a time: an open one is asked to renew its text, so a second fax does
    // not bring a second dialog.
    if (s.notice) {
        SendMessage(s.notice, s.voice ? 2026 : 2024, 0, 0);
        return;
    }
    s.notice = CreateDialog(s.instance, MAKEINTRESOURCE(s.voice ? IDD_NOTICE_VOICE : IDD_NOTICE),
                            s.main, DLGPROC(s.notice_proc));
}

// Closes the driver in use: CAS, voice or fax. for_release means that another program wants the
// port, and it changes the closing call for CAS and voice; the fax driver is closed alike in both
// cases. The armed flag and the port itself are left to the caller.
void close_line(bool for_release) {
    State& s = state();
    Line& l = *s.line;
    if (is_cas())
        cas::close_receive(s.status, for_release ? 0 : 1);
    else if (l.voice_answering) {
        if (for_release)
            CLOSEVOICEANSWER(0);
        else
            CANCELVOICEANSWER(0);
        // Cleared here because the voice driver has stopped. CMD_CLOSE_LINE and the others test
        // this flag to see whether the line is answering by voice.
        l.voice_answering = false;
    } else {
        CLOSERECEIVEFAX(1);
    }
}

// Ends a call of any of the three kinds. A voice call only updates the message counts and returns
// to standby, with its driver still answering. Data and fax calls close the driver, and a fax call
// is also logged and post-processed. They finish with line_closed, which either lets the line arm
// again or turns receiving off, depending on the flags set along the way.
void end_of_call(LPARAM lp) {
    State& s = state();
    Line& l = *s.line;
    const bool data = l.data_call;
    if (data) {
        // While the data program holds the line the driver's final notice repeats (sent); the
        // call ends with the data program's own notice (posted) or when its window is gone.
        if (s.data_window && IsWindow(s.data_window) && !posted(9)) return;
        // The end of a data call must not turn receiving off, whatever was set before it.
        l.disable_after_close = false;
        ShowWindow(s.main, SW_SHOWNORMAL);
        s.data_window = 0;
    } else if (l.voice_call) {
        l.voice_call = false;
        if (lp) {
            // The low word carries the number of messages left; both the total and the count of
            // new ones grow by it.
            s.messages += LOWORD(lp);
            s.new_messages += LOWORD(lp);
            update_totals();
            refresh_min_title();
        }
        l.set_state(RX_STANDBY);
        // A request to close the line came in during the call and was put off. voice_call is
        // already false at this point, so the command goes through now and is not put off a second
        // time.
        if (l.rearm_pending) {
            l.rearm_pending = false;
            SendMessage(s.main, WM_COMMAND, CMD_CLOSE_LINE, 0);
        }
        return;
    } else if (lp) {
        // The record belongs to the sender of the notification, so it is copied. The copy is used
        // after this call as well, when CMD_VIEW marks the fax as viewed.
        std::memcpy(&s.record, reinterpret_cast<const void*>(lp), sizeof s.record);
    }
    FaxJobRecord& r = s.record;
    l.set_state(RX_DISCONNECTING);
    // A call that got as far as a fax leaves receiving on, even if it ended badly. An error
    // without a fax turns receiving off and shows a text, so a modem in trouble is not started
    // over and over.
    if (l.fax_call) {
        l.disable_after_close = false;
    } else if (!data && r.STATUS != STATUS_NOT_ANSWERED) {
        // Never answered is no modem error: the line re-arms.
        l.disable_after_close = true;
        s.hooks.operation(4015);
    }
    // A data call closes the driver too: the modem hangs up and the next arming finds the port
    // free.
    if (is_cas())
        cas::close_receive(s.status, 0);
    else
        CLOSERECEIVEFAX(0);
    // Without a reservation and a page file there is nothing to log or keep. Data calls and calls
    // that were not answered skip this part and go straight to line_closed.
    if (!data && r.STATUS != STATUS_NOT_ANSWERED && l.reserved() && l.page_file()[0]) {
        OFSTRUCT of{};
        const bool file = OpenFile(l.page_file(), &of, OF_EXIST) != HFILE_ERROR;
        // A fax that broke off is still kept if whole pages arrived. With an error after two
        // pages, PAGEDONE is 2 and the file exists, so it gets the label. An error on the first
        // page gives PAGEDONE 0 and label 0: the call is logged, no fax is counted, and the
        // reservation stays for the next arming.
        if (r.STATUS == 0 || (file && r.PAGEDONE)) {
            r.FAXLABEL = l.doc().FaxLabel;
            ++s.faxes;
            update_totals();
        } else {
            r.FAXLABEL = 0;
        }
        // Starts out empty; the text conversion may fill in its output file later and update the
        // log row.
        r.FILENAME[0] = 0;
        write_log(r);
        if (!is_cas()) gray_manual(false);
        gray_view(r.FAXLABEL != 0);
        run_post(r);
    }
    // Last of all, since it acts on disable_after_close and opens the way for the next arming,
    // which would otherwise mix with the post-processing of this call.
    l.line_closed();
}

void offline_cas_record(LPARAM lp) {
    State& s = state();
    if (!lp) return;
    FaxJobRecord r{};
    // Uses a local copy and leaves s.record alone, because that record still describes the last
    // call received on the line.
    std::memcpy(&r, reinterpret_cast<const void*>(lp), sizeof r);
    WORD n = 0;
    if (!CREATERXLOG(&n)) return;
    // The record is logged under a number of this program's own, not the one it came with.
    r.JOB = n;
    // The offline reception keeps the file name the link gave it; no document is made.
    r.FAXLABEL = 0;
    write_log(r);
    (void)s;
}

// Handles the notifications of the drivers, many of which just fill the status field of the same
// number. The others move the call along: 15 and 108 begin a fax, 14 a voice call, 107 hands the
// line to the data program, 9 ends a call and 104 drops one. The result goes back to the sender,
// which matters for 15, where it is the result of the driver start.
LRESULT modem_notify(WPARAM code, LPARAM lp) {
    State& s = state();
    Line& l = *s.line;
    char buf[96];
    switch (code) {
    case 0:
        // lParam is either a pointer to a text or a small code. A far pointer has a segment in its
        // high word, so a high word of zero means a code, and zero as a whole means that nothing
        // is to be shown.
        if (HIWORD(lp)) {
            set_field(0, reinterpret_cast<const char*>(lp));
        } else if (WORD c = LOWORD(lp)) {
            // The string ids do not follow the codes in order: 9 belongs to 4202, between 2 and 4.
            // A code not listed here, such as 3, leaves the text empty and so clears the field.
            static const struct {
                WORD code;
                int id;
            } texts[] = {{1, 4200},  {2, 4201},  {4, 4203},  {5, 4204},  {6, 4205},  {7, 4206},
                         {8, 4207},  {9, 4202},  {25, 4208}, {30, 4209}, {31, 4210}, {32, 4211},
                         {33, 4212}, {34, 4213}, {35, 4214}, {36, 4215}, {37, 4216}};
            std::string t;
            for (const auto& e : texts)
                if (e.code == c) t = text(e.id);
            set_field(0, t);
        }
        return 0;
    case 1: {
        std::string t;
        for (const char* p = lp ? reinterpret_cast<const char*>(lp) : ""; *p; ++p) {
            t += *p;
            // A static control takes a single & as the mark of an underlined letter, so it is
            // doubled: "A&B" is passed on as "A&&B" and appears as sent.
            if (*p == '&') t += '&';
        }
        set_field(1, t);
        return 0;
    }
    case 2:
        set_field(2, lp ? reinterpret_cast<const char*>(lp) : "");
        return 0;
    case 4:
        // Repeated values are dropped, which spares the field from being redrawn without need; 11
        // does the same with the time.
        if (DWORD(lp) == s.last4) return 0;
        s.last4 = DWORD(lp);
        if (lp)
            std::snprintf(buf, sizeof buf, "%ld", long(lp));
        else
            std::strcpy(buf, " ");
        set_field(4, buf);
        return 0;
    case 7:
        // Zero is shown as a blank, not as the figure 0.
        if (lp)
            std::snprintf(buf, sizeof buf, "%d", int(LOWORD(lp)));
        else
            std::strcpy(buf, " ");
        set_field(7, buf);
        return 0;
    case 8:
    case 106:
        // The date is in the high word and the time in the low word. The name has the same form as
        // the one post_process gives the document.
        l.name = doc_name(HIWORD(lp), LOWORD(lp));
        set_field(106, l.name);
        return 0;
    case 11:
        if (DWORD(lp) == s.last11) return 0;
        s.last11 = DWORD(lp);
        set_field(11, clock_text(DWORD(lp)));
        return 0;
    case 13:
        offline_cas_record(lp);
        return 0;
    case 14:
        // 1 and 2 just switch the voice flag on and off. Any other value also puts the line in the
        // voice state and clears what an earlier call left in the fields.
        if (lp == 1) {
            l.voice_call = true;
        } else if (lp == 2) {
            l.voice_call = false;
        } else {
            l.voice_call = true;
            l.set_state(RX_VOICE);
            clear_value_fields();
            // After set_state, because the state change enables manual receiving again.
            gray_manual(true);
        }
        return 0;
    case 15:
        // In answer mode 6 the call goes to the data program, by falling through to 107. The value
        // -1 is what CMD_MANUAL posts, and it makes the call a fax in that mode too.
        if (profile_word(0x4016) != 6 || lp == -1) {
            l.armed = l.fax_call = true;
            l.disabled = false;
            gray_manual(true);
            if (!l.reserve()) {
                // Posted, so that 104 is handled after this notification has returned. It then
                // clears up through line_closed.
                PostMessage(s.main, WM_COMMAND, 104, 0);
                return 0;
            }
            l.set_state(RX_RECEIVING);
            // The low byte of lParam moves to the high byte of the flags and bit 0 is set: 3
            // becomes 0x0301.
            const int16_t flags = int16_t((LOBYTE(LOWORD(lp)) << 8) | 1);
            const WORD log = s.drivers.next_log();
            return STARTRECEIVEFAX(s.status, flags, log, l.page_file());
        }
        l.disabled = false;
        [[fallthrough]];
    case 107:
        if (!hand_over_data(lp)) {
            // hand_over_data has already marked this as a data call, so end_of_call closes the
            // driver and frees the line without writing a log row. The error text comes
            // afterwards, so that nothing done there can wipe it.
            end_of_call(0);
            s.hooks.operation(4071);
        }
        return 0;
    // Drops the call without a log row or post-processing. Receiving is not turned off by it
    // through disable_after_close, which is cleared here before line_closed looks at it.
    case 104:
        l.set_state(RX_DISCONNECTING);
        l.disable_after_close = false;
        if (l.fax_call)
            CLOSERECEIVEFAX(1);
        else if (l.voice_call)
            CLOSEVOICEANSWER(0);
        l.line_closed();
        return 0;
    case 9:
        end_of_call(lp);
        return 0;
    case 108:
        l.fax_call = true;
        l.set_state(RX_RECEIVING);
        gray_manual(true);
        gray_view(false);
        return 0;
    case 109:
        // The counts matter to an open notice alone: faxes in the high word and messages in the
        // low word, read by its handling of 2027.
        if (s.notice) SendMessage(s.notice, 2027, 0, lp);
        return 0;
    default:
        return 0;
    }
}

LONG call_dialog(const char* entry, const char* what) {
    State& s = state();
    // The setup dialogs share one signature.
    auto fn = dialog_entry<SETUPRXFAXDIALOGBOX>(entry);
    if (!fn) {
        char msg[200];
        std::snprintf(msg, sizeof msg, text(4074).c_str(), what, entry);
        MessageBox(s.main, msg, text(4030).c_str(), MB_OK | MB_ICONEXCLAMATION);
        // -1 tells the caller that the dialog could not be opened; the user has been told already.
        return -1;
    }
    return fn(s.main, 0);
}

namespace {

// Decides whether the window may close and, if so, shuts the line down. False leaves the window
// open: during post-processing, or when the user declines to break off a fax or a data call. The
// question about a fax comes before anything is touched, so a No leaves the call running.
bool closing(HWND hwnd) {
    State& s = state();
    Line& l = *s.line;
    if (l.post_processing) {
        MessageBeep(0);
        return false;
    }
    if (l.fax_call) {
        if (MessageBox(hwnd, text(4010).c_str(), text(4030).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return false;
        s.hooks.operation(4016);
    }
    if (l.armed) {
        l.set_state(RX_DISCONNECTING);
        if (l.voice_answering)
            CANCELVOICEANSWER(0);
        else if (is_cas())
            cas::close_receive(s.status, 1);
        else
            CLOSERECEIVEFAX(1);
        // The line is taken down by hand here and not through line_closed, and is then marked as
        // disabled, so that no idle step arms it again while the window is going away.
        l.fax_call = l.voice_answering = l.armed = false;
        RESTORECOMM();
        l.disabled = true;
        l.set_state(RX_IDLE);
    } else if (l.data_call) {
        if (MessageBox(hwnd, text(4026).c_str(), text(4030).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return false;
        s.hooks.operation(4027);
        // The data program is told to stop before the driver is closed under it; SendMessage waits
        // until it has handled that.
        if (s.data_window) SendMessage(s.data_window, WM_COMMAND, CMD_DATA_STOP, 0);
        l.armed = false;
        CLOSERECEIVEFAX(1);
        RESTORECOMM();
        l.disabled = true;
        l.set_state(RX_IDLE);
    }
    // The help program is told to quit only if this window opened it.
    if (s.help_opened) {
        WinHelp(hwnd, "KESTRO.HLP", HELP_QUIT, 0);
    }
    return true;
}

void invoke(const char* cls, const char* title, const char* program, int show = 1,
            const char* arg = nullptr) {
    // The argument is copied into a buffer of this function's own, cut to 39 characters; without
    // one, a null pointer is passed on.
    char args[40] = "";
    if (arg) std::snprintf(args, sizeof args, "%s", arg);
    INVOKEMODULE(state().main, cls, title, program, int16_t(show), arg ? args : nullptr);
}

} // namespace

LRESULT command(HWND hwnd, WPARAM id, LPARAM lp) {
    State& s = state();
    Line& l = *s.line;
    switch (id) {
    case CMD_RECEIVE:
        // The one command means three things. With receiving off it turns it on, and the idle step
        // then does the arming. With a driver running it cancels, after a question if a call is in
        // progress. Otherwise the line is just waiting for the port, and receiving is turned off
        // at once.
        if (l.disabled) {
            l.disabled = false;
            l.set_state(RX_WAITPORT);
        } else if (l.armed || l.voice_answering) {
            if (l.fax_call) {
                if (MessageBox(hwnd, text(4010).c_str(), text(4030).c_str(),
                               MB_YESNO | MB_ICONQUESTION) != IDYES)
                    return 0;
                s.hooks.operation(4011);
                // CAS has to be told to break off the current reception before it is closed below.
                if (is_cas()) cas::abort_event(0);
            } else if (l.voice_call) {
                if (MessageBox(hwnd, text(4028).c_str(), text(4030).c_str(),
                               MB_YESNO | MB_ICONQUESTION) != IDYES)
                    return 0;
                s.hooks.operation(4011);
            }
            l.set_state(RX_DISCONNECTING);
            // Set before line_closed, which reads the flag to decide that the line should go idle
            // and not arm again.
            l.disable_after_close = true;
            close_line(false);
            l.line_closed();
        } else {
            l.disabled = true;
            l.set_state(RX_IDLE);
        }
        return 0;
    case CMD_EXIT:
        PostMessage(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case CMD_MANUAL:
        // With a fax driver already waiting, it is simply told to take the call now. In the other
        // cases the line is started for a single call by posting notification 15.
        if (l.armed && !l.voice_answering) {
            MANUALRXFAXGO();
            return 0;
        }
        if (l.voice_call || l.data_call) return 0;
        if (l.voice_answering) {
            CLOSEVOICEANSWER(0);
            l.voice_answering = false;
        }
        // If receiving was off, it goes back to off after this one call; line_closed sees to that.
        if (l.disabled) l.disable_after_manual = true;
        // -1 marks the start as manual, which forces a fax even in the answer mode for data.
        PostMessage(hwnd, WM_COMMAND, 15, -1);
        return 0;
    case CMD_RXLOG:
        invoke("KesRxLog", nullptr, "KSINLOG.EXE");
        return 0;
    case CMD_VIEW: {
        char arg[16];
        std::snprintf(arg, sizeof arg, "%lu", static_cast<unsigned long>(s.last_label));
        invoke("View Fax", nullptr, "KSVIEWER.EXE", 1, arg);
        s.new_faxes = 0;
        // The log row is marked as viewed only if the last record describes the fax being opened,
        // has a log number and is not marked yet.
        if (!s.record.WASVIEWED && s.record.FAXLABEL == s.last_label && s.record.JOB) {
            s.record.WASVIEWED = 1;
            UPDATERXLOG(s.record.JOB, &s.record);
        }
        return 0;
    }
    case CMD_TRANSMIT:
        invoke("KesSendFax", nullptr, "KSSENDER.EXE");
        return 0;
    case CMD_TXLOG:
        invoke("KesTxLog", nullptr, "KSOUTLOG.EXE");
        return 0;
    case CMD_PHONEBOOK:
        PHONEBOOKDIALOGBOX(hwnd, 0);
        return 0;
    case CMD_PRINTFAX:
        invoke("KSPrintManager", "Print Fax", "KSPRINTR.EXE");
        return 0;
    case CMD_VIEWFAX:
        invoke("View Fax", nullptr, "KSVIEWER.EXE");
        return 0;
    case CMD_KESTRO:
        invoke("Kestro Professional", nullptr, "Kestro.exe");
        return 0;
    case CMD_VOICE:
        invoke("Stdio", nullptr, "KSVOICE.EXE");
        s.new_messages = 0;
        return 0;
    case CMD_MANAGER:
        invoke(nullptr, "Fax Manager", "KSDESK.EXE");
        return 0;
    case CMD_SETUP_RX:
        call_dialog("SETUPRXFAXDIALOGBOX", "Receive Setup");
        return 0;
    case CMD_SETUP_HARDWARE:
        call_dialog("SETUPHARDWAREDIALOGBOX", "Hardware Setup");
        return 0;
    case CMD_SETUP_VOICE_SYSTEM:
    case CMD_SETUP_VOICE_MODEM: {
        // The voice library is not part of this installation unless its file is there.
        ProgramProfile p{};
        GETPROGRAMPROFILE(&p);
        std::string path = p.KsPath;
        if (!path.empty() && path.back() != '\\') path += '\\';
        if (!s.vapi) {
            HINSTANCE h = LoadLibrary((path + "KSVAPI.DLL").c_str());
            // Load errors, values of 32 or less, become 0, so the next choice of the command tries
            // again.
            s.vapi = uintptr_t(h) > 32 ? h : HINSTANCE(0);
        }
        typedef LONG(CALLBACK * Entry)(HWND, LONG, LONG);
        const char* name =
            id == CMD_SETUP_VOICE_SYSTEM ? "ConfigSystemDialogBox" : "ConfigVoiceDialogBox";
        auto fn = s.vapi ? reinterpret_cast<Entry>(GetProcAddress(s.vapi, name)) : nullptr;
        // A library without the wanted entry is unloaded and forgotten, since keeping it would
        // stop the next attempt from loading it afresh.
        if (s.vapi && !fn) {
            FreeLibrary(s.vapi);
            s.vapi = 0;
        }
        // A missing library, a missing entry and a dialog that reports a negative result all end
        // in the same message.
        if (!fn || fn(hwnd, 0, 0) < 0)
            MessageBox(hwnd, text(id == CMD_SETUP_VOICE_SYSTEM ? 4017 : 4018).c_str(), nullptr,
                       MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    case CMD_NOTICE_DONE:
        // Ends the signs of a new fax: the timers stop, and an icon that was floating loses its
        // topmost place and goes back to where notify() found it.
        if (s.timer1) KillTimer(hwnd, 1);
        if (s.timer2) KillTimer(hwnd, 2);
        s.timer1 = s.timer2 = false;
        if (IsIconic(hwnd) && s.saved_place)
            SetWindowPos(hwnd, HWND_NOTOPMOST, s.place.left, s.place.top, 0, 0,
                         SWP_NOSIZE | SWP_NOACTIVATE);
        s.saved_place = false;
        return 0;
    case CMD_CLOSE_LINE:
        // Closes a waiting line so that it is armed again. It does nothing while receiving is off
        // or while a fax or data call runs. With a nonzero lParam it applies to voice answering
        // only.
        if (!l.disabled && !l.fax_call && !l.data_call && (lp == 0 || l.voice_answering)) {
            if (l.voice_call) {
                // A voice call is not cut off. The request is remembered, and end_of_call sends
                // this command again when the call is over.
                l.rearm_pending = true;
                return 0;
            }
            // Cleared so that line_closed keeps receiving on and the next idle step arms the line
            // once more.
            l.disable_after_close = false;
            if (l.armed || l.voice_answering) {
                l.set_state(RX_DISCONNECTING);
                close_line(false);
                l.line_closed();
            }
        }
        return 0;
    case CMD_HELP_CONTENTS:
    case CMD_HELP_INDEX:
    case CMD_HELP_SEARCH:
    case CMD_HELP_5093:
    case CMD_HELP_5095:
    case CMD_HELP_5096: {
        // Ties each menu command to a WinHelp command and its number; a new help entry needs a
        // case label above and a row here.
        static const struct {
            WPARAM id;
            UINT cmd;
            DWORD data;
        } help[] = {{CMD_HELP_CONTENTS, HELP_CONTEXT, 6060}, {CMD_HELP_INDEX, HELP_INDEX, 0},
                    {CMD_HELP_SEARCH, HELP_PARTIALKEY, 0},   {CMD_HELP_5093, HELP_CONTEXT, 6832},
                    {CMD_HELP_5095, HELP_CONTEXT, 6836},     {CMD_HELP_5096, HELP_CONTEXT, 6840}};
        for (const auto& h : help)
            if (h.id == id) {
                ProgramProfile p{};
                GETPROGRAMPROFILE(&p);
                std::string path = p.KsPath;
                if (!path.empty() && path.back() != '\\') path += '\\';
                // For HELP_PARTIALKEY, WinHelp expects a pointer to a key text; the other commands
                // in the table take the plain number.
                const LPARAM data = h.cmd == HELP_PARTIALKEY ? LPARAM("") : LPARAM(h.data);
                if (WinHelp(hwnd, (path + "KESTRO.HLP").c_str(), h.cmd, data))
                    s.help_opened = true;
                else
                    MessageBox(hwnd, text(4013).c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
            }
        return 0;
    }
    case CMD_HELP_USING:
        WinHelp(hwnd, "WINHELP.HLP", HELP_INDEX, 0);
        return 0;
    case CMD_ABOUT: {
        if (auto fn = dialog_entry<ABOUTDIALOGBOX>("ABOUTDIALOGBOX"))
            fn(hwnd, 7);
        else
            call_dialog("ABOUTDIALOGBOX", "About");
        return 0;
    }
    case CMD_RELEASE_PORT:
        // Another program asks for the port. The answer 2 means a fax or data call is in progress
        // and 3 a voice call, both refusals; 0 means the port is free as far as this program goes,
        // also when it is a different port or the line is not armed.
        if (SAMECOMMPORT(int16_t(HIWORD(lp))) && l.armed) {
            if (l.fax_call || l.data_call) return 2;
            if (l.voice_call) return 3;
            l.set_state(RX_DISCONNECTING);
            close_line(true);
            l.armed = false;
            RESTORECOMM();
            l.set_state(RX_WAITPORT);
            // The port is asked for again a second later.
            l.retry_tick = GetTickCount() + kPortRetryMs;
            return 0;
        }
        return 0;
    default:
        // Notifications come from this program's own drivers (sent) and posts; another
        // program's send of one is not taken, nor a post but the program's own 15 and 104, the
        // counts dealt with elsewhere (109) and the data program's end of its call (its lParam
        // unused).
        if (id < 200) {
            // InSendMessage is true just for messages sent by another task. Those sent within this
            // program arrive with it false, and the test for a posted message comes next.
            if (InSendMessage()) return 0;
            if (!posted(id)) return modem_notify(id, lp);
            if (id == 15 || id == 104 || id == 109) return modem_notify(id, lp);
            if (id == 9 && l.data_call && s.data_window) return modem_notify(id, 0);
            return 0;
        }
        return 1;
    }
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    State& s = state();
    switch (msg) {
    case WM_CREATE:
        // With voice the counters start from zero; without it the three voice commands are taken
        // out of the menu.
        if (s.voice) {
            s.messages = s.faxes = 0;
        } else {
            HMENU menu = GetMenu(hwnd);
            for (UINT id : {CMD_VOICE, CMD_SETUP_VOICE_SYSTEM, CMD_SETUP_VOICE_MODEM})
                DeleteMenu(menu, id, MF_BYCOMMAND);
        }
        return 0;
    case WM_SIZE: {
        refresh_min_title();
        // Opening or resizing the window counts as having noticed the fax, so flashing and
        // floating stop.
        if (wp != SIZE_MINIMIZED) {
            if (s.timer1) KillTimer(hwnd, 1);
            if (s.timer2) KillTimer(hwnd, 2);
            s.timer1 = s.timer2 = false;
        }
        const int w = LOWORD(lp);
        // The bar is at the top and the status window right below it, both as wide as the window
        // and of fixed height. The checks are needed because the first WM_SIZE may come before
        // they are created.
        if (s.bar) MoveWindow(s.bar, 0, 0, w, s.bar_height, TRUE);
        if (s.status) MoveWindow(s.status, 0, s.bar_height, w, s.status_height, TRUE);
        return 0;
    }
    case WM_TIMER:
        if (IsIconic(hwnd)) {
            if (wp == 1) FlashWindow(hwnd, FALSE);
            // Moves the icon 4 pixels at each tick and turns it round at the edges of the screen.
            // On a desktop 640 wide, a right edge at 640 sets step_x to -4, and the icon then
            // travels left until it reaches the other side.
            if (wp == 2) {
                RECT r{}, d{};
                GetWindowRect(hwnd, &r);
                GetWindowRect(GetDesktopWindow(), &d);
                if (r.left <= d.left) s.step_x = 4;
                if (r.right >= d.right) s.step_x = -4;
                if (r.top <= d.top) s.step_y = 4;
                if (r.bottom >= d.bottom) s.step_y = -4;
                SetWindowPos(hwnd, HWND_TOPMOST, r.left + s.step_x, r.top + s.step_y, 0, 0,
                             SWP_NOSIZE | SWP_NOACTIVATE);
            }
        }
        return 0;
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
        // Returning 0 keeps the window open for WM_CLOSE and refuses the end of the session for
        // WM_QUERYENDSESSION. Otherwise the default handling destroys the window or agrees.
        if (!closing(hwnd)) return 0;
        return DefWindowProc(hwnd, msg, wp, lp);
    case WM_DESTROY:
        // closing() shuts the driver only when the line was armed; for CAS it is closed here in
        // the other cases too.
        if (is_cas()) cas::close_receive(s.status, 1);
        PostQuitMessage(0);
        return 0;
    case WM_COMMAND:
        return command(hwnd, wp, lp);
    default:
        return DefWindowProc(hwnd, msg, wp, lp);
    }
}

} // namespace kestro::receiver

using namespace kestro::receiver;

namespace {

// Writes the notice from the current counts. Without voice there is one sentence about faxes, left
// as it is when the count is 0. With voice the parts for faxes and messages are joined, and the
// buttons follow what is new.
void notice_text(HWND dlg) {
    State& s = state();
    char buf[200];
    if (!s.voice) {
        if (s.new_faxes == 1)
            std::snprintf(buf, sizeof buf, "%s", text(4050).c_str());
        else
            std::snprintf(buf, sizeof buf, text(4051).c_str(), unsigned(s.new_faxes));
        if (s.new_faxes) SetDlgItemText(dlg, IDC_NOTICE_TEXT, buf);
        return;
    }
    std::string t = text(4054);
    if (s.new_faxes) {
        std::snprintf(buf, sizeof buf, text(s.new_faxes == 1 ? 4045 : 4046).c_str(), s.new_faxes);
        t += buf;
    }
    if (s.new_faxes && s.new_messages) t += text(4055);
    if (s.new_messages) {
        std::snprintf(buf, sizeof buf, text(s.new_messages == 1 ? 4047 : 4048).c_str(),
                      s.new_messages);
        t += buf;
    }
    SetDlgItemText(dlg, IDC_NOTICE_TEXT, (t + ".").c_str());
    EnableWindow(GetDlgItem(dlg, IDC_NOTICE_VIEW), s.new_faxes != 0);
    EnableWindow(GetDlgItem(dlg, IDC_NOTICE_PLAY), s.new_messages != 0);
    // Enter takes what is new: the faxes first.
    const int first = s.new_faxes ? IDC_NOTICE_VIEW : s.new_messages ? IDC_NOTICE_PLAY : 0;
    if (first) {
        SendMessage(dlg, DM_SETDEFID, WPARAM(first), 0);
        SetFocus(GetDlgItem(dlg, first));
    }
}

void close_notice(HWND dlg) {
    State& s = state();
    // Cleared before the window goes, so a fax arriving from now on opens a new notice and does
    // not write to this one. The icon's title is renewed because the callers have just changed the
    // counts.
    s.notice = 0;
    refresh_min_title();
    DestroyWindow(dlg);
}

} // namespace

// Runs the notice until nothing new is left. The buttons only post or send commands to the main
// window, which does the actual work; this procedure keeps the counts and closes itself when both
// are 0.
EXPORT BOOL CALLBACK RECEIVENOTICEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    State& s = state();
    switch (msg) {
    case WM_INITDIALOG:
        SendDlgItemMessage(dlg, IDC_NOTICE_ICON, STM_SETICON,
                           WPARAM(LoadIcon(s.instance, MAKEINTRESOURCE(IDI_RECEIVER))), 0);
        notice_text(dlg);
        return TRUE;
    case 2024:
    case 2026:
        notice_text(dlg);
        return TRUE;
    case 2027:
        // Faxes and messages dealt with in another window are taken off. The result stops at 0, so
        // three viewed with two counted gives 0 and not -1.
        s.new_faxes = std::max(0, s.new_faxes - int(HIWORD(lp)));
        s.new_messages = std::max(0, s.new_messages - int(LOWORD(lp)));
        if (s.new_faxes || s.new_messages)
            notice_text(dlg);
        else
            close_notice(dlg);
        return TRUE;
    case WM_COMMAND:
        switch (wp) {
        case IDOK:
            // The view command is posted, so the viewer starts after this handling has ended,
            // while the icon is put right at once by the command sent below.
            PostMessage(s.main, WM_COMMAND, CMD_VIEW, 0);
            SendMessage(s.main, WM_COMMAND, CMD_NOTICE_DONE, 0);
            // Set to 0 before close_notice, because that renews the icon's title from the counts.
            s.new_faxes = 0;
            close_notice(dlg);
            return TRUE;
        case IDCANCEL:
            s.new_faxes = s.new_messages = 0;
            SendMessage(s.main, WM_COMMAND, CMD_NOTICE_DONE, 0);
            close_notice(dlg);
            return TRUE;
        case IDC_NOTICE_VIEW:
            PostMessage(s.main, WM_COMMAND, CMD_VIEW, 0);
            s.new_faxes = 0;
            // The notice stays open for the messages still unheard; otherwise it closes as with
            // OK. The play button works the same way with the two counts exchanged.
            if (s.new_messages) {
                notice_text(dlg);
            } else {
                SendMessage(s.main, WM_COMMAND, CMD_NOTICE_DONE, 0);
                close_notice(dlg);
            }
            return TRUE;
        case IDC_NOTICE_PLAY:
            PostMessage(s.main, WM_COMMAND, CMD_VOICE, 0);
            s.new_messages = 0;
            if (s.new_faxes) {
                notice_text(dlg);
            } else {
                SendMessage(s.main, WM_COMMAND, CMD_NOTICE_DONE, 0);
                close_notice(dlg);
            }
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
    (void)wp;
}
