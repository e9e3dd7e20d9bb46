// The Dial Fax dialog: recipients, options, cover page, schedule and attachments of a fax, and
// Start, which builds the job's document and queues the job.
#include "dialfax.h"

#include "attachments.h"
#include "startup/library.h"

#include <gdi.h>
#include <ksbookdb.h>
#include <ksdialog.h>
#include <ksdocdb.h>

#include <cstdio>
#include <cstring>

namespace ksdialog {
namespace {

enum : int {
    kGroup = 101,
    kNameLabel = 102,
    kPhoneLabel = 104,
    kCompanyLabel = 106,
    kName = 4030,
    kPhone = 4020,
    kCompany = 4009,
    kRecipients = 4010,
    kAddToBook = 110,
    kRemove = 4011,
    kPhoneBook = 4003,
    kQuick = 4021,
    kQuickName = 4031,
    kDelete = 4008,
    kPaperSaving = 4013,
    kFine = 115,
    kCover = 4044,
    kCoverPage = 4004,
    kScheduleText = 4001,
    kSchedule = 1017,
    kPreview = 116,
    kManual = 4046,
    kOutput = 4061,
    kFaxInfo = 143,
    kSetup = 4005,
    kAttach = 4060,
    kPush = 4014,
    kLongDistance = 4041,
    kInternational = 4012,
    kCreditCard = 4042,
};

constexpr const char* kManualProp = "AA_ManualFax";
constexpr const char* kLabelChangedProp = "AA_FaxLabelChanged";

// Valid while the dialog has a record; DIALFAXDLGPROC checks for one before it passes a command
// on.
FaxJobRecord& rec() {
    return *dial_state().record;
}

void copy_to(char* dest, size_t size, const std::string& s) {
    std::snprintf(dest, size, "%s", s.c_str());
}
template <size_t N> void copy_to(char (&dest)[N], const std::string& s) {
    copy_to(dest, N, s);
}

bool checked(HWND dlg, int id) {
    return IsDlgButtonChecked(dlg, id) != 0;
}
void enable(HWND dlg, int id, bool on) {
    EnableWindow(GetDlgItem(dlg, id), on);
}
// Whether the recipients list is showing is itself the record of the mode: several recipients from
// the phone book, or one typed into the fields.
bool list_view(HWND dlg) {
    return IsWindowVisible(GetDlgItem(dlg, kRecipients));
}
bool cas() {
    HardwareProfile hw{};
    GETHARDWAREPROFILE(&hw);
    return hw.ModemType == 3;
}

std::string profile_path(ProfileItemId item) {
    char buf[81] = {};
    GETKSPROFILEITEM(buf, item, 80);
    return buf;
}

// Entries of KSBOOKUI, reached by name.
int16_t setup_phone_book(HWND owner, LONG param) {
    auto f = entry<int16_t (*)(HWND, LONG)>("KSBOOKUI", "SETUPPHONEBOOK");
    return f ? f(owner, param) : 0;
}
// The output is emptied first, so without the entry the tag is an empty string, which the users of
// the tag pass on as a null pointer.
void phone_db_tag(char* out) {
    out[0] = 0;
    if (auto f = entry<int16_t (*)(LPSTR)>("KSBOOKUI", "GETPHONEDBTAG")) f(out);
}
void squash_entry(char* out, PhoneBookEntry* e) {
    out[0] = 0;
    if (auto f = entry<LPSTR (*)(LPSTR, PhoneBookEntry*, int16_t)>("KSBOOKUI", "SQUASHENTRY"))
        f(out, e, 1);
}
void add_phone_record(HWND owner, PhoneBookEntry* e) {
    if (auto f =
            entry<LONG (*)(HWND, const PhoneBookEntry*)>("KSBOOKUI", "ADDPHONERECORDDIALOGBOX"))
        f(owner, e);
}

void unlock_book() {
    UNLOCKPHONEBOOK(dial_state().book);
}

// Enabling rule after every change of recipients, options, attachments or cover check.
void apply_enabling(HWND dlg) {
    FaxJobRecord& r = rec();
    // There is something to send when a cover page, a document or a file is present. Preview and
    // Fax Information need just that, Start needs a recipient too, and a manual fax needs no
    // recipient but a modem type other than the one cas tests for.
    const bool content = checked(dlg, kCover) || r.FAXLABEL || r.FILES;
    enable(dlg, kAddToBook, r.SETNUM == 1);
    enable(dlg, IDOK, content && r.SETNUM != 0);
    enable(dlg, kPreview, content);
    enable(dlg, kFaxInfo, content);
    enable(dlg, kManual, content && !cas());
    enable(dlg, kOutput, dial_state().driver);
    enable(dlg, kCoverPage, checked(dlg, kCover));
    for (int id : {kSchedule, kLongDistance, kInternational, kCreditCard})
        enable(dlg, id, true);
}

// Derives the number of recipients from what is on screen, then updates the buttons. In the single
// view a non-empty phone field counts as one, whatever the name says.
void recount(HWND dlg) {
    FaxJobRecord& r = rec();
    if (!list_view(dlg)) {
        r.SETNUM = GetWindowTextLength(GetDlgItem(dlg, kPhone)) > 0 ? 1 : 0;
    } else {
        // A list box error is negative in 16 bits and is taken as no recipients.
        const int n = int(int16_t(SendDlgItemMessage(dlg, kRecipients, LB_GETCOUNT, 0, 0)));
        r.SETNUM = WORD(n > 0 ? n : 0);
    }
    apply_enabling(dlg);
}

void show_schedule(HWND dlg) {
    char date[32] = {}, time[32] = {}, both[80];
    MAKEDATESTRING(dial_state().sch_date, date);
    MAKETIMESTRING(dial_state().sch_time, time);
    std::snprintf(both, sizeof both, "%s %s", date, time);
    SetDlgItemText(dlg, kScheduleText, both);
}

void show_attachment_count(HWND dlg) {
    const int n = dial_state().attachments;
    const std::string t = n == 0 ? text(9318) : format(n == 1 ? 9316 : 9317, unsigned(n));
    SetDlgItemText(dlg, kAttach, t.c_str());
}

void load_quick_phones(HWND dlg) {
    QuickPhonesProfile q{};
    GETQPHONESPROFILE(&q);
    for (int i = 0; i < 8; ++i) {
        char name[41] = {};
        // The names are 40 bytes and may lack a terminator; the zeroed 41st byte supplies it.
        std::memcpy(name, q.Name[i], 40);
        // Names and buttons are numbered in step: quick phone 2 has name control 4033 and button
        // 4023.
        SetDlgItemText(dlg, kQuickName + i, name);
        enable(dlg, kQuick + i, q.Phone[i][0] != 0);
    }
}

void set_group_caption(HWND dlg, int count) {
    std::string caption = text(9325);
    if (count > 1) {
        char tail[32];
        std::snprintf(tail, sizeof tail, " %u destinations", unsigned(count));
        caption += tail;
    }
    SetDlgItemText(dlg, kGroup, caption.c_str());
}

// Swaps the typed fields for the recipients list or back, as both use the same area. Only the way
// back sets the caption here; the list view's caption needs a count, which its callers supply.
void single_view(HWND dlg, bool single) {
    for (int id : {kNameLabel, kPhoneLabel, kCompanyLabel, kName, kPhone, kCompany, kAddToBook})
        ShowWindow(GetDlgItem(dlg, id), single ? SW_SHOW : SW_HIDE);
    for (int id : {kRecipients, kRemove})
        ShowWindow(GetDlgItem(dlg, id), single ? SW_HIDE : SW_SHOW);
    if (single) set_group_caption(dlg, 1);
}

// Fills the dialog from the record. A fresh call resets the shared state, while a call with
// DIALPREVIEW set is the driver's second one and continues with the state and attachment lists
// that the first left behind.
void init(HWND dlg, FaxJobRecord* record) {
    DialFaxState& s = dial_state();
    open_dialog(dlg, 6992);
    use_thumbnails();
    s.record = record;
    s.dialog = dlg;
    SetProp(dlg, kManualProp, 0);
    FaxJobRecord& r = *record;
    // Setting the phone text below sends EN_CHANGE, and recount then overwrites SETNUM with 0 or
    // 1. In the second call the earlier count is needed, so it is saved here and put back at the
    // end.
    const WORD kept_setnum = r.SETNUM;
    if (r.DIALPREVIEW) {
        // The window value 1 marks the driver's second call, in which preview_or_info may show the
        // document at once instead of closing the dialog first.
        SetWindowLong(dlg, DWL_USER, 1);
        PostMessage(dlg, WM_COMMAND, kPreview, 0);
    } else {
        s.output = false;
        s.attachments = 0;
        SetWindowLong(dlg, DWL_USER, 0);
        s.first_cover = true;
        s.driver = false;
        // In place of a number, this name in PHONE says that the printer driver is calling. It is
        // removed at once so that the test below does not take it for a recipient.
        if (std::strcmp(r.PHONE, "KSPRO.DRV") == 0) {
            r.PHONE[0] = 0;
            s.driver = true;
        }
        // Made afresh in the first call only; in the second, the lists still hold what the user
        // attached.
        create_attachment_lists();
    }
    s.restore_cover = false;
    // A record with a phone number brings its own cover files. They are put into the cover profile
    // for the time of the dialog, because the cover dialog and Start read them from there, and the
    // former profile is kept for WM_DESTROY to restore.
    if (r.PHONE[0]) {
        CoverProfile cp{};
        GETCOVERPROFILE(&cp);
        s.cover_before = cp;
        s.restore_cover = true;
        // Clears the logo, message and signature bits and then sets those for which the record
        // names a file. A profile of 0xF and a record with just a logo give 0x9.
        cp.Control &= ~0x7;
        if (r.COVERLOGO[0]) cp.Control |= 0x1, copy_to(cp.LogoFile, r.COVERLOGO);
        if (r.COVERMESG[0]) cp.Control |= 0x2, copy_to(cp.MesgFile, r.COVERMESG);
        if (r.COVERSIGN[0]) cp.Control |= 0x4, copy_to(cp.SignatureFile, r.COVERSIGN);
        SETCOVERPROFILE(&cp);
    } else {
        // Without a number the options and the recipient fields start from the stored profile
        // items.
        GETKSPROFILEITEM(&r.CONTROL, 0x3000, 2);
        char buf[41] = {};
        GETKSPROFILEITEM(buf, 0x320A, 40);
        copy_to(r.NAME, buf);
        // Cleared between the items so that nothing of the preceding value remains behind a
        // shorter one.
        std::memset(buf, 0, sizeof buf);
        GETKSPROFILEITEM(buf, 0x32D2, 40);
        copy_to(r.PHONE, buf);
        std::memset(buf, 0, sizeof buf);
        GETKSPROFILEITEM(buf, 0x32FA, 40);
        copy_to(r.COMPANY, buf);
        // Bit 0x80 starts clear; command sets it when the cover dialog ends with 8.
        r.CONTROL &= WORD(~(0x80 | 0x100));
    }
    for (int id : {kName, kPhone, kCompany})
        SendDlgItemMessage(dlg, id, EM_LIMITTEXT, 40, 0);
    SetDlgItemText(dlg, kName, r.NAME);
    SetDlgItemText(dlg, kPhone, r.PHONE);
    SetDlgItemText(dlg, kCompany, r.COMPANY);
    // Remembered because start adds file or attachment details to APPL just for this application
    // text.
    s.appl_transmit = text(9319) == r.APPL;
    if (!r.DIALPREVIEW) {
        // In the first call the recipient set starts with this job: its own number as the set's
        // id, item 1, and a count of one or none.
        r.SETITEM = 1;
        r.SETID = r.JOB;
        r.SETNUM = r.PHONE[0] ? 1 : 0;
    }
    load_quick_phones(dlg);
    for (const OptionBox& b : kOptionBoxes)
        CheckDlgButton(dlg, b.id, (r.CONTROL & b.bit) ? 1 : 0);
    if (cas())
        for (int id : {kDelete, kPaperSaving, kManual})
            enable(dlg, id, false);
    show_attachment_count(dlg);
    GETDATE(&s.sch_date);
    GETTIME(&s.sch_time);
    show_schedule(dlg);
    r.TEMPFLABEL = 0;
    if (r.APPL[0]) {
        char caption[200];
        std::snprintf(caption, sizeof caption, "%s [%s]", caption_of(dlg, 80).c_str(), r.APPL);
        SetWindowText(dlg, caption);
    }
    if (r.DIALPREVIEW) r.SETNUM = kept_setnum;
    apply_enabling(dlg);
}

// Returns to the single view before the fields are filled, because recount would otherwise count
// the rows of the list and not the new number.
void quick_dial(HWND dlg, int k) {
    QuickPhonesProfile q{};
    GETQPHONESPROFILE(&q);
    auto field = [](const char(&f)[40]) { return std::string(f, strnlen(f, 40)); };
    single_view(dlg, true);
    SetDlgItemText(dlg, kName, field(q.Name[k]).c_str());
    SetDlgItemText(dlg, kCompany, field(q.Company[k]).c_str());
    SetDlgItemText(dlg, kPhone, field(q.Phone[k]).c_str());
    recount(dlg);
}

// Lets the user choose recipients in the phone book. One choice fills the typed fields, several
// switch to the list, and none leaves an unlocked book and the single view.
void pick_from_book(HWND dlg) {
    DialFaxState& s = dial_state();
    HWND list = GetDlgItem(dlg, kRecipients);
    RECT a, b;
    GetWindowRect(GetDlgItem(dlg, kNameLabel), &a);
    GetWindowRect(GetDlgItem(dlg, kCompany), &b);
    POINT tl{a.left, a.top}, br{b.right, b.bottom};
    ScreenToClient(dlg, &tl);
    ScreenToClient(dlg, &br);
    // Stretches the list from the name label to the company field, the area that it covers once
    // single_view hides them.
    MoveWindow(list, tl.x, tl.y, br.x - tl.x, br.y - tl.y, TRUE);
    // Gives up the lock of an earlier choice before the phone book is opened again.
    unlock_book();
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    if (setup_phone_book(dlg, LONG(DWORD(0xFFFF) << 16 | list)) != 1) return;
    single_view(dlg, true);
    const int n = LOCKPHONEBOOK(s.book);
    if (n <= 0) {
        unlock_book();
        recount(dlg);
        return;
    }
    phone_db_tag(s.tag);
    // draw_recipient and the phone file both look entries up through this copy together with the
    // tag.
    copy_to(s.book_kept, s.book);
    if (n == 1) {
        FaxJobRecord& r = rec();
        // The entry is loaded into the record itself and then shown, so the fields and the record
        // agree.
        if (GETSINGLEFAXPHONE(&r) != 0) {
            box(dlg, text(9326), caption_of(dlg), MB_OK | MB_ICONEXCLAMATION);
            unlock_book();
            return;
        }
        SetDlgItemText(dlg, kName, r.NAME);
        SetDlgItemText(dlg, kCompany, r.COMPANY);
        SetDlgItemText(dlg, kPhone, r.PHONE);
        recount(dlg);
        return;
    }
    single_view(dlg, false);
    SendMessage(list, LB_SETSEL, TRUE, 0);
    set_group_caption(dlg, n);
    // Remove takes the place of the Add to Book button, which the list view hides; the position of
    // a hidden window can still be read.
    RECT add;
    GetWindowRect(GetDlgItem(dlg, kAddToBook), &add);
    POINT p{add.left, add.top};
    ScreenToClient(dlg, &p);
    MoveWindow(GetDlgItem(dlg, kRemove), p.x, p.y, add.right - add.left, add.bottom - add.top,
               TRUE);
    rec().SETNUM = WORD(n);
    apply_enabling(dlg);
}

void remove_recipients(HWND dlg) {
    HWND list = GetDlgItem(dlg, kRecipients);
    const int at = int(SendMessage(list, LB_GETCARETINDEX, 0, 0));
    // Goes from the last row to the first, because deleting a row moves the ones behind it, and
    // those have been dealt with already.
    for (int i = int(SendMessage(list, LB_GETCOUNT, 0, 0)) - 1; i >= 0; --i)
        if (SendMessage(list, LB_GETSEL, WPARAM(i), 0) > 0)
            SendMessage(list, LB_DELETESTRING, WPARAM(i), 0);
    const int left = int(int16_t(SendMessage(list, LB_GETCOUNT, 0, 0)));
    rec().SETNUM = WORD(left > 0 ? left : 0);
    set_group_caption(dlg, left);
    if (left > 0) {
        // Selects the row that moved up to the old caret, or the last one: with the caret at 4 and
        // 3 rows left, row 2 is selected.
        const int current = at < left ? (at < 0 ? 0 : at) : left - 1;
        SendMessage(list, LB_SETSEL, TRUE, current);
        SendMessage(list, LB_SETCARETINDEX, WPARAM(current), 0);
    }
    apply_enabling(dlg);
}

void add_to_book(HWND dlg) {
    PhoneBookEntry e{};
    const std::string name = item_text(dlg, kName, 40);
    const size_t blank = name.find(' ');
    // The first blank separates first and last name, so "A B C" gives "A" and "B C". A name
    // without a blank is stored as the last name.
    if (blank == std::string::npos) {
        copy_to(e.lastName, name);
    } else {
        copy_to(e.firstName, name.substr(0, blank));
        copy_to(e.lastName, name.substr(blank + 1));
    }
    copy_to(e.company, item_text(dlg, kCompany, 50));
    copy_to(e.slots[0].number, item_text(dlg, kPhone, 40));
    e.slots[0].kind = 100;
    e.numberCount = 1;
    e.selectedSlot = -1;
    add_phone_record(dlg, &e);
}

void draw_recipient(HWND dlg, const DRAWITEMSTRUCT* di) {
    // An item id of -1 is sent for an empty list, where there is no entry to look up.
    if (di->itemID == UINT(-1)) return;
    DialFaxState& s = dial_state();
    static PhoneBookEntry e;
    // The entry is static and still holds the row drawn before, so it is cleared first.
    std::memset(&e, 0, sizeof e);
    char line[512] = {};
    // The row's item data identifies the phone book entry. If the lookup fails, the line stays
    // empty but the row's background and focus are still drawn.
    if (NEWGETPHONEBOOKENTRY(s.book_kept, LONG(di->itemData), &e, -1, s.tag[0] ? s.tag : nullptr,
                             2) == 0)
        squash_entry(line, &e);
    const bool selected = di->itemState & ODS_SELECTED;
    HBRUSH brush = CreateSolidBrush(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    FillRect(di->hDC, &di->rcItem, brush);
    DeleteObject(brush);
    SetBkMode(di->hDC, TRANSPARENT);
    SetTextColor(di->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    TEXTMETRIC tm{};
    GetTextMetrics(di->hDC, &tm);
    // One tab stop, 20 average characters from the right edge: a row 400 wide with 8-wide
    // characters has it at 240.
    int16_t tab = int16_t((di->rcItem.right - di->rcItem.left) - 20 * tm.tmAveCharWidth);
    TabbedTextOut(di->hDC, di->rcItem.left + 1, di->rcItem.top + 1, line, int(std::strlen(line)), 1,
                  &tab, 0);
    if (di->itemState & ODS_FOCUS) DrawFocusRect(di->hDC, &di->rcItem);
    (void)dlg;
}

// A copy of the message file for the job; COVERMESG names it, or is emptied.
bool copy_cover_message(const CoverProfile& cp, FaxJobRecord& r) {
    // COVERMESG is set before the copy and stays set when the copy fails. start quotes it in its
    // question, and callers empty it if the job goes on without a message.
    const std::string to = message_copy_path(r.JOB);
    copy_to(r.COVERMESG, to);
    if (copy_file(cp.MesgFile, to)) return true;
    return false;
}

// A bit that is off empties the record's name, even though the profile still holds one.
void cover_files(const CoverProfile& cp, FaxJobRecord& r) {
    copy_to(r.COVERLOGO,
            (cp.Control & 0x1) ? std::string(cp.LogoFile, strnlen(cp.LogoFile, 80)) : "");
    copy_to(r.COVERSIGN,
            (cp.Control & 0x4) ? std::string(cp.SignatureFile, strnlen(cp.SignatureFile, 80)) : "");
}

// A new fax document without page files, committed; 0 when it cannot be made.
DWORD new_document(HWND dlg, int16_t& error) {
    FaxDocRecord d{};
    error = CREATEFAXDOC(&d, nullptr, dlg);
    if (error == 0) error = VALIDATEFAXDOC(&d, dlg);
    return error == 0 ? d.FaxLabel : 0;
}

// The document that Preview and Fax Information show: the job's own one, or a hidden
// temporary one made of cover, job pages and attachments. 0 when it cannot be built.
DWORD build_view_document(HWND dlg, bool& temporary) {
    FaxJobRecord& r = rec();
    DialFaxState& s = dial_state();
    // In the driver's first call the record's document does not count; in the second it supplies
    // the job pages.
    const DWORD job_doc = (s.driver && GetWindowLong(dlg, DWL_USER) == 0) ? 0 : r.FAXLABEL;
    const auto items = read_attachments(attachment_list1(), attachment_list2());
    const bool cover = r.CONTROL & 0x1;
    temporary = false;
    // With nothing to add, the job's own document is returned, and temporary stays false so that
    // the caller does not delete it.
    if (job_doc && items.empty() && !cover) return job_doc;
    int16_t error = 0;
    const DWORD doc = new_document(dlg, error);
    if (!doc) return 0;
    temporary = true;
    if (cover) {
        char path[81] = {};
        GETFAXCOVERPATH(path);
        CoverProfile cp{};
        GETCOVERPROFILE(&cp);
        cover_files(cp, r);
        // The cover is made with the current date and time and a provisional page count taken from
        // the record. The record's own values are put back afterwards.
        const WORD date = r.DATE, time = r.TIME, pages = r.PAGES;
        GETDATE(&r.DATE);
        GETTIME(&r.TIME);
        r.RESOLUTION = checked(dlg, kFine) ? 1 : 0;
        // The cover itself is one page: a job document of 3 pages gives 4.
        r.PAGES = WORD(1 + (job_doc ? GETFAXPAGES(job_doc, dlg) : 0));
        if (CREATECOVERPAGE(&r, path) == 0) ADDFAXFILEEXT(doc, 0, path, 1, 1, dlg);
        r.DATE = date;
        r.TIME = time;
        r.PAGES = pages;
    }
    // The order of the calls gives the order of the pages: cover, job pages, attachments.
    if (job_doc) COPYFAXPAGES(doc, -1, job_doc, 1, -1, dlg);
    add_attachments(doc, items, dlg);
    SETFAXSTATUS(doc, FAXDOC_DELETE_PENDING | FAXDOC_HIDDEN, 1, dlg);
    // A name already in the record is kept. Otherwise a job document without attachments lends its
    // own, and outside the driver a name is made from date and time.
    if (!r.DOCNAME[0]) {
        if (job_doc && items.empty()) {
            GETFAXNAME(job_doc, r.DOCNAME, dlg);
        } else if (!s.driver) {
            char date[32] = {}, time[32] = {};
            GETDATESTRING(date);
            GETTIMESTRING(time);
            std::snprintf(r.DOCNAME, sizeof r.DOCNAME, "Tx - %s %s", date, time);
        }
    }
    SETFAXNAME(doc, r.DOCNAME, dlg);
    return doc;
}

// Shows the fax in the viewer, or its details in the Fax Information dialog. Both start from
// build_view_document and differ in who disposes of a temporary document.
void preview_or_info(HWND dlg, bool preview) {
    FaxJobRecord& r = rec();
    DialFaxState& s = dial_state();
    // In the driver's first call the dialog has to close before there are pages to show. The
    // posted kPush with 100 makes start end it without queuing anything, and init of the next
    // call, finding DIALPREVIEW set, posts kPreview again.
    if (preview && s.driver && GetWindowLong(dlg, DWL_USER) == 0) {
        SetWindowLong(dlg, DWL_USER, 1);
        r.DIALPREVIEW = 1;
        PostMessage(dlg, WM_COMMAND, kPush, 100);
        return;
    }
    // build_view_document reads the record and not the check box, so the bit is brought up to date
    // first.
    if (checked(dlg, kCover))
        r.CONTROL |= 0x1;
    else
        r.CONTROL &= WORD(~0x1);
    if (preview && (r.CONTROL & 0x1)) {
        CoverProfile cp{};
        GETCOVERPROFILE(&cp);
        cover_files(cp, r);
        if (!(cp.Control & 0x2) || !copy_cover_message(cp, r)) r.COVERMESG[0] = 0;
        // With several recipients the previewed cover names none of them.
        if (r.SETNUM > 1) {
            r.NAME[0] = r.PHONE[0] = r.COMPANY[0] = 0;
        } else {
            copy_to(r.NAME, item_text(dlg, kName, 40));
            copy_to(r.PHONE, item_text(dlg, kPhone, 40));
            copy_to(r.COMPANY, item_text(dlg, kCompany, 40));
        }
    }
    bool temporary = false;
    const DWORD doc = build_view_document(dlg, temporary);
    if (!doc) return;
    if (preview) {
        char arg[16];
        std::snprintf(arg, sizeof arg, "%lu", static_cast<unsigned long>(doc));
        // A document nobody shows would stay behind hidden.
        if (!INVOKEMODULE(dlg, "View Fax", nullptr, "KSVIEWER.EXE", 1, arg) && temporary)
            DELETEFAXDOC(doc, dlg);
        return;
    }
    char before[41] = {};
    // The name before and after is compared to notice a rename. The property then tells start to
    // keep the new name and not replace it with a default.
    copy_to(before, r.DOCNAME);
    if (FAXINFODIALOGBOX(dlg, LONG(doc))) {
        GETFAXNAME(doc, r.DOCNAME, dlg);
        if (std::strcmp(before, r.DOCNAME) != 0) SetProp(dlg, kLabelChangedProp, 1);
    }
    if (temporary) DELETEFAXDOC(doc, dlg);
}

// The way out when no second call follows: the lists and the book lock are given up. The preview
// step of start ends the dialog without this, since the lists are still needed.
void end_dialog(HWND dlg, int result) {
    destroy_attachment_lists();
    unlock_book();
    EndDialog(dlg, result);
}

// Reports a failed step of Start; the dialog stays open.
void start_failed(HWND dlg, const std::string& what) {
    box(dlg, what, text(9040), MB_OK | MB_ICONSTOP);
}

std::string doc_error(int16_t code) {
    return format(9757, int(code));
}

// Carries out Start in order: options, cover files, recipients, then the document, and last the
// queue. A step that fails returns with the dialog open, so the user can correct the input and try
// again. A preview step or an output file leaves before any document is made.
void start(HWND dlg, LPARAM lp) {
    FaxJobRecord& r = rec();
    DialFaxState& s = dial_state();
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    // The old cursor must come back on every way out, also before a message box of start_failed.
    auto back = [&] { SetCursor(old); };
    TransmitProfile tx{};
    GETTRANSMITPROFILE(&tx);
    WORD bits = 0;
    for (const OptionBox& b : kOptionBoxes)
        if (checked(dlg, b.id)) bits |= b.bit;
    if (GetProp(dlg, kManualProp)) bits |= 0x400;
    // The same option bits are merged into the stored profile and into the job, each keeping what
    // start_control preserves of its previous value.
    tx.Control = int16_t(start_control(WORD(tx.Control), bits));
    r.CONTROL = start_control(r.CONTROL, bits);
    tx.Resolution = r.RESOLUTION = (bits & 0x800) ? 1 : 0;
    // For output to a file the chosen label goes back in DOCNAME and -1 is the result; no job is
    // queued and the transmit profile is not written.
    if (s.output) {
        copy_to(r.DOCNAME, s.label);
        back();
        end_dialog(dlg, -1);
        return;
    }
    if (r.CONTROL & 0x1) {
        CoverProfile cp{};
        GETCOVERPROFILE(&cp);
        cover_files(cp, r);
        if (cp.Control & 0x2) {
            // The job gets its own copy of the message. If that fails, the user may go on without
            // a message; any answer but Yes returns to the dialog.
            if (!copy_cover_message(cp, r)) {
                const std::string q = format(9320, cp.MesgFile, r.COVERMESG);
                if (box(dlg, q, text(9040), MB_YESNO | MB_ICONQUESTION) != IDYES) {
                    back();
                    return;
                }
                r.COVERMESG[0] = 0;
            }
            // The next fax starts without a message.
            cp.Control &= ~0x2;
            SETCOVERPROFILE(&cp);
        } else {
            r.COVERMESG[0] = 0;
        }
    } else {
        r.COVERLOGO[0] = r.COVERSIGN[0] = r.COVERMESG[0] = 0;
    }
    HardwareProfile hw{};
    GETHARDWAREPROFILE(&hw);
    r.PAGE1 = 1;
    r.PORT = WORD(hw.Port);
    r.SPEED = WORD(tx.Speed);
    // Both conditions are needed: 100 comes from the message preview_or_info posts, while an
    // ordinary Start in the second call has DIALPREVIEW set but a different lp.
    const bool preview_step = r.DIALPREVIEW && lp == 100;
    if (r.SETNUM > 1 || list_view(dlg)) {
        HWND list = GetDlgItem(dlg, kRecipients);
        const char* tag = s.tag[0] ? s.tag : nullptr;
        bool ok = true;
        if (preview_step) {
            // The text, such as " 5 destinations", stands in for a number and leaves PHONE
            // non-empty, which init takes as a record that carries its own recipient and cover.
            std::snprintf(r.PHONE, sizeof r.PHONE, " %u destinations", unsigned(r.SETNUM));
            r.NAME[0] = r.COMPANY[0] = 0;
            ok = CREATEPHONEFILEFROMPHONEBOOK(dlg, list, s.book, s.book_kept, tag, r.SETID,
                                              r.SETNUM, 0) > 0;
        } else if (list_view(dlg)) {
            // The phone file for the whole set must exist before its first record can be read into
            // the job.
            ok = CREATEPHONEFILEFROMPHONEBOOK(dlg, list, s.book, s.book_kept, tag, r.SETID,
                                              r.SETNUM, 0) > 0 &&
                 GETPHONEFILERECORD(&r, 1) == 0;
        } else {
            // More than one recipient without a visible list occurs in the driver's second call.
            // The preview step has already written the phone file, so just its first record is
            // read.
            ok = GETPHONEFILERECORD(&r, 1) == 0;
        }
        if (!ok) {
            box(dlg, text(9754), text(9755), MB_OK | MB_ICONSTOP);
            back();
            return;
        }
    } else {
        copy_to(r.NAME, item_text(dlg, kName, 40));
        copy_to(r.PHONE, item_text(dlg, kPhone, 40));
        copy_to(r.COMPANY, item_text(dlg, kCompany, 40));
    }
    // Comes after the recipient steps because it overrides them: a manual fax has no name, and a
    // fixed text replaces the number.
    if (GetProp(dlg, kManualProp)) {
        r.NAME[0] = r.COMPANY[0] = 0;
        copy_to(r.PHONE, text(9756));
    }
    r.RESOLUTION = (r.CONTROL & 0x800) ? 1 : 0;
    r.SCHDATE = s.sch_date;
    r.SCHTIME = s.sch_time;
    if (s.appl_transmit) copy_to(r.APPL, completed_appl(r.APPL, r.FILES, s.attachments));
    SETTRANSMITPROFILE(&tx);
    // Ends the first driver call with the job number. Attachment lists and DIALPREVIEW are left in
    // place for the second.
    if (preview_step) {
        back();
        unlock_book();
        EndDialog(dlg, int16_t(r.JOB));
        return;
    }
    const DWORD label_before = r.FAXLABEL;
    DWORD made = 0; // a document made here, deleted again when Start fails
    // Undoes what Start changed so far: a document made here is deleted and the record points to
    // its earlier one again, so a retry begins from the same state.
    auto fail = [&](const std::string& why) {
        if (made) DELETEFAXDOC(made, dlg);
        r.FAXLABEL = label_before;
        back();
        start_failed(dlg, why);
    };
    if (s.attachments) {
        // In the driver's second call the attachments are appended to the record's own document.
        // In the other cases a new document is made, so the one given by the caller is not
        // altered.
        if (!(s.driver && r.DIALPREVIEW)) {
            int16_t e = 0;
            made = new_document(dlg, e);
            if (!made) return fail(doc_error(e));
            // Existing pages are copied first, which puts the attachments behind them.
            if (!s.driver && label_before) {
                e = COPYFAXPAGES(made, -1, label_before, 1, -1, dlg);
                if (e) return fail(doc_error(e));
            }
            r.FAXLABEL = made;
        }
        const int16_t e = add_attachments(
            r.FAXLABEL, read_attachments(attachment_list1(), attachment_list2()), dlg);
        if (e) return fail(doc_error(e));
    }
    // The link is made before the job is queued. If queuing then fails, a given document is
    // unlinked again, while one made here is deleted by fail.
    if (!s.driver && r.FAXLABEL) {
        const int16_t e = LINKFAXDOC(r.FAXLABEL, dlg);
        if (e) return fail(doc_error(e));
    }
    // A cover counts as one page: with a 3-page document the job has 4. For the driver the
    // document's pages are not counted here.
    r.PAGES = (r.CONTROL & 0x1) ? 1 : 0;
    if (!s.driver && r.FAXLABEL) r.PAGES = WORD(r.PAGES + GETFAXPAGES(r.FAXLABEL, dlg));
    r.STATUS = r.DURATION = r.PAGEDONE = r.RETRY = r.DATE = r.TIME = 0;
    r.REMOTEID[0] = r.COMMENT[0] = 0;
    // The driver's job is not inserted here; the caller gets the filled record and the job number.
    if (!s.driver) {
        const int16_t e = INSERTFAXJOB(r.JOB, &r);
        if (e) {
            if (r.FAXLABEL && !made) UNLINKFAXDOC(r.FAXLABEL, dlg);
            char why[301] = {};
            GETSENDFAXERRORSTRING(WORD(e), why);
            return fail(format(9758, why, unsigned(WORD(e))));
        }
    }
    back();
    // The lists are given up after the last step that can fail, so a failed Start keeps the
    // attachments.
    destroy_attachment_lists();
    if (!s.driver && r.FAXLABEL) {
        // A name changed in Fax Information wins. Otherwise a document with attachments gets an
        // empty name, and one without keeps the name it has.
        if (GetProp(dlg, kLabelChangedProp)) {
            SETFAXNAME(r.FAXLABEL, r.DOCNAME, dlg);
        } else {
            if (s.attachments)
                r.DOCNAME[0] = 0;
            else
                GETFAXNAME(r.FAXLABEL, r.DOCNAME, dlg);
            SETFAXNAME(r.FAXLABEL, r.DOCNAME, dlg);
        }
    }
    unlock_book();
    EndDialog(dlg, int16_t(r.JOB));
}

void command(HWND dlg, WPARAM id, LPARAM lp) {
    FaxJobRecord& r = rec();
    DialFaxState& s = dial_state();
    // Eight consecutive ids, 4021 to 4028, map to quick phones 0 to 7.
    if (id >= kQuick && id < kQuick + 8) return quick_dial(dlg, int(id) - kQuick);
    switch (id) {
    case kPhone:
        // EN_CHANGE arrives for typing and for text set by the program alike, so the count follows
        // both.
        if (HIWORD(lp) == EN_CHANGE) recount(dlg);
        return;
    case kCover:
        recount(dlg);
        return;
    case kPhoneBook:
        return pick_from_book(dlg);
    case kRemove:
        return remove_recipients(dlg);
    case kAddToBook:
        return add_to_book(dlg);
    case kCoverPage: {
        // The cover dialog ends with 8 or 0 after OK and with -1 after Cancel, which leaves bit
        // 0x80 as it was.
        const int16_t c = SETUPCOVERPAGEDIALOGBOX(dlg, s.first_cover ? 1 : 0);
        if (c == 8) r.CONTROL |= 0x80;
        if (c == 0) r.CONTROL &= WORD(~0x80);
        // Confirmed cover settings are the user's own from now on.
        if (c != -1) s.restore_cover = false;
        s.first_cover = false;
        return;
    }
    case kSchedule: {
        // The date travels in the high word and the time in the low word, both ways. A result of 0
        // keeps the schedule.
        const DWORD t = SCHEDULEDIALOGBOX(dlg, LONG(DWORD(s.sch_date) << 16 | s.sch_time));
        if (t) {
            s.sch_date = HIWORD(t);
            s.sch_time = LOWORD(t);
            show_schedule(dlg);
        }
        return;
    }
    case kSetup:
        if (auto f = entry<int16_t (*)(HWND, LONG)>("KSDIALOG", "SETUPMANAGERDIALOGBOX")) f(dlg, 0);
        // The setup dialogs may have changed the quick phones, so names and buttons are read
        // again.
        load_quick_phones(dlg);
        return;
    case kAttach: {
        HWND l1 = attachment_list1(), l2 = attachment_list2();
        if (!l1 || !l2) return;
        // The two list handles fit into one parameter, one in each word. A negative result leaves
        // the attachment count as it was.
        const int n =
            DialogBoxParam(instance(), MAKEINTRESOURCE(200), dlg,
                           reinterpret_cast<DLGPROC>(ATTACHFILEDLGPROC), MAKELONG(l1, l2));
        if (n >= 0) s.attachments = n;
        // FILES becomes 0 just when there are neither attachments nor a document of the job.
        r.FILES = (s.attachments == 0 && r.FAXLABEL == 0) ? 0 : 1;
        show_attachment_count(dlg);
        recount(dlg);
        return;
    }
    case kOutput:
        copy_to(s.label, r.APPL);
        if (DialogBoxParam(instance(), MAKEINTRESOURCE(2000), dlg,
                           reinterpret_cast<DLGPROC>(OUTPUTFILEDLGPROC),
                           reinterpret_cast<LPARAM>(s.label)) > 0) {
            // Makes start return the label and leave before it touches recipients or documents.
            s.output = true;
            start(dlg, 0);
        }
        return;
    case kPreview:
        return preview_or_info(dlg, true);
    case kFaxInfo:
        return preview_or_info(dlg, false);
    case kManual:
        // start reads the manual mode from this property. It is reset afterwards, so that a later
        // ordinary Start from a dialog that stayed open is not taken as manual.
        SetProp(dlg, kManualProp, 1);
        start(dlg, 0);
        if (IsWindow(dlg)) SetProp(dlg, kManualProp, 0);
        return;
    case IDOK:
    case kPush:
        // lp is passed on because the value 100 marks the preview step.
        return start(dlg, lp);
    case IDCANCEL:
        return end_dialog(dlg, 0);
    }
}

} // namespace

// One static state for the library. It outlives the dialog, which lets the driver's second call go
// on where the first stopped.
DialFaxState& dial_state() {
    static DialFaxState s;
    return s;
}

// Copies in blocks of 4096 bytes and returns true when everything was written: 10000 bytes take
// reads of 4096, 4096 and 1808, then one of 0 that ends the loop. Empty paths and paths over 79
// characters are refused before a file is opened.
bool copy_file(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || from.size() > 79 || to.size() > 79) return false;
    HFILE in = _lopen(from.c_str(), OF_READ);
    if (in == HFILE_ERROR) return false;
    HFILE out = _lcreat(to.c_str(), 0);
    if (out == HFILE_ERROR) {
        _lclose(in);
        return false;
    }
    char buf[4096];
    bool ok = true;
    for (;;) {
        const UINT n = _lread(in, buf, sizeof buf);
        if (n == UINT(-1)) {
            ok = false;
            break;
        }
        if (n == 0) break;
        // Fewer bytes written than asked for, as on a full disk, count as failure.
        if (_lwrite(out, buf, n) != n) {
            ok = false;
            break;
        }
    }
    _lclose(in);
    _lclose(out);
    return ok;
}

std::string message_copy_path(WORD job) {
    char name[16];
    // Five digits hold the largest WORD, so the name always fits the 8.3 form: job 42 gives
    // TX00042.MSG.
    std::snprintf(name, sizeof name, "TX%05u.MSG", unsigned(job));
    return join_path(profile_path(282), name);
}

// Adds one text when the job has no files and another, with the count, when it has attachments.
// Files without attachments add nothing. The result is cut to 80 characters.
std::string completed_appl(const std::string& appl, WORD files, int attachments) {
    std::string out = appl;
    if (files == 0)
        out += text(9322);
    else if (attachments > 0)
        out += format(9324, unsigned(attachments));
    return out.substr(0, 80);
}

} // namespace ksdialog

using namespace ksdialog;

// Runs the dialog on the caller's record, one at a time because the state is shared. Returns the
// job number, 0 for Cancel or a refused call, or -1 for output to a file.
int16_t DIALFAXDIALOGBOX(HWND owner, FaxJobRecord* record) {
    DialFaxState& s = dial_state();
    if (!record) return 0;
    // The flag of a task that ended with its dialog open counts as clear.
    if (s.task && IsTask(s.task) && IsWindow(s.dialog) && GetWindowTask(s.dialog) == s.task) {
        box(owner, text(9315), text(9040), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    s.task = GetCurrentTask();
    const int r =
        DialogBoxParam(instance(), MAKEINTRESOURCE(4000), owner,
                       reinterpret_cast<DLGPROC>(DIALFAXDLGPROC), reinterpret_cast<LPARAM>(record));
    // Clears what marks the dialog as open. The other fields stay, because the driver's second
    // call relies on them.
    s.task = 0;
    s.dialog = 0;
    s.record = nullptr;
    return int16_t(r);
}

BOOL CALLBACK DIALFAXDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        init(dlg, reinterpret_cast<FaxJobRecord*>(lp));
        return TRUE;
    case WM_COMMAND:
        // Commands can arrive before init has set the record, and the handlers would then use a
        // null pointer.
        if (dial_state().record) command(dlg, wp, lp);
        return TRUE;
    case WM_DRAWITEM:
        if (wp == kRecipients) draw_recipient(dlg, reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
        return TRUE;
    case WM_DESTROY: {
        DialFaxState& s = dial_state();
        // Runs however the dialog was closed. The borrowed cover profile is put back unless the
        // user confirmed the cover dialog, which clears restore_cover.
        if (s.restore_cover) SETCOVERPROFILE(&s.cover_before);
        s.restore_cover = false;
        RemoveProp(dlg, kManualProp);
        RemoveProp(dlg, kLabelChangedProp);
        close_dialog(dlg);
        return FALSE;
    }
    }
    return FALSE;
}
