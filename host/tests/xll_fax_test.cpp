// kestro-xll send on the real fax printer: the sheet printed by LibreOffice and poppler goes
// through the fax driver and Dial Fax (answered as a person would) into a fax job whose pages
// are poppler's, each dot as the driver's mono page takes it.
#include "install.h"
#include "faxdoc.h"
#include "xllhost.h"

#include <gdi.h>
#include <kernel.h>
#include <kestro/testenv.h>
#include <kestro/testkit.h>
#include <kestro/uikit.h>
#include <ksjobs.h>
#include <task.h>
#include <user.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace shelltest; // Bits: rows of 1728 dots, a set bit white

// A grey PGM page of pdftoppm as the mono fax page takes it: dots of 128 or more are white,
// cut or padded white to the page's rows.
Bits as_fax_page(const std::string& pgm, int rows) {
    std::ifstream f(pgm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    f >> magic >> w >> h >> maxval;
    f.get();
    std::string gray(size_t(w) * size_t(h), '\0');
    f.read(gray.data(), std::streamsize(gray.size()));
    Bits page(size_t(rows) * kRowBytes, 0xFF);
    for (int y = 0; y < std::min(h, rows); ++y)
        for (int x = 0; x < std::min(w, 1728); ++x)
            if (uint8_t(gray[size_t(y) * size_t(w) + size_t(x)]) < 128)
                page[size_t(y) * kRowBytes + size_t(x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
    return page;
}

std::string device() {
    char d[128] = "";
    GetProfileString("windows", "device", "", d, sizeof d);
    return d;
}

LRESULT CALLBACK sender_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(h, msg, wp, lp);
}

class XllFax : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kestro::host::prepare_installation());
        desktop_ = std::make_unique<kestro::testkit::Desktop>(false);
        before_ = device();
        ASSERT_EQ(before_.rfind("Kestro Pro Driver", 0), std::string::npos) << before_;
        csv_ = home_.path() + "/sheet.csv";
        {
            std::ofstream f(csv_);
            f << "Item,Qty,Price\n";
            for (int i = 1; i < 90; ++i)
                f << "Row " << i << "," << i << "," << i * 1.5 << "\n";
        }
        // poppler's pages of LibreOffice's PDF of the same sheet, at the fax page's resolution.
        HDC dc = CreateDC("KSPRO", "Kestro Pro Driver", "COM1:", nullptr);
        ASSERT_NE(dc, 0u);
        const int dpi_x = GetDeviceCaps(dc, LOGPIXELSX), dpi_y = GetDeviceCaps(dc, LOGPIXELSY),
                  rows = GetDeviceCaps(dc, VERTRES);
        DeleteDC(dc);
        const std::string ref = home_.path() + "/ref";
        fs::create_directories(ref);
        ASSERT_EQ(sh("soffice --headless --norestore '-env:UserInstallation=file://" + ref +
                     "/profile' --convert-to pdf --outdir '" + ref + "' '" + csv_ + "' >/dev/null"),
                  "");
        ASSERT_EQ(sh("pdftoppm -rx " + std::to_string(dpi_x) + " -ry " + std::to_string(dpi_y) +
                     " -gray '" + ref + "/sheet.pdf' '" + ref + "/page'"),
                  "");
        for (int p = 1; fs::exists(ref + "/page-" + std::to_string(p) + ".pgm"); ++p)
            want_.push_back(as_fax_page(ref + "/page-" + std::to_string(p) + ".pgm", rows));
        ASSERT_EQ(want_.size(), 2u);
    }
    void TearDown() override { desktop_->stop(); }

    // kestro-xll send of the sheet in a task of the desktop, Dial Fax answered with a number
    // and the resolution.
    void send(bool fine) {
        std::string seen_device;
        kestro::uikit::answer_dialog("Dial Fax [sheet]", [&](HWND dlg) {
            seen_device = device();
            kestro::uikit::set_text(dlg, 4020, "555 0100");
            CheckDlgButton(dlg, 115, fine ? 1 : 0);
            kestro::uikit::press_button(dlg, 1);
        });
        int rc = -1;
        bool done = false;
        desktop_->start_task("EXCEL", [&] {
            rc = kestro::host::xll_command("send", csv_, "", stdout, stderr);
            done = true;
        });
        ASSERT_TRUE(desktop_->run_until([&] { return done; }, 100000));
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(seen_device.rfind("Kestro Pro Driver,KSPRO,", 0), 0u) << seen_device;
        EXPECT_EQ(device(), before_);
    }
    // The KSJOBS tables, read in the test's task.
    struct Jobs {
        HINSTANCE h = LoadLibrary("KSJOBS.DLL");
        ~Jobs() { FreeLibrary(h); }
    };
    static void expect_pages(const std::vector<Bits>& got, const std::vector<Bits>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t p = 0; p < got.size(); ++p)
            EXPECT_TRUE(arrived(want[p], got[p])) << "page " << p + 1;
    }

    kestro::test::TempHome home_;
    std::unique_ptr<kestro::testkit::Desktop> desktop_;
    std::string before_, csv_;
    std::vector<Bits> want_;
};

TEST_F(XllFax, ASheetSentBecomesAFaxJobOfPopplersPages) {
    // The transmit program's window, as the fax printer finds it: the job is handed to it.
    kestro::testkit::register_class("KesSendFax", sender_proc);
    HWND sender =
        CreateWindow("KesSendFax", "Transmit", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
    send(true);
    Jobs jobs;
    ASSERT_GE(jobs.h, 32u);
    LONG n = 0;
    ASSERT_EQ(GETFAXJOBTOTALENTRIES(&n), 0);
    ASSERT_EQ(n, 1);
    FaxJobRecord job{};
    ASSERT_EQ(GETFAXJOBBYENTRY(1, &job), 0);
    EXPECT_STREQ(job.PHONE, "555 0100");
    EXPECT_EQ(+job.PAGES, 2);
    const std::vector<Bits> got = document_pages(job.FAXLABEL);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), want_[0].size());
    expect_pages(got, want_);
    MSG m{};
    ASSERT_TRUE(PeekMessage(&m, sender, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(m.lParam, LPARAM(job.JOB));
    DestroyWindow(sender);
}

// With no transmit program running the fax printer starts it; it dials the virtual line, whose
// far end receives the sheet's pages (behind the white rows it puts before each page), here in
// normal resolution: two fine rows make one, black wins.
TEST_F(XllFax, ASheetSentReachesTheFarEnd) {
    send(false);
    for (Bits& page : want_) {
        Bits half((page.size() / kRowBytes + 1) / 2 * kRowBytes, 0xFF);
        for (size_t i = 0; i < page.size(); ++i)
            half[i / kRowBytes / 2 * kRowBytes + i % kRowBytes] &= page[i];
        page = half;
    }
    // The call is over once the transmit log has it.
    Jobs jobs;
    ASSERT_GE(jobs.h, 32u);
    LONG logged = 0;
    ASSERT_TRUE(desktop_->run_until(
        [&] { return GETTXLOGTOTALENTRIES(&logged) == 0 && logged >= 1; }, 150000));
    FaxJobRecord entry{};
    ASSERT_EQ(GETTXLOGBYENTRY(1, &entry), 0);
    EXPECT_EQ(+entry.STATUS, 0) << std::hex << entry.STATUS;
    ASSERT_TRUE(desktop_->run_until([&] { return !received(home_.path()).empty(); }, 10000));
    desktop_->advance(500);
    expect_pages(tiff_pages(received(home_.path()).front()), want_);
}

} // namespace
