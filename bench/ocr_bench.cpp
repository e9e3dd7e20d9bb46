// One fine fax page of 30 lines through OCRFAXFILE (KSX read, recognition, text file written)
// beside the reference: the tesseract command on the same page as a PBM file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "ksdialog.h"
#include "ocrpage.h"

namespace {

struct Setup {
    std::unique_ptr<kestro::test::TempHome> home;
    std::unique_ptr<kestro::testkit::Desktop> desktop;
    // Host paths, not DOS ones, because they go to an external command.
    std::string pbm, out_base;
};

// Ends the whole process, so a broken setup can't show up as a fast result.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "ocr_bench: %s\n", what);
    std::abort();
}

Setup& setup() {
    // Built once on first use and never deleted, so the desktop and the home directory aren't torn
    // down at exit.
    static Setup* s = [] {
        auto* s = new Setup;
        s->home = std::make_unique<kestro::test::TempHome>();
        // The parent directory comes first, since the other two are created inside it.
        for (const char* d : {"C:\\KESTRO", "C:\\KESTRO\\RX", "C:\\KESTRO\\OCR"})
            kestro::dos::make_dir(d);
        s->desktop = std::make_unique<kestro::testkit::Desktop>(false);
        // LoadLibrary follows the 16-bit Windows convention, where values below 32 are errors.
        if (LoadLibrary("KSDIALOG.DLL") < 32) fail("KSDIALOG does not load");
        const char* ini = "C:\\KESTRO\\OCR\\KSOCR.INI";
        // The main profile names the settings file, and the calls after it fill in that file.
        WriteProfileString("Kestro Pro", "KsOCRIni", ini);
        WritePrivateProfileString("TextFormat", "Text001", "TXT ASCII", ini);
        WritePrivateProfileString("Languages", "Lang1", "English (eng)", ini);
        WritePrivateProfileString("Options", "FormatIdx", "0", ini);
        WritePrivateProfileString("Options", "Languages", "1", ini);
        WritePrivateProfileString("Options", "OutDir", "C:\\KESTRO\\OCR", ini);
        // Both input files are made from this one drawing, so the two recognisers see the same
        // pixels.
        const ocrpage::Drawn page = ocrpage::draw_page(30);
        if (!ocrpage::write_ksx("C:\\KESTRO\\RX\\00000001.KSX", page.rows, ocrpage::kWidth,
                                ocrpage::kHeight, true))
            fail("the page cannot be written");
        std::string dir;
        kestro::dos_to_host("C:\\KESTRO\\OCR", dir);
        s->pbm = dir + "/page.pbm";
        s->out_base = dir + "/reference";
        std::ofstream f(s->pbm, std::ios::binary);
        // Binary PBM: a short text header, then the packed rows. The stream closes when the lambda
        // returns, so the file is complete before any command reads it.
        f << "P4\n" << ocrpage::kWidth << " " << ocrpage::kHeight << "\n";
        for (BYTE b : page.rows)
            f.put(char(~b)); // PBM: 1 = black
        return s;
    }();
    return *s;
}

void Ocr_FaxFile(benchmark::State& state) {
    setup();
    // The page is named again on each pass, before the call that recognises it.
    for (auto _ : state) {
        OCRSETDATA("C:\\KESTRO\\RX\\00000001.KSX");
        if (OCRFAXFILE(0, 0) != 0) fail("OCRFAXFILE failed");
    }
}
// A fixed count of three passes replaces the library's own search for a long enough run.
BENCHMARK(Ocr_FaxFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void Reference_TesseractCommand(benchmark::State& state) {
    Setup& s = setup();
    // PBM has no field for resolution, so it is given on the command line. The single quotes keep
    // the shell from splitting the paths.
    const std::string cmd =
        "tesseract '" + s.pbm + "' '" + s.out_base + "' -l eng --dpi 204 >/dev/null 2>&1";
    // A missing command also gives a non-zero status, so it ends the run too. The time includes
    // starting the process.
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) fail("tesseract failed");
}
// The recognition happens in a child process, so compare elapsed time; the CPU column doesn't
// include it.
BENCHMARK(Reference_TesseractCommand)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
