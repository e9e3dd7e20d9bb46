// kestro --migrate run from a shell on a machine without a display: the question is answered at
// the terminal, and the earlier installation's logs, documents and phone book are read back.
#include "shell.h"

#include <kestro/testenv.h>
#include <kestro/testkit.h>

#include <kernel.h>
#include <ksbookdb.h>
#include <kscore.h>
#include <ksdocdb.h>
#include <ksjobs.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using shelltest::sh;
using shelltest::slurp;

// A 90-byte record of the earlier Windows version's text log.
std::string text_record(const std::string& date, const std::string& time, const std::string& remote,
                        const std::string& file, const std::string& pages,
                        const std::string& status) {
    // The record starts as 90 NULs and the fields go in at fixed offsets, so a value shorter than
    // its slot is NUL-terminated by the filler: "12-31-93" fills bytes 0 to 7, and bytes 8 and 9
    // stay zero before the time at 10.
    std::string b(90, '\0');
    // Replaces as many bytes as it writes, which keeps the length at 90. A value longer than its
    // slot would run into the next field.
    auto put = [&b](size_t at, const std::string& s) { b.replace(at, s.size(), s); };
    put(0, date);
    put(10, time);
    put(20, remote);
    put(42, file);
    put(56, pages);
    put(62, "1:05");
    put(71, status);
    return b;
}

// The enumeration callback for both logs: data carries the address of the caller's vector, and
// each record not marked deleted is copied into it, so the rows can be read after the enumeration
// returns.
int16_t CALLBACK collect(void* record, int16_t deleted, LPARAM data, LONG) {
    if (!deleted)
        reinterpret_cast<std::vector<FaxJobRecord>*>(data)->push_back(
            *static_cast<FaxJobRecord*>(record));
    return 0;
}

// old is built from home, so home must stay declared before it.
struct MigrateShell : ::testing::Test {
    kestro::test::TempHome home;
    std::string old = home.c() + "/OLD";
    // Without a display, the answers typed at the terminal.
    std::string migrate(const std::string& answers, int* rc) {
        // The temporary stream closes at the end of this statement, so the answers are on disk
        // before the shell opens them. A second call overwrites the first call's answers.
        std::ofstream(home.path() + "/answers.txt") << answers;
        // Single quotes keep the shell from touching the backslash in C:\OLD. sh merges stderr
        // into the returned text, so prompts and errors are searched together.
        return sh("env -u DISPLAY -u WAYLAND_DISPLAY KESTRO_HOME='" + home.path() +
                      "' KESTRO_BIN_DIR='" KESTRO_BIN_DIR "' '" KESTRO_BIN_DIR
                      "/kestro' --migrate 'C:\\OLD' WIN1 < '" +
                      home.path() + "/answers.txt'",
                  rc);
    }
    void SetUp() override {
        fs::create_directories(old + "/TX");
        fs::create_directories(old + "/RX");
        // Each file gets two xc:white canvases and so two pages, matching the "2" in its log
        // record. Any output from convert, even a warning, fails the setup.
        for (const char* page : {"TX/OUT1.TIF", "RX/IN1.TIF"})
            ASSERT_EQ(sh("convert -size 1728x120 xc:white -fill black -draw 'rectangle "
                         "40,10 400,60' -size 1728x120 xc:white -draw 'rectangle 90,20 600,90' "
                         "-density 204x196 -compress Group4 -type bilevel 'TIFF:" +
                         old + "/" + page + "'"),
                      "");
        // One record makes the whole log. It names the page file without its TX directory.
        std::ofstream(old + "/KESTROTX.LOG", std::ios::binary)
            << text_record("12-31-93", "23:59:58", "555-0100", "OUT1.TIF", "2", "OK");
        std::ofstream(old + "/KESTRORX.LOG", std::ios::binary)
            << text_record("01-02-05", "08:00:00", "555-0199", "IN1.TIF", "2", "OK");
        const std::string script =
            "use XBase; my $t = XBase->create(name => \"" + old +
            "/PHONE\", field_names => ['FAXNAME','FAXTEL','FAX_DESCP','FAX_GROUP'], "
            "field_types => ['C','C','C','C'], field_lengths => [30,30,40,34], "
            "field_decimals => [0,0,0,0]) or die XBase->errstr; "
            "$t->set_record(0, 'Ann','111','Acme','00'); $t->set_record(1, 'Bob','222','B','0'); "
            "$t->close;";
        // The script holds both kinds of quotes, so it goes through a file rather than a perl -e
        // argument.
        std::ofstream(home.path() + "/book.pl") << script;
        ASSERT_EQ(sh("perl '" + home.path() + "/book.pl'"), "");
    }
};

// Both runs share one home: the cancelled one must leave it untouched for the second to convert.
TEST_F(MigrateShell, TheQuestionIsAnsweredAtTheTerminal) {
    // No answer (the end of the input) cancels: nothing is taken over.
    int rc = -1;
    std::string out = migrate("", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("\"Conversion\" asks:\n"
                       "  Install program has detected an earlier version of Kestro for Windows.\n"
                       "  1 [x] Import phone book records\n"
                       "  2 [x] Import transmission logs\n"
                       "  Do you want to perform the conversion/import?\n"
                       "  3 Yes\n"
                       "  4 No\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("no answer; \"Conversion\" is cancelled"), std::string::npos) << out;
    EXPECT_NE(out.find("nothing was taken over"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(home.c() + "/KESTRO/convph1.dbf"));

    // Both boxes cleared leave Yes unavailable; a box ticked again, then Yes.
    out = migrate("1\n2\n3\n9\n1\n2\nyes\n", &rc);
    // The answers in turn: 1 and 2 clear the boxes, 3 is refused while both are clear, 9 is no
    // choice at all, 1 and 2 tick both again, and "yes" picks by name instead of number.
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("  1 [ ] Import phone book records\n"
                       "  2 [ ] Import transmission logs\n"
                       "  Do you want to perform the conversion/import?\n"
                       "  3 Yes (not available)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"3\" is not one of the choices now"), std::string::npos) << out;
    EXPECT_NE(out.find("\"9\" is not one of the choices now"), std::string::npos) << out;
    EXPECT_NE(out.find("\"Converted phone book 1\""), std::string::npos) << out;

    // What the new installation holds, read through the suite's own services.
    kestro::testkit::Desktop desktop;
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    HINSTANCE libs[] = {LoadLibrary("KSDOCDB.DLL"), LoadLibrary("KSJOBS.DLL"),
                        LoadLibrary("KSBOOKDB.DLL")};
    // LoadLibrary reports failure as a value below 32, not only as null.
    for (HINSTANCE l : libs)
        ASSERT_GE(l, 32u);
    ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
    ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
    // rows is filled by the enumeration; the other members are what the converted entry must show.
    struct Log {
        const char* name;
        std::vector<FaxJobRecord> rows;
        const char *phone, *page, *doc_name;
    } logs[] = {{"transmit", {}, "555-0100", "TX/OUT1.TIF", "Tx - 12-31-93 23:59:58"},
                {"receive", {}, "555-0199", "RX/IN1.TIF", "Rcv - 01-02-05 08:00:00"}};
    ENUMTXLOGS(collect, reinterpret_cast<LPARAM>(&logs[0].rows));
    ENUMRXLOGS(collect, reinterpret_cast<LPARAM>(&logs[1].rows));
    for (const Log& l : logs) {
        SCOPED_TRACE(l.name);
        // Catches an empty log as well as a record imported twice, and guards the rows[0] below.
        ASSERT_EQ(l.rows.size(), 1u);
        EXPECT_STREQ(l.rows[0].PHONE, l.phone);
        FaxDocRecord doc{};
        // FAXLABEL ties a log row to its stored document.
        ASSERT_EQ(+GETFAXDOC(l.rows[0].FAXLABEL, &doc, 0), 0);
        EXPECT_STREQ(doc.szName, l.doc_name);
        EXPECT_EQ(+doc.wPages, 2);
        int16_t from = 0, to = 0, type = 0;
        char path[128] = "";
        ASSERT_EQ(+GETFAXDOCTAG(l.rows[0].FAXLABEL, 0, &from, &to, &type, path, 0), 0);
        std::string host_path;
        // The stored path is a DOS one and must be mapped before the host can open it.
        ASSERT_EQ(kestro::dos_to_host(path, host_path), 0) << path;
        // Compares whole files byte for byte, so a re-encoded page would fail. An unreadable copy
        // reads as empty and fails too.
        EXPECT_EQ(slurp(host_path), slurp(old + "/" + l.page));
    }
    LPCSTR listed = GETPBFILENAME("Converted phone book 1");
    // A null result is swapped for readable text, so a failure says the book was not listed.
    EXPECT_STREQ(listed ? listed : "(not listed)", "C:\\KESTRO\\convph1.dbf");
    LONG entries = 0;
    ASSERT_EQ(GETNUMPHONEBOOKENTRIES("C:\\KESTRO\\convph1.dbf", &entries), PB_OK);
    // Ann and Bob from SetUp.
    EXPECT_EQ(entries, 2);
    for (HINSTANCE l : libs)
        FreeLibrary(l);
}

} // namespace
