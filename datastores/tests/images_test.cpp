// Documents over real image files of the image library.
#include <string>
#include <vector>

#include "docdb_fixture.h"
#include "kernel.h"
#include "ksimgio.h"

using namespace kestro::docdb;

namespace {

// Writes `pages` equal pages. A row of 1728 pixels at one bit each takes 216 bytes, so 24 rows
// need 216 * 24 = 5184 bytes. Pages are numbered from 1, and each is closed before the next one
// opens.
void make_image(const char* path, SHORT type, int pages) {
    FaxFileInfo info{'0', 0, 0};
    FAXFILEHANDLE h = OPENFAXFILE(path, FAXOPEN_CREATE, &info, type);
    ASSERT_NE(h, 0) << path;
    std::vector<BYTE> rows(216 * 24, 0xFF);
    for (size_t i = 0; i < rows.size(); i += 5)
        rows[i] = 0x0F;
    for (int p = 1; p <= pages; ++p) {
        FaxPageInfo pi{1728, 24, 0, 0};
        ASSERT_NE(OPENPAGEFAXFILE(h, SHORT(p), 0, &pi, type), -1);
        ASSERT_NE(WRITEBMPFAXFILE(h, rows.data(), WORD(rows.size()), type), -1);
        CLOSEPAGEFAXFILE(h, type);
    }
    CLOSEFAXFILE(h, type);
}

} // namespace

TEST_F(DocDb, RealImageFilesWithThumbnails) {
    // Replaces the fakes of SetUp, since these files hold real image data and not a page count in
    // the first byte.
    image_ops() = default_image_ops();
    make_image("C:\\IN\\A.DCX", FAXFILE_DCX, 3);
    make_image("C:\\IN\\B.KSX", FAXFILE_KSX, 2);
    const DWORD label = new_doc();
    ASSERT_EQ(ADDFAXFILEEXT(label, FAXFILE_DCX, "C:\\IN\\A.DCX", 0, 0, 0), 0);
    ASSERT_EQ(ADDFAXFILEEXT(label, FAXFILE_KSX, "C:\\IN\\B.KSX", 0, 0, 0), 0);
    EXPECT_EQ(GETFAXPAGES(label, 0), 5);
    // The file exists but holds the other format, so the declared type has to match the content.
    EXPECT_EQ(ADDFAXFILEEXT(label, FAXFILE_KSX, "C:\\IN\\A.DCX", 0, 0, 0), FAXDOC_NOT_FOUND);

    int16_t in_file = 0, type = 0;
    char path[81] = {};
    // Pages count through the files in order: the first holds pages 1 to 3, so page 4 is page 1 of
    // the second, which has two pages.
    ASSERT_EQ(GETFAXPAGEFILE(label, 4, &in_file, &type, path, 0), 0);
    EXPECT_EQ(in_file, 1);
    EXPECT_EQ(type, FAXFILE_KSX);
    FaxFileInfo info{};
    FAXFILEHANDLE h = OPENFAXFILE(path, FAXOPEN_READ, &info, type);
    ASSERT_NE(h, 0);
    EXPECT_EQ(info.page_count, 2);
    CLOSEFAXFILE(h, type);

    const FaxDocRecord d = fax(label);
    // The names are collected while the document still exists, because the page file records are
    // looked up through its tags.
    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i) {
        const KsxDocRecord k = page_file(d.DocTags[i].dwLabel);
        EXPECT_TRUE(exists(doc(k.szTnvName))) << i;
        files.push_back(doc(k.szKsxName));
        files.push_back(doc(k.szTnvName));
    }
    ASSERT_EQ(COMPRESSFAX(0, label, 1), 0);
    ASSERT_EQ(COMPRESSFAX(0, label, 0), 0);
    // No link was added, so the delete takes effect at once and removes both page files with their
    // thumbnails.
    ASSERT_EQ(DELETEFAXDOC(label, 0), 0);
    for (const std::string& f : files)
        EXPECT_FALSE(exists(f)) << f;
}
