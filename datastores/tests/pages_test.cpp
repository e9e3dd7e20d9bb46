// Page files, doc tags across the overflow table and the page operations.
#include <cstring>
#include <string>

#include "docdb_fixture.h"
#include "kernel.h"
#include "task.h"

using namespace kestro::docdb;

namespace {

struct Tag {
    int16_t from, to;
    std::string file;
    // Lets whole vectors of tags be compared in one EXPECT_EQ: range and file path must match, in
    // document order.
    bool operator==(const Tag&) const = default;
};

// Found by the test macros through argument-dependent lookup, so a failed comparison prints tags
// like "1..5 path" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Tag& t) {
    return os << t.from << ".." << t.to << " " << t.file;
}

// Reads the tags back through the exported calls rather than from the record, so the result covers
// tags in the record and in the overflow table alike. The failure check is an EXPECT because the
// ASSERT macros need a function returning void.
std::vector<Tag> tags_of(DWORD label) {
    std::vector<Tag> out;
    const int16_t n = GETTOTALFAXDOCTAGS(label, 0);
    for (int16_t i = 0; i < n; ++i) {
        int16_t from = 0, to = 0, type = 0;
        char path[81] = {};
        EXPECT_EQ(GETFAXDOCTAG(label, i, &from, &to, &type, path, 0), 0) << i;
        out.push_back({from, to, path});
    }
    return out;
}

} // namespace

TEST_F(DocDb, AddFileFromOutsideCopiesItOnce) {
    const DWORD label = new_doc();
    write_image("C:\\IN\\A.DCX", 3);
    // A range of 0, 0 takes the whole file, here pages 1..3.
    ASSERT_EQ(ADDFAXFILEEXT(label, 3, "C:\\IN\\A.DCX", 0, 0, 0), 0);
    FaxDocRecord d = fax(label);
    // The unary plus here and below hands the macro a promoted copy, since its parameters are
    // references and would otherwise bind to the record's field itself.
    ASSERT_EQ(+d.wDocs, 1);
    EXPECT_EQ(+d.wPages, 3);
    EXPECT_EQ(+d.DocTags[0].wFrom, 1);
    EXPECT_EQ(+d.DocTags[0].wTo, 3);
    KsxDocRecord k = page_file(d.DocTags[0].dwLabel);
    EXPECT_EQ(std::string(k.szKsxName), std::string(k.szLabelName) + ".dcx");
    EXPECT_STREQ(k.szSrcFile, "C:\\IN\\A.DCX");
    EXPECT_TRUE(exists(doc(k.szKsxName)));
    EXPECT_TRUE(exists(doc(k.szTnvName)));
    EXPECT_EQ(+k.wAccess, 1);

    // The same source in other letter case must lead to the existing page file: its link count
    // goes from 1 to 2 and no second copy is made. The range 2..9 is cut to 2..3, so two pages
    // join the first three and the document has 5.
    ASSERT_EQ(ADDFAXFILEEXT(label, 3, "c:\\in\\a.dcx", 2, 9, 0), 0);
    d = fax(label);
    ASSERT_EQ(+d.wDocs, 2);
    EXPECT_EQ(+d.DocTags[1].dwLabel, +k.dwLabel);
    EXPECT_EQ(+d.DocTags[1].wFrom, 2);
    EXPECT_EQ(+d.DocTags[1].wTo, 3); // beyond the file's last page
    EXPECT_EQ(+d.wPages, 5);
    EXPECT_EQ(+page_file(k.dwLabel).wAccess, 2);
}

TEST_F(DocDb, AddFileInsideKeepsItsName) {
    const DWORD label = new_doc();
    // The image already lies where page files are kept, so it is linked under its own name: there
    // is no numbered copy and the source path stays empty.
    write_image(doc("SCAN.TIF"), 2);
    ASSERT_EQ(ADDFAXFILEEXT(label, 5, doc("SCAN.TIF").c_str(), 0, 0, 0), 0);
    const KsxDocRecord k = page_file(fax(label).DocTags[0].dwLabel);
    EXPECT_STREQ(k.szKsxName, "SCAN.TIF");
    EXPECT_STREQ(k.szSrcFile, "");
    // The bare name finds the page file made by the call before. That gives a second link to one
    // file and 2 + 2 = 4 pages.
    ASSERT_EQ(ADDFAXFILE(label, "SCAN.TIF", 0), 0);
    EXPECT_EQ(+page_file(k.dwLabel).wAccess, 2);
    EXPECT_EQ(+fax(label).wPages, 4);
}

TEST_F(DocDb, AddFileRejectsBadRangesAndFiles) {
    const DWORD label = new_doc();
    write_image("C:\\IN\\B.DCX", 3);
    struct Case {
        const char* file;
        int16_t from, to;
    };
    const Case cases[] = {
        {"C:\\IN\\B.DCX", 4, 0},    // first page after the last
        {"C:\\IN\\B.DCX", 3, 2},    // first after the end of the range
        {"C:\\IN\\NONE.DCX", 0, 0}, // no such file
    };
    // Each refused call must leave the document as it was, so both counts are read again after
    // every case and not only at the end.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(ADDFAXFILEEXT(label, 3, c.file, c.from, c.to, 0), FAXDOC_NOT_FOUND)
            << "case " << i;
        const FaxDocRecord d = fax(label);
        EXPECT_EQ(+d.wDocs, 0) << "case " << i;
        EXPECT_EQ(+d.wPages, 0) << "case " << i;
    }
    KsxDocRecord k{};
    // The lookup by source shows that the refused calls left no page file record behind, which a
    // check of the document alone would miss.
    EXPECT_FALSE(find_ksx_by_source("C:\\IN\\B.DCX", &k, 0));
    // Here the file and range are good and only the document label is unknown.
    EXPECT_EQ(ADDFAXFILEEXT(12345, 3, "C:\\IN\\B.DCX", 0, 0, 0), FAXDOC_NOT_FOUND);
}

// A page file removed with its last link stays in the table until a pack; adding the same
// source again must make a new page file, not link the removed one whose file is gone.
TEST_F(DocDb, RemovedPageFileIsNotReusedBySourcePath) {
    const DWORD first = new_doc();
    write_image("C:\\IN\\C.DCX", 2);
    ASSERT_EQ(ADDFAXFILEEXT(first, 3, "C:\\IN\\C.DCX", 0, 0, 0), 0);
    const DWORD old_file = fax(first).DocTags[0].dwLabel;
    // This document held the only link, so deleting it takes the page file along; its label was
    // read beforehand because the record can't be asked afterwards.
    ASSERT_EQ(DELETEFAXDOC(first, 0), 0);

    const DWORD second = new_doc();
    ASSERT_EQ(ADDFAXFILEEXT(second, 3, "C:\\IN\\C.DCX", 0, 0, 0), 0);
    const KsxDocRecord k = page_file(fax(second).DocTags[0].dwLabel);
    // A different label and a link count of 1 prove that a new record was made. The checks below
    // show that its file is there and that its last page can be found.
    EXPECT_NE(+k.dwLabel, old_file);
    EXPECT_EQ(+k.wAccess, 1);
    EXPECT_TRUE(exists(doc(k.szKsxName)));
    char path[81] = {};
    int16_t in_file = 0, type = 0;
    EXPECT_EQ(GETFAXPAGEFILE(second, 2, &in_file, &type, path, 0), 0);
}

// Type 1 is the odd case: it is stored with the .ksx extension but gets no thumbnail file.
TEST_F(DocDb, EachImageTypeGetsItsNameAndThumbnail) {
    struct Case {
        int16_t type;
        const char* source;
        const char* ext;
        bool thumbnail;
    };
    const Case cases[] = {
        {0, "C:\\IN\\T.KSX", ".ksx", true}, {2, "C:\\IN\\T.BMP", ".bmp", true},
        {3, "C:\\IN\\T.DCX", ".dcx", true}, {4, "C:\\IN\\T.PCX", ".pcx", true},
        {5, "C:\\IN\\T.TIF", ".tif", true}, {1, "C:\\IN\\T.XXX", ".ksx", false},
    };
    // All six files go into one document, so the file of case i is found through doc tag i.
    const DWORD label = new_doc();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        write_image(c.source, 1);
        ASSERT_EQ(ADDFAXFILEEXT(label, c.type, c.source, 0, 0, 0), 0) << "case " << i;
        const FaxDocRecord d = fax(label);
        DocTag t{};
        ASSERT_EQ(get_doctag(d, int(i), &t, 0), 0);
        const KsxDocRecord k = page_file(t.dwLabel);
        EXPECT_EQ(std::string(k.szKsxName), std::string(k.szLabelName) + c.ext) << "case " << i;
        EXPECT_EQ(+k.wType, c.type) << "case " << i;
        EXPECT_EQ(exists(doc(k.szTnvName)), c.thumbnail) << "case " << i;
    }
}

TEST_F(DocDb, InstallModeMakesNoThumbnails) {
    SETINSTALLFLAG(1);
    const DWORD label = new_doc();
    write_image("C:\\IN\\I.DCX", 1);
    ASSERT_EQ(ADDFAXFILEEXT(label, 3, "C:\\IN\\I.DCX", 0, 0, 0), 0);
    const KsxDocRecord k = page_file(fax(label).DocTags[0].dwLabel);
    // In install mode the record names no thumbnail at all; it isn't just that the file is absent.
    EXPECT_STREQ(k.szTnvName, "");
    SETINSTALLFLAG(0);
}

// The document's pages run on across its tags. The first tag gives pages 1..3, the second gives
// file pages 2..6 as pages 4..8. So page 4 is file page 2, page 8 is file page 6, and both 9 and 0
// lie outside.
TEST_F(DocDb, PageOfADocumentAcrossFiles) {
    const DWORD label = new_doc();
    write_image("C:\\IN\\A.DCX", 3);
    write_image("C:\\IN\\B.DCX", 6);
    ASSERT_EQ(ADDFAXFILEEXT(label, 3, "C:\\IN\\A.DCX", 1, 3, 0), 0);
    ASSERT_EQ(ADDFAXFILEEXT(label, 3, "C:\\IN\\B.DCX", 2, 6, 0), 0);
    const FaxDocRecord d = fax(label);
    const std::string a = doc(page_file(d.DocTags[0].dwLabel).szKsxName);
    const std::string b = doc(page_file(d.DocTags[1].dwLabel).szKsxName);
    struct Case {
        int16_t page;
        int16_t result, in_file;
        std::string file;
    };
    const Case cases[] = {
        {1, 0, 1, a},
        {3, 0, 3, a},
        {4, 0, 2, b},
        {8, 0, 6, b},
        {9, FAXDOC_NOT_FOUND, 0, ""},
        {0, FAXDOC_NOT_FOUND, 0, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        int16_t in_file = 0, type = 0;
        char path[81] = {};
        EXPECT_EQ(GETFAXPAGEFILE(label, c.page, &in_file, &type, path, 0), c.result)
            << "case " << i;
        // The output values are compared only for pages that exist; for the others the result code
        // alone is checked.
        if (c.result == 0) {
            EXPECT_EQ(in_file, c.in_file) << "case " << i;
            EXPECT_EQ(std::string(path), c.file) << "case " << i;
        }
    }
}

// The source has five pages: 1..2 from the first file and 3..5 from the second. Copying makes new
// doc tags that link the same page files, so the test follows both the order of the tags and the
// link counts.
TEST_F(DocDb, CopyPagesAppendsAndInserts) {
    const DWORD src = new_doc();
    write_image("C:\\IN\\S1.DCX", 2);
    write_image("C:\\IN\\S2.DCX", 3);
    ASSERT_EQ(ADDFAXFILEEXT(src, 3, "C:\\IN\\S1.DCX", 0, 0, 0), 0);
    ASSERT_EQ(ADDFAXFILEEXT(src, 3, "C:\\IN\\S2.DCX", 0, 0, 0), 0);
    const DWORD dst = new_doc();
    write_image("C:\\IN\\D.DCX", 5);
    ASSERT_EQ(ADDFAXFILEEXT(dst, 3, "C:\\IN\\D.DCX", 0, 0, 0), 0);
    const std::vector<Tag> s = tags_of(src);
    const std::string d1 = tags_of(dst)[0].file;

    // After page 2 of a 1..5 doc tag: behind the whole tag.
    ASSERT_EQ(COPYFAXPAGES(dst, 2, src, 2, 4, 0), 0);
    // Source pages 2..4 are page 2 of the first file and pages 1..2 of the second, so one call
    // adds two tags. The target's own 1..5 tag isn't split, although the insert position lies
    // inside it.
    std::vector<Tag> want = {{1, 5, d1}, {2, 2, s[0].file}, {1, 2, s[1].file}};
    EXPECT_EQ(tags_of(dst), want);
    EXPECT_EQ(GETFAXPAGES(dst, 0), 8);

    // In front.
    ASSERT_EQ(COPYFAXPAGES(dst, 0, src, 5, 5, 0), 0);
    want.insert(want.begin(), Tag{3, 3, s[1].file});
    EXPECT_EQ(tags_of(dst), want);

    // Everything at the end.
    ASSERT_EQ(COPYFAXPAGES(dst, -1, src, 1, -1, 0), 0);
    want.push_back(s[0]);
    want.push_back(s[1]);
    EXPECT_EQ(tags_of(dst), want);
    EXPECT_EQ(GETFAXPAGES(dst, 0), 14);
    const FaxDocRecord sd = fax(src);
    // Each doc tag counts as one link. The first file has its own tag, one from the first copy and
    // one from the last, so 3; the second file also went in front, so 4.
    EXPECT_EQ(+page_file(sd.DocTags[0].dwLabel).wAccess, 3);
    EXPECT_EQ(+page_file(sd.DocTags[1].dwLabel).wAccess, 4);

    struct Case {
        int16_t after, first, last;
    };
    // In turn: the range is reversed, it starts at page 6 of 5, it ends beyond page 5, and the
    // insert position is beyond the target's 14 pages.
    const Case bad[] = {{-1, 3, 2}, {-1, 6, 6}, {-1, 1, 9}, {99, 1, 1}};
    for (size_t i = 0; i < std::size(bad); ++i) {
        EXPECT_EQ(COPYFAXPAGES(dst, bad[i].after, src, bad[i].first, bad[i].last, 0),
                  FAXDOC_NOT_FOUND)
            << "case " << i;
        // A refused copy must not leave some of its tags behind, so the full list is compared
        // after each case.
        EXPECT_EQ(tags_of(dst), want) << "case " << i;
    }
}

// Source and target are the same document, so inserting in front moves the tags still to be
// copied. Reading tag 1 after the first insert would find the first file again; the expected order
// A, B, A, B shows that this doesn't happen.
TEST_F(DocDb, CopyPagesIntoItself) {
    const DWORD label = new_doc();
    write_image("C:\\IN\\A.DCX", 2);
    write_image("C:\\IN\\B.DCX", 2);
    ASSERT_EQ(ADDFAXFILEEXT(label, 3, "C:\\IN\\A.DCX", 0, 0, 0), 0);
    ASSERT_EQ(ADDFAXFILEEXT(label, 3, "C:\\IN\\B.DCX", 0, 0, 0), 0);
    const std::vector<Tag> before = tags_of(label);
    ASSERT_EQ(COPYFAXPAGES(label, 0, label, 1, -1, 0), 0);
    const std::vector<Tag> want = {before[0], before[1], before[0], before[1]};
    EXPECT_EQ(tags_of(label), want);
}

TEST_F(DocDb, DocTagsBeyondTheTenthLiveInTheOverflowTable) {
    const DWORD label = new_doc();
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        const std::string path = "C:\\IN\\F" + std::to_string(i) + ".DCX";
        write_image(path, 2);
        ASSERT_EQ(ADDFAXFILEEXT(label, 3, path.c_str(), 0, 0, 0), 0);
        // The tenth tag still fits in the record, so no overflow table may exist yet; the two tags
        // after it create one.
        if (i == 9) {
            EXPECT_FALSE(exists(overflow_file(label)));
        }
    }
    EXPECT_TRUE(exists(overflow_file(label)));
    std::vector<Tag> tags = tags_of(label);
    ASSERT_EQ(tags.size(), 12u);

    // Pages 3..4 are the whole second tag; deleting them pulls overflow row 1 into the record.
    const KsxDocRecord second = page_file(fax(label).DocTags[1].dwLabel);
    ASSERT_EQ(DELETEFAXPAGES(label, 3, 4, 0), 0);
    tags.erase(tags.begin() + 1);
    EXPECT_EQ(tags_of(label), tags);
    EXPECT_FALSE(exists(doc(second.szKsxName)));
    // Twelve files of two pages make 24 pages, less the two deleted.
    EXPECT_EQ(GETFAXPAGES(label, 0), 22);

    // The last page of the eleventh tag, then a range over the tenth and eleventh: the
    // overflow table goes with its last row.
    ASSERT_EQ(DELETEFAXPAGES(label, 22, 22, 0), 0);
    // Eleven tags are left and the eleventh covers document pages 21..22, so losing page 22
    // shortens it to 1..1. Its row stays, and so does the overflow table.
    tags.back().to = 1;
    EXPECT_EQ(tags_of(label), tags);
    EXPECT_TRUE(exists(overflow_file(label)));
    // Page 20 is the second page of the tenth tag and page 21 is all that is left of the eleventh.
    // The first is shortened and the second removed, leaving ten tags and 22 - 1 - 2 = 19 pages.
    ASSERT_EQ(DELETEFAXPAGES(label, 20, 21, 0), 0);
    tags.pop_back();
    tags.back().to = 1;
    EXPECT_EQ(tags_of(label), tags);
    EXPECT_EQ(GETFAXPAGES(label, 0), 19);
    EXPECT_FALSE(exists(overflow_file(label)));
}

TEST_F(DocDb, DeletePagesSplitsATag) {
    const DWORD label = new_doc();
    write_image("C:\\IN\\A.DCX", 5);
    ASSERT_EQ(ADDFAXFILEEXT(label, 3, "C:\\IN\\A.DCX", 0, 0, 0), 0);
    const std::string a = tags_of(label)[0].file;
    // Cutting 2..3 out of 1..5 leaves two pieces, 1..1 and 4..5. The second piece is a tag of its
    // own, so the page file now has two links although nothing was added.
    ASSERT_EQ(DELETEFAXPAGES(label, 2, 3, 0), 0);
    const std::vector<Tag> want = {{1, 1, a}, {4, 5, a}};
    EXPECT_EQ(tags_of(label), want);
    EXPECT_EQ(+page_file(fax(label).DocTags[0].dwLabel).wAccess, 2);
    EXPECT_EQ(GETFAXPAGES(label, 0), 3);
    // Both ranges are refused: the first is reversed and the second ends beyond the three pages
    // left.
    EXPECT_EQ(DELETEFAXPAGES(label, 3, 2, 0), FAXDOC_NOT_FOUND);
    EXPECT_EQ(DELETEFAXPAGES(label, 1, 9, 0), FAXDOC_NOT_FOUND);
}

TEST_F(DocDb, CompressTouchesEachKsxFileOnce) {
    const DWORD label = new_doc();
    write_image("C:\\IN\\K.KSX", 2);
    write_image("C:\\IN\\D.DCX", 1);
    ASSERT_EQ(ADDFAXFILEEXT(label, 0, "C:\\IN\\K.KSX", 0, 0, 0), 0);
    ASSERT_EQ(ADDFAXFILEEXT(label, 3, "C:\\IN\\D.DCX", 0, 0, 0), 0);
    // A second tag on the same .ksx file. The document now has three tags but only one file of
    // that type, and compressing must reach it once, not once per tag.
    ASSERT_EQ(ADDFAXFILEEXT(label, 0, "C:\\IN\\K.KSX", 2, 2, 0), 0);
    ASSERT_EQ(COMPRESSFAX(0, label, 1), 0);
    ASSERT_EQ(compressed_.size(), 1u);
    EXPECT_EQ(compressed_[0], tags_of(label)[0].file);
    // The status bit follows the last argument of the call: 1 sets it and 0 clears it again below.
    EXPECT_EQ(GETFAXSTATUS(label, 0) & FAXDOC_IMPLODED, FAXDOC_IMPLODED);
    ASSERT_EQ(COMPRESSFAX(0, label, 0), 0);
    EXPECT_EQ(GETFAXSTATUS(label, 0) & FAXDOC_IMPLODED, 0);
    EXPECT_EQ(COMPRESSFAX(0, 4242, 1), FAXDOC_NOT_FOUND);
}

TEST_F(DocDb, BrokenDocTagEndsTheTaskWithTheAssertionBox) {
    const DWORD label = new_doc_with_file(3);
    FaxDocRecord d = fax(label);
    d.DocTags[0].wFrom = 3;
    d.DocTags[0].wTo = 1;
    // Writing the record directly gets a reversed range, 3..1, into the table, so that the page
    // lookup is what meets it.
    ASSERT_EQ(access_doc(Op::Write, &d, label, 0, "Label+", 0), 0);
    int16_t in_file = 0, type = 0;
    char path[81] = {};
    // The assertion ends the task by throwing, so the call never returns a result code; the box it
    // showed first is then checked by caption and full text.
    EXPECT_THROW(GETFAXPAGEFILE(label, 1, &in_file, &type, path, 0), kestro::task::Killed);
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back().caption, "ASSERTION FAILED");
    EXPECT_EQ(boxes_.back().text, +"Expression dt.wTo >= dt.wFrom, File xfaxdoc, Line 198\n");
}

// A record that counts more doc tags than its tables hold gives errors and creates nothing.
TEST_F(DocDb, DamagedDocTagCountGivesErrors) {
    // The count says 12, but only the record's own tags are filled in and there is no overflow
    // table for the last two. Each tag is a copy of the first with two pages, so the tables really
    // hold 20 pages although wPages says 30.
    const DWORD label = new_doc_with_file(2);
    FaxDocRecord d = fax(label);
    d.wDocs = 12;
    for (int i = 1; i < FAXDOC_RECORD_TAGS; ++i)
        d.DocTags[i] = d.DocTags[0];
    d.wPages = 30;
    ASSERT_EQ(access_doc(Op::Write, &d, label, 0, "Label+", 0), 0);
    // Index 11 lies beyond the record's tags, so this lookup needs the overflow table that isn't
    // there.
    EXPECT_EQ(GETFAXDOCTAG(label, 11, nullptr, nullptr, nullptr, nullptr, 0), FAXDOC_NOT_FOUND);
    int16_t in_file = 0, type = 0;
    char path[81] = {};
    // Page 21 would need the eleventh tag and fails, while page 20 is the last one the record's
    // own tags cover and is still found.
    EXPECT_EQ(GETFAXPAGEFILE(label, 21, &in_file, &type, path, 0), FAXDOC_NOT_FOUND);
    EXPECT_EQ(GETFAXPAGEFILE(label, 20, &in_file, &type, path, 0), 0);
    EXPECT_FALSE(exists(overflow_file(label)));
    // Deleting must still succeed with the wrong count, otherwise a damaged document could not be
    // got rid of.
    EXPECT_EQ(DELETEFAXDOC(label, 0), 0);
    EXPECT_FALSE(exists(overflow_file(label)));
}

// The assertion box ends the program whose call found the damage; the desktop goes on.
TEST_F(DocDb, AssertionEndsOnlyTheCallingTask) {
    const DWORD label = new_doc_with_file(3);
    FaxDocRecord d = fax(label);
    d.DocTags[0].wFrom = 3;
    d.DocTags[0].wTo = 1;
    ASSERT_EQ(access_doc(Op::Write, &d, label, 0, "Label+", 0), 0);
    // The test itself becomes a task, so that there is a second one to survive when the viewer
    // ends.
    kestro::task::attach("desktop");
    bool returned = false;
    // The lambda holds references to locals of the test, which is fine because run_until_idle
    // below runs the viewer before they go out of scope.
    const HTASK viewer = kestro::task::start("viewer", [&] {
        int16_t in_file = 0, type = 0;
        char path[81] = {};
        GETFAXPAGEFILE(label, 1, &in_file, &type, path, 0);
        returned = true;
    });
    kestro::task::run_until_idle();
    // The flag would be set by the statement after the failing call, so false shows that the call
    // never came back.
    EXPECT_FALSE(returned);
    EXPECT_FALSE(IsTask(viewer));
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back().caption, "ASSERTION FAILED");
    // The doc tag is still reversed at this point; asking for the page count alone doesn't trip
    // the assertion.
    EXPECT_EQ(GETFAXPAGES(label, 0), 3); // the desktop's own calls still work
    kestro::task::detach();
}
