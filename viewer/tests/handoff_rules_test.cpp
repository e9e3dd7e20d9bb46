/*
 * Checks the rules for handing pages to printing, sending and text recognition, all of them
 * functions of plain values. The print, send and recognition tests give page flags or a source
 * description and compare the resulting plan: whether a new document or temporary file is needed
 * and where printing starts. The last test covers the naming of temporary files, with a
 * stand-alone predicate in place of the disk.
 */
#include "cmdstate.h"
#include "handoff.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace kestro::viewer;

constexpr int KSX = 0, BMP = 2, DCX = 3;

TEST(HandoffRules, SendWritesInTheModemsFileType) {
    // Modem kinds 0 to 2 take KSX and 3 takes DCX; 4, 5 and a negative kind give -1, meaning no
    // file type.
    const int want[] = {KSX, KSX, KSX, DCX, -1, -1};
    for (int m = 0; m < 6; ++m)
        EXPECT_EQ(send_file_type(m), want[m]) << m;
    EXPECT_EQ(send_file_type(-1), -1);
}

TEST(HandoffRules, WhatPrintAndSendHandOn) {
    const uint16_t E = PV_EDITED, C = PV_CACHED, T = 2; // T: turned half way
    struct Case {
        const char* what;
        std::vector<uint16_t> wanted;
        unsigned covers;
        bool fax_document;
        PrintPlan print;
        SendPlan send;
    };
    // A single unchanged cover is passed on separately, so printing starts at page 2, even when
    // the cover is the only page. An edited cover or a second one cannot be passed that way: the
    // print plan then makes a new document from page 1.
    const Case cases[] = {
        {"unchanged document", {0, 0}, 0, true, {false, 1, false}, {false, false}},
        {"unchanged plain file", {0, 0}, 0, false, {false, 1, false}, {true, false}},
        {"edited page", {0, E}, 0, true, {true, 1, false}, {true, true}},
        {"cached page of a file", {C, 0}, 0, false, {true, 1, false}, {true, true}},
        {"turned page", {T, 0}, 0, true, {true, 1, false}, {true, true}},
        {"reversed page", {PV_REVERSED}, 0, true, {true, 1, false}, {true, true}},
        {"one cover, unchanged", {0, 0, 0}, 1, true, {false, 2, true}, {false, false}},
        {"one cover, edited page", {0, E, 0}, 1, true, {true, 2, true}, {true, true}},
        {"edited cover: into the document", {E, 0}, 1, true, {true, 1, false}, {false, false}},
        {"two covers: into the document", {0, 0, 0}, 2, true, {true, 1, false}, {false, false}},
        {"only a cover", {0}, 1, false, {false, 2, true}, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PrintPlan p = print_plan(c.wanted, c.covers);
        EXPECT_EQ(p.new_document, c.print.new_document);
        EXPECT_EQ(p.first, c.print.first);
        EXPECT_EQ(p.pass_cover, c.print.pass_cover);
        // Only the send plan depends on fax_document: an unchanged plain file needs a new document
        // but no pages written, an unchanged fax document neither.
        const SendPlan s = send_plan(c.wanted, c.covers, c.fax_document);
        EXPECT_EQ(s.new_document, c.send.new_document);
        EXPECT_EQ(s.write, c.send.write);
    }
}

TEST(HandoffRules, RecognizeNeedsATemporaryFile) {
    struct Case {
        const char* what;
        OcrSource s;
        bool temp;
    };
    // The first row needs no temporary file, and the next three each change one field of it. The
    // last row shows that an edit counts for a document but not for a plain file, which is read as
    // stored.
    const Case cases[] = {
        {"document in one plain KSX file", {true, false, false, false, KSX, false}, false},
        {"document with an edited page", {true, true, false, false, KSX, false}, true},
        {"document of two page files", {true, false, true, false, KSX, false}, true},
        {"document with a BMP page", {true, false, false, true, KSX, false}, true},
        {"imploded KSX file", {false, false, false, false, KSX, true}, true},
        {"BMP file", {false, false, false, false, BMP, false}, true},
        {"edited plain DCX file: as stored", {false, true, false, false, DCX, false}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ocr_needs_temporary(c.s), c.temp) << c.what;
    const int orientation[] = {1, 2, 3, 4};
    // The extra flags must not disturb the result: orientation 2 with both set still gives 3.
    for (uint16_t o = 0; o < 4; ++o)
        EXPECT_EQ(ocr_orientation(uint16_t(o | PV_EDITED | PV_HEADER_ORIENTATION)), orientation[o]);
}

TEST(HandoffRules, TemporaryNamesAreFree) {
    std::set<std::string> taken;
    auto is_taken = [&](const std::string& p) { return taken.count(p) > 0; };
    EXPECT_EQ(temporary_name("C:\\DOC\\", 12, 27, 13, 5, is_taken), "C:\\DOC\\12271305.TMP");
    // With 05 and 06 taken, the last pair of digits counts up to 07, the first free name.
    taken = {"C:\\DOC\\12271305.TMP", "C:\\DOC\\12271306.TMP"};
    EXPECT_EQ(temporary_name("C:\\DOC\\", 12, 27, 13, 5, is_taken), "C:\\DOC\\12271307.TMP");
    EXPECT_EQ(temporary_name("C:\\DOC\\", 1, 2, 3, 99, is_taken), "C:\\DOC\\01020399.TMP");
    // When every name is taken the search has to end, and it reports this with an empty string.
    EXPECT_EQ(temporary_name("C:\\DOC\\", 1, 2, 3, 99, [](const std::string&) { return true; }),
              "");
}

} // namespace
