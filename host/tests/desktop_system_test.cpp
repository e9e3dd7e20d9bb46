// The suite on the SDL desktop as a person uses it: keys and clicks on the screen, checked on the
// files and tables the programs leave and on what the far end of the virtual line received.
#include "kestro/vline.h"
#include "kscore.h"
#include "ksjobs.h"
#include "kestro/testprint.h"
#include "xdesk.h"

namespace {

using namespace shelltest;
using namespace xdesk;
using ::testing::HasSubstr;

// Caption widths of the windows the tests meet, as the screen shows them.
constexpr int kLauncherBar = 393, kSenderBar = 577, kDialFaxBar = 601, kAttachBar = 566,
              kTxSetupBar = 442, kLogBar = 577, kNoticeBar = 431, kPrintBar = 400,
              kManagerBar = 578, kOpenFolderBar = 356, kViewerBar = 577, kPrintSetupBar = 508;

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

bool fax_black(const Bits& page, long x, long y) {
    return !((page[size_t(y) * kRowBytes + size_t(x / 8)] >> (7 - x % 8)) & 1);
}

// Where the screen shows a page's thumbnail: one pixel for each 16 x n block of the page
// (n = 8 for a normal page). A block at least half black must be black on the screen, a block
// without ink white; the rest may be either. The thumbnail is looked for at every place whose
// first and last rows are black, as the page's frame makes them.
struct Thumb {
    int x = -1, y = -1;
    long wrong = 0, ink = 0;
};

Thumb find_thumbnail(const Pixels& s, const Bits& page, bool fine) {
    const int n = fine ? 16 : 8, w = 1728 / 16, h = int(page.size() / kRowBytes) / n;
    std::vector<int> want(size_t(w) * h); // 1 black, 0 white, -1 either
    for (int ty = 0; ty < h; ++ty)
        for (int tx = 0; tx < w; ++tx) {
            int black = 0;
            for (int y = ty * n; y < ty * n + n; ++y)
                for (int x = tx * 16; x < tx * 16 + 16; ++x)
                    black += fax_black(page, x, y);
            want[size_t(ty) * w + tx] = black * 2 >= 16 * n ? 1 : black == 0 ? 0 : -1;
        }
    auto black_row = [&](int x, int y) {
        for (int i = 0; i < w; ++i)
            if (s.at(x + i, y) != 0) return false;
        return true;
    };
    Thumb best;
    for (int y = 0; y + h <= s.height; ++y)
        for (int x = 0; x + w <= s.width; ++x) {
            if (!black_row(x, y) || !black_row(x, y + h - 1)) continue;
            Thumb t{x, y};
            for (int ty = 0; ty < h; ++ty)
                for (int tx = 0; tx < w; ++tx) {
                    const int v = want[size_t(ty) * w + tx];
                    const uint32_t c = s.at(x + tx, y + ty);
                    t.ink += c == 0;
                    if (v >= 0 && c != (v ? 0u : 0xFFFFFFu)) ++t.wrong;
                }
            if (best.x < 0 || t.wrong < best.wrong) best = t;
        }
    return best;
}

// Text on the screen as a reader takes it: the region read by tesseract, enlarged.
std::string read_screen(SystemTest& t, int left, int top, int width, int height) {
    if (::access("/usr/bin/tesseract", X_OK) != 0) return "";
    const std::string png = t.home.path() + "/read.png";
    xvfb_helpers::run("/usr/bin/import -display " + t.x.display + " -window root -crop " +
                      std::to_string(width) + "x" + std::to_string(height) + "+" +
                      std::to_string(left) + "+" + std::to_string(top) + " +repage -scale 300% '" +
                      png + "' 2>/dev/null");
    return xvfb_helpers::run("/usr/bin/tesseract '" + png + "' stdout 2>/dev/null");
}

// Right moves the focus one launcher button on; a person waits to see it move.
void press_right(SystemTest& t, int times) {
    for (int i = 0; i < times; ++i) {
        t.key("Right");
        t.pause();
    }
}

std::vector<std::string> pdfs_in(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".pdf" && e.path().filename().string()[0] != '.')
            out.push_back(e.path().string());
    return out;
}

// The far end calls in: the receive program answers and tells of the new fax in its notice; the
// receive log opened from the launcher lists the fax, its View shows the fax in the viewer, its
// Print Fax puts it through the print manager on the PDF printer as the fax pages scaled; the
// fax manager shows its thumbnail in the main folder.
TEST_F(SystemDesktop, FaxComesInAndIsShown) {
    ASSERT_TRUE(start_sdl_desktop()) << desktop_log();
    ASSERT_TRUE(wait_window(kLauncherBar));
    ASSERT_TRUE(wait_for([&] { return vline(*this, {"status"}).find("OK") == 0; }, 20s));
    ASSERT_THAT(vline(*this, {"send"}), HasSubstr("OK calling"));
    const std::vector<Bits> sent = tiff_pages(home.path() + "/fax/test-fax.tif");
    ASSERT_EQ(sent.size(), 2u);
    std::string status;
    ASSERT_TRUE(line_shows("last call", status)) << status;
    EXPECT_THAT(status, HasSubstr("last call: OK, 2 page(s)"));

    // The receive program's notice; No closes it.
    const Bar notice = wait_window(kNoticeBar);
    ASSERT_TRUE(notice) << "the new-fax notice";
    shot("notice");
    const std::string said = read_screen(*this, notice.left, notice.top, notice.width, 150);
    if (!said.empty()) {
        EXPECT_THAT(said, HasSubstr("You have 1 new fax")) << said;
    }
    key("alt+n");
    settle();
    shot("received");

    // The receive log from the launcher (`kestro` again raises it): its fourth button.
    ASSERT_EQ(run(home.path(), {bin + "/kestro"}).code, 0);
    ASSERT_TRUE(wait_window(kLauncherBar));
    press_right(*this, 3);
    key("Return");
    const Bar logbar = wait_window(kLogBar);
    ASSERT_TRUE(logbar) << "the receive log";
    // Its row of the fax: status, number, pages and who sent it.
    const Pixels rows = grab();
    shot("rxlog");
    int black = 0;
    for (int x = logbar.left; x < logbar.left + 600; ++x)
        black += rows.at(x, logbar.top + 119) == 0;
    EXPECT_GT(black, 300) << "the selected row";
    // View (Return) opens the fax in the viewer, its first page on show.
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

    // Back in the receive log (its launcher button raises it): Log, Print Fax, the printer
    // dialog's OK on the default printer, the PDF printer.
    ASSERT_EQ(run(home.path(), {bin + "/kestro"}).code, 0);
    ASSERT_TRUE(wait_window(kLauncherBar));
    key("Return");
    ASSERT_TRUE(wait_window(kLogBar)) << "the receive log again";
    key("alt+l");
    pause();
    key("f");
    ASSERT_TRUE(wait_window(kPrintBar)) << "the printer dialog";
    shot("print");
    key("Return");
    std::vector<std::string> pdfs;
    EXPECT_TRUE(wait_for([&] { return !(pdfs = pdfs_in(home.path() + "/print")).empty(); }, 60s))
        << "the PDF printer's file";
    settle();
    shot("printed");
    if (pdfs.size() == 1 && ::access("/usr/bin/pdftoppm", X_OK) == 0) {
        const std::string prefix = home.path() + "/printed";
        xvfb_helpers::run("/usr/bin/pdftoppm -r 300 -mono '" + pdfs[0] + "' '" + prefix + "'");
        for (size_t p = 0; p < sent.size(); ++p) {
            SCOPED_TRACE("page " + std::to_string(p + 1));
            // The PDF printer's page at 300 dpi: the printable area a quarter inch in.
            const kestro::test::Pbm img =
                kestro::test::read_pbm(prefix + "-" + std::to_string(p + 1) + ".pbm");
            ASSERT_EQ(img.w, 2550);
            ASSERT_EQ(img.h, 3300);
            long dots = 0;
            auto printed = [&](int x, int y) {
                const bool black = img.black(x + 75, y + 75);
                dots += black;
                return black;
            };
            auto page = [&](long x, long y) { return fax_black(sent[p], x, y); };
            EXPECT_EQ(kestro::test::misprinted_pixels(page, long(sent[p].size() / kRowBytes), false,
                                                      0, 300, 2400, 3150, printed),
                      0);
            EXPECT_GT(dots, 50000) << "the page's ink";
        }
        EXPECT_FALSE(std::filesystem::exists(prefix + "-3.pbm")) << "one printer page a page";
    }

    // The fax manager from the launcher's last button: the main folder shows the fax.
    ASSERT_EQ(run(home.path(), {bin + "/kestro"}).code, 0);
    ASSERT_TRUE(wait_window(kLauncherBar));
    press_right(*this, 5);
    key("Return");
    ASSERT_TRUE(wait_window(kManagerBar)) << "the fax manager";
    shot("manager");
    // Folder, Open: the main folder, the first in the list (Down takes it into the name).
    key("ctrl+o");
    ASSERT_TRUE(wait_window(kOpenFolderBar)) << "Open Folder";
    key("Down");
    settle();
    shot("open-folder");
    key("Return");
    ASSERT_TRUE(wait_window(kManagerBar)) << "the main folder";
    shot("main-folder");
    const Thumb t = find_thumbnail(grab(), sent[0], false);
    EXPECT_GE(t.x, 0) << "no thumbnail on the screen";
    EXPECT_EQ(t.wrong, 0) << "thumbnail at " << t.x << "," << t.y;
    EXPECT_GT(t.ink, 400) << "the thumbnail's ink";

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
    EXPECT_STREQ(r.NAME, "Ann Archer");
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
    // Redials come a minute apart; the second retry covers a redial a busy machine lost.
    ASSERT_TRUE(t.line_shows(".tif", status, 240s)) << status;
    t.shot("redialed");
    EXPECT_THAT(status, HasSubstr("last call: OK, 1 page(s)"));
    FaxJobRecord delivered{};
    EXPECT_TRUE(wait_for(
        [&] {
            for (int n = 2; n <= 3; ++n)
                if (GETTXLOGBYENTRY(n, &delivered) == 0 && delivered.STATUS == 0) return true;
            return false;
        },
        30s))
        << "a redial is logged as delivered";
    EXPECT_EQ(delivered.JOB, first.JOB);
    EXPECT_GT(delivered.RETRY, first.RETRY);
}

TEST_F(SystemDesktop, BusyFarEndIsRedialed) {
    redials(*this, {"busy", int16_t(0x8111)});
}

TEST_F(SystemDesktop, LineDropMidPageIsRedialed) {
    redials(*this, {"drop-mid-page", 0});
}

} // namespace
