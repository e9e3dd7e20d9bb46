// The Phone Book dialog on an 8000-entry book: opening it to its first paint, a page-down
// repaint and Find Next across the book, beside ENUMWHOLEFAXENTRIES of the same book alone.
#include "bigbook.h"
#include "kernel.h"
#include "ksbookdb.h"
#include "ksbookui.h"
#include "kscore.h"

#include <kestro/testenv.h>
#include <kestro/testkit.h>
#include <kestro/uikit.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

using namespace kestro;

constexpr int kEntries = 8000;

// One installation with the book, and a desktop, for the whole run.
struct World {
    World() {
        home = std::make_unique<test::TempHome>();
        std::filesystem::create_directories(home->c() + "/PB");
        std::filesystem::create_directories(home->c() + "/KESTRO");
        desktop = std::make_unique<testkit::Desktop>();
        WriteProfileString("Kestro Pro", "KestroIni", "C:\\KESTRO\\KESTRO.INI");
        KSCORELIBMAIN(1, nullptr);
        ProgramProfile p{};
        GETPROGRAMPROFILE(&p);
        std::strcpy(p.KsPath, "C:\\KESTRO\\");
        SETPROGRAMPROFILE(&p);
        LoadLibrary("KSBOOKDB.DLL");
        LoadLibrary("KSBOOKUI.DLL");
        book = make_big_book("BIG", kEntries);
        const char* ini = "C:\\KESTRO\\ksbookdb.ini";
        WritePrivateProfileString("PhoneBooks", "pbName1", "Big", ini);
        WritePrivateProfileString("PhoneBooks", "pbFilename1", book.c_str(), ini);
        WritePrivateProfileString("Last Selected Phone Book", "pbName", "Big", ini);
        WritePrivateProfileString("Last Selected Phone Book", "pbFilename", book.c_str(), ini);
        REREADPBMAPCONFIG();
    }
    HWND open() {
        desktop->start_task("CALLER", [] { SETUPPHONEBOOK(0, 0); });
        desktop->run_until_idle();
        return uikit::window("Phone Book");
    }
    void close(HWND dlg) {
        PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        desktop->run_until_idle();
    }
    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<testkit::Desktop> desktop;
    std::string book;
};

// Kept to the end of the process: the desktop must not outlive the libraries' own statics.
World& world() {
    static World* w = [] {
        auto* made = new World;
        static std::string dir = made->home->path();
        std::atexit([] { std::filesystem::remove_all(dir); });
        return made;
    }();
    return *w;
}

void BM_OpenToFirstPaint(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        HWND dlg = w.open();
        if (!dlg) state.SkipWithError("no dialog");
        state.PauseTiming();
        w.close(dlg);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_PageDownRepaint(benchmark::State& state) {
    World& w = world();
    HWND dlg = w.open();
    HWND list = uikit::control(dlg, 201);
    uikit::click(*w.desktop, list);
    for (auto _ : state) {
        if (SendMessage(list, LB_GETCARETINDEX, 0, 0) > kEntries - 100) {
            state.PauseTiming();
            uikit::press(*w.desktop, VK_HOME);
            state.ResumeTiming();
        }
        uikit::press(*w.desktop, VK_NEXT);
    }
    w.close(dlg);
}
BENCHMARK(BM_PageDownRepaint)->Unit(benchmark::kMillisecond);

void BM_FindNextAcrossBook(benchmark::State& state) {
    World& w = world();
    HWND dlg = w.open();
    for (auto _ : state) {
        // A changed search text starts from the top; the only match is the last entry.
        uikit::set_text(dlg, 108, "Name08000");
        SendMessage(dlg, WM_COMMAND, 108, MAKELPARAM(GetDlgItem(dlg, 108), EN_UPDATE));
        uikit::press_button(dlg, 1007);
        w.desktop->run_until_idle();
    }
    if (SendMessage(uikit::control(dlg, 201), LB_GETCARETINDEX, 0, 0) != kEntries - 1)
        state.SkipWithError("not found");
    w.close(dlg);
}
BENCHMARK(BM_FindNextAcrossBook)->Unit(benchmark::kMillisecond);

// Reference: the enumeration Find runs, alone.
void BM_EnumWholeFaxEntries(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        static int seen;
        seen = 0;
        ENUMWHOLEFAXENTRIES(
            w.book.c_str(),
            [](PhoneBookEntry*, int16_t, LONG, WORD, LPVOID) -> int16_t {
                ++seen;
                return 0;
            },
            "Name", 0, nullptr, 1, PB_FIELDSET_FAX);
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_EnumWholeFaxEntries)->Unit(benchmark::kMillisecond);

} // namespace
