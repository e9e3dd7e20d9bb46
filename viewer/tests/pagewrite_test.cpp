/*
 * Checks how a page is prepared for writing to a file: plan_page decides between copying the
 * stored bytes and re-encoding, change_band carries a plan out on rows of pixels, and separate
 * helpers build the file names. The plans given to change_band are filled in by hand, so a wrong
 * decision and a wrong pixel fail in different tests.
 */
#include "bits.h"
#include "cmdstate.h"
#include "pagewrite.h"

#include <gtest/gtest.h>

namespace {

using namespace kestro::viewer;

constexpr int KSX = 0, BMP = 2, DCX = 3, PCX = 4, TIFF = 5;

TEST(PagePlan, CopyOrReencode) {
    struct Case {
        const char* what;
        PageSource p;
        bool copy;
        unsigned width;
        bool invert, mirror, ask;
        int turn;
    };
    // A DCX page 1728 wide is copied, one 1000 wide is re-encoded at 1728, yet PCX to BMP keeps
    // its 999. The fourth PageSource value tells whether the pixels come from the cache: an
    // uncached page marked PV_REVERSED still needs invert, a cached one already has it in its
    // pixels. A quarter turn to DCX sets ask_unturned and leaves turn at 0, while to PCX it gives
    // turn 3.
    const Case cases[] = {
        {"unchanged DCX page", {DCX, DCX, 1728, false, 0, 0}, true, 1728, false, false, false, 0},
        {"narrow DCX page re-encoded",
         {DCX, DCX, 1000, false, 0, 0},
         false,
         1728,
         false,
         false,
         false,
         0},
        {"edited page from the cache",
         {KSX, KSX, 1728, true, PV_CACHED, PV_CACHED},
         false,
         1728,
         false,
         false,
         false,
         0},
        {"mirrored DCX page",
         {DCX, DCX, 1728, false, PV_MIRRORED, PV_MIRRORED},
         false,
         1728,
         false,
         true,
         false,
         0},
        {"cached reversed page: already applied",
         {DCX, DCX, 1728, true, PV_REVERSED, PV_REVERSED},
         false,
         1728,
         false,
         false,
         false,
         0},
        {"reverse for all pages, not yet shown",
         {TIFF, TIFF, 1728, false, PV_REVERSED, 0},
         false,
         1728,
         true,
         false,
         false,
         0},
        {"BMP to KSX widened", {BMP, KSX, 1000, false, 0, 0}, false, 1728, false, false, false, 0},
        {"wide BMP to DCX clipped",
         {BMP, DCX, 2000, false, 0, 0},
         false,
         1728,
         false,
         false,
         false,
         0},
        {"half turn to TIFF written turned",
         {KSX, TIFF, 1728, false, 2, 2},
         false,
         1728,
         false,
         false,
         false,
         2},
        {"quarter turn to DCX asks",
         {DCX, DCX, 1728, false, 1, 1},
         true,
         1728,
         false,
         false,
         true,
         0},
        {"quarter turn to PCX turns pixels",
         {KSX, PCX, 1728, false, 3, 3},
         false,
         0,
         false,
         false,
         false,
         3},
        {"KSX keeps the orientation in its header",
         {KSX, KSX, 1728, false, 0x81, 0x81},
         true,
         1728,
         false,
         false,
         false,
         0},
        {"PCX to BMP keeps its width",
         {PCX, BMP, 999, false, 0, 0},
         false,
         999,
         false,
         false,
         false,
         0},
    };
    for (const Case& c : cases) {
        const PagePlan plan = plan_page(c.p);
        EXPECT_EQ(plan.copy_stored, c.copy) << c.what;
        EXPECT_EQ(plan.width, c.width) << c.what;
        EXPECT_EQ(plan.invert, c.invert) << c.what;
        EXPECT_EQ(plan.mirror, c.mirror) << c.what;
        EXPECT_EQ(plan.ask_unturned, c.ask) << c.what;
        EXPECT_EQ(plan.turn, c.turn) << c.what;
    }
    // The table has no column for this flag. The same input planned a plain copy with turn 0
    // above, so the orientation survives only if the header carries it.
    EXPECT_TRUE(plan_page({KSX, KSX, 1728, false, 0x81, 0x81}).header_orientation);
}

TEST(ChangeBand, WidenClipInvertMirror) {
    // A 12-pixel row: black at 0 and 11.
    Mono src(12, 1);
    src.set(0, 0, false);
    src.set(11, 0, false);
    PagePlan wide;
    wide.width = 20;
    // The Mono supplies the size by which the returned bits are read, so its width must equal the
    // plan's. Pixels 12 to 19 are new and must be white.
    Mono out(20, 1);
    out.bits = change_band(src.bits.data(), 1, 12, wide);
    for (unsigned x = 0; x < 20; ++x)
        EXPECT_EQ(out.white(x, 0), x != 0 && x != 11) << x;

    PagePlan narrow;
    narrow.width = 8;
    narrow.mirror = true;
    Mono cut(8, 1);
    // Clipping comes before mirroring: pixels 0 to 7 are kept, then black pixel 0 lands at 7.
    // Mirroring all 12 first would bring black pixel 11 to position 0.
    cut.bits = change_band(src.bits.data(), 1, 12, narrow);
    for (unsigned x = 0; x < 8; ++x)
        EXPECT_EQ(cut.white(x, 0), x != 7) << x;

    PagePlan inv;
    inv.width = 12;
    inv.invert = true;
    Mono i(12, 1);
    i.bits = change_band(src.bits.data(), 1, 12, inv);
    // Runs past the 12 pixels to the end of the second byte, because inverting whole bytes would
    // blacken bits 12 to 15.
    for (unsigned x = 0; x < 16; ++x)
        EXPECT_EQ(i.white(x, 0), x == 0 || x >= 11) << x; // padding stays white
}

TEST(SaveNames, Rules) {
    struct Case {
        const char* typed;
        const char* ext;
        const char* dir;
        const char* expected;
    };
    // A typed extension wins over the format's, and a dot in a directory name does not count as
    // one. The directory is put in front only of a bare name, with one backslash between.
    const Case cases[] = {
        {"REPORT", "DCX", "C:\\KESTRO\\DOCS", "C:\\KESTRO\\DOCS\\REPORT.DCX"},
        {"REPORT", "DCX", "C:\\KESTRO\\DOCS\\", "C:\\KESTRO\\DOCS\\REPORT.DCX"},
        {"C:\\OUT\\PAGE.TIF", "KSX", "C:\\DOCS", "C:\\OUT\\PAGE.TIF"},
        {"A.B", "PCX", "C:\\", "C:\\A.B"},
        {"C:\\DIR.X\\NAME", "BMP", "C:\\", "C:\\DIR.X\\NAME.BMP"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(save_as_name(c.typed, c.ext, c.dir), c.expected) << c.typed;
    EXPECT_EQ(inplace_name("C:\\FAX\\DOC1.KSX"), "C:\\FAX\\inplace.tmp");
    EXPECT_EQ(thumbnail_name("C:\\FAX\\DOC1.KSX"), "C:\\FAX\\DOC1.tnv");
    EXPECT_EQ(thumbnail_name("C:\\F.X\\DOC"), "C:\\F.X\\DOC.tnv");
}

} // namespace
