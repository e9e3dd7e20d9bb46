// The transmit program: preparing a 20-page TIFF job for the line beside KSIMGIO's plain decode
// and re-code of the same pages, and its CPU time while idle beside an empty desktop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "install.h"
#include "kernel.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "rules.h"
#include "task.h"
#include "user.h"

namespace {

// At 216 bytes a row (1728 pixels, 8 to a byte) a page is 1100 * 216 = 237,600 bytes, more than
// the WORD length of one write can hold, so pages are written in bands.
constexpr int kPages = 20, kRows = 1100;

// A set home also marks the setup as done, and holding it here keeps the temporary home for as
// long as the static Job lives.
struct Job {
    std::unique_ptr<kestro::test::TempHome> home;
    DWORD label = 0;
};

// Rows 1 = white, as the type-dispatching interface takes them: text-like bars and a diagonal.
std::vector<BYTE> page_rows(int page) {
    std::vector<BYTE> rows(size_t(kRows) * 216, 0xFF);
    for (int r = 0; r < kRows; ++r) {
        BYTE* row = rows.data() + size_t(r) * 216;
        if (r % 24 < 10)
            for (int x = 8; x < 200; x += 3)
                row[x] = BYTE(0x0F ^ (r + page));
        // The black byte moves one place right on each row and wraps after 216: on page 3 it is at
        // byte 3 in row 0 and back at byte 0 in row 213. The shift makes every page differ.
        row[(r + page) % 216] = 0;
    }
    return rows;
}

// Does the setup on the first call and returns the same Job afterwards. The order matters: the
// KESTRO.INI path is written before KSCORELIBMAIN, and the program profile gets its directories
// before KSDOCDBLIBMAIN.
Job& job() {
    static Job j;
    if (j.home) return j;
    j.home = std::make_unique<kestro::test::TempHome>();
    for (const char* d : {"C:\\KESTRO", "C:\\KESTRO\\DOC", "C:\\IN"})
        kestro::dos::make_dir(d);
    WriteProfileString("Kestro Pro", "KestroIni", "C:\\KESTRO\\KESTRO.INI");
    KSCORELIBMAIN(1, nullptr);
    ProgramProfile p{};
    GETPROGRAMPROFILE(&p);
    std::strcpy(p.KsPath, "C:\\KESTRO\\");
    std::strcpy(p.DocPath, "C:\\KESTRO\\DOC\\");
    SETPROGRAMPROFILE(&p);
    KSDOCDBLIBMAIN(1, nullptr);
    FaxFileInfo fi{'0', 0, 0};
    FAXFILEHANDLE h = OPENFAXFILE("C:\\IN\\JOB.TIF", FAXOPEN_CREATE, &fi, FAXFILE_TIFF);
    for (int pg = 0; pg < kPages; ++pg) {
        FaxPageInfo pi{1728, WORD(kRows), KSXPAGE_FINE, 0};
        OPENPAGEFAXFILE(h, SHORT(pg + 1), FAXOPEN_CREATE, &pi, FAXFILE_TIFF);
        const auto rows = page_rows(pg);
        // Each write carries 40 rows, 8,640 bytes. 1100 rows make 27 full writes, and std::min
        // cuts the 28th to the 20 rows left, 4,320 bytes.
        for (size_t off = 0; off < rows.size(); off += 216 * 40)
            WRITEBMPFAXFILE(h, rows.data() + off,
                            WORD(std::min<size_t>(216 * 40, rows.size() - off)), FAXFILE_TIFF);
        CLOSEPAGEFAXFILE(h, FAXFILE_TIFF);
    }
    CLOSEFAXFILE(h, FAXFILE_TIFF);
    FaxDocRecord doc{};
    CREATEFAXDOC(&doc, nullptr, 0);
    VALIDATEFAXDOC(&doc, 0);
    ADDFAXFILEEXT(doc.FaxLabel, FAXFILE_TIFF, "C:\\IN\\JOB.TIF", 1, -1, 0);
    j.label = doc.FaxLabel;
    return j;
}

void Sender_PrepareTiffJob(benchmark::State& state) {
    Job& j = job();
    for (auto _ : state) {
        // A zeroed record for each pass, so the TEMPFLABEL of the document deleted in the pass
        // before is not carried over.
        FaxJobRecord r{};
        r.FAXLABEL = j.label;
        if (kestro::sender::prepare_temp_document(r, FAXFILE_KSX, 0) != 0) {
            // SkipWithError does not leave the loop by itself, so the break has to follow it.
            state.SkipWithError("preparation failed");
            break;
        }
        state.PauseTiming();
        // Deleted with the clock stopped: temporary documents do not pile up over the passes, and
        // their removal is not counted.
        DELETEFAXDOC(r.TEMPFLABEL, 0);
        state.ResumeTiming();
    }
    state.counters["pages"] = kPages;
}
BENCHMARK(Sender_PrepareTiffJob)->Unit(benchmark::kMillisecond);

// The reference: every page decoded from the TIFF file and coded into a KSX file.
void Reference_DecodeRecode(benchmark::State& state) {
    job();
    // 47 rows, 10,152 bytes. The read returns its count as a SHORT, so a band has to stay below
    // 32,768 bytes.
    std::vector<BYTE> band(216 * 47);
    for (auto _ : state) {
        FaxFileInfo in_info{}, out_info{'0', 0, 0};
        FAXFILEHANDLE in = OPENFAXFILE("C:\\IN\\JOB.TIF", FAXOPEN_READ, &in_info, FAXFILE_TIFF);
        FAXFILEHANDLE out = OPENFAXFILE("C:\\IN\\OUT.KSX", FAXOPEN_CREATE, &out_info, FAXFILE_KSX);
        for (int pg = 1; pg <= kPages; ++pg) {
            FaxPageInfo pi{};
            OPENPAGEFAXFILE(in, SHORT(pg), FAXOPEN_READ, &pi, FAXFILE_TIFF);
            // Height and flags are taken from the source page, which therefore has to be opened
            // before the output page.
            FaxPageInfo np{1728, pi.height, pi.page_flags, 0};
            OPENPAGEFAXFILE(out, SHORT(pg), FAXOPEN_CREATE, &np, FAXFILE_KSX);
            for (SHORT n;
                 (n = READBMPFAXFILE(in, band.data(), WORD(band.size()), FAXFILE_TIFF)) > 0;)
                WRITEBMPFAXFILE(out, band.data(), WORD(n), FAXFILE_KSX);
            CLOSEPAGEFAXFILE(out, FAXFILE_KSX);
            CLOSEPAGEFAXFILE(in, FAXFILE_TIFF);
        }
        CLOSEFAXFILE(out, FAXFILE_KSX);
        CLOSEFAXFILE(in, FAXFILE_TIFF);
    }
    state.counters["pages"] = kPages;
}
BENCHMARK(Reference_DecodeRecode)->Unit(benchmark::kMillisecond);

// Process CPU seconds over 10 s of real time in a desktop, with or without the sender.
double idle_cpu(bool with_sender) {
    // Declared before desk, so that desk is destroyed first on either return, while the home still
    // exists.
    kestro::test::TempHome home;
    kestro::modules::set_program_dir(KESTRO_BIN_DIR);
    kestro::host::prepare_installation();
    kestro::testkit::Desktop desk(false);
    if (with_sender && desk.run_program("KSSENDER.EXE") < 32) return -1;
    desk.run_until_idle();
    // Taken once the desktop is idle, so start-up work is left out. The clock counts CPU time of
    // the whole process, the desktop's own included, which is why the empty desktop is measured as
    // well.
    const std::clock_t c0 = std::clock();
    desk.advance(10000);
    const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    desk.stop();
    return cpu;
}

void Sender_Idle10s(benchmark::State& state) {
    for (auto _ : state)
        state.counters["cpu_s"] = idle_cpu(true);
}
BENCHMARK(Sender_Idle10s)->Iterations(1)->Unit(benchmark::kSecond);

void Reference_EmptyDesktop10s(benchmark::State& state) {
    for (auto _ : state)
        state.counters["cpu_s"] = idle_cpu(false);
}
BENCHMARK(Reference_EmptyDesktop10s)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

// The sender's registration, kept in by a reference.
extern "C" int KSSENDERWINMAIN(HINSTANCE, HINSTANCE, LPSTR, int);
[[maybe_unused]] static auto* const kKeep = &KSSENDERWINMAIN;
