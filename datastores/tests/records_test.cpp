// Row formats, names and the label order of the document tables.
#include <cstring>
#include <string>

#include "docdb_fixture.h"

using namespace kestro::docdb;

// Names are the label padded with zeros to eight digits plus an extension by type. Types 0, 1 and
// the unknown 9 all end in .ksx, and 99999999 is the largest label that fills exactly eight
// digits.
TEST(PageFileNames, ByType) {
    struct Case {
        DWORD label;
        WORD type;
        const char* ksx;
    };
    const Case cases[] = {
        {7, 3, "00000007.dcx"},  {7, 1, "00000007.ksx"},        {7, 9, "00000007.ksx"},
        {7, 0, "00000007.ksx"},  {12, 2, "00000012.bmp"},       {12, 4, "00000012.pcx"},
        {12, 5, "00000012.tif"}, {99999999, 3, "99999999.dcx"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        KsxDocRecord r{};
        r.dwLabel = cases[i].label;
        r.wType = cases[i].type;
        MAKEKSXNAME(&r);
        EXPECT_STREQ(r.szKsxName, cases[i].ksx) << "case " << i;
        // The first eight characters of the expected name are its digits, so the other two names
        // are derived from the same case.
        EXPECT_EQ(std::string(r.szTnvName), std::string(cases[i].ksx, 8) + ".tnv") << "case " << i;
        EXPECT_EQ(std::string(r.szLabelName), std::string(cases[i].ksx, 8)) << "case " << i;
    }
}

// The sign is that of the row against the key. Labels are aligned right, so text order is number
// order: in "        10" and "         9" the first difference is '1' against a blank, which puts
// 10 after 9.
TEST(LabelSearch, ComparesTexts) {
    struct Case {
        const char* key;
        const char* row;
        int sign;
    };
    const Case cases[] = {
        {"         7", "         7", 0},
        {"         7", "         8", 1},  // key before the row
        {"        10", "         9", -1}, // key after the row
        {"         7", "        7 ", 1},  // no blanks are trimmed
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int16_t c =
            BINARYSEARCHFINDLABEL(cases[i].row, 0, reinterpret_cast<LPARAM>(cases[i].key), 1);
        // Reduces the result to -1, 0 or 1, because only its sign matters.
        EXPECT_EQ((c > 0) - (c < 0), cases[i].sign) << "case " << i;
    }
}

namespace {

// The vector's address travels through the data parameter; returning 0 lets the enumeration go on
// to the next row.
int16_t CALLBACK collect_text(const char* text, int16_t, LPARAM data, LONG) {
    reinterpret_cast<std::vector<std::string>*>(data)->push_back(text);
    return 0;
}

} // namespace

TEST_F(DocDb, RowsHoldRightAlignedLabelsAndWholeRecords) {
    for (int i = 0; i < 7; ++i)
        new_doc();
    FaxDocRecord r{};
    r.FaxLabel = 7;
    ASSERT_EQ(GETFAXDOC(7, &r, 0), 0);
    r.wAccess = 3;
    // Values at the upper end of their types: 65535 fills a 16-bit field, and the label 4000000000
    // doesn't fit a signed 32-bit one.
    r.wPages = 65535;
    r.wStatus = FAXDOC_SENT | FAXDOC_IN_USE;
    r.wDocs = 2;
    r.DocTags[1] = {2, 9, 4000000000u};
    std::strcpy(r.szCorrespond, "Someone");
    ASSERT_EQ(access_doc(Op::Write, &r, 7, 0, "Label+", 0), 0);
    const FaxDocRecord row = row_of(7);
    // Compares every byte of the record, so a field lost or moved in the row format shows up even
    // if it isn't named here.
    EXPECT_EQ(std::memcmp(&r, &row, sizeof r), 0);

    Table t;
    ASSERT_EQ(open_doc_table(t, 0), 0);
    std::vector<std::string> texts;
    LONG count = 0;
    ASSERT_EQ(DENUMENTRIES(t.get(), collect_text, "Label+", "LABEL",
                           reinterpret_cast<LPARAM>(&texts), &count, 0),
              0);
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[6], "         7");
}
