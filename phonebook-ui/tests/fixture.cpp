#include "fixture.h"

#include "kernel.h"
#include "kscore.h"
#include "task.h"
#include "xbase.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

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
    ProgramProfile p{};
    GETPROGRAMPROFILE(&p);
    std::strcpy(p.KsPath, "C:\\KESTRO\\");
    ASSERT_EQ(SETPROGRAMPROFILE(&p), 1);
    write_host(home_->c() + "/KESTRO/ksbookdb.ini", "");
    bookdb_ = LoadLibrary("KSBOOKDB.DLL");
    ASSERT_GE(bookdb_, 32);
    bookui_ = LoadLibrary("KSBOOKUI.DLL");
    ASSERT_GE(bookui_, 32);
    REREADPBMAPCONFIG();
}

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

std::string make_big_book(const char* name, int n) {
    const std::string path = std::string("C:\\PB\\") + name + ".DBF";
    EXPECT_EQ(CREATEPHONEBOOK(path.c_str()), PB_OK);
    PhoneBookEntry first = BookUi::entry("Name00001", "First", "Company 1", "555-00001");
    std::strcpy(first.recordId, "Nam00001");
    EXPECT_EQ(ADDPHONEBOOKENTRY(path.c_str(), &first), PB_OK);
    // The rows are appended to the table alone, like the first, and the index is built once.
    std::string mdx = path.substr(0, path.size() - 4) + ".MDX";
    kestro::dos::delete_file(mdx);
    CODE4 code;
    D4INIT(&code);
    code.autoOpen = 0;
    DATA4* data = D4OPEN(&code, path.c_str());
    EXPECT_TRUE(data);
    if (!data) return path;
    D4GO(data, 1);
    std::vector<std::string> values;
    for (int f = 1; f <= D4NUM_FIELDS(data); ++f)
        values.push_back(F4STR(D4FIELD_J(data, f)));
    for (int i = 2; i <= n; ++i) {
        char id[16], last[24], company[32], fax[24];
        std::snprintf(id, sizeof id, "Nam%05d", i);
        std::snprintf(last, sizeof last, "Name%05d", i);
        std::snprintf(company, sizeof company, "Company %d", i % 97);
        std::snprintf(fax, sizeof fax, "555-%05d", i);
        D4APPEND_START(data, 0);
        for (int f = 1; f <= D4NUM_FIELDS(data); ++f) {
            FIELD4* fld = D4FIELD_J(data, f);
            const std::string field = F4NAME(fld);
            const char* v = field == "PB_RECID"     ? id
                            : field == "PB_LNAME"   ? last
                            : field == "PB_COMPANY" ? company
                            : field == "PB_PHNUM1"  ? fax
                                                    : values[size_t(f - 1)].c_str();
            F4ASSIGN(fld, v);
        }
        D4APPEND(data);
    }
    D4CLOSE(data);
    EXPECT_EQ(ADDTAGS(path.c_str()), PB_OK);
    return path;
}
