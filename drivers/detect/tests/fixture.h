// A throw-away home with WIN.INI, KESTRO.INI, a small MODEMS.INF and KSCORE loaded from them.
#pragma once

#include "internal.h"

#include <cas.h>
#include <kernel.h>
#include <kestro/testenv.h>
#include <kscore.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace detect_test {

// A [Modems] value is the modem type, a bar and the name, and that name is also the section
// holding the modem's commands. Info is a digit naming one ATI answer, a bar and the text to look
// for in it: "0|spandsp" looks in Ati[0]. Generic SendFax has no section of its own.
inline const char* kModemsInf = R"([Modems]
0=1|Generic Class 1
1=1|Line Simulator Class 1
2=2|Generic Class 2
3=0|Generic SendFax
4=1|Voice Class 1
[Default]
TxInit=AT&F
RxInit=AT&F
TxHangup=ATH0
RxHangup=ATH0
TxControl=1
TxFlowControl=2
RxFlowControl=1
[Generic Class 1]
Info=9|never
[Line Simulator Class 1]
Info=0|spandsp
TxInit=AT&FE0
TxControl=4
TxExtCtrl=8
[Generic Class 2]
Info=0|
[Voice Class 1]
Info=0|VOICE
RxHWCtrl=AT&K3
RxFlowControl=3
)";

class Home : public ::testing::Test {
  protected:
    // The ini files are written before KSCORELIBMAIN, which loads from them. A failed assertion
    // here keeps the test body from running, while TearDown still runs.
    void SetUp() override {
        std::filesystem::create_directories(home.c() + "/WINDOWS");
        std::filesystem::create_directories(home.c() + "/KS");
        write("WINDOWS/WIN.INI", "[Kestro Pro]\nKestroIni=C:\\KS\\KESTRO.INI\n");
        write("KS/KESTRO.INI", "[Program]\nKsPath=C:\\KS\n[Hardware]\nPort=1\n");
        write("KS/MODEMS.INF", kModemsInf);
        write("KS/kscomm.ini", "[Modem Strings]\nMisc=a,b,c,1\n");
        ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
        // The CAS manager is absent unless a test installs it.
        kestro::cas::Options no_cas;
        no_cas.installed = false;
        kestro::cas::configure(no_cas);
    }
    // The hooks outlive a single test, and some tests install lambdas that capture their locals by
    // reference, so they are replaced before the next test can call them.
    void TearDown() override {
        detect::set_uart_io({});
        detect::set_cas_calls({});
        kestro::cas::reset();
    }

    void write(const std::string& rel, const std::string& text) {
        std::ofstream(home.c() + "/" + rel, std::ios::binary) << text;
    }
    // Carriage returns are dropped so that comparisons hold whichever line ending was written.
    std::string read(const std::string& rel) {
        std::ifstream f(home.c() + "/" + rel, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        std::string out;
        for (char c : ss.str())
            if (c != '\r') out += c;
        return out;
    }
    std::string key(const char* section, const char* k, const char* file = "C:\\KS\\KESTRO.INI") {
        char buf[256] = {};
        GetPrivateProfileString(section, k, "<none>", buf, sizeof buf, file);
        return buf;
    }

    kestro::test::TempHome home;
};

} // namespace detect_test
