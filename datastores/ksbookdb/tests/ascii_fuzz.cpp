// Arbitrary text files through the ASCII import: no crash, no entry beyond its members.
#include "ksbookdb.h"
#include "task.h"

#include <kestro/host.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// Gives the fuzzer a private directory and removes it at exit. KESTRO_HOME is set before the reset
// and before the first library call.
struct Home {
    std::string dir;
    Home() {
        // mkdtemp writes the final name into its argument, so this must be a writable array.
        char t[] = "/tmp/ksbookdb-fuzz-XXXXXX";
        dir = mkdtemp(t);
        setenv("KESTRO_HOME", dir.c_str(), 1);
        kestro::reset_for_tests();
        std::filesystem::create_directories(dir + "/c/PB");
        std::ofstream(dir + "/c/PB/IN.FAM")
            << "[ReadMap]\r\nFieldDelimiter=44\r\nRecordDelimiter=13\r\nLayoutSize=5\r\n"
               "Layout0=AS_LNAME\r\nLayout1=AS_FAXPH\r\nLayout2=AS_COMMENT\r\n"
               "Layout3=AS_ZIPCODE\r\nLayout4=AS_VOICEPH\r\n";
    }
    ~Home() { std::filesystem::remove_all(dir); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once per process and shared by the inputs that follow.
    static Home home;
    if (size > 4096) return 0;
    std::ofstream(home.dir + "/c/PB/IN.TXT", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    // Creates the book anew for each input, so entries do not pile up from earlier ones.
    if (CREATEPHONEBOOK("C:\\PB\\BOOK.DBF") != PB_OK) std::abort();
    int16_t r = IMPORTASCII("C:\\PB\\IN.TXT", "C:\\PB\\BOOK.DBF");
    if (r != PB_ASCII_DONE) std::abort();
    LONG n = 0;
    GETNUMPHONEBOOKENTRIES("C:\\PB\\BOOK.DBF", &n);
    // Reads back what was imported; records are numbered from 1.
    for (LONG i = 1; i <= n; ++i) {
        PhoneBookEntry e;
        if (NEWGETPHONEBOOKENTRY("C:\\PB\\BOOK.DBF", i, &e, -1, nullptr, 0) != PB_OK) std::abort();
        // These are the terminators after 20, 128 and 16 characters; a nonzero byte means that a
        // text ran past its member.
        if (e.lastName[20] != 0 || e.comment[128] != 0 || e.zipCode[16] != 0) std::abort();
    }
    return 0;
}
