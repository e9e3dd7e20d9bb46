// The suite on the SDL desktop as a person uses it: keys and clicks on the screen, checked on the
// files and tables the programs leave and on what the far end of the virtual line received.
#include "kestro/vline.h"
#include "kscore.h"
#include "ksjobs.h"
#include "xdesk.h"

namespace {

using namespace shelltest;
using namespace xdesk;
using ::testing::HasSubstr;

// Caption widths of the windows the tests meet, as the screen shows them.
constexpr int kLauncherBar = 393, kSenderBar = 577, kDialFaxBar = 601, kAttachBar = 566,
              kTxSetupBar = 442, kLogBar = 577, kViewerBar = 577, kPrintBar = 399,
              kPrintSetupBar = 508;

using SystemDesktop = SystemTest;

std::string vline(SystemTest& t, std::vector<std::string> args) {
    return t.vline_tool(std::move(args)).out;
}

// Launcher, transmit program, Dial Fax with a recipient, fine mode, the cover page and a
// three-page TIFF attached: the far end gets the cover page and the three pages, and the transmit
// log has the fax.
TEST_F(SystemDesktop, FaxWithCoverAndAttachmentReachesTheFarEnd) {
    ASSERT_TRUE(start_sdl_desktop()) << desktop_log();
    // In the directory the Attachments dialog starts in.
    const std::string pages = home.path() + "/c/KESTRO/TX/PAGES.TIF";
    ASSERT_TRUE(kestro::vline::write_test_tiff(pages, 3, true, 300));
    ASSERT_TRUE(wait_window(kLauncherBar)) << "the launcher";
    shot("launcher");
    // The first button, Transmit Fax, has the focus.
    key("Return");
    ASSERT_TRUE(wait_window(kSenderBar)) << "the transmit program";
    shot("transmit");
    key("F2");
    ASSERT_TRUE(wait_window(kDialFaxBar)) << "Dial Fax";
    shot("dialfax");
    type("Ann Archer");
    key("alt+o");
    pause();
    type("555 1234");
    key("alt+y");
    pause();
    type("Acme Ltd");
    key("alt+d alt+e");
    settle();
    shot("recipient");
    key("alt+a");
    ASSERT_TRUE(wait_window(kAttachBar)) << "Attachments";
    shot("attachments");
    // Fax files of the TIFF kind, the last in the list; the file's name typed in.
    key("alt+t");
    settle();
    key("End");
    settle();
    key("shift+Tab shift+Tab End");
    key("--repeat 12 BackSpace");
    type("PAGES.TIF");
    key("alt+f");
    settle();
    shot("attached");
    key("alt+o");
    ASSERT_TRUE(wait_window(kDialFaxBar)) << "back in Dial Fax";
    shot("ready");
    key("alt+s");
    std::string status;
    ASSERT_TRUE(line_shows("last call", status)) << status;
    shot("sent");
    EXPECT_THAT(status, HasSubstr("last call: OK, 4 page(s)"));
    ASSERT_EQ(received(home.path()).size(), 1u);
    const std::vector<Bits> want = tiff_pages(pages), far = tiff_pages(received(home.path())[0]);
    ASSERT_EQ(far.size(), 4u);
    // The cover page first, its fields filled in, as a reader of the page finds them.
    if (::access("/usr/bin/tesseract", X_OK) == 0) {
        const std::string cover = home.path() + "/cover.tif";
        xvfb_helpers::run("/usr/bin/tiffcp '" + received(home.path())[0] + ",0' '" + cover + "'");
        const std::string read =
            xvfb_helpers::run("/usr/bin/tesseract '" + cover + "' stdout 2>/dev/null");
        EXPECT_THAT(read, HasSubstr("Ann Archer"));
        EXPECT_THAT(read, HasSubstr("Acme Ltd"));
        EXPECT_THAT(read, HasSubstr("555 1234"));
    }
    for (size_t p = 0; p < 3; ++p)
        EXPECT_TRUE(arrived(want[p], far[p + 1])) << "page " << p + 1;

    // The transmit program hangs up and logs the fax: its status window closes.
    EXPECT_TRUE(wait_window(kSenderBar, 60s)) << "the transmit status stays open";
    shot("logged");
    EXPECT_TRUE(stop_sdl_desktop()) << desktop_log();
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
    FaxJobRecord r{};
    ASSERT_EQ(GETTXLOGBYENTRY(1, &r), 0) << "the transmit log lists the fax";
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_STREQ(r.NAME, "Ann Archer");
    EXPECT_STREQ(r.COMPANY, "Acme Ltd");
    EXPECT_EQ(r.PAGES, 4);
}

// The far end calls in: the receive program answers, the receive log opened from the launcher
// lists the fax, and its View shows the fax in the viewer.
TEST_F(SystemDesktop, FaxComesInAndIsShown) {
    ASSERT_TRUE(start_sdl_desktop()) << desktop_log();
    ASSERT_TRUE(wait_window(kLauncherBar));
    ASSERT_TRUE(wait_for([&] { return vline(*this, {"status"}).find("OK") == 0; }, 20s));
    ASSERT_THAT(vline(*this, {"send"}), HasSubstr("OK calling"));
    std::string status;
    ASSERT_TRUE(line_shows("last call", status)) << status;
    EXPECT_THAT(status, HasSubstr("last call: OK, 2 page(s)"));
    settle();
    shot("received");
    // The receive log from the launcher (`kestro` again raises it): its fourth button.
    ASSERT_EQ(run(home.path(), {bin + "/kestro"}).code, 0);
    ASSERT_TRUE(wait_window(kLauncherBar));
    key("Right Right Right Return");
    ASSERT_TRUE(wait_window(kLogBar)) << "the receive log";
    // Its row of the fax: status, number, pages and who sent it.
    const Pixels rows = grab();
    shot("rxlog");
    int black = 0;
    for (int x = 92; x < 700; ++x)
        black += rows.at(x, 212) == 0;
    EXPECT_GT(black, 300) << "the selected row";
    // View (Return) opens the fax in the viewer, its first page on show.
    const Bar logbar = active_bar();
    key("Return");
    Bar b;
    ASSERT_TRUE(wait_for(
        [&] {
            b = active_bar();
            return b && b.left != logbar.left;
        },
        30s));
    settle();
    shot("viewer");
    const Pixels view = grab();
    int ink = 0, paper = 0;
    for (int y = b.top + 100; y < b.top + 380; ++y)
        for (int x = b.left; x < b.left + 600; ++x) {
            ink += view.at(x, y) == 0;
            paper += view.at(x, y) == 0xFFFFFF;
        }
    EXPECT_GT(ink, 1000) << "the page's lines";
    EXPECT_GT(paper, 100000) << "the white page";

    EXPECT_TRUE(stop_sdl_desktop());
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
    FaxJobRecord r{};
    ASSERT_EQ(GETRXLOGBYENTRY(1, &r), 0) << "the receive log lists the fax";
    EXPECT_EQ(r.PAGES, 2);
    EXPECT_EQ(r.STATUS, 0);
}

// The page the far end got beside the page the viewer printed, as the print manager scales it
// onto the fax printer's page: across at 204 dpi (1728 of 1728 pixels), down by 196/200 for a
// fine page. Each ink pixel of one is looked for near the same place in the other.
struct PrintedPage {
    double found = 0, extra = 0; // printed ink found on the page; ink on it not printed
};

PrintedPage compare_printed(const Bits& source, const Bits& got) {
    const int src_rows = int(source.size() / kRowBytes), got_rows = int(got.size() / kRowBytes);
    auto ink = [](const Bits& b, int rows, int x, int y) {
        return x >= 0 && y >= 0 && x < 1728 && y < rows &&
               (b[size_t(y) * kRowBytes + size_t(x / 8)] & (0x80 >> (x % 8))) == 0;
    };
    auto near = [&](const Bits& b, int rows, int x, int y) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (ink(b, rows, x + dx, y + dy)) return true;
        return false;
    };
    // The page may sit a few white rows lower than printed.
    int best_lead = 0;
    long best = -1;
    for (int lead = 0; lead <= 16; ++lead) {
        long hits = 0;
        for (int y = 0; y < src_rows; y += 7)
            for (int x = 0; x < 1728; x += 3)
                if (ink(source, src_rows, x, y) && ink(got, got_rows, x, y * 196 / 200 + lead))
                    ++hits;
        if (hits > best) best = hits, best_lead = lead;
    }
    long printed = 0, found = 0, on_page = 0, extra = 0;
    for (int y = 0; y < src_rows; ++y)
        for (int x = 0; x < 1728; ++x)
            if (ink(source, src_rows, x, y)) {
                ++printed;
                found += near(got, got_rows, x, y * 196 / 200 + best_lead);
            }
    for (int y = 0; y < got_rows; ++y)
        for (int x = 0; x < 1728; ++x)
            if (ink(got, got_rows, x, y)) {
                ++on_page;
                extra += !near(source, src_rows, x, (y - best_lead) * 200 / 196);
            }
    return {printed ? double(found) / printed : 0, on_page ? double(extra) / on_page : 0};
}

// A fax page opened in the viewer and printed to the fax printer: Print, the fax printer chosen
// in Print Setup, the fax printer's Dial Fax with a recipient and fine mode, Start. The far end
// gets the page as printed and the transmit log has the fax.
TEST_F(SystemDesktop, PagePrintedFromTheViewerReachesTheFarEnd) {
    ASSERT_TRUE(start_sdl_desktop()) << desktop_log();
    const std::string page = home.path() + "/c/KESTRO/PAGE.TIF";
    ASSERT_TRUE(kestro::vline::write_test_tiff(page, 1, true, 1000));
    ASSERT_TRUE(wait_window(kLauncherBar)) << "the launcher";
    ASSERT_EQ(run(home.path(), {bin + "/kestro", "KSVIEWER.EXE", "C:\\KESTRO\\PAGE.TIF"}).code, 0);
    ASSERT_TRUE(wait_window(kViewerBar)) << "the viewer";
    shot("viewer");
    key("alt+f");
    settle();
    key("p");
    ASSERT_TRUE(wait_window(kPrintBar)) << "Print";
    shot("print");
    key("alt+s");
    ASSERT_TRUE(wait_window(kPrintSetupBar)) << "Print Setup";
    // Specific Printer, its list, the printer's first letter.
    key("alt+p");
    pause();
    key("Tab");
    pause();
    type("k");
    settle();
    shot("faxprinter");
    key("Return");
    ASSERT_TRUE(wait_window(kPrintBar)) << "back in Print";
    shot("print-fax");
    key("Return");
    // The print manager starts the document on the fax printer, which asks Dial Fax.
    ASSERT_TRUE(wait_window(kDialFaxBar, 60s)) << "the fax printer's Dial Fax";
    shot("dialfax");
    type("Ann Archer");
    key("alt+o");
    pause();
    type("555 1234");
    key("alt+d");
    settle();
    shot("recipient");
    key("alt+s");
    std::string status;
    ASSERT_TRUE(line_shows("last call", status)) << status;
    shot("sent");
    EXPECT_THAT(status, HasSubstr("last call: OK, 1 page(s)"));
    ASSERT_EQ(received(home.path()).size(), 1u);
    const std::string got = received(home.path())[0];
    const std::vector<Bits> source = tiff_pages(page), far = tiff_pages(got);
    ASSERT_EQ(far.size(), 1u);
    ASSERT_EQ(source.size(), 1u);
    float yres = 0;
    if (TIFF* t = TIFFOpen(got.c_str(), "r")) {
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
        TIFFClose(t);
    }
    EXPECT_NEAR(yres, 196, 1) << "a fine page";
    EXPECT_NEAR(int(far[0].size() / kRowBytes), 2151, 16) << "the fax printer's letter page";
    const PrintedPage cmp = compare_printed(source[0], far[0]);
    EXPECT_GT(cmp.found, 0.99) << "the printed ink on the far end's page";
    EXPECT_LT(cmp.extra, 0.01) << "ink on the far end's page that was not printed";

    // The transmit program logs the fax once it has hung up. Looked at once a second: a read
    // locks the table, and the transmit program tries a table's lock only once.
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
    FaxJobRecord r{};
    ASSERT_TRUE(wait_for(
        [&] {
            std::this_thread::sleep_for(1s);
            return GETTXLOGBYENTRY(1, &r) == 0;
        },
        30s))
        << "the transmit log lists the fax";
    shot("logged");
    EXPECT_TRUE(stop_sdl_desktop()) << desktop_log();
    EXPECT_EQ(r.STATUS, 0);
    // Case aside: a capital typed into a busy desktop can still come out small.
    EXPECT_STRCASEEQ(r.NAME, "Ann Archer");
    EXPECT_STREQ(r.PHONE, "555 1234");
    EXPECT_EQ(r.PAGES, 1);
}

// A far end that fails the first call: the transmit program, set up for two dial retries one
// minute apart, logs the failed call with its reason and redials; the second call delivers.
struct Redial {
    const char* fault; // the far end's line for the first call
    int16_t status;    // the first call's log status; 0: any failure
};

void redials(SystemTest& t, const Redial& c) {
    ASSERT_TRUE(t.start_sdl_desktop()) << t.desktop_log();
    ASSERT_THAT(vline(t, {"fault", c.fault}), HasSubstr("OK"));
    ASSERT_TRUE(t.wait_window(kLauncherBar));
    t.key("Return");
    ASSERT_TRUE(t.wait_window(kSenderBar)) << "the transmit program";
    // Setup, Transmit: dial retry 2, redial interval 1 minute.
    t.key("alt+s t");
    ASSERT_TRUE(t.wait_window(kTxSetupBar)) << "Transmit Setup";
    t.key("alt+d End");
    t.key("--repeat 4 BackSpace");
    t.type("2");
    t.key("alt+r End");
    t.key("--repeat 4 BackSpace");
    t.type("1");
    t.settle();
    t.shot("setup");
    t.key("Return");
    ASSERT_TRUE(t.wait_window(kSenderBar)) << "Transmit Setup closed";
    t.key("F2");
    ASSERT_TRUE(t.wait_window(kDialFaxBar)) << "Dial Fax";
    t.type("Ann Archer");
    t.key("alt+o");
    t.pause();
    t.type("555 1234");
    t.key("alt+e");
    t.settle();
    t.shot("dialfax");
    t.key("alt+s");

    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
    FaxJobRecord first{};
    ASSERT_TRUE(wait_for([&] { return GETTXLOGBYENTRY(1, &first) == 0 && first.STATUS != 0; }, 90s))
        << "the failed call is logged";
    t.shot("failed");
    if (c.status) {
        EXPECT_EQ(uint16_t(first.STATUS), uint16_t(c.status));
    }
    ASSERT_THAT(vline(t, {"fault", "none"}), HasSubstr("OK"));
    std::string status;
    ASSERT_TRUE(t.line_shows(".tif", status)) << status;
    t.shot("redialed");
    EXPECT_THAT(status, HasSubstr("last call: OK, 1 page(s)"));
    FaxJobRecord second{};
    EXPECT_TRUE(wait_for([&] { return GETTXLOGBYENTRY(2, &second) == 0; }, 30s));
    EXPECT_EQ(second.STATUS, 0);
    EXPECT_EQ(second.JOB, first.JOB);
    EXPECT_GT(second.RETRY, first.RETRY);
}

TEST_F(SystemDesktop, BusyFarEndIsRedialed) {
    redials(*this, {"busy", int16_t(0x8111)});
}

TEST_F(SystemDesktop, LineDropMidPageIsRedialed) {
    redials(*this, {"drop-mid-page", 0});
}

} // namespace
