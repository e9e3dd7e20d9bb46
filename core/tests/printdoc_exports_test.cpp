/*
 * Takes print documents through the exported calls: a document is created as a global memory
 * block, filled, queried and freed by its handle. The calls leave the block unlocked, and a bit in
 * its control word decides whether FREEPRINTDOC really frees it. Handles that do not lead to a
 * large enough block are refused.
 */
#include <kernel.h>
#include <ksprtdoc.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PrintDoc, CreateFillAndRead) {
    const HGLOBAL doc = CREATEPRINTDOC(3);
    ASSERT_NE(doc, 0);
    // A header of 90 bytes and four items of 170: the three asked for and a spare one.
    EXPECT_EQ(GlobalSize(doc), 770u);
    EXPECT_NE(GlobalFlags(doc) & GMEM_DDESHARE, 0);
    // Index -1 asks for the number of items, so the output pointers may be null.
    EXPECT_EQ(QUERYPRINTITEM(doc, -1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(QUERYPRINTDOCPAGE(doc), 0);
    char source[80] = "untouched";
    EXPECT_EQ(QUERYPRINTDOCSOURCE(doc, source, 80), 1);
    EXPECT_STREQ(source, "");

    EXPECT_EQ(SETPRINTDOCCONTROL(doc, PRINTDOC_FREE_AFTER_USE), 1);
    EXPECT_EQ(SETPRINTDOCCOPIES(doc, 2), 1);
    EXPECT_EQ(SETPRINTDOCSOURCE(doc, "Fax Manager"), 1);
    // 80 characters leave no room for the terminator. The call still returns 1 but keeps the
    // earlier text, as the query below shows.
    EXPECT_EQ(SETPRINTDOCSOURCE(doc, std::string(80, 'x').c_str()), 1);
    EXPECT_EQ(SETPRINTITEM(doc, 0, 1001, nullptr, nullptr, 1, 4, PRINTDOC_FAX_DOCUMENT_TYPE), 1);
    EXPECT_EQ(SETPRINTITEM(doc, 1, 0, "C:\\KS\\COVER.KSX", "C:\\FAX\\A.DCX", 2, 2, 4), 1);
    EXPECT_EQ(SETPRINTITEM(doc, 4, 0, nullptr, "C:\\X", 1, 1, 4), 0); // past the spare item
    // Pages 1 to 4 and page 2 alone make 4 + 1 = 5; the refused item adds nothing.
    EXPECT_EQ(QUERYPRINTDOCPAGE(doc), 5);
    EXPECT_EQ(QUERYPRINTDOCCOPIES(doc), 2);
    EXPECT_EQ(QUERYPRINTDOCCONTROL(doc), PRINTDOC_FREE_AFTER_USE);
    EXPECT_EQ(QUERYPRINTDOCSOURCE(doc, source, 80), 1);
    EXPECT_STREQ(source, "Fax Manager");

    LONG label = 0;
    char cover[80], page[80];
    int16_t from = 0, to = 0, type = 0;
    EXPECT_EQ(QUERYPRINTITEM(doc, 1, &label, cover, page, 80, &from, &to, &type), 1);
    EXPECT_STREQ(page, "C:\\FAX\\A.DCX");
    EXPECT_STREQ(cover, "C:\\KS\\COVER.KSX");
    EXPECT_EQ(label, 0);
    EXPECT_EQ(from, 2);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(QUERYPRINTITEM(doc, 0, &label, cover, page, 80, &from, &to, &type), 1);
    EXPECT_EQ(label, 1001);
    EXPECT_STREQ(page, "");
    EXPECT_EQ(to, 4);

    // The block is unlocked between calls, so the print manager can free it.
    EXPECT_EQ(GlobalFlags(doc) & GMEM_LOCKCOUNT, 0);
    // As with GlobalFree, 0 means freed and the handle itself means not freed. It works here
    // because PRINTDOC_FREE_AFTER_USE was set above.
    EXPECT_EQ(FREEPRINTDOC(doc), 0);
    EXPECT_EQ(GlobalSize(doc), 0u);
}

TEST(PrintDoc, CreatorKeepsABlockWithoutTheFreeBit) {
    const HGLOBAL doc = CREATEPRINTDOC(1);
    ASSERT_NE(doc, 0);
    // Without the bit the block stays, and whoever created it has to call GlobalFree.
    EXPECT_NE(FREEPRINTDOC(doc), 0);
    EXPECT_EQ(GlobalSize(doc), PrintDocSize(1));
    EXPECT_EQ(GlobalFlags(doc) & GMEM_LOCKCOUNT, 0);
    EXPECT_EQ(GlobalFree(doc), 0);
}

TEST(PrintDoc, BadHandles) {
    const HGLOBAL tiny = GlobalAlloc(GMEM_MOVEABLE, 10); // smaller than a header
    const HGLOBAL handles[] = {0, 0xFFFF, 0x1234, tiny};
    for (size_t i = 0; i < std::size(handles); ++i) {
        const HGLOBAL h = handles[i];
        char buf[80];
        EXPECT_EQ(SETPRINTITEM(h, 0, 0, nullptr, "A", 1, 1, 1), 0) << "case " << i;
        EXPECT_EQ(SETPRINTDOCCOPIES(h, 1), 0) << "case " << i;
        EXPECT_EQ(SETPRINTDOCSOURCE(h, "x"), 0) << "case " << i;
        EXPECT_EQ(QUERYPRINTITEM(h, -1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0)
            << "case " << i;
        EXPECT_EQ(QUERYPRINTDOCCOPIES(h), 0) << "case " << i;
        EXPECT_EQ(QUERYPRINTDOCSOURCE(h, buf, 80), 0) << "case " << i;
        // For handle 0 this is also the value that means success, so the result alone does not
        // tell the two apart.
        EXPECT_EQ(FREEPRINTDOC(h), h) << "case " << i;
    }
    EXPECT_EQ(CREATEPRINTDOC(-1), 0);
    GlobalFree(tiny);
}

} // namespace
