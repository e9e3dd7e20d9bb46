// A three-page fax sent over the virtual line by the Class 1 driver, beside SpanDSP's own T.30
// terminal sending the same pages through the same kind of modem to the same far end, in the
// same run: wall time and process CPU of each call (the line's audio modems are in both).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "class1.h"
#include "fax_pages.h"
#include "job_stub.h"
#include "kernel.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/vline.h"
#include "kscore.h"
#include "user.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Case {
    int speed;
    bool fine;
};
constexpr Case kCases[] = {{9600, false}, {14400, true}};

std::vector<std::vector<BYTE>> pages_of(const Case& c) {
    std::vector<std::vector<BYTE>> pages;
    for (int p = 0; p < 3; ++p)
        pages.push_back(make_page(p, c.fine ? 700 : 350));
    return pages;
}

// The same rows as a G3 TIFF for the reference terminal.
bool write_tiff(const std::string& path, const std::vector<std::vector<BYTE>>& pages, bool fine) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    for (size_t p = 0; p < pages.size(); ++p) {
        const uint32_t rows = uint32_t(pages[p].size() / 216);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1728u);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0u);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, fine ? 196.0f : 98.0f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(p), uint16_t(pages.size()));
        for (uint32_t r = 0; r < rows; ++r)
            TIFFWriteScanline(t, const_cast<BYTE*>(pages[p].data() + size_t(r) * 216), r, 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return true;
}

struct Line {
    std::unique_ptr<kestro::vline::Line> line;
    std::string pty, rx_dir;
    explicit Line(const std::string& home) {
        line = std::make_unique<kestro::vline::Line>();
        pty = line->add_class1_modem();
        rx_dir = home + "/far";
        fs::create_directories(rx_dir);
        kestro::vline::TerminalOptions t;
        t.ident = "FAR END";
        t.receive_dir = rx_dir;
        line->add_terminal(t);
    }
};

struct Figures {
    double wall_s = 0, cpu_s = 0;
    double switches = 0; // context switches of the whole process during the call
    int pages = 0;
};

double switches_now() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_nvcsw + r.ru_nivcsw);
}

HWND g_window = 0;
bool g_done = false;
LRESULT CALLBACK notify_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && wp == MN_FINAL && !g_done) {
        g_done = true;
        TXFAXCLOSEMAIN(0);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(w, msg, wp, lp);
}

void profiles(kestro::test::TempHome& home, const std::string& pty, int speed) {
    home.settings("COM1=" + pty + "\n");
    fs::create_directories(home.c());
    HardwareProfile hw{};
    GETHARDWAREPROFILE(&hw);
    hw.Port = 1;
    hw.ModemType = 1;
    SETHARDWAREPROFILE(&hw);
    TransmitProfile tp{};
    GETTRANSMITPROFILE(&tp);
    tp.Speed = int16_t(speed);
    tp.MinSpeed = 2400;
    tp.Wait = 60;
    tp.FlowControl = 3;
    tp.PadControl = 0;
    tp.HoldControl = 0;
    std::snprintf(tp.InitializeModem, sizeof tp.InitializeModem, "%s", "ATE0");
    tp.Prefix[0] = 0;
    SETTRANSMITPROFILE(&tp);
    StationProfile st{};
    GETSTATIONPROFILE(&st);
    std::snprintf(st.StationID, sizeof st.StationID, "%s", "KESTRO 1");
    st.Control = 0;
    st.StationName[0] = st.FaxHeader[0] = st.AuxHeader[0] = 0;
    SETSTATIONPROFILE(&st);
}

Figures ours(const Case& c) {
    kestro::test::TempHome home;
    Line line(home.path());
    profiles(home, line.pty, c.speed);
    SetModemJobServices(&kTestJobServices);
    kestro::testkit::Desktop desk(false);
    Figures f;
    if (!write_ksx("C:\\DOC.KSX", pages_of(c), c.fine)) return f;
    g_test_job = ModemJob{};
    g_test_job.job = 7;
    g_test_job.control = WORD(c.fine ? 0x800 : 0);
    g_test_job.page1 = 1;
    std::snprintf(g_test_job.phone, sizeof g_test_job.phone, "%s", "555-1234");
    g_test_job.doc_pages = 3;
    for (int p = 0; p < 3; ++p) {
        std::snprintf(g_test_job.pages[p].path, 80, "%s", "C:\\DOC.KSX");
        g_test_job.pages[p].page = WORD(p + 1);
    }
    g_done = false;
    bool ended = false;
    desk.start_task("sender", [&] {
        kestro::testkit::register_class("KsCallBench", notify_proc);
        g_window = CreateWindow("KsCallBench", "tx", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
        const auto t0 = std::chrono::steady_clock::now();
        const std::clock_t c0 = std::clock();
        const double s0 = switches_now();
        if (FAXTXDATA(g_window, 7) == 0) kestro::testkit::message_loop();
        f.cpu_s = double(std::clock() - c0) / CLOCKS_PER_SEC;
        f.switches = switches_now() - s0;
        f.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        DestroyWindow(g_window);
        ended = true;
    });
    desk.run_until([&] { return ended; }, 180000);
    f.pages = g_test_final.status == 0 ? g_test_final.pages_done : 0;
    line.line->wait_terminal(10s);
    desk.stop();
    SetModemJobServices(ksmodem::SuiteJobServices());
    return f;
}

Figures reference(const Case& c, bool like_ours) {
    kestro::test::TempHome home;
    Line line(home.path());
    Figures f;
    const std::string tiff = home.path() + "/doc.tif";
    if (!write_tiff(tiff, pages_of(c), c.fine)) return f;
    kestro::vline::TerminalOptions o;
    o.ident = "KESTRO 1";
    o.one_dimensional = like_ours;
    o.v17 = like_ours && c.speed > 9600;
    kestro::vline::Class1Terminal term(line.pty, o);
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
        const double s0 = switches_now();
    if (!term.send(tiff)) return f;
    kestro::vline::FaxResult r = term.wait(180s);
    f.cpu_s = double(std::clock() - c0) / CLOCKS_PER_SEC;
    f.switches = switches_now() - s0;
    f.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.pages = r.status == 0 ? r.pages : 0;
    line.line->wait_terminal(10s);
    return f;
}

LRESULT CALLBACK rx_notify_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && wp == MN_FINAL && !g_done) {
        g_done = true;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(w, msg, wp, lp);
}

void rx_profiles(kestro::test::TempHome& home, const std::string& pty, int speed) {
    home.settings("COM1=" + pty + "\n");
    fs::create_directories(home.c());
    HardwareProfile hw{};
    GETHARDWAREPROFILE(&hw);
    hw.Port = 1;
    hw.ModemType = 1;
    SETHARDWAREPROFILE(&hw);
    ReceiveProfile rp{};
    GETRECEIVEPROFILE(&rp);
    rp.Speed = int16_t(speed);
    rp.MinSpeed = 2400;
    rp.Rings = 1;
    rp.Answer = 1;
    rp.FlowControl = 3;
    rp.HoldControl = 0;
    std::snprintf(rp.InitializeModem, sizeof rp.InitializeModem, "%s", "ATE0");
    SETRECEIVEPROFILE(&rp);
    StationProfile st{};
    GETSTATIONPROFILE(&st);
    std::snprintf(st.StationID, sizeof st.StationID, "%s", "KESTRO RX");
    SETSTATIONPROFILE(&st);
}

// The far end calls and sends the pages; from its send to the receiver's final record.
Figures ours_receive(const Case& c) {
    kestro::test::TempHome home;
    Line line(home.path());
    rx_profiles(home, line.pty, c.speed);
    SetModemJobServices(&kTestJobServices);
    kestro::testkit::Desktop desk(false);
    Figures f;
    const std::string tiff = home.path() + "/doc.tif";
    if (!write_tiff(tiff, pages_of(c), c.fine)) return f;
    g_done = false;
    bool ended = false;
    desk.start_task("receiver", [&] {
        kestro::testkit::register_class("KsCallBenchRx", rx_notify_proc);
        g_window = CreateWindow("KsCallBenchRx", "rx", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
        if (FAXRXDATA(g_window, 0, 5, "C:\\RX.KSX") == 0) {
            const auto t0 = std::chrono::steady_clock::now();
            const std::clock_t c0 = std::clock();
        const double s0 = switches_now();
            if (line.line->terminal_send(tiff)) kestro::testkit::message_loop();
            f.cpu_s = double(std::clock() - c0) / CLOCKS_PER_SEC;
            f.switches = switches_now() - s0;
            f.wall_s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            RXFAXCLOSEMAIN(0);
        }
        DestroyWindow(g_window);
        ended = true;
    });
    desk.run_until([&] { return ended; }, 180000);
    f.pages = g_test_final.status == 0 ? g_test_final.pages_done : 0;
    line.line->wait_terminal(10s);
    desk.stop();
    SetModemJobServices(ksmodem::SuiteJobServices());
    return f;
}

Figures reference_receive(const Case& c) {
    kestro::test::TempHome home;
    Line line(home.path());
    Figures f;
    const std::string tiff = home.path() + "/doc.tif";
    if (!write_tiff(tiff, pages_of(c), c.fine)) return f;
    kestro::vline::TerminalOptions o;
    o.ident = "KESTRO RX";
    o.receive_dir = home.path() + "/in";
    fs::create_directories(o.receive_dir);
    o.one_dimensional = true;
    o.v17 = c.speed > 9600;
    kestro::vline::Class1Terminal term(line.pty, o);
    if (!term.answer()) return f;
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
        const double s0 = switches_now();
    if (!line.line->terminal_send(tiff)) return f;
    kestro::vline::FaxResult r = term.wait(180s);
    f.cpu_s = double(std::clock() - c0) / CLOCKS_PER_SEC;
    f.switches = switches_now() - s0;
    f.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.pages = r.status == 0 ? r.pages : 0;
    line.line->wait_terminal(10s);
    return f;
}

void report(benchmark::State& state, const Figures& f) {
    state.counters["wall_s"] = f.wall_s;
    state.counters["cpu_s"] = f.cpu_s;
    state.counters["switches"] = f.switches;
    state.counters["pages"] = f.pages;
    if (f.pages != 3) state.SkipWithError("the call did not deliver its three pages");
}

void Class1_Send3Pages(benchmark::State& state) {
    for (auto _ : state)
        report(state, ours(kCases[state.range(0)]));
}
BENCHMARK(Class1_Send3Pages)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// SpanDSP's terminal as it comes: V.27 ter and V.29 only, 2-D coding where the far end takes it.
void Reference_SpanDspTerminal_Send3Pages(benchmark::State& state) {
    for (auto _ : state)
        report(state, reference(kCases[state.range(0)], false));
}
BENCHMARK(Reference_SpanDspTerminal_Send3Pages)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The same terminal with what our driver offers: V.17, and one-dimensional coding only.
void Reference_SpanDspTerminal1D_Send3Pages(benchmark::State& state) {
    for (auto _ : state)
        report(state, reference(kCases[state.range(0)], true));
}
BENCHMARK(Reference_SpanDspTerminal1D_Send3Pages)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void Class1_Receive3Pages(benchmark::State& state) {
    for (auto _ : state)
        report(state, ours_receive(kCases[state.range(0)]));
}
BENCHMARK(Class1_Receive3Pages)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// SpanDSP's terminal answering through the same kind of modem, offering what our driver offers.
void Reference_SpanDspTerminal1D_Receive3Pages(benchmark::State& state) {
    for (auto _ : state)
        report(state, reference_receive(kCases[state.range(0)]));
}
BENCHMARK(Reference_SpanDspTerminal1D_Receive3Pages)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
