// Folder files byte for byte, folder.map, and the folder changes on a real document database.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "desk.h"
#include "ids.h"
#include "kernel.h"
#include "kestro/testenv.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksjobs.h"
#include "user.h"

using namespace ksdesk;

namespace {

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b)
        s.push_back(char(v));
    return s;
}

// Two faxes, 0x0102 and 0x00010203 (key 0x0203), as the program writes an ordinary folder.
const std::string kFolderFile =
    bytes({0x02, 0x00,                                     // count
           0x02, 0x01, 0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00, // key, new class
           'C',  'F',  'a',  'x',  0x02, 0x01, 0x00, 0x00, // label
           0x03, 0x02, 0x01, 0x80, 0x03, 0x02, 0x01, 0x00});
// One search result with its caption.
const std::string kSpecialFile =
    bytes({0x01, 0x00, 0x07, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00, 'C',
           'F',  'a',  'x',  'X',  0x07, 0x00, 0x00, 0x00, 0x02, 'A',  'B'});

} // namespace

// Exercises the file functions alone, without a database: bytes are put on the test's own C:
// drive, read, and compared after writing back. Each test has its own home, so no file passes from
// one to another.
class FolderFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kestro::dos::make_dir("C:\\F"), 0); }
    static void put(const std::string& path, const std::string& data) {
        ASSERT_TRUE(replace_small_file(path, data));
    }
    // A missing file reads as "?", which equals no expected content here, so the comparison fails
    // rather than the helper.
    static std::string get(const std::string& path) { return read_small_file(path).value_or("?"); }
    // Goes through a real file, since read_folder_file takes a path; missing and bad both come
    // back as nullopt.
    std::optional<std::vector<FaxItem>> decode(const std::string& data) {
        put("C:\\F\\IN.FLD", data);
        std::vector<FaxItem> items;
        if (read_folder_file("C:\\F\\IN.FLD", items) != FileRead::ok) return std::nullopt;
        return items;
    }
    std::string encode(const std::vector<FaxItem>& items, bool special) {
        EXPECT_TRUE(write_folder_file("C:\\F\\OUT.FLD", items, special));
        return get("C:\\F\\OUT.FLD");
    }
    kestro::test::TempHome home_;
};

TEST_F(FolderFileTest, FixturesRoundTrip) {
    auto items = decode(kFolderFile);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].label, 0x0102u);
    EXPECT_EQ((*items)[1].label, 0x00010203u);
    // Writing back must give the same bytes, with the class name spelled out once and then
    // referred to: the second record carries only the tag 0x8001.
    EXPECT_EQ(encode(*items, false), kFolderFile);

    auto special = decode(kSpecialFile);
    ASSERT_TRUE(special);
    EXPECT_EQ((*special)[0].caption, "AB");
    EXPECT_EQ(encode(*special, true), kSpecialFile);

    EXPECT_EQ(encode({}, false), bytes({0, 0}));
    EXPECT_TRUE(decode(bytes({0, 0}))->empty());

    // A caption of 255 characters or more takes the long length form.
    FaxItem long_caption{9, std::string(300, 'c')};
    std::string coded = encode({long_caption}, true);
    // Offset 19 is 2 for the count, 2 for the key, 4 for the new-class mark and schema, 2 + 5 for
    // the class name and 4 for the label; then come 0xFF and 300 as 0x012C, low byte first.
    EXPECT_EQ(coded.substr(19, 3), bytes({0xFF, 0x2C, 0x01}));
    EXPECT_EQ(decode(coded)->at(0).caption, long_caption.caption);

    const std::string map = bytes({0x02, 0x00, 14,  '<', 'M', 'a', 'i', 'n', ' ', ' ', 'F', 'o',
                                   'l',  'd',  'e', 'r', '>', 6,   'M', 'A', 'S', 'T', 'E', 'R',
                                   7,    'C',  'l', 'i', 'e', 'n', 't', 's', 1,   '1'});
    put("C:\\F\\FOLDER.MAP", map);
    FolderList::Entries entries;
    ASSERT_EQ(read_folder_map("C:\\F\\FOLDER.MAP", entries), FileRead::ok);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"Clients", "1"}));
    ASSERT_TRUE(write_folder_map("C:\\F\\OUT.MAP", entries));
    EXPECT_EQ(get("C:\\F\\OUT.MAP"), map);
    EXPECT_EQ(read_folder_map("C:\\F\\NONE.MAP", entries), FileRead::missing);
}

TEST_F(FolderFileTest, BadFilesRefusedAndKept) {
    std::string schema2 = kFolderFile;
    // Bytes 6 and 7 hold the schema, after the count (0-1), the key (2-3) and the 0xFFFF mark
    // (4-5).
    schema2[6] = 2;
    std::string long_class =
        bytes({1, 0, 1, 0, 0xFF, 0xFF, 1, 0, 64, 0}) + std::string(64, 'C') + bytes({1, 0, 0, 0});
    std::string unknown = kFolderFile;
    unknown[13] = 'y'; // "CFay"
    std::string ahead = kFolderFile;
    // Bytes 20 and 21 are the second record's tag, 0x8001: the high bit marks a class and 1 is its
    // index. This makes it 0x8005 when only one class and one object have been read.
    ahead[20] = 0x05; // a class tag past the records read
    std::string object_ref = kFolderFile;
    // 0x0002 lacks the class bit, so it names object 2: the class took index 1 and the first fax
    // index 2.
    object_ref[20] = 0x02;
    object_ref[21] = 0x00; // the first fax's object once more
    std::string count = kFolderFile;
    count[0] = 3;
    std::string key = kFolderFile;
    // The label becomes 0x0103 while the key stays 0x0102; the key must equal the label's low
    // word.
    key[14] = 0x03; // key and label disagree
    std::string caption = kSpecialFile.substr(0, kSpecialFile.size() - 1);
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {{"schema 2", schema2},
                 {"64-character class", long_class},
                 {"unknown class", unknown},
                 {"class reference ahead", ahead},
                 {"object reference", object_ref},
                 {"count past the end", count},
                 {"key of another label", key},
                 {"cut caption", caption},
                 {"cut count", bytes({1})},
                 {"trailing bytes", kFolderFile + "x"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(decode(c.data)) << c.name;
        EXPECT_EQ(get("C:\\F\\IN.FLD"), c.data) << c.name << ": the file is left as it was";
    }

    // In turn: half a count, a title length of 3 with two characters, a long-form length cut after
    // one byte, and a byte left over after an empty list.
    for (const auto& bad : {bytes({1}), bytes({1, 0, 3, 'a', 'b'}), bytes({1, 0, 1, 'a', 0xFF, 9}),
                            bytes({0, 0, 0})}) {
        put("C:\\F\\FOLDER.MAP", bad);
        FolderList::Entries entries;
        EXPECT_EQ(read_folder_map("C:\\F\\FOLDER.MAP", entries), FileRead::bad);
    }
}

TEST(FaxMapTest, ViewOrder) {
    FaxMap m;
    // Buckets: 0x10 -> 1, 0x11 -> 1, 0x120 -> 18 % 17 = 1, 0x05 -> 0, 0x10005 -> 0.
    for (DWORD l : {0x10u, 0x05u, 0x11u, 0x120u, 0x10005u})
        EXPECT_TRUE(m.insert({l, {}}));
    EXPECT_FALSE(m.insert({0x11, {}}));
    // Buckets run upwards and the newest entry of a bucket comes first, so 0x10005 precedes 0x05,
    // and 0x120 precedes 0x11 and 0x10.
    EXPECT_EQ(m.order(), (std::vector<DWORD>{0x10005, 0x05, 0x120, 0x11, 0x10}));
    EXPECT_TRUE(m.erase(0x11));
    EXPECT_FALSE(m.erase(0x11));
    EXPECT_EQ(m.order(), (std::vector<DWORD>{0x10005, 0x05, 0x120, 0x10}));
}

// Runs Desk against the real core, document database and job libraries in a fresh home. The tests
// read wAccess as the number of links on a document, and wFolder as its folder number, 0 for one
// in the main folder or in none.
class DeskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KSDOCDBWEP(0);
        home_ = std::make_unique<kestro::test::TempHome>();
        ASSERT_EQ(kestro::dos::make_dir("C:\\DOC"), 0);
        ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
        ProgramProfile p{};
        ASSERT_EQ(GETPROGRAMPROFILE(&p), 1);
        std::strcpy(p.DocPath, "C:\\DOC\\");
        ASSERT_EQ(SETPROGRAMPROFILE(&p), 1);
        ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
        ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
    }
    void TearDown() override {
        KSDOCDBWEP(0);
        home_.reset();
    }

    DWORD new_doc(const char* name, WORD folder = 0, WORD date = 0x5C21) {
        FaxDocRecord r{};
        r.wType = 3;
        EXPECT_EQ(CREATEFAXDOC(&r, nullptr, 0), 0);
        std::strcpy(r.szName, name);
        r.wFolder = folder;
        r.wDate = date;
        EXPECT_EQ(VALIDATEFAXDOC(&r, 0), 0);
        return r.FaxLabel;
    }
    FaxDocRecord doc(DWORD label) {
        FaxDocRecord r{};
        EXPECT_EQ(GETFAXDOC(label, &r, 0), 0);
        return r;
    }
    // Each message box is answered with OK and kept with its id and first text, so a test can
    // assert which ones came up. start() has already run when the desk is returned.
    std::unique_ptr<Desk> desk() {
        auto d = std::make_unique<Desk>(
            "C:\\DOC", [this](UINT id, const std::string& a1, const std::string&, UINT) {
                boxes_.push_back({id, a1});
                return IDOK;
            });
        d->start();
        return d;
    }
    std::vector<DWORD> file_labels(const std::string& path) {
        std::vector<FaxItem> items;
        EXPECT_EQ(read_folder_file(path, items), FileRead::ok) << path;
        std::vector<DWORD> out;
        for (auto& i : items)
            out.push_back(i.label);
        std::sort(out.begin(), out.end());
        return out;
    }

    struct Shown {
        UINT id;
        std::string arg;
    };
    std::unique_ptr<kestro::test::TempHome> home_;
    std::vector<Shown> boxes_;
};

TEST_F(DeskTest, FirstStartFillsMainFolderAndLaterStartsAddOnlyUnfiled) {
    // Filed carries folder number 32 though no folder holds it, and H gets hidden below; neither
    // may end up in the main folder.
    DWORD a = new_doc("A"), b = new_doc("B"), filed = new_doc("Filed", 32), hidden = new_doc("H");
    ASSERT_EQ(SETFAXSTATUS(hidden, FAXDOC_HIDDEN, 1, 0), 0);
    {
        auto d = desk();
        EXPECT_EQ(doc(a).wAccess, 1);
        EXPECT_EQ(doc(hidden).wAccess, 0);
        auto main = d->open("C:\\DOC\\MASTER.fld");
        ASSERT_TRUE(main);
        EXPECT_TRUE(main->main());
        EXPECT_EQ(main->title, "<Main  Folder>");
        EXPECT_EQ(file_labels("C:\\DOC\\MASTER.FLD"), (std::vector<DWORD>{a, b}));

        // Moved into another folder, then a copy put back into the main folder.
        auto other = d->open(*d->path_of("Clients", true));
        ASSERT_TRUE(other);
        ASSERT_TRUE(d->begin_move({{a, "MASTER", "1"}}));
        // With false the same document changes hands and keeps its label; with true, further down,
        // a new document with its own label comes back.
        EXPECT_EQ(d->add_fax(*other, a, false), a);
        EXPECT_TRUE(d->remove_fax(*main, a, false));
        d->end_move();
        // The folder with base name 1 corresponds to wFolder 32, the number given to Filed above.
        EXPECT_EQ(doc(a).wFolder, 32);
        auto copy = d->add_fax(*main, a, true);
        ASSERT_TRUE(copy);
        EXPECT_NE(*copy, a);
        EXPECT_EQ(doc(*copy).wFolder, 0);
        EXPECT_EQ(doc(*copy).wAccess, 1) << "the copy's own link";
        d->end();
        EXPECT_EQ(doc(a).wAccess, 0);
        EXPECT_EQ(doc(*copy).wAccess, 0);
    }
    DWORD c = new_doc("Later");
    auto d = desk();
    auto main = d->open("C:\\DOC\\MASTER.FLD");
    ASSERT_TRUE(main);
    auto held = file_labels("C:\\DOC\\MASTER.FLD");
    EXPECT_EQ(std::count(held.begin(), held.end(), a), 0) << "a filed fax is not taken back";
    EXPECT_EQ(std::count(held.begin(), held.end(), c), 1);
    EXPECT_EQ(std::count(held.begin(), held.end(), filed), 0);
    EXPECT_EQ(d->folders().base_of("Clients"), "1");
    d->end();
}

TEST_F(DeskTest, RemoveAndDeleteFolders) {
    DWORD a = new_doc("Alpha"), b = new_doc("Queued"), c = new_doc("Gamma");
    ASSERT_EQ(SETFAXSTATUS(b, FAXDOC_IN_USE, 1, 0), 0);
    auto d = desk();
    auto main = d->open("C:\\DOC\\MASTER.FLD");
    ASSERT_TRUE(main);
    // A label the folder does not hold gives false without a message; a fax in use gives false
    // with one, and stays.
    EXPECT_FALSE(d->remove_fax(*main, 999, true));
    EXPECT_FALSE(d->remove_fax(*main, b, true));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].id, UINT(IDS_DOC_IN_USE));
    EXPECT_EQ(boxes_[0].arg, "Queued");
    EXPECT_TRUE(main->faxes.contains(b));

    // Deleting the main folder deletes what it can and keeps the folder.
    EXPECT_FALSE(d->delete_folder(*main, true));
    // b is still in use and so the only one left in the file.
    EXPECT_EQ(file_labels("C:\\DOC\\MASTER.FLD"), (std::vector<DWORD>{b}));
    // A cache loaded separately reads the database itself, so these checks do not lean on the
    // desk's own cache, which is asked last.
    FaxRecordCache now;
    now.load();
    EXPECT_EQ(now.find(a), nullptr) << "the document is gone from the database";
    EXPECT_NE(now.find(b), nullptr);
    EXPECT_EQ(d->cache().find(c), nullptr);

    // The first new folder gets base name 1, hence 1.FLD; unlike the main folder it goes entirely,
    // both file and list entry.
    auto other = d->open(*d->path_of("Empty", true));
    ASSERT_TRUE(other);
    EXPECT_TRUE(kestro::dos::file_exists("C:\\DOC\\1.FLD"));
    EXPECT_TRUE(d->delete_folder(*other, true));
    EXPECT_FALSE(kestro::dos::file_exists("C:\\DOC\\1.FLD"));
    EXPECT_FALSE(d->folders().base_of("Empty"));
    d->end();
}

TEST_F(DeskTest, DamagedFolderMapAndUnsafeBaseNames) {
    for (const char* name : {"C:\\DOC\\3.FLD", "C:\\DOC\\AB.FLD"}) {
        HFILE f = _lcreat(name, 0);
        _lwrite(f, "\0\0", 2);
        _lclose(f);
    }
    HFILE f = _lcreat("C:\\DOC\\folder.map", 0);
    // A count of 5, then a title length of 3 with no characters behind it. The size is passed
    // explicitly because the data contains a zero byte.
    _lwrite(f, "\x05\x00\x03", 3);
    _lclose(f);
    auto d = desk();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].id, UINT(IDS_MAP_DAMAGED));
    EXPECT_TRUE(kestro::dos::file_exists("C:\\DOC\\folder.bad"));
    // The titles are lost with the map, so the folder files found get numbered ones, here 3 before
    // AB.
    EXPECT_EQ(d->folders().base_of("<Folder 1>"), "3");
    EXPECT_EQ(d->folders().base_of("<Folder 2>"), "AB");
    d->end();

    // A base name becomes part of a file path, so one with separators and dots must not get
    // through: Evil is dropped with a message, <Found> without one.
    ASSERT_TRUE(write_folder_map("C:\\DOC\\folder.map",
                                 {{"Evil", "..\\..\\ETC"}, {"Good", "7"}, {"<Found>", "8"}}));
    boxes_.clear();
    d = desk();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].id, UINT(IDS_BAD_BASE));
    EXPECT_EQ(boxes_[0].arg, "Evil");
    EXPECT_EQ(d->folders().titles(), (std::vector<std::string>{"<Main  Folder>", "Good"}));
    d->end();
}

TEST_F(DeskTest, KilledRunLinksAndMoveFinishedAtStart) {
    DWORD a = new_doc("A"), b = new_doc("B");
    {
        // Leaving this block without end() stands for the kill: the links stay counted, folder.jnl
        // stays in place and b has not been moved yet.
        auto d = desk();
        auto main = d->open("C:\\DOC\\MASTER.FLD");
        auto other = d->open(*d->path_of("Target", true));
        ASSERT_TRUE(main && other);
        d->save_folder_map();
        // Killed after the target took a but before the main folder gave it up.
        ASSERT_TRUE(d->begin_move({{a, "MASTER", "1"}, {b, "MASTER", "1"}}));
        ASSERT_TRUE(d->add_fax(*other, a, false));
        EXPECT_EQ(doc(a).wAccess, 1);
    }
    auto d = desk();
    EXPECT_EQ(doc(a).wAccess, 1) << "the killed run's link undone";
    EXPECT_EQ(doc(b).wAccess, 1);
    EXPECT_FALSE(kestro::dos::file_exists("C:\\DOC\\folder.jnl"));
    // Both faxes arrive although the killed run had added only a: start() carries out the whole
    // journal, not just the part already begun.
    EXPECT_EQ(file_labels("C:\\DOC\\1.FLD"), (std::vector<DWORD>{a, b}));
    EXPECT_EQ(file_labels("C:\\DOC\\MASTER.FLD"), (std::vector<DWORD>{}));
    EXPECT_EQ(doc(b).wFolder, 32);
    auto main = d->open("C:\\DOC\\MASTER.FLD");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->faxes.empty());
    d->end();
}

TEST_F(DeskTest, SearchCaptionsByHolder) {
    DWORD a = new_doc("Invoice one"), b = new_doc("Letter"), c = new_doc("Invoice two");
    auto d = desk();
    auto main = d->open("C:\\DOC\\MASTER.FLD");
    auto other = d->open(*d->path_of("Bills", true));
    ASSERT_TRUE(main && other);
    d->add_fax(*other, c, false);
    d->remove_fax(*main, c, false);
    // The lower-case text still finds "Invoice one", since both sides are upper-cased before
    // comparing; the zero end time becomes the start of 2030, well past the documents' date of 1
    // January 2026.
    SearchCriteria s{0, 0, "invoice", "", ""};
    auto found = d->search(prepared(s, civil_seconds(2030, 1, 1)));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].label, a);
    // The caption is the title of the folder holding the fax, so c, moved above, shows Bills
    // instead.
    EXPECT_EQ(found[0].caption, "<Main  Folder>");
    EXPECT_EQ(found[1].label, c);
    EXPECT_EQ(found[1].caption, "Bills");
    (void)b;
    d->end();
}
