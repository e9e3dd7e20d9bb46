// Documents from creation to removal, links, status and the caches.
#include <cstring>
#include <string>

#include "docdb_fixture.h"
#include "kernel.h"

using namespace kestro::docdb;

// The label is taken when the record is created, not when it is stored. Otherwise two callers
// preparing documents at the same time could get the same one.
TEST_F(DocDb, LabelsAreUniqueBeforeAnyCommit) {
    FaxDocRecord a{}, b{};
    ASSERT_EQ(CREATEFAXDOC(&a, nullptr, 0), 0);
    ASSERT_EQ(CREATEFAXDOC(&b, nullptr, 0), 0);
    EXPECT_NE(+a.FaxLabel, +b.FaxLabel);
    EXPECT_STREQ(a.szName, ("FaxDoc " + std::to_string(a.FaxLabel)).c_str());
    // The unary plus passes a copy of the record's field, so the macro binds no reference to the
    // field itself.
    EXPECT_NE(+a.wDate, 0);
    // Nothing is stored until the commit.
    FaxDocRecord r{};
    EXPECT_EQ(GETFAXDOC(a.FaxLabel, &r, 0), FAXDOC_NOT_FOUND);
    ASSERT_EQ(VALIDATEFAXDOC(&a, 0), 0);
    EXPECT_STREQ(fax(a.FaxLabel).szName, a.szName);
}

// The counter lives in the shared state and is lost with it. After the reset the start has to find
// the highest label in the table: with labels n and n + 1 stored, the next is n + 2.
TEST_F(DocDb, LabelsContinueAfterReload) {
    const DWORD first = new_doc();
    const DWORD second = new_doc();
    EXPECT_EQ(second, first + 1);
    reset_shared(); // a new load of the library counts on from the table
    ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
    EXPECT_EQ(new_doc(), second + 1);
}

TEST_F(DocDb, CreateWithPathReservesThePageFile) {
    const DWORD label = new_doc_with_file(3, 3);
    const FaxDocRecord d = fax(label);
    ASSERT_EQ(+d.wDocs, 1);
    const KsxDocRecord k = page_file(d.DocTags[0].dwLabel);
    // Page files and documents have separate counts. The page file starts at 1 for the document
    // that shows it, while the document has no links yet and stands at 0.
    EXPECT_EQ(+k.wAccess, 1);
    EXPECT_EQ(+k.wType, 3);
    EXPECT_TRUE(exists(doc(k.szKsxName)));
    EXPECT_TRUE(exists(doc(k.szTnvName)));
    EXPECT_EQ(+d.wAccess, 0);

    int16_t in_file = 0, type = 0;
    char path[81] = {};
    // One file holds all three pages, so page 2 of the document is page 2 in the file and page 4
    // is past the end.
    ASSERT_EQ(GETFAXPAGEFILE(label, 2, &in_file, &type, path, 0), 0);
    EXPECT_EQ(in_file, 2);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(std::string(path), doc(k.szKsxName));
    EXPECT_EQ(GETFAXPAGEFILE(label, 4, &in_file, &type, path, 0), FAXDOC_NOT_FOUND);
}

// Delete gives back one link like unlink does, but also records that the document should go. The
// count runs 2, then 1 after the delete with the pending bit set, then 0 after the unlink, which
// carries out the removal of row, page file and thumbnail.
TEST_F(DocDb, DeleteWaitsForTheLastLink) {
    const DWORD label = new_doc_with_file(2);
    const KsxDocRecord k = page_file(fax(label).DocTags[0].dwLabel);
    ASSERT_EQ(LINKFAXDOC(label, 0), 0);
    ASSERT_EQ(LINKFAXDOC(label, 0), 0);
    ASSERT_EQ(DELETEFAXDOC(label, 0), 0);
    FaxDocRecord d = fax(label);
    EXPECT_EQ(+d.wAccess, 1);
    // Masking with both bits and comparing with one checks two things: the delete is pending and
    // the document is not hidden yet.
    EXPECT_EQ(d.wStatus & (FAXDOC_DELETE_PENDING | FAXDOC_HIDDEN), FAXDOC_DELETE_PENDING);
    EXPECT_TRUE(exists(doc(k.szKsxName)));

    ASSERT_EQ(UNLINKFAXDOC(label, 0), 0);
    bool deleted = false;
    d = row_of(label, &deleted);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(d.wStatus & FAXDOC_HIDDEN, FAXDOC_HIDDEN);
    EXPECT_FALSE(exists(doc(k.szKsxName)));
    EXPECT_FALSE(exists(doc(k.szTnvName)));
}

// The count does not go below 0, and reaching 0 removes a document only if a delete is pending.
TEST_F(DocDb, UnlinkWithoutPendingDeleteStopsAtZero) {
    const DWORD label = new_doc();
    ASSERT_EQ(UNLINKFAXDOC(label, 0), 0);
    EXPECT_EQ(GETFAXACCESSCOUNT(label, 0), 0);
    // Starts as true, so the check below passes only if row_of found the row and read its mark.
    bool deleted = true;
    row_of(label, &deleted);
    EXPECT_FALSE(deleted);
}

// A removed document that is not yet packed away must not give its page files' links back
// a second time: another document still shows those pages.
TEST_F(DocDb, SecondDeleteOfARemovedDocumentKeepsSharedPages) {
    // The duplicate shares the page file instead of copying it, so the file's count is 2. Deleting
    // the first document brings it to 1, the share of the duplicate.
    const DWORD a = new_doc_with_file(3);
    FaxDocRecord dup{};
    ASSERT_EQ(DUPLICATEFAXDOC(a, &dup, 0, 0), 0);
    const DWORD file = fax(a).DocTags[0].dwLabel;
    ASSERT_EQ(+page_file(file).wAccess, 2);

    ASSERT_EQ(DELETEFAXDOC(a, 0), 0);
    ASSERT_EQ(+page_file(file).wAccess, 1);
    struct Step {
        const char* name;
        int16_t (*call)(DWORD, HWND);
    };
    // Each call succeeds on the removed document without doing anything. If one of them gave the
    // link back again, the count would drop to 0 and the duplicate would lose its pages.
    const Step steps[] = {{"delete", DELETEFAXDOC}, {"unlink", UNLINKFAXDOC}, {"zap", ZAPFAXDOC}};
    for (const Step& s : steps) {
        EXPECT_EQ(s.call(a, 0), 0) << s.name;
        EXPECT_EQ(+page_file(file).wAccess, 1) << s.name;
    }
    EXPECT_TRUE(exists(doc(page_file(file).szKsxName)));
    char path[81] = {};
    int16_t in_file = 0, type = 0;
    EXPECT_EQ(GETFAXPAGEFILE(dup.FaxLabel, 3, &in_file, &type, path, 0), 0);
}

// A refused zap must leave the row as it was, neither hidden nor marked. Once the status bit is
// cleared, the same call succeeds.
TEST_F(DocDb, ZapIsRefusedWhileInUse) {
    const DWORD label = new_doc_with_file(1);
    ASSERT_EQ(LINKFAXDOC(label, 0), 0);
    ASSERT_EQ(SETFAXSTATUS(label, FAXDOC_IN_USE, 1, 0), 0);
    EXPECT_EQ(ZAPFAXDOC(label, 0), FAXDOC_IN_USE_ERROR);
    bool deleted = true;
    EXPECT_EQ(row_of(label, &deleted).wStatus & FAXDOC_HIDDEN, 0);
    EXPECT_FALSE(deleted);

    ASSERT_EQ(SETFAXSTATUS(label, FAXDOC_IN_USE, 0, 0), 0);
    EXPECT_EQ(ZAPFAXDOC(label, 0), 0);
    row_of(label, &deleted);
    EXPECT_TRUE(deleted);
}

TEST_F(DocDb, SettersCutTextsAndChangeFields) {
    const DWORD label = new_doc();
    // Ten characters more than the 40 that are kept, so the cut shows.
    const std::string fifty(50, 'x');
    ASSERT_EQ(SETFAXNAME(label, fifty.c_str(), 0), 0);
    ASSERT_EQ(SETFAXCORRESPOND(label, "Remote Station", 0), 0);
    ASSERT_EQ(SETFAXCOMMENT(label, "note", 0), 0);
    ASSERT_EQ(SETFAXFOLDER(label, 32, 0), 0);
    ASSERT_EQ(SETFAXSTATUS(label, FAXDOC_SENT | FAXDOC_VIEWED, 1, 0), 0);
    // The third argument chooses between setting (1) and clearing (0) the given bits; the others
    // stay, so FAXDOC_SENT remains alone.
    ASSERT_EQ(SETFAXSTATUS(label, FAXDOC_VIEWED, 0, 0), 0);
    // Compares the record given by the library with the row in the table, because a setter has to
    // update both the cache and the file.
    for (const FaxDocRecord& r : {fax(label), row_of(label)}) {
        EXPECT_EQ(std::string(r.szName), fifty.substr(0, 40));
        EXPECT_STREQ(r.szCorrespond, "Remote Station");
        EXPECT_STREQ(r.szComment, "note");
        EXPECT_EQ(+r.wFolder, 32);
        EXPECT_EQ(+r.wStatus, FAXDOC_SENT);
    }
    char name[41] = {};
    ASSERT_EQ(GETFAXNAME(label, name, 0), 0);
    EXPECT_EQ(std::string(name), fifty.substr(0, 40));
}

// No test document reaches label 999, so each call meets an unknown label. Linking and deleting
// report it the same way as the plain getters.
TEST_F(DocDb, GettersOfAMissingDocumentGiveMinusOne) {
    const DWORD missing = 999;
    int16_t (*const getters[])(DWORD, HWND) = {GETFAXPAGES, GETFAXACCESSCOUNT, GETTOTALFAXDOCTAGS,
                                               GETFAXDATE,  GETFAXTIME,        GETFAXSTATUS,
                                               LINKFAXDOC,  DELETEFAXDOC};
    for (size_t i = 0; i < std::size(getters); ++i)
        EXPECT_EQ(getters[i](missing, 0), FAXDOC_NOT_FOUND) << "case " << i;
}

// Twelve tags are more than the record itself carries, so the copy needs an overflow table of its
// own. Twelve files of two pages give the 24 pages.
TEST_F(DocDb, DuplicateKeepsTwelveDocTags) {
    const DWORD src = new_doc();
    std::vector<DWORD> files;
    for (int i = 0; i < 12; ++i) {
        const std::string path = "C:\\IN\\P" + std::to_string(i) + ".DCX";
        write_image(path, 2);
        ASSERT_EQ(ADDFAXFILEEXT(src, 3, path.c_str(), 0, 0, 0), 0) << i;
    }
    ASSERT_EQ(SETFAXSTATUS(src, FAXDOC_IMPLODED | FAXDOC_SENT, 1, 0), 0);
    FaxDocRecord dup{};
    ASSERT_EQ(DUPLICATEFAXDOC(src, &dup, 32, 0), 0);
    EXPECT_NE(+dup.FaxLabel, src);
    EXPECT_EQ(+dup.wDocs, 12);
    EXPECT_EQ(+dup.wPages, 24);
    EXPECT_EQ(+dup.wFolder, 32);
    // The copy keeps FAXDOC_IMPLODED, which its shared page files still need, but drops
    // FAXDOC_SENT.
    EXPECT_EQ(+dup.wStatus, FAXDOC_IMPLODED);
    EXPECT_TRUE(exists(overflow_file(dup.FaxLabel)));
    for (int16_t n = 0; n < 12; ++n) {
        int16_t from = 0, to = 0, type = 0;
        char p1[81] = {}, p2[81] = {};
        ASSERT_EQ(GETFAXDOCTAG(src, n, &from, &to, &type, p1, 0), 0) << n;
        ASSERT_EQ(GETFAXDOCTAG(dup.FaxLabel, n, &from, &to, &type, p2, 0), 0) << n;
        // Equal paths show that both documents point to the same page file. Tags count from 0, so
        // 11 is the last valid one and 12 is refused.
        EXPECT_STREQ(p1, p2) << n;
    }
    EXPECT_EQ(GETFAXDOCTAG(dup.FaxLabel, 12, nullptr, nullptr, nullptr, nullptr, 0),
              FAXDOC_BAD_DOCTAG);
    const FaxDocRecord s = fax(src);
    EXPECT_EQ(+page_file(s.DocTags[0].dwLabel).wAccess, 2);
    // Removing the copy gives back its links and its own overflow table.
    ASSERT_EQ(DELETEFAXDOC(dup.FaxLabel, 0), 0);
    EXPECT_FALSE(exists(overflow_file(dup.FaxLabel)));
    EXPECT_EQ(+page_file(s.DocTags[0].dwLabel).wAccess, 1);
}

TEST_F(DocDb, EnumerationWalksLabelOrderWithDeletedRows) {
    // Twelve documents bring the labels to two digits, where text order would put 10 before 9.
    std::vector<DWORD> labels;
    for (int i = 0; i < 12; ++i)
        labels.push_back(new_doc());
    ASSERT_EQ(DELETEFAXDOC(labels[3], 0), 0);
    struct Seen {
        std::vector<DWORD> labels;
        std::vector<int> deleted;
    } seen;
    // The lambda captures nothing, so it can be passed as a plain function pointer; its state
    // travels through the LPARAM.
    auto proc = [](void* rec, int16_t deleted, LPARAM data, LONG) -> int16_t {
        auto* s = reinterpret_cast<Seen*>(data);
        const DWORD label = static_cast<FaxDocRecord*>(rec)->FaxLabel;
        s->labels.push_back(label);
        s->deleted.push_back(deleted);
        return 0;
    };
    ASSERT_EQ(ENUMFAXDOCS(proc, reinterpret_cast<LPARAM>(&seen), 0), 0);
    EXPECT_EQ(seen.labels, labels); // label 10 after 9
    // A deleted document is still visited, with the deleted flag set, and still counts until the
    // table is packed: 12 before, 11 after.
    EXPECT_EQ(seen.deleted[3], 1);
    LONG count = 0;
    ASSERT_EQ(GETTOTALNUMBEROFFAXDOCS(&count, 0), 0);
    EXPECT_EQ(count, 12);
    ASSERT_EQ(PACKFAXDOCDATABASE(0), 0);
    ASSERT_EQ(GETTOTALNUMBEROFFAXDOCS(&count, 0), 0);
    EXPECT_EQ(count, 11);
    FaxDocRecord r{};
    EXPECT_EQ(GETFAXDOC(labels[3], &r, 0), FAXDOC_NOT_FOUND);
    EXPECT_EQ(GETFAXDOC(labels[4], &r, 0), 0);
}

TEST_F(DocDb, CacheFollowsTheTable) {
    std::vector<DWORD> labels;
    // One document more than the cache holds, so the oldest entry has to make room.
    for (int i = 0; i < FAXDOC_CACHE_SIZE + 1; ++i)
        labels.push_back(new_doc());
    DocCache& cache = shared().docs;
    EXPECT_EQ(cache.size(), size_t(FAXDOC_CACHE_SIZE));
    EXPECT_EQ(cache.find(labels[0]), nullptr); // pushed out by the 51st
    // Reading a document that is no longer cached brings it back as the newest entry, at the end.
    fax(labels[0]);
    EXPECT_EQ(+cache.at(cache.size() - 1).FaxLabel, labels[0]);

    ASSERT_EQ(SETFAXCOMMENT(labels[5], "changed", 0), 0);
    ASSERT_NE(cache.find(labels[5]), nullptr);
    EXPECT_STREQ(cache.find(labels[5])->szComment, "changed");
    EXPECT_STREQ(row_of(labels[5]).szComment, "changed");

    // A delete takes the record out of the cache, but the row stays in the table, and the next
    // lookup finds it there with its hidden bit.
    ASSERT_EQ(DELETEFAXDOC(labels[5], 0), 0);
    EXPECT_EQ(cache.find(labels[5]), nullptr);
    EXPECT_EQ(fax(labels[5]).wStatus & FAXDOC_HIDDEN, FAXDOC_HIDDEN);
}

// With 60 documents and 50 places the start keeps the last 50 in ascending label order: index 10
// lands at place 0 and index 59 at place 49.
TEST_F(DocDb, StartLoadsTheHighestLabels) {
    std::vector<DWORD> labels;
    for (int i = 0; i < 60; ++i)
        labels.push_back(new_doc());
    reset_shared();
    ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
    const DocCache& cache = shared().docs;
    ASSERT_EQ(cache.size(), size_t(FAXDOC_CACHE_SIZE));
    EXPECT_EQ(+cache.at(0).FaxLabel, labels[10]);
    EXPECT_EQ(+cache.at(49).FaxLabel, labels[59]);
}

TEST_F(DocDb, StartFailsWithoutTheDocumentDirectory) {
    reset_shared();
    // Boxes from SetUp are dropped, so those checked below come from the failing start.
    boxes_.clear();
    set_doc_path("C:\\NOWHERE\\");
    EXPECT_EQ(KSDOCDBLIBMAIN(1, nullptr), 0);
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back().text, "Fax system error, please check doc path.");
    EXPECT_EQ(boxes_.back().caption, "Error");
}

TEST_F(DocDb, VersionStampOfTheDocumentTable) {
    EXPECT_EQ(GETFAXDOCAPIVERSION(), 768);
    new_doc();
    EXPECT_EQ(CHECKFAXDOCDATABASEVERSION(), 0);
    // The stamp is set one above the 768 of the library. The check gives 0 for a matching table
    // and otherwise the version it found.
    ASSERT_EQ(DSETDATABASEVERSION(doc("faxdoc.dbf").c_str(), 769), 0);
    EXPECT_EQ(CHECKFAXDOCDATABASEVERSION(), 769);
}

// Seven bytes are no valid table. With nothing cached the lookup has to open the file, and both
// the read and the setter pass the table layer's error on instead of reporting an unknown label.
TEST_F(DocDb, CorruptTableGivesAnErrorResult) {
    const DWORD label = new_doc();
    reset_shared(); // nothing cached
    shared().loaded = true;
    HFILE f = _lcreat(doc("faxdoc.dbf").c_str(), 0);
    ASSERT_NE(f, HFILE_ERROR);
    _lwrite(f, "garbage", 7);
    _lclose(f);
    boxes_.clear();
    FaxDocRecord r{};
    EXPECT_EQ(GETFAXDOC(label, &r, 0), ERR_KSDATA_NO_DATABASE);
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back().text, "ERR_KSDATA_NO_DATABASE");
    EXPECT_EQ(SETFAXNAME(label, "x", 0), ERR_KSDATA_NO_DATABASE);
}

// Deletes the index file behind the library's back. The next open has to create it from the rows
// and says so in indexCreated; a further lookup then works as before.
TEST_F(DocDb, LostIndexIsBuiltAgain) {
    const DWORD a = new_doc(), b = new_doc();
    ASSERT_EQ(SETFAXNAME(a, "zebra", 0), 0);
    ASSERT_EQ(SETFAXNAME(b, "aardvark", 0), 0);
    ASSERT_EQ(kestro::dos::delete_file(doc("faxdoc.mdx")), 0);
    reset_shared(); // nothing cached
    shared().loaded = true;
    Table t;
    ASSERT_EQ(open_doc_table(t, 0), 0);
    auto* db = static_cast<DatabaseDescriptor*>(GlobalLock(t.get()));
    EXPECT_EQ(db->indexCreated, 1);
    GlobalUnlock(t.get());
    ASSERT_EQ(t.close(), 0);
    EXPECT_STREQ(fax(a).szName, "zebra");

    // Positional reads and deletes in the order of either tag.
    FaxDocRecord r{};
    // LabelStr+ sorts by name, so aardvark (b) is at 1 and zebra (a) at 2. In the default order b
    // is second because it was created second, and position 3 is past the two rows.
    ASSERT_EQ(GETFAXDOCEXT(&r, 1, "LabelStr+", 0), 0);
    EXPECT_EQ(+r.FaxLabel, b);
    ASSERT_EQ(GETFAXDOCEXT(&r, 2, nullptr, 0), 0);
    EXPECT_EQ(+r.FaxLabel, b);
    EXPECT_EQ(GETFAXDOCEXT(&r, 3, "Label+", 0), ERR_KSDATA_D4SKIP);
    ASSERT_EQ(LINKFAXDOC(a, 0), 0);
    ASSERT_EQ(LINKFAXDOC(a, 0), 0);
    // The same position is used three times because a marked row keeps its place. The links of a
    // go from 2 to 1, then to 0 with the removal, and the third call finds it removed already. b
    // at position 1 must stay untouched.
    ASSERT_EQ(DELETEFAXDOCEXT(2, "LabelStr+", 0), 0); // "zebra" keeps a link
    EXPECT_EQ(GETFAXACCESSCOUNT(a, 0), 1);
    ASSERT_EQ(DELETEFAXDOCEXT(2, "LabelStr+", 0), 0);
    bool deleted = false;
    row_of(a, &deleted);
    EXPECT_TRUE(deleted);
    ASSERT_EQ(DELETEFAXDOCEXT(2, "LabelStr+", 0), 0); // removed already: nothing more
    row_of(b, &deleted);
    EXPECT_FALSE(deleted);
}
