// A three-page fax sent and received by the Class 1, Class 2 and SendFax drivers on their
// virtual modems and by the CAS driver through the CAS manager's board, beside SpanDSP's own T.30
// terminal doing the same through a Class 1 modem of the same line, in the same run: wall time
// and process CPU of each call (the line's audio modems are in both), and the CPU of the thread
// that runs the call: the driver's task, or the terminal's own thread for the board and the
// reference. The SendFax modem is scripted: its far end keeps its own fixed pauses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "call_profiles.h"
#include "cas.h"
#include "caspump.h"
#include "fax_pages.h"
#include "job_stub.h"
#include "kernel.h"
#include "ksjobs.h"
#include "ksmodem.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/vline.h"
#include "kscasdrv.h"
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

// How the tests drive each kind of modem.
struct Kind {
    const char* module;
    int16_t modem_type;
    int16_t flow_control;
    const char* tx_init;
    const char* rx_init;
    int rx_answer;
};
enum { kClass1, kClass2, kSendFax };
constexpr Kind kKinds[] = {
    {"KSMODEM1.DLL", 1, 3, "ATE0", "ATE0", 1},
    {"KSMODEM2.DLL", 2, 2, "AT&F", "AT&F+FCLASS=2", 1},
    {"KSMODEM3.DLL", 0, 3, "AT&F", "AT&F", 2},
};

// A driver module's entries, loaded as the job library loads it (each module keeps its own
// job seam).
struct Driver {
    FaxTxDataProc tx = nullptr;
    FaxRxDataProc rx = nullptr;
    DriverArgProc tx_close = nullptr, rx_close = nullptr;
    void (*set_services)(const ModemJobServices*) = nullptr;

    static const Driver* of(int kind) {
        static Driver loaded[std::size(kKinds)];
        Driver& d = loaded[kind];
        if (!d.tx) {
            const std::string path = std::string(KESTRO_BIN_DIR) + "/" + kKinds[kind].module;
            void* so = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!so) return nullptr;
            d.tx = reinterpret_cast<FaxTxDataProc>(dlsym(so, "FAXTXDATA"));
            d.rx = reinterpret_cast<FaxRxDataProc>(dlsym(so, "FAXRXDATA"));
            d.tx_close = reinterpret_cast<DriverArgProc>(dlsym(so, "TXFAXCLOSEMAIN"));
            d.rx_close = reinterpret_cast<DriverArgProc>(dlsym(so, "RXFAXCLOSEMAIN"));
            d.set_services = reinterpret_cast<void (*)(const ModemJobServices*)>(
                dlsym(so, "_Z19SetModemJobServicesPK16ModemJobServices"));
        }
        if (!d.tx || !d.rx || !d.tx_close || !d.rx_close || !d.set_services) return nullptr;
        return &d;
    }
};

// The far end: the virtual line with a modem of the driver's kind and the line's SpanDSP
// terminal, or the scripted SendFax modem.
struct FarEnd {
    std::unique_ptr<kestro::vline::Line> line;
    std::unique_ptr<kestro::vline::SendFaxModem> sendfax;
    std::string pty;

    FarEnd(int kind, const std::string& home, const Case& c) {
        const std::string rx_dir = home + "/far";
        fs::create_directories(rx_dir);
        if (kind == kSendFax) {
            kestro::vline::SendFaxScript script;
            script.speed = std::min(c.speed, 9600); // the command set ends at 9600
            script.ring_interval_ms = 400;
            script.receive_dir = rx_dir;
            sendfax = std::make_unique<kestro::vline::SendFaxModem>(script);
            pty = sendfax->pty();
            return;
        }
        line = std::make_unique<kestro::vline::Line>();
        pty = kind == kClass2 ? line->add_class2_modem() : line->add_class1_modem();
        kestro::vline::TerminalOptions t;
        t.ident = "FAR END";
        t.receive_dir = rx_dir;
        line->add_terminal(t);
    }
    bool call_in(const std::string& tiff) {
        return sendfax ? sendfax->call_in(tiff) : line->terminal_send(tiff);
    }
    void wait() {
        if (sendfax)
            sendfax->wait(10s);
        else
            line->wait_terminal(10s);
    }
};

struct Figures {
    double wall_s = 0, cpu_s = 0;
    double switches = 0;       // context switches of the whole process during the call
    double task_cpu_s = 0;     // CPU of the thread that runs the driver (ours) or starts the call
    double terminal_cpu_s = 0; // CPU of the SpanDSP terminal's thread (the board, the reference)
    int pages = 0;
};

double thread_cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double switches_now() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_nvcsw + r.ru_nivcsw);
}

// Wall, CPU and context switches from its making to stop().
class Meter {
  public:
    void stop(Figures& f) const {
        f.cpu_s = double(std::clock() - c0_) / CLOCKS_PER_SEC;
        f.task_cpu_s = thread_cpu_now() - t_cpu0_;
        f.switches = switches_now() - s0_;
        f.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    }

  private:
    std::chrono::steady_clock::time_point t0_ = std::chrono::steady_clock::now();
    std::clock_t c0_ = std::clock();
    double s0_ = switches_now();
    double t_cpu0_ = thread_cpu_now();
};

// CPU of the SpanDSP terminal threads ("c1terminal") while it runs: each such thread's CPU is
// read every 20 ms from files kept open, so a thread that ends before stop() still counts. The
// sampler's own CPU is taken off the process figure.
class TerminalCpu {
  public:
    TerminalCpu() {
        look();
        for (auto& [tid, t] : threads_)
            t.base = t.ns;
        sampler_ = std::thread([this] { run(); });
    }
    ~TerminalCpu() { stop(); }
    // The terminals' CPU into `f`; `f.cpu_s` loses the sampler's.
    void stop(Figures& f) {
        stop();
        f.cpu_s -= own_cpu_s_;
        f.terminal_cpu_s = 0;
        for (const auto& [tid, t] : threads_)
            f.terminal_cpu_s += double(t.ns - t.base) / 1e9;
    }

  private:
    struct Thread {
        int fd = -1; // its schedstat; -1 once it has ended, or when it is no terminal
        unsigned long long ns = 0, base = 0;
    };
    void stop() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        if (sampler_.joinable()) sampler_.join();
        for (auto& [tid, t] : threads_)
            if (t.fd >= 0) close(t.fd), t.fd = -1;
    }
    void run() {
        for (;;) {
            {
                std::lock_guard lock(mu_);
                if (done_) break;
            }
            look();
            std::this_thread::sleep_for(20ms);
        }
        look();
        own_cpu_s_ = thread_cpu_now();
    }
    void look() {
        if (DIR* d = opendir("/proc/self/task")) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] == '.' || threads_.count(e->d_name)) continue;
                Thread& t = threads_[e->d_name];
                const std::string dir = std::string("/proc/self/task/") + e->d_name;
                std::string comm;
                std::getline(std::ifstream(dir + "/comm"), comm);
                if (comm == "c1terminal") t.fd = open((dir + "/schedstat").c_str(), O_RDONLY);
            }
            closedir(d);
        }
        for (auto& [tid, t] : threads_) {
            if (t.fd < 0) continue;
            char buf[64] = {};
            if (pread(t.fd, buf, sizeof buf - 1, 0) <= 0) {
                close(t.fd);
                t.fd = -1;
                continue;
            }
            t.ns = std::max(t.ns, std::strtoull(buf, nullptr, 10));
        }
    }

    std::mutex mu_;
    bool done_ = false;
    double own_cpu_s_ = 0;
    std::map<std::string, Thread> threads_;
    std::thread sampler_;
};

// Lets the desktop run the call's task until it has ended (3 minutes at most). The test host looks
// once a second, not every 10 ms as run_until does, so that its own wake-ups stay out of the
// call's figures (the call is measured inside its task).
void run_call(kestro::testkit::Desktop& desk, const bool& ended) {
    for (int s = 0; s < 180 && !ended; ++s)
        desk.advance(1000);
}

const Driver* g_driver = nullptr;
bool g_receive = false;
bool g_done = false;
bool g_armed = false; // the receive driver waits for a call
LRESULT CALLBACK notify_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && wp == MN_STATUS && lp == MS_WAITCALL) g_armed = true;
    if (msg == WM_COMMAND && wp == MN_FINAL && !g_done) {
        g_done = true;
        if (!g_receive) g_driver->tx_close(0);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(w, msg, wp, lp);
}

// One call of ours: a send of the three pages to the far end, or the far end's send of them to
// us; from the driver's start (send) or the far end's call (receive) to the final record.
Figures ours(int kind, bool receive, const Case& c) {
    Figures f;
    const Driver* d = Driver::of(kind);
    if (!d) return f;
    const Kind& k = kKinds[kind];
    kestro::test::TempHome home;
    FarEnd far(kind, home.path(), c);
    call_profiles::use_port(home, far.pty, k.modem_type);
    if (receive) {
        call_profiles::set_receive(c.speed, k.flow_control, k.rx_init, k.rx_answer);
        call_profiles::set_station("KESTRO RX", false);
    } else {
        call_profiles::set_transmit(c.speed, k.flow_control, k.tx_init);
        call_profiles::set_station("KESTRO 1", true);
    }
    d->set_services(&kTestJobServices);
    g_test_final = ModemFinalRecord{};
    kestro::testkit::Desktop desk(false);
    const std::string tiff = home.path() + "/doc.tif";
    if (receive ? !write_tiff(tiff, pages_of(c), c.fine)
                : !write_ksx("C:\\DOC.KSX", pages_of(c), c.fine))
        return f;
    call_profiles::set_job("555-1234", WORD(c.fine ? 0x800 : 0), "C:\\DOC.KSX", 3);
    g_driver = d;
    g_receive = receive;
    g_done = false;
    g_armed = false;
    bool ended = false;
    desk.start_task(receive ? "receiver" : "sender", [&] {
        kestro::testkit::register_class("KsCallBench", notify_proc);
        HWND w = CreateWindow("KsCallBench", "call", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
        if (receive) {
            if (d->rx(w, 0, 5, "C:\\RX.KSX") == 0) {
                // The line is armed before the far end calls, as a receive program arms it when
                // it starts (the reference terminal's answer() is done before its call too).
                const DWORD until = GetTickCount() + 15000;
                MSG msg;
                while (!g_armed && int32_t(GetTickCount() - until) < 0 && GetMessage(&msg, 0, 0, 0))
                    DispatchMessage(&msg);
                Meter m;
                if (far.call_in(tiff)) kestro::testkit::message_loop();
                m.stop(f);
                d->rx_close(0);
            }
        } else {
            Meter m;
            if (d->tx(w, 7) == 0) kestro::testkit::message_loop();
            m.stop(f);
        }
        DestroyWindow(w);
        ended = true;
    });
    run_call(desk, ended);
    f.pages = g_test_final.status == 0 ? g_test_final.pages_done : 0;
    far.wait();
    desk.stop();
    return f;
}

// ---- The CAS board: the CAS driver as the transmit and receive programs use it, the desktop's
// resident CAS task beside it.

// What the CAS driver sees of the suite: one job of a three-page DCX document, empty logs.
FaxJobRecord g_cas_job;
const char* const kCasDoc = "C:\\DOC\\DOC.DCX";
int16_t cas_get_fax_job(WORD, FaxJobRecord* out) {
    *out = g_cas_job;
    return 0;
}
void cas_get_cover_path(LPSTR b) {
    *b = 0;
}
int16_t cas_get_fax_pages(DWORD, HWND) {
    return 3;
}
int16_t cas_get_fax_page_file(DWORD, int16_t page, int16_t* in_file, int16_t* type, LPSTR path,
                              HWND) {
    if (page < 1 || page > 3) return -1;
    *in_file = page;
    *type = FAXFILE_DCX;
    std::snprintf(path, 80, "%s", kCasDoc);
    return 0;
}
void cas_get_log_tag(int, LPSTR b) {
    std::snprintf(b, 20, "%s", "Job");
}
void cas_set_log_tag(int, LPCSTR) {}
int16_t cas_get_log_total(int, LONG* n) {
    *n = 0;
    return 0;
}
int16_t cas_get_log_by_entry(int, LONG, FaxJobRecord*) {
    return -1;
}
int16_t cas_get_tx_log(WORD, WORD, FaxJobRecord*, LONG*) {
    return -1;
}
int16_t cas_get_rx_log(WORD, FaxJobRecord*, LONG*) {
    return -1;
}
const CasDriverServices kCasServices{cas_get_fax_job,       cas_get_cover_path,   cas_get_fax_pages,
                                     cas_get_fax_page_file, cas_get_log_tag,      cas_set_log_tag,
                                     cas_get_log_total,     cas_get_log_by_entry, cas_get_tx_log,
                                     cas_get_rx_log};

FaxJobRecord g_cas_final;
bool g_cas_done = false;
LRESULT CALLBACK cas_notify_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && wp == 9 && !g_cas_done) {
        g_cas_done = true;
        g_cas_final = *reinterpret_cast<const FaxJobRecord*>(lp);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(w, msg, wp, lp);
}

// One call through the board: the driver's send of the three pages from its start to the final
// record, or the far end's send of them from its call to the final record.
Figures cas_call(bool receive, const Case& c) {
    Figures f;
    kestro::test::TempHome home;
    FarEnd far(kClass1, home.path(), c);
    kestro::cas::reset();
    kestro::cas::Options o;
    o.modem_pty = far.pty;
    kestro::cas::configure(o);
    SetCasDriverServices(&kCasServices);
    kestro::testkit::Desktop desk(false);
    call_profiles::use_doc_folder(home, 1);
    const std::string tiff = home.path() + "/doc.tif";
    if (receive ? !write_tiff(tiff, pages_of(c), c.fine) : !write_dcx(kCasDoc, pages_of(c), c.fine))
        return f;
    g_cas_job = FaxJobRecord{};
    g_cas_job.FAXLABEL = 1;
    g_cas_job.RESOLUTION = c.fine ? 200 : 100;
    std::snprintf(g_cas_job.PHONE, sizeof g_cas_job.PHONE, "%s", "5551234");
    g_cas_final = FaxJobRecord{};
    g_cas_done = false;
    if (!kestro::host::start_cas_pump()) return f;
    bool ended = false;
    desk.start_task(receive ? "receiver" : "sender", [&] {
        kestro::testkit::register_class("KsCasBench", cas_notify_proc);
        HWND w = CreateWindow("KsCasBench", "cas", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
        if (receive) {
            if (STARTRECEIVECAS(w, 1, "C:\\DOC\\IN.DCX") == 0) {
                TerminalCpu terminal;
                Meter m;
                if (far.call_in(tiff)) kestro::testkit::message_loop();
                m.stop(f);
                terminal.stop(f);
                CLOSERECEIVECAS(w, 0);
            }
        } else {
            TerminalCpu terminal;
            Meter m;
            if (STARTTRANSMITCAS(w, 1) == 0) kestro::testkit::message_loop();
            m.stop(f);
            terminal.stop(f);
            CLOSETRANSMITCAS(w, 0);
        }
        DestroyWindow(w);
        ended = true;
    });
    run_call(desk, ended);
    f.pages = g_cas_final.STATUS == 0 ? g_cas_final.PAGEDONE : 0;
    far.wait();
    desk.stop();
    SetCasDriverServices(nullptr);
    kestro::cas::reset();
    return f;
}

// SpanDSP's terminal through a Class 1 modem of the line, sending the pages to the far end or
// answering its send. `like_ours`: it offers what our drivers offer (V.17, 1-D coding only).
Figures reference(bool receive, bool like_ours, const Case& c) {
    Figures f;
    kestro::test::TempHome home;
    FarEnd far(kClass1, home.path(), c);
    const std::string tiff = home.path() + "/doc.tif";
    if (!write_tiff(tiff, pages_of(c), c.fine)) return f;
    kestro::vline::TerminalOptions o;
    o.ident = receive ? "KESTRO RX" : "KESTRO 1";
    if (receive) {
        o.receive_dir = home.path() + "/in";
        fs::create_directories(o.receive_dir);
    }
    o.one_dimensional = like_ours;
    o.v17 = like_ours && c.speed > 9600;
    kestro::vline::Class1Terminal term(far.pty, o);
    if (receive && !term.answer()) return f;
    TerminalCpu terminal;
    Meter m;
    if (!(receive ? far.call_in(tiff) : term.send(tiff))) return f;
    kestro::vline::FaxResult r = term.wait(180s);
    m.stop(f);
    terminal.stop(f);
    f.pages = r.status == 0 ? r.pages : 0;
    far.wait();
    return f;
}

void report(benchmark::State& state, const Figures& f) {
    state.counters["wall_s"] = f.wall_s;
    state.counters["cpu_s"] = f.cpu_s;
    state.counters["switches"] = f.switches;
    state.counters["task_cpu_s"] = f.task_cpu_s;
    state.counters["terminal_cpu_s"] = f.terminal_cpu_s;
    state.counters["pages"] = f.pages;
    if (f.pages != 3) state.SkipWithError("the call did not deliver its three pages");
}

// Arguments: the case (0: 9600 normal, 1: 14400 fine), then for ours the kind of modem.
void Send3Pages(benchmark::State& state) {
    for (auto _ : state)
        report(state, ours(int(state.range(1)), false, kCases[state.range(0)]));
}
void Receive3Pages(benchmark::State& state) {
    for (auto _ : state)
        report(state, ours(int(state.range(1)), true, kCases[state.range(0)]));
}
BENCHMARK(Send3Pages)
    ->ArgNames({"case", "kind"})
    ->ArgsProduct({{0, 1}, {kClass1, kClass2, kSendFax}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(Receive3Pages)
    ->ArgNames({"case", "kind"})
    ->ArgsProduct({{0, 1}, {kClass1, kClass2, kSendFax}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The CAS board (SpanDSP's terminal as it comes) driven through the CAS manager. Argument: the
// case.
void CasSend3Pages(benchmark::State& state) {
    for (auto _ : state)
        report(state, cas_call(false, kCases[state.range(0)]));
}
void CasReceive3Pages(benchmark::State& state) {
    for (auto _ : state)
        report(state, cas_call(true, kCases[state.range(0)]));
}
BENCHMARK(CasSend3Pages)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(CasReceive3Pages)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// SpanDSP's terminal as it comes: V.27 ter and V.29 only, 2-D coding where the far end takes it.
void Reference_SpanDspTerminal_Send3Pages(benchmark::State& state) {
    for (auto _ : state)
        report(state, reference(false, false, kCases[state.range(0)]));
}
BENCHMARK(Reference_SpanDspTerminal_Send3Pages)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The same terminal with what our drivers offer: V.17, and one-dimensional coding only.
void Reference_SpanDspTerminal1D_Send3Pages(benchmark::State& state) {
    for (auto _ : state)
        report(state, reference(false, true, kCases[state.range(0)]));
}
BENCHMARK(Reference_SpanDspTerminal1D_Send3Pages)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void Reference_SpanDspTerminal_Receive3Pages(benchmark::State& state) {
    for (auto _ : state)
        report(state, reference(true, false, kCases[state.range(0)]));
}
BENCHMARK(Reference_SpanDspTerminal_Receive3Pages)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void Reference_SpanDspTerminal1D_Receive3Pages(benchmark::State& state) {
    for (auto _ : state)
        report(state, reference(true, true, kCases[state.range(0)]));
}
BENCHMARK(Reference_SpanDspTerminal1D_Receive3Pages)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
