#include "docdb_fixture.h"

#include <cstdio>
#include <cstring>

#include "kernel.h"
#include "kscore.h"

using namespace kestro::docdb;

void DocDb::SetUp() {
    home_ = std::make_unique<kestro::test::TempHome>();
    ASSERT_EQ(kestro::dos::make_dir("C:\\DOC"), 0);
    ASSERT_EQ(kestro::dos::make_dir("C:\\IN"), 0);
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    set_doc_path("C:\\DOC\\");
    reset_shared();
    // Null texts become empty strings, because building a std::string from a null pointer is
    // undefined. The lambda holds this, so TearDown has to take the hook out before the fixture
    // dies.
    kestro::ksdata::set_message_box_hook([this](HWND, const char* text, const char* caption, UINT) {
        boxes_.push_back({text ? text : "", caption ? caption : ""});
        return 1;
    });
    ImageOps& ops = image_ops();
    ops.page_count = [](const std::string& path, int16_t) {
        HFILE f = _lopen(path.c_str(), READ);
        if (f == HFILE_ERROR) return -1;
        BYTE n = 0;
        const UINT got = _lread(f, &n, 1);
        _lclose(f);
        return got == 1 ? int(n) : -1;
    };
    ops.make_thumbnail = [](const std::string&, const std::string& thumb, int16_t) {
        HFILE f = _lcreat(thumb.c_str(), 0);
        if (f == HFILE_ERROR) return int16_t(1);
        _lwrite(f, "TNV", 3);
        _lclose(f);
        return int16_t(0);
    };
    ops.compress = [this](const std::string& path, int16_t) {
        compressed_.push_back(path);
        return int16_t(0);
    };
    // Runs last: the start reads the document path set above, and a failing start reports through
    // the message box hook.
    ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
}

void DocDb::TearDown() {
    kestro::ksdata::set_message_box_hook(nullptr);
    image_ops() = ImageOps{};
    reset_shared();
    home_.reset();
}

void DocDb::set_doc_path(const char* dir) {
    ProgramProfile p{};
    ASSERT_EQ(GETPROGRAMPROFILE(&p), 1);
    copy_text(p.DocPath, sizeof p.DocPath, dir);
    ASSERT_EQ(SETPROGRAMPROFILE(&p), 1);
}

void DocDb::write_image(const std::string& dos_path, int pages) {
    HFILE f = _lcreat(dos_path.c_str(), 0);
    ASSERT_NE(f, HFILE_ERROR) << dos_path;
    const BYTE data[4] = {BYTE(pages), 'I', 'M', 'G'};
    _lwrite(f, data, sizeof data);
    _lclose(f);
}

bool DocDb::exists(const std::string& dos_path) const {
    return kestro::dos::file_exists(dos_path);
}

DWORD DocDb::new_doc(WORD type) {
    FaxDocRecord r{};
    r.wType = type;
    EXPECT_EQ(CREATEFAXDOC(&r, nullptr, 0), 0);
    EXPECT_EQ(VALIDATEFAXDOC(&r, 0), 0);
    return r.FaxLabel;
}

// CREATEFAXDOC hands back the path of a new page file. The image is written there before
// VALIDATEFAXDOC commits, with one tag covering pages 1 to `pages`.
DWORD DocDb::new_doc_with_file(int pages, WORD type) {
    FaxDocRecord r{};
    r.wType = type;
    char path[81] = {};
    EXPECT_EQ(CREATEFAXDOC(&r, path, 0), 0);
    write_image(path, pages);
    r.wPages = WORD(pages);
    r.DocTags[0].wFrom = 1;
    r.DocTags[0].wTo = WORD(pages);
    EXPECT_EQ(VALIDATEFAXDOC(&r, 0), 0);
    return r.FaxLabel;
}

KsxDocRecord DocDb::page_file(DWORD label) {
    KsxDocRecord r{};
    EXPECT_EQ(GETKSXDOC(label, &r, 0), 0) << "page file " << label;
    return r;
}

FaxDocRecord DocDb::fax(DWORD label) {
    FaxDocRecord r{};
    EXPECT_EQ(GETFAXDOC(label, &r, 0), 0) << "document " << label;
    return r;
}

// Scans positions 1 to n without a tag and compares labels, so rows marked deleted are found too.
// With no match the result is a zeroed record and *deleted keeps the caller's value.
FaxDocRecord DocDb::row_of(DWORD label, bool* deleted) {
    FaxDocRecord found{};
    Table t;
    EXPECT_EQ(open_doc_table(t, 0), 0);
    LONG n = 0;
    DGETDATABASETOTALENTRIES(t.get(), &n, 0);
    for (LONG pos = 1; pos <= n; ++pos) {
        FaxDocRecord r{};
        EXPECT_EQ(DGETDATABASEENTRY(t.get(), pos, &r, -1, nullptr, 0), 0);
        if (r.FaxLabel == label) {
            found = r;
            if (deleted) {
                // D4DELETED looks at the table's current record, so it must be asked right after
                // the read that positioned on this row.
                auto* db = static_cast<DatabaseDescriptor*>(GlobalLock(t.get()));
                *deleted = D4DELETED(DGETTABLEHANDLE(db)) != 0;
                GlobalUnlock(t.get());
            }
        }
    }
    return found;
}
