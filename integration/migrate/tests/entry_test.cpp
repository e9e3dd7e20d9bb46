// The entry: its arguments, the question, the new phone book and the counter files.
#include "fixture.h"

#include "controls.h"
#include "kernel.h"
#include "ksbookdb.h"
#include <kestro/uikit.h>

namespace {

using namespace kestro;

// Each string breaks the expected form in its own way: the phone book path missing, a seventh
// word, a doubled space, an unknown tag, nothing at all, and a directory name of 80 letters. Each
// one has to end with -1 and one message box, before the question is shown.
TEST_F(Migration, BadArgumentsTouchNothing) {
    const std::string long_word(80, 'D');
    const char* const cases[] = {
        "C:\\KESTRO\\ C:\\OLD\\ C:\\OLD\\TX\\ C:\\OLD\\RX\\ WIN2",
        "C:\\KESTRO\\ C:\\OLD\\ C:\\OLD\\TX\\ C:\\OLD\\RX\\ C:\\OLD\\PHONE.DBF WIN2 X",
        "C:\\KESTRO\\  C:\\OLD\\ C:\\OLD\\TX\\ C:\\OLD\\RX\\ C:\\OLD\\PHONE.DBF WIN2",
        "C:\\KESTRO\\ C:\\OLD\\ C:\\OLD\\TX\\ C:\\OLD\\RX\\ C:\\OLD\\PHONE.DBF WIN3",
        "",
    };
    std::vector<std::string> all(std::begin(cases), std::end(cases));
    all.push_back("C:\\KESTRO\\ C:\\" + long_word +
                  " C:\\OLD\\TX\\ C:\\OLD\\RX\\ C:\\OLD\\P.DBF DOS4");
    // There is a log here that could be imported, so unchanged tables show that the arguments were
    // refused and not that there was nothing to do.
    write("C:\\OLD\\TX\\KESTRO.TXL", index_file(1, 32, {{1, 0}}));
    entry_file("C:\\OLD\\TX\\TX00001.LOG", "TX00001", {{"Files", "0"}});
    const auto before = tables();
    for (size_t i = 0; i < all.size(); ++i) {
        // Recorded boxes pile up until cleared; without this the count of one would fail from the
        // second case on.
        win::clear_interactions();
        start(all[i]);
        ASSERT_TRUE(finished()) << "case " << i;
        EXPECT_EQ(result_, -1) << "case " << i;
        ASSERT_EQ(boxes().size(), 1u) << "case " << i;
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix and leaves the reason after it open.
        EXPECT_EQ(boxes()[0].rfind("The conversion cannot start: ", 0), 0u) << boxes()[0];
        EXPECT_EQ(uikit::window("Conversion"), 0);
    }
    EXPECT_EQ(changed(before, tables()), "");
}

// A null value makes WriteProfileString delete the key that SetUp wrote. The result is the same -1
// as for bad arguments, but here no box appears.
TEST_F(Migration, NoInstalledProductIsMinusOne) {
    WriteProfileString("Kestro Pro", "KestroIni", nullptr);
    start(std::string(kOldArgsTail) + " WIN2");
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, -1);
    EXPECT_TRUE(boxes().empty());
}

// The lower-case "win2" passes as an argument yet gets the DOS wording, so the choice of text
// depends on case while acceptance does not.
TEST_F(Migration, TheQuestion) {
    struct Case {
        const char* tag;
        const char* text;
    };
    const Case cases[] = {
        {"WIN2", "Install program has detected an earlier version of Kestro for Windows."},
        {"win2", "Install program has detected an earlier version of Kestro for DOS."},
        {"DOS3", "Install program has detected an earlier version of Kestro for DOS."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // The call comes back once the desktop is idle, with the task still waiting in its dialog,
        // so the controls can be examined and clicked.
        start(std::string(kOldArgsTail) + " " + c.tag);
        HWND dlg = uikit::window("Conversion");
        ASSERT_NE(dlg, 0);
        EXPECT_EQ(uikit::text(uikit::control(dlg, 202)), c.text);
        HWND book = uikit::control(dlg, 200), logs = uikit::control(dlg, 201),
             yes = uikit::control(dlg, 203);
        EXPECT_EQ(uikit::checked(book), 1u);
        EXPECT_EQ(uikit::checked(logs), 1u);
        // Yes needs at least one choice: with the book off the logs still hold it enabled, with
        // both off it is disabled, and one choice back enables it again.
        uikit::click(*desktop_, book);
        EXPECT_TRUE(uikit::enabled(yes));
        uikit::click(*desktop_, logs);
        EXPECT_FALSE(uikit::enabled(yes));
        uikit::click(*desktop_, logs);
        EXPECT_TRUE(uikit::enabled(yes));
        // Leaving through this button converts nothing and gives -1, unlike a Yes with both
        // choices off, which gives 0.
        uikit::click(*desktop_, uikit::control(dlg, 204));
        ASSERT_TRUE(finished());
        EXPECT_EQ(result_, -1);
    }
    EXPECT_FALSE(kestro::dos::file_exists("C:\\KESTRO\\TX\\kssch.cod"));
}

TEST_F(Migration, LogsNotChosenWriteNoCounter) {
    // The old index holds log 4, so an empty new log table comes from the choice and not from
    // missing input.
    write("C:\\OLD\\TX\\KESTRO.TXL", index_file(1, 32, {{4, 0}}));
    entry_file("C:\\OLD\\TX\\TX00004.LOG", "TX00004", {{"Files", "0"}});
    const auto before = tables();
    EXPECT_EQ(migrate(std::string(kOldArgsTail) + " WIN2", false, false), 0);
    EXPECT_TRUE(tx_logs().empty());
    EXPECT_EQ(changed(before, tables()), "");
    EXPECT_FALSE(kestro::dos::file_exists("C:\\KESTRO\\TX\\kssch.cod"));
}

// Imported numbers raise the counters; numbers handed out since are never taken back.
TEST_F(Migration, CountersNeverGoDown) {
    struct Case {
        int txl, sch, rxl; // before; -1 = no file
        int want_txl, want_sch, want_rxl;
    };
    // The imported numbers are 40 and 6 for sent faxes and 9 for received ones. In the second row
    // kstxl stays at 100 and lifts kssch from 5 to 100; in the third kssch keeps 700 but kstxl
    // rises only from 3 to 40.
    const Case cases[] = {
        {-1, -1, -1, 40, 40, 9},
        {100, 5, 2, 100, 100, 9},
        {3, 700, 50, 40, 700, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.txl);
        // The framework has already run SetUp and will run TearDown after the body, so this order
        // keeps the calls paired while giving each row a fresh installation.
        TearDown();
        SetUp();
        // The higher number comes first in the chain, so a counter set from the last record read
        // would end at 6 and fail.
        write("C:\\OLD\\TX\\KESTRO.TXL", index_file(2, 32, {{40, kChain}, {6, 0}}));
        entry_file("C:\\OLD\\TX\\TX00040.LOG", "TX00040", {{"Files", "0"}});
        entry_file("C:\\OLD\\TX\\TX00006.LOG", "TX00006", {{"Files", "0"}});
        write("C:\\OLD\\RX\\KESTRO.RXL", index_file(1, 32, {{9, 0}}));
        entry_file("C:\\OLD\\RX\\RX00009.LOG", "RX00009", {{"File1", "C:\\OLD\\RX\\NONE.TIF"}});
        if (c.txl >= 0) set_counter("C:\\KESTRO\\TX\\kstxl.cod", uint16_t(c.txl));
        if (c.sch >= 0) set_counter("C:\\KESTRO\\TX\\kssch.cod", uint16_t(c.sch));
        if (c.rxl >= 0) set_counter("C:\\KESTRO\\RX\\ksrxl.cod", uint16_t(c.rxl));
        EXPECT_EQ(migrate(std::string(kOldArgsTail) + " DOS4"), 0);
        EXPECT_EQ(tx_logs().size(), 2u);
        EXPECT_EQ(counter("C:\\KESTRO\\TX\\kstxl.cod"), c.want_txl);
        EXPECT_EQ(counter("C:\\KESTRO\\TX\\kssch.cod"), c.want_sch);
        EXPECT_EQ(counter("C:\\KESTRO\\RX\\ksrxl.cod"), c.want_rxl);
        // A received fax whose page is gone keeps its record, without a document.
        ASSERT_EQ(rx_logs().size(), 1u);
        // The unary plus passes a plain value, because EXPECT_EQ takes its arguments by reference
        // and a field of a packed record cannot be bound to one.
        EXPECT_EQ(+rx_logs()[0].FAXLABEL, 0u);
        EXPECT_EQ(documents(), 0);
    }
}

class Books : public Migration {
  protected:
    // An earlier version's book, made by Perl's XBase.
    void old_book() {
        const std::string dir = host("C:\\OLD");
        const std::string script =
            "use XBase; my $t = XBase->create(name => \"" + dir +
            "/PHONE\", field_names => ['FAXNAME','FAXTEL','FAX_DESCP','FAX_GROUP'], "
            "field_types => ['C','C','C','C'], field_lengths => [30,30,40,34], "
            "field_decimals => [0,0,0,0]) or die XBase->errstr; "
            "$t->set_record(0, 'Ann','111','Acme','00'); $t->set_record(1, 'Bob','222','B','('); "
            "$t->close;";
        write("C:\\OLD\\MAKEBOOK.PL", script);
        // Error output is merged in, so a missing XBase module shows its message in the failure
        // instead of leaving a test without a book.
        ASSERT_EQ(run_command("perl '" + host("C:\\OLD\\MAKEBOOK.PL") + "' 2>&1"), "");
        remove("C:\\OLD\\MAKEBOOK.PL");
    }
};

TEST_F(Books, TheNewBookTakesTheNextFreeNumber) {
    old_book();
    // Numbers 1 and 2 are taken, the second in capitals, so the search for a free name must ignore
    // case. The result 3 is the number of the book created, convph3.dbf.
    write("C:\\KESTRO\\convph1.dbf", "x");
    write("C:\\KESTRO\\CONVPH2.DBF", "x");
    EXPECT_EQ(migrate(std::string(kOldArgsTail) + " WIN2", true, false), 3);
    // The streamed text is evaluated only when the check fails, so boxes()[0] is not read from an
    // empty vector.
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
    LONG n = 0;
    ASSERT_EQ(GETNUMPHONEBOOKENTRIES("C:\\KESTRO\\convph3.dbf", &n), PB_OK);
    EXPECT_EQ(n, 2);
    PhoneBookEntry e;
    ASSERT_EQ(NEWGETPHONEBOOKENTRY("C:\\KESTRO\\convph3.dbf", 1, &e, -1, nullptr, 0), PB_OK);
    EXPECT_STREQ(e.lastName, "Ann");
}

// The result 0 stands for no book, and neither the table nor its .mdx index may stay behind.
TEST_F(Books, ABookThatCannotBeImportedLeavesNoFile) {
    // No old book at all.
    EXPECT_EQ(migrate(std::string(kOldArgsTail) + " WIN2", true, false), 0);
    EXPECT_FALSE(kestro::dos::file_exists("C:\\KESTRO\\convph1.dbf"));
    EXPECT_FALSE(kestro::dos::file_exists("C:\\KESTRO\\convph1.mdx"));
}

} // namespace
