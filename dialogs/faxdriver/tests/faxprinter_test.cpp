// The fax printer as a suite program uses it: print to "Kestro Pro Driver", answer Dial Fax,
// and find the job with its fax pages.
#include "faxfixture.h"

#include <gdi.h>
#include <kernel.h>
#include <kestro/uikit.h>
#include <kscore.h>
#include <ksdocdb.h>
#include <ksimgio.h>
#include <ksjobs.h>
#include <task.h>
#include <user.h>

#include <cstring>
#include <vector>

namespace ksdialog_test {
namespace {

using Bits = std::vector<uint8_t>;
// One fax row is 1728 pixels at 8 to the byte.
constexpr int kRowBytes = 216;
// Dial Fax shows the printed document's name.
constexpr const char* kDialFax = "Dial Fax [Quarterly report]";

// What the program draws on each page, the same on the printer and on a memory bitmap.
void draw(HDC dc, int page) {
    char text[32];
    wsprintf(text, "Page %d of the report", page);
    HFONT f = CreateFont(-60, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    HGDIOBJ old = SelectObject(dc, f);
    // The text sits 40 rows lower on each page (y 190, then 230), so swapped or repeated pages
    // differ in place as well as in wording.
    TextOut(dc, 120, 150 + 40 * page, text, int(std::strlen(text)));
    SelectObject(dc, old);
    DeleteObject(f);
    Rectangle(dc, 100, 400, 900, 700);
    MoveTo(dc, 0, 0);
    // A diagonal from the corner shows a mirrored or wrongly turned page. On the A4 normal page of
    // 1143 rows it runs past the bottom and is clipped in both drawings alike.
    LineTo(dc, 1700, 1500);
}

// The pages drawn into a 1-bit memory bitmap of the printer's size, as fax rows.
std::vector<Bits> expected_pages(HDC printer, int w, int h, int pages) {
    std::vector<Bits> out;
    HDC mem = CreateCompatibleDC(printer);
    for (int p = 1; p <= pages; ++p) {
        HBITMAP bm = CreateBitmap(w, h, 1, 1, nullptr);
        HGDIOBJ old = SelectObject(mem, bm);
        // A bitmap created without bits has undefined contents, so it is whitened before drawing;
        // otherwise the comparison would meet stray pixels.
        PatBlt(mem, 0, 0, w, h, WHITENESS);
        draw(mem, p);
        // GetBitmapBits gives rows padded to 16 bits: 1728 pixels take 216 bytes, 2151 pixels take
        // 270.
        const int stride = ((w + 15) / 16) * 2;
        Bits bits(size_t(stride) * size_t(h));
        GetBitmapBits(bm, LONG(bits.size()), bits.data());
        out.push_back(bits);
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(mem, old);
        DeleteObject(bm);
    }
    DeleteDC(mem);
    return out;
}

// A clear bit is black and the leftmost pixel is the highest bit: x = 10 is tested in byte 1 with
// mask 0x20.
bool black(const Bits& b, int stride, int x, int y) {
    return !(b[size_t(y) * size_t(stride) + size_t(x / 8)] & (0x80 >> (x % 8)));
}

// A landscape page turned a quarter clockwise, and fine rows ORed in pairs for normal faxes.
Bits as_fax(const Bits& b, int w, int h, bool landscape, bool halve) {
    const int stride = ((w + 15) / 16) * 2;
    // A turned page has as many fax rows as the source has columns: 2151 for landscape letter.
    const int rows = landscape ? w : h;
    // The fax starts all white (bits set), so whatever the source does not cover stays white.
    Bits fax(size_t(rows) * kRowBytes, 0xFF);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 1728; ++x) {
            // For landscape, fax pixel (x, y) comes from source column y and row h - 1 - x: the
            // source's bottom left corner lands at the fax's top left, and its top left corner at
            // the right end of row 0. The bounds on x keep the lookup inside a source narrower
            // than the fax.
            bool k = landscape ? (x < h && black(b, stride, y, h - 1 - x))
                               : (x < w && black(b, stride, x, y));
            if (k) fax[size_t(y) * kRowBytes + size_t(x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
        }
    if (!halve) return fax;
    // Rounding up keeps an odd last row: 2151 fine rows make 1076, and row 2150 goes alone into
    // row 1075. Since black is a clear bit, ANDing the bytes of two rows makes a pixel black if
    // either row had it black.
    Bits half(size_t((rows + 1) / 2) * kRowBytes, 0xFF);
    for (size_t i = 0; i < fax.size(); ++i)
        half[(i / kRowBytes / 2) * kRowBytes + i % kRowBytes] &= fax[i];
    return half;
}

// A page read back from the job's fax file: rows and fine come from the page header, and bits
// holds 216 bytes a row with set bits white, the form that as_fax produces.
struct KsxPage {
    int rows = 0;
    bool fine = false;
    Bits bits;
};

// Reads the fax pages behind a job's label. A page that cannot be found or opened ends the loop,
// so a failure shows up as too few pages in the caller's size check.
std::vector<KsxPage> pages_of(DWORD label) {
    std::vector<KsxPage> out;
    const int n = GETFAXPAGES(label, 0);
    for (int p = 1; p <= n; ++p) {
        int16_t in_file = 0, type = 0;
        char path[81] = {};
        if (GETFAXPAGEFILE(label, int16_t(p), &in_file, &type, path, 0) != 0) break;
        FaxFileInfo info{};
        FAXFILEHANDLE f = OPENFAXFILE(path, FAXOPEN_READ, &info, type);
        FaxPageInfo pi{};
        if (!f || OPENPAGEFAXFILE(f, in_file, 0, &pi, type) <= 0) break;
        KsxPage page;
        page.rows = pi.height;
        page.fine = pi.page_flags & KSXPAGE_FINE;
        // 100 rows are 21600 bytes, which fits both the WORD size passed to the read and the SHORT
        // count it returns.
        Bits band(kRowBytes * 100);
        SHORT got;
        while ((got = READBMPFAXFILE(f, band.data(), WORD(band.size()), type)) > 0)
            page.bits.insert(page.bits.end(), band.begin(), band.begin() + got);
        CLOSEFAXFILE(f, type);
        // The page's rows as its header counts them.
        if (page.bits.size() > size_t(page.rows) * kRowBytes)
            page.bits.resize(size_t(page.rows) * kRowBytes);
        out.push_back(page);
    }
    return out;
}

// The transmit program's window as the fax printer finds it; its commands stay queued.
LRESULT CALLBACK sender_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(h, msg, wp, lp);
}

// Adds a stand-by window of class KesSendFax, which lives for the whole test so that the command
// sent after a job is made can be taken from its queue. A test registers its dialog answer first,
// calls print, waits with finished, and only then reads the results.
class FaxPrinter : public FaxFixture {
  protected:
    void SetUp() override {
        FaxFixture::SetUp();
        kestro::testkit::register_class("KesSendFax", sender_proc);
        sender_ =
            CreateWindow("KesSendFax", "Transmit", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
    }
    void TearDown() override {
        DestroyWindow(sender_);
        FaxFixture::TearDown();
    }
    // Prints pages in a program's task; the result of ENDDOC (or of a STARTDOC that stopped).
    // drawn: the same pages drawn on a 1-bit memory bitmap compatible with the printer.
    void print(const DEVMODE* mode, int pages, int* w = nullptr, int* h = nullptr,
               std::vector<Bits>* drawn = nullptr) {
        // The task runs after print returns and the lambda copies only the pointers, so mode, w, h
        // and drawn must stay alive until finished() reports the end.
        start([=] {
            HDC dc = CreateDC("KSPRO", "Kestro Pro Driver", "COM1:", mode);
            if (w) *w = GetDeviceCaps(dc, HORZRES);
            if (h) *h = GetDeviceCaps(dc, VERTRES);
            if (drawn)
                *drawn = expected_pages(dc, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES),
                                        pages);
            const char name[] = "Quarterly report";
            // The length leaves out the terminating zero: 16 characters.
            int r = Escape(dc, STARTDOC, int(sizeof name - 1), name, nullptr);
            if (r <= 0) {
                DeleteDC(dc);
                // The offset keeps a stopped STARTDOC apart from an ENDDOC result: 0 becomes 1000
                // and -1 becomes 999.
                return int64_t(1000 + r);
            }
            for (int p = 1; p <= pages; ++p) {
                draw(dc, p);
                // NEWFRAME ends the page just drawn, so it follows each draw, the last one
                // included.
                Escape(dc, NEWFRAME, 0, nullptr, nullptr);
            }
            r = Escape(dc, ENDDOC, 0, nullptr, nullptr);
            DeleteDC(dc);
            return int64_t(r);
        });
    }
    static void answer_dial_fax(const std::string& phone, bool fine) {
        // The answer has to be registered before the print starts. It is matched by the dialog's
        // caption, puts the number in control 4020, sets check box 115 for a fine fax and presses
        // button 1.
        kestro::uikit::answer_dialog(kDialFax, [=](HWND dlg) {
            kestro::uikit::set_text(dlg, 4020, phone);
            CheckDlgButton(dlg, 115, fine ? 1 : 0);
            kestro::uikit::press_button(dlg, 1);
        });
    }
    HWND sender_ = 0;
};

// dmFields marks which members count, so paper, orientation and quality are taken from here and
// the rest is left to the driver. The tests pass 196 lines per inch for fine and 98 for normal.
DEVMODE mode_of(int16_t paper, int16_t orient, int16_t lpi) {
    DEVMODE dm{};
    dm.dmSize = sizeof dm;
    dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_PRINTQUALITY;
    dm.dmPaperSize = paper;
    dm.dmOrientation = orient;
    dm.dmPrintQuality = lpi;
    return dm;
}

TEST_F(FaxPrinter, PrintedPagesBecomeTheJobsFaxPages) {
    // fax_fine is the answer given in Dial Fax and is independent of the print quality in mode; w
    // and h are the printer DC's expected size. The second case sets them apart: 2151 rows are
    // printed fine and sent as 1076 normal ones.
    struct Case {
        const char* name;
        DEVMODE mode;
        bool fax_fine;
        int w, h;
    } cases[] = {
        {"letter fine", mode_of(DMPAPER_LETTER, DMORIENT_PORTRAIT, 196), true, 1728, 2151},
        {"letter fine, normal fax", mode_of(DMPAPER_LETTER, DMORIENT_PORTRAIT, 196), false, 1728,
         2151},
        {"A4 fine", mode_of(DMPAPER_A4, DMORIENT_PORTRAIT, 196), true, 1728, 2286},
        {"A4 normal", mode_of(DMPAPER_A4, DMORIENT_PORTRAIT, 98), false, 1728, 1143},
        {"letter landscape", mode_of(DMPAPER_LETTER, DMORIENT_LANDSCAPE, 196), true, 2151, 1728},
    };
    // Jobs of earlier cases stay in the queue, so comparing with the previous number proves that
    // the last entry belongs to this case.
    WORD last_job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer_dial_fax("555 0100", c.fax_fine);
        int w = 0, h = 0;
        std::vector<Bits> drawn;
        print(&c.mode, 2, &w, &h, &drawn);
        // w, h and drawn are filled in by the task and mean nothing before this point.
        ASSERT_TRUE(finished(4000));
        EXPECT_EQ(result(), 1);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        auto all = jobs();
        ASSERT_FALSE(all.empty());
        const FaxJobRecord& job = all.back();
        ASSERT_NE(job.JOB, last_job) << "a new job";
        last_job = job.JOB;
        EXPECT_STREQ(job.PHONE, "555 0100");
        EXPECT_STREQ(job.APPL, "Quarterly report");
        EXPECT_EQ(job.PAGES, 2);
        char name[41] = {};
        GETFAXNAME(job.FAXLABEL, name, 0);
        EXPECT_STREQ(name, "Quarterly report");
        auto pages = pages_of(job.FAXLABEL);
        ASSERT_EQ(pages.size(), 2u);
        const bool landscape = c.mode.dmOrientation == DMORIENT_LANDSCAPE;
        // Rows are paired only when a 196-line print goes out as a normal fax. The A4 page printed
        // at 98 lines already has 1143 normal rows and is compared as it is.
        const bool halve = c.mode.dmPrintQuality == 196 && !c.fax_fine;
        ASSERT_EQ(drawn.size(), 2u);
        for (size_t p = 0; p < 2; ++p) {
            // The expected page is built from the same drawing made on a memory bitmap, so the
            // test checks the turning, pairing and storing of rows and does not depend on how the
            // font looks.
            Bits want = as_fax(drawn[p], c.w, c.h, landscape, halve);
            EXPECT_EQ(pages[p].fine, c.fax_fine) << "page " << p;
            EXPECT_EQ(pages[p].rows, int(want.size() / kRowBytes)) << "page " << p;
            EXPECT_EQ(pages[p].bits.size(), want.size()) << "page " << p;
            size_t diff = 0, first = 0;
            // The shorter length bounds the loop, because the size check above does not stop the
            // test. first is set only at the first difference, while diff is still 0.
            for (size_t i = 0; i < std::min(want.size(), pages[p].bits.size()); ++i)
                if (want[i] != pages[p].bits[i] && diff++ == 0) first = i;
            EXPECT_EQ(diff, 0u) << "page " << p << ": first at row " << first / kRowBytes
                                << " byte " << first % kRowBytes << " sizes " << want.size() << " "
                                << pages[p].bits.size();
        }
        MSG m{};
        // Taking the message out of the queue leaves the next case to find only its own. The
        // command carries the new job's number in lParam.
        ASSERT_TRUE(PeekMessage(&m, sender_, WM_COMMAND, WM_COMMAND, PM_REMOVE));
        EXPECT_EQ(m.wParam, 5900u);
        EXPECT_EQ(m.lParam, LPARAM(job.JOB));
    }
}

TEST_F(FaxPrinter, CancelInDialFaxMakesNothing) {
    // Button 2 is the dialog's cancel. STARTDOC then returns 0, print draws nothing and reports
    // 1000 + 0.
    kestro::uikit::answer_dialog(kDialFax, [](HWND dlg) { kestro::uikit::press_button(dlg, 2); });
    print(nullptr, 2);
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 1000) << "STARTDOC gives 0";
    EXPECT_TRUE(jobs().empty());
    LONG docs = -1;
    GETTOTALNUMBEROFFAXDOCS(&docs, 0);
    // Accepts a count of 0 as well as a docs value left at -1 by the call.
    EXPECT_LE(docs, 0);
    MSG m{};
    EXPECT_FALSE(PeekMessage(&m, sender_, WM_COMMAND, WM_COMMAND, PM_REMOVE));
}

// No answer for Dial Fax is registered: number, name and resolution have to come from the
// conversation. The recipient string holds quoted fields, of which the first becomes PHONE and the
// second NAME.
TEST_F(FaxPrinter, RecipientsOfADdeConversationTakeThePlaceOfDialFax) {
    HWND list = CreateWindow("LISTBOX", "", WS_CHILD, 0, 0, 10, 10, sender_, 0, 0, nullptr);
    DDECONNECTACLIENT();
    ASSERT_EQ(DDESETPHONELISTBOX(0, list), 0);
    ASSERT_EQ(DDEADDRECIPIENT(0, "\"555 0199\",\"Ada\",\"Lab\""), 0);
    ASSERT_EQ(DDESETRESOLUTION(0, "\"NORMAL\""), 0);
    print(nullptr, 1);
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 1);
    auto all = jobs();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_STREQ(all[0].PHONE, "555 0199");
    EXPECT_STREQ(all[0].NAME, "Ada");
    EXPECT_EQ(all[0].RESOLUTION, 0);
    auto pages = pages_of(all[0].FAXLABEL);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_FALSE(pages[0].fine);
    // The conversation still exists here, which is why the test disconnects it itself; the fax
    // used up its recipient, not the connection.
    EXPECT_EQ(DDECONNECTIONEXISTS(), 0) << "the conversation is ready for its next fax";
    DDEDISCONNECTACLIENT();
}

TEST_F(FaxPrinter, InformationContextKeepsTheFineMetrics) {
    // Whatever the settings, renderers measure on the fine page; an A4 fine DC has 2286 rows.
    DriverProfile p{};
    GETDRIVERPROFILE(&p);
    p.PaperSize = 9;
    p.PaperLength = 2970;
    p.Resolution = 100;
    // The profile now asks for A4 at normal resolution. A printer DC follows it with 1143 rows at
    // 98 lines per inch, while the information context still answers 2200 rows at 196.
    SETDRIVERPROFILE(&p);
    HDC ic = CreateIC("KSPRO", "Kestro Pro Driver", "NONE:", nullptr);
    EXPECT_EQ(GetDeviceCaps(ic, VERTRES), 2200);
    EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSY), 196);
    DeleteDC(ic);
    HDC dc = CreateDC("KSPRO", "Kestro Pro Driver", "CAS", nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 1143);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 98);
    DeleteDC(dc);
    p.Resolution = 200;
    SETDRIVERPROFILE(&p);
    // A new DC is needed to see the changed profile's effect: 2286 rows, twice the 1143 of the
    // normal page, with the width unchanged at 1728.
    dc = CreateDC("KSPRO", "Kestro Pro Driver", "COM2", nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 2286);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1728);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 1);
    DeleteDC(dc);
}

TEST_F(FaxPrinter, PromptedSettingsComeFromTheSetupDialog) {
    auto mode = reinterpret_cast<LPFNDEVMODE>(GetProcAddress(driver_, "ExtDeviceMode"));
    ASSERT_TRUE(mode);
    DriverProfile p{};
    GETDRIVERPROFILE(&p);
    // The profile starts at Letter (2794 tenths of a millimetre), so an A4 result can only come
    // from the choice made in the dialog.
    p.PaperSize = 1;
    p.PaperLength = 2794;
    SETDRIVERPROFILE(&p);
    kestro::uikit::answer_dialog("Kestro Professional Driver Setup", [](HWND dlg) {
        SendDlgItemMessage(dlg, 7006, CB_SETCURSEL, 2, 0); // A4
        CheckRadioButton(dlg, 7010, 7011, 7011);           // landscape
        kestro::uikit::press_button(dlg, 1);
    });
    // Shared with the task's lambda, which holds its own reference, so the structure lives as long
    // as either side needs it.
    auto out = std::make_shared<DEVMODE>();
    HINSTANCE h = driver_;
    start([=] {
        // The entry point takes writable strings, hence arrays instead of literals.
        char device[] = "Kestro Pro Driver", port[] = "COM1:";
        return int64_t(mode(0, h, out.get(), device, port, nullptr, nullptr, DM_PROMPT | DM_COPY));
    });
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), IDOK);
    EXPECT_EQ(out->dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(out->dmPaperLength, 2970);
    EXPECT_EQ(out->dmOrientation, DMORIENT_LANDSCAPE);
    // Without DM_UPDATE the dialog's choice goes to out alone, so the stored profile must still
    // read Letter.
    GETDRIVERPROFILE(&p);
    EXPECT_EQ(p.PaperSize, 1) << "kept only with DM_UPDATE";
}

} // namespace
} // namespace ksdialog_test
