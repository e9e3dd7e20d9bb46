/*
 * Builds the small system each test runs in and tears it down again. SetUp makes a temporary home
 * with its DOS directories, starts the core and document libraries, loads the control library and
 * opens one top window that records its WM_COMMAND messages. The helpers then make fax files,
 * documents, thumbnail files and controls in it. Mouse and key input goes in as system input, and
 * pump() has to run before its effects can be checked, which mouse() and key() do themselves.
 */
#include "thumbs_fixture.h"

#include "internal.h"
#include "kernel.h"
#include "kestro/host.h"
#include "kestro/wininternal.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksimgio.h"

#include <cstdlib>
#include <cstring>

namespace thumbs_test {

std::vector<Notice>& notices() {
    static std::vector<Notice> n;
    return n;
}

namespace {

// Splits lParam into the control's window in the low word and the notice code in the high word,
// the reverse of what notices() would need to rebuild.
LRESULT CALLBACK recorder(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND) {
        notices().push_back({h, wp, HWND(LOWORD(lp)), WORD(HIWORD(lp))});
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

} // namespace

void Thumbs::SetUp() {
    notices().clear();
    home = std::make_unique<kestro::test::TempHome>();
    desktop = std::make_unique<kestro::testkit::Desktop>();
    ASSERT_EQ(kestro::dos::make_dir("C:\\DOC"), 0);
    ASSERT_EQ(kestro::dos::make_dir("C:\\IN"), 0);
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    // The profile is read before it is written, so only the document path changes.
    ProgramProfile p{};
    ASSERT_EQ(GETPROGRAMPROFILE(&p), 1);
    std::strcpy(p.DocPath, "C:\\DOC\\");
    ASSERT_EQ(SETPROGRAMPROFILE(&p), 1);
    // The document database keeps state for the whole process; it is reset before the library
    // starts, so a test does not begin with that of the one before.
    kestro::docdb::reset_shared();
    ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
    lib = LoadLibrary("KSTHUMBS.DLL");
    // LoadLibrary answers an error code below 32 on failure. TearDown uses the same limit to
    // decide whether there is a library to free.
    ASSERT_GE(lib, 32);
    kestro::testkit::register_class("ThumbsTestTop", recorder);
    top = CreateWindow("ThumbsTestTop", "Thumbs", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 600,
                       0, 0, 0, nullptr);
    ASSERT_TRUE(top);
    desktop->run_until_idle();
}

void Thumbs::TearDown() {
    // The window goes first, while the library with its controls' window procedures is still
    // loaded. The checks matter because TearDown also runs when an ASSERT ended SetUp early.
    if (top) DestroyWindow(top);
    desktop->stop();
    if (lib >= 32) FreeLibrary(lib);
    desktop.reset();
    home.reset();
}

std::string Thumbs::host(const std::string& dos) const {
    std::string out;
    EXPECT_EQ(kestro::dos_to_host(dos, out, true), 0) << dos;
    return out;
}

void Thumbs::make_tiff(const std::string& dos, int pages, int height, bool fine) {
    const int width = 1728;
    std::string cmd = "convert";
    // Block sizes tell the pages apart: page 1's reaches to 600,140 and page 3's to 1200,260.
    for (int p = 1; p <= pages; ++p) {
        cmd += " \\( -size " + std::to_string(width) + "x" + std::to_string(height) +
               " xc:white -fill black -draw 'rectangle 160,40 " + std::to_string(300 + 300 * p) +
               "," + std::to_string(80 + 60 * p) + "' \\)";
    }
    cmd += " -monochrome -compress Fax -density 204x" + std::string(fine ? "196" : "98") +
           " -units PixelsPerInch '" + host(dos) + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

DWORD Thumbs::make_doc(const std::vector<std::string>& files, const char* name) {
    FaxDocRecord r{};
    r.wType = FAXFILE_TIFF;
    std::strncpy(r.szName, name, sizeof r.szName - 1);
    EXPECT_EQ(CREATEFAXDOC(&r, nullptr, 0), 0);
    EXPECT_EQ(VALIDATEFAXDOC(&r, 0), 0);
    EXPECT_EQ(SETFAXNAME(r.FaxLabel, name, 0), 0);
    for (const std::string& f : files)
        EXPECT_EQ(ADDFAXFILEEXT(r.FaxLabel, FAXFILE_TIFF, f.c_str(), 0, 0, 0), 0) << f;
    return r.FaxLabel;
}

void Thumbs::make_tnv(const std::string& dos, int pages, int w, int h, LONG stored,
                      WORD header_flags, BYTE kind) {
    FaxFileInfo info{'0', 0, header_flags};
    FAXFILEHANDLE f = OPENKSXFILE(dos.c_str(), FAXOPEN_CREATE, &info);
    ASSERT_TRUE(f) << dos;
    // A 16 x 8 page takes 2 * 8 = 16 bytes. Another stored size makes a page whose data does not
    // match its dimensions.
    LONG rows = LONG((w + 15) / 16 * 2) * h;
    std::vector<BYTE> bytes(size_t(stored ? stored : rows), 0xAA);
    for (int p = 1; p <= pages; ++p) {
        FaxPageInfo pi{WORD(w), WORD(h), 0, kind};
        ASSERT_NE(OPENPAGEKSXFILE(f, int16_t(p), 0, &pi), -1);
        ASSERT_EQ(WRITEKSXFILE(f, bytes.data(), LONG(bytes.size())), LONG(bytes.size()));
        CLOSEPAGEKSXFILE(f);
    }
    CLOSEKSXFILE(f);
}

HWND Thumbs::control(DWORD style, int x, int y, int w, int h, int id) {
    HWND c = CreateWindow("KS_ThumbNailView", "No pages", style | WS_CHILD | WS_VISIBLE, x, y, w, h,
                          top, HMENU(id), 0, nullptr);
    EXPECT_TRUE(c);
    desktop->run_until_idle();
    return c;
}

void Thumbs::mouse(UINT msg, HWND h, int x, int y, WPARAM keys) {
    POINT p{int16_t(x), int16_t(y)};
    ClientToScreen(h, &p);
    kestro::win::mouse_input(msg, p, keys);
    pump();
}

void Thumbs::key(UINT msg, WPARAM vk) {
    // A key-up carries bits 30 and 31 beside the repeat count of 1; a key-down has the count
    // alone.
    kestro::win::key_input(msg, vk, msg == WM_KEYUP ? LPARAM(0xC0000001) : 1);
    pump();
}

void Thumbs::pump() {
    desktop->run_until_idle();
    MSG m;
    // Each dispatched message can give other tasks work, so the desktop runs again after each one.
    // PM_NOYIELD keeps PeekMessage itself from switching tasks.
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
        desktop->run_until_idle();
    }
}

int Thumbs::beeps() const {
    int n = 0;
    for (const auto& i : desktop->log())
        n += i.kind == "MessageBeep";
    return n;
}

} // namespace thumbs_test
