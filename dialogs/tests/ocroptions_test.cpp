// OCR Options and its sub-dialogs as a new user meets them: recognize and settings mode, the
// file name that follows the format, the page range, the application, languages, spellings.
#include "fixture.h"

#include <commdlg.h>

#include <controls.h>
#include <kernel.h>
#include <kestro/uikit.h>
#include <user.h>

#include <fstream>

namespace ksdialog_test {
namespace {

namespace uikit = kestro::uikit;
constexpr const char* kIni = "C:\\KESTRO\\OCR\\KSOCR.INI";

// Fixture that runs the modal dialog in a task of its own, so that the test can work its controls
// and then read what was stored in the settings file. A dialog has to be ended and finished()
// awaited before open() is called again.
class OcrOptions : public Dialogs {
  protected:
    // Stores formats and languages but no options, so a test sees the dialog's own defaults for
    // whatever it does not set.
    void SetUp() override {
        Dialogs::SetUp();
        kestro::dos::make_dir("C:\\KESTRO\\OCR");
        WriteProfileString("Kestro Pro", "KsOCRIni", kIni);
        WritePrivateProfileString("TextFormat", "Text001", "TXT ASCII", kIni);
        WritePrivateProfileString("TextFormat", "Text002", "HTM HTML", kIni);
        WritePrivateProfileString("Languages", "Lang1", "English (eng)", kIni);
        WritePrivateProfileString("Languages", "Lang2", "German (deu)", kIni);
        WritePrivateProfileString("Languages", "Lang3", "French (fra)", kIni);
    }
    HWND open(const char* image, WORD orientation = 0) {
        // The image pointer is captured, not the text behind it, so the string has to outlive the
        // dialog; the literals passed by the tests do.
        start([image, orientation] {
            return OCROPTIONSDIALOGBOX(0, image, "00000012.KSX", orientation);
        });
        return wait_for(image ? "OCR Options - 00000012.KSX" : "OCR Options");
    }
    static std::string option(const char* key) {
        char v[100] = {};
        // "(none)" marks a key that was not written, as distinct from one stored empty.
        GetPrivateProfileString("Options", key, "(none)", v, sizeof v, kIni);
        return v;
    }
    static void set(const char* key, const char* value) {
        WritePrivateProfileString("Options", key, value, kIni);
    }
    static std::string item(HWND dlg, int id) { return uikit::text(uikit::control(dlg, id)); }
};

TEST_F(OcrOptions, RecognizeModeProposesTheFileAndStoresTheChoices) {
    set("TextFormat", "ASCII");
    set("Control", "24"); // zones and pause from the last recognition
    HWND dlg = open("C:\\ANY\\WHERE\\00000012.KSX", 2);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(item(dlg, 1), "&Recognize");
    // The name comes from the title passed to the dialog, the extension from the entry whose
    // format is ASCII.
    EXPECT_EQ(item(dlg, 207), "00000012.TXT");
    EXPECT_EQ(item(dlg, 222), "C:\\KESTRO\\DOC\\");
    // The orientation 2 passed by the caller is the list's Landscape, which is stored as 1 further
    // down.
    EXPECT_EQ(uikit::selected_text(uikit::control(dlg, 201)), "Landscape");
    EXPECT_EQ(uikit::checked(uikit::control(dlg, 214)), 1u);
    // Control 24 is 8 for zones plus 16 for the pause, yet the zone box starts clear: the choice
    // made for an earlier fax is not carried over to this one.
    EXPECT_EQ(uikit::checked(uikit::control(dlg, 8006)), 0u);
    EXPECT_TRUE(uikit::enabled(uikit::control(dlg, 8006)));

    ASSERT_TRUE(uikit::choose(d(), uikit::control(dlg, 209), "HTML"));
    EXPECT_EQ(item(dlg, 207), "00000012.HTM");
    // A recognition needs a file name, so the button follows the edit. The change is handled
    // through messages, hence the idle run before each check.
    uikit::set_text(dlg, 207, "");
    d().run_until_idle();
    EXPECT_FALSE(uikit::enabled(uikit::control(dlg, 1)));
    uikit::set_text(dlg, 207, "PAGE.HTM");
    d().run_until_idle();
    EXPECT_TRUE(uikit::enabled(uikit::control(dlg, 1)));
    uikit::click(d(), uikit::control(dlg, 8007));
    uikit::click(d(), uikit::control(dlg, 1));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 1);
    EXPECT_EQ(option("OutFile"), "C:\\KESTRO\\DOC\\PAGE.HTM");
    EXPECT_EQ(option("TextFormat"), "HTML");
    EXPECT_EQ(option("FormatIdx"), "1");
    EXPECT_EQ(option("Orientation"), "1");
    // The whole document is stored as the range 1 to 32767, the largest signed 16-bit number.
    EXPECT_EQ(option("From"), "1");
    EXPECT_EQ(option("To"), "32767");
    // A single click on 8007 turned the pause on, so that box had started clear as well.
    EXPECT_EQ(option("Control"), "16");
    EXPECT_EQ(option("ImgFile"), "C:\\ANY\\WHERE\\00000012.KSX");
}

TEST_F(OcrOptions, SettingsModeKeepsTheRangeAndCancelWritesNothing) {
    set("Control", "2");
    set("From", "3");
    set("To", "2");
    set("PageLayout", "14");
    HWND dlg = open(nullptr);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(item(dlg, 1), "&OK");
    // There is no image to name the file after, so the disabled edit shows just the extension.
    EXPECT_EQ(item(dlg, 207), "*.TXT");
    EXPECT_FALSE(uikit::enabled(uikit::control(dlg, 207)));
    EXPECT_FALSE(uikit::enabled(uikit::control(dlg, 8006)));
    EXPECT_EQ(uikit::checked(uikit::control(dlg, 215)), 1u);
    EXPECT_EQ(item(dlg, 217), "3");
    // The stored range 3 to 2 is backwards; the dialog raises the end to the start and shows 3 to
    // 3.
    EXPECT_EQ(item(dlg, 218), "3");
    EXPECT_EQ(uikit::selected_text(uikit::control(dlg, 205)), "Single column or tables");
    uikit::click(d(), uikit::control(dlg, 2));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 2);
    // The corrected range lived in the dialog alone and Cancel dropped it.
    EXPECT_EQ(option("To"), "2");
    EXPECT_EQ(option("OutDir"), "(none)");

    // Without formats the list is empty and the extension too.
    WritePrivateProfileString("TextFormat", nullptr, nullptr, kIni);
    // The null key above removed the whole TextFormat section, while the range 3 to 2 is still
    // stored from before.
    dlg = open(nullptr);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(SendMessage(uikit::control(dlg, 209), CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(item(dlg, 207), "*.");
    uikit::click(d(), uikit::control(dlg, 1));
    ASSERT_TRUE(finished());
    // OK stores the corrected end of the range, unlike the Cancel before.
    EXPECT_EQ(option("To"), "3");
    EXPECT_EQ(option("Control"), "2");
}

TEST_F(OcrOptions, ApplicationNeedsACommandLineToBeLaunched) {
    HWND dlg = open(nullptr);
    ASSERT_TRUE(dlg);
    uikit::click(d(), uikit::control(dlg, 224));
    HWND app = wait_for("Application Setup");
    ASSERT_TRUE(app);
    uikit::click(d(), uikit::control(app, 109));
    d().answer({IDOK});
    // The answer is queued first because the message box appears during this click. The refusal
    // leaves the setup window open, so the entry can be completed.
    uikit::click(d(), uikit::control(app, 1));
    d().run_until_idle();
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back(), "Application Setup: You must specify an application.");
    EXPECT_TRUE(IsWindow(app));
    // Select... offers the programs of the Windows directory; the one chosen fills the edit.
    char windows[80] = {};
    GetWindowsDirectory(windows, sizeof windows);
    // Puts a program into the Windows directory for the list to offer.
    write(std::string(windows) + "\\VIEW.EXE", "MZ");
    uikit::click(d(), uikit::control(app, 8101));
    HWND select = wait_for("Select Application");
    ASSERT_TRUE(select);
    ASSERT_TRUE(uikit::choose(d(), uikit::control(select, lst1), "view.exe"));
    uikit::click(d(), uikit::control(select, IDOK));
    // The chosen path is read from the edit after the selection window has gone.
    d().run_until([&] { return !IsWindow(select); });
    EXPECT_EQ(uikit::text(uikit::control(app, 105)), "c:\\windows\\view.exe");
    // The edit can still be changed by hand after a selection, and its final text is what gets
    // stored.
    uikit::set_text(app, 105, "C:\\KESTRO\\VIEW.EXE");
    uikit::click(d(), uikit::control(app, 1));
    d().run_until_idle();
    EXPECT_FALSE(IsWindow(app));
    uikit::click(d(), uikit::control(dlg, 1));
    ASSERT_TRUE(finished());
    EXPECT_EQ(option("Application"), "C:\\KESTRO\\VIEW.EXE");
    EXPECT_EQ(option("Control"), "1");
}

TEST_F(OcrOptions, LanguagesNeedOneChosen) {
    set("Languages", "1"); // shorter than the list
    HWND dlg = open(nullptr);
    ASSERT_TRUE(dlg);
    uikit::click(d(), uikit::control(dlg, 8001));
    HWND lang = wait_for("Languages");
    ASSERT_TRUE(lang);
    HWND list = uikit::control(lang, 104);
    // The stored string has one digit for three languages; those past its end count as not chosen.
    EXPECT_EQ(SendMessage(list, LB_GETSEL, 0, 0), 1);
    EXPECT_EQ(SendMessage(list, LB_GETSEL, 1, 0), 0);
    EXPECT_EQ(item(lang, 108), "1");
    ASSERT_TRUE(uikit::choose(d(), list, "English (eng)")); // chosen again: deselected
    EXPECT_EQ(item(lang, 108), "0");
    // Control 108 counts the chosen languages, and at 0 the window cannot be confirmed.
    EXPECT_FALSE(uikit::enabled(uikit::control(lang, 1)));
    ASSERT_TRUE(uikit::choose(d(), list, "French (fra)"));
    EXPECT_EQ(item(lang, 108), "1");
    uikit::click(d(), uikit::control(lang, 1));
    d().run_until_idle();
    uikit::click(d(), uikit::control(dlg, 1));
    ASSERT_TRUE(finished());
    // The digit's position names the language: French is the third, so two zeros come before its
    // 1.
    EXPECT_EQ(option("Languages"), "001");
}

TEST_F(OcrOptions, SpellingsReadAndWriteTheFlagsByte) {
    // Without the OCR program's directory: the flags read 0x27 and nothing is written.
    HWND dlg = open(nullptr);
    ASSERT_TRUE(dlg);
    uikit::click(d(), uikit::control(dlg, 8008));
    HWND sp = wait_for("Spellings");
    ASSERT_TRUE(sp);
    // 0x27 is 0x20 + 0x04 + 0x02 + 0x01, four bits for the four boxes that are on.
    for (auto [id, on] : {std::pair{112, 1u}, {113, 1u}, {114, 1u}, {115, 1u}, {116, 0u}})
        EXPECT_EQ(uikit::checked(uikit::control(sp, id)), on) << id;
    uikit::click(d(), uikit::control(sp, 1));
    d().run_until_idle();
    uikit::click(d(), uikit::control(dlg, 2));
    ASSERT_TRUE(finished());
    EXPECT_FALSE(exists("C:\\KESTRO\\OCR\\OPSPELL.SET"));

    // With it (given without its backslash): the byte is shown and written back.
    WriteProfileString("OMNIPAGE", "OP30", "C:\\KESTRO\\OCR");
    // The length is given so that exactly the flags byte and the four letters are written. 0x21 is
    // 0x20 for box 112 plus 0x01 for box 113.
    write("C:\\KESTRO\\OCR\\OPSPELL.SET", std::string("\x21rest", 5));
    dlg = open(nullptr);
    ASSERT_TRUE(dlg);
    uikit::click(d(), uikit::control(dlg, 8008));
    sp = wait_for("Spellings");
    ASSERT_TRUE(sp);
    EXPECT_EQ(uikit::checked(uikit::control(sp, 112)), 1u);
    EXPECT_EQ(uikit::checked(uikit::control(sp, 113)), 1u);
    EXPECT_EQ(uikit::checked(uikit::control(sp, 115)), 0u);
    uikit::click(d(), uikit::control(sp, 115));
    uikit::click(d(), uikit::control(sp, 112));
    uikit::click(d(), uikit::control(sp, 1));
    d().run_until_idle();
    // Cancel in the outer dialog does not take the byte back, because OK in Spellings has already
    // written it.
    uikit::click(d(), uikit::control(dlg, 2));
    ASSERT_TRUE(finished());
    // Clearing 112 takes away 0x20 and setting 115 adds 0x02, so 0x21 becomes 0x03. The bytes
    // after the first are kept.
    EXPECT_EQ(read("C:\\KESTRO\\OCR\\OPSPELL.SET"), std::string("\x03rest", 5));
}

} // namespace
} // namespace ksdialog_test
