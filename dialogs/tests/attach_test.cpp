// The Attachments dialog over Dial Fax's attachment lists.
#include "fixture.h"

#include "dialfax/attachments.h"

#include <kestro/uikit.h>
#include <ksdocdb.h>
#include <ksimgio.h>

namespace {

using namespace ksdialog_test;
namespace uikit = kestro::uikit;
using ksdialog::Attachment;

// Drives the Attachments dialog through its controls and compares the outcome with Dial Fax's two
// attachment lists. The fixture makes those lists before each test and destroys them afterwards,
// so they outlast the dialogs opened within one test and carry entries from one to the next. A
// test opens the dialog, sends it choices and clicks, lets the messages run until idle, and closes
// it before reading the lists back. The page suffix of an attachment's text is checked separately,
// without a window.
TEST(AttachmentPath, OnlyItsOwnPageSuffixIsCut) {
    // The suffix goes only when it stands at the end and holds the attachment's own page. With
    // page 0 the "(2)" belongs to the name, "(1)" in the middle of a path stays even for page 1,
    // and " (4)" stays whole because no path would be left.
    struct Case {
        const char* text;
        WORD page;
        const char* path;
    } cases[] = {
        {"C:\\SCAN.TIF (2)", 2, "C:\\SCAN.TIF"},
        {"C:\\SCAN.TIF (2)", 0, "C:\\SCAN.TIF (2)"},
        {"C:\\MY (1) DOCS\\A.TIF (3)", 3, "C:\\MY (1) DOCS\\A.TIF"},
        {"C:\\MY (1) DOCS\\A.TIF", 1, "C:\\MY (1) DOCS\\A.TIF"},
        {" (4)", 4, " (4)"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Attachment a;
        a.text = cases[i].text;
        a.page = cases[i].page;
        EXPECT_EQ(ksdialog::attachment_path(a), cases[i].path) << "case " << i;
    }
}

class Attach : public Dialogs {
  protected:
    // The lists come after the base set-up and go before the base tear-down, so the base fixture
    // is in place for as long as they exist.
    void SetUp() override {
        Dialogs::SetUp();
        ksdialog::create_attachment_lists();
    }
    void TearDown() override {
        ksdialog::destroy_attachment_lists();
        Dialogs::TearDown();
    }
    HWND open() {
        // DialogBoxParam returns only when the dialog ends, so it is handed to start and its value
        // is read later through result(). The two list handles travel in one LPARAM, the first in
        // the low word and the second in the high word.
        start([] {
            return int64_t(DialogBoxParam(
                GetModuleHandle("KSDIALOG"), MAKEINTRESOURCE(200), 0,
                reinterpret_cast<DLGPROC>(ATTACHFILEDLGPROC),
                MAKELONG(ksdialog::attachment_list1(), ksdialog::attachment_list2())));
        });
        return wait_for("Attachments");
    }
    // Kind list index 5 is TIFF.
    void choose_kind(HWND dlg, int index) {
        HWND kinds = uikit::control(dlg, 210);
        // CB_SETCURSEL sends no notification to the dialog, so the CBN_SELCHANGE that a user's
        // choice would cause is sent by hand, with the window and code packed into lParam as in
        // 16-bit Windows.
        SendMessage(kinds, CB_SETCURSEL, WPARAM(index), 0);
        SendMessage(dlg, WM_COMMAND, 210, MAKELONG(kinds, CBN_SELCHANGE));
        d().run_until_idle();
    }
    std::vector<Attachment> kept() {
        return ksdialog::read_attachments(ksdialog::attachment_list1(),
                                          ksdialog::attachment_list2());
    }
};

// Opens the dialog three times over the same lists: cancelled, confirmed with two entries, and
// reopened to remove one. Each part relies on what the one before left in the lists.
TEST_F(Attach, PagesOfDocumentsAndFilesOfTheirRealKind) {
    const DWORD report = new_doc("Report", 4);
    // This second document is hidden, so the document list below must count 1 and not 2.
    SETFAXSTATUS(new_doc("Preview", 1), FAXDOC_HIDDEN, 1, 0);
    {
        FaxFileInfo info{'0', 0, 0};
        FAXFILEHANDLE pcx = OPENFAXFILE("C:\\KESTRO\\MEMO.PCX", FAXOPEN_CREATE, &info, FAXFILE_PCX);
        ASSERT_TRUE(pcx);
        FaxPageInfo pi{1728, 20, 0, 0};
        ASSERT_NE(OPENPAGEFAXFILE(pcx, 1, 0, &pi, FAXFILE_PCX), -1);
        // A row of 1728 pixels at one bit each takes 216 bytes, and there are 20 rows, 4320 bytes
        // in all.
        std::vector<BYTE> rows(216 * 20, 0xFF);
        WRITEBMPFAXFILE(pcx, rows.data(), WORD(rows.size()), FAXFILE_PCX);
        // The page is closed before the file that holds it, and the file before the dialog has to
        // read it.
        CLOSEPAGEFAXFILE(pcx, FAXFILE_PCX);
        CLOSEFAXFILE(pcx, FAXFILE_PCX);
    }
    // The name fits the TIFF kind but the content does not, so a refusal shows that the file
    // itself was looked at.
    write("C:\\KESTRO\\BAD.TIF", "not an image");
    HWND dlg = open();
    ASSERT_TRUE(dlg);
    HWND docs = uikit::control(dlg, 202);
    EXPECT_EQ(SendMessage(docs, LB_GETCOUNT, 0, 0), 1) << "hidden documents are not offered";
    d().run_until_idle();
    // No page on show yet in the thumbnail: Add Page adds nothing.
    SendDlgItemMessage(dlg, 211, WM_USER + 6, 0, LPARAM(""));
    uikit::click(d(), uikit::control(dlg, 209));
    EXPECT_EQ(SendMessage(uikit::control(dlg, 205), LB_GETCOUNT, 0, 0), 0);
    ASSERT_TRUE(uikit::choose(d(), docs, "Report"));
    d().run_until_idle();
    // The only document was chosen already: the list tells its choice again.
    SendMessage(dlg, WM_COMMAND, 202, MAKELONG(docs, LBN_SELCHANGE));
    d().run_until_idle();
    // Puts page 3 on show in the thumbnail; the button after it adds that page.
    SendDlgItemMessage(dlg, 211, WM_USER + 4, 3, 0);
    uikit::click(d(), uikit::control(dlg, 209));
    // A PCX chosen while the kind is TIFF is taken as PCX; an unreadable file is refused.
    choose_kind(dlg, 5);
    uikit::set_text(dlg, 201, "C:\\KESTRO\\MEMO.PCX");
    uikit::click(d(), uikit::control(dlg, 206));
    uikit::set_text(dlg, 201, "C:\\KESTRO\\BAD.TIF");
    // A second click at once would be a double click.
    uikit::press_button(dlg, 206);
    d().run_until_idle();
    // An assertion that stops the test, because back() on an empty list is undefined.
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(
        boxes().back(),
        "Attachments: TIFF file format of C:\\KESTRO\\BAD.TIF is not supported. Supports only "
        "TIFF Class F file format.");
    // The report page and the PCX file; the refused BAD.TIF has left no entry.
    EXPECT_EQ(SendMessage(uikit::control(dlg, 205), LB_GETCOUNT, 0, 0), 2);

    // Cancel leaves Dial Fax's lists as they were.
    uikit::click(d(), uikit::control(dlg, 2));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 0);
    EXPECT_TRUE(kept().empty());

    // The same two choices again, now confirmed with button 203 instead of cancelled, so this time
    // they reach the lists.
    dlg = open();
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(uikit::choose(d(), uikit::control(dlg, 202), "Report"));
    SendDlgItemMessage(dlg, 211, WM_USER + 4, 3, 0);
    uikit::click(d(), uikit::control(dlg, 209));
    choose_kind(dlg, 5);
    uikit::set_text(dlg, 201, "C:\\KESTRO\\MEMO.PCX");
    uikit::click(d(), uikit::control(dlg, 206));
    uikit::click(d(), uikit::control(dlg, 203));
    ASSERT_TRUE(finished());
    // The result is the number of entries kept: 2 here, 1 after the removal below.
    EXPECT_EQ(result(), 2);
    const auto items = kept();
    // Stops the test on a wrong count, since the lines below index both entries.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Report (3)");
    // A document entry carries the document's id in its label, so it can be found without its
    // text.
    EXPECT_EQ(items[0].label, report);
    EXPECT_EQ(items[0].kind, 29);
    EXPECT_EQ(items[0].page, 3);
    EXPECT_EQ(items[1].text, "C:\\KESTRO\\MEMO.PCX");
    // The kind list stood at 5 when the file was added; the entry still gets 4, the kind under
    // which the next test lists .PCX files.
    EXPECT_EQ(items[1].kind, 4);
    EXPECT_EQ(items[1].page, 0);

    // Removing: the entry and its kind go together.
    dlg = open();
    ASSERT_TRUE(dlg);
    HWND shown = uikit::control(dlg, 205);
    ASSERT_EQ(SendMessage(shown, LB_GETCOUNT, 0, 0), 2);
    // LB_SETSEL works on lists with multiple selection and, like the other selection messages,
    // notifies nobody, hence the LBN_SELCHANGE sent after it.
    SendMessage(shown, LB_SETSEL, TRUE, 0);
    SendMessage(dlg, WM_COMMAND, 205, MAKELONG(shown, LBN_SELCHANGE));
    uikit::click(d(), uikit::control(dlg, 207));
    uikit::click(d(), uikit::control(dlg, 203));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 1);
    ASSERT_EQ(kept().size(), 1u);
    // The PCX kind is left. Had only the text of the first entry been removed, the kind read here
    // would still be 29.
    EXPECT_EQ(kept()[0].kind, 4);
}

// File mode lists the kind's files of the transmit directory, its subdirectories and the
// drives; a directory chosen or a typed pattern lists another directory.
TEST_F(Attach, FileModeListsTheKindsFilesOfTheDirectory) {
    // The contents are mere stubs: these files are listed by name and are not added as
    // attachments.
    write("C:\\KESTRO\\TX\\PAGES.TIF", "II*");
    write("C:\\KESTRO\\TX\\MEMO.PCX", "x");
    write("C:\\KESTRO\\OLD.TIF", "II*");
    HWND dlg = open();
    ASSERT_TRUE(dlg);
    choose_kind(dlg, 5);
    HWND list = uikit::control(dlg, 202);
    // Reads the list box afresh at each call, so the checks follow every new listing.
    auto items = [&] {
        std::vector<std::string> r;
        for (int i = 0; i < int(SendMessage(list, LB_GETCOUNT, 0, 0)); ++i) {
            char t[128] = {};
            SendMessage(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t));
            r.push_back(t);
        }
        return r;
    };
    auto has = [&](const char* name) {
        const auto all = items();
        return std::find(all.begin(), all.end(), name) != all.end();
    };
    EXPECT_EQ(uikit::text(uikit::control(dlg, 1000)), "C:\\KESTRO\\TX");
    EXPECT_EQ(uikit::text(uikit::control(dlg, 201)), "*.tif");
    EXPECT_TRUE(has("PAGES.TIF")) << ::testing::PrintToString(items());
    EXPECT_FALSE(has("MEMO.PCX"));
    // Windows puts subdirectories in square brackets and drives as [-c-], which keeps them apart
    // from file names.
    EXPECT_TRUE(has("[..]"));
    EXPECT_TRUE(has("[-c-]"));

    // A directory chosen puts its pattern into the edit; Add Fax then lists it.
    auto into = [&](const char* entry, const char* dir) {
        // Starting at -1 searches from the top, and the first entry that begins with the text is
        // selected. The list sends no notification for this, so the next line does.
        SendMessage(list, LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(entry));
        SendMessage(dlg, WM_COMMAND, 202, MAKELONG(list, LBN_SELCHANGE));
        d().run_until_idle();
        // The choice alone changes only the edit; the directory shown in 1000 changes with this
        // click.
        uikit::click(d(), uikit::control(dlg, 206));
        EXPECT_EQ(uikit::text(uikit::control(dlg, 1000)), dir) << entry;
    };
    into("[..]", "C:\\KESTRO");
    EXPECT_TRUE(has("OLD.TIF")) << ::testing::PrintToString(items());
    EXPECT_TRUE(has("[TX]"));
    EXPECT_FALSE(has("PAGES.TIF"));
    into("[TX]", "C:\\KESTRO\\TX");
    EXPECT_TRUE(has("PAGES.TIF"));
    // Another kind lists the directory shown.
    choose_kind(dlg, 4);
    EXPECT_EQ(uikit::text(uikit::control(dlg, 1000)), "C:\\KESTRO\\TX");
    EXPECT_TRUE(has("MEMO.PCX")) << ::testing::PrintToString(items());
    // The kind is still the one for .PCX files here, so finding OLD.TIF shows that a typed pattern
    // overrides the kind's own.
    uikit::set_text(dlg, 201, "C:\\KESTRO\\*.tif");
    uikit::click(d(), uikit::control(dlg, 206));
    EXPECT_EQ(uikit::text(uikit::control(dlg, 1000)), "C:\\KESTRO");
    EXPECT_TRUE(has("OLD.TIF"));
    // The dialog has to end before the fixture destroys the lists it was opened with.
    uikit::click(d(), uikit::control(dlg, 2));
    ASSERT_TRUE(finished());
}

} // namespace
