// The Cover Page dialog and its message files.
#include "fixture.h"

#include "cover/message.h"

#include <kestro/uikit.h>
#include <kscore.h>

#include <filesystem>

namespace {

using namespace ksdialog_test;
namespace uikit = kestro::uikit;

// Checks the Cover Page dialog together with the message file and the cover profile it leaves
// behind. The fixture reads and writes the profile and opens the dialog, so a test sets a starting
// profile, works the controls, confirms, and compares the profile and the files on disk. Loading
// and storing of messages are also tested directly, without the dialog.
class Cover : public Dialogs {
  protected:
    CoverProfile profile() {
        CoverProfile p{};
        GETCOVERPROFILE(&p);
        return p;
    }
    void set_profile(int16_t control, const char* mesg, const char* logo = "") {
        CoverProfile p{};
        // Read first, so that the fields not set below keep their values when the profile is
        // written back.
        GETCOVERPROFILE(&p);
        p.Control = control;
        std::snprintf(p.MesgFile, sizeof p.MesgFile, "%s", mesg);
        std::snprintf(p.LogoFile, sizeof p.LogoFile, "%s", logo);
        SETCOVERPROFILE(&p);
    }
    HWND open(int first) {
        start([first] { return int64_t(SETUPCOVERPAGEDIALOGBOX(0, first)); });
        return wait_for("Cover Page");
    }
};

TEST_F(Cover, MessageFilesLoadAndStore) {
    // Longer than a message may be: 4095 of the 5000 characters are kept and cut is set.
    write("C:\\BIG.MSG", std::string(5000, 'a'));
    // The doubled carriage return is a soft break and is read as a plain one, so 11 characters
    // become 10.
    write("C:\\OLD.MSG", "one\r\r\ntwo\r\n");
    // An empty file counts as opened, unlike a missing one, though both give no text.
    write("C:\\EMPTY.MSG", "");
    struct Case {
        const char* file;
        bool opened, cut;
        size_t length;
        const char* start;
    } cases[] = {
        {"C:\\BIG.MSG", true, true, 4095, "aaaa"},
        {"C:\\OLD.MSG", true, false, 10, "one\r\ntwo\r\n"},
        {"C:\\EMPTY.MSG", true, false, 0, ""},
        {"C:\\NONE.MSG", false, false, 0, ""},
        {"C:\\..\\..\\etc\\passwd", false, false, 0, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto m = ksdialog::load_message(cases[i].file);
        EXPECT_EQ(m.opened, cases[i].opened) << "case " << i;
        EXPECT_EQ(m.cut, cases[i].cut) << "case " << i;
        EXPECT_EQ(m.text.size(), cases[i].length) << "case " << i;
        EXPECT_EQ(m.text.rfind(cases[i].start, 0), 0u) << "case " << i;
    }
    // Soft breaks are written as plain line breaks, with one at the end.
    EXPECT_EQ(ksdialog::stored_message("a soft\r\r\nbreak"), "a soft\r\nbreak\r\n");
    EXPECT_EQ(ksdialog::stored_message("done\r\n"), "done\r\n");
    // The file is created even for an empty message; kEmpty tells the caller that there is nothing
    // in it.
    EXPECT_EQ(ksdialog::write_message("C:\\OUT.MSG", ""), ksdialog::kEmpty);
    EXPECT_TRUE(exists("C:\\OUT.MSG"));
    EXPECT_EQ(read("C:\\OUT.MSG"), "");
    EXPECT_EQ(ksdialog::write_message("C:\\NODIR\\OUT.MSG", "x"), ksdialog::kCannotCreate);
}

TEST_F(Cover, OkWritesTheMessageAndSetsItsBit) {
    // Starts with all control bits clear, so the 0x2 found below was set by this dialog.
    set_profile(0, "");
    HWND dlg = open(1);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::text(uikit::control(dlg, 9703)), "") << "the first call starts empty";
    uikit::click(d(), uikit::control(dlg, 9703));
    uikit::type(d(), "Dear ");
    // The answer is arranged before the click that brings up the Variables dialog.
    uikit::answer_dialog("Variables", [](HWND v) {
        // The index counts from 0, so this is the seventh variable; it is inserted as "<<rn>> "
        // with a blank after it.
        SendDlgItemMessage(v, 140, LB_SETCURSEL, 6, 0);
        uikit::press_button(v, 1);
    });
    uikit::click(d(), uikit::control(dlg, 9712));
    d().run_until_idle();
    EXPECT_EQ(uikit::text(uikit::control(dlg, 9703)), "Dear <<rn>> ");
    uikit::click(d(), uikit::control(dlg, 9703));
    // The click may have put the caret anywhere in the text; End moves it behind the inserted
    // variable.
    uikit::press(d(), VK_END);
    uikit::press(d(), VK_RETURN);
    uikit::type(d(), "Thanks");
    d().run_until_idle();
    uikit::screenshot(std::filesystem::temp_directory_path() / "ksdialog-cover.png");
    uikit::click(d(), uikit::control(dlg, 9707));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 0);
    const CoverProfile p = profile();
    EXPECT_STREQ(p.MesgFile, "C:\\KESTRO\\TX\\KSCOVER.MSG");
    EXPECT_EQ(p.Control & 0x2, 0x2);
    // Nothing was typed after Thanks; the last line break is added when the message is stored.
    EXPECT_EQ(read(p.MesgFile), "Dear <<rn>> \r\nThanks\r\n");

    // A later call in the same Dial Fax shows the last message again; an empty one clears the bit.
    dlg = open(0);
    ASSERT_TRUE(dlg);
    d().run_until_idle();
    EXPECT_EQ(uikit::text(uikit::control(dlg, 9703)), "Dear <<rn>> \r\nThanks\r\n");
    // Empties the message, so confirming writes an empty file and leaves its name in place while
    // bit 0x2 goes.
    uikit::click(d(), uikit::control(dlg, 9705));
    uikit::click(d(), uikit::control(dlg, 9707));
    ASSERT_TRUE(finished());
    EXPECT_EQ(profile().Control & 0x2, 0);
    EXPECT_EQ(read("C:\\KESTRO\\TX\\KSCOVER.MSG"), "");
}

TEST_F(Cover, LogoMustExistOnADriveAndCustomLayoutIsReported) {
    set_profile(0x8, "", "C:\\..\\..\\..\\etc\\hostname");
    HWND dlg = open(1);
    ASSERT_TRUE(dlg);
    uikit::click(d(), uikit::control(dlg, 9701));
    uikit::click(d(), uikit::control(dlg, 9707));
    d().run_until_idle();
    // The dialog must still be open: a logo that cannot be found keeps it from closing.
    EXPECT_FALSE(finished(200));
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back(), "Cover Page: Cannot find the logo bitmap file.");
    write("C:\\KESTRO\\LOGO.BMP", "BM");
    uikit::set_text(dlg, 9702, "C:\\KESTRO\\LOGO.BMP");
    uikit::click(d(), uikit::control(dlg, 9707));
    ASSERT_TRUE(finished());
    // The custom layout bit 0x8 from the starting profile comes back as the result; the earlier
    // test without it got 0.
    EXPECT_EQ(result(), 8);
    EXPECT_EQ(profile().Control & 0x1, 0x1);

    dlg = open(1);
    ASSERT_TRUE(dlg);
    uikit::click(d(), uikit::control(dlg, 9708));
    ASSERT_TRUE(finished());
    // Leaving through 9708 gives -1, which differs from both results of a confirmed dialog, 0 and
    // 8.
    EXPECT_EQ(result(), -1);
}

} // namespace
