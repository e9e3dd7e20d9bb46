// The log program: start-up, window, panes, list, commands and idle work, for either log.
#include "logwin.h"

#include "commdlg.h"
#include "ctl3d.h"
#include "controls.h"
#include "gdi.h"
#include "kernel.h"
#include "kscasdrv.h"
#include "kscore.h"
#include "ksdata.h"
#include "ksdialog.h"
#include "ksdocdb.h"
#include "ksfields.h"
#include "ksgrid.h"
#include "kshelp.h"
#include "kslogprt.h"
#include "progkit.h"
#include "ksprtdoc.h"
#include "ksthumbs.h"
#include "tabview.h"
#include "task.h"
#include "wcontrol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

namespace kestro::logwin {

using namespace kestro::logs;

namespace {

// ---- texts ----------------------------------------------------------------------------------

struct Texts {
    // Must equal the class name LOG_WINMAIN registers and looks for, or the main window cannot be
    // created.
    const char* cls;
    const char* title;
    const char* init_error;
    const char* step_window;
    const char* step_font;
    const char* step_database;
    const char* step_table;
    const char* step_bar;
    const char* step_title;
    const char* step_values;
    const char* step_thumbnail;
    const char* log_changed;
    const char* doc_changed;
    // Takes four numbers: high and low byte of the program's version, then high and low byte of
    // the database's version.
    const char* versions;
    const char* delete_one;
    const char* delete_retry;
    const char* delete_many;
    const char* delete_all;
    const char* print_many;
    const char* detail_title;
    const char* grid_error;
    const char* thumb_error;
    // Window class of the program that announces new records. main_proc drops such announcements
    // when no window of this class exists.
    const char* sent_program_class;
};

// The values are matched to the members by position alone, so a new text must be added at the same
// place in the structure and in both tables. The empty string near the end is the thumbnail error,
// for which the transmit log shows no text.
constexpr Texts kTx{
    "KesTxLog",
    "Transmit Log",
    "Transmit Log error:\n Unable to initialize instance.",
    "    Cannot create main window.",
    "    Cannot create font.",
    "    Cannot access database.",
    "    Cannot create table.",
    "    Cannot create control bar.",
    "    Cannot create detail title.",
    "    Cannot create status bar.",
    "    Cannot create thumbnail.",
    "Transmit Log database format was changed.\nPlease convert to the new format before running "
    "the program again.",
    "Fax document database format was changed.\nPlease convert to the new format before running "
    "the program again.",
    "The new database version format is %d.%d.\nThe current database version format is %d.%d.",
    "Delete transmit log %u?",
    "Delete transmit log %u.%u?",
    "Delete %u transmit logs?",
    "Delete all transmit logs?",
    "Print %u transmit faxes?",
    "Transmit Log detailed information",
    "Error processing message in KSGRID module.",
    "",
    "KesSendFax",
};
// The retry question repeats the single one here; delete_rows never picks it for the receive log,
// which shows no retry number.
constexpr Texts kRxTexts{
    "KesRxLog",
    "Receive Log",
    "Receive Log error:\n Unable to initialize instance.",
    "    Cannot create main window.",
    "    Cannot create font.",
    "    Cannot access database.",
    "    Cannot create table.",
    "    Cannot create control bar.",
    "    Cannot create detail title.",
    "    Cannot create status bar.",
    "    Cannot create thumbnail view.",
    "Receive Log database format was changed.\nPlease convert to the new format before running "
    "the program again.",
    "Fax document database format was changed.\nPlease convert to the new format before running "
    "the program again.",
    "The new database version format is %d.%d.\nThe current database version format is %d.%d.",
    "Delete receive log %u?",
    "Delete receive log %u?",
    "Delete %u receive logs?",
    "Delete all the receive logs?",
    "Print %u received faxes?",
    "Receive Log detailed information",
    "Error when processing message in KSGRID module.",
    "Error loading\nthumbnail page",
    "KesRecvFax",
};
// Chosen at compile time: each program is built for one log, and the rest of the code reads its
// texts through this reference.
constexpr const Texts& T = kRx ? kRxTexts : kTx;
// Help contexts of the menu items for F1 held on them.
constexpr progkit::MenuHelp kTxMenuHelp[] = {
    {5001, 6612}, {5002, 6616}, {5003, 6628}, {5004, 6096}, {5005, 6620}, {5006, 6624},
    {5007, 6100}, {5010, 6092}, {5020, 6800}, {5021, 6808}, {5022, 6812}, {5023, 6788},
    {5024, 6780}, {5025, 6784}, {5026, 6796}, {5027, 6792}, {5037, 6844}, {5200, 6630},
    {5201, 6632}, {5202, 6636}, {5203, 6640}, {5204, 6104}, {5205, 6108}, {5206, 6112},
    {5220, 6644}, {5250, 6648}, {5251, 6652}, {5252, 6656}, {5253, 6660}, {5300, 6664},
    {5301, 6668}, {5302, 6114}, {5303, 6116}, {5304, 6120}, {5350, 6672}, {5351, 6676},
    {5400, 6816}, {5401, 6820}};
// The same command number can lead to another help context than in the transmit table: 5010 gives
// 6808 here and 6092 there. The two tables therefore cannot be merged.
constexpr progkit::MenuHelp kRxMenuHelp[] = {
    {5001, 6612}, {5002, 6616}, {5003, 6628}, {5004, 6128}, {5005, 6620}, {5006, 6624},
    {5007, 6144}, {5010, 6808}, {5011, 6800}, {5012, 6804}, {5013, 6780}, {5014, 6784},
    {5015, 6788}, {5017, 6792}, {5018, 6796}, {5037, 6844}, {5103, 6132}, {5200, 6630},
    {5201, 6632}, {5202, 6636}, {5203, 6640}, {5204, 6140}, {5205, 6136}, {5220, 6644},
    {5250, 6648}, {5251, 6652}, {5252, 6656}, {5253, 6660}, {5300, 6664}, {5301, 6668},
    {5302, 6146}, {5350, 6672}, {5351, 6676}, {5400, 6816}, {5401, 6820}};

// The Utilities menu: the module started by each item (none: the phone book).
struct Utility {
    // command compares the menu id with this. A null file marks the phone book entry, which opens
    // a dialog instead of starting a module.
    WORD command;
    const char* cls;
    const char* title;
    const char* file;
};
// Class and title are passed to INVOKEMODULE along with the file name; an entry gives whichever of
// the two it has and leaves the other null.
constexpr Utility kTxUtilities[] = {
    {5020, "KesSendFax", nullptr, "KSSENDER.EXE"},
    {5021, "KesRecvFax", nullptr, "KSRECVER.EXE"},
    {5022, "KesRxLog", nullptr, "KSINLOG.EXE"},
    {5023, "View Fax", nullptr, "KSVIEWER.EXE"},
    {5024, nullptr, nullptr, nullptr},
    {5025, "KSPrintManager", "Print Fax", "KSPRINTR.EXE"},
    {5026, "Kestro Professional", nullptr, "Kestro.exe"},
    {5027, nullptr, "Fax Manager", "KSDESK.EXE"},
};
constexpr Utility kRxUtilities[] = {
    {5010, "KesRecvFax", nullptr, "KSRECVER.EXE"},
    {5011, "KesSendFax", nullptr, "KSSENDER.EXE"},
    {5012, "KesTxLog", nullptr, "KSOUTLOG.EXE"},
    {5013, nullptr, nullptr, nullptr},
    {5014, "KSPrintManager", "Print Fax", "KSPRINTR.EXE"},
    {5015, "View Fax", nullptr, "KSVIEWER.EXE"},
    {5017, nullptr, "Fax Manager", "KSDESK.EXE"},
    {5018, "Kestro Professional", nullptr, "Kestro.exe"},
};

constexpr const char* kCoverError =
    "Error when creating cover page.\nThe cover page or its associated files might have been "
    "deleted.";

// ---- columns and detail fields -----------------------------------------------------------

struct ColumnDef {
    const char* title;
    // Offset and size are the byte range of the column's text within a row record, so they have to
    // agree with the layout format_row writes.
    WORD width, offset, size;
};
// The ranges follow one another without gaps: To starts at 40 and takes 40 bytes, so Company
// starts at 80, and the last column ends at 270. Changing one size moves every offset after it.
constexpr ColumnDef kTxColumns[10] = {
    {" Status", 8, 0, 10},
    {" Log", 6, 10, 10},
    {" Date", 8, 20, 10},
    {" Time", 8, 30, 10},
    {" To", 15, 40, 40},
    {" Company", 15, 80, 80},
    {" Application", 40, 160, 80},
    {"", 10, 240, 10},
    {"", 10, 250, 10},
    {"", 10, 260, 10},
};
// Laid out in the same way but with other sizes: Status takes 20 bytes, From takes 40 from offset
// 60, and the row ends at 120.
constexpr ColumnDef kRxColumns[8] = {
    {" Status", 15, 0, 20}, {" Log", 6, 20, 10},   {" Date", 8, 30, 10}, {" Time", 8, 40, 10},
    {" Pages", 6, 50, 10},  {" From", 40, 60, 40}, {"", 10, 100, 10},    {"", 10, 110, 10},
};
// The index is not checked; callers keep it below kColumns.
const ColumnDef& column_def(int i) {
    if constexpr (kRx) return kRxColumns[i];
    return kTxColumns[i];
}

// A field's number added to IDC_VALUE_FIRST is the id of its value control, and fill_detail clears
// the values by running from F_LOG to F_OCR. A new field therefore belongs inside that range, or
// the loop's end must move with it.
enum Field : int {
    F_NONE = -1,
    F_LOG,
    F_DURATION,
    F_PAGES,
    F_SENT,
    F_SPEED,
    F_RESOLUTION,
    F_STATUS,
    F_PHONE,
    F_REMOTEID,
    F_COVER,
    F_FAXDOC,
    F_COMMENT,
    F_OCR,
};
struct FieldDef {
    Field field;
    const char* label;
};
// Six entries to a side, because make_detail builds columns of exactly six items. The position in
// the array is the line in the pane.
constexpr FieldDef kTxLeft[6] = {{F_LOG, "Log"},     {F_DURATION, "Duration"},
                                 {F_PAGES, "Pages"}, {F_SENT, "Sent"},
                                 {F_SPEED, "Speed"}, {F_RESOLUTION, "Resolution"}};
constexpr FieldDef kTxRight[6] = {{F_STATUS, "Status"},       {F_PHONE, "Phone"},
                                  {F_REMOTEID, "Remote ID"},  {F_COVER, "Cover page"},
                                  {F_FAXDOC, "Fax document"}, {F_COMMENT, "Comments"}};
constexpr FieldDef kRxLeft[6] = {
    {F_LOG, "Log"},          {F_DURATION, "Duration"},   {F_RESOLUTION, "Resolution"},
    {F_OCR, "OCR filename"}, {F_FAXDOC, "Fax document"}, {F_COMMENT, "Comments"}};
// The F_NONE entries pad the side to six. Their controls get ids outside the field range, and
// set_value and layout pass them over.
constexpr FieldDef kRxRight[6] = {{F_STATUS, "Status"}, {F_SPEED, "Speed"}, {F_NONE, ""},
                                  {F_NONE, ""},         {F_NONE, ""},       {F_NONE, ""}};

struct Button {
    WORD command;
};
// The order is the order in the bar. Each command number doubles as the button's control id, which
// lets enable treat the menu item and the button alike.
constexpr WORD kButtons[6] = {CMD_PRINT_FAX, CMD_PRINT_LOG, CMD_SEARCH,
                              CMD_RESEND,    CMD_VIEW,      CMD_DELETE};

// ---- the suite's world of the list -------------------------------------------------------

class TableRows : public RowTable {
  public:
    // The table writes the count through the pointer. With no table the message goes nowhere and
    // the answer stays 0.
    LONG count() override {
        LONG n = 0;
        SendMessage(state().table, TM_GETCOUNT, 0, LPARAM(&n));
        return n;
    }
    bool append(const void* row) override { return send(TM_ADDRECORD, -1, row); }
    bool insert(LONG pos, const void* row) override { return send(TM_INSERTRECORD, pos, row); }
    bool remove(LONG pos) override { return send(TM_DELETERECORD, pos, nullptr); }
    bool read(LONG pos, void* row) override { return send(TM_GETRECORD, pos, row); }
    bool write(LONG pos, const void* row) override { return send(TM_SETRECORD, pos, row); }
    void clear() override { SendMessage(state().table, TM_DELETEALL, 0, 0); }
    // Asks for the number first, to size the buffer, and then has the table fill it with row
    // positions. With nothing selected the second message is skipped and an empty vector returned.
    std::vector<LONG> selected() override {
        LONG n = 0;
        SendMessage(state().table, TM_GETROWSELCOUNT, 0, LPARAM(&n));
        std::vector<LONG> out(size_t(std::max<LONG>(n, 0)));
        if (n > 0) SendMessage(state().table, TM_GETROWSEL, WPARAM(n), LPARAM(out.data()));
        return out;
    }
    void clear_selection() override { SendMessage(state().table, TM_CLEARROWSEL, 0, 0); }
    // With add false the row becomes the sole selection; with add true it joins the rows already
    // selected, as the search needs.
    void select(LONG pos, bool add) override {
        if (!add) clear_selection();
        TableCellRef ref{0, pos, 1, nullptr};
        SendMessage(state().table, TM_SELECTROW, 0, LPARAM(&ref));
    }

  private:
    // Shared by the calls that name one record. The table answers 0 for success, which becomes
    // true here. The cast drops const because the same reference structure carries rows in both
    // directions; the table fills the row just for TM_GETRECORD.
    static bool send(UINT msg, LONG pos, const void* row) {
        if (!state().table) return false;
        TableCellRef ref{0, pos, 0, const_cast<void*>(row)};
        return SendMessage(state().table, msg, 0, LPARAM(&ref)) == 0;
    }
};

// Reads the document directory from the profile and makes sure it ends in a backslash, so callers
// can append a bare file name. An empty setting stays empty, which leaves the name relative to the
// current directory.
std::string doc_dir() {
    char d[81] = "";
    GETKSPROFILEITEM(d, 442, 80);
    d[80] = 0;
    std::string s = d;
    if (!s.empty() && s.back() != '\\') s += '\\';
    return s;
}

// Pads the job number to five digits, enough for the largest WORD: job 12 with TNV gives
// CVR00012.TNV, which fits the eight plus three characters of a DOS name.
std::string cover_file(WORD job, const char* ext) {
    char n[20];
    std::snprintf(n, sizeof n, "CVR%05u.%s", unsigned(job), ext);
    return doc_dir() + n;
}

// Gives the list its access to fax documents, so that LogList can delete or test them without
// calling the suite directly.
class SuiteDocs : public Documents {
  public:
    int16_t remove(DWORD label) override { return DELETEFAXDOC(label, state().main); }
    // Bit 0x80 of the status marks a queued document. A document that cannot be read counts as not
    // queued.
    bool queued(DWORD label) override {
        FaxDocRecord d{};
        return GETFAXDOC(label, &d, 0) == 0 && (d.wStatus & 0x80);
    }
    // Does nothing in the receive log, where cover pages are not handled.
    void remove_cover_thumbnail(WORD job) override {
        if constexpr (!kRx) dos::delete_file(cover_file(job, "TNV"));
    }
};

// An entry of the CAS driver, loaded on first use.
template <class F> F cas_entry(const char* name, F) {
    // The unnamed second parameter serves only to deduce the function type from the address passed
    // in. Each type gets its own static handle. LoadLibrary reports errors as values below 32, so
    // such a result is not kept and the next call tries again; callers must test the returned
    // pointer for null.
    static HINSTANCE lib = 0;
    if (!lib) {
        const HINSTANCE h = LoadLibrary("KSCASDRV.DLL");
        if (h >= HINSTANCE(32)) lib = h;
    }
    return lib ? reinterpret_cast<F>(GetProcAddress(lib, name)) : nullptr;
}

// Reaches the CAS driver by name at run time. If the library or the entry cannot be found, the
// delete calls return 0 and nothing is sent to the driver.
class SuiteCas : public CasLink {
  public:
    bool present() override { return ISCAS() != 0; }
    int16_t delete_one(WORD job) override {
        auto f = cas_entry("DELETEALOGFROMCAS", &DELETEALOGFROMCAS);
        return f ? f(state().main, job, kRx ? 1 : 0) : 0;
    }
    int16_t delete_all() override {
        auto f = cas_entry("DELETEALLLOGSFROMCAS", &DELETEALLLOGSFROMCAS);
        return f ? f(state().main, kRx ? 1 : 0) : 0;
    }
};

// Returns the date and time as packed words, zero if the call leaves them unset. They are in the
// form the search criteria and the schedule tests use.
class SuiteClock : public Clock {
  public:
    WORD today() override {
        WORD d = 0;
        GETDATE(&d);
        return d;
    }
    WORD now() override {
        WORD t = 0;
        GETTIME(&t);
        return t;
    }
};

// The buffer holds 300 bytes and longer results are cut. The arguments go to snprintf unchecked,
// so their types must match the format, hence the casts to unsigned at the callers.
std::string fmt(const char* f, auto... args) {
    char b[300];
    std::snprintf(b, sizeof b, f, args...);
    return b;
}

void box(const std::string& s, UINT flags = MB_OK | MB_ICONEXCLAMATION) {
    MessageBox(state().main, s.c_str(), T.title, flags);
}

// For the fixed arrays of a record: stops at the first null or at the array's end, so a completely
// filled field needs no terminator.
std::string field_text(const char* f, size_t n) {
    return std::string(f, strnlen(f, n));
}

// An empty result stands for both no document and a document that could not be read.
std::string doc_name(DWORD label) {
    if (!label) return "";
    FaxDocRecord d{};
    if (GETFAXDOC(label, &d, 0) != 0) return "";
    return field_text(d.szName, sizeof d.szName);
}

// Fields without a control in this log, such as the OCR name in the transmit log, are set without
// effect, so fill_detail need not know which log it serves.
void set_value(State& s, Field f, const std::string& v) {
    if (f >= 0) SetDlgItemText(s.values, IDC_VALUE_FIRST + int(f), v.c_str());
}

// Job number 0 stands for no record. show_current resets the record to zeros before it tries to
// load one.
bool has_record(const State& s) {
    return s.current.JOB != 0;
}

// ---- start-up -------------------------------------------------------------------------

void default_columns(State& s) {
    // The columns from kVisible on are set up too, though hidden, because the table is created
    // with all kColumns of them.
    for (int i = 0; i < kColumns; ++i) {
        const ColumnDef& c = column_def(i);
        TableColumnDesc& d = s.defaults[i];
        d = TableColumnDesc{};
        d.Type = TCT_TEXT;
        d.EditMode = 1;
        d.Width = c.width;
        d.Visible = i < kVisible ? 1 : 0;
        d.FieldOffset = c.offset;
        d.FieldSize = c.size;
        std::snprintf(d.Title, sizeof d.Title, "%s", c.title);
        // The working columns start as copies; the defaults stay unchanged, since apply_layout
        // picks from them by column id.
        s.cols[i] = d;
        // Holds the command id of the column at each display position, so the first visible
        // columns start as CMD_COL_FIRST, CMD_COL_FIRST + 1 and so on.
        s.order[i] = WORD(i < kVisible ? CMD_COL_FIRST + i : 0);
    }
}

// Has to pass before apply_layout, which subtracts CMD_COL_FIRST from each id and uses the result
// as an array index.
bool layout_usable(const TableLayout& l) {
    if (l.NumColumns != kVisible) return false;
    for (int i = 0; i < kVisible; ++i)
        if (l.Column[i][0] < CMD_COL_FIRST || l.Column[i][0] > CMD_COL_LAST) return false;
    return true;
}

// The layout's columns are (id, visible, width) in display order.
void apply_layout(State& s, const TableLayout& l) {
    HMENU menu = GetMenu(s.main);
    // A first pass over all ids before anything changes: a layout with a duplicate is dropped
    // whole, and the defaults stay in force for columns, grid and sort.
    bool seen[kVisible]{};
    for (int i = 0; i < kVisible; ++i) {
        const WORD id = WORD(l.Column[i][0]);
        if (seen[id - CMD_COL_FIRST]) return; // a column twice: not ours
        seen[id - CMD_COL_FIRST] = true;
    }
    for (int i = 0; i < kVisible; ++i) {
        const WORD id = WORD(l.Column[i][0]);
        // Taken by id, not by position. A layout that starts with id CMD_COL_FIRST + 4, visible,
        // width 20 puts the transmit log's To column first at width 20.
        s.cols[i] = s.defaults[id - CMD_COL_FIRST];
        s.cols[i].Visible = l.Column[i][1] ? 1 : 0;
        // Widths from 1 to 199 are accepted; any other value keeps the default width, so a damaged
        // setting cannot make a column vanish.
        if (l.Column[i][2] > 0 && l.Column[i][2] < 200) s.cols[i].Width = WORD(l.Column[i][2]);
        s.order[i] = id;
        CheckMenuItem(menu, id, MF_BYCOMMAND | (s.cols[i].Visible ? MF_CHECKED : MF_UNCHECKED));
    }
    // Only noted here. init_instance draws the grid once the table exists.
    if (l.Style >= CMD_GRID_NONE && l.Style <= CMD_GRID_BOTH) s.grid = WORD(l.Style);
    // Key and direction are taken together or not at all. The old pair is unchecked before the new
    // one is checked, which keeps one mark in each menu group.
    if (l.SortBy >= CMD_SORT_FIRST && l.SortBy <= CMD_SORT_LAST &&
        (l.Direction == CMD_ASCENDING || l.Direction == CMD_DESCENDING)) {
        CheckMenuItem(menu, s.sort[0], MF_BYCOMMAND | MF_UNCHECKED);
        CheckMenuItem(menu, s.sort[1], MF_BYCOMMAND | MF_UNCHECKED);
        s.sort[0] = WORD(l.SortBy);
        s.sort[1] = WORD(l.Direction);
        CheckMenuItem(menu, s.sort[0], MF_BYCOMMAND | MF_CHECKED);
        CheckMenuItem(menu, s.sort[1], MF_BYCOMMAND | MF_CHECKED);
    }
}

// Sets the order in which the database delivers records, so it has to run before rows are loaded.
// A combination without a tag falls back to date and time ascending.
void set_tag(const State& s) {
    const char* tag = sort_tag(kKind, s.sort[0], s.sort[1]);
    if (!tag) tag = "DateTime+";
    if constexpr (kRx)
        SETRXLOGTAG(tag);
    else
        SETTXLOGTAG(tag);
}

// The control bar: the six buttons, then the total above the selection text.
bool make_control_bar(State& s) {
    progkit::BarButton buttons[6];
    for (int i = 0; i < 6; ++i)
        buttons[i] = {kButtons[i], kButtons[i]};
    progkit::fill_buttons(s.bar_items, s.bar_rows, buttons, 6);
    // Items 6 and 7 form the last group of the bar: two labels stacked, where each of the first
    // six groups is a single button.
    s.bar_items[6] = progkit::bar_label(IDC_TOTAL, 60);
    s.bar_items[6].Y = 5;
    s.bar_items[6].Gap = 4;
    s.bar_items[7] = progkit::bar_label(IDC_SELECTION, 150);
    s.bar_rows[6] = {2, &s.bar_items[6]};
    // Applied to all items at the end, after the helper functions have filled in their styles.
    for (RowColumnItem& it : s.bar_items)
        it.Style |= WS_VISIBLE;
    WORD w = 0;
    s.bar = CREATEROWCOLUMN(s.main, s.instance, s.font, IDC_BAR, 7, s.bar_rows, &w, &s.bar_height,
                            0, 0x2000);
    return s.bar != 0;
}

bool make_detail(State& s) {
    RowColumnItem title{};
    title.Type = RCI_LABEL;
    title.Id = 1;
    title.X = 4;
    title.Y = 2;
    title.Width = 300;
    title.Style = WS_VISIBLE;
    // Static, so that item and row outlive this function along with the control made from them.
    static RowColumnItem title_item;
    title_item = title;
    static RowColumnRow title_row;
    title_row = {1, &title_item};
    WORD tw = 0;
    s.title = CREATEROWCOLUMN(s.main, s.instance, s.bold, IDC_TITLE, 1, &title_row, &tw,
                              &s.title_height, 0, 0);
    if (!s.title) return false;
    SetDlgItemText(s.title, 1, T.detail_title);
    const FieldDef* left = kRx ? kRxLeft : kTxLeft;
    const FieldDef* right = kRx ? kRxRight : kTxRight;
    const FieldDef* sides[2] = {left, right};
    // Four columns of six: labels and values of the left side, then labels and values of the
    // right. Dividing the column by two gives the side, and an odd column holds values.
    for (int col = 0; col < 4; ++col) {
        const FieldDef* side = sides[col / 2];
        for (int i = 0; i < 6; ++i) {
            RowColumnItem& it = s.value_items[col * 6 + i];
            it = RowColumnItem{};
            const Field f = side[i].field;
            // Document name and comments are the two values a user can change, and commit_edits
            // stores them.
            const bool edit = col % 2 == 1 && (f == F_FAXDOC || f == F_COMMENT);
            it.Type = edit ? RCI_EDIT : RCI_LABEL;
            // Labels are numbered by place: 200 to 205 on the left and 212 to 217 on the right.
            // Values are numbered by field, and padding entries by place from 250, so the third
            // line on the right of the receive log gets 250 + 18 + 2 = 270.
            it.Id = int16_t(col % 2 == 0 ? 200 + col * 6 + i
                                         : (f >= 0 ? IDC_VALUE_FIRST + int(f) : 250 + col * 6 + i));
            it.X = col == 0 ? 4 : 0;
            it.Y = i == 0 ? 2 : 0;
            it.Width = int16_t(col % 2 == 0 ? 80 : (col == 1 && !kRx ? 110 : 160));
            it.Height = 16;
            it.Gap = 4;
            it.Style = WS_VISIBLE | (edit ? ES_AUTOHSCROLL | WS_BORDER : 0);
        }
        s.value_rows[col] = {6, &s.value_items[col * 6]};
    }
    s.values = CREATEROWCOLUMN(s.main, s.instance, s.font, IDC_VALUES, 4, s.value_rows,
                               &s.values_width, &s.values_height, 0, 0);
    if (!s.values) return false;
    for (int col = 0; col < 4; col += 2)
        for (int i = 0; i < 6; ++i)
            SetDlgItemText(s.values, 200 + col * 6 + i, sides[col / 2][i].label);
    // The limits match the buffers in commit_edits, which read 101 and 41 bytes including the
    // terminator.
    SendDlgItemMessage(s.values, IDC_VALUE_FIRST + int(F_COMMENT), EM_LIMITTEXT, 100, 0);
    SendDlgItemMessage(s.values, IDC_VALUE_FIRST + int(F_FAXDOC), EM_LIMITTEXT, 40, 0);
    return true;
}

bool make_thumbnail(State& s) {
    // The width, and the heights 142 and 24 below, are repeated in layout, which moves the same
    // two windows; a change here has to be made there as well.
    const int w = kRx ? 110 : 114;
    s.thumb = CreateWindow("KS_ThumbNailView", "", WS_CHILD | WS_VISIBLE | 0x10, 0, 0, w, 142,
                           s.main, HMENU(IDC_THUMB), s.instance, nullptr);
    s.director = CreateWindow("KS_Director", "", WS_CHILD | WS_VISIBLE, 0, 142, w, 24, s.main,
                              HMENU(IDC_DIRECTOR), s.instance, nullptr);
    if (!s.thumb || !s.director) return false;
    SendMessage(s.thumb, TNVM_SETDIRECTOR, WPARAM(s.director), 0);
    // Title and values together as high as the thumbnail column.
    if (s.title_height + s.values_height < 166) s.values_height = WORD(166 - s.title_height);
    return true;
}

void table_error() {
    MessageBox(GetFocus(), T.grid_error, T.title, MB_OK | MB_ICONSTOP);
}

} // namespace

// The window procedure, the table callback and the dialog procedures have no other route to the
// program's data, so all of them share this one object.
State& state() {
    static State s;
    return s;
}

// Creates the objects through which LogList reaches database, table, documents and driver. They
// must outlive the list, which is given references to them.
void make_world(State& s) {
    s.store = suite_store(kKind);
    s.rows = std::make_unique<TableRows>();
    s.docs = std::make_unique<SuiteDocs>();
    s.cas = std::make_unique<SuiteCas>();
    s.clock = std::make_unique<SuiteClock>();
}

// The driver reports each record by a message to the main window, and main_proc accepts those just
// while cas_intake is set. The flag is therefore raised right around the scan call.
void cas_offline_scan(State& s) {
    if (!ISCAS()) return;
    auto scan = kRx ? cas_entry("ADDOFFLINECASRXLOGS", &ADDOFFLINECASRXLOGS)
                    : cas_entry("ADDOFFLINECASTXLOGS", &ADDOFFLINECASTXLOGS);
    if (!scan) return;
    // Compared after the scan, so a scan that added nothing leaves the table and the user's
    // position alone.
    const LONG before = s.list->live_total();
    s.cas_intake = true;
    scan(s.main);
    s.cas_intake = false;
    // New rows: the last one becomes current, as at start.
    if (s.list->live_total() != before) rebuild_table(s);
}

// The path is cut at 79 characters, even though the call may fill more of the buffer.
std::string profile_path() {
    char p[145] = "";
    GETKSPROFILEITEM(p, PROFILE_PATH_ITEM, 144);
    p[79] = 0;
    return p;
}

// Builds one message from the general text, the failed step and, if known, the two versions. When
// the class was not registered, no step is named.
void show_start_error(State& s, bool registered, int step) {
    std::string msg = T.init_error;
    // Indexed by the step numbers init_instance sets, so both must change together: 1 is the
    // window, 4 the font, 9 the database, 11 the table. The null entries are numbers without a
    // text.
    static const char* const steps[] = {
        nullptr,      T.step_window, T.log_changed,    T.doc_changed,   T.step_font, T.step_bar,
        T.step_title, T.step_values, T.step_thumbnail, T.step_database, nullptr,     T.step_table};
    if (registered && step > 0 && step < int(std::size(steps)) && steps[step])
        msg += std::string("\n") + steps[step];
    // The second member, the program's own version, is printed first, as the text demands. The
    // high byte is the main number: 0x0203 appears as 2.3.
    if (s.versions.first)
        msg += "\n\n" + fmt(T.versions, HIBYTE(s.versions.second), LOBYTE(s.versions.second),
                            HIBYTE(s.versions.first), LOBYTE(s.versions.first));
    MessageBox(0, msg.c_str(), nullptr, MB_TASKMODAL | MB_ICONERROR);
}

// A string that is not in the resources comes back empty.
std::string text(int id) {
    char b[256] = "";
    LoadString(state().instance, id, b, sizeof b);
    return b;
}

// Returns 0 on success. On failure the comma expression stores the step number and returns 1, and
// the caller then destroys the window and releases what was made so far.
int16_t init_instance(State& s, int show, int& step) {
    TableLayout l{};
    const bool use_layout =
        GETSETTING(&l, info(kKind).layout_type) == 0 && l.NumColumns == kVisible;
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = CW_USEDEFAULT, h = CW_USEDEFAULT;
    // The stored place is used if it fits the screen and has a real size; otherwise Windows
    // chooses. save_layout can store zeros when it has no size to keep, and this test filters them
    // out.
    if (use_layout && progkit::place_fits(l) && l.Size[2] > 0 && l.Size[3] > 0)
        x = l.Size[0], y = l.Size[1], w = l.Size[2], h = l.Size[3];
    s.accel = LoadAccelerators(s.instance, MAKEINTRESOURCE(IDA_LOG));
    s.main =
        CreateWindow(T.cls, T.title, WS_OVERLAPPEDWINDOW, x, y, w, h, 0, 0, s.instance, nullptr);
    if (!s.main) return step = 1, 1;
    char path[144] = "";
    if constexpr (kRx)
        GETRXLOGLISTFILE(path);
    else
        GETTXLOGLISTFILE(path);
    if (int16_t v = DCHECKDATABASEVERSION(path, GETFAXJOBAPIVERSION())) {
        // A result of 1 carries no version number, so none is shown. Any other nonzero value is
        // the version found in the database.
        if (v != 1) s.versions = {v, GETFAXJOBAPIVERSION()};
        return step = 2, 1;
    }
    if (int16_t v = CHECKFAXDOCDATABASEVERSION()) {
        if (v != 1) s.versions = {v, GETFAXDOCAPIVERSION()};
        return step = 3, 1;
    }
    s.font = progkit::helv_font(400);
    s.bold = progkit::helv_font(700);
    if (!s.font || !s.bold) return step = 4, 1;
    if (!make_control_bar(s)) return step = 5, 1;
    if (!make_detail(s)) return step = 6, 1;
    if (!make_thumbnail(s)) return step = 8, 1;
    LONG count = 0;
    if (s.store->total(&count) != 0) return step = 9, 1;
    // The defaults come first because apply_layout picks its columns from them, and the tag comes
    // after both, when the sort choice is final.
    default_columns(s);
    if (use_layout && layout_usable(l)) apply_layout(s, l);
    // Kept apart from the columns: the detail switch is taken over even if the column list was
    // refused.
    if (use_layout) {
        s.detail = l.Detail != 0;
        CheckMenuItem(GetMenu(s.main), CMD_DETAIL,
                      MF_BYCOMMAND | (s.detail ? MF_CHECKED : MF_UNCHECKED));
    }
    set_tag(s);
    s.config.Style = 0x08010180;
    s.config.CacheBytes = 40000;
    // Leaves room for growth: 200 records give a capacity of 5000, and 7000 records give 8000.
    s.config.Capacity = std::max<LONG>(5000, count + 1000);
    s.config.RecordSize = info(kKind).row_size;
    s.config.ColumnCount = kColumns;
    s.config.Columns = s.cols;
    s.config.Font = s.font;
    // Kept in the config because end_program has to free the instance thunk. Until s.list exists
    // the callback returns at once.
    s.config.Callback = TABLECALLBACK(MakeProcInstance(FARPROC(LOGTABLECALLBACK), s.instance));
    // The mode is known before the table exists: fetch mode is a cache table.
    const bool fetch = count > info(kKind).whole_max;
    if (fetch) s.config.Style |= TS_CACHE;
    // A cache table is told how many rows exist and fetches them on demand; otherwise the table
    // starts empty and the list adds the rows.
    s.config.RecordCount = fetch ? count : 0;
    s.table = CREATETABLE(s.main, 0, IDC_TABLE, &s.config);
    if (!s.table) return step = 11, 1;
    if (s.grid != CMD_GRID_NONE) {
        const WORD chosen = s.grid;
        // A new table has no grid lines, so the state is set to match before set_grid is asked to
        // change to the stored choice.
        s.grid = CMD_GRID_NONE;
        tabview::set_grid(s.main, chosen, s.table, &s.config, &s.grid,
                          {CMD_GRID_NONE, CMD_GRID_COLUMN, CMD_GRID_ROW, CMD_GRID_BOTH});
    }
    // Created after the table, since loading adds rows through s.rows, and those calls fail as
    // long as there is no table window.
    s.list = std::make_unique<LogList>(kKind, *s.store, *s.rows, *s.docs, *s.cas);
    if (s.list->load() != 0) return step = 9, 1;
    // The list can settle on fetch mode although the count did not call for it. The table then has
    // the wrong style and is made again as a cache table.
    if (s.list->fetch_mode() && !fetch) rebuild_table(s);
    const LONG rows = s.list->fetch_mode() ? s.list->live_total() : s.rows->count();
    RECT rc{};
    GetClientRect(s.main, &rc);
    layout(s, rc.right, rc.bottom);
    if (rows > 0) {
        // Starts on the last row: selected first, because show_current shows only selected rows.
        s.rows->select(rows - 1, false);
        SendMessage(s.table, TM_GOTORECORD, 0, rows - 1);
        show_current(s, rows - 1);
        for (int i = 0; i < 4; ++i)
            SendMessage(s.table, WM_VSCROLL, SB_LINEUP, 0);
    } else {
        show_current(s, 0);
    }
    refresh_total(s);
    ShowWindow(s.main, show);
    UpdateWindow(s.main);
    SetFocus(s.table);
    return 0;
}

void rebuild_table(State& s) {
    LONG count = 0;
    // If the count cannot be read, the present table stays as it is.
    if (s.store->total(&count) != 0) return;
    TableConfig c = s.config;
    // Column widths and visibility are read back from the old table before it is destroyed;
    // otherwise changes made with the mouse would be lost.
    SendMessage(s.table, TM_GETCONFIG, 0, LPARAM(&c));
    for (int i = 0; i < kColumns; ++i)
        SendMessage(s.table, TM_GETCOLUMN, WPARAM(i), LPARAM(&s.cols[i]));
    s.config.Style = c.Style;
    if (s.list && s.list->fetch_mode()) s.config.Style |= TS_CACHE;
    s.config.Columns = s.cols;
    s.config.Capacity = std::max<LONG>(5000, count + 1000);
    s.config.RecordCount = s.list && s.list->fetch_mode() ? s.list->live_total() : 0;
    // Asks the new table to start at the row that was on top, as last reported by the scroll
    // callback.
    s.config.FirstRecord = s.first_visible;
    DestroyWindow(s.table);
    s.table = CREATETABLE(s.main, 0, IDC_TABLE, &s.config);
    if (!s.table) return;
    // In whole mode the rows must be added again. In fetch mode the table asks for them through
    // TCB_FETCH.
    if (s.list && !s.list->fetch_mode()) s.list->refill();
    RECT rc{};
    GetClientRect(s.main, &rc);
    layout(s, rc.right, rc.bottom);
    const LONG rows = s.list->fetch_mode() ? s.list->live_total() : s.rows->count();
    // Row numbers may mean other records now, so the remembered one is dropped before a row is
    // selected.
    s.remembered = -1;
    if (rows > 0) {
        s.rows->select(rows - 1, false);
        SendMessage(s.table, TM_GOTORECORD, 0, rows - 1);
        show_current(s, rows - 1);
    } else {
        show_current(s, 0);
    }
    refresh_total(s);
    SetFocus(s.table);
}

// Serves both a normal end and a failed start, hence the tests for fonts, callback and list that
// may never have been made.
void end_program(State& s) {
    for (HFONT f : {s.font, s.bold})
        if (f) DeleteObject(f);
    s.font = s.bold = 0;
    progkit::free_button_bitmaps(s.bar_items, 6);
    TABLEUNINSTALL();
    // Freed after the table code is uninstalled, and by then the windows that could call it are
    // gone.
    if (s.config.Callback) FreeProcInstance(FARPROC(s.config.Callback));
    s.config.Callback = nullptr;
    Ctl3dUnregister(s.instance);
    CPRELEASEDEFAULTS();
    // Left to the end, when no window is left that could ask for rows while the database is
    // packed.
    if (s.list) s.list->pack_if_needed();
}

void save_layout(State& s) {
    TableLayout l{};
    // A minimized window reports the place of its icon, so the size stored earlier is carried over
    // instead. If there is none, zeros are stored and the next start lets Windows choose.
    if (s.minimized) {
        TableLayout stored{};
        if (GETSETTING(&stored, info(kKind).layout_type) == 0)
            std::memcpy(l.Size, stored.Size, sizeof l.Size);
    } else {
        RECT r{};
        GetWindowRect(s.main, &r);
        l.Size[0] = int16_t(r.left);
        l.Size[1] = int16_t(r.top);
        l.Size[2] = int16_t(r.right - r.left);
        l.Size[3] = int16_t(r.bottom - r.top);
    }
    l.NumColumns = kVisible;
    l.Style = int16_t(s.grid);
    l.Detail = s.detail ? 1 : 0;
    l.SortBy = int16_t(s.sort[0]);
    l.Direction = int16_t(s.sort[1]);
    for (int i = 0; i < kVisible; ++i) {
        // Starts from the program's own copy and is overwritten by the live table, so a missing
        // table still gives a usable layout.
        TableColumnDesc d = s.cols[i];
        if (s.table) SendMessage(s.table, TM_GETCOLUMN, WPARAM(i), LPARAM(&d));
        // Same triple that apply_layout reads: column id, visible flag, width, in display order.
        l.Column[i][0] = int16_t(s.order[i]);
        l.Column[i][1] = d.Visible ? 1 : 0;
        l.Column[i][2] = int16_t(d.Width);
    }
    SETSETTING(&l, info(kKind).layout_type);
}

void layout(State& s, int cx, int cy) {
    int top = 0, bottom = cy;
    // Keeps a control's place and height and pulls its right edge to 4 pixels before the limit: at
    // x 200 with a limit of 500 it becomes 296 wide. With 14 pixels or less left it is hidden, so
    // the width cannot turn negative.
    auto stretch = [](HWND canvas, int id, int right) {
        HWND c = GetDlgItem(canvas, id);
        if (!c) return;
        RECT r{};
        GetWindowRect(c, &r);
        POINT p{r.left, r.top};
        ScreenToClient(canvas, &p);
        const bool room = p.x + 14 < right;
        ShowWindow(c, room ? SW_SHOW : SW_HIDE);
        if (room) MoveWindow(c, p.x, p.y, right - 4 - p.x, r.bottom - r.top, TRUE);
    };
    if (s.bar) {
        // A window lower than the bar hides it, and the table then starts at the top edge.
        const bool show = cy >= s.bar_height;
        ShowWindow(s.bar, show ? SW_SHOW : SW_HIDE);
        if (show) {
            MoveWindow(s.bar, 0, 0, cx, s.bar_height, TRUE);
            stretch(s.bar, IDC_TOTAL, cx);
            stretch(s.bar, IDC_SELECTION, cx);
            top = s.bar_height;
        }
    }
    const int pane = s.title_height + s.values_height;
    // The pane appears only if at least 20 pixels remain for the table. With a height of 500, a
    // bar of 40 and a pane of 166, the pane starts at 334 and the table gets 294.
    const bool detail = s.detail && s.values && cy - top >= pane + 20;
    const int t = kRx ? 110 : 114;
    for (HWND w : {s.title, s.values, s.thumb, s.director})
        if (w) ShowWindow(w, detail ? SW_SHOW : SW_HIDE);
    if (detail) {
        bottom = cy - pane;
        MoveWindow(s.thumb, 2, bottom + 2, t, 142, TRUE);
        MoveWindow(s.director, 2, bottom + 144, t, 24, TRUE);
        MoveWindow(s.title, t + 4, bottom, cx - t - 4, s.title_height, TRUE);
        MoveWindow(s.values, t + 4, bottom + s.title_height, cx - t - 4, s.values_height, TRUE);
        // The values of the right column reach the window's edge.
        for (const FieldDef& f : kRx ? kRxRight : kTxRight)
            if (f.field >= 0) stretch(s.values, IDC_VALUE_FIRST + int(f.field), cx - t - 4);
    }
    // The height is held at 0 when bar and pane leave no room.
    if (s.table) MoveWindow(s.table, 0, top, cx, bottom > top ? bottom - top : 0, TRUE);
}

void refresh_total(State& s) {
    // The receive log held whole in the table counts the table's rows; the other cases use the
    // list's count of live records.
    const LONG n = kRx ? (s.list->fetch_mode() ? s.list->live_total() : s.rows->count())
                       : s.list->live_total();
    SetDlgItemText(s.bar, IDC_TOTAL, fmt("Total: %u", unsigned(n)).c_str());
}

namespace {

// Menu item and button share one id, so one call keeps them in step. Commands without a button
// change just the menu.
void enable(State& s, WORD id, bool on) {
    EnableMenuItem(GetMenu(s.main), id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    if (HWND b = GetDlgItem(s.bar, id)) EnableWindow(b, on);
}

// Run by show_current after each change of record, so menu, buttons and the selection text follow
// the same selection.
void command_state(State& s) {
    const LONG rows = s.list->fetch_mode() ? s.list->live_total() : s.rows->count();
    const size_t selected = s.rows->selected().size();
    const bool any = rows > 0 && selected > 0;
    // There is something to view or print if a document is attached or, in the transmit log, if a
    // cover page is flagged by bit 1 of CONTROL.
    const bool fax =
        any && has_record(s) && (s.current.FAXLABEL != 0 || (!kRx && (s.current.CONTROL & 1)));
    enable(s, CMD_DELETE, any);
    // Stays enabled for an empty receive log, and delete_all likewise goes on there without rows.
    enable(s, CMD_DELETE_ALL, rows > 0 || kRx);
    enable(s, CMD_SEARCH, rows > 0);
    enable(s, CMD_PRINT_LOG, rows > 0);
    enable(s, CMD_VIEW, fax);
    enable(s, CMD_PRINT_FAX, fax);
    // Resending works on one record. In the transmit log fax already implies a selection, so fewer
    // than two means exactly one.
    enable(s, CMD_RESEND, kRx ? selected == 1 && has_record(s) : fax && selected < 2);
    std::string sel = selected == 0   ? "No selection"
                      : selected == 1 ? "1 log selected"
                                      : fmt("%u logs selected", unsigned(selected));
    SetDlgItemText(s.bar, IDC_SELECTION, sel.c_str());
}

void fill_detail(State& s) {
    const FaxJobRecord& r = s.current;
    // All values are blanked first, so nothing of the previous record stays visible when there is
    // no record to show.
    for (int f = F_LOG; f <= F_OCR; ++f)
        set_value(s, Field(f), "");
    if (!has_record(s)) return;
    set_value(s, F_LOG,
              r.RETRY && !kRx ? fmt("%u.%u", unsigned(r.JOB), unsigned(r.RETRY))
                              : fmt("%u", unsigned(r.JOB)));
    // Seconds become minutes and seconds: 125 gives 2:05.
    set_value(s, F_DURATION, fmt("%u:%02u", unsigned(r.DURATION / 60), unsigned(r.DURATION % 60)));
    // A retry that sent only the remaining pages: with PAGE1 3, PAGES 5 and PAGEDONE 4 the pages
    // read 3 - 5 and the number sent is 4 - 3 + 1 = 2.
    if ((r.CONTROL & 0x200) && r.PAGE1 != 1) {
        set_value(s, F_PAGES,
                  fmt("%u - %u (%s)", unsigned(r.PAGE1), unsigned(r.PAGES), "Retry unsent"));
        set_value(s, F_SENT, fmt("%u", unsigned(r.PAGEDONE - r.PAGE1 + 1)));
    } else {
        set_value(s, F_PAGES, fmt("%u", unsigned(r.PAGES)));
        set_value(s, F_SENT, fmt("%u", unsigned(r.PAGEDONE)));
    }
    // Speed is shown for ports 1 to 4. Any other port is shown as CAS in the transmit log and left
    // blank in the receive log.
    const bool on_port = r.PORT >= 1 && r.PORT <= 4;
    set_value(s, F_SPEED, on_port ? fmt("%u", unsigned(r.SPEED)) : (kRx ? "" : "CAS"));
    set_value(s, F_RESOLUTION, r.RESOLUTION == 1 || r.RESOLUTION == 200 ? "Fine" : "Normal");
    char err[300] = ""; // the error texts fill up to 300 bytes
    if constexpr (kRx)
        GETRECVFAXERRORSTRING(r.STATUS, err);
    else
        GETSENDFAXERRORSTRING(r.STATUS, err);
    set_value(s, F_STATUS, fmt("0x%04x: ", unsigned(r.STATUS)) + err);
    set_value(s, F_PHONE, field_text(r.PHONE, sizeof r.PHONE));
    set_value(s, F_REMOTEID, field_text(r.REMOTEID, sizeof r.REMOTEID));
    set_value(s, F_COVER, (r.CONTROL & 1) ? "Yes" : "No");
    set_value(s, F_OCR, field_text(r.FILENAME, sizeof r.FILENAME));
    set_value(s, F_FAXDOC, doc_name(r.FAXLABEL));
    set_value(s, F_COMMENT, field_text(r.COMMENT, sizeof r.COMMENT));
    // Clears the edit flags after the program's own writing, so that commit_edits reacts to the
    // user's changes alone.
    for (Field f : {F_FAXDOC, F_COMMENT})
        SendDlgItemMessage(s.values, IDC_VALUE_FIRST + int(f), EM_SETMODIFY, 0, 0);
}

void reset_thumb(State& s, const char* t) {
    SendMessage(s.thumb, TNVM_RESET, 0, LPARAM(t));
    SendMessage(s.thumb, TNVM_SETDIRTEXT, 0, LPARAM(""));
}

// Remembers in shown_label and shown_cover what the view holds, so that moving between records of
// one document does not load it again.
void fill_thumbnail(State& s) {
    const FaxJobRecord& r = s.current;
    if (!has_record(s)) {
        reset_thumb(s, "No selection");
        s.shown_label = 0;
        s.shown_cover = false;
        return;
    }
    const bool cover = !kRx && (r.CONTROL & 1);
    bool ok = true;
    if (cover) {
        const std::string tnv = cover_file(r.JOB, "TNV");
        // The thumbnail file is made on first need by creating the cover page. The page file that
        // comes with it is removed at once, whether creation worked or not.
        if (!dos::file_exists(tnv)) {
            const std::string cvr = cover_file(r.JOB, "CVR");
            ok = CREATECOVERPAGE(&r, cvr.c_str()) == 0;
            dos::delete_file(cvr);
            if (!ok) MessageBox(s.main, kCoverError, T.title, MB_OK | MB_ICONSTOP);
        }
        if (ok) {
            if (s.shown_cover && s.shown_label == r.FAXLABEL) {
                ok = REPLACEFILEPAGEKSTHUMBS(s.thumb, 1, cover_file(r.JOB, "CVR").c_str(), 1) >= 0;
            } else {
                // The cover is opened first and the document's pages are added after it, so the
                // cover is page 1.
                ok = SendMessage(s.thumb, TNVM_OPENFILE, 0, LPARAM(tnv.c_str())) == 0;
                if (ok && r.FAXLABEL) ok = ADDFAXDOCKSTHUMBS(s.thumb, r.FAXLABEL) >= 0;
            }
        }
    } else if (r.FAXLABEL) {
        // Opened again only if another document is shown or the same one has a cover in front of
        // it.
        if (r.FAXLABEL != s.shown_label || s.shown_cover)
            ok = SendMessage(s.thumb, TNVM_OPENFAXDOC, 0, LPARAM(r.FAXLABEL)) == 0;
    } else {
        reset_thumb(s, "");
    }
    if (!ok) reset_thumb(s, kRx ? T.thumb_error : "");
    // After a failure the label is recorded as 0, so the next record with a document tries to open
    // it instead of trusting an empty view.
    s.shown_label = ok ? r.FAXLABEL : 0;
    s.shown_cover = ok && cover;
}

} // namespace

// Stores the two editable values of the current record. It must run before s.current changes, or
// the text would go to the wrong record; the table callback, resend and WM_DESTROY call it for
// that reason.
void commit_edits(State& s) {
    if (!has_record(s) || !s.values) return;
    HWND doc = GetDlgItem(s.values, IDC_VALUE_FIRST + int(F_FAXDOC));
    HWND comment = GetDlgItem(s.values, IDC_VALUE_FIRST + int(F_COMMENT));
    char b[128] = "";
    if (doc && SendMessage(doc, EM_GETMODIFY, 0, 0)) {
        // Cleared before saving, so a name that is refused is not tried again at the next call.
        SendMessage(doc, EM_SETMODIFY, 0, 0);
        GetWindowText(doc, b, 41);
        const std::string t = b;
        // A name is saved if there is a document, the text is more than spaces and it differs from
        // the present name. A comment, by contrast, may be emptied.
        if (s.current.FAXLABEL && t.find_first_not_of(' ') != std::string::npos &&
            t != doc_name(s.current.FAXLABEL))
            SETFAXNAME(s.current.FAXLABEL, b, s.main);
    }
    if (comment && SendMessage(comment, EM_GETMODIFY, 0, 0)) {
        SendMessage(comment, EM_SETMODIFY, 0, 0);
        GetWindowText(comment, b, 101);
        if (std::string(b) != field_text(s.current.COMMENT, sizeof s.current.COMMENT)) {
            if constexpr (kRx)
                SETRXLOGCOMMENT(s.current.JOB, b);
            else
                SETTXLOGCOMMENT(s.current.JOB, s.current.RETRY, b);
            // Keeps the copy in memory equal to the database, so the same text is not seen as a
            // change next time.
            std::snprintf(s.current.COMMENT, sizeof s.current.COMMENT, "%s", b);
        }
    }
}

void show_current(State& s, LONG row) {
    // The row asked for counts only if it is selected. With rows 4 and 7 selected, 7 stays 7 but 9
    // becomes 4. With no selection there is no record, which is why callers may pass 0 to empty
    // the pane.
    std::vector<LONG> sel = s.rows->selected();
    const bool picked = std::find(sel.begin(), sel.end(), row) != sel.end();
    if (!picked && !sel.empty()) row = sel.front();
    // Reset first, so a row that cannot be read leaves no record rather than the old one.
    s.current = FaxJobRecord{};
    s.current_row = -1;
    if (picked || !sel.empty()) {
        alignas(8) FaxJobRecord r{};
        if (s.list->record_of_row(row, &r)) {
            s.current = r;
            s.current_row = row;
        }
    }
    // A hidden pane is not filled, which saves the work; CMD_DETAIL calls this again when the pane
    // comes back.
    if (s.detail) {
        fill_detail(s);
        fill_thumbnail(s);
    }
    command_state(s);
}

// ---- commands -------------------------------------------------------------------------------

namespace {

// Common end of manual deletion: reports the errors, then either makes the table anew, which also
// picks a row and updates the total, or selects the row the list suggests.
void after_change(State& s, const LogList::DeleteResult& res) {
    for (const std::string& e : res.errors)
        box(e);
    if (res.rebuild) {
        rebuild_table(s);
        return;
    }
    const LONG rows = s.list->fetch_mode() ? s.list->live_total() : s.rows->count();
    s.remembered = -1;
    if (rows > 0 && res.select >= 0) {
        s.rows->select(res.select, false);
        refresh_total(s);
        show_current(s, res.select);
    } else {
        refresh_total(s);
        show_current(s, 0);
    }
}

void delete_rows(State& s) {
    const std::vector<LONG> sel = s.rows->selected();
    if (sel.empty()) return;
    std::string q;
    // A single selected record is named by its number; several are just counted. The retry form is
    // for the transmit log.
    if (sel.size() == 1 && has_record(s))
        q = s.current.RETRY && !kRx
                ? fmt(T.delete_retry, unsigned(s.current.JOB), unsigned(s.current.RETRY))
                : fmt(T.delete_one, unsigned(s.current.JOB));
    else
        q = fmt(T.delete_many, unsigned(sel.size()));
    const int16_t choice = DELETELOGDIALOGBOX(s.main, q.c_str());
    if (choice == DELETE_CANCEL) return;
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    // The answer from the box is passed on to the list, which decides by it what to delete besides
    // the rows.
    after_change(s, s.list->delete_rows(sel, WORD(choice)));
    SetCursor(old);
}

void delete_all(State& s) {
    const LONG rows = s.list->fetch_mode() ? s.list->live_total() : s.rows->count();
    s.remembered = -1;
    if (rows == 0 && !kRx) return;
    // Asked first: the CAS events go only with the log.
    const int16_t choice = DELETELOGDIALOGBOX(s.main, T.delete_all);
    if (choice == DELETE_CANCEL) return;
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    after_change(s, s.list->delete_all(WORD(choice)));
    SetCursor(old);
}

void view(State& s) {
    if (!has_record(s)) return;
    // A double click posts this command whatever the menu shows, so the gray state is tested here
    // too.
    if (GetMenuState(GetMenu(s.main), CMD_VIEW, MF_BYCOMMAND) & MF_GRAYED) return;
    FaxJobRecord r = s.current; // a copy: the view's mark goes to the row shown
    std::string args;
    if (!kRx && (r.CONTROL & 1)) {
        const std::string cvr = cover_file(r.JOB, "CVR");
        // If the cover cannot be made, the document is shown without it; if there is no document
        // either, nothing is left to show.
        if (CREATECOVERPAGE(&r, cvr.c_str()) == 0) {
            args = viewer_arguments(cvr, r.FAXLABEL);
        } else {
            MessageBox(s.main, kCoverError, T.title, MB_OK | MB_ICONSTOP);
            if (!r.FAXLABEL) return;
            args = viewer_arguments("", r.FAXLABEL);
        }
    } else {
        args = viewer_arguments("", r.FAXLABEL);
    }
    // INVOKEMODULE takes a writable string, so the arguments are copied into a buffer with a null
    // added.
    std::vector<char> a(args.begin(), args.end());
    a.push_back(0);
    INVOKEMODULE(s.main, "View Fax", nullptr, "KSVIEWER.EXE", 1, a.data());
    if constexpr (kRx) {
        // The first viewing of a reception is recorded in the database. The row and s.current
        // follow only if that succeeded, so the screen does not claim more than is stored.
        if (!r.WASVIEWED && s.current_row >= 0) {
            r.WASVIEWED = 1;
            if (UPDATERXLOG(r.JOB, &r) == 0) {
                std::vector<char> row(info(kKind).row_size);
                if (s.rows->read(s.current_row, row.data())) {
                    // The entry number is taken from the old row and given back to format_row,
                    // which otherwise would write the row without its link to the log.
                    const RowKeys k = row_keys(kKind, row.data());
                    format_row(kKind, r, k.entry, row.data());
                    s.rows->write(s.current_row, row.data());
                }
                s.current.WASVIEWED = 1;
            }
        }
    }
}

void resend(State& s) {
    // Pending edits are saved before the record is read, so a comment just typed goes along with
    // the new job.
    commit_edits(s);
    const std::vector<LONG> sel = s.rows->selected();
    if (sel.empty()) return;
    alignas(8) FaxJobRecord r{};
    if (!s.list->record_of_row(sel.front(), &r)) return;
    // The new job is made from a copy; the row and the current record stay as they are.
    if (CREATEFAXJOB(&r) == 0) {
        box("Unable to create new fax job.");
        return;
    }
    // The copy starts as a fresh job, not as a further attempt of the old one.
    r.RETRY = 0;
    if constexpr (kRx) std::snprintf(r.APPL, sizeof r.APPL, "%s", "Receive Log");
    if (DIALFAXDIALOGBOX(s.main, &r)) {
        // The job made above is confirmed with 1 once the user accepts the dialog, and with 0 if
        // it is cancelled. A running sender is told the job number; otherwise it is started.
        VALIDATEFAXJOB(r.JOB, 1);
        if (HWND sender = FindWindow("KesSendFax", nullptr))
            PostMessage(sender, WM_COMMAND, 5900, LPARAM(r.JOB));
        else
            INVOKEMODULE(s.main, "KesSendFax", nullptr, "KSSENDER.EXE", 7, nullptr);
    } else {
        VALIDATEFAXJOB(r.JOB, 0);
    }
}

// Page numbers count the cover as page 1 when there is one.
void print_record(State& s, FaxJobRecord& r, int from, int to, int copies) {
    std::string cover;
    if (!kRx && (r.CONTROL & 1)) {
        cover = cover_file(r.JOB, "CVR");
        if (CREATECOVERPAGE(&r, cover.c_str()) != 0) {
            MessageBox(s.main, kCoverError, T.title, MB_OK | MB_ICONSTOP);
            cover.clear();
            // Without the cover the range has to be mapped to the document's own pages. A range
            // that covered only the cover becomes empty.
            const PageRange p = pages_without_cover(from, to);
            if (p.empty() || !r.FAXLABEL) return; // the cover alone: nothing left to print
            from = p.from;
            to = p.to;
        }
    }
    if (from > to) return;
    HGLOBAL doc = CREATEPRINTDOC(1);
    if (!doc) return;
    SETPRINTITEM(doc, 0, LONG(r.FAXLABEL), cover.empty() ? nullptr : cover.c_str(), nullptr,
                 int16_t(from), int16_t(to), 29);
    SETPRINTDOCCOPIES(doc, int16_t(copies));
    SETPRINTDOCCONTROL(doc, 2);
    SETPRINTDOCSOURCE(doc, T.title);
    HWND pm = FindWindow("KSPrintManager", "Print Fax");
    // A print manager that is not running is started here, and pm stays null if that fails.
    if (!pm) pm = INVOKEMODULE(s.main, "KSPrintManager", "Print Fax", "KSPRINTR.EXE", 6, nullptr);
    // The print manager copies the pages and frees the document before the call returns.
    if (pm)
        SendMessage(pm, RegisterWindowMessage("KSM_PRINT_FAX"), WPARAM(doc), 0);
    else
        FREEPRINTDOC(doc);
    // SendMessage has returned by now, so the pages have been taken over and the temporary cover
    // file is no longer needed.
    if (!cover.empty()) dos::delete_file(cover);
}

// A negative page count from the document is treated as 0, and a cover adds one: three pages and a
// cover give 4.
int pages_of(const FaxJobRecord& r) {
    int pages = r.FAXLABEL ? std::max<int>(GETFAXPAGES(r.FAXLABEL, 0), 0) : 0;
    if (!kRx && (r.CONTROL & 1)) ++pages;
    return pages;
}

// One record goes through the printer dialog, with its pages as the range. Several are printed
// after one question, each complete and in one copy, and rows that cannot be read or have no pages
// are skipped.
void print_fax(State& s) {
    const std::vector<LONG> sel = s.rows->selected();
    if (sel.empty()) return;
    if (sel.size() == 1) {
        alignas(8) FaxJobRecord r{};
        if (!s.list->record_of_row(sel.front(), &r)) return;
        const int pages = pages_of(r);
        if (pages < 1) return;
        PRINTDLG pd{};
        pd.lStructSize = 52;
        pd.hwndOwner = s.main;
        pd.Flags = 0x00100004;
        pd.nFromPage = 1;
        pd.nToPage = UINT(pages);
        pd.nMinPage = 1;
        pd.nMaxPage = UINT(pages);
        pd.nCopies = 1;
        if (!SETUPPRINTER(s.main, &pd, kRx ? 0 : 4)) return;
        print_record(s, r, pd.nFromPage, pd.nToPage, pd.nCopies);
        return;
    }
    if (MessageBox(s.main, fmt(T.print_many, unsigned(sel.size())).c_str(), T.title,
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    for (LONG row : sel) {
        alignas(8) FaxJobRecord r{};
        if (!s.list->record_of_row(row, &r)) continue;
        const int pages = pages_of(r);
        if (pages > 0) print_record(s, r, 1, pages, 1);
    }
}

int16_t print_log(State& s, PRINTLOGSELECTCALLBACK select) {
    int16_t ids[kColumns]{};
    for (int i = 0; i < kVisible; ++i)
        ids[i] = int16_t(s.order[i]);
    // While this is set, new records are put aside in pending_added, so the rows do not change
    // under the running print.
    s.printing = true;
    const int16_t rc = PRINTLOG(s.main, kRx ? 2 : 1, s.table, ids, select, 0);
    s.printing = false;
    // Records announced while the print ran are taken now.
    std::vector<FaxJobRecord> pending;
    // Swapped into a local list, which leaves the shared one empty before the records are passed
    // back through command as if just announced.
    pending.swap(s.pending_added);
    for (const FaxJobRecord& r : pending)
        command(s, kRx ? CMD_RX_ADDED : CMD_TX_ADDED, LPARAM(&r));
    return rc;
}

// A rebuild already updates the total and the current row, so the total is refreshed separately
// only without one.
void added(State& s, const FaxJobRecord& r) {
    const LogList::Added a = s.list->added(r);
    if (a.table_error) table_error();
    if (a.rebuild) {
        rebuild_table(s);
        return;
    }
    refresh_total(s);
}

// An offline CAS record: a transmit row, or a received fax that becomes a document first.
void cas_record(State& s, const FaxJobRecord& in) {
    alignas(8) FaxJobRecord r = in;
    if constexpr (kRx) take_offline_reception(r, s.main);
    // The create call hands out the log number, 0 meaning failure. The record is then stored under
    // that number, and the row is added only after the insert succeeded.
    WORD n = 0;
    if constexpr (kRx)
        n = CREATERXLOG(nullptr);
    else
        n = CREATETXLOG(nullptr);
    if (!n) return;
    r.JOB = n;
    if constexpr (kRx) {
        if (INSERTRXLOG(n, &r) != 0) return;
    } else {
        if (INSERTTXLOG(n, &r) != 0) return;
    }
    added(s, r);
}

// The product help, KESTRO.HLP in the product directory (WINHELP.HLP for help on help).
std::string help_file() {
    char dir[81] = "";
    GETKSPROFILEITEM(dir, 202, 80);
    dir[80] = 0;
    std::string file = dir;
    if (!file.empty() && file.back() != '\\') file += '\\';
    return file + "KESTRO.HLP";
}

void help(State& s, UINT command, LPARAM data, bool on_help = false) {
    const std::string file = on_help ? "WINHELP.HLP" : help_file();
    // Noted so that WM_DESTROY tells the help program to close; without a successful start there
    // is nothing to close.
    if (WinHelp(s.main, file.c_str(), command, data))
        s.help_open = true;
    else
        MessageBox(s.main, "Cannot execute WINHELP program.", nullptr, MB_OK | MB_ICONEXCLAMATION);
}

// F1 held on a menu item: its help, or the box saying it has none.
void menu_help(State& s, WORD id) {
    const DWORD context =
        kRx ? progkit::menu_help_context(kRxMenuHelp, int(std::size(kRxMenuHelp)), id)
            : progkit::menu_help_context(kTxMenuHelp, int(std::size(kTxMenuHelp)), id);
    // A context of 0 means the id is not in the table.
    if (context)
        help(s, HELP_CONTEXT, LPARAM(context));
    else
        MessageBox(s.main, "Help is not available for this menu item.", T.title, MB_OK);
}

} // namespace

// Handles contiguous ranges of ids first, then single commands, and last the utilities table.
// Menu, accelerators, buttons, posted callbacks and announcements all arrive here.
LRESULT command(State& s, WORD id, LPARAM lp) {
    const bool range_col = id >= CMD_COL_FIRST && id <= CMD_COL_LAST;
    if (range_col) {
        tabview::show_column(s.main, id, s.table, s.cols, s.order, CMD_COL_FIRST, CMD_COL_LAST);
        return 0;
    }
    if (id >= CMD_GRID_NONE && id <= CMD_GRID_BOTH) {
        tabview::set_grid(s.main, id, s.table, &s.config, &s.grid,
                          {CMD_GRID_NONE, CMD_GRID_COLUMN, CMD_GRID_ROW, CMD_GRID_BOTH});
        return 0;
    }
    if (id >= CMD_SORT_FIRST && id <= CMD_SORT_LAST) {
        // The helper gets the sort state by address along with the id of the rebuild command; the
        // tag is then set from the state it leaves.
        tabview::set_sort_key(s.main, id, s.table, &s.config, s.cols, &s.sort[0], s.first_visible,
                              CMD_REBUILD);
        set_tag(s);
        return 0;
    }
    if (id == CMD_ASCENDING || id == CMD_DESCENDING) {
        tabview::set_sort_direction(s.main, id, s.table, &s.config, s.cols, s.sort, s.first_visible,
                                    CMD_REBUILD);
        set_tag(s);
        return 0;
    }
    switch (id) {
    case CMD_DELETE_KEY: {
        HWND f = GetFocus();
        // The accelerator has swallowed the key press. With the focus in an edit field of the pane
        // it is sent on to that field, so Delete removes a character there and log rows elsewhere.
        if (f && s.values && GetParent(f) == s.values) {
            SendMessage(f, WM_KEYDOWN, VK_DELETE, 0);
            SendMessage(f, WM_KEYUP, VK_DELETE, 0);
            return 0;
        }
        delete_rows(s);
        return 0;
    }
    case CMD_DELETE:
        delete_rows(s);
        return 0;
    case CMD_DELETE_ALL:
        delete_all(s);
        return 0;
    case CMD_VIEW:
        view(s);
        return 0;
    case CMD_RESEND:
        resend(s);
        return 0;
    case CMD_PRINT_FAX:
        print_fax(s);
        return 0;
    case CMD_PRINT_LOG:
        print_log(s, nullptr);
        return 0;
    case CMD_SEARCH:
        DialogBoxParam(s.instance, MAKEINTRESOURCE(200), s.main, DLGPROC(SELECTLOGDLGPROC), 0);
        return 0;
    case CMD_EXIT:
        SendMessage(s.main, WM_CLOSE, 0, 0);
        return 0;
    case CMD_DETAIL:
        s.detail = !s.detail;
        CheckMenuItem(GetMenu(s.main), CMD_DETAIL,
                      MF_BYCOMMAND | (s.detail ? MF_CHECKED : MF_UNCHECKED));
        {
            RECT rc{};
            GetClientRect(s.main, &rc);
            layout(s, rc.right, rc.bottom);
        }
        // The pane was not kept up to date while hidden, so it is filled now. With no current row,
        // 0 is passed and the selection decides.
        if (s.detail) show_current(s, s.current_row < 0 ? 0 : s.current_row);
        return 0;
    case CMD_AUTO_PRINT:
        // The dialog has already changed s.settings when it returns 1; only the profile remains to
        // be written. The delete setup below works the same way.
        if (DialogBoxParam(s.instance, MAKEINTRESOURCE(1060), s.main, DLGPROC(SETUPPRINTLOGDLGPROC),
                           LPARAM(&s.settings)) == 1)
            write_settings(s.settings, s.profile, info(kKind).section);
        return 0;
    case CMD_AUTO_DELETE:
        if (DialogBoxParam(s.instance, MAKEINTRESOURCE(1061), s.main,
                           DLGPROC(SETUPDELETELOGDLGPROC), LPARAM(&s.settings)) == 1)
            write_settings(s.settings, s.profile, info(kKind).section);
        return 0;
    case CMD_TAB: {
        HWND comment = GetDlgItem(s.values, IDC_VALUE_FIRST + int(F_COMMENT));
        // Moves between table and comment field: from the table to the comment, from anywhere else
        // back to the table.
        SetFocus(GetFocus() == s.table && comment ? comment : s.table);
        return 0;
    }
    case CMD_ABOUT:
        ABOUTDIALOGBOX(s.main, kRx ? 8 : 6);
        return 0;
    case CMD_HELP:
        help(s, HELP_CONTEXT, kRx ? 6124 : 6088);
        return 0;
    case 5031:
        help(s, HELP_INDEX, 0);
        return 0;
    case 5032:
        help(s, HELP_PARTIALKEY, LPARAM(""));
        return 0;
    case 5033:
        help(s, HELP_CONTEXT, 6832);
        return 0;
    case 5034:
        help(s, HELP_INDEX, 0, true);
        return 0;
    case 5035:
        help(s, HELP_CONTEXT, 6836);
        return 0;
    case 5036:
        help(s, HELP_CONTEXT, 6840);
        return 0;
    case CMD_REFRESH_TOTAL:
        refresh_total(s);
        return 0;
    case CMD_SHOW_CURRENT:
        show_current(s, LONG(lp));
        return 0;
    case CMD_REBUILD:
        rebuild_table(s);
        return 0;
    case CMD_TX_ADDED:
    case CMD_RX_ADDED: {
        // Each log takes its own kind of record and ignores the other, as well as a null pointer.
        if (id != (kRx ? CMD_RX_ADDED : CMD_TX_ADDED) || !lp) return 0;
        // The record is the sender's and valid during the call only: copied at once.
        alignas(8) FaxJobRecord r{};
        std::memcpy(&r, reinterpret_cast<const void*>(lp), sizeof r);
        // The copy waits until print_log has finished and is then passed through this case again.
        if (s.printing) {
            s.pending_added.push_back(r);
            return 0;
        }
        added(s, r);
        return 0;
    }
    case CMD_DOC_UNLINKED: {
        const DWORD label = DWORD(lp);
        if constexpr (kRx)
            REMOVEFAXDOCLINKINRXLOG(label);
        else
            REMOVEFAXDOCLINKINTXLOG(label);
        // Rows held in the table were built from the old records, so they are read again. In fetch
        // mode no refill is needed here.
        if (!s.list->fetch_mode()) s.list->refill();
        show_current(s, s.current_row < 0 ? 0 : s.current_row);
        return 0;
    }
    }
    const std::span<const Utility> utilities =
        kRx ? std::span<const Utility>(kRxUtilities) : std::span<const Utility>(kTxUtilities);
    // Reached by ids the switch did not handle. An id that is in neither place is ignored.
    for (const Utility& u : utilities) {
        if (u.command != id) continue;
        if (u.file)
            INVOKEMODULE(s.main, u.cls, u.title, u.file, 1, nullptr);
        else
            PHONEBOOKDIALOGBOX(s.main, 0);
        return 0;
    }
    return 0;
}

// Called whenever the queue is empty, so it does nothing but compare times unless a run is due.
// Before the list exists it returns at once.
void idle(State& s) {
    if (!s.list) return;
    AutoRuns runs{*s.list, *s.clock, s.profile, {}};
    runs.print = [&](const std::function<bool(const FaxJobRecord&)>&) {
        // The selection text is saved, at most 79 characters, replaced by the progress note and
        // put back after the print.
        const std::string kept = [&] {
            char b[80] = "";
            GetDlgItemText(s.bar, IDC_SELECTION, b, sizeof b);
            return std::string(b);
        }();
        SetDlgItemText(s.bar, IDC_SELECTION, "Automatic log printing in progress...");
        // Settings, day and time are frozen for the run, because LOGPRINTSELECTPROC is called
        // record by record and must judge them all alike.
        s.print_settings = s.settings;
        s.print_today = s.clock->today();
        s.print_now = s.clock->now();
        const int rc = print_log(s, LOGPRINTSELECTPROC);
        SetDlgItemText(s.bar, IDC_SELECTION, kept.c_str());
        return rc;
    };
    const WORD today = s.clock->today(), now = s.clock->now();
    const AutoLogSettings& st = s.settings;
    // Print comes before delete, so records due for both on the same pass are printed before they
    // are removed.
    if (due(0x1, st.Control, st.PrintDays, st.PrintWhen, st.LastPrintDate, today, now)) {
        HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
        runs.print_run(s.settings);
        SetCursor(old);
    }
    if (due(0x2, st.Control, st.DeleteDays, st.DeleteWhen, st.LastDeleteDate, today, now)) {
        HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
        SetDlgItemText(s.bar, IDC_SELECTION, "Automatic log deletion in progress...");
        const auto res = runs.delete_run(s.settings);
        SetCursor(old);
        // A rebuild refreshes total and current row by itself; otherwise both are done here, which
        // also replaces the progress text.
        if (res.rebuild)
            rebuild_table(s);
        else {
            refresh_total(s);
            show_current(s, 0);
        }
    }
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    State& s = state();
    switch (msg) {
    case WM_CREATE:
        // Set while CreateWindow is still running, so code called from messages during creation
        // already finds the window.
        s.main = hwnd;
        s.search = LogSearchCriteria{};
        // Packed date with the year since 1980 in the top bits, then month, then day: 13 << 9 | 1
        // << 5 | 1 is 6689, the first of January 1993. The first search thus starts early enough
        // to take in old records.
        s.search.from_date = WORD((1993 - 1980) << 9 | 1 << 5 | 1);
        s.search.to_date = s.clock->today();
        s.search.to_time = s.clock->now();
        return 0;
    case WM_SIZE:
        layout(s, LOWORD(lp), HIWORD(lp));
        return 0;
    case WM_ACTIVATE:
        // The high word tells whether the window is minimized; save_layout needs it to decide
        // which size to store.
        s.minimized = HIWORD(lp) != 0;
        break;
    case WM_SETFOCUS:
        if (s.table) SetFocus(s.table);
        return 0;
    // Saved here because the table, whose column widths are read back, still exists. DefWindowProc
    // then goes on with the closing.
    case WM_CLOSE:
    case WM_ENDSESSION:
        save_layout(s);
        break;
    case WM_DESTROY:
        // The pane's fields are still there when the parent gets this message, so the last edits
        // can be read.
        commit_edits(s);
        if (s.help_open) WinHelp(hwnd, help_file().c_str(), HELP_QUIT, 0);
        PostQuitMessage(0);
        return 0;
    case WM_SYSCOLORCHANGE:
        Ctl3dColorChange();
        break;
    case 4032:
        progkit::button_bitmap(HWND(wp), lp, s.bar_items, 6, s.table);
        return 0;
    case WM_ENTERIDLE:
        // Only sets a flag. The menu then sends the command of the item, and the WM_COMMAND case
        // turns it into help.
        if (progkit::f1_on_menu(hwnd, wp)) s.help_mode = true;
        return 0;
    case WM_COMMAND: {
        const WORD id = WORD(wp);
        if (id == NOTIFY_CAS_LOG) {
            // Only the CAS driver's offline scan of this window's start sends it.
            if (s.cas_intake && lp) cas_record(s, *reinterpret_cast<const FaxJobRecord*>(lp));
            return 0;
        }
        if (id == CMD_TX_ADDED || id == CMD_RX_ADDED || id == CMD_DOC_UNLINKED) {
            // From the transmit or receive program only, and only sent: the record lives in
            // the sender's call.
            if (!InSendMessage() || !FindWindow(T.sent_program_class, nullptr)) return 0;
        }
        if (!s.list) return 0;
        // An id that is not in the menu gives -1, so notifications and posted commands neither use
        // up the help mode nor open help.
        if (s.help_mode && GetMenuState(GetMenu(hwnd), id, MF_BYCOMMAND) != UINT(-1)) {
            s.help_mode = false;
            menu_help(s, id);
            return 0;
        }
        return command(s, id, lp);
    }
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

} // namespace kestro::logwin

using namespace kestro::logwin;

// The table calls this during its own work, so changes that would disturb it are posted to the
// main window and run after the return. Before the list exists nothing is handled.
EXPORT LONG CALLBACK LOGTABLECALLBACK(HWND, WORD code, LPARAM a, LPARAM b, LPARAM c) {
    State& s = state();
    if (!s.list) return 0;
    switch (code) {
    case TCB_AFTERMOVE: {
        const auto* target = reinterpret_cast<const TableCellRef*>(b);
        // A move to the row already remembered is ignored, which lets the program set s.remembered
        // first and then move the table without a second refresh.
        if (!target || target->Record < 0 || target->Record == s.remembered) return 0;
        // Done while s.current is still the record that was left, so its edits are stored with it.
        commit_edits(s);
        s.remembered = target->Record;
        PostMessage(s.main, WM_COMMAND, CMD_SHOW_CURRENT, LPARAM(target->Record));
        return 0;
    }
    case TCB_AFTERVSCROLL:
        s.first_visible = LONG(c);
        return 0;
    case TCB_FETCH:
        // Fills the table's buffer with rows a to b, one after another: for a = 100, row 102 goes
        // to twice the row size. The first row that cannot be read ends the fetch with 1.
        for (LONG n = LONG(a); n <= LONG(b); ++n)
            if (!s.list->fetch_row(n, reinterpret_cast<char*>(c) +
                                          size_t(n - a) * info(kKind).row_size))
                return 1;
        return 0;
    case TCB_DBLCLK:
        PostMessage(s.main, WM_COMMAND, CMD_VIEW, 0);
        return 0;
    case TCB_DRAGEND: {
        const size_t n = s.rows->selected().size();
        // Dragging can end with no row, which clears the record, or with several, which updates
        // count and commands around the current one. One row needs nothing here.
        if (n == 0) {
            s.current = FaxJobRecord{};
            s.remembered = -1;
            show_current(s, 0);
        } else if (n >= 2) {
            show_current(s, s.current_row);
        }
        return 0;
    }
    case TCB_COLUMNMOVED: {
        const int from = int(a), to = int(b);
        // Hidden columns do not take part, and the test also keeps the copies below inside the
        // visible range.
        if (from < 0 || to < 0 || from >= kVisible || to >= kVisible) return 0;
        const WORD id = s.order[from];
        const TableColumnDesc d = s.cols[from];
        // Takes one entry out and closes the gap by shifting those between. Moving 1 to 3 turns A
        // B C D into A C D B; moving 3 to 1 gives A D B C. The second case copies backward because
        // the ranges overlap.
        if (from < to) {
            std::copy(s.order + from + 1, s.order + to + 1, s.order + from);
            std::copy(s.cols + from + 1, s.cols + to + 1, s.cols + from);
        } else {
            std::copy_backward(s.order + to, s.order + from, s.order + from + 1);
            std::copy_backward(s.cols + to, s.cols + from, s.cols + from + 1);
        }
        s.order[to] = id;
        s.cols[to] = d;
        // Posted, not called: the rebuild destroys the very table that is making this call.
        PostMessage(s.main, WM_COMMAND, CMD_REBUILD, 0);
        return 0;
    }
    }
    return 0;
}

EXPORT int16_t CALLBACK LOGPRINTSELECTPROC(const FaxJobRecord* record, HWND) {
    State& s = state();
    // Answers 1 to print a record and 0 to pass it over, and a missing record is passed over.
    if (!record) return 0;
    // The day and time the run began, for every record of it.
    return chosen(s.print_settings.PrintType, s.print_settings.PrintDays, *record, s.print_today,
                  s.print_now)
               ? 1
               : 0;
}
