// The job record in its table: stored field texts, round trip, read flags, create, paths.
#include <cstring>
#include <string>

#include "fixture.h"
#include "kernel.h"
#include "xbase.h"

namespace {

// The stored text of fields of row 1 of a table, read with the kit alone.
std::string stored(const char* base, const char* field) {
    CODE4 code;
    D4INIT(&code);
    DATA4* d = D4OPEN(&code, base);
    if (!d) return "<no table>";
    D4GO(d, 1);
    FIELD4* f = D4FIELD(d, field);
    // The text is copied into s before D4CLOSE, so the result does not depend on the field's
    // memory afterwards. A missing table or field comes back as a marker text, which makes the
    // caller's comparison fail with a readable cause.
    std::string s = f ? F4STR(f) : "<no field>";
    D4CLOSE(d);
    return s;
}

// Each value set here is non-zero, so a field lost on its way through the table shows up against
// the zeroes of r{}. DIALPREVIEW and DOCNAME stay zero; the round trip test fills them itself.
FaxJobRecord full_record() {
    FaxJobRecord r{};
    r.JOB = 7;
    r.STATE = 1;
    r.TYPE = 3;
    r.PRIORITY = 2;
    r.SCHDATE = 0x5A21;
    r.SCHTIME = 0x7BC0;
    r.CONTROL = 0x8803;
    r.SETITEM = 2;
    r.SETNUM = 4;
    r.SETID = 6;
    r.FILES = 1;
    r.PAGES = 12;
    r.PAGE1 = 3;
    r.PORT = 2;
    r.SPEED = 9600;
    r.RESOLUTION = 1;
    std::memset(r.NAME, 'N', 40);
    std::strcpy(r.PHONE, "+1 (555) 0100");
    std::strcpy(r.COMPANY, "Analytical Engines Ltd");
    std::strcpy(r.COVERMESG, "C:\\KESTRO\\MSG.TXT");
    std::strcpy(r.COVERLOGO, "C:\\KESTRO\\LOGO.BMP");
    std::strcpy(r.COVERSIGN, "C:\\KESTRO\\SIGN.BMP");
    std::strcpy(r.FILENAME, "C:\\KESTRO\\DOC\\A.KSX");
    std::strcpy(r.APPL, "Dial Fax");
    r.STATUS = 0x8112;
    r.DURATION = 95;
    r.PAGEDONE = 11;
    r.RETRY = 2;
    r.DATE = 0x5A22;
    r.TIME = 0x0421;
    std::strcpy(r.REMOTEID, "+44 20 7946 0000");
    std::memset(r.COMMENT, 'c', 100);
    r.WASVIEWED = 1;
    // Above 2147483647, so a label handled as a signed 32-bit number would come back changed.
    r.FAXLABEL = 4000000000u;
    r.TEMPFLABEL = 17;
    return r;
}

} // namespace

TEST_F(Jobs, RecordLayoutStoresNumbersAsTheirTexts) {
    FaxJobRecord r = full_record();
    ASSERT_EQ(CREATEFAXJOBDBASE(kQueue), 0);
    HGLOBAL db = 0;
    ASSERT_EQ(OPENFAXJOBDBASE(kQueue, &db, 1, 0), 0);
    ASSERT_EQ(DADDDATABASEENTRY(db, &r, 0), 0);
    // The second row takes the other extreme: 65535 fills all five characters of JOB, where 7 is
    // stored behind four blanks, and a zero WASVIEWED must become N instead of Y.
    r.JOB = 65535;
    r.WASVIEWED = 0;
    ASSERT_EQ(DADDDATABASEENTRY(db, &r, 0), 0);
    ASSERT_EQ(DCLOSEDATABASE(db, 0), 0);

    struct Case {
        const char* field;
        const char* expected;
    } cases[] = {
        {"JOB", "    7"},
        {"CONTROL", "     34819"},
        {"SCHDATE", "23073"},
        {"RETRY", "    2"},
        {"WASVIEWED", "Y"},
        {"FAXLABEL", "4000000000"},
        {"TEMPFLABEL", "        17"},
        {"PHONE", "+1 (555) 0100"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string got = stored("C:\\KESTRO\\TX\\KSSCH", cases[i].field);
        // Only the end is trimmed, so the leading blanks of right-aligned numbers are still
        // compared: 0x8803 is 34819 behind five blanks. An all-blank text gives npos, and npos + 1
        // is 0, which erases it all.
        got.erase(got.find_last_not_of(' ') + 1); // text fields are blank-padded
        EXPECT_EQ(got, cases[i].expected) << "case " << i;
    }

    CODE4 code;
    D4INIT(&code);
    DATA4* d = D4OPEN(&code, "C:\\KESTRO\\TX\\KSSCH");
    ASSERT_NE(d, nullptr);
    D4GO(d, 2);
    EXPECT_STREQ(F4STR(D4FIELD(d, "JOB")), "65535");
    EXPECT_STREQ(F4STR(D4FIELD(d, "WASVIEWED")), "N");
    D4CLOSE(d);
}

TEST_F(Jobs, RecordRoundTripKeepsEveryStoredField) {
    FaxJobRecord in = full_record();
    std::memset(in.COMPANY, 0, sizeof in.COMPANY);
    std::strcpy(in.COMPANY, "Trailing blanks   ");
    in.DIALPREVIEW = 5;
    std::strcpy(in.DOCNAME, "not stored");
    ASSERT_EQ(CREATEFAXJOBDBASE(kQueue), 0);
    HGLOBAL db = 0;
    ASSERT_EQ(OPENFAXJOBDBASE(kQueue, &db, 1, 0), 0);
    ASSERT_EQ(DADDDATABASEENTRY(db, &in, 0), 0);
    FaxJobRecord out;
    // A byte the read fails to set keeps 0xEE and fails the comparison below, so the read has to
    // fill the whole record, fields that are not stored included.
    std::memset(&out, 0xEE, sizeof out);
    ASSERT_EQ(DGETDATABASEENTRY(db, 1, &out, -1, nullptr, 0), 0);
    ASSERT_EQ(DCLOSEDATABASE(db, 0), 0);

    FaxJobRecord expected = in;
    // Blank padding hides trailing blanks: the 18 characters written come back as 15, with zeroes
    // behind them. The memset also clears the three old blanks, which the byte comparison would
    // otherwise see.
    std::memset(expected.COMPANY, 0, sizeof expected.COMPANY);
    std::strcpy(expected.COMPANY, "Trailing blanks");
    expected.DIALPREVIEW = 0;
    std::memset(expected.DOCNAME, 0, sizeof expected.DOCNAME);
    EXPECT_EQ(std::string(out.NAME), std::string(40, 'N'));
    EXPECT_EQ(std::string(out.COMMENT), std::string(100, 'c'));
    const auto* a = reinterpret_cast<const BYTE*>(&out);
    const auto* b = reinterpret_cast<const BYTE*>(&expected);
    for (size_t i = 0; i < sizeof out; ++i)
        EXPECT_EQ(a[i], b[i]) << "byte " << i;
}

TEST_F(Jobs, ReadFlagsNarrowEveryReadButNotWrites) {
    FaxJobRecord r = full_record();
    ASSERT_EQ(CREATEFAXJOBDBASE(kQueue), 0);
    HGLOBAL db = 0;
    ASSERT_EQ(OPENFAXJOBDBASE(kQueue, &db, 1, 0), 0);
    EXPECT_EQ(SETAFAXJOBFIELD(32, 0), 0);
    std::strcpy(r.COMMENT, "written while hidden");
    // The hidden COMMENT is still written: the first read shows it empty, and the read after flag
    // 32 is back on finds the text.
    ASSERT_EQ(DADDDATABASEENTRY(db, &r, 0), 0);
    FaxJobRecord out{};
    ASSERT_EQ(DGETDATABASEENTRY(db, 1, &out, -1, nullptr, 0), 0);
    EXPECT_STREQ(out.COMMENT, "");
    EXPECT_EQ(out.JOB, 7);
    // Numbers outside the field list change no flag.
    EXPECT_EQ(SETAFAXJOBFIELD(0, 0), 0);
    EXPECT_EQ(SETAFAXJOBFIELD(36, 0), 0);
    EXPECT_EQ(SETAFAXJOBFIELD(-5, 0), 0);
    EXPECT_EQ(SETAFAXJOBFIELD(32, 7), 1);
    ASSERT_EQ(DGETDATABASEENTRY(db, 1, &out, -1, nullptr, 0), 0);
    EXPECT_STREQ(out.COMMENT, "written while hidden");
    EXPECT_EQ(DWORD(out.TEMPFLABEL), 17u);
    SETALLFAXJOBFIELDS(0);
    ASSERT_EQ(DGETDATABASEENTRY(db, 1, &out, -1, nullptr, 0), 0);
    // out still held 7 from the read before, so a hidden field is set to zero by the read and not
    // merely skipped.
    EXPECT_EQ(out.JOB, 0);
    // The setters take no table handle, so the flags are switched on again for whatever reads
    // next.
    SETALLFAXJOBFIELDS(1);
    ASSERT_EQ(DCLOSEDATABASE(db, 0), 0);
}

TEST_F(Jobs, CreateReplacesATableWithAnEmptyStampedOne) {
    FaxJobRecord r = full_record();
    ASSERT_EQ(CREATEFAXJOBDBASE(kQueue), 0);
    HGLOBAL db = 0;
    ASSERT_EQ(OPENFAXJOBDBASE(kQueue, &db, 1, 0), 0);
    ASSERT_EQ(DADDDATABASEENTRY(db, &r, 0), 0);
    ASSERT_EQ(DCLOSEDATABASE(db, 0), 0);
    ASSERT_EQ(CREATEFAXJOBDBASE(kQueue), 0);
    EXPECT_EQ(DCHECKDATABASEVERSION(kQueue, 769), 0);
    EXPECT_EQ(GETFAXJOBAPIVERSION(), 769);
    LONG n = -1;
    EXPECT_EQ(GETFAXJOBTOTALENTRIES(&n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(exists("C:\\KESTRO\\TX\\KSSCH.MDX"));
}

TEST_F(Jobs, PathsFollowTheProfileDirectories) {
    char buf[200];
    struct Case {
        void (*get)(LPSTR);
        const char* expected;
    } cases[] = {
        {GETJOBLISTFILE, "C:\\KESTRO\\TX\\KSSCH.DBF"},
        {GETTXLOGLISTFILE, "C:\\KESTRO\\TX\\KSTXL.DBF"},
        {GETRXLOGLISTFILE, "C:\\KESTRO\\RX\\KSRXL.DBF"},
        {GETFAXCOVERPATH, "C:\\KESTRO\\TX\\KESTRO.CVR"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        cases[i].get(buf);
        EXPECT_STREQ(buf, cases[i].expected) << "case " << i;
    }
    // The name is built even when the file is missing; only the result tells, -1 before touch and
    // 0 after it. The number is padded to five digits.
    EXPECT_EQ(GETFAXCOVERTNVPATH(buf, 12), -1);
    EXPECT_STREQ(buf, "C:\\KESTRO\\DOC\\CVR00012.TNV");
    touch(buf);
    EXPECT_EQ(GETFAXCOVERTNVPATH(buf, 12), 0);

    FaxJobRecord r{};
    std::strcpy(buf, "untouched");
    EXPECT_EQ(GETFAXJOBFILE(0, 1, buf, &r), 0);
    EXPECT_STREQ(buf, "untouched");
    std::strcpy(r.FILENAME, "C:\\KESTRO\\DOC\\F.KSX");
    GETFAXJOBFILE(0, 1, buf, &r);
    EXPECT_STREQ(buf, "C:\\KESTRO\\DOC\\F.KSX");
    // With 0 as second argument the cover path is returned although the record names a file.
    GETFAXJOBFILE(0, 0, buf, &r);
    EXPECT_STREQ(buf, "C:\\KESTRO\\TX\\KESTRO.CVR");
}
