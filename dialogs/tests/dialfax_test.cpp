// Dial Fax as its users meet it: a new user's fax with cover page and attachments, phone book
// recipients, the fax printer driver's two calls, and what happens when things fail.
#include "fixture.h"

#include "dialfax/attachments.h"

#include <kernel.h>
#include <kestro/uikit.h>
#include <ksbookdb.h>
#include <kscore.h>
#include <ksdocdb.h>
#include <ksimgio.h>
#include <ksjobs.h>
#include <task.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace ksdialog_test;
namespace uikit = kestro::uikit;

constexpr const char* kBook = "C:\\KESTRO\\BOOK.DBF";

// A stand-in phone book dialog: "chooses" the first n entries of the book.
int g_chosen = 0;
// Filled by fake_setup only when exactly one entry is chosen. fake_single hands out a copy of it.
PhoneBookEntry g_kept;

// Takes the list box handle from the low word of param and adds one row for each chosen record,
// numbered from 1. With g_chosen at 3 the rows carry item data 1, 2 and 3. The data is set at the
// index LB_ADDSTRING returned, because a sorting list may not put a new row last.
int16_t fake_setup(HWND, LONG param) {
    HWND list = HWND(LOWORD(param));
    for (int i = 1; i <= g_chosen; ++i) {
        const int at = int(SendMessage(list, LB_ADDSTRING, 0, LPARAM(i)));
        SendMessage(list, LB_SETITEMDATA, WPARAM(at), LPARAM(i));
    }
    if (g_chosen == 1) NEWGETPHONEBOOKENTRY(kBook, 1, &g_kept, -1, nullptr, 2);
    return 1;
}
// Returns the number of chosen entries and puts the book's path in buffer, which must have room
// for 19 bytes including the terminator.
int16_t fake_lock(LPSTR buffer) {
    std::strcpy(buffer, kBook);
    return int16_t(g_chosen);
}
// Unlike the lock and tag calls, this one accepts a null buffer.
int16_t fake_unlock(LPSTR buffer) {
    if (buffer) buffer[0] = 0;
    return 0;
}
int16_t fake_tag(LPSTR buffer) {
    buffer[0] = 0;
    return 0;
}
int16_t fake_single(PhoneBookEntry* e) {
    *e = g_kept;
    return 0;
}
// Builds "Lovelace, Ada", two spaces, then tab-separated company and number. With no_company set,
// the company and the tab before it drop out, so a single tab stays before the number. Output is
// cut at 200 bytes with the terminator, so out must be at least that large.
LPSTR fake_squash(LPSTR out, PhoneBookEntry* e, int16_t no_company) {
    std::snprintf(out, 200, "%s, %s  %s%s\t%s", e->lastName, e->firstName, no_company ? "" : "\t",
                  no_company ? "" : e->company, e->slots[0].number);
    return out;
}

void register_fake_book_ui() {
    kestro::modules::Builtin b;
    b.name = "KSBOOKUI";
    b.file = "KSBOOKUI.DLL";
    auto ex = [](const char* n, auto f) {
        return kestro::modules::Export{n, 0, reinterpret_cast<FARPROC>(f)};
    };
    b.exports = {ex("SETUPPHONEBOOK", fake_setup),   ex("LOCKPHONEDB", fake_lock),
                 ex("UNLOCKPHONEDB", fake_unlock),   ex("GETPHONEDBTAG", fake_tag),
                 ex("GETSINGLERECORD", fake_single), ex("SQUASHENTRY", fake_squash)};
    kestro::modules::register_builtin(b);
}

// Monochrome pages as PBM (1 = black): a different bar pattern on each page.
std::string pbm_page(int page, int w = 1728, int h = 120) {
    std::string s = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    // PBM rows are padded to whole bytes: 1728 pixels take 216.
    const int row = (w + 7) / 8;
    // Bars are page + 2 bytes wide and one in three is black; every ten rows the pattern shifts by
    // a bar. On page 1, row 0 has bytes 0 to 2 black and 3 to 8 white, and row 10 has bytes 6 to 8
    // black.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < row; ++x)
            s += char(((x / (page + 2)) + y / 10) % 3 == 0 ? 0xFF : 0x00);
    return s;
}

// Returns the status of std::system, 0 for success. A command containing '>' keeps its own output
// redirection and only its error output is discarded; otherwise both are.
int run(const std::string& cmd) {
    const bool to_file = cmd.find('>') != std::string::npos;
    return std::system((cmd + (to_file ? " 2>/dev/null" : " >/dev/null 2>&1")).c_str());
}

// PBM rows of a P4 file, 1 = black.
std::vector<uint8_t> pbm_rows(const std::string& host, int& w, int& h) {
    std::ifstream f(host, std::ios::binary);
    std::string magic;
    f >> magic >> w >> h;
    // Skips the single whitespace byte between the height and the pixels. Without this every row
    // would be shifted by one byte.
    f.get();
    // If the file can't be opened, w and h keep the caller's values, so callers start them at 0
    // and get an empty vector.
    std::vector<uint8_t> out(size_t((w + 7) / 8) * size_t(h));
    f.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
    return out;
}

// Adds the fake phone book module, a job database and a book of three people to the common
// installation. Tests rely on the order of the people: a chosen count of 3 means Ada, Alan and
// Grace as records 1 to 3.
class DialFax : public Dialogs {
  protected:
    void SetUp() override {
        Dialogs::SetUp();
        register_fake_book_ui();
        ASSERT_EQ(CREATEJOBFILEDBIFNOTEXIST(), 0);
        // g_chosen is a global and would otherwise carry over from the test before.
        g_chosen = 0;
        ASSERT_EQ(CREATEPHONEBOOK(kBook), 0);
        const char* people[][4] = {{"Ada", "Lovelace", "Engines Ltd", "555-0101"},
                                   {"Alan", "Turing", "Bletchley", "555-0102"},
                                   {"Grace", "Hopper", "Navy", "555-0103"}};
        for (auto& p : people) {
            PhoneBookEntry e;
            INITPHONEBOOKPBENTRY(&e);
            std::strcpy(e.firstName, p[0]);
            std::strcpy(e.lastName, p[1]);
            std::strcpy(e.company, p[2]);
            std::strcpy(e.slots[0].number, p[3]);
            e.slots[0].kind = 100;
            e.numberCount = 1;
            ASSERT_EQ(ADDPHONEBOOKENTRY(kBook, &e), 0);
        }
    }
    // The base class stops the tasks and frees KSDIALOG first, so the fake book functions are
    // withdrawn only when no dialog can still call them.
    void TearDown() override {
        Dialogs::TearDown();
        kestro::modules::unregister_builtin("KSBOOKUI");
    }

    // A job as the transmit program's New command hands it over.
    FaxJobRecord new_job(DWORD doc = 0) {
        // A doc of 0 gives a job without a document and with FILES 0, as for a fax that is only a
        // cover page or attachments.
        FaxJobRecord r{};
        CREATEFAXJOB(&r);
        r.FAXLABEL = doc;
        r.FILES = doc ? 1 : 0;
        // The trailing " - " matters: the dialog completes it, giving "Transmit Fax - 3
        // Attachments", and leaves it as it is when there are none.
        std::strcpy(r.APPL, "Transmit Fax - ");
        return r;
    }
    // The task holds a reference to r and the dialog writes its results there, so r must outlive
    // the call.
    HWND open(FaxJobRecord& r) {
        start([&r] { return int64_t(DIALFAXDIALOGBOX(0, &r)); });
        return wait_for_dial();
    }
    // Recognises the dialog by two of its controls instead of its caption. Returns 0 if no such
    // window shows up before run_until gives up.
    HWND wait_for_dial() {
        HWND found = 0;
        d().run_until([&] {
            found = 0;
            for (HWND h = GetWindow(GetDesktopWindow(), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
                if (IsWindowVisible(h) && GetDlgItem(h, 4044) && GetDlgItem(h, 4060)) found = h;
            return found != 0;
        });
        return found;
    }
    HWND item(HWND dlg, int id) { return uikit::control(dlg, id); }
    // Documents neither deleted nor hidden; with hidden ones too.
    static int live_docs(bool hidden_too = false) {
        // The callback is a lambda without captures so that it converts to a plain function
        // pointer. Its state therefore travels through the LPARAM.
        struct Count {
            bool hidden_too;
            int n;
        } c{hidden_too, 0};
        ENUMFAXDOCSEXT(
            [](void* rec, int16_t deleted, LPARAM data, LONG) -> int16_t {
                const auto* doc = static_cast<const FaxDocRecord*>(rec);
                auto* c = reinterpret_cast<Count*>(data);
                // Deleted records never count. One with a pending delete is skipped only when
                // hidden_too is false, so the wider count also shows documents that are still
                // waiting to be deleted.
                if (deleted || (doc->wStatus & FAXDOC_DELETE_PENDING && !c->hidden_too)) return 0;
                if (c->hidden_too || !(doc->wStatus & FAXDOC_HIDDEN)) ++c->n;
                return 0;
            },
            "Label+", reinterpret_cast<LPARAM>(&c), 0);
        return c.n;
    }
    // Both the return code and the number are checked, so a record left at zero is not taken for
    // the job.
    bool job_stored(WORD job) {
        FaxJobRecord out{};
        return GETFAXJOB(job, &out) == 0 && out.JOB == job;
    }
};

// The job starts with no document at all. The dialog must build one from the letter's page, one
// TIFF page and the PCX page, which gives 3 document pages and 4 fax pages with the cover.
TEST_F(DialFax, NewUserSendsFineFaxWithCoverAndAttachments) {
    // The cover message the user saved last time.
    write("C:\\KESTRO\\TX\\KSCOVER.MSG", "Please call me back.\r\n");
    // Reads the whole profile first, so that writing it back changes only the message settings.
    CoverProfile cp{};
    GETCOVERPROFILE(&cp);
    cp.Control = 0x2;
    std::strcpy(cp.MesgFile, "C:\\KESTRO\\TX\\KSCOVER.MSG");
    SETCOVERPROFILE(&cp);
    // The attachments: a fax document, page 2 of a TIFF, and a PCX.
    const DWORD letter = new_doc("Letter", 1);
    ASSERT_TRUE(letter);
    // Each page has its own pattern, so taking the wrong TIFF page would show in the comparison at
    // the end.
    for (int p = 1; p <= 3; ++p)
        write("C:\\P" + std::to_string(p) + ".PBM", pbm_page(p));
    ASSERT_EQ(run("convert " + host("C:\\P1.PBM") + " " + host("C:\\P2.PBM") + " " +
                  host("C:\\P3.PBM") + " -compress Fax " + host("C:\\KESTRO\\SCAN.TIF")),
              0);
    {
        FaxFileInfo info{'0', 0, 0};
        FAXFILEHANDLE pcx = OPENFAXFILE("C:\\KESTRO\\MEMO.PCX", FAXOPEN_CREATE, &info, FAXFILE_PCX);
        ASSERT_TRUE(pcx);
        FaxPageInfo pi{1728, 40, 0, 0};
        ASSERT_NE(OPENPAGEFAXFILE(pcx, 1, 0, &pi, FAXFILE_PCX), -1);
        // 1728 pixels are 216 bytes a row, and 40 rows make 8640 bytes.
        std::vector<BYTE> rows(216 * 40, 0xF0);
        WRITEBMPFAXFILE(pcx, rows.data(), WORD(rows.size()), FAXFILE_PCX);
        CLOSEPAGEFAXFILE(pcx, FAXFILE_PCX);
        CLOSEFAXFILE(pcx, FAXFILE_PCX);
    }
    ASSERT_EQ(FILETYPE("C:\\KESTRO\\SCAN.TIF"), 5);
    ASSERT_EQ(FILETYPE("C:\\KESTRO\\MEMO.PCX"), 4);
    FAX2TNVFILE("C:\\KESTRO\\SCAN.TIF", "C:\\KESTRO\\SCAN.tnv", 5);

    FaxJobRecord r = new_job();
    HWND dlg = open(r);
    ASSERT_TRUE(dlg);
    EXPECT_FALSE(uikit::enabled(item(dlg, 1))) << "nothing to send yet";
    uikit::click(d(), item(dlg, 4030));
    uikit::type(d(), "Ada Lovelace");
    uikit::click(d(), item(dlg, 4020));
    uikit::type(d(), "555-0100");
    // 115 turns on fine mode and 4044 adds the cover page. The cover alone is enough to enable
    // Start, although the job has no document yet.
    uikit::click(d(), item(dlg, 115));
    uikit::click(d(), item(dlg, 4044));
    EXPECT_TRUE(uikit::enabled(item(dlg, 1)));
    EXPECT_TRUE(uikit::enabled(item(dlg, 4004)));

    // The answer is registered before the click that opens Attachments, because that dialog then
    // runs its own course until it closes.
    uikit::answer_dialog("Attachments", [](HWND a) {
        HWND docs = GetDlgItem(a, 202);
        const int i = int(SendMessage(docs, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("Letter")));
        SendMessage(docs, LB_SETCURSEL, WPARAM(i), 0);
        // LB_SETCURSEL and CB_SETCURSEL do not notify the parent, so the selection change is sent
        // by hand here and after each change of file kind below.
        SendMessage(a, WM_COMMAND, 202, MAKELONG(docs, LBN_SELCHANGE));
        SendMessage(a, WM_COMMAND, 206, 0);
        HWND kinds = GetDlgItem(a, 210);
        SendMessage(kinds, CB_SETCURSEL, 5, 0); // TIFF
        SendMessage(a, WM_COMMAND, 210, MAKELONG(kinds, CBN_SELCHANGE));
        SetDlgItemText(a, 201, "C:\\KESTRO\\SCAN.TIF");
        // Opening a file puts the view on page 1, so the turn to page 2 has to come after it.
        // Command 209 then attaches the page in view, which is where the "(2)" in the item's text
        // comes from.
        SendDlgItemMessage(a, 211, WM_USER + 1, 5, LPARAM("C:\\KESTRO\\SCAN.TIF"));
        SendDlgItemMessage(a, 211, WM_USER + 4, 2, 0); // the user turns to page 2
        SendMessage(a, WM_COMMAND, 209, 0);
        SendMessage(kinds, CB_SETCURSEL, 4, 0); // PCX
        SendMessage(a, WM_COMMAND, 210, MAKELONG(kinds, CBN_SELCHANGE));
        SetDlgItemText(a, 201, "C:\\KESTRO\\MEMO.PCX");
        SendMessage(a, WM_COMMAND, 206, 0);
        uikit::press_button(a, 203);
    });
    uikit::click(d(), item(dlg, 4060));
    // The button's caption changes once the attachments are taken over, so it serves as the signal
    // to go on. The check is repeated below because the wait can also time out.
    d().run_until([&] { return uikit::text(item(dlg, 4060)) == "3 &Attachments..."; });
    EXPECT_EQ(uikit::text(item(dlg, 4060)), "3 &Attachments...");
    const auto items =
        ksdialog::read_attachments(ksdialog::attachment_list1(), ksdialog::attachment_list2());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].text, "C:\\KESTRO\\SCAN.TIF (2)");
    EXPECT_EQ(items[1].kind, 5);
    EXPECT_EQ(items[1].page, 2);

    uikit::click(d(), item(dlg, 1));
    ASSERT_TRUE(finished());
    // Cutting to WORD keeps large job numbers equal: one that came back as the signed value -25536
    // compares as 40000. The unary plus makes a temporary, so the macro does not bind a reference
    // to the record's field.
    EXPECT_EQ(WORD(result()), +r.JOB);

    FaxJobRecord q{};
    ASSERT_EQ(GETFAXJOB(r.JOB, &q), 0);
    // 0x800 is the fine mode chosen above, and 0x2 is the message flag set in the cover profile.
    EXPECT_EQ(+q.CONTROL, 0x2 | 0x1 | 0x800);
    EXPECT_EQ(+q.RESOLUTION, 1);
    EXPECT_STREQ(q.NAME, "Ada Lovelace");
    EXPECT_STREQ(q.PHONE, "555-0100");
    EXPECT_EQ(+q.SETNUM, 1);
    EXPECT_STREQ(q.APPL, "Transmit Fax - 3 Attachments");
    char msg[16];
    // The message is copied to a file of the job's own, named after its number in five digits: job
    // 7 has TX00007.MSG.
    std::snprintf(msg, sizeof msg, "TX%05u.MSG", unsigned(r.JOB));
    EXPECT_EQ(std::string(q.COVERMESG), std::string("C:\\KESTRO\\TX\\") + msg);
    EXPECT_EQ(read(q.COVERMESG), "Please call me back.\r\n");
    CoverProfile after{};
    GETCOVERPROFILE(&after);
    EXPECT_EQ(after.Control & 0x2, 0) << "the next fax starts without a message";

    // Cover page + the letter's page + TIFF page 2 + the PCX page.
    ASSERT_NE(+q.FAXLABEL, 0u);
    EXPECT_EQ(GETFAXPAGES(q.FAXLABEL, 0), 3);
    EXPECT_EQ(+q.PAGES, 4);
    // The queued job holds the one link to the combined document.
    EXPECT_EQ(GETFAXACCESSCOUNT(q.FAXLABEL, 0), 1);

    // The TIFF page in the document decodes to what libtiff's tools read from page 2.
    int16_t in_file = 0, type = 0;
    char path[81] = {};
    // Page 1 is the letter, so the TIFF page is page 2 of the document. The call yields the file
    // that holds it and the page number inside that file.
    ASSERT_EQ(GETFAXPAGEFILE(q.FAXLABEL, 2, &in_file, &type, path, 0), 0);
    FaxFileInfo info{};
    FAXFILEHANDLE h = OPENFAXFILE(path, 0, &info, type);
    ASSERT_TRUE(h);
    FaxPageInfo pi{};
    ASSERT_GE(OPENPAGEFAXFILE(h, in_file, 0, &pi, type), 0);
    // Rows here are padded to 16 bits, PBM rows to 8. At 1728 pixels both give 216 bytes; at 1736
    // they would be 218 and 217.
    const int row = (pi.width + 15) / 16 * 2;
    std::vector<uint8_t> ours;
    std::vector<BYTE> band(size_t(row) * 16);
    // Reads up to 16 rows at a time until nothing is left or an error comes back. Only the n bytes
    // delivered are kept, since the last band may be short.
    for (;;) {
        const int n = READBMPFAXFILE(h, band.data(), WORD(band.size()), type);
        if (n <= 0) break;
        ours.insert(ours.end(), band.begin(), band.begin() + n);
    }
    CLOSEPAGEFAXFILE(h, type);
    CLOSEFAXFILE(h, type);
    // tiffcp counts directories from 0, so ",1" is the second page.
    ASSERT_EQ(run("tiffcp " + host("C:\\KESTRO\\SCAN.TIF") + ",1 " + host("C:\\PAGE2.TIF")), 0);
    ASSERT_EQ(run("tifftopnm " + host("C:\\PAGE2.TIF") + " > " + host("C:\\PAGE2.PBM")), 0);
    int w = 0, ht = 0;
    const auto theirs = pbm_rows(host("C:\\PAGE2.PBM"), w, ht);
    ASSERT_EQ(w, 1728);
    // Checked with ASSERT because the loop below indexes both buffers by the PBM's size.
    ASSERT_EQ(ours.size(), size_t(row) * size_t(ht));
    size_t differ = 0;
    // A set bit is white in our rows and black in PBM, so ours are inverted. The cast to BYTE is
    // needed because ~ works on int: ~0xFF is -256 and only becomes 0x00 when cut to a byte.
    for (int y = 0; y < ht; ++y)
        for (int x = 0; x < w / 8; ++x)
            differ += BYTE(~ours[size_t(y * row + x)]) != theirs[size_t(y * (w / 8) + x)];
    EXPECT_EQ(differ, 0u);
}

// The fake book hands over all three people, then the second is removed, so the job and its phone
// file must hold Ada and Grace only. g_chosen is read when the book opens and has to be set before
// the click.
TEST_F(DialFax, ThreeBookEntriesOneRemoved) {
    g_chosen = 3;
    FaxJobRecord r = new_job(new_doc("Report", 2));
    HWND dlg = open(r);
    ASSERT_TRUE(dlg);
    uikit::click(d(), item(dlg, 4003));
    d().run_until([&] { return IsWindowVisible(item(dlg, 4010)); });
    HWND list = item(dlg, 4010);
    ASSERT_TRUE(IsWindowVisible(list));
    EXPECT_FALSE(IsWindowVisible(item(dlg, 4030)));
    EXPECT_TRUE(IsWindowVisible(item(dlg, 4011)));
    EXPECT_EQ(uikit::text(item(dlg, 101)), "&To 3 destinations");
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
    d().run_until_idle();
    uikit::screenshot(std::filesystem::temp_directory_path() / "ksdialog-dialfax-three.png");

    // An index of -1 clears the selection of all rows, so only row 1, Alan Turing, is selected for
    // removal.
    SendMessage(list, LB_SETSEL, FALSE, -1);
    SendMessage(list, LB_SETSEL, TRUE, 1);
    uikit::click(d(), item(dlg, 4011));
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(uikit::text(item(dlg, 101)), "&To 2 destinations");
    EXPECT_FALSE(uikit::enabled(item(dlg, 110)));

    uikit::click(d(), item(dlg, 1));
    ASSERT_TRUE(finished());
    FaxJobRecord q{};
    ASSERT_EQ(GETFAXJOB(r.JOB, &q), 0);
    EXPECT_EQ(+q.SETNUM, 2);
    EXPECT_STREQ(q.NAME, "Lovelace, Ada");
    EXPECT_STREQ(q.PHONE, "555-0101");
    char phn[32];
    std::snprintf(phn, sizeof phn, "C:\\KESTRO\\TX\\TX%05u.PHN", unsigned(r.SETID));
    const std::string file = read(phn);
    // The file is 16 bytes plus 170 for each recipient, 356 for two.
    ASSERT_EQ(file.size(), 16u + 2 * 170u);
    FaxJobRecord second = q;
    // Recipients count from 1 and the gap is closed, so number 2 is now Grace Hopper.
    ASSERT_EQ(GETPHONEFILERECORD(&second, 2), 0);
    EXPECT_STREQ(second.PHONE, "555-0103") << "the removed entry is not in the file";
}

// Both calls must get the same record: the first ends with DIALPREVIEW set and the job number as
// result, the second picks up from there. Neither may store the job, because the pages end up in a
// fax document.
TEST_F(DialFax, PrinterDriverPreviewsInTwoCallsAndOutputsToADocument) {
    const DWORD letter = new_doc("Letter", 1);
    // Static, like the variables below, because the driver's lambda captures nothing.
    static FaxJobRecord r;
    r = new_job();
    // This name in PHONE marks the caller as the printer driver. It is not shown as a number, and
    // it makes the output button 4061 available.
    std::strcpy(r.PHONE, "KSPRO.DRV");
    EXPECT_FALSE(job_stored(r.JOB));
    // The driver: one program that calls, renders its pages and calls again.
    static int16_t first = -5, second = -5;
    static bool rendered = false;
    // Static initialisers run once per process, so a repeated run needs this reset. -5 stands for
    // a call that has not returned.
    first = second = -5;
    rendered = false;
    d().start_task("DRIVER", [] {
        first = DIALFAXDIALOGBOX(0, &r);
        // Renders meanwhile, waiting for messages as a program does.
        SetTimer(0, 0, 10, nullptr);
        MSG m;
        // GetMessage blocks until a message arrives. The timer's message every 10 ms lets the loop
        // notice that rendered has changed.
        while (!rendered && GetMessage(&m, 0, 0, 0))
            DispatchMessage(&m);
        second = DIALFAXDIALOGBOX(0, &r);
    });
    HWND dlg = wait_for_dial();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::text(item(dlg, 4020)), "");
    EXPECT_TRUE(uikit::enabled(item(dlg, 4061)));
    // One attachment before the preview; the lists outlive the first call.
    ksdialog::write_attachments(ksdialog::attachment_list1(), ksdialog::attachment_list2(),
                                {{"Letter", letter, 29, 0}});
    uikit::set_text(dlg, 4020, "555-0199");
    uikit::click(d(), item(dlg, 4044));
    uikit::click(d(), item(dlg, 116));
    ASSERT_TRUE(d().run_until([] { return first != -5; }));
    EXPECT_EQ(WORD(first), +r.JOB);
    EXPECT_EQ(+r.DIALPREVIEW, 1);
    EXPECT_FALSE(job_stored(r.JOB));
    ASSERT_TRUE(ksdialog::attachment_list1());
    EXPECT_EQ(SendMessage(ksdialog::attachment_list1(), LB_GETCOUNT, 0, 0), 1);

    // The driver renders its pages and calls again; the preview runs at once.
    r.FAXLABEL = new_doc("Driver pages", 2);
    uikit::answer_dialog("Output to Fax Document", [](HWND o) {
        uikit::set_text(o, 104, "Minutes of the meeting");
        uikit::press_button(o, 1);
    });
    // Set last, because the driver may call again at once and then needs the document label and
    // the prepared answer.
    rendered = true;
    dlg = wait_for_dial();
    ASSERT_TRUE(dlg);
    d().run_until_idle();
    uikit::click(d(), item(dlg, 4061));
    ASSERT_TRUE(d().run_until([] { return second != -5; }));
    EXPECT_EQ(second, -1);
    EXPECT_STREQ(r.DOCNAME, "Minutes of the meeting");
    EXPECT_FALSE(job_stored(r.JOB));
    EXPECT_FALSE(ksdialog::attachment_list1());
}

// The second caller gets 0 and a message while the first dialog is open. Once the first task is
// gone, the same job can open the dialog.
TEST_F(DialFax, OneDialFaxAtATimeButAnEndedTaskBlocksNoOne) {
    FaxJobRecord a = new_job(new_doc("A", 1));
    HWND first = open(a);
    ASSERT_TRUE(first);
    FaxJobRecord b = new_job(new_doc("B", 1));
    int16_t second = -5;
    d().start_task("OTHER", [&] { second = DIALFAXDIALOGBOX(0, &b); });
    d().run_until([&] { return second != -5; });
    EXPECT_EQ(second, 0);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back(), "Dial Fax: Dial Fax was activated by another application.");

    // The first program ends with its dialog open.
    for (HTASK t : kestro::task::all())
        if (kestro::task::name_of(t) == "CALLER") kestro::task::kill(t);
    // Lets the desktop settle after the kill before the dialog is tried again.
    d().run_until_idle();
    HWND again = open(b);
    EXPECT_TRUE(again) << "the ended task's flag counts as clear";
}

// Start has to combine the report and the letter into a new document before it can queue the job.
// When queuing fails, both that document and the link to the report must be undone.
TEST_F(DialFax, StartThatCannotQueueTheJobStoresNothing) {
    FaxJobRecord r = new_job(new_doc("Report", 1));
    new_doc("Letter", 1);
    // Another program queued a job under the same number meanwhile.
    FaxJobRecord other = r;
    std::strcpy(other.NAME, "Someone else");
    ASSERT_EQ(INSERTFAXJOB(other.JOB, &other), 0);
    // Counted after the test's own documents exist, so a difference can only come from the dialog.
    const int docs_before = live_docs();
    const int access_before = GETFAXACCESSCOUNT(r.FAXLABEL, 0);
    HWND dlg = open(r);
    ASSERT_TRUE(dlg);
    uikit::set_text(dlg, 4020, "555-0100");
    uikit::answer_dialog("Attachments", [](HWND a) {
        HWND docs = GetDlgItem(a, 202);
        const int i = int(SendMessage(docs, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("Letter")));
        SendMessage(docs, LB_SETCURSEL, WPARAM(i), 0);
        SendMessage(a, WM_COMMAND, 206, 0);
        uikit::press_button(a, 203);
    });
    uikit::click(d(), item(dlg, 4060));
    d().run_until([&] { return uikit::text(item(dlg, 4060)) == "1 &Attachment..."; });
    ASSERT_EQ(uikit::text(item(dlg, 4060)), "1 &Attachment...");
    uikit::click(d(), item(dlg, 1));
    d().run_until_idle();
    // This wait is expected to run out, so it is kept to 300 ms.
    EXPECT_FALSE(finished(300)) << "the dialog stays open";
    ASSERT_FALSE(boxes().empty());
    // rfind with position 0 tests for a prefix only, leaving the rest of the message open.
    EXPECT_EQ(boxes().back().rfind("Dial Fax: Unable to queue the fax", 0), 0u) << boxes().back();
    FaxJobRecord q{};
    ASSERT_EQ(GETFAXJOB(r.JOB, &q), 0);
    EXPECT_STREQ(q.NAME, "Someone else");
    EXPECT_EQ(live_docs(), docs_before) << "the combined document is deleted again";
    EXPECT_EQ(GETFAXACCESSCOUNT(r.FAXLABEL, 0), access_before) << "no link is left behind";
    uikit::click(d(), item(dlg, 2));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 0);
}

TEST_F(DialFax, OptionsCarryOverButDeleteAfterSendDoesNot) {
    FaxJobRecord r = new_job(new_doc("Report", 1));
    HWND dlg = open(r);
    ASSERT_TRUE(dlg);
    uikit::set_text(dlg, 4020, "555-0100");
    uikit::click(d(), item(dlg, 115));
    uikit::click(d(), item(dlg, 4008));
    uikit::click(d(), item(dlg, 1));
    ASSERT_TRUE(finished());
    FaxJobRecord q{};
    ASSERT_EQ(GETFAXJOB(r.JOB, &q), 0);
    // 0x900 is fine mode, 0x800, together with delete after send, 0x100.
    EXPECT_EQ(q.CONTROL & 0x900, 0x900);

    FaxJobRecord next = new_job(new_doc("Next", 1));
    dlg = open(next);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::checked(item(dlg, 115)), 1u) << "fine mode is the new default";
    EXPECT_EQ(uikit::checked(item(dlg, 4008)), 0u) << "delete after send is chosen per fax";
    uikit::click(d(), item(dlg, 2));
    ASSERT_TRUE(finished());
}

// The modem type has to be stored before the dialog opens. Start is checked as enabled first, so
// the other buttons are not disabled merely for lack of a number.
TEST_F(DialFax, CasLeavesManualPaperSavingAndDeleteDisabled) {
    HardwareProfile hw{};
    GETHARDWAREPROFILE(&hw);
    hw.ModemType = 3;
    SETHARDWAREPROFILE(&hw);
    FaxJobRecord r = new_job(new_doc("Report", 1));
    HWND dlg = open(r);
    ASSERT_TRUE(dlg);
    uikit::set_text(dlg, 4020, "555-0100");
    d().run_until_idle();
    EXPECT_TRUE(uikit::enabled(item(dlg, 1)));
    for (int id : {4046, 4013, 4008})
        EXPECT_FALSE(uikit::enabled(item(dlg, id))) << id;
    uikit::click(d(), item(dlg, 2));
    ASSERT_TRUE(finished());
}

// The button queues the job and closes the dialog by itself, without a number or Start. The text
// in PHONE takes the number's place.
TEST_F(DialFax, ManualTransmitQueuesAManualJob) {
    FaxJobRecord r = new_job(new_doc("Report", 1));
    HWND dlg = open(r);
    ASSERT_TRUE(dlg);
    uikit::click(d(), item(dlg, 4046));
    ASSERT_TRUE(finished());
    FaxJobRecord q{};
    ASSERT_EQ(GETFAXJOB(r.JOB, &q), 0);
    EXPECT_EQ(q.CONTROL & 0x400, 0x400);
    EXPECT_STREQ(q.PHONE, "Manual transmit");
    EXPECT_STREQ(r.APPL, "Transmit Fax - ") << "FILES 1 and no attachments";
}

// The job's own logo replaces the one in the shared cover profile while the dialog is open. Cancel
// must put the user's setting back.
TEST_F(DialFax, AResendsCoverFilesStayWithTheResend) {
    CoverProfile cp{};
    GETCOVERPROFILE(&cp);
    cp.Control = 0x1;
    std::strcpy(cp.LogoFile, "C:\\KESTRO\\OURS.BMP");
    SETCOVERPROFILE(&cp);
    FaxJobRecord r = new_job(new_doc("Report", 1));
    std::strcpy(r.PHONE, "555-0100");
    std::strcpy(r.COVERLOGO, "C:\\KESTRO\\THEIRS.BMP");
    HWND dlg = open(r);
    ASSERT_TRUE(dlg);
    CoverProfile during{};
    GETCOVERPROFILE(&during);
    EXPECT_STREQ(during.LogoFile, "C:\\KESTRO\\THEIRS.BMP");
    uikit::click(d(), item(dlg, 2));
    ASSERT_TRUE(finished());
    CoverProfile after{};
    GETCOVERPROFILE(&after);
    EXPECT_STREQ(after.LogoFile, "C:\\KESTRO\\OURS.BMP") << "the saved settings come back";
}

// Two counts work together here: the total includes deleted records and so proves that a temporary
// document was made, while live_docs(true) returns to its old value only if that document is
// really deleted, not just hidden or pending.
TEST_F(DialFax, PreviewWithoutAViewerLeavesNoDocumentBehind) {
    FaxJobRecord r = new_job(new_doc("Report", 1));
    HWND dlg = open(r);
    ASSERT_TRUE(dlg);
    const int before = live_docs(true);
    LONG rows_before = 0;
    GETTOTALNUMBEROFFAXDOCS(&rows_before, 0);
    uikit::click(d(), item(dlg, 4044));
    uikit::click(d(), item(dlg, 116));
    d().run_until_idle();
    ASSERT_FALSE(boxes().empty());
    EXPECT_NE(boxes().back().find("Unable to execute"), std::string::npos) << boxes().back();
    LONG rows_after = 0;
    GETTOTALNUMBEROFFAXDOCS(&rows_after, 0);
    EXPECT_EQ(rows_after, rows_before + 1) << "a temporary document was made";
    EXPECT_EQ(live_docs(true), before) << "and deleted again";
    uikit::click(d(), item(dlg, 2));
    ASSERT_TRUE(finished());
}

} // namespace
