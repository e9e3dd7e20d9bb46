// The page context: thumbnail files and documents loaded, pages chosen, bad files refused.
#include "thumbs_fixture.h"

#include "kernel.h"
#include "ksdocdb.h"
#include "ksimgio.h"

#include <cstdio>
#include <cstring>

namespace thumbs_test {
namespace {

// A bare view: a plain thumbnail view without bar or label.
HWND plain_view(Thumbs& t) {
    return t.control(TNVS_PLAIN, 10, 10, 200, 200, 50);
}

TEST_F(Thumbs, FilesAddUpAndPagesAreChosen) {
    make_tnv("C:\\IN\\THREE.TNV", 3);
    make_tnv("C:\\IN\\TWO.TNV", 2);
    HWND v = plain_view(*this);
    EXPECT_EQ(GETCURRENTPAGETNVCONTEXT(v), TNV_NOFOLDER);
    int16_t total = -1;
    ASSERT_EQ(OPENTNVCONTEXT(v, "C:\\IN\\TWO.TNV", &total), 0);
    EXPECT_EQ(total, 2);
    ASSERT_EQ(SETPAGETNVCONTEXT(v, 2), 0);
    ASSERT_EQ(OPENTNVCONTEXT(v, "C:\\IN\\THREE.TNV", &total), 0);
    EXPECT_EQ(total, 5);
    EXPECT_EQ(GETCURRENTPAGETNVCONTEXT(v), 2); // unchanged

    struct Step {
        bool relative;
        int16_t arg, result, current;
    } steps[] = {
        {false, 0, TNV_BADPAGE, 2},
        {false, 6, TNV_BADPAGE, 2},
        {false, 4, 2, 4},
        {false, 2, 4, 2},
        {true, -1, 2, 1},
        {true, -1, TNV_BADPAGE, 1},
        {true, 4, 1, 5},
        {true, 1, TNV_BADPAGE, 5},
    };
    for (const Step& s : steps) {
        int16_t r = s.relative ? SETRELATIVEPAGETNVCONTEXT(v, s.arg) : SETPAGETNVCONTEXT(v, s.arg);
        EXPECT_EQ(r, s.result) << s.relative << " " << s.arg;
        EXPECT_EQ(GETCURRENTPAGETNVCONTEXT(v), s.current) << s.relative << " " << s.arg;
    }
    EXPECT_EQ(GETTOTALPAGESTNVCONTEXT(v), 5);
    EXPECT_EQ(CLOSETNVCONTEXT(v), 0);
    EXPECT_EQ(CLOSETNVCONTEXT(v), TNV_NOFOLDER);
    EXPECT_EQ(GETTOTALPAGESTNVCONTEXT(v), TNV_NOFOLDER);
}

// Files that are short, of the wrong kind, with pages too big or too many are refused, and a
// failed open drops the pages held before.
TEST_F(Thumbs, BadThumbnailFilesAreRefused) {
    HFILE f = _lcreat("C:\\IN\\SHORT.TNV", 0);
    _lwrite(f, "KES  TRO0", 9);
    _lclose(f);
    make_tnv("C:\\IN\\FAX.KSX", 1, 16, 8, 0, 0, 0);  // a fax file, not thumbnails
    make_tnv("C:\\IN\\KIND.TNV", 1, 16, 8, 0, 2, 0); // thumbnail flag, fax pages
    make_tnv("C:\\IN\\BIG.TNV", 1, 1000, 100, 32768);
    make_tnv("C:\\IN\\FEW.TNV", 1, 64, 10);
    {
        // A page entry that claims more rows than the page holds.
        HFILE h = _lopen("C:\\IN\\FEW.TNV", READ_WRITE);
        _llseek(h, 16 + 2, 0);
        const BYTE rows[2] = {40, 0};
        _lwrite(h, rows, 2);
        _lclose(h);
    }
    make_tnv("C:\\IN\\MANY.TNV", 127);
    make_tnv("C:\\IN\\TWO.TNV", 2);
    struct Case {
        const char* file;
        int16_t result;
    } cases[] = {
        {"C:\\IN\\NONE.TNV", TNV_CANNOTOPEN}, {"C:\\IN\\SHORT.TNV", TNV_CANNOTOPEN},
        {"C:\\IN\\FAX.KSX", TNV_CANNOTOPEN},  {"C:\\IN\\KIND.TNV", TNV_CANNOTREAD},
        {"C:\\IN\\BIG.TNV", TNV_CANNOTREAD},  {"C:\\IN\\FEW.TNV", TNV_CANNOTREAD},
    };
    HWND v = plain_view(*this);
    for (const Case& c : cases) {
        ASSERT_EQ(OPENTNVCONTEXT(v, "C:\\IN\\TWO.TNV", nullptr), 0);
        int16_t total = -1;
        EXPECT_EQ(OPENTNVCONTEXT(v, c.file, &total), c.result) << c.file;
        if (c.result == TNV_CANNOTOPEN) {
            EXPECT_EQ(GETTOTALPAGESTNVCONTEXT(v), 2) << c.file; // nothing was loaded
            CLOSETNVCONTEXT(v);
        } else {
            EXPECT_EQ(total, 0) << c.file;
            EXPECT_EQ(GETTOTALPAGESTNVCONTEXT(v), TNV_NOFOLDER) << c.file;
        }
    }
    // 127 and 2 make 129: no room for the last.
    ASSERT_EQ(OPENTNVCONTEXT(v, "C:\\IN\\MANY.TNV", nullptr), 0);
    EXPECT_EQ(OPENTNVCONTEXT(v, "C:\\IN\\TWO.TNV", nullptr), TNV_NOMEMORY);
    EXPECT_EQ(GETTOTALPAGESTNVCONTEXT(v), TNV_NOFOLDER);
}

TEST_F(Thumbs, DocumentPagesComeFromTheThumbnailsOfItsPageFiles) {
    make_tiff("C:\\IN\\A.TIF", 3);
    make_tiff("C:\\IN\\B.TIF", 2, 400, true);
    DWORD label = make_doc({"C:\\IN\\A.TIF", "C:\\IN\\B.TIF"});
    ASSERT_EQ(GETFAXPAGES(label, 0), 5);
    HWND v = plain_view(*this);
    int16_t total = -1;
    ASSERT_EQ(OPENFAXDOCTNVCONTEXT(v, label, &total), 0);
    EXPECT_EQ(total, 5);
    EXPECT_EQ(GETCURRENTPAGETNVCONTEXT(v), 0);

    // The pages are the thumbnails KSDOCDB keeps for the page files, in order.
    auto* folder = static_cast<TnvFolder*>(GlobalLock(HGLOBAL(GetProp(v, "TnvFolder"))));
    ASSERT_TRUE(folder);
    const WORD heights[] = {50, 50, 50, 25, 25}; // 400 lines / 8, or / 16 for fine pages
    for (int p = 0; p < 5; ++p) {
        auto* page = static_cast<const WORD*>(GlobalLock(folder->page[p]));
        ASSERT_TRUE(page) << p;
        EXPECT_EQ(page[0], 108) << p;
        EXPECT_EQ(page[1], heights[p]) << p;
        GlobalUnlock(folder->page[p]);
    }
    GlobalUnlock(HGLOBAL(GetProp(v, "TnvFolder")));

    // A page of another document replaces a slot; a missing page file gives -7.
    char path[81] = {};
    int16_t in_file = 0, type = 0;
    ASSERT_EQ(GETFAXPAGEFILE(label, 4, &in_file, &type, path, 0), 0);
    EXPECT_EQ(REPLACEFAXPAGEKSTHUMBS(v, 1, label, 4), 0);
    EXPECT_EQ(REPLACEFAXPAGEKSTHUMBS(v, 6, label, 4), TNV_BADPAGE);
    ASSERT_EQ(std::remove(host(path).c_str()), 0);
    EXPECT_EQ(REPLACEFAXPAGEKSTHUMBS(v, 1, label, 4), TNV_CANNOTREAD);
    EXPECT_EQ(ADDFAXDOCKSTHUMBS(v, label), TNV_CANNOTREAD);
    EXPECT_EQ(GETTOTALPAGESTNVCONTEXT(v), TNV_NOFOLDER); // nothing is held at all
    EXPECT_EQ(OPENFAXDOCTNVCONTEXT(v, label + 1000, &total), TNV_FAILED);
    EXPECT_EQ(REPLACEFAXPAGEKSTHUMBS(v, 1, label, 1), TNV_FAILED); // no folder
}

TEST_F(Thumbs, MissingThumbnailsAreMadeFromThePageFile) {
    make_tiff("C:\\IN\\A.TIF", 2);
    DWORD label = make_doc({"C:\\IN\\A.TIF"});
    char path[81] = {};
    int16_t in_file = 0, type = 0;
    ASSERT_EQ(GETFAXPAGEFILE(label, 1, &in_file, &type, path, 0), 0);
    std::string tnv = std::string(path).substr(0, std::strlen(path) - 3) + "tnv";
    ASSERT_TRUE(kestro::dos::file_exists(tnv));
    ASSERT_EQ(std::remove(host(tnv).c_str()), 0);
    HWND v = plain_view(*this);
    EXPECT_EQ(ADDFAXDOCKSTHUMBS(v, label), 0);
    EXPECT_TRUE(kestro::dos::file_exists(tnv));
    EXPECT_EQ(GETTOTALPAGESTNVCONTEXT(v), 2);
}

TEST_F(Thumbs, ReplacingFromAFaxFileReadsItsThumbnailFile) {
    make_tnv("C:\\IN\\00000012.TNV", 1, 32, 4);
    make_tnv("C:\\IN\\TWO.TNV", 2);
    HWND v = plain_view(*this);
    ASSERT_EQ(OPENTNVCONTEXT(v, "C:\\IN\\TWO.TNV", nullptr), 0);
    EXPECT_EQ(REPLACEFILEPAGEKSTHUMBS(v, 2, "C:\\IN\\00000012.ksx", 1), 0);
    auto* folder = static_cast<TnvFolder*>(GlobalLock(HGLOBAL(GetProp(v, "TnvFolder"))));
    auto* page = static_cast<const WORD*>(GlobalLock(folder->page[1]));
    EXPECT_EQ(page[0], 32);
    GlobalUnlock(folder->page[1]);
    GlobalUnlock(HGLOBAL(GetProp(v, "TnvFolder")));
    // Names of the 81-byte buffers' length and beyond are refused.
    std::string longname = "C:\\IN\\" + std::string(72, 'A') + ".KSX";
    ASSERT_EQ(longname.size(), 82u);
    EXPECT_EQ(REPLACEFILEPAGEKSTHUMBS(v, 2, longname.c_str(), 1), TNV_CANNOTOPEN);
    EXPECT_EQ(REPLACEFILEPAGEKSTHUMBS(v, 2, "C:\\IN\\00000012.ksx", 2), TNV_CANNOTREAD);
    EXPECT_EQ(REPLACEFILEPAGETNVCONTEXT(v, 3, "C:\\IN\\TWO.TNV", 1), TNV_BADPAGE);
}

} // namespace
} // namespace thumbs_test
