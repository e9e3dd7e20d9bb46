// The transmit program's main window: job rows, commands, layout and the closing questions.
#include "ctl3d.h"
#include "gdi.h"
#include "kernel.h"
#include "kscore.h"
#include "ksdata.h"
#include "ksdialog.h"
#include "ksdocdb.h"
#include "sender.h"
#include "shellapi.h"
#include "progkit.h"
#include "tabview.h"
#include "wcontrol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kestro::sender {
namespace {

constexpr tabview::GridIds kGrid{CMD_GRID_NONE, CMD_GRID_COLUMN, CMD_GRID_ROW, CMD_GRID_BOTH};

// Pairs of menu command and help context number, searched by menu_help. A context of 0 is taken
// there as "no entry", so it cannot be used as a real context here.
constexpr progkit::MenuHelp kHelp[] = {
    {5001, 6020}, {5002, 6024}, {5003, 6028}, {5004, 6032}, {5005, 6036}, {5006, 6040},
    {5011, 6804}, {5013, 6808}, {5014, 6812}, {5015, 6788}, {5016, 6792}, {5017, 6796},
    {5018, 6780}, {5019, 6784}, {5021, 6044}, {5022, 6048}, {5023, 6056}, {5024, 6052},
    {5025, 6848}, {5097, 6844}, {5200, 6630}, {5201, 6632}, {5202, 6636}, {5203, 6640},
    {5204, 6104}, {5205, 6108}, {5206, 6112}, {5250, 6648}, {5251, 6652}, {5252, 6656},
    {5253, 6660},
};

// The file name is joined to KsPath without a separator, so the profile's path has to end in its
// own backslash.
std::string help_file() {
    ProgramProfile p{};
    GETPROGRAMPROFILE(&p);
    return std::string(p.KsPath) + "KESTRO.HLP";
}

// Gives the table's current row counted from 0, or -1 when the table answers the query with an
// error. Callers test for a negative row before using it.
LONG current_row() {
    TableCellRef ref{};
    if (SendMessage(state().table, TM_GETCURCELL, 0, LPARAM(&ref)) != 0) return -1;
    return ref.Record;
}

LONG row_count() {
    LONG n = 0;
    SendMessage(state().table, TM_GETCOUNT, 0, LPARAM(&n));
    return n;
}

// Reads the job of the current row into the program's job record.
bool current_job() {
    const LONG row = current_row();
    // The row is checked against the count because the table may have no current cell or may have
    // just lost its last row.
    if (row < 0 || row >= row_count()) return false;
    // Table rows count from 0 and queue entries from 1, so row 0 is entry 1. This holds only while
    // the table shows the jobs in queue order, which is why rows are inserted at queue_position.
    return GETFAXJOBBYENTRY(row + 1, &state().job) == 0;
}

// Inserts (position >= 0) or appends a row; the table's refusal is shown as its text.
bool add_row(LONG position, const FaxJobRecord& r) {
    char row[kRowSize];
    format_row(r, row);
    TableCellRef ref{};
    // Appending uses the row just past the last one: with 4 rows (0 to 3) the new record is row 4.
    ref.Record = position < 0 ? row_count() : position;
    ref.Buffer = row;
    const LRESULT rc =
        SendMessage(state().table, position < 0 ? TM_ADDRECORD : TM_INSERTRECORD, 0, LPARAM(&ref));
    if (rc != 0) {
        MessageBox(state().main, text(int(rc)).c_str(), text(IDS_CAPTION).c_str(),
                   MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

void delete_row(LONG row) {
    TableCellRef ref{};
    ref.Record = row;
    SendMessage(state().table, TM_DELETERECORD, 0, LPARAM(&ref));
}

void select_row(LONG row) {
    TableCellRef ref{};
    ref.Record = row;
    SendMessage(state().table, TM_SETCURCELL, 0, LPARAM(&ref));
}

// Keeps a menu item and its button on the bar in the same state, so a command cannot be grayed in
// one place and live in the other. Bar entries without a window are passed over.
void enable(WORD id, bool on) {
    EnableMenuItem(GetMenu(state().main), id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    for (int i = 0; i < 7; ++i)
        if (state().bar_items[i].Id == int16_t(id) && state().bar_items[i].Window)
            EnableWindow(state().bar_items[i].Window, on);
}

// The selected job's state becomes s.
void change_state(int16_t s) {
    // Works on the selected row only; a caller that means a certain job must select its row first,
    // as CMD_MARK_SENDING does.
    State& st = state();
    const LONG row = current_row();
    if (row < 0 || !current_job()) return;
    // The top bit of STATE is masked off before comparing, so a stored 0x8002 counts as state 2.
    // Asking for the state the job already has does nothing.
    if ((st.job.STATE & 0x7FFF) == s) return;
    if (int16_t rc = SETFAXJOBSTATE(st.job.JOB, s)) {
        char msg[80];
        std::snprintf(msg, sizeof msg, text(IDS_NO_STATE).c_str(), unsigned(WORD(rc)));
        warn(msg);
        return;
    }
    // The record is read back after the change, so the row is drawn from what the queue now holds
    // and not from the copy read earlier.
    GETFAXJOB(st.job.JOB, &st.job);
    // A row is renewed by deleting it and inserting the new text at the same index. Deletion comes
    // first, or the insert would push the old row down and the wrong one would go.
    delete_row(row);
    add_row(row, st.job);
    select_row(row);
    // Selects the row if needed, sets the buttons for the new state and has the scheduler look at
    // the queue again.
    SendMessage(st.main, WM_COMMAND, CMD_REFRESH_LOOKUP, row);
}

void invoke(const char* cls, const char* title, const char* program, LPSTR args = nullptr) {
    INVOKEMODULE(state().main, cls, title, program, 1, args);
}

// Puts a job that is already in the queue into the table. Its row is asked from queue_position so
// that table and queue keep the same order; a job that can no longer be read is dropped silently.
void send_job_command(WORD job) {
    State& s = state();
    FaxJobRecord r{};
    if (GETFAXJOB(job, &r) != 0) return;
    const WORD pos = queue_position(job);
    // 0xFFFF means that the queue does not list the job. The user is then shown its number, date,
    // time, recipient and application instead of a new row.
    if (pos == 0xFFFF) {
        char d[32] = "", t[32] = "", num[24];
        MAKEDATESTRING(r.SCHDATE, d);
        MAKETIMESTRING(r.SCHTIME, t);
        // A repeated job is shown with its retry number: job 12 on retry 3 reads "12.3", while
        // retry 0 leaves plain "12". format_row writes the number the same way.
        if (r.RETRY)
            std::snprintf(num, sizeof num, "%u.%u", r.JOB, r.RETRY);
        else
            std::snprintf(num, sizeof num, "%u", r.JOB);
        const std::string msg =
            std::string(num) + "\t" + d + "\t" + t + "\t" + r.NAME + "\t" + r.APPL;
        MessageBox(s.main, msg.c_str(), text(IDS_NO_INSERT).c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    add_row(pos, r);
    SendMessage(s.main, WM_COMMAND, CMD_REFRESH_LOOKUP, pos);
    update_total();
    SetFocus(s.table);
}

// Rebuilds the table window from the stored configuration: count and columns are set, the old
// window goes, a new one is created, filled and laid out, and the first row is selected. If the
// count cannot be read, the old table stays.
void queue_changed(LPARAM lp) {
    State& s = state();
    // Only the program's own configuration is taken; any other address counts as none.
    (void)lp;
    LONG count = 0;
    if (GETFAXJOBTOTALENTRIES(&count) != 0) return;
    // Record count and columns must be in the configuration before CREATETABLE is given it.
    s.config.RecordCount = count;
    s.config.Columns = s.cols;
    DestroyWindow(s.table);
    s.table = CREATETABLE(s.main, 0, 1, &s.config);
    if (!s.table) return;
    // A table with TS_CACHE gets its rows through the TCB_FETCH callbacks; without that style they
    // have to be inserted here.
    if (!(s.config.Style & TS_CACHE)) load_rows();
    RECT rc{};
    GetClientRect(s.main, &rc);
    // The main window has not changed size, so Windows sends no WM_SIZE by itself. Sending one
    // with the present client area makes layout place the new table.
    SendMessage(s.main, WM_SIZE, 0, MAKELPARAM(rc.right, rc.bottom));
    if (count > 0) {
        SendMessage(s.main, WM_COMMAND, CMD_REFRESH_LOOKUP, 0);
        SetFocus(s.table);
    }
}

void delete_job() {
    State& s = state();
    const LONG row = current_row();
    if (row < 0 || !current_job()) return;
    const WORD job = s.job.JOB;
    char msg[160];
    // The job the scheduler has picked cannot be deleted once the scheduler has reached
    // SENDER_WAITPORT. The test relies on the numeric order of the scheduler's states.
    if (job == s.scheduler->next_job() && s.scheduler->state() >= SENDER_WAITPORT) {
        std::snprintf(msg, sizeof msg, text(IDS_BEING_SENT).c_str(), unsigned(job));
        MessageBox(s.main, msg, text(IDS_DELETE_CAPTION).c_str(), MB_OK | MB_ICONSTOP);
        return;
    }
    std::snprintf(msg, sizeof msg, text(IDS_DELETE_JOB).c_str(), unsigned(job));
    if (MessageBox(s.main, msg, text(IDS_DELETE_CAPTION).c_str(), MB_YESNO | MB_ICONQUESTION) !=
        IDYES)
        return;
    // The documents go before the job record, which holds their labels. TEMPFLABEL can name the
    // same document as FAXLABEL, so it is deleted separately only when it differs.
    if (s.job.FAXLABEL) {
        DELETEFAXDOC(s.job.FAXLABEL, s.main);
        if (s.job.TEMPFLABEL && s.job.TEMPFLABEL != s.job.FAXLABEL)
            DELETEFAXDOC(s.job.TEMPFLABEL, s.main);
    }
    // The job goes in the low word and its known row in the high word, which spares remove_job the
    // search.
    SendMessage(s.main, WM_COMMAND, CMD_REMOVE, MAKELPARAM(job, WORD(row)));
}

// Takes a job out of both table and queue. The low word of lp is the job; the high word is its
// row, or 0xFFFF to have it looked up. The lookup must come before DELETEFAXJOB, since the queue
// would not list the job afterwards.
void remove_job(LPARAM lp) {
    State& s = state();
    const WORD job = LOWORD(lp);
    LONG row = HIWORD(lp) == 0xFFFF ? LONG(queue_position(job)) : LONG(HIWORD(lp));
    // queue_position's "not found" is a WORD and arrives here as 65535, not as a negative number.
    // Without this step it would be taken for a real row. The job itself is still deleted below.
    if (row == 0xFFFF) row = -1;
    if (row >= 0) {
        delete_row(row);
        // The next job has moved up into the freed row. If the last row was removed, the new last
        // one is selected: after deleting row 4 of 5, the count is 4 and row 3 is chosen.
        select_row(row < row_count() ? row : row_count() - 1);
    }
    DELETEFAXJOB(job);
    SendMessage(s.main, WM_COMMAND, CMD_REFRESH_LOOKUP, 0);
    update_total();
    SetFocus(s.table);
}

// Creates an empty job, lets the dialog fill it in and, when the dialog returns a job number,
// validates that job and brings it into the table. A return of 0 adds no row.
void new_job() {
    State& s = state();
    s.job = FaxJobRecord{};
    const WORD job = CREATEFAXJOB(&s.job);
    if (!job) return warn(text(IDS_NO_CREATE));
    std::snprintf(s.job.APPL, sizeof s.job.APPL, "%s - ", text(IDS_CAPTION).c_str());
    const int16_t got = DIALFAXDIALOGBOX(s.main, &s.job);
    if (got) {
        HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
        VALIDATEFAXJOB(WORD(got), 1);
        // Sent and not posted, so the row is in place before the wait cursor is taken away.
        SendMessage(s.main, WM_COMMAND, CMD_SEND_JOB, WORD(got));
        SetCursor(old);
    }
}

// Reschedules the selected job by taking it out and inserting it again under the same number with
// the new date and time. A dialog result of 0 leaves the job as it was.
void change_job() {
    State& s = state();
    if (!current_job()) return;
    // Date and time travel in one DWORD, time in the low word and date in the high word, both
    // ways.
    const DWORD when = SCHEDULEDIALOGBOX(s.main, MAKELONG(s.job.SCHTIME, s.job.SCHDATE));
    if (when) {
        // The copy is needed because CMD_REMOVE ends in update_buttons, which reads another job
        // into the shared record. Inserting from s.job after that would store the wrong job.
        FaxJobRecord keep = s.job;
        HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
        // The row is given as 0xFFFF, so remove_job finds it from the job number.
        SendMessage(s.main, WM_COMMAND, CMD_REMOVE, MAKELPARAM(keep.JOB, 0xFFFF));
        keep.SCHDATE = HIWORD(when);
        keep.SCHTIME = LOWORD(when);
        INSERTFAXJOB(keep.JOB, &keep);
        VALIDATEFAXJOB(keep.JOB, 85);
        SendMessage(s.main, WM_COMMAND, CMD_SEND_JOB, keep.JOB);
        SetCursor(old);
    }
    SetFocus(s.table);
}

// Deletes the cover page file made for the last viewing. Only one name is remembered, so view_job
// calls this before making another, and closing_questions calls it for the last one.
void remove_view_cover() {
    State& s = state();
    if (s.cover_view_file.empty()) return;
    OFSTRUCT of{};
    OpenFile(s.cover_view_file.c_str(), &of, OF_DELETE);
    s.cover_view_file.clear();
}

void view_job() {
    State& s = state();
    // A double click in the table posts CMD_VIEW without going through the menu, so the gray state
    // is tested here. update_buttons grays the item when no job could be read, and otherwise has
    // just filled s.job.
    if (GetMenuState(GetMenu(s.main), CMD_VIEW, MF_BYCOMMAND) & MF_GRAYED) return;
    remove_view_cover();
    FaxJobRecord r{};
    if (GETFAXJOB(s.job.JOB, &r) != 0) return;
    char arg[200];
    if (r.CONTROL & FAXJOB_COVERPAGE) {
        ProgramProfile p{};
        GETPROGRAMPROFILE(&p);
        char path[144];
        // The file name carries the job number padded to five digits: job 42 gives CVR00042.CVR.
        // DocPath must end in its own backslash.
        std::snprintf(path, sizeof path, "%sCVR%05u.CVR", p.DocPath, unsigned(r.JOB));
        // The cover shows the scheduled date and time. They are put into a copy, so the record
        // read above stays unchanged.
        FaxJobRecord c = r;
        c.DATE = c.SCHDATE;
        c.TIME = c.SCHTIME;
        // If the cover cannot be made, the user is told and the fax is still opened, with its
        // label as the only argument.
        if (CREATECOVERPAGE(&c, path) != 0) {
            MessageBox(s.main, text(IDS_COVER_ERROR).c_str(), text(IDS_CAPTION).c_str(),
                       MB_OK | MB_ICONSTOP);
            std::snprintf(arg, sizeof arg, "%lu", static_cast<unsigned long>(r.FAXLABEL));
        } else {
            // The name is remembered only after the file was created, so that remove_view_cover
            // can delete it later.
            s.cover_view_file = path;
            std::snprintf(arg, sizeof arg, "-c%s %lu", path,
                          static_cast<unsigned long>(r.FAXLABEL));
        }
    } else {
        std::snprintf(arg, sizeof arg, "%lu", static_cast<unsigned long>(r.FAXLABEL));
    }
    invoke("View Fax", nullptr, "KSVIEWER.EXE", arg);
}

void menu_help(WORD id) {
    State& s = state();
    // Help mode lasts for one command: it is switched off first, so the next command runs normally
    // whether or not help was found.
    s.help_mode = false;
    if (const DWORD context = progkit::menu_help_context(kHelp, int(std::size(kHelp)), id)) {
        // Remembered so that closing_questions sends HELP_QUIT only when this program has asked
        // for its help.
        s.help_opened = true;
        if (!WinHelp(s.main, help_file().c_str(), HELP_CONTEXT, context))
            MessageBox(s.main, text(IDS_NO_WINHELP).c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    MessageBox(s.main, text(IDS_NO_MENU_HELP).c_str(), text(IDS_CAPTION).c_str(),
               MB_OK | MB_ICONEXCLAMATION);
}

void help_command(WORD id) {
    State& s = state();
    // This shows the help on Windows Help itself, not the program's own file, so help_opened is
    // left alone.
    if (id == CMD_HELP_USING) {
        WinHelp(s.main, "WINHELP.HLP", HELP_INDEX, 0);
        return;
    }
    UINT cmd = HELP_CONTEXT;
    LPARAM data = 0;
    const char* key = "";
    switch (id) {
    case CMD_HELP_CONTENTS:
        data = 6016;
        break;
    case CMD_HELP_INDEX:
        cmd = HELP_INDEX;
        break;
    case CMD_HELP_SEARCH:
        cmd = HELP_PARTIALKEY, data = LPARAM(key);
        break;
    case CMD_HELP_5093:
        data = 6832;
        break;
    case CMD_HELP_5095:
        data = 6836;
        break;
    case CMD_HELP_5096:
        data = 6840;
        break;
    default:
        return;
    }
    s.help_opened = true;
    if (!WinHelp(s.main, help_file().c_str(), cmd, data)) warn(text(IDS_NO_WINHELP));
}

// Gives the bar the top, the status line the bottom and the table what remains. A strip that does
// not fit is hidden and takes no space. With a height of 300, a bar of 30 and a status line of 20,
// the table starts at 30 and is 250 high.
void layout(int cx, int cy) {
    State& s = state();
    int top = 0, bottom = cy;
    // Widens a control up to 4 pixels before the right edge, keeping its position and height. It
    // is hidden when 14 pixels or fewer remain to its right: starting at 200 in a width of 400 it
    // becomes 196 wide.
    auto stretch = [](HWND bar, int id, int width) {
        HWND c = GetDlgItem(bar, id);
        if (!c) return;
        RECT r{};
        GetWindowRect(c, &r);
        // GetWindowRect answers in screen coordinates, but MoveWindow places a child relative to
        // its parent, so the corner is converted first.
        POINT p{r.left, r.top};
        ScreenToClient(bar, &p);
        const bool room = p.x + 14 < width;
        ShowWindow(c, room ? SW_SHOW : SW_HIDE);
        if (room) MoveWindow(c, p.x, p.y, width - 4 - p.x, r.bottom - r.top, TRUE);
    };
    if (s.bar) {
        const bool show = cy >= s.bar_height;
        ShowWindow(s.bar, show ? SW_SHOW : SW_HIDE);
        if (show) {
            MoveWindow(s.bar, 0, 0, cx, s.bar_height, TRUE);
            stretch(s.bar, IDC_TOTAL, cx);
            stretch(s.bar, IDC_STATE, cx);
            top = s.bar_height;
        }
    }
    if (s.status) {
        // Measured against the height the bar has left over, so the bar wins when there is room
        // for only one of the two.
        const bool show = cy - top >= s.status_height;
        ShowWindow(s.status, show ? SW_SHOW : SW_HIDE);
        if (show) {
            bottom = cy - s.status_height;
            MoveWindow(s.status, 0, bottom, cx, s.status_height, TRUE);
            stretch(s.status, 1, cx);
        }
    }
    if (s.table) MoveWindow(s.table, 0, top, cx, bottom > top ? bottom - top : 0, TRUE);
}

// A dialog of KSDIALOG (owner, arg), found by name in the installed library and called as its
// declaration Decl says.
template <auto& Decl> void dialog_box(HWND owner, const char* name, LONG arg) {
    HINSTANCE lib = LoadLibrary("KSDIALOG.DLL");
    if (auto box = progkit::library_entry<Decl>(lib, name))
        box(owner, arg);
    else
        NOTIMPLEMENTDIALOGBOX(owner, name);
    // LoadLibrary in 16-bit Windows reports failure with values below 32, which are not handles
    // and must not be freed. The library is released only after the dialog has returned, as its
    // code runs until then.
    if (lib >= HINSTANCE(32)) FreeLibrary(lib);
}

} // namespace

// Builds the fixed-width record the table shows and returns the full state text. The buffer must
// hold kRowSize bytes. The offsets used below are the column layout, so they have to agree with
// the table's column descriptions.
std::string format_row(const FaxJobRecord& r, char* row) {
    std::memset(row, ' ', kRowSize);
    // Each text NUL-terminated inside its field.
    auto put = [&](int offset, int size, const char* s) {
        // One byte of each field is kept for the NUL: a field of 10 takes at most 9 characters,
        // and longer text is cut.
        const size_t n = std::min(std::strlen(s), size_t(size - 1));
        std::memcpy(row + offset, s, n);
        row[offset + int(n)] = 0;
    };
    // A state that matches no case below keeps the error text.
    int id = IDS_ROW_ERROR;
    switch (r.STATE & 0x7FFF) {
    case FAXJOB_READY:
        id = IDS_ROW_READY;
        break;
    case FAXJOB_PAUSED:
        id = IDS_ROW_PAUSED;
        break;
    case FAXJOB_SENDING:
        id = IDS_ROW_SENDING;
        break;
    case FAXJOB_UNUSED:
        id = IDS_ROW_UNUSED;
        break;
    default:
        break;
    }
    const std::string st = text(id);
    put(0, 10, st.c_str());
    char buf[40];
    if (r.RETRY)
        std::snprintf(buf, sizeof buf, "%u.%u", r.JOB, r.RETRY);
    else
        std::snprintf(buf, sizeof buf, "%u", r.JOB);
    put(10, 10, buf);
    // Emptied first, so that the job number still in the buffer cannot turn up as a date if no
    // text is written.
    buf[0] = 0;
    MAKEDATESTRING(r.SCHDATE, buf);
    put(20, 10, buf);
    buf[0] = 0;
    MAKETIMESTRING(r.SCHTIME, buf);
    put(30, 10, buf);
    put(40, 40, r.NAME);
    put(80, 80, r.COMPANY);
    put(160, 80, r.APPL);
    return st;
}

// Finds a job's place in the queue by reading the entries in turn. The result counts from 0, as
// table rows do; 0xFFFF means not listed or count not readable. Each call walks the queue up to
// the match.
WORD queue_position(WORD job) {
    LONG count = 0;
    if (GETFAXJOBTOTALENTRIES(&count) != 0) return 0xFFFF;
    FaxJobRecord r{};
    // The limit keeps a real position apart from the "not found" value: entry 65535 gives 65534,
    // the highest result possible. An entry that cannot be read is skipped.
    for (LONG i = 1; i <= count && i <= 0xFFFF; ++i)
        if (GETFAXJOBBYENTRY(i, &r) == 0 && r.JOB == job) return WORD(i - 1);
    return 0xFFFF;
}

int16_t load_rows() {
    State& s = state();
    // INSERTFAXLISTITEM uses this counter as the row for each job and advances it, so it must
    // start at 0 before every enumeration.
    s.row_counter = 0;
    if (!(s.config.Style & TS_CACHE)) {
        // A 16-bit callback needs a procedure instance that sets up this program's data segment.
        // It may be freed only after the enumeration has returned.
        FARPROC p = MakeProcInstance(FARPROC(INSERTFAXLISTITEM), s.instance);
        FaxJobRecord buf{};
        const int16_t rc = ENUMFAXJOBS(EnumFaxJobProc(p), &buf);
        FreeProcInstance(p);
        if (rc != 0) {
            char msg[80];
            std::snprintf(msg, sizeof msg, text(IDS_NO_LOAD).c_str(), unsigned(WORD(rc)));
            warn(msg);
            return rc;
        }
    }
    update_total();
    return 0;
}

void update_total() {
    State& s = state();
    char buf[40];
    std::snprintf(buf, sizeof buf, text(IDS_TOTAL).c_str(), unsigned(row_count()));
    SetDlgItemText(s.bar, IDC_TOTAL, buf);
}

void update_buttons() {
    State& s = state();
    // current_job also loads the selected job into the shared record, which view_job later reads.
    // It is tried only when the table has rows.
    const bool any = row_count() > 0 && current_job();
    const int16_t st = any ? int16_t(s.job.STATE & 0x7FFF) : -1;
    enable(CMD_PAUSE, any && st == FAXJOB_READY);
    enable(CMD_RESUME, any && st == FAXJOB_PAUSED);
    // A job that is being sent can be viewed, but not changed or deleted.
    enable(CMD_CHANGE, any && st != FAXJOB_SENDING);
    enable(CMD_DELETE, any && st != FAXJOB_SENDING);
    enable(CMD_VIEW, any);
}

void set_state_field(const std::string& s) {
    SetDlgItemText(state().bar, IDC_STATE, s.c_str());
}

// While minimized, the window title carries the text of the state field, so progress shows under
// the icon. An empty normal_title means that no title has been saved; it is cleared again on
// restoring, when the old title is put back.
void refresh_min_title() {
    State& s = state();
    if (!s.main) return;
    if (IsIconic(s.main)) {
        char buf[81] = "";
        if (s.normal_title.empty()) {
            GetWindowText(s.main, buf, sizeof buf);
            s.normal_title = buf;
        }
        GetDlgItemText(s.bar, IDC_STATE, buf, sizeof buf);
        // The title is set only when the state text has changed, so repeated calls do not redraw
        // it.
        if (s.min_title != buf) {
            s.min_title = buf;
            SetWindowText(s.main, (s.normal_title + " - " + s.min_title).c_str());
        }
    } else if (!s.normal_title.empty()) {
        SetWindowText(s.main, s.normal_title.c_str());
        s.normal_title.clear();
        s.min_title.clear();
    }
}

// Asks before closing and, once all is agreed, shuts down the call, driver, help and temporary
// cover. Returns false as soon as one question is refused, and the window then stays open.
bool closing_questions(HWND hwnd) {
    State& s = state();
    // Names still waiting to be worked off are dropped only when the user agrees.
    if (s.drops.size() > s.drop_index || s.drop_app) {
        if (MessageBox(hwnd, text(IDS_QUIT_PENDING_DROPS).c_str(), text(IDS_CAPTION).c_str(),
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
    }
    stop_drops();
    restore_default_printer();
    LONG count = row_count();
    const bool sending = s.scheduler->port_claimed();
    if (sending) {
        if (MessageBox(hwnd, text(IDS_QUIT_SENDING).c_str(), text(IDS_CAPTION).c_str(),
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
        // The job being sent has had its own question and is not counted again. With 3 rows the
        // next question speaks of 2; with 1 row it is not asked.
        if (count > 0) --count;
    }
    if (count) {
        char msg[160];
        std::snprintf(msg, sizeof msg, text(IDS_QUIT_PENDING).c_str(), unsigned(count));
        if (MessageBox(hwnd, msg, text(IDS_CAPTION).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
    }
    // The call is ended only here, after the last question, so a No to any of them leaves the
    // transmission running.
    if (sending) {
        cancel_call();
        close_driver();
        s.scheduler->drop_claim();
        RESTORECOMM();
    }
    if (s.help_opened) WinHelp(hwnd, help_file().c_str(), HELP_QUIT, 0);
    remove_view_cover();
    UNLOADDRIVER(0);
    save_layout();
    return true;
}

// Carries out a menu, button or internal command. Handled commands mostly return 0; an id that
// nothing here knows returns 1.
LRESULT command(HWND hwnd, WPARAM wp, LPARAM lp) {
    State& s = state();
    const WORD id = WORD(wp);
    if (id <= 13) {
        // Driver notifications come from this task's own driver only, and, but for the offline
        // CAS record, while a call is in progress.
        if (InSendMessage()) return 0;
        const WORD st = s.scheduler->state();
        if (id != 13 && (st < SENDER_CONNECTING || st > SENDER_DISCONNECTING)) return 0;
        return modem_notify(id, lp);
    }
    switch (id) {
    case CMD_START:
        return start_command(WORD(lp));
    case CMD_MANUAL_DIAL:
        if (MessageBox(GetActiveWindow(), "Press OK when ready", "Manual Dial Fax", MB_OKCANCEL) ==
            IDOK)
            MANUALTXFAXGO();
        else
            user_cancel(true, lp);
        return 0;
    case CMD_ABORT:
        user_cancel(false, 0);
        return 0;
    case CMD_USER_CANCEL:
        user_cancel(true, lp);
        return 0;
    case CMD_NEW:
        new_job();
        return 0;
    case CMD_PAUSE:
        change_state(FAXJOB_PAUSED);
        SetFocus(s.table);
        return 0;
    case CMD_RESUME:
        change_state(FAXJOB_READY);
        SetFocus(s.table);
        return 0;
    case CMD_CHANGE:
        change_job();
        return 0;
    case CMD_DELETE:
        delete_job();
        return 0;
    case CMD_REMOVE:
        remove_job(lp);
        return 0;
    case CMD_EXIT:
        // Goes through WM_CLOSE so that the closing questions are asked.
        SendMessage(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case CMD_CANCEL:
        // The value sent along is 1 when the job belongs to a group with items still to come,
        // otherwise 0: item 2 of 5 gives 1, item 5 of 5 gives 0.
        if (MessageBox(hwnd, text(IDS_ABORT_GROUP).c_str(), nullptr,
                       MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
            SendMessage(hwnd, WM_COMMAND, CMD_USER_CANCEL,
                        s.job.SETNUM > 1 && s.job.SETITEM < s.job.SETNUM);
        return 0;
    case CMD_TXLOG:
        invoke("KesTxLog", nullptr, "KSOUTLOG.EXE");
        return 0;
    case CMD_VIEW:
        view_job();
        return 0;
    case CMD_RECEIVER:
        invoke("KesRecvFax", nullptr, "KSRECVER.EXE");
        return 0;
    case CMD_RXLOG:
        invoke("KesRxLog", nullptr, "KSINLOG.EXE");
        return 0;
    case CMD_VIEWFAX:
        invoke("View Fax", nullptr, "KSVIEWER.EXE");
        return 0;
    case CMD_MANAGER:
        invoke(nullptr, "Fax Manager", "KSDESK.EXE");
        return 0;
    case CMD_KESTRO:
        invoke("Kestro Professional", nullptr, "Kestro.exe");
        return 0;
    case CMD_PHONEBOOK:
        PHONEBOOKDIALOGBOX(hwnd, 0);
        return 0;
    case CMD_PRINTFAX:
        invoke("KSPrintManager", "Print Fax", "KSPRINTR.EXE");
        return 0;
    case CMD_SETUP_TX:
        dialog_box<SETUPTXFAXDIALOGBOX>(hwnd, "SETUPTXFAXDIALOGBOX", 0);
        return 0;
    case CMD_SETUP_STATION:
        dialog_box<SETUPSTATIONDIALOGBOX>(hwnd, "SETUPSTATIONDIALOGBOX", 0);
        return 0;
    case CMD_SETUP_QPHONES:
        dialog_box<SETUPQPHONESDIALOGBOX>(hwnd, "SETUPQPHONESDIALOGBOX", 0);
        return 0;
    case CMD_SETUP_HEADER:
        dialog_box<SETUPFAXHEADERDIALOGBOX>(hwnd, "SETUPFAXHEADERDIALOGBOX", 0);
        return 0;
    case CMD_SETUP_HARDWARE:
        dialog_box<SETUPHARDWAREDIALOGBOX>(hwnd, "SETUPHARDWAREDIALOGBOX", 0);
        return 0;
    case CMD_ABOUT:
        dialog_box<ABOUTDIALOGBOX>(hwnd, "ABOUTDIALOGBOX", 5);
        return 0;
    case CMD_REFRESH:
    case CMD_REFRESH_LOOKUP:
    // Here lp is a row. It is selected if it is not current, then the buttons follow. CMD_SELECT
    // comes from the user moving in the table and leaves the scheduler alone; the other two make
    // it look at the queue again.
    case CMD_SELECT: {
        const LONG row = current_row();
        if (row_count() > 0 && (row < 0 || row != lp)) select_row(lp);
        update_buttons();
        if (id != CMD_SELECT) s.scheduler->lookup();
        return 0;
    }
    case CMD_MARK_SENDING: {
        const WORD pos = queue_position(WORD(lp));
        if (pos == 0xFFFF) {
            char msg[80];
            std::snprintf(msg, sizeof msg, text(IDS_CANNOT_SEND).c_str(), unsigned(WORD(lp)));
            MessageBox(GetFocus(), msg, text(IDS_JOB_SENDING).c_str(), MB_OK | MB_ICONEXCLAMATION);
            return 0;
        }
        // change_state works on the selected row, so the job's row has to be selected first.
        select_row(pos);
        change_state(FAXJOB_SENDING);
        return 0;
    }
    case CMD_QUEUE_CHANGED:
        queue_changed(lp == LPARAM(&s.config) ? lp : 0);
        return 0;
    case CMD_SEND_JOB:
        send_job_command(WORD(lp));
        return 0;
    case CMD_RELEASE_PORT:
        // The high word names a port. A request for a port other than this program's is answered
        // with 0 and the scheduler is not asked.
        if (!SAMECOMMPORT(int16_t(HIWORD(lp)))) return 0;
        return s.scheduler->release_request(close_driver);
    default:
        break;
    }
    if (id >= CMD_COL_FIRST && id <= CMD_COL_LAST) {
        tabview::show_column(hwnd, id, s.table, s.cols, s.order, CMD_COL_FIRST, CMD_COL_LAST);
        return 0;
    }
    if (id >= CMD_GRID_NONE && id <= CMD_GRID_BOTH) {
        tabview::set_grid(hwnd, id, s.table, &s.config, &s.grid, kGrid);
        return 0;
    }
    if (id >= CMD_HELP_CONTENTS && id <= CMD_HELP_5096) {
        help_command(id);
        return 0;
    }
    return 1;
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    State& s = state();
    switch (msg) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        // WM_SIZE arrives on minimizing and restoring too, which makes it the place to switch
        // between the two titles.
        refresh_min_title();
        layout(LOWORD(lp), HIWORD(lp));
        return 0;
    case WM_ACTIVATE:
        // In 16-bit Windows the high word of lParam tells whether the window is minimized.
        s.minimized = HIWORD(lp) != 0;
        break;
    case WM_SETFOCUS:
        if (s.table) SetFocus(s.table);
        return 0;
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
        // Returning 0 stops both cases: the window is not destroyed, and Windows is told not to
        // end the session. Otherwise DefWindowProc carries on with the default action.
        if (!closing_questions(hwnd)) return 0;
        break;
    case WM_SYSCOLORCHANGE:
        Ctl3dColorChange();
        break;
    case WM_COMMAND:
        // In help mode a chosen command is explained instead of run.
        if (s.help_mode) {
            menu_help(WORD(wp));
            return 0;
        }
        return command(hwnd, wp, lp);
    case WM_TIMER:
        if (wp == kDropTimer) drop_timer_tick();
        return 0;
    case WM_ENTERIDLE:
        // F1 on an open menu switches help mode on; the command that follows is then answered by
        // menu_help.
        if (progkit::f1_on_menu(hwnd, wp)) s.help_mode = true;
        return 0;
    case WM_DROPFILES:
        drop_files(HDROP(wp));
        return 0;
    case 4032:
        progkit::button_bitmap(HWND(wp), lp, s.bar_items, 7, s.table);
        break;
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

} // namespace kestro::sender

using namespace kestro::sender;
namespace progkit = kestro::progkit;

// Called by ENUMFAXJOBS once for each job and inserts it as the next row. The counter advances
// only after the table has taken the row, so rows stay without gaps; a refusal is reported as 1.
EXPORT int16_t CALLBACK INSERTFAXLISTITEM(FaxJobRecord* record, LONG) {
    State& s = state();
    char row[kRowSize];
    format_row(*record, row);
    TableCellRef ref{};
    ref.Record = s.row_counter;
    ref.Buffer = row;
    if (SendMessage(s.table, TM_INSERTRECORD, 0, LPARAM(&ref)) != 0) return 1;
    ++s.row_counter;
    return 0;
}

EXPORT LONG CALLBACK SENDERTABLECALLBACK(HWND, WORD code, LPARAM a, LPARAM b, LPARAM c) {
    State& s = state();
    // Holds the job list open between TCB_FETCHBEGIN and TCB_FETCHEND. It is 0 outside that span,
    // and a fetch then delivers nothing.
    static HGLOBAL open_table = 0;
    switch (code) {
    case TCB_AFTERMOVE:
        // Posted, so that the selection is handled after the table has finished its move and this
        // callback has returned.
        if (int16_t(HIWORD(a)) >= 0) PostMessage(s.main, WM_COMMAND, CMD_SELECT, a);
        return 0;
    case TCB_AFTERVSCROLL:
        s.first_visible = LONG(a);
        return 0;
    case TCB_FETCHBEGIN: {
        char path[144] = "";
        GETJOBLISTFILE(path);
        OPENFAXJOBDBASE(path, &open_table, s.instance, s.main);
        return 0;
    }
    case TCB_FETCHEND:
        if (open_table) DCLOSEDATABASE(open_table, 0);
        open_table = 0;
        return 0;
    case TCB_FETCH: {
        if (!open_table) return 0;
        char* out = reinterpret_cast<char*>(c);
        // Rows a to b, both included, are written one after another, kRowSize bytes each, so the
        // buffer must have room for b - a + 1 rows. Database entries count from 1, hence r + 1.
        // The first entry that cannot be read ends the fetch.
        for (LONG r = LONG(a); r <= LONG(b) && out; ++r, out += kRowSize) {
            if (DGETDATABASEENTRY(open_table, r + 1, &s.job, -1, "SDateTime+", 0) != 0) break;
            format_row(s.job, out);
        }
        return 0;
    }
    case TCB_DBLCLK:
        PostMessage(s.main, WM_COMMAND, CMD_VIEW, 0);
        return 0;
    case TCB_DRAGEND: {
        LONG n = 0;
        SendMessage(s.table, TM_GETROWSELCOUNT, 0, LPARAM(&n));
        // The buttons follow the current row only when the drag has left no rows selected.
        if (n == 0) update_buttons();
        return 0;
    }
    case TCB_COLUMNMOVED: {
        const int from = int(a), to = int(b);
        // A move from or to a place outside the known columns is ignored, since both values index
        // the arrays below.
        if (from < 0 || to < 0 || from >= kColumns || to >= kColumns) return 0;
        const WORD id = s.order[from];
        const TableColumnDesc d = s.cols[from];
        // The columns between the two places shift by one and the moved one takes the freed place.
        // Moving column 0 to 2 turns A B C D into B C A D. Ids and descriptions are shifted
        // together, so that an index means the same column in both.
        if (from < to)
            for (int i = from; i < to; ++i)
                s.order[i] = s.order[i + 1], s.cols[i] = s.cols[i + 1];
        else
            for (int i = from; i > to; --i)
                s.order[i] = s.order[i - 1], s.cols[i] = s.cols[i - 1];
        s.order[to] = id;
        s.cols[to] = d;
        // The rebuilt table is given the scroll position last reported by TCB_AFTERVSCROLL.
        s.config.FirstRecord = s.first_visible;
        // This must be posted: queue_changed destroys the table window, which is still in the
        // middle of calling this function.
        PostMessage(s.main, WM_COMMAND, CMD_QUEUE_CHANGED, LPARAM(&s.config));
        return 0;
    }
    default:
        return 0;
    }
}
