// Transmit, receive and voice logs.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "kernel.h"

namespace {

// Makes rows that can be told apart: the number moves the date, the retry becomes the minutes of
// the time and also the status. Number 5 with retry 2 gives date 0x5A26 and time 0x0040.
FaxJobRecord entry(WORD number, WORD retry = 0, const char* remote = "") {
    FaxJobRecord r = Jobs::job(number);
    r.RETRY = retry;
    r.DATE = WORD(0x5A21 + number);
    r.TIME = WORD(retry << 5);
    std::strcpy(r.REMOTEID, remote);
    r.STATUS = WORD(retry);
    return r;
}

} // namespace

TEST_F(Jobs, TransmitLogFindsEachAttempt) {
    ASSERT_EQ(CREATETXLOGDBIFNOTEXIST(), 0);
    for (WORD retry = 0; retry < 3; ++retry) {
        FaxJobRecord r = entry(5, retry);
        ASSERT_EQ(INSERTTXLOG(5, &r), 0);
    }
    FaxJobRecord out{};
    LONG at = -5;
    ASSERT_EQ(GETTXLOG(5, 2, &out, &at), 0);
    EXPECT_EQ(out.RETRY, 2);
    EXPECT_EQ(at, 2);
    std::strcpy(out.NAME, "untouched");
    // A miss also returns 0. It shows only in the position, set to 0 here, and in the record,
    // which is left as it was; the receive log reports a miss as -1.
    ASSERT_EQ(GETTXLOG(5, 7, &out, &at), 0);
    EXPECT_EQ(at, 0);
    EXPECT_STREQ(out.NAME, "untouched");

    ASSERT_EQ(SETTXLOGCOMMENT(5, 1, "second try"), 0);
    ASSERT_EQ(GETTXLOG(5, 1, &out, &at), 0);
    EXPECT_STREQ(out.COMMENT, "second try");
    EXPECT_STREQ(out.NAME, "Ada Lovelace");
    // Deleting only marks the row, so the total stays at 3 until PACKTXLOG removes it.
    EXPECT_EQ(DELETETXLOG(5, 0), 0);
    LONG n = 0;
    GETTXLOGTOTALENTRIES(&n);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(PACKTXLOG(0), 0);
    GETTXLOGTOTALENTRIES(&n);
    EXPECT_EQ(n, 2);
    // Updating an attempt that has no row is an error, unlike looking one up.
    EXPECT_EQ(UPDATETXLOG(5, 9, &out), ERR_KSDATA_D4SKIP);
}

TEST_F(Jobs, ReceiveLogNumbersCountsAndOrder) {
    // Asking for a number doesn't use it up: the first pass of the loop gets 1 again, and only
    // after row 1 is inserted does the next call give 2.
    EXPECT_EQ(CREATERXLOG(nullptr), 1);
    const char* remotes[] = {"BRAVO", "alpha", "Charlie"};
    for (WORD n = 1; n <= 3; ++n) {
        WORD out = 0;
        EXPECT_EQ(CREATERXLOG(&out), n);
        EXPECT_EQ(out, n);
        FaxJobRecord r = entry(n, 0, remotes[n - 1]);
        ASSERT_EQ(INSERTRXLOG(n, &r), 0);
    }
    FaxJobRecord out{};
    LONG at = 0;
    ASSERT_EQ(GETRXLOG(9, &out, &at), 0);
    EXPECT_EQ(at, -1);

    SETRXLOGTAG("From-");
    char tag[12];
    GETRXLOGTAG(tag);
    EXPECT_STREQ(tag, "From-");
    std::vector<std::string> order;
    for (LONG e = 1; e <= 3; ++e) {
        ASSERT_EQ(GETRXLOGBYENTRY(e, &out), 0);
        order.push_back(out.REMOTEID);
    }
    // Under this tag the entries run backwards by remote name, ignoring case. A comparison by
    // character code would have put the lower-case alpha first.
    EXPECT_EQ(order, (std::vector<std::string>{"Charlie", "BRAVO", "alpha"}));
    EXPECT_EQ(GETRXLOGBYENTRY(4, &out), ERR_KSDATA_D4SKIP);

    ASSERT_EQ(DELETERXLOG(2), 0);
    LONG n = 0;
    GETRXLOGTOTALENTRIES(&n);
    EXPECT_EQ(n, 3);
    // Static so that the callback can count without a capture, which lets it convert to a plain
    // function pointer. It is zeroed separately because a static keeps its value if the test is
    // repeated.
    static int live;
    live = 0;
    ASSERT_EQ(ENUMRXLOGS(
                  [](void*, int16_t deleted, LPARAM, LONG) -> int16_t {
                      // The enumeration also visits rows marked as deleted and passes the mark
                      // along: of three rows, two count as live.
                      live += deleted ? 0 : 1;
                      return 0;
                  },
                  0),
              0);
    EXPECT_EQ(live, 2);
    ASSERT_EQ(PACKRXLOG(0), 0);
    GETRXLOGTOTALENTRIES(&n);
    EXPECT_EQ(n, 2);
}

TEST_F(Jobs, RemovingADocumentLinkClearsOnlyItsRows) {
    // Label 40 is on rows 1, 3 and 4. With two of them adjacent, a scan that passed over the row
    // after a cleared one would be noticed.
    const WORD labels[] = {40, 41, 40, 40, 0};
    for (WORD n = 1; n <= 5; ++n) {
        FaxJobRecord r = entry(n);
        r.FAXLABEL = labels[n - 1];
        ASSERT_EQ(INSERTRXLOG(n, &r), 0);
    }
    ASSERT_EQ(REMOVEFAXDOCLINKINRXLOG(40), 0);
    for (WORD n = 1; n <= 5; ++n) {
        FaxJobRecord out{};
        LONG at = 0;
        ASSERT_EQ(GETRXLOG(n, &out, &at), 0);
        EXPECT_EQ(DWORD(out.FAXLABEL), labels[n - 1] == 41 ? 41u : 0u) << "row " << n;
        EXPECT_STREQ(out.NAME, "Ada Lovelace") << "row " << n;
        EXPECT_EQ(out.DATE, 0x5A21 + n) << "row " << n;
    }
    // Replaces only the label of the first entry; the name read back below shows that the rest of
    // the row is kept.
    ASSERT_EQ(UPDATERXLOGFAXLABELBYENTRY(1, 77), 0);
    FaxJobRecord out{};
    ASSERT_EQ(GETRXLOGBYENTRY(1, &out), 0);
    EXPECT_EQ(DWORD(out.FAXLABEL), 77u);
    EXPECT_STREQ(out.NAME, "Ada Lovelace");
}

TEST_F(Jobs, ZappedLogKeepsItsNumbering) {
    for (WORD n = 1; n <= 4; ++n) {
        FaxJobRecord r = entry(n);
        ASSERT_EQ(INSERTTXLOG(n, &r), 0);
    }
    // The table's file is deleted but its counter file stays at 4, so the next number is 5 and old
    // numbers aren't given out again.
    EXPECT_EQ(ZAPTXLOGDATABASE(), 0);
    EXPECT_FALSE(exists("C:\\KESTRO\\TX\\KSTXL.DBF"));
    EXPECT_EQ(counter(kTxCounter), 4);
    EXPECT_EQ(CREATETXLOG(nullptr), 5);
    FaxJobRecord zero = entry(0);
    // The number inside the record counts too: 0 there is refused although the argument is 5.
    EXPECT_EQ(INSERTTXLOG(5, &zero), JOBLIB_NO_NUMBER);
}

TEST_F(Jobs, VoiceLogDeletesOnlyMessagesInTheVoiceDirectory) {
    kestro::dos::make_dir("C:\\OTHER");
    const char* log = "C:\\KESTRO\\VOC\\VOICE.DBF";
    // A bare name is looked up in the voice directory, and a full path inside it works as well.
    // The last row begins with that directory but its .. leads out to the parent, so its file must
    // stay.
    struct Case {
        const char* stored; // FILENAME of the row
        const char* file;   // the file on disk
        bool deleted;
    } cases[] = {
        {"MSG1.WAV", "C:\\KESTRO\\VOC\\MSG1.WAV", true},
        {"C:\\KESTRO\\VOC\\MSG2.WAV", "C:\\KESTRO\\VOC\\MSG2.WAV", true},
        {"C:\\OTHER\\KEEP.TXT", "C:\\OTHER\\KEEP.TXT", false},
        {"C:\\KESTRO\\VOC\\..\\KSSAFE.TXT", "C:\\KESTRO\\KSSAFE.TXT", false},
    };
    ASSERT_EQ(CREATEVOICELOGDBIFNOTEXIST(log), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const WORD n = WORD(i + 1);
        EXPECT_EQ(CREATEVOICELOG(log, "Log+", nullptr), n);
        FaxJobRecord r = entry(n);
        std::strcpy(r.FILENAME, cases[i].stored);
        ASSERT_EQ(INSERTVOICELOG(log, n, "Log+", &r), 0);
        touch(cases[i].file);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The call succeeds for all four rows, whether or not the message file goes with the row.
        EXPECT_EQ(DELETEVOICELOG(log, WORD(i + 1), "Log+"), 0) << "case " << i;
        EXPECT_EQ(exists(cases[i].file), !cases[i].deleted) << "case " << i;
    }
    LONG n = 0;
    EXPECT_EQ(GETVOICELOGTOTALENTRIES(log, &n), 0);
    // The four rows are only marked so far and still count; packing brings the total to 0.
    EXPECT_EQ(n, 4);
    ASSERT_EQ(PACKVOICELOG(log, 0), 0);
    GETVOICELOGTOTALENTRIES(log, &n);
    EXPECT_EQ(n, 0);
}
