/*
 * Tests the bookkeeping of a received fax: RxBook takes modem lines and page data and builds the
 * page table that goes into the file header. A page is opened with StartPage, its bytes run
 * through the book's own scan and are then added to its length, and ClosePage completes it. Finish
 * hands out the table, which one test also writes to a header image and reads back.
 */
#include "ksmodem.h"
#include "rxbook.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ksmodem3;

namespace {

// Feeds modem bytes of one page (most significant bit first) as the receive engine stores them.
void ReceivePage(RxBook& book, std::vector<uint8_t> bytes) {
    StoreSendFaxData(bytes, false, book.scan);
    book.AddBytes(LONG(bytes.size()));
}

std::vector<uint8_t> ModemPage(int rows) {
    // Rows of EOL + all white, then the return to control, as the modem sends them.
    const uint8_t row[] = {0x00, 0x28, 0x9B, 0x15, 0x00};
    std::vector<uint8_t> v;
    for (int r = 0; r < rows; ++r)
        v.insert(v.end(), std::begin(row), std::end(row));
    v.insert(v.end(), kEndOfPageBlock.begin(), kEndOfPageBlock.end());
    for (auto& b : v)
        b = ReverseBits(b);
    return v;
}

} // namespace

// The lines are noted before the first page opens, and the resolution then holds for both pages.
// In the third case the plain "CONNECT 9600" does not cancel the fine setting from the earlier
// line.
TEST(SendFaxRxBook, ResolutionOfTheFile) {
    struct Case {
        std::vector<const char*> lines;
        bool fine;
    } cases[] = {
        {{"FAX", "TSI = 1234", "CONNECT 9600"}, false},
        {{"FAX", "CONNECT 4800/FAX-FINE"}, true},
        {{"+FDCS 1,5,0,2", "CONNECT 9600"}, true},
        {{"CONNECT 9600/FAX"}, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        RxBook book;
        for (auto* l : cases[i].lines)
            book.NoteLine(l);
        ASSERT_EQ(book.StartPage(true), 0);
        ReceivePage(book, ModemPage(3));
        ASSERT_TRUE(book.ClosePage()) << "case " << i;
        ASSERT_EQ(book.StartPage(false), 0);
        ReceivePage(book, ModemPage(2));
        ASSERT_TRUE(book.ClosePage()) << "case " << i;

        // Through the header as written to the file and read back.
        BYTE image[KSX_HEADER_SIZE];
        ASSERT_EQ(SETKSXPAGEINFO(const_cast<KsxPageTable*>(&book.Finish()), image), PAGEINFO_OK);
        // Starts zeroed, so any count or flag found below must have come from the image.
        KsxPageTable back{};
        ASSERT_EQ(GETKSXPAGEINFO(&back, image), PAGEINFO_OK);
        EXPECT_EQ(back.page_count, 2) << "case " << i;
        EXPECT_EQ(bool(back.header_flags & KSXHDR_FINE), cases[i].fine) << "case " << i;
        for (int p = 0; p < 2; ++p)
            EXPECT_EQ(bool(back.page_flags[p] & KSXPAGE_FINE), cases[i].fine)
                << "case " << i << " page " << p;
    }
}

TEST(SendFaxRxBook, PagesFollowOneAnother) {
    RxBook book;
    ASSERT_EQ(book.StartPage(true), 0);
    book.FirstData(5);              // bytes that came with the CONNECT line
    // A refused close leaves the page open: data continues below without another StartPage, and
    // the five early bytes still count in the page's length and in the offset of the second page.
    EXPECT_FALSE(book.ClosePage()); // nothing beyond them yet
    const auto first = ModemPage(4);
    ReceivePage(book, first);
    ASSERT_TRUE(book.scan.PageEnded());
    ASSERT_TRUE(book.ClosePage());
    ASSERT_EQ(book.StartPage(false), 0);
    const auto second = ModemPage(1);
    ReceivePage(book, second);
    ASSERT_TRUE(book.ClosePage());

    const auto& t = book.Finish();
    EXPECT_EQ(t.page_count, 2);
    EXPECT_EQ(t.data_offset[0], KSX_HEADER_SIZE);
    EXPECT_EQ(t.stored_length[0], LONG(first.size() + 5));
    EXPECT_EQ(t.data_offset[1], LONG(KSX_HEADER_SIZE + first.size() + 5));
    EXPECT_EQ(t.stored_length[1], LONG(second.size()));
    EXPECT_EQ(t.height[0], 4 + 6);
    // Seven rather than 17 shows that the EOL count starts afresh with the second page.
    EXPECT_EQ(t.height[1], 1 + 6);
    EXPECT_EQ(t.width[1], 1728);
}

// StartPage alone takes up a table entry, with no data or close needed. The first call and the
// loop fill all KSX_MAX_PAGES entries; the next call returns an error and leaves the count
// unchanged.
TEST(SendFaxRxBook, NoPageBeyondTheHeadersRoom) {
    RxBook book;
    ASSERT_EQ(book.StartPage(true), 0);
    for (int p = 1; p < KSX_MAX_PAGES; ++p)
        ASSERT_EQ(book.StartPage(false), 0);
    EXPECT_EQ(book.StartPage(false), ModemErrorCode::WriteFaxFile);
    EXPECT_EQ(book.table.page_count, KSX_MAX_PAGES);
}
