// Fax Information and Open Fax Document.
#include "fixture.h"

#include "openfax/faxinfo_model.h"

#include <kestro/uikit.h>
#include <kscore.h>
#include <ksdocdb.h>

#include <cstring>

namespace {

using namespace ksdialog_test;
namespace uikit = kestro::uikit;

// The expected times fit bytes * 8 / speed plus one second per page plus 5, with speed 0 counted
// as 9600 and no pages giving zero. For 60000 bytes and 3 pages that is 50 + 3 + 5 = 58 seconds.
// The last case runs past a day, so the hours must not wrap at 24.
TEST(FaxInfoModel, TransmitTime) {
    struct Case {
        DWORD bytes;
        WORD pages, speed;
        const char* shown;
    } cases[] = {
        {60000, 3, 0, "0:00:58"},        {0, 0, 0, "0:00:00"},
        {0, 1, 9600, "0:00:06"},         {1200000, 10, 14400, "0:11:21"},
        {40000000, 1, 2400, "37:02:19"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ksdialog::transmit_time(cases[i].bytes, cases[i].pages, cases[i].speed),
                  cases[i].shown)
            << "case " << i;
}

class OpenFax : public Dialogs {};

TEST_F(OpenFax, FaxInformationShowsAndRenames) {
    const DWORD doc = new_doc("Quarterly report", 2);
    ASSERT_TRUE(doc);
    // The dialog call stays pending while the test works on its window, so result() has a meaning
    // once finished() has returned true.
    start([doc] { return int64_t(FAXINFODIALOGBOX(0, LONG(doc))); });
    HWND dlg = wait_for("Fax Information");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::text(uikit::control(dlg, 1041)), "Quarterly report");
    EXPECT_EQ(uikit::text(uikit::control(dlg, 1060)), "2");
    EXPECT_NE(uikit::text(uikit::control(dlg, 1063)), "0") << "the pages' bytes are counted";
    EXPECT_EQ(uikit::text(uikit::control(dlg, 1065)), "No");
    EXPECT_EQ(SendMessage(uikit::control(dlg, 1045), LB_GETCOUNT, 0, 0), 1);
    // A blank name must leave the dialog open, so the same window can then be given a valid name
    // and closed with OK.
    uikit::set_text(dlg, 1041, "");
    uikit::click(d(), uikit::control(dlg, 1));
    d().run_until_idle();
    EXPECT_FALSE(finished(200));
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back(), "Fax Information: Fax document's name cannot be blank");
    uikit::set_text(dlg, 1041, "Q3 report");
    uikit::click(d(), uikit::control(dlg, 1073));
    uikit::type(d(), "final");
    uikit::click(d(), uikit::control(dlg, 1));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 1);
    FaxDocRecord r{};
    // Reading the record back from the database shows that OK stored the name and comment, not
    // just that the edits held them.
    ASSERT_EQ(GETFAXDOC(doc, &r, 0), 0);
    EXPECT_STREQ(r.szName, "Q3 report");
    EXPECT_STREQ(r.szComment, "final");

    // A document whose page file is gone ends the dialog with 0.
    int16_t in_file = 0, type = 0;
    char path[81] = {};
    ASSERT_EQ(GETFAXPAGEFILE(doc, 1, &in_file, &type, path, 0), 0);
    // The database hands out a DOS path, which host() turns into a path that std::remove can use.
    std::remove(host(path).c_str());
    start([doc] { return int64_t(FAXINFODIALOGBOX(0, LONG(doc))); });
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 0);
    // A document number of 0 returns 0 at once, so this call needs no start() and no window.
    EXPECT_EQ(FAXINFODIALOGBOX(0, 0), 0);
}

TEST_F(OpenFax, ChoosesADocumentOrTheTypedFile) {
    const DWORD doc = new_doc("Invoice", 3);
    new_doc("Letter", 1);
    // Hidden before the dialog opens, so the list below holds two of the three documents.
    SETFAXSTATUS(new_doc("Preview", 1), FAXDOC_HIDDEN, 1, 0);
    static char file[80];
    static OpenFaxRequest req;
    req = {};
    // Each file kind has the bit of its own number, as kind 29 with bit 29. Five kinds are asked
    // for here and three are offered.
    req.mask = 1u << 29 | 1u << 0 | 1u << 5 | 1u << 1 | 1u << 6;
    req.kind = 29;
    req.file = file;
    start([] { return int64_t(GETOPENFAXLABEL(&req)); });
    HWND dlg = wait_for("Open Fax Document");
    ASSERT_TRUE(dlg);
    HWND kinds = uikit::control(dlg, 101);
    EXPECT_EQ(SendMessage(kinds, CB_GETCOUNT, 0, 0), 3) << "EFX and text files are not offered";
    EXPECT_EQ(uikit::selected_text(kinds), "Fax document");
    HWND list = uikit::control(dlg, 100);
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 2);
    ASSERT_TRUE(uikit::choose(d(), list, "Invoice"));
    EXPECT_EQ(uikit::text(uikit::control(dlg, 1019)), "Invoice");
    // The 2 sent to this control comes back as req.page after OK.
    SendDlgItemMessage(dlg, 102, WM_USER + 4, 2, 0);
    uikit::click(d(), uikit::control(dlg, 1));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 1);
    // Unary plus makes a temporary value, so the macro binds its reference to that and not to the
    // record's member.
    EXPECT_EQ(+req.kind, 29);
    EXPECT_EQ(+req.label, doc);
    EXPECT_EQ(+req.page, 2);

    // The caller asks for TIFF files; a typed name without a choice in the list gives 0.
    write("C:\\KESTRO\\DOC\\A.TIF", "not a tiff");
    // Clears the first run's answers, so nothing checked below can be left over from it.
    req = {};
    req.mask = 1u << 29 | 1u << 5;
    req.kind = 5;
    req.file = file;
    start([] { return int64_t(GETOPENFAXLABEL(&req)); });
    dlg = wait_for("Open Fax Document");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::selected_text(uikit::control(dlg, 101)), "TIFF");
    EXPECT_EQ(uikit::text(uikit::control(dlg, 1019)), "*.tif");
    uikit::set_text(dlg, 1019, "A.TIF");
    uikit::click(d(), uikit::control(dlg, 1));
    d().run_until_idle();
    EXPECT_FALSE(finished(200)) << "not a fax image: refused, the dialog stays";
    ASSERT_FALSE(boxes().empty());
    // A bare A.TIF was typed; the message shows it resolved to a full path in the document folder.
    EXPECT_NE(boxes().back().find("TIFF file format of C:\\KESTRO\\DOC\\A.TIF is not supported"),
              std::string::npos)
        << boxes().back();
    uikit::click(d(), uikit::control(dlg, 2));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 0);
}

TEST_F(OpenFax, InfoRenamesTheLineInPlace) {
    new_doc("Alpha", 1);
    new_doc("Beta", 1);
    static OpenFaxRequest req;
    req = {};
    req.mask = 1u << 29;
    req.kind = 29;
    start([] { return int64_t(GETOPENFAXLABEL(&req)); });
    HWND dlg = wait_for("Open Fax Document");
    ASSERT_TRUE(dlg);
    HWND list = uikit::control(dlg, 100);
    ASSERT_TRUE(uikit::choose(d(), list, "Alpha"));
    // The answer is set up before the click on 103 that brings up Fax Information.
    uikit::answer_dialog("Fax Information", [](HWND i) {
        uikit::set_text(i, 1041, "Aardvark");
        uikit::press_button(i, 1);
    });
    uikit::click(d(), uikit::control(dlg, 103));
    // The wait's own result is not looked at; the check of the selected text below turns a timeout
    // into a failure.
    d().run_until([&] { return uikit::selected_text(list) == "Aardvark"; });
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(uikit::selected_text(list), "Aardvark");
    EXPECT_NE(SendMessage(list, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("Beta")), LB_ERR);
    uikit::click(d(), uikit::control(dlg, 2));
    ASSERT_TRUE(finished());
}

} // namespace
