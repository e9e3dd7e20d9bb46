// The print manager's window: its commands, the buttons' state, the layout of the bars and the
// table, help, and the questions at closing.
#include "printmgr.h"

#include "commdlg.h"
#include "ctl3d.h"
#include "gdi.h"
#include "kernel.h"
#include "kscore.h"
#include "ksdialog.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "ksjobs.h"
#include "ksprtdoc.h"
#include "shellapi.h"
#include "progkit.h"
#include "tabview.h"
#include "wcontrol.h"

#include <cstdio>
#include <cstring>

namespace kestro::printmgr {
namespace {

constexpr tabview::GridIds kGrid{CMD_GRID_NONE, CMD_GRID_COLUMN, CMD_GRID_ROW, CMD_GRID_BOTH};

// Pairs of menu command id and help context number, searched by menu_help. An id with no pair here
// gets the "no help" message instead of a topic.
constexpr progkit::MenuHelp kHelp[] = {
    {5001, 6168}, {5005, 6008}, {5010, 6780}, {5011, 6788}, {5012, 6808}, {5013, 6812},
    {5014, 6800}, {5015, 6804}, {5016, 6796}, {5017, 6792}, {5097, 6844}, {5113, 6152},
    {5115, 6156}, {5116, 6160}, {5117, 6164}, {5200, 6630}, {5201, 6170}, {5202, 6636},
    {5203, 6640}, {5204, 6140}, {5205, 6171}, {5206, 6112}, {5250, 6648}, {5251, 6652},
    {5252, 6656}, {5253, 6660},
};

// Joins the profile's path and the name with nothing in between, so the stored path has to end in
// its own separator.
std::string help_file(const char* name = "KESTRO.HLP") {
    char path[81] = "";
    GETKSPROFILEITEM(path, 202, 80);
    return std::string(path) + name;
}

// HELP_INDEX with zero data is the one case that opens Windows' own help on using help; the same
// command with a nonzero context, as CMD_HELP_CONTENTS passes, stays in the program's file. A
// failed WinHelp call is reported in a message box.
void help(HWND hwnd, UINT command, DWORD data) {
    const std::string file = command == HELP_INDEX && data == 0 ? "WINHELP.HLP" : help_file();
    if (!WinHelp(hwnd, file.c_str(), command, data))
        MessageBox(hwnd, text(IDS_NO_WINHELP).c_str(), text(IDS_TITLE).c_str(),
                   MB_OK | MB_ICONEXCLAMATION);
}

// Explains a menu command instead of running it. A context of 0 from the lookup means the id has
// no topic, so 0 can't serve as a context number in kHelp.
void menu_help(HWND hwnd, WORD id) {
    if (const DWORD context = progkit::menu_help_context(kHelp, int(std::size(kHelp)), id))
        return help(hwnd, HELP_CONTEXT, context);
    MessageBox(hwnd, text(IDS_NO_HELP).c_str(), text(IDS_TITLE).c_str(),
               MB_OK | MB_ICONEXCLAMATION);
}

// Gives the table's current record, or -1 when the table answers the query with a nonzero result.
// Callers have to test for a negative row before indexing with it.
LONG current_row() {
    TableCellRef ref{};
    if (SendMessage(state().table, TM_GETCURCELL, 0, LPARAM(&ref)) != 0) return -1;
    return ref.Record;
}

void set_pause_resume(bool pause, bool resume) {
    enable(CMD_PAUSE, pause);
    enable(CMD_RESUME, resume);
}

// Changes the current job's status text and flips the two commands to match: after a pause only
// Resume is enabled, after a resume only Pause. The words matter, since row_changed later picks
// the buttons from their first five letters.
void pause_or_resume(bool pause) {
    State& s = state();
    const LONG row = current_row();
    if (row < 0 || row >= row_count()) return;
    set_status(row, pause ? "Paused" : "Ready");
    set_pause_resume(!pause, pause);
    // An idle queue has to be set going again to pick up the resumed job; in another state the
    // resume leaves pm_state as it is.
    if (!pause && s.pm_state == PM_IDLE) s.pm_state = PM_NEXT_JOB;
}

// Lets the user choose a fax document or file, asks for printer settings, then builds a print
// document and posts it to this same window. Cancelling or failing at a step returns before
// anything is queued.
void print_command(HWND hwnd) {
    State& s = state();
    char file[81] = "";
    OpenFaxRequest r{};
    r.owner = WORD(uintptr_t(hwnd));
    r.instance = WORD(uintptr_t(s.instance));
    r.kind = FAXKIND_DOCUMENT;
    r.file = file;
    r.mask = 0x2000003D;
    if (!open_fax_label(&r)) return;
    PRINTDLG pd{};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = hwnd;
    pd.nFromPage = 1;
    pd.nMinPage = 1;
    pd.nCopies = 1;
    LONG label = 0;
    int16_t type = 1;
    const char* page_file = nullptr;
    // The dialog may have changed kind, so it is tested again here. A stored document is
    // identified by its label with page_file left null; a file is identified by page_file with
    // label left 0.
    if (r.kind == FAXKIND_DOCUMENT) {
        FaxDocRecord d{};
        if (GETFAXDOC(r.label, &d, hwnd) != 0) return;
        label = LONG(r.label);
        // The page range starts out as the whole fax: with 7 pages the dialog allows 1 to 7 and
        // proposes 1 to 7.
        pd.nToPage = pd.nMaxPage = d.wPages;
    } else {
        FaxFileInfo fi{};
        type = FILETYPE(file);
        // A negative type means the file is not opened at all, leaving h at 0. The file is opened
        // only to learn its page count and is closed again before the printer dialog appears.
        FAXFILEHANDLE h = type >= 0 ? OPENFAXFILE(file, FAXOPEN_READ, &fi, type) : 0;
        if (!h) return;
        CLOSEFAXFILE(h, type);
        pd.nToPage = pd.nMaxPage = fi.page_count;
        page_file = file;
    }
    if (!setup_printer(hwnd, &pd, 0)) return;
    HGLOBAL doc = CREATEPRINTDOC(1);
    if (!doc) return;
    // The page range and copies are read from pd only after setup_printer, since the user may have
    // altered them there.
    SETPRINTITEM(doc, 0, label, nullptr, page_file, int16_t(pd.nFromPage), int16_t(pd.nToPage),
                 type);
    SETPRINTDOCCOPIES(doc, int16_t(pd.nCopies));
    SETPRINTDOCCONTROL(doc, PRINTDOC_FREE_AFTER_USE);
    SETPRINTDOCSOURCE(doc, "KSPRINTR");
    read_printer();
    // The handle travels in wParam to the window procedure, which hands it to take_print_doc.
    // Being posted, it is dealt with after this command has returned.
    PostMessage(hwnd, s.print_message, WPARAM(doc), 0);
}

// The resource strings serve as printf formats, so each must hold exactly one unsigned conversion.
// Text beyond 59 characters is cut off.
void refresh_counts() {
    State& s = state();
    char buf[60];
    std::snprintf(buf, sizeof buf, text(IDS_TOTAL).c_str(), unsigned(row_count()));
    status_text(IDC_TOTAL, buf);
    std::snprintf(buf, sizeof buf, text(IDS_PRINTED).c_str(), unsigned(s.printed));
    status_text(IDC_PRINTED, buf);
}

// Stacks the button bar, table and status bar in the client area. With h 300, a bar of 40 and a
// status bar of 20, top is 40, bottom is 280 and the table gets 240. The button bar claims its
// room first; a bar that doesn't fit is hidden and its space goes to the table.
void layout(HWND hwnd, int w, int h) {
    State& s = state();
    int top = 0, bottom = h;
    if (s.bar) {
        const bool show = h >= s.bar_height;
        ShowWindow(s.bar, show ? SW_SHOW : SW_HIDE);
        if (show) MoveWindow(s.bar, 0, 0, w, s.bar_height, TRUE), top = s.bar_height;
    }
    if (s.status) {
        const bool show = h - top >= s.status_height;
        ShowWindow(s.status, show ? SW_SHOW : SW_HIDE);
        if (show) {
            bottom = h - s.status_height;
            MoveWindow(s.status, 0, bottom, w, s.status_height, TRUE);
        }
    }
    // Panes reach to the window's right edge, or hide when it is too narrow for them.
    auto stretch = [&](HWND bar, int id) {
        HWND pane = bar ? GetDlgItem(bar, id) : 0;
        if (!pane) return;
        RECT r{};
        GetWindowRect(pane, &r);
        POINT p{r.left, r.top};
        ScreenToClient(bar, &p);
        // Example: a pane at x 100 needs w of at least 115. At w 400 it becomes 296 wide, ending 4
        // pixels short of the right edge. Its position and height stay as they were, which is why
        // its rectangle is read back and converted to the bar's coordinates.
        const bool fits = w > p.x + 14;
        ShowWindow(pane, fits ? SW_SHOW : SW_HIDE);
        if (fits) MoveWindow(pane, p.x, p.y, w - 4 - p.x, r.bottom - r.top, TRUE);
    };
    stretch(s.bar, IDC_TOTAL);
    stretch(s.bar, IDC_PRINTED);
    stretch(s.status, IDC_PRINTER);
    if (s.table) MoveWindow(s.table, 0, top, w, bottom > top ? bottom - top : 0, TRUE);
    (void)hwnd;
}

// The closing question; true when the program may close.
bool may_close(HWND hwnd) {
    // An empty queue closes without a question. With jobs waiting, anything but Yes keeps the
    // program open and leaves both the current document and the saved layout untouched.
    const LONG n = row_count();
    if (n > 0) {
        char msg[200];
        if (n == 1)
            std::snprintf(msg, sizeof msg, "%s", text(IDS_PENDING_ONE).c_str());
        else
            std::snprintf(msg, sizeof msg, text(IDS_PENDING_MANY).c_str(), unsigned(n));
        if (MessageBox(hwnd, msg, text(IDS_TITLE).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
        end_document();
    }
    save_layout();
    return true;
}

LRESULT command(HWND hwnd, WORD id, LPARAM lp) {
    State& s = state();
    // In help mode the next command is explained rather than carried out, and the mode ends with
    // it. The three excepted ids are internal notifications, such as those the table callback
    // posts; without the exception one of them could use up the mode before the user picks a
    // command.
    if (s.help_mode && id != CMD_REFRESH_COUNTS && id != CMD_ROW_CHANGED &&
        id != CMD_COLUMN_MOVED) {
        s.help_mode = false;
        menu_help(hwnd, id);
        return 0;
    }
    switch (id) {
    case CMD_REFRESH_COUNTS:
        refresh_counts();
        break;
    case CMD_ROW_CHANGED:
        row_changed(LONG(lp));
        break;
    case CMD_COLUMN_MOVED:
        break;
    case CMD_PRINT:
        print_command(hwnd);
        break;
    case CMD_PRINT_SETUP:
        setup_printer(hwnd, nullptr, 0x40);
        read_printer();
        break;
    case CMD_EXIT:
        // Goes through WM_CLOSE so that leaving by the menu asks the same question as closing the
        // window.
        SendMessage(hwnd, WM_CLOSE, 0, 0);
        break;
    case CMD_PAUSE:
        pause_or_resume(true);
        break;
    case CMD_RESUME:
        pause_or_resume(false);
        break;
    case CMD_DELETE:
        // The question appears only when there is a current row and the queue isn't empty.
        if (current_row() >= 0 && row_count() > 0 &&
            MessageBox(hwnd, text(IDS_DELETE_JOB).c_str(), text(IDS_TITLE).c_str(),
                       MB_YESNO | MB_ICONQUESTION) == IDYES)
            delete_current_job();
        break;
    case CMD_PHONEBOOK:
        PHONEBOOKDIALOGBOX(hwnd, 0);
        break;
    case CMD_VIEWFAX:
        INVOKEMODULE(hwnd, "View Fax", nullptr, "KSVIEWER.EXE", 1, nullptr);
        break;
    case CMD_RECEIVER:
        INVOKEMODULE(hwnd, "KesRecvFax", nullptr, "KSRECVER.EXE", 1, nullptr);
        break;
    case CMD_RXLOG:
        INVOKEMODULE(hwnd, "KesRxLog", nullptr, "KSINLOG.EXE", 1, nullptr);
        break;
    case CMD_SENDER:
        INVOKEMODULE(hwnd, "KesSendFax", nullptr, "KSSENDER.EXE", 1, nullptr);
        break;
    case CMD_TXLOG:
        INVOKEMODULE(hwnd, "KesTxLog", nullptr, "KSOUTLOG.EXE", 1, nullptr);
        break;
    case CMD_KESTRO:
        INVOKEMODULE(hwnd, "Kestro Professional", nullptr, "Kestro.exe", 1, nullptr);
        break;
    case CMD_MANAGER:
        INVOKEMODULE(hwnd, nullptr, "Fax Manager", "KSDESK.EXE", 1, nullptr);
        break;
    case CMD_ABOUT:
        about_box(hwnd);
        break;
    case CMD_HELP_PRINTFAX:
        help(hwnd, HELP_CONTEXT, 6148);
        break;
    case CMD_HELP_CONTENTS:
        help(hwnd, HELP_INDEX, 6824);
        break;
    case CMD_HELP_SEARCH: {
        static const char empty[] = "";
        help(hwnd, HELP_PARTIALKEY, DWORD(uintptr_t(empty)));
        break;
    }
    case CMD_HELP_GLOSSARY:
        help(hwnd, HELP_CONTEXT, 6832);
        break;
    case CMD_HELP_USING:
        help(hwnd, HELP_INDEX, 0);
        break;
    case CMD_HELP_TROUBLE:
        help(hwnd, HELP_CONTEXT, 6836);
        break;
    case CMD_HELP_SUPPORT:
        help(hwnd, HELP_CONTEXT, 6840);
        break;
    default:
        // The column and grid commands are recognised by range, so their ids must stay contiguous
        // and must not overlap the cases above. Other ids are ignored.
        if (id >= CMD_COL_FIRST && id <= CMD_COL_LAST)
            tabview::show_column(hwnd, id, s.table, s.cols, s.order, CMD_COL_FIRST, CMD_COL_LAST);
        else if (id >= CMD_GRID_NONE && id <= CMD_GRID_BOTH)
            tabview::set_grid(hwnd, id, s.table, &s.config, &s.grid, kGrid);
        break;
    }
    return 0;
}

} // namespace

// Keeps a command's menu item and its bitmap button in step. Buttons whose window doesn't exist
// yet are skipped, and the menu is left alone while there is no main window.
void enable(WORD id, bool on) {
    State& s = state();
    if (s.main) EnableMenuItem(GetMenu(s.main), id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    for (const RowColumnItem& it : s.bar_items)
        if (it.Type == RCI_BITMAPBUTTON && it.Id == int16_t(id) && it.Window)
            EnableWindow(it.Window, on);
}

void disable_buttons() {
    for (WORD id : {CMD_PAUSE, CMD_RESUME, CMD_DELETE})
        enable(id, false);
}

// Sets the buttons for the given row. Delete depends only on the queue having jobs; Pause and
// Resume are first switched off, then at most one comes back. "Paused" matches "Pause" and enables
// Resume, as does an "Error" status, while a status outside these three leaves both grey.
void row_changed(LONG row) {
    State& s = state();
    enable(CMD_DELETE, row_count() > 0);
    set_pause_resume(false, false);
    if (row < 0 || row >= row_count()) return;
    const char* status = s.rows[size_t(row)].Status;
    if (std::strncmp(status, "Ready", 5) == 0)
        enable(CMD_PAUSE, true);
    else if (std::strncmp(status, "Pause", 5) == 0 || std::strncmp(status, "Error", 5) == 0)
        enable(CMD_RESUME, true);
}

void save_layout() {
    State& s = state();
    progkit::store_layout(s.main, s.table, s.minimized, 10, table_columns(), CMD_GRID_NONE,
                          CMD_GRID_BOTH);
}

} // namespace kestro::printmgr

using namespace kestro::printmgr;
namespace progkit = kestro::progkit;

EXPORT LRESULT CALLBACK RXLOGMANAGERWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    State& s = state();
    // The message number is held in a variable, so it can't be a case label. The test for nonzero
    // keeps WM_NULL, which is 0, from being taken for a print document while no number is set.
    if (msg == s.print_message && s.print_message) {
        take_print_doc(HGLOBAL(wp));
        return 0;
    }
    switch (msg) {
    case WM_COMMAND:
        return command(hwnd, WORD(wp), lp);
    case WM_DROPFILES:
        drop_files(HDROP(wp));
        return 0;
    case 4032:
        progkit::button_bitmap(HWND(wp), lp, s.bar_items, 3, s.table);
        return 0;
    case WM_SIZE:
        // Only a restore after startup counts as the user's doing; sizing before running is set is
        // not recorded.
        if (wp == SIZE_RESTORED && s.running) s.user_restored = true;
        layout(hwnd, LOWORD(lp), HIWORD(lp));
        return 0;
    case WM_SETFOCUS:
        // Keyboard input belongs to the table, so the frame passes the focus on.
        if (s.table) SetFocus(s.table);
        return 0;
    case WM_ACTIVATE:
        // The high word of lParam tells whether the window is minimized; save_layout passes the
        // flag on when the layout is stored.
        s.minimized = HIWORD(lp) != 0;
        break;
    case WM_ENTERIDLE:
        // F1 on an open menu only arms help mode; the topic is shown when the next command reaches
        // command().
        if (progkit::f1_on_menu(hwnd, wp)) s.help_mode = true;
        break;
    case WM_SYSCOLORCHANGE:
        Ctl3dColorChange();
        break;
    case WM_QUERYENDSESSION:
        return may_close(hwnd) ? 1 : 0;
    case WM_CLOSE:
        // Returning 0 here stops the close. Otherwise DefWindowProc destroys the window, which
        // brings WM_DESTROY and ends the message loop.
        if (!may_close(hwnd)) return 0;
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

// Receives the table's notifications and keeps the program's own state in line with what the table
// shows. The meaning of a, b and c depends on the code.
EXPORT LONG CALLBACK PRINTMGRTABLECALLBACK(HWND, WORD code, LPARAM a, LPARAM b, LPARAM c) {
    State& s = state();
    switch (code) {
    case TCB_AFTERMOVE:
        // Posted rather than sent, so the buttons are updated from the message loop after the
        // table has finished its move. A missing target or a negative record is ignored.
        if (const auto* to = reinterpret_cast<const TableCellRef*>(b); to && to->Record >= 0)
            PostMessage(s.main, WM_COMMAND, CMD_ROW_CHANGED, to->Record);
        return 0;
    case TCB_AFTERVSCROLL:
        s.top_row = LONG(a);
        return 0;
    case TCB_FETCH: {
        // Rows the cache let go come back from the program's copy.
        char* out = reinterpret_cast<char*>(c);
        // Slots in the buffer are 12 bytes longer than a row, and those extra bytes are not
        // written. A record outside the queue is skipped but still uses its slot, so the rows
        // after it land in the right place.
        for (LONG r = LONG(a); r <= LONG(b) && out; ++r, out += sizeof(PrintQueueRow) + 12)
            if (r >= 0 && r < row_count())
                std::memcpy(out, &s.rows[size_t(r)], sizeof(PrintQueueRow));
        return 0;
    }
    case TCB_DRAGEND: {
        LONG n = 0;
        SendMessage(s.table, TM_GETROWSELCOUNT, 0, LPARAM(&n));
        // With no row selected after a drag, Pause, Resume and Delete have nothing to act on.
        if (n == 0) disable_buttons();
        return 0;
    }
    case TCB_COLUMNMOVED: {
        const int from = int(a), to = int(b);
        // Both positions index order and cols, so they are checked against kColumns first; a
        // column dropped where it was changes nothing.
        if (from < 0 || from >= kColumns || to < 0 || to >= kColumns || from == to) return 0;
        const WORD id = s.order[from];
        const TableColumnDesc d = s.cols[from];
        // Lifts the moved column out and shifts those between by one toward the gap. Moving 1 to 3
        // turns A B C D into A C D B; moving 3 to 1 gives A D B C. Both arrays shift together, so
        // that order[i] keeps naming the column described in cols[i].
        const int step = from < to ? 1 : -1;
        for (int i = from; i != to; i += step) {
            s.order[i] = s.order[i + step];
            s.cols[i] = s.cols[i + step];
        }
        s.order[to] = id;
        s.cols[to] = d;
        s.config.FirstRecord = s.top_row;
        PostMessage(s.main, WM_COMMAND, CMD_COLUMN_MOVED, 0);
        return 0;
    }
    default:
        return 0;
    }
}
