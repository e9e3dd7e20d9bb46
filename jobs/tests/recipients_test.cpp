// Recipient files, the phone book link and the DDE support functions, with an in-memory list
// box and phone book dialog in place of the real ones.
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "kernel.h"
#include "ksbookdb.h"
#include "kscore.h"
#include "seams.h"
#include "user.h"

namespace {
int16_t g_rx_update_error = 0; // UPDATERXLOG fails with this while it is set
}

// Stands in for the library's UPDATERXLOG, so that a write of the receive log can be made to
// fail; otherwise the library's own does the work.
EXPORT int16_t UPDATERXLOG(WORD number, const FaxJobRecord* record) {
    using Update = int16_t (*)(WORD, const FaxJobRecord*);
    // RTLD_NEXT finds the next definition after this one, which is the library's; a plain lookup
    // by name could return this function and recurse. The static keeps the address after the first
    // call.
    static const auto real = reinterpret_cast<Update>(dlsym(RTLD_NEXT, "UPDATERXLOG"));
    return g_rx_update_error ? g_rx_update_error : real(number, record);
}

namespace {

// One list box row: the text as shown and the number attached to it, which the phone book test
// uses to name a book entry.
struct Line {
    std::string text;
    LONG data = 0;
};

constexpr HWND kList = 0x4242;
constexpr HWND kSender = 0x5151;

// Fixture that replaces three sets of operations the library calls: the list box, the phone book
// dialogs and the window functions. The replacements work on the members below, so a test sets up
// input and reads results there.
class Recipients : public Jobs {
  protected:
    void SetUp() override {
        Jobs::SetUp();
        auto& lb = kestro::jobs::list_box();
        // Any handle other than kList counts as -1, as for a window that is no list box, so a test
        // can tell whether the library passed on the right one.
        lb.count = [this](HWND h) { return h == kList ? int(lines_.size()) : -1; };
        lb.text = [this](HWND, int i) { return lines_.at(size_t(i)).text; };
        lb.item_data = [this](HWND, int i) { return lines_.at(size_t(i)).data; };
        lb.add = [this](HWND, const std::string& s) {
            lines_.push_back({s, 0});
            return int(lines_.size() - 1);
        };
        lb.reset = [this](HWND) { lines_.clear(); };
        auto& ui = kestro::jobs::book_ui();
        // With single_ null this returns 1 and fills nothing, like a dialog left without a choice.
        ui.get_single_record = [this](PhoneBookEntry* e) -> int16_t {
            if (!single_) return 1;
            *e = *single_;
            return 0;
        };
        // Builds "Last, First", two spaces, a tab, the company, a tab and the number. The first
        // slot of kind 100 supplies the number; without one the line ends after the second tab.
        ui.squash_entry = [](LPSTR line, PhoneBookEntry* e, int16_t) {
            std::string s = e->lastName;
            if (e->firstName[0]) s += std::string(", ") + e->firstName;
            s += "  \t";
            s += e->company;
            s += "\t";
            for (const PhoneSlot& slot : e->slots)
                if (slot.kind == 100) {
                    s += slot.number;
                    break;
                }
            std::strcpy(line, s.c_str());
        };
        ui.lock = [](LPSTR buf) -> int16_t {
            std::strcpy(buf, "C:\\BOOK.DBF");
            return 4;
        };
        ui.unlock = [](LPSTR) -> int16_t { return 0; };
        auto& w = kestro::jobs::windows();
        // The sender is found by its class name and just while the test says it runs; otherwise
        // the library sees no window.
        w.find = [this](const char* cls) {
            return sender_running_ && std::strcmp(cls, "KesSendFax") == 0 ? kSender : HWND(0);
        };
        // Messages are recorded and not delivered, so tests can check both what was posted and
        // that nothing was.
        w.post = [this](HWND h, UINT msg, WPARAM wp, LPARAM lp) {
            posts_.push_back({h, msg, wp, lp});
        };
    }

    void add(const std::string& text, LONG data = 0) { lines_.push_back({text, data}); }
    // Reads through the library's file calls because the path is a DOS one. A missing file gives
    // an empty string, and no more than 4096 bytes are returned.
    static std::string file_bytes(const std::string& dos_path) {
        HFILE f = _lopen(dos_path.c_str(), READ);
        if (f == HFILE_ERROR) return {};
        std::string s(4096, '\0');
        const UINT n = _lread(f, s.data(), UINT(s.size()));
        _lclose(f);
        s.resize(n);
        return s;
    }

    struct Post {
        HWND hwnd;
        UINT msg;
        WPARAM wp;
        LPARAM lp;
    };
    std::vector<Line> lines_;
    // Borrowed, not owned: the entry belongs to the test and has to outlive the call that reads
    // it.
    const PhoneBookEntry* single_ = nullptr;
    bool sender_running_ = false;
    std::vector<Post> posts_;
};

// Fills the slots from the front and sets numberCount to match. The remaining slots stay zero, so
// they have no kind and no number.
PhoneBookEntry person(const char* last, const char* first, const char* company,
                      std::vector<std::pair<WORD, const char*>> slots) {
    PhoneBookEntry e{};
    std::strcpy(e.lastName, last);
    std::strcpy(e.firstName, first);
    std::strcpy(e.company, company);
    e.numberCount = int16_t(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        e.slots[i].kind = slots[i].first;
        std::strcpy(e.slots[i].number, slots[i].second);
    }
    return e;
}

} // namespace

// The file is a 16-byte header followed by records of 170 bytes, one per recipient. Within a
// record the company starts at 0, the name at 51 and the number at 92.
TEST_F(Recipients, RecipientFileHoldsTheFirstLinesUpToTheMaximum) {
    const std::string long_number(45, '7');
    add("Ada Lovelace\tEngines\t555-0101");
    add("Charles Babbage\t\t555-0102");
    add("Long Number\tX\t" + long_number);
    add("Four\tF\t4");
    add("Five\tF\t5");
    // Five lines are offered with a maximum of 3; the result is the number of records written.
    EXPECT_EQ(CREATEPHONEFILE(0, kList, nullptr, 12, 3, 0), 3);
    const std::string bytes = file_bytes("C:\\KESTRO\\TX\\TX00012.PHN");
    ASSERT_EQ(bytes.size(), 16u + 3 * 170);
    // Three words, low byte first: the first is the set number 12 and the third the record count
    // 3. The length is given because the text contains zero bytes.
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x0C\0\x01\0\x03\0", 6));
    EXPECT_EQ(bytes.substr(6, 10), std::string(10, '\0'));
    // The second record begins at 16 + 170 = 186.
    const char* r2 = bytes.data() + 16 + 170;
    EXPECT_STREQ(r2, ""); // empty company
    EXPECT_STREQ(r2 + 51, "Charles Babbage");
    EXPECT_STREQ(r2 + 92, "555-0102");
    const char* r3 = bytes.data() + 16 + 340;
    // The 45 digits are cut to 41, which fill offsets 92 to 132 and leave 133 for the closing
    // zero.
    EXPECT_EQ(std::string(r3 + 92, 41), long_number.substr(0, 41));
    EXPECT_EQ(r3[133], '\0');
    EXPECT_EQ(std::string(r3 + 168, 2), std::string(2, '\0'));

    struct Case {
        WORD n;
        int16_t result;
        const char* name;
        const char* phone;
        const char* company;
    } cases[] = {
        {1, 0, "Ada Lovelace", "555-0101", "Engines"},
        {2, 0, "Charles Babbage", "555-0102", ""},
        {3, 0, "Long Number", "777777777777777777777777777777777777777", "X"},
        {4, 1, "kept", "kept", "kept"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        FaxJobRecord r{};
        r.SETID = 12;
        // Known text in the three fields shows that a record number past the end of the file, 4
        // here, changes none of them.
        std::strcpy(r.NAME, "kept");
        std::strcpy(r.PHONE, "kept");
        std::strcpy(r.COMPANY, "kept");
        // Message boxes pile up over the whole test, so they are cleared for the count to belong
        // to this case.
        boxes_.clear();
        EXPECT_EQ(GETPHONEFILERECORD(&r, cases[i].n), cases[i].result) << "case " << i;
        EXPECT_STREQ(r.NAME, cases[i].name) << "case " << i;
        EXPECT_STREQ(r.PHONE, cases[i].phone) << "case " << i;
        EXPECT_STREQ(r.COMPANY, cases[i].company) << "case " << i;
        if (cases[i].result) {
            ASSERT_EQ(boxes_.size(), 1u) << "case " << i;
            EXPECT_EQ(boxes_[0].caption, "Cannot seek phone file");
        }
    }
}

TEST_F(Recipients, RecipientFileFailuresLeaveNoFile) {
    EXPECT_EQ(CREATEPHONEFILE(0, kList, nullptr, 3, 5, 0), 0); // no lines
    // Handle 0 is no list box, so the count is not positive and nothing is written, just as with
    // an empty list.
    EXPECT_EQ(CREATEPHONEFILE(0, 0, nullptr, 3, 5, 0), 0);
    EXPECT_FALSE(exists("C:\\KESTRO\\TX\\TX00003.PHN"));
    add("A\tB\t1");
    EXPECT_EQ(CREATEPHONEFILE(0, kList, nullptr, 3, 0, 0), 0); // a maximum of none
    EXPECT_FALSE(exists("C:\\KESTRO\\TX\\TX00003.PHN"));
    // Having nobody to write is not treated as an error worth a message; the failures below are.
    EXPECT_TRUE(boxes_.empty());

    FaxJobRecord r{};
    // The set number becomes the file name padded to five digits: 99 gives TX00099.PHN.
    r.SETID = 99;
    EXPECT_EQ(GETPHONEFILERECORD(&r, 1), 1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Cannot open phone file");
    EXPECT_EQ(boxes_[0].text, "C:\\KESTRO\\TX\\TX00099.PHN");

    ProgramProfile p{};
    GETPROGRAMPROFILE(&p);
    // A folder that does not exist makes the creation fail. The result is 0 as for an empty list,
    // and here the message box is what tells the two apart.
    std::strcpy(p.TxPath, "C:\\MISSING\\");
    SETPROGRAMPROFILE(&p);
    boxes_.clear();
    EXPECT_EQ(CREATEPHONEFILE(0, kList, nullptr, 3, 5, 0), 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Cannot create phone file");
    EXPECT_EQ(boxes_[0].text, "C:\\MISSING\\TX00003.PHN");
}

TEST_F(Recipients, RecipientFileRoundTripFromAPhoneBook) {
    const char* book = "C:\\KESTRO\\BOOK.DBF";
    ASSERT_EQ(CREATEPHONEBOOK(book), 0);
    const PhoneBookEntry people[] = {
        person("Lovelace", "Ada", "Engines", {{200, "555-9999"}, {100, "555-0101"}}),
        person("Babbage", "", "", {{100, "555-0102"}}),
    };
    for (const PhoneBookEntry& e : people)
        ASSERT_EQ(ADDPHONEBOOKENTRY(book, &e), 0);
    // The rows are empty, as just their data counts: the numbers of the book entries. Entry 2
    // comes first, so Babbage becomes record 1 although he was added second.
    add("", 2);
    add("", 1);
    EXPECT_EQ(CREATEPHONEFILEFROMPHONEBOOK(0, kList, nullptr, book, nullptr, 40, 10, 0), 2);
    FaxJobRecord r{};
    r.SETID = 40;
    ASSERT_EQ(GETPHONEFILERECORD(&r, 1), 0);
    // The name is everything before the first tab of the squashed line, so the two spaces that
    // squash_entry puts there stay in it.
    EXPECT_STREQ(r.NAME, "Babbage  ");
    EXPECT_STREQ(r.PHONE, "555-0102");
    ASSERT_EQ(GETPHONEFILERECORD(&r, 2), 0);
    EXPECT_STREQ(r.NAME, "Lovelace, Ada  ");
    EXPECT_STREQ(r.COMPANY, "Engines");
    // The slot of kind 200 stands first in the entry, but the number taken is the one of kind 100.
    EXPECT_STREQ(r.PHONE, "555-0101");
}

TEST_F(Recipients, SingleRecipientTakesTheFirstFaxNumber) {
    struct Case {
        PhoneBookEntry entry;
        const char* name;
        const char* phone;
    } cases[] = {
        {person("Lovelace", "Ada", "E", {{250, "1"}, {101, "2"}}), "Ada Lovelace", "2"},
        {person("Babbage", "", "E", {{200, "voice"}, {100, "fax"}}), "Babbage", "fax"},
        {person("Three", "T", "E", {{1, "d"}, {2, "d"}, {100, "late"}}), "T Three", ""},
        {person("Zero", "", "", {}), "Zero", ""},
    };
    // Lowers the count person() set from 3 to 2, so the fax number in the third slot no longer
    // belongs to the entry. It must not be used, and PHONE ends up empty.
    cases[2].entry.numberCount = 2;
    for (size_t i = 0; i < std::size(cases); ++i) {
        single_ = &cases[i].entry;
        FaxJobRecord r{};
        // Leftovers from an earlier choice: SETNUM has to go back to 0, and the old number has to
        // be replaced even when the entry has no fax number.
        r.SETNUM = 5;
        std::strcpy(r.PHONE, "old");
        EXPECT_EQ(GETSINGLEFAXPHONE(&r), 0) << "case " << i;
        EXPECT_EQ(r.SETNUM, 0) << "case " << i;
        EXPECT_STREQ(r.NAME, cases[i].name) << "case " << i;
        EXPECT_STREQ(r.PHONE, cases[i].phone) << "case " << i;
    }
    single_ = nullptr;
    FaxJobRecord r{};
    EXPECT_EQ(GETSINGLEFAXPHONE(&r), 1);

    char buf[80];
    EXPECT_EQ(LOCKPHONEBOOK(buf), 4);
    EXPECT_STREQ(buf, "C:\\BOOK.DBF");
    // The replacement for unlocking does not touch the buffer, so it is the library that empties
    // it.
    EXPECT_EQ(UNLOCKPHONEBOOK(buf), 0);
    EXPECT_STREQ(buf, "");
}

// A poke gives number, name and company, while the list line holds name, company and number. A
// missing company leaves an empty column, commas and brackets inside quotes are plain text, and a
// tab in a value becomes a space so that it cannot split the columns.
TEST_F(Recipients, RecipientPokesAddLines) {
    struct Case {
        const char* poke;
        int16_t result;
        const char* line; // null: none added
        const char* box;  // null: none shown
    } cases[] = {
        {"(\"5551234\",\"Ada\",\"Engines\")", 0, "Ada\tEngines\t5551234", nullptr},
        {"\"555\",\"Bob\"", 0, "Bob\t\t555", nullptr},
        {"(\"1,2\",\"x)y\",\"c\")", 0, "x)y\tc\t1,2", nullptr},
        {"(\"9\",\"Tab\tName\",\"\")", 0, "Tab Name\t\t9", nullptr},
        {"(\"1\",\"2\",\"3\",\"4\")", 1, nullptr,
         "The DDE request is not in the form (\"value\", ...):\n(\"1\",\"2\",\"3\",\"4\")"},
        {"(5551234)", 1, nullptr, "The DDE request names no recipient."},
        {"(\"5551234", 1, nullptr,
         "The DDE request is not in the form (\"value\", ...):\n(\"5551234"},
        {"(\"5551234\"", 1, nullptr,
         "The DDE request is not in the form (\"value\", ...):\n(\"5551234\""},
    };
    ASSERT_EQ(DDESETPHONELISTBOX(0, kList), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        lines_.clear();
        boxes_.clear();
        EXPECT_EQ(DDEADDRECIPIENT(0, cases[i].poke), cases[i].result) << "case " << i;
        // An ASSERT, because the next lines read the first element; the same holds for the boxes.
        ASSERT_EQ(lines_.size(), cases[i].line ? 1u : 0u) << "case " << i;
        if (cases[i].line) {
            EXPECT_EQ(lines_[0].text, cases[i].line) << "case " << i;
        }
        ASSERT_EQ(boxes_.size(), cases[i].box ? 1u : 0u) << "case " << i;
        if (cases[i].box) {
            EXPECT_EQ(boxes_[0].text, cases[i].box) << "case " << i;
        }
    }
    lines_.clear();
    // A name of 60 characters is cut to 40, and the columns after it stay in place.
    EXPECT_EQ(DDEADDRECIPIENT(0, ("(\"1\",\"" + std::string(60, 'n') + "\",\"c\")").c_str()), 0);
    EXPECT_EQ(lines_.at(0).text, std::string(40, 'n') + "\tc\t1");
    // The connection is reported although this test never calls DDECONNECTACLIENT; disconnecting
    // ends it.
    EXPECT_EQ(DDECONNECTIONEXISTS(), 1);
    DDEDISCONNECTACLIENT();
    EXPECT_EQ(DDECONNECTIONEXISTS(), 0);
}

TEST_F(Recipients, ResolutionAndSchedulePokesReachTheJob) {
    // Pokes are refused until a list box has been given, and handle 0 does not count as one.
    EXPECT_EQ(DDESETRESOLUTION(0, "(\"fine\")"), 1); // no list box yet
    boxes_.clear();
    EXPECT_EQ(DDESETPHONELISTBOX(0, 0), 1);
    ASSERT_EQ(boxes_.size(), 1u);
    ASSERT_EQ(DDESETPHONELISTBOX(0, kList), 0);
    DDECONNECTACLIENT();
    add("Ada\tEngines\t5551234");

    struct Case {
        const char* resolution;
        const char* schedule;
        int16_t result;
        // Dates and times are in DOS form: years since 1980 from bit 9, month from bit 5 and day;
        // hours from bit 11, minutes from bit 5 and seconds halved, so 20 seconds become 10.
        WORD fine, date, time;
    } cases[] = {
        {"(\"NORMAL\")", "(\"12/31/95\",\"14:30:20\")", 0, 0, WORD(15 << 9 | 12 << 5 | 31),
         WORD(14 << 11 | 30 << 5 | 10)},
        {"(\"fine\")", "(\"13/0/95\",\"\")", 0, 1, WORD(15 << 9 | 12 << 5 | 1),
         WORD(14 << 11 | 30 << 5 | 10)},
        {"(\"Fine\")", "(\"\",\"23:61:61\")", 0, 1, WORD(15 << 9 | 12 << 5 | 1), WORD(23 << 11)},
        {"(\"draft\")", "(\"1/2\",\"\")", 1, 1, WORD(15 << 9 | 12 << 5 | 1), WORD(23 << 11)},
        {"(\"fine\")", "(\"\",\"1:2\")", 1, 1, WORD(15 << 9 | 12 << 5 | 1), WORD(23 << 11)},
    };
    // The settings carry over from case to case. An empty date or time keeps the last one, month
    // 13 and day 0 become 12 and 1, and minutes or seconds of 61 become 0. A refused poke changes
    // nothing, so the last two cases expect the values of the third.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int16_t a = DDESETRESOLUTION(0, cases[i].resolution);
        const int16_t b = DDESETFAXSCHEDULE(0, cases[i].schedule);
        EXPECT_EQ(a | b, cases[i].result) << "case " << i;
        FaxJobRecord r{};
        r.JOB = 30;
        // All bits are set beforehand, which shows the ones that preparing clears. The two
        // expected values differ in 0x800, the bit for fine, so it is cleared for normal
        // resolution and not merely left unset.
        r.CONTROL = 0xFFFF;
        int16_t active = -1;
        ASSERT_EQ(DDEPREPARETOFAX(&r, &active), 0) << "case " << i;
        EXPECT_EQ(r.RESOLUTION, cases[i].fine) << "case " << i;
        EXPECT_EQ(r.SCHDATE, cases[i].date) << "case " << i;
        EXPECT_EQ(r.SCHTIME, cases[i].time) << "case " << i;
        EXPECT_EQ(r.CONTROL, cases[i].fine ? 0xFA4A : 0xF24A) << "fine bit, case " << i;
        EXPECT_EQ(active, 1) << "case " << i;
        EXPECT_STREQ(r.NAME, "Ada") << "case " << i;
        EXPECT_STREQ(r.PHONE, "5551234") << "case " << i;
        EXPECT_EQ(r.SETNUM, 1) << "case " << i;
    }
}

// Years 80 to 99 belong to the 1900s and 00 to 79 to the 2000s, because DOS dates begin in 1980.
// For "1/5/27" the year field is 47, giving 47 * 512 + 32 + 5 = 24101.
TEST_F(Recipients, TwoDigitYearsOfTheScheduleAreDosYears) {
    ASSERT_EQ(DDESETPHONELISTBOX(0, kList), 0);
    DDECONNECTACLIENT();
    add("Ada\tEngines\t5551234");
    const struct {
        const char* date;
        int year;
    } cases[] = {{"1/5/27", 2027}, {"1/5/00", 2000}, {"1/5/79", 2079},
                 {"1/5/80", 1980}, {"1/5/99", 1999}, {"1/5/2026", 2026}};
    for (const auto& c : cases) {
        ASSERT_EQ(DDESETFAXSCHEDULE(0, ("(\"" + std::string(c.date) + "\",\"\")").c_str()), 0);
        FaxJobRecord r{};
        r.JOB = 30;
        ASSERT_EQ(DDEPREPARETOFAX(&r, nullptr), 0) << c.date;
        EXPECT_EQ(r.SCHDATE, WORD((c.year - 1980) << 9 | 1 << 5 | 5)) << c.date;
    }
}

TEST_F(Recipients, PreparingForSeveralRecipientsWritesTheirFile) {
    ASSERT_EQ(DDESETPHONELISTBOX(0, kList), 0);
    DDECONNECTACLIENT();
    FaxJobRecord r{};
    r.JOB = 8;
    // With an empty list there is nobody to send to, and the call returns 1.
    EXPECT_EQ(DDEPREPARETOFAX(&r, nullptr), 1); // nobody to send to
    for (const char* poke :
         {"(\"1\",\"One\",\"A\")", "(\"2\",\"Two\",\"B\")", "(\"3\",\"Three\",\"C\")"})
        ASSERT_EQ(DDEADDRECIPIENT(0, poke), 0);
    // The job record takes the first recipient, the count goes to SETNUM and the job's own number
    // becomes SETID, which also names the recipient file.
    ASSERT_EQ(DDEPREPARETOFAX(&r, nullptr), 0);
    EXPECT_EQ(r.SETNUM, 3);
    EXPECT_EQ(r.SETID, 8);
    EXPECT_STREQ(r.NAME, "One");
    EXPECT_STREQ(r.PHONE, "1");
    EXPECT_TRUE(exists("C:\\KESTRO\\TX\\TX00008.PHN"));
    ASSERT_EQ(GETPHONEFILERECORD(&r, 3), 0);
    EXPECT_STREQ(r.COMPANY, "C");
    // Clears the recipients, so the next fax does not go to the same people.
    DDEPREPARENEXTFAX();
    EXPECT_TRUE(lines_.empty());
}

TEST_F(Recipients, PauseAndActivateTurnEveryJob) {
    CREATEJOBFILEDBIFNOTEXIST();
    // A job of each kind: ready, sending, paused and in state 0. The commands must bring all four
    // to the same state.
    const int16_t states[] = {1, 3, 2, 0};
    for (WORD n = 1; n <= 4; ++n) {
        FaxJobRecord r = job(n, states[n - 1], 0x5A21, WORD(n << 11));
        ASSERT_EQ(INSERTFAXJOB(n, &r), 0);
    }
    auto state = [](WORD n) {
        FaxJobRecord r{};
        GETFAXJOB(n, &r);
        return r.STATE;
    };
    sender_running_ = true;
    // The command is matched without regard to case, and the words after it are ignored.
    EXPECT_EQ(DDEEXECUTECOMMAND(0, "pausefaxes now"), 0);
    for (WORD n = 1; n <= 4; ++n)
        EXPECT_EQ(state(n), FAXJOB_PAUSED) << "job " << n;
    ASSERT_EQ(posts_.size(), 1u);
    EXPECT_EQ(posts_[0].hwnd, kSender);
    // One message for the whole command, not one for each job changed.
    EXPECT_EQ(posts_[0].wp, 5100);
    EXPECT_EQ(DDEEXECUTECOMMAND(0, "PauseFaxes"), 0);
    EXPECT_EQ(posts_.size(), 1u); // nothing changed, nothing posted
    FaxJobRecord r{};
    r.JOB = 9;
    add("A\tB\t1");
    DDESETPHONELISTBOX(0, kList);
    int16_t active = -1;
    ASSERT_EQ(DDEPREPARETOFAX(&r, &active), 0);
    // A job prepared while faxes are paused is reported as not active; the resolution test sees 1
    // where they were not paused.
    EXPECT_EQ(active, 0);
    EXPECT_EQ(DDEEXECUTECOMMAND(0, "ActivateFaxes"), 0);
    for (WORD n = 1; n <= 4; ++n)
        EXPECT_EQ(state(n), FAXJOB_READY) << "job " << n;
}

// FAXBACK gathers unviewed faxes into jobs of up to ten pages' worth of entries, so 23 make three
// jobs: 10, 10 and 3. Marking each log row viewed is what keeps a second call from sending them
// again.
TEST_F(Recipients, NewFaxesAreCountedAndForwardedTenAtATime) {
    // 23 unviewed faxes, one viewed, one without a document, one deleted.
    std::vector<DWORD> docs;
    for (WORD n = 1; n <= 26; ++n) {
        FaxJobRecord r = job(n);
        r.FAXLABEL = n == 25 ? 0 : new_doc();
        r.WASVIEWED = n == 24;
        // Fax 15 falls in the second group, 11 to 20, so the second job alone is expected to be
        // fine.
        r.RESOLUTION = n == 15; // one fax of the second ten came in fine
        ASSERT_EQ(INSERTRXLOG(n, &r), 0);
    }
    ASSERT_EQ(DELETERXLOG(26), 0);
    EXPECT_EQ(GETNEWFAXNUMBER(), 23);

    EXPECT_EQ(FAXBACK(0, "555-0199"), 0);
    EXPECT_EQ(GETNEWFAXNUMBER(), 0);
    LONG jobs = 0;
    GETFAXJOBTOTALENTRIES(&jobs);
    ASSERT_EQ(jobs, 3);
    WORD last = 0;
    for (LONG e = 1; e <= jobs; ++e) {
        FaxJobRecord r{};
        ASSERT_EQ(GETFAXJOBBYENTRY(e, &r), 0);
        // The drivers send fine from CONTROL 0x800: it follows the forwarded pages.
        const bool fine = e == 2;
        EXPECT_EQ(r.RESOLUTION, fine ? 1 : 0) << "job " << e;
        EXPECT_EQ((r.CONTROL & 0x800) != 0, fine) << "job " << e;
        EXPECT_STREQ(r.PHONE, "555-0199");
        EXPECT_STREQ(r.APPL, "Receive Manager");
        EXPECT_EQ(r.STATE, FAXJOB_READY);
        EXPECT_NE(DWORD(r.FAXLABEL), 0u);
        // Keeps the highest job number, which the message posted further down must carry.
        last = r.JOB > last ? r.JOB : last;
    }
    // Nothing more to send: the transmit program is started, as none runs.
    EXPECT_TRUE(posts_.empty());
    sender_running_ = true;
    // No fax is new any more, so no job is added, but the running sender is still told of the last
    // one.
    EXPECT_EQ(FAXBACK(0, "555-0199"), 0);
    ASSERT_EQ(posts_.size(), 1u);
    EXPECT_EQ(posts_[0].wp, 5900);
    EXPECT_EQ(posts_[0].lp, LPARAM(last));
    GETFAXJOBTOTALENTRIES(&jobs);
    EXPECT_EQ(jobs, 3);
}

// A receive log row that cannot be marked viewed ends forwarding with the log's error: the
// pages collected so far are queued, and no pass collects the same faxes again.
TEST_F(Recipients, ForwardingStopsAtTheFirstLogThatCannotBeWritten) {
    for (WORD n = 1; n <= 3; ++n) {
        FaxJobRecord r = job(n);
        r.FAXLABEL = new_doc();
        ASSERT_EQ(INSERTRXLOG(n, &r), 0);
    }
    // Makes the first attempt to mark a row viewed fail; reading the log is not affected.
    g_rx_update_error = 1012;
    EXPECT_EQ(FAXBACK(0, "555-0199"), 1012);
    // Taken back at once, since the variable is shared by the tests of this program and would make
    // later log updates fail as well.
    g_rx_update_error = 0;
    LONG jobs = 0;
    GETFAXJOBTOTALENTRIES(&jobs);
    EXPECT_EQ(jobs, 1);
    // None of the three rows could be marked, so they all still count as new, although one job
    // with the collected pages is in the queue.
    EXPECT_EQ(GETNEWFAXNUMBER(), 3);
}
