// Fax printer driver setup: the length conversions as a table, and the dialog as a user
// meets it.
#include "fixture.h"

#include "setupdrv/setupdrv_model.h"

#include <kestro/uikit.h>
#include <kscore.h>
#include <user.h>

namespace ksdialog_test {
namespace {

using namespace ksdialog::setupdrv;

// Lengths are held in tenths of a millimetre in a WORD: 254 to the inch, and 0.77 scan lines to
// the tenth at resolution 200 or half that at 100. Both directions cut off rather than round, so a
// trip through lines can lose a tenth: 2794 shows as 2151 lines, which reads back as 2793.
TEST(SetupDriverLength, ShownAndReadInEachUnit) {
    // A whole number is shown without decimals, otherwise inches get two and millimetres one: 2171
    // / 254 is 8.547 and shows as 8.54.
    struct Shown {
        WORD v, unit, res;
        const char* text;
    } shown[] = {
        {2794, kInches, 200, "11"},       {2921, kInches, 200, "11.50"},
        {2171, kInches, 200, "8.54"},     {2921, kMillimetres, 200, "292.1"},
        {2970, kMillimetres, 200, "297"}, {2794, kScanLines, 200, "2151"},
        {2794, kScanLines, 100, "1075"},  {2970, kScanLines, 200, "2286"},
    };
    for (size_t i = 0; i < std::size(shown); ++i)
        EXPECT_EQ(length_text(shown[i].v, shown[i].unit, shown[i].res), shown[i].text)
            << "case " << i;

    // v is compared only where ok is true; the 0 in a refused row is a filler. The pairs at the
    // upper end straddle 65535: 258 in gives 65532, while 259 in would give 65786.
    struct Read {
        const char* text;
        WORD unit, res;
        bool ok;
        WORD v;
    } read[] = {
        {"11.5", kInches, 200, true, 2921},
        {"8.555", kInches, 200, true, 2171}, // the third decimal is not read
        {"8.", kInches, 200, true, 2032},
        {"8a", kInches, 200, false, 0},
        {"8.5a", kInches, 200, false, 0}, // a letter among the two decimals
        {"292.1", kMillimetres, 200, true, 2921},
        {"292.15", kMillimetres, 200, true, 2921},
        {"292.x", kMillimetres, 200, false, 0},
        {"1075", kScanLines, 100, true, 2792},
        {"2151", kScanLines, 200, true, 2793},
        {"21.5", kScanLines, 200, true, 27}, // no decimals: the rest is not read
        {"", kInches, 200, false, 0},        // no length at all
        {"0", kMillimetres, 200, false, 0},  // refused like one past 16 bits
        {"6553.5", kMillimetres, 200, true, 65535},
        {"6553.6", kMillimetres, 200, false, 0},
        {"99999", kMillimetres, 200, false, 0},
        {"258", kInches, 200, true, 65532},
        {"259", kInches, 200, false, 0},
        {"50462", kScanLines, 200, true, 65535},
        {"50463", kScanLines, 200, false, 0},
        {" 11", kInches, 200, false, 0},
    };
    for (size_t i = 0; i < std::size(read); ++i) {
        WORD v = 0;
        EXPECT_EQ(read_length(read[i].text, read[i].unit, read[i].res, v), read[i].ok)
            << "case " << i << " \"" << read[i].text << "\"";
        if (read[i].ok) {
            EXPECT_EQ(v, read[i].v) << "case " << i;
        }
    }
}

// Each test calls store() first, because the driver profile outlives a dialog and would otherwise
// carry over what an earlier test saved.
class SetupDriver : public Dialogs {
  protected:
    static DriverProfile profile() {
        DriverProfile p{};
        GETDRIVERPROFILE(&p);
        return p;
    }
    static void store(int16_t size, int16_t length, int16_t orientation, int16_t resolution) {
        // Starting from the current profile leaves the fields not set here as they were.
        DriverProfile p = profile();
        p.PaperSize = size;
        p.PaperLength = length;
        p.Orientation = orientation;
        p.Resolution = resolution;
        SETDRIVERPROFILE(&p);
    }
    // With record 0 the dialog works on the stored profile; otherwise record is the address of a
    // DriverProfile, which must stay alive until the dialog has finished.
    HWND open(LPARAM record = 0) {
        start([record] { return int64_t(SETUPDRIVERDIALOGBOX(0, record)); });
        return wait_for("Kestro Professional Driver Setup");
    }
    std::string length(HWND dlg) { return kestro::uikit::text(GetDlgItem(dlg, 7007)); }
    // Types into the length field as a user does: select all, then the characters.
    void type_length(HWND dlg, const std::string& text) {
        kestro::uikit::click(d(), GetDlgItem(dlg, 7007));
        // The range travels in lParam, start in the low word and end in the high one; 0 to -1
        // selects everything, so the first typed character replaces the old text.
        SendDlgItemMessage(dlg, 7007, EM_SETSEL, 0, MAKELPARAM(0, -1));
        kestro::uikit::type(d(), text);
        d().run_until_idle();
    }
    // The log accumulates over the whole test, so callers take the count before a step and compare
    // the difference.
    int beeps() {
        int n = 0;
        for (const auto& i : d().log())
            n += i.kind == "MessageBeep";
        return n;
    }
};

TEST_F(SetupDriver, A4OpensWithTheStoredLengthInInches) {
    store(9, 2794, 1, 200);
    HWND dlg = open();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(kestro::uikit::selected_text(GetDlgItem(dlg, 7006)), "A4     (210 x 297mm)");
    EXPECT_FALSE(kestro::uikit::enabled(GetDlgItem(dlg, 7007)));
    EXPECT_FALSE(kestro::uikit::enabled(GetDlgItem(dlg, 7012)));
    // Opening keeps the stored 2794 even though A4 is 2970 long; only choosing the paper, as in
    // the last test, sets its length.
    EXPECT_EQ(length(dlg), "11");
    EXPECT_EQ(kestro::uikit::selected_text(GetDlgItem(dlg, 7012)), "inches");
    EXPECT_EQ(kestro::uikit::checked(GetDlgItem(dlg, 7009)), 1u);
    EXPECT_EQ(kestro::uikit::checked(GetDlgItem(dlg, 7010)), 1u);
    EXPECT_TRUE(SendDlgItemMessage(dlg, 113, STM_GETICON, 0, 0));
    kestro::uikit::click(d(), GetDlgItem(dlg, 2));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 2) << "Cancel";
}

TEST_F(SetupDriver, CustomLengthsInEachUnitAndWhatOkStores) {
    store(1, 2794, 1, 200);
    HWND dlg = open();
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(kestro::uikit::choose(d(), GetDlgItem(dlg, 7006), "Custom (8.5 x 11 in)"));
    EXPECT_TRUE(kestro::uikit::enabled(GetDlgItem(dlg, 7007)));
    type_length(dlg, "11.5");
    // The list entry itself is rewritten as the length changes, and drops the trailing zero that
    // the length field shows in 11.50.
    EXPECT_EQ(kestro::uikit::selected_text(GetDlgItem(dlg, 7006)), "Custom (8.5 x 11.5 in)");
    ASSERT_TRUE(kestro::uikit::choose(d(), GetDlgItem(dlg, 7012), "mm"));
    EXPECT_EQ(length(dlg), "292.1");
    ASSERT_TRUE(kestro::uikit::choose(d(), GetDlgItem(dlg, 7012), "lines"));
    EXPECT_EQ(length(dlg), "2249");
    kestro::uikit::click(d(), GetDlgItem(dlg, 7008)); // normal mode
    d().run_until_idle();
    // 2921 x 0.385 is 1124.6, cut to 1124. The mode changes only the line count shown, not the
    // length held.
    EXPECT_EQ(length(dlg), "1124");
    // 0, text that is no length and a length past 16 bits beep and keep the length: each
    // typed character is read, so the last length that fitted stays.
    int before = beeps();
    type_length(dlg, "0");
    EXPECT_EQ(beeps() - before, 1);
    ASSERT_TRUE(kestro::uikit::choose(d(), GetDlgItem(dlg, 7012), "inches"));
    // The text is made from the held 2921, not from the lines last shown: 1124 lines would read
    // back as 2919 and give 11.49.
    EXPECT_EQ(length(dlg), "11.50") << "0 was not taken";
    type_length(dlg, "8a");
    EXPECT_EQ(length(dlg), "8a");
    ASSERT_TRUE(kestro::uikit::choose(d(), GetDlgItem(dlg, 7012), "mm"));
    EXPECT_EQ(length(dlg), "203.2") << "8 in, the a refused";
    ASSERT_TRUE(kestro::uikit::choose(d(), GetDlgItem(dlg, 7012), "lines"));
    // Counted afresh, since the refused letter in 8a came after the first count.
    before = beeps();
    type_length(dlg, "99999");
    EXPECT_EQ(beeps() - before, 1) << "only the fifth digit is refused";
    ASSERT_TRUE(kestro::uikit::choose(d(), GetDlgItem(dlg, 7012), "inches"));
    // 9999 / 0.385 is 25971, and 25971 / 254 is 102.248, cut to two decimals.
    EXPECT_EQ(length(dlg), "102.24") << "9999 lines of a normal page";
    kestro::uikit::click(d(), GetDlgItem(dlg, 7011)); // landscape
    kestro::uikit::click(d(), GetDlgItem(dlg, 1));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 1);
    DriverProfile p = profile();
    // 256 is the size stored for the Custom entry, and the length below it is the one held since
    // the fourth 9.
    EXPECT_EQ(p.PaperSize, 256);
    EXPECT_EQ(p.PaperLength, 25971);
    EXPECT_EQ(p.Resolution, 100);
    EXPECT_EQ(p.Orientation, 2);
}

TEST_F(SetupDriver, ACallersRecordIsEditedNotStored) {
    store(1, 2794, 1, 200);
    DriverProfile mine = profile();
    HWND dlg = open(reinterpret_cast<LPARAM>(&mine));
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(kestro::uikit::choose(d(), GetDlgItem(dlg, 7006), "A4     (210 x 297mm)"));
    // Choosing A4 also switches the unit to millimetres; in inches 2970 would show as 11.69.
    EXPECT_EQ(length(dlg), "297");
    kestro::uikit::click(d(), GetDlgItem(dlg, 1));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 1);
    EXPECT_EQ(mine.PaperSize, 9);
    EXPECT_EQ(mine.PaperLength, 2970);
    EXPECT_EQ(profile().PaperSize, 1) << "the profile is the caller's to write";
}

} // namespace
} // namespace ksdialog_test
