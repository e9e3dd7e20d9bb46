/*
 * Gives each test its own temporary C: drive, starts KSCORE on it and loads the phone book
 * libraries, then releases the libraries, the desktop or task, and the home in that order. Books
 * are made through library calls and settings through the profile API, while the host helpers
 * reach files in the same home by their host paths. Whether desktop_ is set decides both how the
 * test runs and how it is taken down.
 */
#include "fixture.h"

#include "kernel.h"
#include "kscore.h"
#include "task.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Failure comes back as text, not as an exception: a nonzero exit adds "\nfailed" after whatever
// was printed. Error output is missing unless the command itself redirects it with 2>&1.
std::string run_command(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "popen failed";
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    if (pclose(p) != 0) out += "\nfailed";
    return out;
}

void BookUi::SetUp() {
    home_ = std::make_unique<kestro::test::TempHome>();
    std::filesystem::create_directories(home_->c() + "/PB");
    std::filesystem::create_directories(home_->c() + "/KESTRO");
    if (desktop_wanted())
        desktop_ = std::make_unique<kestro::testkit::Desktop>();
    else
        kestro::task::attach("TEST");
    kestro::win::clear_interactions();
    WriteProfileString("Kestro Pro", "KestroIni", "C:\\KESTRO\\KESTRO.INI");
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    // The block is read first and written back whole, so that fields other than KsPath keep their
    // values.
    ProgramProfile p{};
    GETPROGRAMPROFILE(&p);
    std::strcpy(p.KsPath, "C:\\KESTRO\\");
    ASSERT_EQ(SETPROGRAMPROFILE(&p), 1);
    write_host(home_->c() + "/KESTRO/ksbookdb.ini", "");
    bookdb_ = LoadLibrary("KSBOOKDB.DLL");
    // LoadLibrary reports an error as a value below 32; a real handle is 32 or more.
    ASSERT_GE(bookdb_, 32);
    bookui_ = LoadLibrary("KSBOOKUI.DLL");
    ASSERT_GE(bookui_, 32);
    REREADPBMAPCONFIG();
}

// The print hook goes first because a test's hook may capture the fixture. The home goes last,
// after the libraries and the desktop or task that worked in it.
void BookUi::TearDown() {
    ksbookui::set_print_mode_dialog(nullptr);
    if (desktop_) desktop_->stop();
    FreeLibrary(bookui_);
    FreeLibrary(bookdb_);
    kestro::win::clear_interactions();
    if (desktop_)
        desktop_.reset();
    else
        kestro::task::detach();
    home_.reset();
}

std::string BookUi::read_host(const std::string& path) const {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void BookUi::write_host(const std::string& path, const std::string& text) const {
    std::ofstream(path, std::ios::binary) << text;
}

std::string BookUi::ini(const char* section, const char* key) const {
    char v[256] = "";
    GetPrivateProfileString(section, key, "<none>", v, sizeof v, "C:\\KESTRO\\ksbookdb.ini");
    return v;
}

void BookUi::set_ini(const char* section, const char* key, const char* value) const {
    WritePrivateProfileString(section, key, value, "C:\\KESTRO\\ksbookdb.ini");
}

PhoneBookEntry BookUi::entry(const char* last, const char* first, const char* company,
                             const char* fax) {
    PhoneBookEntry e;
    INITPHONEBOOKPBENTRY(&e);
    std::strncpy(e.lastName, last, sizeof e.lastName - 1);
    std::strncpy(e.firstName, first, sizeof e.firstName - 1);
    std::strncpy(e.company, company, sizeof e.company - 1);
    // Without a fax number the slots, the count and the selection stay as INITPHONEBOOKPBENTRY
    // left them.
    if (fax[0]) {
        std::strncpy(e.slots[0].number, fax, 40);
        e.slots[0].kind = 100;
        e.numberCount = 1;
        e.selectedSlot = 0;
    }
    return e;
}

std::string BookUi::book_with(const char* name, const std::vector<PhoneBookEntry>& entries) {
    const std::string path = std::string("C:\\PB\\") + name + ".DBF";
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_EQ(CREATEPHONEBOOK(path.c_str()), PB_OK);
    for (const auto& e : entries)
        EXPECT_EQ(ADDPHONEBOOKENTRY(path.c_str(), &e), PB_OK);
    return path;
}

void BookUi::list_book(int n, const char* name, const std::string& path) {
    const std::string k1 = "pbName" + std::to_string(n), k2 = "pbFilename" + std::to_string(n);
    set_ini("PhoneBooks", k1.c_str(), name);
    set_ini("PhoneBooks", k2.c_str(), path.c_str());
}

std::vector<std::string> BookUi::boxes() const {
    std::vector<std::string> out;
    for (const auto& i : kestro::win::interactions())
        if (i.kind == "MessageBox") out.push_back(i.text);
    return out;
}
