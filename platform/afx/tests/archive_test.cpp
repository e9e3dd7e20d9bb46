// Archives on real files: folder-style files made byte by byte read and written back
// unchanged, damaged ones refused, the map's order, and files replaced only when complete.
#include "kestro/afx.h"
#include "kestro/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The two item classes of a folder file.
class CFax : public CObject {
    DECLARE_SERIAL(CFax)
  public:
    DWORD label = 0;
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << label;
        } else {
            ar >> label;
        }
    }
};
// Schema 1 is the word after the 0xFFFF tag in the files below; a file carrying schema 2 is
// refused with badSchema.
IMPLEMENT_SERIAL(CFax, CObject, 1)

class CFaxX : public CFax {
    DECLARE_SERIAL(CFaxX)
  public:
    CString caption;
    void Serialize(CArchive& ar) override {
        // The base part goes first in both directions, so a CFaxX in a file is its label, then its
        // caption.
        CFax::Serialize(ar);
        if (ar.IsStoring()) {
            ar << caption;
        } else {
            ar >> caption;
        }
    }
};
IMPLEMENT_SERIAL(CFaxX, CFax, 1)

void append(Bytes& b, std::initializer_list<int> v) {
    for (int x : v)
        b.push_back(uint8_t(x));
}
void append_text(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
}

class ArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(home.c()); }
    // A test that stops at a failed ASSERT leaves objects in the map; they are freed here.
    void TearDown() override { clear(map); }

    std::string host(const std::string& name) const { return home.c() + "/" + name; }
    void put(const std::string& name, const Bytes& b) const {
        std::ofstream(host(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    Bytes get(const std::string& name) const {
        std::ifstream in(host(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The map holds bare pointers: the values are deleted first, then RemoveAll drops the entries
    // that still point at them, leaving the map empty for the next load.
    static void clear(CMapWordToOb& m) {
        WORD key;
        CObject* value;
        for (POSITION p = m.GetStartPosition(); p;) {
            m.GetNextAssoc(p, key, value);
            delete value;
        }
        m.RemoveAll();
    }
    // Exceptions from Serialize pass through to the caller, and what was read before them may be
    // left in the target. A failed ASSERT_TRUE returns from this function but not from the test
    // that called it.
    template <class T> void load(const std::string& dos, T& into) {
        CFile f;
        ASSERT_TRUE(f.Open(dos.c_str(), CFile::modeRead));
        CArchive ar(&f, CArchive::load);
        into.Serialize(ar);
    }
    template <class T> void store(const std::string& dos, T& from) {
        CFile f;
        ASSERT_TRUE(f.Open(dos.c_str(), CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&f, CArchive::store);
        from.Serialize(ar);
        // The archive is closed first, since it still buffers bytes for the file; the file's Close
        // then puts the new file in place.
        ar.Close();
        f.Close();
    }
    std::vector<std::string> temporaries() const {
        std::vector<std::string> v;
        for (auto& e : std::filesystem::directory_iterator(home.c()))
            if (e.path().extension() == ".TMP") v.push_back(e.path().filename().string());
        return v;
    }

    kestro::test::TempHome home;
    CMapWordToOb map;
};

// A folder of three faxes: keys 1 and 0x21 in buckets 0 and 2, 0x11 in bucket 1.
Bytes folder_fixture() {
    // An entry is a key word, a tag word and the object. The first tag, 0xFFFF, brings a class:
    // schema 1, name length 4, the name. That class becomes index 1 and its object index 2, so the
    // later tags 0x8001 mean a new object of class 1. Numbers are stored low byte first.
    Bytes b;
    append(b, {3, 0});
    append(b, {0x01, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00});
    append_text(b, "CFax");
    append(b, {0x01, 0x00, 0x00, 0x00});
    append(b, {0x11, 0x00, 0x01, 0x80, 0x11, 0x00, 0x03, 0x00}); // label 0x30011
    append(b, {0x21, 0x00, 0x01, 0x80, 0x21, 0x00, 0x00, 0x00});
    return b;
}

// A search result: captions in both string forms (one byte, and 0xFF with 16 bits).
Bytes special_fixture() {
    Bytes b;
    append(b, {2, 0});
    append(b, {0x05, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00});
    append_text(b, "CFaxX");
    // Label 5, then the caption's length: 14 characters, counting both spaces.
    append(b, {0x05, 0x00, 0x00, 0x00, 14});
    append_text(b, "<Main  Folder>");
    // 0xFF announces a 16-bit length: 0x2C, 0x01 is 0x012C, or 300, too large for the one-byte
    // form.
    append(b, {0x35, 0x00, 0x01, 0x80, 0x35, 0x00, 0x00, 0x00, 0xFF, 0x2C, 0x01});
    append_text(b, std::string(300, 'x'));
    return b;
}

TEST_F(ArchiveTest, FolderFilesReadAndWriteBackByteForByte) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // No two keys of a fixture share a bucket. Reading reverses the items of a bucket, so two in
    // one would be written back in another order and the bytes would differ.
    const Case cases[] = {
        {"EMPTY.FLD", {0, 0}},
        {"THREE.FLD", folder_fixture()},
        {"FOUND.FLX", special_fixture()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.name, c.bytes);
        load(std::string("C:\\") + c.name, map);
        store("C:\\OUT.FLD", map);
        EXPECT_EQ(get("OUT.FLD"), c.bytes);
        clear(map);
    }
    // The loop's last file is still on disk; it is loaded again to look at the objects themselves.
    load("C:\\FOUND.FLX", map);
    CObject* obj = nullptr;
    ASSERT_TRUE(map.Lookup(0x35, obj));
    ASSERT_TRUE(obj->IsKindOf(RUNTIME_CLASS(CFaxX)));
    EXPECT_EQ(static_cast<CFaxX*>(obj)->caption.GetLength(), 300);
    ASSERT_TRUE(map.Lookup(5, obj));
    EXPECT_EQ(static_cast<CFaxX*>(obj)->caption, "<Main  Folder>");
    EXPECT_TRUE(obj->IsKindOf(RUNTIME_CLASS(CFax)));
}

TEST_F(ArchiveTest, FolderListReadsBackWithEveryEntry) {
    CMapStringToString names;
    names.SetAt("<Main  Folder>", "MASTER");
    names.SetAt("Invoices", "1");
    // 260 characters do not fit a one-byte length, so this key needs the long form.
    names.SetAt(CString(std::string(260, 'T')), "2");
    store("C:\\FOLDER.MAP", names);
    const Bytes written = get("FOLDER.MAP");
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written[0], 3);
    EXPECT_EQ(written[1], 0);
    CMapStringToString back;
    load("C:\\FOLDER.MAP", back);
    EXPECT_EQ(back.GetCount(), 3);
    CString base;
    EXPECT_TRUE(back.Lookup("<Main  Folder>", base));
    EXPECT_EQ(base, "MASTER");
    EXPECT_TRUE(back.Lookup(CString(std::string(260, 'T')), base));
    EXPECT_EQ(base, "2");
    // Equal bytes also mean that the loaded map walks its entries in the same order as the one
    // first stored.
    store("C:\\AGAIN.MAP", back);
    EXPECT_EQ(get("AGAIN.MAP"), written);
}

TEST_F(ArchiveTest, DamagedFilesAreRefusedAndLeftAsTheyAre) {
    // The name's length is part of head and is not computed: the cases spell it out, as 4, 0 for
    // CFax.
    auto with = [](std::initializer_list<int> head, const std::string& name,
                   std::initializer_list<int> tail) {
        Bytes b;
        append(b, head);
        append_text(b, name);
        append(b, tail);
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        int cause;
    };
    // Indexes count classes and objects together from 1: here the class is 1 and the first object
    // 2. So tag 5 points past what has been read, and 0x8002 asks for a class where an object
    // stands. Tag 2 under a second key is a valid object index but is refused all the same:
    // accepted, it would have clear delete one object twice.
    const Case cases[] = {
        {"schema 2", with({1, 0, 1, 0, 0xFF, 0xFF, 2, 0, 4, 0}, "CFax", {1, 0, 0, 0}),
         CArchiveException::badSchema},
        {"64-character class name",
         with({1, 0, 1, 0, 0xFF, 0xFF, 1, 0, 64, 0}, std::string(64, 'C'), {1, 0, 0, 0}),
         CArchiveException::badClass},
        {"unknown class", with({1, 0, 1, 0, 0xFF, 0xFF, 1, 0, 4, 0}, "CFoo", {1, 0, 0, 0}),
         CArchiveException::badClass},
        {"back-reference ahead",
         with({2, 0, 1, 0, 0xFF, 0xFF, 1, 0, 4, 0}, "CFax", {1, 0, 0, 0, 2, 0, 5, 0}),
         CArchiveException::badIndex},
        {"class tag naming an object",
         with({2, 0, 1, 0, 0xFF, 0xFF, 1, 0, 4, 0}, "CFax",
              {1, 0, 0, 0, 2, 0, 0x02, 0x80, 2, 0, 0, 0}),
         CArchiveException::badIndex},
        {"count past the end", with({100, 0, 1, 0, 0xFF, 0xFF, 1, 0, 4, 0}, "CFax", {1, 0, 0, 0}),
         CArchiveException::badIndex},
        {"cut string",
         with({1, 0, 1, 0, 0xFF, 0xFF, 1, 0, 5, 0}, "CFaxX", {1, 0, 0, 0, 10, 'a', 'b', 'c'}),
         CArchiveException::endOfFile},
        {"cut label", with({1, 0, 1, 0, 0xFF, 0xFF, 1, 0, 4, 0}, "CFax", {1, 0}),
         CArchiveException::endOfFile},
        {"one key twice",
         with({2, 0, 1, 0, 0xFF, 0xFF, 1, 0, 4, 0}, "CFax",
              {1, 0, 0, 0, 1, 0, 0x01, 0x80, 2, 0, 0, 0}),
         CArchiveException::badIndex},
        {"one object under two keys",
         with({2, 0, 1, 0, 0xFF, 0xFF, 1, 0, 4, 0}, "CFax", {1, 0, 0, 0, 2, 0, 2, 0}),
         CArchiveException::badIndex},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        put("BAD.FLD", c.bytes);
        // Stays -1 if load throws nothing, so a damaged file that is accepted fails the comparison
        // below.
        int cause = -1;
        try {
            load("C:\\BAD.FLD", map);
        } catch (CArchiveException& e) {
            cause = e.m_cause;
        }
        EXPECT_EQ(cause, c.cause) << "case " << i;
        EXPECT_EQ(get("BAD.FLD"), c.bytes) << "case " << i;
        // Entries read before the damage was met can still be in the map and must not carry over
        // into the next case.
        clear(map);
    }
}

TEST_F(ArchiveTest, MapOrderIsBucketsThenNewestFirst) {
    CMapWordToPtr m;
    // Buckets: key >> 4 modulo 17. 0x0001 and 0x0002 share bucket 0; 0x0110 is 17 -> bucket 0.
    const WORD keys[] = {0x0001, 0x0020, 0x0002, 0x0110, 0x0015};
    for (WORD k : keys)
        m.SetAt(k, nullptr);
    std::vector<WORD> order;
    WORD key;
    void* value;
    for (POSITION p = m.GetStartPosition(); p;) {
        m.GetNextAssoc(p, key, value);
        order.push_back(key);
    }
    // Bucket 0 took 1, 2 and 0x110 in turn and gives them back newest first; 0x15 in bucket 1 and
    // 0x20 in bucket 2 follow.
    EXPECT_EQ(order, (std::vector<WORD>{0x0110, 0x0002, 0x0001, 0x0015, 0x0020}));
    m.RemoveKey(0x0002);
    m.SetAt(0x0001, &m); // replacing keeps the place
    order.clear();
    for (POSITION p = m.GetStartPosition(); p;) {
        m.GetNextAssoc(p, key, value);
        order.push_back(key);
    }
    EXPECT_EQ(order, (std::vector<WORD>{0x0110, 0x0001, 0x0015, 0x0020}));
}

TEST_F(ArchiveTest, ReadingPutsABucketsItemsInReverse) {
    // Keys 1 and 2 share bucket 0: written 2 then 1, they come back 1 then 2.
    CFax* a = new CFax;
    a->label = 1;
    CFax* b = new CFax;
    b->label = 2;
    map.SetAt(1, a);
    map.SetAt(2, b);
    store("C:\\PAIR.FLD", map);
    CMapWordToOb back;
    load("C:\\PAIR.FLD", back);
    WORD key;
    CObject* value;
    POSITION p = back.GetStartPosition();
    back.GetNextAssoc(p, key, value);
    EXPECT_EQ(key, 1);
    back.GetNextAssoc(p, key, value);
    EXPECT_EQ(key, 2);
    // TearDown clears the fixture's map alone, so the objects made by this load are freed here.
    clear(back);
}

TEST_F(ArchiveTest, ReplacingAFileKeepsTheOldOneUntilTheNewIsComplete) {
    put("KEEP.FLD", folder_fixture());
    {
        // A write that fails half-way: the old file stays, no temporary is left.
        CFile f;
        ASSERT_TRUE(f.Open("C:\\KEEP.FLD", CFile::modeCreate | CFile::modeWrite));
        try {
            // bNoFlushOnDelete keeps the archive's destructor from writing during the unwinding
            // below.
            CArchive ar(&f, CArchive::store | CArchive::bNoFlushOnDelete);
            ar << WORD(7) << DWORD(1);
            // Pushes the six bytes, a word and a double word, out to the file, so the failure
            // comes after real output.
            ar.Flush();
            throw CFileException(CFileException::diskFull);
        } catch (CFileException&) {
            // The archive is already gone here, destroyed on the way out of the try block; Abort
            // then gives up the new file.
            f.Abort();
        }
    }
    EXPECT_EQ(get("KEEP.FLD"), folder_fixture());
    EXPECT_TRUE(temporaries().empty());
    {
        // Dropped without Close: the same.
        CFile f;
        ASSERT_TRUE(f.Open("C:\\KEEP.FLD", CFile::modeCreate | CFile::modeWrite));
        f.Write("xx", 2);
    }
    EXPECT_EQ(get("KEEP.FLD"), folder_fixture());
    EXPECT_TRUE(temporaries().empty());
    {
        CFile f;
        ASSERT_TRUE(f.Open("C:\\KEEP.FLD", CFile::modeCreate | CFile::modeWrite));
        // The explicit length is needed: as a C string these two zero bytes would be empty.
        f.Write("\0\0", 2);
        EXPECT_EQ(get("KEEP.FLD"), folder_fixture()); // not yet in place
        f.Close();
    }
    EXPECT_EQ(get("KEEP.FLD"), (Bytes{0, 0}));
    EXPECT_TRUE(temporaries().empty());
}

TEST(RuntimeClassTest, KindsCreationAndNames) {
    CObject* obj = RUNTIME_CLASS(CFaxX)->CreateObject();
    ASSERT_NE(obj, nullptr);
    EXPECT_TRUE(obj->IsKindOf(RUNTIME_CLASS(CFax)));
    EXPECT_TRUE(obj->IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(CFax().IsKindOf(RUNTIME_CLASS(CFaxX)));
    EXPECT_EQ(CRuntimeClass::FromName("CFaxX"), RUNTIME_CLASS(CFaxX));
    EXPECT_EQ(CRuntimeClass::FromName("CFoo"), nullptr);
    EXPECT_EQ(RUNTIME_CLASS(CException)->CreateObject(), nullptr); // not dynamic
    delete obj;
}

TEST(FormatTest, PercentNumbersTakeTheirStrings) {
    struct Case {
        const char* format;
        const char* expected;
    };
    // %1 is strings[0] and %2 is strings[1]. With a count of 2, %3 has nothing to take and stays
    // in the text, as do %% and a percent sign at the end.
    const char* strings[] = {"INV", "<Main  Folder>"};
    const Case cases[] = {
        {"Are you sure you want to delete document \"%1\" from  folder \"%2\"?",
         "Are you sure you want to delete document \"INV\" from  folder \"<Main  Folder>\"?"},
        {"%2 before %1", "<Main  Folder> before INV"},
        {"%3 has no string, %% stays", "%3 has no string, %% stays"},
        {"100%", "100%"},
    };
    for (const Case& c : cases) {
        CString out;
        AfxFormatStrings(out, c.format, strings, 2);
        EXPECT_EQ(out, c.expected) << c.format;
    }
}

TEST(TimeTest, DosDatesAndCalendarFields) {
    struct Case {
        WORD date, time;
        int y, mo, d, h, mi, s;
    };
    // A DOS date packs years since 1980, month and day; the time packs hours, minutes and seconds
    // halved. So 46 gives 2026, and 10 in the low bits gives 20 seconds.
    const Case cases[] = {
        {(46 << 9) | (12 << 5) | 27, (9 << 11) | (30 << 5) | 10, 2026, 12, 27, 9, 30, 20},
        {(0 << 9) | (1 << 5) | 1, 0, 1980, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CTime t(c.date, c.time);
        EXPECT_EQ(t, CTime(c.y, c.mo, c.d, c.h, c.mi, c.s));
        EXPECT_EQ(t.GetYear(), c.y);
        EXPECT_EQ(t.GetMonth(), c.mo);
        EXPECT_EQ(t.GetDay(), c.d);
        EXPECT_EQ(t.GetHour(), c.h);
        EXPECT_EQ(t.GetMinute(), c.mi);
        EXPECT_EQ(t.GetSecond(), c.s);
    }
    kestro::clock::simulate(true);
    kestro::clock::set_wall(CTime(2026, 3, 4, 5, 6, 7).GetTime());
    EXPECT_EQ(CTime::GetCurrentTime(), CTime(2026, 3, 4, 5, 6, 7));
    // The simulated clock belongs to no object, so it is switched off again for the tests that
    // follow.
    kestro::clock::simulate(false);
}

} // namespace
