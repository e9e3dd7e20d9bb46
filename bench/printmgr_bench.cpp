// The print manager printing a 3-page fax document (fine 1728x2200, normal 1728x1200, fine
// 1728x1100) to the PDF printer at 300 dpi through its strip engine, beside the reference: the
// same pages loaded into bitmaps and each printer page drawn with one stretching blit.
#include <benchmark/benchmark.h>

#include "fax_pages.h"
#include "gdi.h"
#include "install.h"
#include "kernel.h"
#include "kestro/printer.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "ksprtdoc.h"
#include "printmgr.h"
#include "task.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Page {
    int rows;
    bool fine;
};
// At 300 dpi these come to 3300, 3600 and 1650 device lines, since a fine page counts as 200 lines
// per inch and a normal one as 100.
constexpr Page kPages[] = {{2200, true}, {1200, false}, {1100, true}};
constexpr char kFile[] = "C:\\IN\\BENCH.KSX";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "printmgr_bench: %s\n", what);
    std::abort();
}

struct World {
    std::unique_ptr<kestro::test::TempHome> home;
    std::unique_ptr<kestro::testkit::Desktop> desk;
    // 0 until the world is built, which is how world() recognises its first call.
    HWND main = 0;
    DWORD label = 0;
};

World& world() {
    static World w;
    // The steps below that can set main and then fail abort the process, so a non-zero handle
    // isn't left over from a failed setup.
    if (w.main) return w;
    w.home = std::make_unique<kestro::test::TempHome>();
    kestro::modules::set_program_dir(KESTRO_BIN_DIR);
    if (!kestro::host::prepare_installation()) fail("no installation");
    kestro::gdi::install_printers();
    w.desk = std::make_unique<kestro::testkit::Desktop>(false);
    if (w.desk->run_program("KSPRINTR.EXE", SW_SHOWMINNOACTIVE) < 32)
        fail("KSPRINTR does not start");
    w.desk->run_until_idle();
    w.main = FindWindow("KSPrintManager", nullptr);
    if (!w.main) fail("no print manager window");
    kestro::printmgr::state().user_restored = true; // it stays open between runs
    // Reading the profile first preserves the fields not set here. The three names match those
    // BM_WholePageBlit gives to CreateDC, so both benchmarks print to the same device.
    PrinterProfile p{};
    GETPRINTERPROFILE(&p);
    std::snprintf(p.PrinterDriver, sizeof p.PrinterDriver, "PDF");
    std::snprintf(p.PrinterDevice, sizeof p.PrinterDevice, "PDF Printer");
    std::snprintf(p.PrinterOutput, sizeof p.PrinterOutput, "PDF:");
    SETPRINTERPROFILE(&p);
    kestro::dos::make_dir("C:\\IN");
    FaxFileInfo fi{'0', 0, 0};
    FAXFILEHANDLE h = OPENKSXFILE(kFile, FAXOPEN_CREATE, &fi);
    for (int i = 0; i < 3; ++i) {
        const auto rows = make_page(i, kPages[i].rows);
        FaxPageInfo pi{1728, WORD(kPages[i].rows), BYTE(kPages[i].fine ? KSXPAGE_FINE : 0), 0};
        OPENPAGEKSXFILE(h, SHORT(i + 1), FAXOPEN_CREATE, &pi);
        // Bands of 32 rows, 6912 bytes, fit the WORD length where a whole page of 475,200 bytes
        // would not. The 2200-row page ends with a band of 24 rows.
        for (size_t off = 0; off < rows.size(); off += 216 * 32)
            WRITEBMPKSXFILE(h, rows.data() + off,
                            WORD(std::min<size_t>(216 * 32, rows.size() - off)));
        CLOSEPAGEKSXFILE(h);
    }
    if (CLOSEKSXFILE(h) != 0) fail("no fax pages");
    FaxDocRecord doc{};
    // The record has to exist before the file can be attached, because the attachment goes by its
    // FaxLabel.
    CREATEFAXDOC(&doc, nullptr, 0);
    VALIDATEFAXDOC(&doc, 0);
    ADDFAXFILEEXT(doc.FaxLabel, FAXFILE_KSX, kFile, 1, -1, 0);
    w.label = doc.FaxLabel;
    return w;
}

void BM_StripEngine(benchmark::State& state) {
    World& w = world();
    // Registering the same text gives the same message number throughout the session, which lets
    // this program address the manager's window.
    const UINT msg = RegisterWindowMessage("KSM_PRINT_FAX");
    for (auto _ : state) {
        HGLOBAL doc = CREATEPRINTDOC(1);
        SETPRINTITEM(doc, 0, LONG(w.label), nullptr, nullptr, 1, 3, PRINTDOC_FAX_DOCUMENT_TYPE);
        SETPRINTDOCCOPIES(doc, 1);
        // Hands the block over to be freed after printing, so it isn't freed here and each pass
        // creates a new one.
        SETPRINTDOCCONTROL(doc, PRINTDOC_FREE_AFTER_USE);
        SendMessage(w.main, msg, WPARAM(doc), 0);
        // The job may still be going when SendMessage returns. It counts as finished when the list
        // is empty and the manager is idle, and both are required.
        if (!w.desk->run_until(
                [] {
                    return kestro::printmgr::state().rows.empty() &&
                           kestro::printmgr::state().pm_state == kestro::printmgr::PM_IDLE;
                },
                120000))
            fail("the job does not end");
    }
}
BENCHMARK(BM_StripEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

// One stretching blit per printer page into the same PDF device.
void BM_WholePageBlit(benchmark::State& state) {
    world();
    for (auto _ : state) {
        HDC dc = CreateDC("PDF", "PDF Printer", "PDF:", nullptr);
        const char name[] = "reference";
        // The length, 9, leaves out the terminating zero.
        Escape(dc, STARTDOC, int(sizeof name - 1), name, nullptr);
        FaxFileInfo fi{};
        FAXFILEHANDLE f = OPENFAXFILE(kFile, FAXOPEN_READ, &fi, FAXFILE_KSX);
        for (int p = 0; p < 3; ++p) {
            FaxPageInfo pi{};
            OPENPAGEFAXFILE(f, SHORT(p + 1), 0, &pi, FAXFILE_KSX);
            // Starts all ones, so rows that are not delivered keep that value instead of zero. The
            // band buffer holds 100 rows of 216 bytes.
            std::vector<BYTE> bits(size_t(216) * pi.height, 0xFF), band(21600);
            size_t at = 0;
            SHORT n;
            while ((n = READBMPFAXFILE(f, band.data(), WORD(band.size()), FAXFILE_KSX)) > 0) {
                // Copies no more than the room left, so surplus data can't run past the bitmap.
                const size_t take = std::min(size_t(n), bits.size() - at);
                std::memcpy(bits.data() + at, band.data(), take);
                at += take;
            }
            CLOSEPAGEFAXFILE(f, FAXFILE_KSX);
            HBITMAP bm = CreateBitmap(1728, pi.height, 1, 1, bits.data());
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, bm);
            // The page height in device lines: 2200 fine rows give 2200 * 300 / 200 = 3300, and
            // 1200 normal rows give 1200 * 300 / 100 = 3600.
            const int y = pi.height * 300 / ((pi.page_flags & KSXPAGE_FINE) ? 200 : 100);
            // A page up to 10 percent too long, 3465 lines, is fitted onto one 3150-line sheet. So
            // 3300 is squeezed to 3150, while 3600 stays as it is and needs two sheets.
            const int dev_h = y <= 3150 * 110 / 100 ? 3150 : y;
            for (int top = 0; top < dev_h; top += 3150) {
                RECT r{};
                Escape(dc, NEXTBAND, 0, nullptr, &r);
                // Maps the sheet's device lines back to bitmap rows. For the 3600-line page the
                // second sheet starts at 3150 * 1200 / 3600 = row 1050 and takes 450 * 1200 / 3600
                // = 150 rows.
                const int lines_from = top * pi.height / dev_h;
                const int lines = std::min(3150, dev_h - top) * pi.height / dev_h;
                // The 1728 pixels are stretched to 2400 dots, 8 inches at 300 dpi.
                StretchBlt(dc, 0, 0, 2400, std::min(3150, dev_h - top), mem, 0, lines_from, 1728,
                           lines, SRCCOPY);
                Escape(dc, NEXTBAND, 0, nullptr, &r);
            }
            // The bitmap is deselected first, because GDI won't delete one that is still selected
            // into a device context.
            SelectObject(mem, old);
            DeleteDC(mem);
            DeleteObject(bm);
        }
        CLOSEFAXFILE(f, FAXFILE_KSX);
        Escape(dc, ENDDOC, 0, nullptr, nullptr);
        DeleteDC(dc);
    }
}
// Elapsed time here too, so the figure compares directly with BM_StripEngine.
BENCHMARK(BM_WholePageBlit)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
