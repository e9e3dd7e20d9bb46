// Scanning into fax documents through the real libsane with SANE's test backend, configured in
// the test's own directory.
#include "internal.h"

#include "commdlg.h"
#include "kernel.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "task.h"
#include <kestro/testenv.h>
#include <kestro/testkit.h>
#include <kestro/uikit.h>
#include <kestro/wininternal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <dlfcn.h>
#include <chrono>
#include <functional>
#include <thread>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

// SANE's test backend frees its reader thread's buffer only when that thread runs to its end, and
// a scan may end first. The backend is kept loaded so that the leak report names it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libsane-test.so\n";
}

namespace {

namespace fs = std::filesystem;

void keep_test_backend_loaded() {
    // RTLD_NODELETE keeps the library mapped even after SANE closes its own handle, and the static
    // makes later calls do nothing.
    static void* h = ::dlopen(SANE_BACKEND_DIR "/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    (void)h;
}
using namespace kestro;

// Gives the standard output of a shell command, or an empty string if it cannot be started. The
// exit status is not looked at, so callers judge by the text.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    std::array<char, 65536> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    pclose(p);
    return out;
}

// The rows of a raw PBM (1 = black), each padded to whole bytes.
struct Pbm {
    int width = 0, height = 0;
    std::string rows;
};
// Anything but a P4 file gives width 0, which reference() reports. One byte alone is skipped after
// the height, because a row may itself begin with a byte such as 0x20 that counts as white space.
Pbm parse_pbm(const std::string& s) {
    Pbm p;
    size_t at = 0;
    auto token = [&s, &at] {
        for (;;) {
            while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at])))
                ++at;
            if (at < s.size() && s[at] == '#') {
                at = s.find('\n', at);
                if (at == std::string::npos) at = s.size();
                continue;
            }
            break;
        }
        const size_t from = at;
        while (at < s.size() && !std::isspace(static_cast<unsigned char>(s[at])))
            ++at;
        return s.substr(from, at - from);
    };
    if (token() != "P4") return {};
    p.width = std::atoi(token().c_str());
    p.height = std::atoi(token().c_str());
    if (at < s.size()) ++at; // the one white space before the rows
    p.rows = s.substr(std::min(at, s.size()));
    return p;
}

// Differs from what acquire returns in these tests, 0 or a positive handle or label, so another
// value in its place means the call has returned.
constexpr int kPending = -1000;

// Each test runs an export in a task of the simulated desktop and plays the user from outside it.
// start_scan returns while TWAINACQUIRE may still be waiting in its message loop; the test then
// clicks in the source's window, or lets a scripted manager answer, and finished() pumps the
// desktop until result_ changes. Answers to message boxes and the name dialog are registered
// before the scan, since those open inside the scanning task. The home, desktop and profile are
// set up anew for every test, while SANE's directory is shared.
class Scanning : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = std::make_unique<test::TempHome>();
        // SANE reads its configuration directory once a process: one for every test.
        static const std::string dir = [] {
            std::string t = (fs::temp_directory_path() / "kstwain-sane-XXXXXX").string();
            if (!::mkdtemp(t.data())) std::abort();
            return t;
        }();
        sane_dir_ = dir;
        keep_test_backend_loaded();
        ::setenv("SANE_CONFIG_DIR", sane_dir_.c_str(), 1);
        configure("test", "Grid");
        desktop_ = std::make_unique<testkit::Desktop>();
        win::clear_interactions();
        for (const char* d : {"C:\\KESTRO", "C:\\KESTRO\\DOC"})
            kestro::dos::make_dir(d);
        WriteProfileString("Kestro Pro", "KestroIni", "C:\\KESTRO\\KESTRO.INI");
        ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
        ProgramProfile p{};
        // The profile is read, changed and written back, so fields other than the two paths keep
        // their values.
        ASSERT_EQ(GETPROGRAMPROFILE(&p), 1);
        std::strcpy(p.KsPath, "C:\\KESTRO\\");
        std::strcpy(p.DocPath, "C:\\KESTRO\\DOC\\");
        ASSERT_EQ(SETPROGRAMPROFILE(&p), 1);
        docdb_ = LoadLibrary("KSDOCDB.DLL");
        twain_ = LoadLibrary("KSTWAIN.DLL");
        // LoadLibrary reports errors as values below 32.
        ASSERT_GE(docdb_, 32);
        ASSERT_GE(twain_, 32);
        ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
    }
    void TearDown() override {
        // A scripted manager would otherwise stay in place for the next test.
        twain::set_dsm_entry(nullptr);
        uikit::clear_answers();
        // Tasks are stopped before the libraries they run in are freed.
        desktop_->stop();
        FreeLibrary(twain_);
        FreeLibrary(docdb_);
        win::clear_interactions();
        desktop_.reset();
        home_.reset();
    }

    // The backends SANE loads and the test backend's picture.
    void configure(const std::string& backends, const std::string& picture) {
        std::ofstream(sane_dir_ + "/dll.conf") << backends << "\n";
        // The defaults, 50 dpi at depth 8, are not those of reference(), which asks for 200 dpi at
        // depth 1. The pages match only if the scan sets its options itself.
        std::ofstream(sane_dir_ + "/test.conf")
            << "number_of_devices 1\nmode Gray\ndepth 8\nresolution 50.0\ntest-picture \""
            << picture << "\"\nbr_x 40.0\nbr_y 30.0\n";
    }

    // scanimage with the options the scan sets, padded white to 1728 pixels by netpbm.
    Pbm reference() {
        const std::string env = "SANE_CONFIG_DIR='" + sane_dir_ + "' ";
        const std::string raw = home_->path() + "/ref.pbm";
        run(env + "scanimage -d test:0 --mode Gray --depth 1 --resolution 200 --format=pnm > '" +
            raw + "' 2>/dev/null");
        const Pbm r = parse_pbm(run("cat '" + raw + "'"));
        EXPECT_GT(r.width, 0);
        // pnmpad is told how many columns to add: a picture 315 wide gets 1413 more.
        return parse_pbm(
            run("pnmpad -white -right=" + std::to_string(1728 - r.width) + " '" + raw + "'"));
    }

    // TWAINACQUIRE from a window of a task of its own; returns once the scan waits.
    void start_scan(bool with_buffer = true, bool quit_on_close = false) {
        // Some tests scan more than once, so what the last scan left is cleared first.
        result_ = kPending;
        quit_seen_ = false;
        quit_on_close_ = quit_on_close;
        std::memset(buffer_, 0, sizeof buffer_);
        desktop_->start_task("SCAN", [this, with_buffer] {
            testkit::register_class("ScanTestWindow", wnd_proc);
            window_ = CreateWindow("ScanTestWindow", "Scan test", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                   100, 0, 0, 0, nullptr);
            // Kept so that a test can kill the task in the middle of its scan.
            scanner_task_ = task::current();
            result_ = TWAINACQUIRE(window_, with_buffer ? buffer_ : nullptr);
            MSG m;
            // Stands where the caller's own message loop would be, and takes the WM_QUIT that
            // acquire posts again.
            quit_seen_ = PeekMessage(&m, 0, WM_QUIT, WM_QUIT, PM_REMOVE | PM_NOYIELD) != 0;
            DestroyWindow(window_);
        });
        desktop_->run_until_idle();
    }
    static LRESULT CALLBACK wnd_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        // Posts WM_QUIT while leaving the window alive, so the scan's wait ends by kQuit with its
        // owner still there. The setting is static because a window procedure has no fixture
        // object.
        if (m == WM_CLOSE && quit_on_close_) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProc(h, m, w, l);
    }
    HWND scanner() {
        desktop_->run_until([] { return uikit::window("Scanner") != 0; }, 5000);
        return uikit::window("Scanner");
    }
    // The frame is read on a thread of its own, in real time: the simulated clock alone
    // would run out before it.
    bool wait_real(const std::function<bool()>& cond, int ms = 20000) {
        // The deadline is on the real clock. Each round moves the simulated clock by 10 and sleeps
        // 1 ms, so both the desktop and the reader thread get on. The condition is tested first,
        // so one already true needs no round.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            desktop_->advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool finished() {
        return wait_real([this] { return result_ != kPending; });
    }
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        for (const auto& i : win::interactions())
            if (i.kind == "MessageBox") out.push_back(i.text);
        return out;
    }
    // The page's rows, 1 = black, as a PBM has them.
    std::string ksx_page(const std::string& path, int page, int& height) {
        FaxFileInfo info{};
        FAXFILEHANDLE h = OPENKSXFILE(path.c_str(), FAXOPEN_READ, &info);
        if (!h) return "";
        FaxPageInfo pi{};
        std::string rows;
        // Opening for reading gives a positive result, where append_page expects 0 when it opens a
        // page for writing. If this fails, height stays as the caller set it.
        if (OPENPAGEKSXFILE(h, SHORT(page), T4_WHITEONE, &pi) > 0) {
            height = pi.height;
            std::vector<BYTE> band(216 * 50);
            for (int y = 0; y < pi.height; y += 50) {
                const SHORT n = READBMPKSXFILE(h, band.data(), WORD(band.size()));
                // A count of 0 or less ends the page early, and the shorter string then fails the
                // caller's comparison.
                if (n <= 0) break;
                for (int i = 0; i < n; ++i)
                    rows += char(~band[size_t(i)]);
            }
            EXPECT_EQ(+pi.width, 1728);
        }
        CLOSEKSXFILE(h);
        return rows;
    }

    // Declared before the desktop and so destroyed after it, the same order TearDown uses.
    std::unique_ptr<test::TempHome> home_;
    std::unique_ptr<testkit::Desktop> desktop_;
    std::string sane_dir_;
    HINSTANCE docdb_ = 0, twain_ = 0;
    HWND window_ = 0;
    HTASK scanner_task_ = 0;
    // Shared with the scanning task: it holds the page file's path while the scan runs and the
    // document's name after the commit.
    char buffer_[128] = {};
    LONG result_ = kPending;
    bool quit_seen_ = false;
    static inline bool quit_on_close_ = false;
};

// Pages as scanimage gives them with the same options, padded white to the fax width.
TEST_F(Scanning, PagesEqualToScanimage) {
    struct Case {
        const char* picture;
        int pages;
    };
    for (const Case c : {Case{"Grid", 3}, Case{"Solid black", 1}}) {
        SCOPED_TRACE(c.picture);
        configure("test", c.picture);
        const Pbm ref = reference();
        ASSERT_EQ(ref.width, 1728);
        // One answer for each page turn to the question about another page: three pages take Yes,
        // Yes, No.
        std::vector<int> answers(size_t(c.pages - 1), IDYES);
        answers.push_back(IDNO);
        win::clear_interactions();
        desktop_->answer(answers);
        uikit::answer_dialog("Save Fax Info", [](HWND dlg) {
            uikit::set_text(dlg, 500, "Three grids");
            uikit::press_button(dlg, IDOK);
        });
        start_scan();
        for (int p = 0; p < c.pages; ++p) {
            HWND s = scanner();
            if (!s)
                for (const auto& i : win::interactions())
                    std::fprintf(stderr, "%s: %s [%s] -> %d\n", i.kind.c_str(), i.text.c_str(),
                                 i.caption.c_str(), i.answer);
            ASSERT_NE(s, 0) << "page " << p;
            // Without the wait after the click, scanner() could give the same window again in the
            // next round.
            uikit::click(*desktop_, uikit::control(s, "Scan"));
            // The next page's source window replaces this one.
            wait_real([&] { return uikit::window("Scanner") != s || result_ != kPending; });
        }
        ASSERT_TRUE(finished());
        ASSERT_GT(result_, 0);
        EXPECT_STREQ(buffer_, "Three grids");
        FaxDocRecord doc{};
        ASSERT_EQ(GETFAXDOC(DWORD(result_), &doc, 0), 0);
        EXPECT_EQ(+doc.wPages, c.pages);
        EXPECT_STREQ(doc.szName, "Three grids");
        for (int p = 1; p <= c.pages; ++p) {
            int16_t in_file = 0, type = -1;
            char path[128] = "";
            // in_file is the page's number inside the file at path, which ksx_page needs; p counts
            // within the document.
            ASSERT_EQ(GETFAXPAGEFILE(DWORD(result_), int16_t(p), &in_file, &type, path, 0), 0);
            EXPECT_EQ(type, 0);
            int height = 0;
            const std::string rows = ksx_page(path, in_file, height);
            EXPECT_EQ(height, ref.height) << "page " << p;
            EXPECT_TRUE(rows == ref.rows) << "page " << p << " differs from scanimage's";
        }
        uikit::clear_answers();
    }
}

// Ending without an image leaves no document and no page file.
TEST_F(Scanning, CancelAndQuitLeaveNothing) {
    struct Case {
        const char* name;
        bool quit;
    };
    for (const Case c : {Case{"Cancel", false}, Case{"WM_QUIT", true}}) {
        SCOPED_TRACE(c.name);
        start_scan(true, c.quit);
        HWND s = scanner();
        ASSERT_NE(s, 0);
        // While the scan waits, buffer_ holds the path of the reserved page file, so it is noted
        // here for the check after the end.
        const std::string path = buffer_;
        EXPECT_FALSE(path.empty());
        if (c.quit)
            PostMessage(window_, WM_CLOSE, 0, 0);
        else
            uikit::click(*desktop_, uikit::control(s, "Cancel"));
        ASSERT_TRUE(finished());
        EXPECT_EQ(result_, 0);
        EXPECT_EQ(quit_seen_, c.quit) << "WM_QUIT is posted again for the caller's loop";
        EXPECT_FALSE(kestro::dos::file_exists(path)) << path;
        EXPECT_EQ(uikit::window("Scanner"), 0);
        LONG docs = 0;
        GETTOTALNUMBEROFFAXDOCS(&docs, 0);
        EXPECT_EQ(docs, 0);
        // Both endings are the user's own choice and bring no box. gtest evaluates boxes()[0] on
        // failure alone, when there is one.
        EXPECT_TRUE(boxes().empty()) << boxes()[0];
    }
}

TEST_F(Scanning, NoScannerIsOneBox) {
    // An empty dll.conf names no backend, so SANE has no device to offer.
    configure("", "Grid");
    start_scan();
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], "Cannot find scanner driver in the TWAIN directory.");
    // The manager was closed: the next scan starts afresh.
    configure("test", "Grid");
    // Without a buffer there is no question about another page and no name dialog, so no answers
    // are registered.
    start_scan(false);
    HWND s = scanner();
    ASSERT_NE(s, 0);
    uikit::click(*desktop_, uikit::control(s, "Scan"));
    ASSERT_TRUE(finished());
    ASSERT_GT(result_, 0) << "without a buffer the image itself";
    GlobalFree(HGLOBAL(result_));
}

// ---- A scripted source ------------------------------------------------------------------------

// Stands in for the manager: a source that holds `images` pending transfers when enabled.
struct Script {
    int images = 2;
    int resolution = 200; // what the source reports; it refuses to change it
    bool bad_image = false;
    int enabled = 0;
    // Counts the transfers made: the first image is black, later ones are white.
    int posted = 0;
    HWND owner = 0;
    bool ready = false;
    // Set to images when the transfer is announced and counted down by DAT_PENDINGXFERS; 0 means
    // the last one is done.
    int pending = 0;
} g_script;

HGLOBAL small_dib(int width, int height, BYTE fill) {
    // Rows are padded to 4 bytes: 1703 pixels give (1703 + 31) / 32 = 54 groups of 4, or 216
    // bytes.
    const size_t stride = (size_t(width) + 31) / 32 * 4;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + 8 + stride * size_t(height));
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    BITMAPINFOHEADER bi{40, width, height, 1, 1, 0, 0, 0, 0, 2, 0};
    std::memcpy(p, &bi, 40);
    const BYTE table[8] = {0, 0, 0, 0, 255, 255, 255, 0}; // 0 black, 1 white
    std::memcpy(p + 40, table, 8);
    std::memset(p + 48, fill, stride * size_t(height));
    GlobalUnlock(h);
    return h;
}

// Plays the manager and the source in one. Enabling posts a private message to the owner; the
// scan's wait loop offers it back as DAT_EVENT, where it is answered with MSG_XFERREADY. Images
// are then handed out one by one, and DAT_PENDINGXFERS tells how many are left. Calls not handled
// here succeed, which is enough for opening and closing.
WORD scripted(TW_IDENTITY*, TW_IDENTITY*, DWORD group, WORD dat, WORD msg, void* data) {
    Script& s = g_script;
    if (group == DG_CONTROL && dat == DAT_USERINTERFACE && msg == MSG_ENABLEDS) {
        s.owner = static_cast<TW_USERINTERFACE*>(data)->hParent;
        ++s.enabled;
        PostMessage(s.owner, WM_USER + 77, 0, 0);
        return TWRC_SUCCESS;
    }
    if (group == DG_CONTROL && dat == DAT_EVENT) {
        auto* ev = static_cast<TW_EVENT*>(data);
        const MSG* m = static_cast<const MSG*>(ev->pEvent);
        if (m->message == WM_USER + 78) { // the user closes the source's dialog
            ev->TWMessage = MSG_CLOSEDSREQ;
            return TWRC_DSEVENT;
        }
        // Other messages are declined, so the wait loop dispatches them as usual.
        if (m->message != WM_USER + 77) return TWRC_NOTDSEVENT;
        ev->TWMessage = MSG_XFERREADY;
        s.pending = s.images;
        return TWRC_DSEVENT;
    }
    if (group == DG_IMAGE && dat == DAT_IMAGEINFO) {
        auto* info = static_cast<TW_IMAGEINFO*>(data);
        *info = TW_IMAGEINFO{};
        info->XResolution.Whole = info->YResolution.Whole = int16_t(s.resolution);
        return TWRC_SUCCESS;
    }
    if (group == DG_IMAGE && dat == DAT_IMAGENATIVEXFER) {
        // 1703 is not a multiple of 8, so the right edge of the picture falls inside a byte of the
        // fax row.
        HGLOBAL h = small_dib(1700 + 3, 20, BYTE(s.posted++ ? 0xFF : 0x00));
        if (s.bad_image) {
            auto* p = static_cast<BYTE*>(GlobalLock(h));
            p[16] = 1; // compressed: no page can be made of it
            GlobalUnlock(h);
        }
        *static_cast<DWORD*>(data) = h;
        return TWRC_XFERDONE;
    }
    // A source at 200 dpi takes the setting; one at another value refuses it, which brings up the
    // question to the user.
    if (group == DG_CONTROL && dat == DAT_CAPABILITY && msg == MSG_SET)
        return s.resolution == 200 ? TWRC_SUCCESS : TWRC_FAILURE;
    if (group == DG_CONTROL && dat == DAT_PENDINGXFERS) {
        // Two images give 1 after the first transfer and 0 after the second.
        static_cast<TW_PENDINGXFERS*>(data)->Count = WORD(--s.pending);
        return TWRC_SUCCESS;
    }
    if (group == DG_CONTROL && dat == DAT_CAPABILITY && msg == MSG_GET) {
        auto* cap = static_cast<TW_CAPABILITY*>(data);
        cap->ConType = TWON_ONEVALUE;
        cap->hContainer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(TW_ONEVALUE));
        auto* v = static_cast<TW_ONEVALUE*>(GlobalLock(cap->hContainer));
        v->ItemType = TWTY_FIX32;
        // A FIX32 keeps its whole part in the low word, so the plain number 300 reads as 300.0.
        v->Item = DWORD(s.resolution);
        GlobalUnlock(cap->hContainer);
        return TWRC_SUCCESS;
    }
    return TWRC_SUCCESS;
}

// Two pending transfers of one page turn: both become pages, rows cut and padded white.
TEST_F(Scanning, EveryPendingTransferBecomesAPage) {
    g_script = Script{};
    twain::set_dsm_entry(scripted);
    // One No is enough: both images arrive in a single page turn, and the question comes once for
    // the turn.
    desktop_->answer({IDNO});
    uikit::answer_dialog("Save Fax Info", [](HWND dlg) { uikit::press_button(dlg, IDOK); });
    start_scan();
    ASSERT_TRUE(finished());
    ASSERT_GT(result_, 0);
    // This is the name the dialog came up with, as OK was pressed without typing.
    EXPECT_STREQ(buffer_, "Scanned file");
    FaxDocRecord doc{};
    ASSERT_EQ(GETFAXDOC(DWORD(result_), &doc, 0), 0);
    EXPECT_EQ(+doc.wPages, 2);
    for (int p = 1; p <= 2; ++p) {
        int16_t in_file = 0, type = -1;
        char path[128] = "";
        ASSERT_EQ(GETFAXPAGEFILE(DWORD(result_), int16_t(p), &in_file, &type, path, 0), 0);
        int height = 0;
        const std::string rows = ksx_page(path, in_file, height);
        ASSERT_EQ(rows.size(), 216u * 20);
        // Page 1 is all colour 0 (black) over the image's 1703 pixels, white beyond them.
        for (int x : {0, 1700, 1702, 1703, 1727}) {
            // The leftmost pixel is the top bit of its byte: x = 1702 is byte 212, shift 1, and
            // 1703, the first padded pixel, is the bit after it.
            const bool black = (BYTE(rows[size_t(x >> 3)]) >> (7 - (x & 7))) & 1;
            EXPECT_EQ(black, p == 1 && x < 1703) << "page " << p << " x " << x;
        }
    }
}

// A source that keeps another resolution asks first; Cancel ends the scan without a page.
TEST_F(Scanning, ARefusedResolutionAsksFirst) {
    g_script = Script{};
    g_script.resolution = 300;
    g_script.images = 1;
    twain::set_dsm_entry(scripted);
    desktop_->answer({IDCANCEL});
    start_scan();
    // The source stays open after the question; the user then closes it.
    ASSERT_TRUE(wait_real([this] { return !boxes().empty(); }));
    // The script turns this message into MSG_CLOSEDSREQ; with no transfer made, wait_for_image
    // then returns 0.
    PostMessage(window_, WM_USER + 78, 0, 0);
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, 0);
    const auto b = boxes();
    ASSERT_GE(b.size(), 1u);
    EXPECT_EQ(b[0], "Current resolution is 300dpi. Cannot set to 200dpi. Do you want to continue "
                    "scanning?");
    EXPECT_EQ(g_script.posted, 0) << "nothing was transferred";
}

// A page that cannot be written ends the scan with a box, and leaves no page file.
TEST_F(Scanning, APageThatCannotBeWrittenEndsTheScan) {
    g_script = Script{};
    g_script.images = 1;
    // parse_dib refuses the compressed image, so append_page fails before it opens a page. The
    // file has been created by then, so its removal is tested as well.
    g_script.bad_image = true;
    twain::set_dsm_entry(scripted);
    start_scan();
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, 0);
    const auto b = boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0],
              "A scanned page cannot be written. The scan is stopped and its pages are removed.");
    // buffer_ still holds the path here, because the name replaces it only after a successful
    // commit.
    EXPECT_FALSE(kestro::dos::file_exists(buffer_)) << buffer_;
    LONG docs = 0;
    GETTOTALNUMBEROFFAXDOCS(&docs, 0);
    EXPECT_EQ(docs, 0);
}

// The source chosen in the selection dialog is the one the next scan opens.
TEST_F(Scanning, SelectingASource) {
    std::ofstream(sane_dir_ + "/test.conf") << "number_of_devices 2\n";
    struct Case {
        bool choose;
        int16_t result;
        const char* default_after;
    };
    // Cancel goes first, while no default is stored; after a choice the profile would already hold
    // a value for the other case.
    for (const Case c : {Case{false, 0, ""}, Case{true, 1, "test:1"}}) {
        SCOPED_TRACE(c.choose);
        int16_t r = -1;
        // The dialog is modal, so the call gets its own task and the test works the dialog from
        // outside. -1 in r means that the call has not returned yet.
        desktop_->start_task("SELECT", [&r] { r = TWAINSELECTSOURCES(0); });
        desktop_->run_until_idle();
        HWND dlg = uikit::window("Select Source");
        ASSERT_NE(dlg, 0);
        HWND list = uikit::control(dlg, 100);
        EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 2);
        if (c.choose) {
            ASSERT_TRUE(uikit::choose(*desktop_, list, "test:1"));
            uikit::click(*desktop_, uikit::control(dlg, "Select"));
        } else {
            uikit::click(*desktop_, uikit::control(dlg, "Cancel"));
        }
        ASSERT_TRUE(wait_real([&r] { return r != -1; }));
        EXPECT_EQ(r, c.result);
        char def[40] = "";
        GetProfileString("TWAIN", "Default", "", def, sizeof def);
        EXPECT_STREQ(def, c.default_after);
    }
}

// The Save As dialog names the type by the extension; a name without one takes ".KSX" once.
TEST_F(Scanning, SaveFileNameByExtension) {
    struct Case {
        const char* typed; // nullptr: Cancel
        int16_t type;
        const char* ends;
    };
    // The first two names differ in case to show that the extension is matched without regard to
    // it.
    const Case cases[] = {{"page.bmp", 3, ".BMP"},
                          {"PAGE2.Bmp", 3, ".BMP"},
                          {"a.dcx", 2, ".DCX"},
                          {"scan", 1, "\\SCAN.KSX"},
                          {nullptr, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "Cancel");
        int16_t r = -1;
        char file[256] = "";
        desktop_->start_task("SAVE", [&r, &file] { r = ASKSAVEFILENAME(0, file); });
        desktop_->run_until_idle();
        HWND dlg = uikit::window("Save As");
        ASSERT_NE(dlg, 0);
        if (c.typed) {
            // Clicking gives the field the keyboard focus, and it is emptied before typing so that
            // no preset text joins the name.
            uikit::click(*desktop_, uikit::control(dlg, edt1));
            SetDlgItemText(dlg, edt1, "");
            uikit::type(*desktop_, c.typed);
            uikit::press(*desktop_, VK_RETURN);
        } else {
            uikit::click(*desktop_, uikit::control(dlg, "Cancel"));
        }
        ASSERT_TRUE(wait_real([&r] { return r != -1; }, 5000));
        EXPECT_EQ(r, c.type);
        const std::string f = file;
        if (c.typed) {
            // The dialog supplies the point of the default extension; two points in a row would
            // mean that it was added twice.
            EXPECT_EQ(f.find(".."), std::string::npos) << f;
            ASSERT_GE(f.size(), std::strlen(c.ends));
            EXPECT_EQ(kestro::ansi::compare(f.substr(f.size() - std::strlen(c.ends)), c.ends, true),
                      0)
                << f;
        }
    }
}

TEST_F(Scanning, ASecondScanWhileOneRunsIsRefused) {
    start_scan();
    ASSERT_NE(scanner(), 0);
    LONG second = kPending;
    // No window or buffer is needed, as the busy flag is checked before either is used.
    desktop_->start_task("OTHER", [&second] { second = TWAINACQUIRE(0, nullptr); });
    desktop_->run_until([&second] { return second != kPending; }, 5000);
    EXPECT_EQ(second, 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], "KesScan is currently being used by another program.");
    // A scan whose task is ended leaves the library free.
    task::kill(scanner_task_);
    desktop_->run_until_idle();
    g_script = Script{};
    twain::set_dsm_entry(scripted);
    second = kPending;
    desktop_->start_task("THIRD", [&second] {
        testkit::register_class("ScanTestWindow", wnd_proc);
        HWND w = CreateWindow("ScanTestWindow", "t", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0, 0,
                              nullptr);
        second = TWAINACQUIRE(w, nullptr);
        // acquire has already freed the second of the script's two images; the first belongs to
        // this caller.
        if (second > 0) GlobalFree(HGLOBAL(second));
        DestroyWindow(w);
    });
    desktop_->run_until([&second] { return second != kPending; }, 5000);
    EXPECT_GT(second, 0);
}

} // namespace
