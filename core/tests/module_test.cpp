#include "home_fixture.h"

#include <kscore.h>
#include <task.h>

#include <cstring>

namespace {

int16_t g_seen_speed = -1;

// Changes the transmit speed through the setter, then ends.
int setter_main(HINSTANCE, HINSTANCE, LPSTR, int) {
    TransmitProfile t{};
    GETTRANSMITPROFILE(&t);
    t.Speed = 14400;
    SETTRANSMITPROFILE(&t);
    kestro::task::yield();
    return 0;
}

// Reads the speed through the item getter.
int getter_main(HINSTANCE, HINSTANCE, LPSTR, int) {
    GETKSPROFILEITEM(&g_seen_speed, 0x3016, 2);
    return 0;
}

class Modules : public KestroHome {
  protected:
    void SetUp() override {
        KestroHome::SetUp();
        kestro::task::attach("TEST");
        using Program = std::pair<const char*, kestro::modules::WinMainProc>;
        for (auto [name, main] :
             {Program{"KSSETTER", setter_main}, Program{"KSGETTER", getter_main}}) {
            kestro::modules::Builtin b;
            b.name = name;
            b.win_main = main;
            b.imports = {"KSCORE"};
            kestro::modules::register_builtin(b);
        }
        g_seen_speed = -1;
    }
    void TearDown() override {
        kestro::task::run_until_idle();
        kestro::modules::unregister_builtin("KSSETTER");
        kestro::modules::unregister_builtin("KSGETTER");
        kestro::task::detach();
        KestroHome::TearDown();
    }
};

// Programs that link KSCORE start only when its start entry can load the store.
TEST_F(Modules, LibraryStartEntry) {
    struct Case {
        size_t path_length;
        bool starts;
    };
    const Case cases[] = {{79, true}, {80, false}, {16, true}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string path = "C:\\" + std::string(cases[i].path_length - 7, 'K') + ".INI";
        write_file("WINDOWS/WIN.INI", "[Kestro Pro]\nKestroIni=" + path + "\n");
        const UINT result = WinExec("KSGETTER.EXE", 1);
        EXPECT_EQ(result >= 32, cases[i].starts) << "case " << i << " result " << result;
        kestro::task::run_until_idle();
    }
    const HINSTANCE lib = LoadLibrary("KSCORE.DLL");
    ASSERT_GE(lib, 32);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, "getksprofileitem")),
              reinterpret_cast<void*>(&GETKSPROFILEITEM));
    FreeLibrary(lib);
}

// Two programs of one desktop share one store: a setter in one is seen by a getter in the other.
TEST_F(Modules, SetterInOneProgramIsSeenInAnother) {
    write_win_ini();
    write_file("KS/KESTRO.INI", "[Transmit]\nSpeed=9600\n");
    const HINSTANCE lib = LoadLibrary("KSCORE.DLL"); // keeps the store loaded between the programs
    ASSERT_GE(lib, 32);
    ASSERT_GE(WinExec("KSSETTER.EXE", 1), 32);
    ASSERT_GE(WinExec("KSGETTER.EXE", 1), 32);
    kestro::task::run_until_idle();
    EXPECT_EQ(g_seen_speed, 14400);
    EXPECT_NE(read_file("KS/KESTRO.INI").find("Speed=14400"), std::string::npos);
    FreeLibrary(lib);
}

} // namespace
