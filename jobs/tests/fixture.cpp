/*
 * Sets up a small installation in a temporary home before a test and takes it down afterwards. The
 * directories and the INI entry come first, then KSCORE, whose program profile receives the paths,
 * and last the document and job libraries. Message boxes from both libraries land in boxes_ and
 * are answered with 1, so no test waits for a user. The static helpers build job records and
 * handle files through DOS paths, so they depend on the home that SetUp made.
 */
#include "fixture.h"

#include <cstring>

#include "kernel.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "seams.h"

void Jobs::SetUp() {
    home_ = std::make_unique<kestro::test::TempHome>();
    for (const char* d :
         {"C:\\KESTRO", "C:\\KESTRO\\TX", "C:\\KESTRO\\RX", "C:\\KESTRO\\DOC", "C:\\KESTRO\\VOC"})
        kestro::dos::make_dir(d);
    WriteProfileString("Kestro Pro", "KestroIni", "C:\\KESTRO\\KESTRO.INI");
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    ProgramProfile p{};
    ASSERT_EQ(GETPROGRAMPROFILE(&p), 1);
    std::strcpy(p.KsPath, "C:\\KESTRO\\");
    std::strcpy(p.TxPath, "C:\\KESTRO\\TX\\");
    std::strcpy(p.RxPath, "C:\\KESTRO\\RX\\");
    std::strcpy(p.DocPath, "C:\\KESTRO\\DOC\\");
    std::strcpy(p.VocPath, "C:\\KESTRO\\VOC\\");
    ASSERT_EQ(SETPROGRAMPROFILE(&p), 1);
    kestro::ksdata::set_message_box_hook([this](HWND, const char* text, const char* caption, UINT) {
        boxes_.push_back({text ? text : "", caption ? caption : ""});
        return 1;
    });
    kestro::jobs::set_message_box_hook([this](HWND, const char* text, const char* caption, UINT) {
        boxes_.push_back({text ? text : "", caption ? caption : ""});
        return 1;
    });
    ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
    ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
}

// Starting KSJOBS again resets its shared state, which closes an open job library while the
// temporary home still exists. The hooks capture this fixture, so they must be gone before it is
// destroyed.
void Jobs::TearDown() {
    KSJOBSLIBMAIN(1, nullptr);
    kestro::jobs::reset_seams();
    kestro::ksdata::set_message_box_hook(nullptr);
    home_.reset();
}

FaxJobRecord Jobs::job(WORD number, int16_t state, WORD date, WORD time) {
    FaxJobRecord r{};
    r.JOB = number;
    r.STATE = state;
    r.SCHDATE = date;
    r.SCHTIME = time;
    r.CONTROL = FAXJOB_SUITE;
    r.SETITEM = 1;
    r.SETNUM = 1;
    // The set takes the job's own number, so jobs with different numbers never share a set.
    r.SETID = number;
    r.FILES = 1;
    r.PAGE1 = 1;
    std::strcpy(r.NAME, "Ada Lovelace");
    std::strcpy(r.PHONE, "555-0100");
    return r;
}

int Jobs::counter(const std::string& cod) {
    HFILE f = _lopen(cod.c_str(), READ);
    if (f == HFILE_ERROR) return -1;
    // Room for one byte more than a counter has, so that a longer file reads as 3 bytes and yields
    // -1. The low byte comes first: 05 01 is 261.
    BYTE b[3];
    const UINT n = _lread(f, b, 3);
    _lclose(f);
    return n == 2 ? b[0] | b[1] << 8 : -1;
}

void Jobs::set_counter(const std::string& cod, WORD value) {
    HFILE f = _lcreat(cod.c_str(), 0);
    ASSERT_NE(f, HFILE_ERROR);
    const BYTE b[2] = {BYTE(value), BYTE(value >> 8)};
    _lwrite(f, b, 2);
    _lclose(f);
}

bool Jobs::exists(const std::string& dos_path) {
    return kestro::dos::file_exists(dos_path);
}

void Jobs::touch(const std::string& dos_path) {
    HFILE f = _lcreat(dos_path.c_str(), 0);
    ASSERT_NE(f, HFILE_ERROR) << dos_path;
    _lwrite(f, "x", 1);
    _lclose(f);
}

DWORD Jobs::new_doc() {
    FaxDocRecord r{};
    r.wType = 3;
    // The document is created and then validated with the same record, and the label is taken from
    // that record at the end.
    EXPECT_EQ(CREATEFAXDOC(&r, nullptr, 0), 0);
    EXPECT_EQ(VALIDATEFAXDOC(&r, 0), 0);
    return r.FaxLabel;
}
