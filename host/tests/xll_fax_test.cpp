// kestro-xll send on the real fax printer: the sheet printed by LibreOffice and poppler goes
// through the fax driver and Dial Fax (answered as a person would) into a fax job whose pages
// are poppler's, each dot as the driver's mono page takes it.
#include "install.h"
#include "xllhost.h"

#include <gdi.h>
#include <kernel.h>
#include <kestro/testenv.h>
#include <kestro/testkit.h>
#include <kestro/uikit.h>
#include <ksdocdb.h>
#include <ksimgio.h>
#include <ksjobs.h>
#include <task.h>
#include <user.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bits = std::vector<uint8_t>; // rows of 1728 dots, a set bit white
constexpr int kRowBytes = 216;

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return "popen failed";
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    if (pclose(p) != 0) out += "\nfailed";
    return out;
}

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

std::vector<Bits> pages_of(DWORD label) {
    std::vector<Bits> out;
    const int n = GETFAXPAGES(label, 0);
    for (int p = 1; p <= n; ++p) {
        int16_t in_file = 0, type = 0;
        char path[81] = {};
        if (GETFAXPAGEFILE(label, int16_t(p), &in_file, &type, path, 0) != 0) break;
        FaxFileInfo info{};
        FAXFILEHANDLE f = OPENFAXFILE(path, FAXOPEN_READ, &info, type);
        FaxPageInfo pi{};
        if (!f || OPENPAGEFAXFILE(f, in_file, 0, &pi, type) <= 0) break;
        Bits page, band(kRowBytes * 100);
        SHORT got;
        while ((got = READBMPFAXFILE(f, band.data(), WORD(band.size()), type)) > 0)
            page.insert(page.end(), band.begin(), band.begin() + got);
        CLOSEFAXFILE(f, type);
        page.resize(size_t(pi.height) * kRowBytes, 0xFF);
        out.push_back(page);
    }
    return out;
}

std::string device() {
    char d[128] = "";
    GetProfileString("windows", "device", "", d, sizeof d);
    return d;
}

// The transmit program's window as the fax printer finds it: the job is handed to it.
LRESULT CALLBACK sender_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(h, msg, wp, lp);
}

TEST(XllFax, ASheetSentBecomesAFaxJobOfPopplersPages) {
    kestro::test::TempHome home;
    ASSERT_TRUE(kestro::host::prepare_installation());
    kestro::testkit::Desktop desktop(false);
    kestro::testkit::register_class("KesSendFax", sender_proc);
    HWND sender =
        CreateWindow("KesSendFax", "Transmit", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
    const std::string before = device();
    ASSERT_EQ(before.rfind("Kestro Pro Driver", 0), std::string::npos) << before;

    const std::string csv = home.path() + "/sheet.csv";
    {
        std::ofstream f(csv);
        f << "Item,Qty,Price\n";
        for (int i = 1; i < 90; ++i)
            f << "Row " << i << "," << i << "," << i * 1.5 << "\n";
    }
    // poppler's pages of LibreOffice's PDF of the same sheet, at the fax page's resolution.
    HDC ic = CreateDC("KSPRO", "Kestro Pro Driver", "COM1:", nullptr);
    ASSERT_NE(ic, 0u);
    const int dpi_x = GetDeviceCaps(ic, LOGPIXELSX), dpi_y = GetDeviceCaps(ic, LOGPIXELSY),
              rows = GetDeviceCaps(ic, VERTRES);
    DeleteDC(ic);
    const std::string ref = home.path() + "/ref";
    fs::create_directories(ref);
    ASSERT_EQ(run("soffice --headless --norestore '-env:UserInstallation=file://" + ref +
                  "/profile' --convert-to pdf --outdir '" + ref + "' '" + csv + "' >/dev/null"),
              "");
    ASSERT_EQ(run("pdftoppm -rx " + std::to_string(dpi_x) + " -ry " + std::to_string(dpi_y) +
                  " -gray '" + ref + "/sheet.pdf' '" + ref + "/page'"),
              "");
    std::vector<Bits> want;
    for (int p = 1; fs::exists(ref + "/page-" + std::to_string(p) + ".pgm"); ++p)
        want.push_back(as_fax_page(ref + "/page-" + std::to_string(p) + ".pgm", rows));
    ASSERT_EQ(want.size(), 2u);

    std::string seen_device;
    kestro::uikit::answer_dialog("Dial Fax [sheet]", [&](HWND dlg) {
        seen_device = device();
        kestro::uikit::set_text(dlg, 4020, "555 0100");
        CheckDlgButton(dlg, 115, 1);
        kestro::uikit::press_button(dlg, 1);
    });
    int rc = -1;
    bool done = false;
    desktop.start_task("EXCEL", [&] {
        rc = kestro::host::xll_command("send", csv, "", stdout, stderr);
        done = true;
    });
    ASSERT_TRUE(desktop.run_until([&] { return done; }, 100000));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen_device.rfind("Kestro Pro Driver,KSPRO,", 0), 0u) << seen_device;
    EXPECT_EQ(device(), before);

    struct Lib {
        HINSTANCE h = LoadLibrary("KSJOBS.DLL");
        ~Lib() { FreeLibrary(h); }
    } jobs;
    ASSERT_GE(jobs.h, 32u);
    LONG n = 0;
    ASSERT_EQ(GETFAXJOBTOTALENTRIES(&n), 0);
    ASSERT_EQ(n, 1);
    FaxJobRecord job{};
    ASSERT_EQ(GETFAXJOBBYENTRY(1, &job), 0);
    EXPECT_STREQ(job.PHONE, "555 0100");
    EXPECT_EQ(+job.PAGES, 2);
    const std::vector<Bits> got = pages_of(job.FAXLABEL);
    ASSERT_EQ(got.size(), want.size());
    for (size_t p = 0; p < got.size(); ++p) {
        ASSERT_EQ(got[p].size(), want[p].size()) << "page " << p + 1;
        size_t diff = 0;
        for (size_t i = 0; i < got[p].size(); ++i)
            diff += got[p][i] != want[p][i];
        EXPECT_EQ(diff, 0u) << "page " << p + 1;
    }
    MSG m{};
    ASSERT_TRUE(PeekMessage(&m, sender, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(m.lParam, LPARAM(job.JOB));
    DestroyWindow(sender);
}

} // namespace
