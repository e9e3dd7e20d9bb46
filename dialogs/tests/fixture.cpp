#include "fixture.h"

#include <kernel.h>
#include <kestro/host.h>
#include <kestro/uikit.h>
#include <ksdocdb.h>
#include <ksimgio.h>
#include <ksjobs.h>
#include <kscore.h>
#include <task.h>
#include <user.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace kestro::docdb {
void reset_shared();
}
namespace kestro::jobs {
void reset_shared();
}

namespace ksdialog_test {
namespace {

std::map<HWND, ThumbState>& thumbs() {
    static std::map<HWND, ThumbState> m;
    return m;
}

std::map<HWND, std::array<int16_t, 6>>& dates() {
    static std::map<HWND, std::array<int16_t, 6>> m;
    return m;
}

// The date edit as its users see it: set from and read into six words, the year read back full.
LRESULT CALLBACK date_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 108 || msg == WM_USER + 109) {
        auto* t = reinterpret_cast<int16_t*>(lp);
        // The first access creates six zero words, so a date read before it was set has the year
        // 1900.
        int16_t* kept = dates()[h].data();
        if (msg == WM_USER + 108) {
            if (!t) return 4;
            std::memcpy(kept, t, 12);
        } else if (t) {
            std::memcpy(t, kept, 12);
            // The year is kept as set, counted from 1900: 95 reads back as 1995.
            t[5] = int16_t(kept[5] + 1900);
        }
        return 0;
    }
    // Window handles can be used again, so a new window must not inherit the old date.
    if (msg == WM_NCDESTROY) dates().erase(h);
    return DefWindowProc(h, msg, wp, lp);
}

LRESULT CALLBACK thumb_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // Refers into the map, so it must not be used after the erase under WM_NCDESTROY.
    ThumbState& s = thumbs()[h];
    switch (msg) {
    case WM_USER + 1: // open file
        s = {};
        s.file = reinterpret_cast<LPCSTR>(lp);
        s.page = 1;
        // A file claims three pages whatever it holds, so a test can turn pages without a real
        // one.
        s.pages = 3;
        return 0;
    case WM_USER + 8: // open fax document
        s = {};
        s.label = DWORD(lp);
        s.pages = GETFAXPAGES(s.label, 0);
        // An empty or unreadable document leaves page at 0 and reports -1.
        s.page = s.pages > 0 ? 1 : 0;
        return s.pages > 0 ? 0 : -1;
    case WM_USER + 3:
        return s.page;
    case WM_USER + 4:
        s.page = wp;
        return 0;
    case WM_USER + 6:
        s = {};
        s.reset_text = lp ? reinterpret_cast<LPCSTR>(lp) : "";
        return 0;
    case WM_NCDESTROY:
        thumbs().erase(h);
        break;
    }
    return DefWindowProc(h, msg, wp, lp);
}

// Does nothing when the class exists already, so a real control wins. The class is global because
// the dialogs that use it belong to another module.
void stand_in(const char* name, WNDPROC proc) {
    WNDCLASS wc{};
    if (GetClassInfo(0, name, &wc)) return;
    kestro::testkit::register_class(name, proc, 8, CS_GLOBALCLASS);
}

} // namespace

// Asking about an unknown window creates an empty state instead of failing.
ThumbState& thumb(HWND view) {
    return thumbs()[view];
}

void Dialogs::SetUp() {
    home_ = std::make_unique<kestro::test::TempHome>();
    for (const char* dir : {"C:\\KESTRO", "C:\\KESTRO\\TX", "C:\\KESTRO\\RX", "C:\\KESTRO\\DOC",
                            "C:\\KESTRO\\VOC", "C:\\WINDOWS"})
        kestro::dos::make_dir(dir);
    WriteProfileString("Kestro Pro", "KestroIni", "C:\\KESTRO\\KESTRO.INI");
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    ProgramProfile p{};
    GETPROGRAMPROFILE(&p);
    std::strcpy(p.KsPath, "C:\\KESTRO\\");
    std::strcpy(p.TxPath, "C:\\KESTRO\\TX\\");
    std::strcpy(p.RxPath, "C:\\KESTRO\\RX\\");
    std::strcpy(p.DocPath, "C:\\KESTRO\\DOC\\");
    std::strcpy(p.VocPath, "C:\\KESTRO\\VOC\\");
    ASSERT_EQ(SETPROGRAMPROFILE(&p), 1);
    // The libraries' shared data starts afresh with each installation.
    ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
    ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
    desktop_ = std::make_unique<kestro::testkit::Desktop>(false);
    lib_ = LoadLibrary("KSDIALOG.DLL");
    ASSERT_GE(lib_, 32);
    // The real classes when their libraries are in the test, else the stand-ins below.
    for (const char* m : {"KSFIELDS.DLL", "KSTHUMBS.DLL"}) {
        const HINSTANCE h = LoadLibrary(m);
        // LoadLibrary reports errors as values below 32, and only real handles may be freed later.
        if (h >= 32) controls_.push_back(h);
    }
    stand_in("KS_ValidateDate", date_proc);
    stand_in("KS_ThumbNailView", thumb_proc);
    result_ = kPending;
}

// Tasks stop before the libraries they run in are freed, and the tables are forgotten before their
// files vanish.
void Dialogs::TearDown() {
    kestro::uikit::clear_answers();
    desktop_->stop();
    for (HINSTANCE h : controls_)
        FreeLibrary(h);
    controls_.clear();
    FreeLibrary(lib_);
    desktop_.reset();
    // The document and job libraries forget this installation's tables.
    kestro::docdb::reset_shared();
    kestro::jobs::reset_shared();
    home_.reset();
}

void Dialogs::start(std::function<int64_t()> call) {
    // Reset before the task starts, so an earlier call's result can't pass for this one.
    result_ = kPending;
    d().start_task("CALLER", [this, call] { result_ = call(); });
}

bool Dialogs::finished(uint32_t ms) {
    return d().run_until([this] { return result_ != kPending; }, ms);
}

HWND Dialogs::wait_for(const std::string& caption, uint32_t ms) {
    HWND found = 0;
    d().run_until(
        [&] {
            found = kestro::uikit::window(caption);
            return found != 0;
        },
        ms);
    return found;
}

std::vector<std::string> Dialogs::boxes() {
    std::vector<std::string> out;
    for (const auto& i : d().log())
        if (i.kind == "MessageBox") out.push_back(i.caption + ": " + i.text);
    return out;
}

bool Dialogs::exists(const std::string& dos_path) {
    return kestro::dos::file_exists(dos_path);
}

std::string Dialogs::host(const std::string& dos_path) {
    std::string h;
    kestro::dos_to_host(dos_path, h, true);
    return h;
}

// A missing file reads as an empty string.
std::string Dialogs::read(const std::string& dos_path) {
    std::ifstream f(host(dos_path), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void Dialogs::write(const std::string& dos_path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are written when this
    // returns.
    std::ofstream(host(dos_path), std::ios::binary) << bytes;
}

// Returns 0 if the document can't be created, opened or validated.
DWORD Dialogs::new_doc(const std::string& name, int pages) {
    FaxDocRecord r{};
    r.wType = 0;
    char path[81] = {};
    if (CREATEFAXDOC(&r, path, 0) != 0) return 0;
    FaxFileInfo info{};
    HANDLE f = OPENKSXFILE(path, 0x1000, &info);
    if (!f) return 0;
    std::vector<BYTE> row(216, 0);
    for (int p = 1; p <= pages; ++p) {
        FaxPageInfo pi{};
        pi.width = 1728;
        pi.height = 40;
        OPENPAGEKSXFILE(f, p, 0, &pi);
        for (int y = 0; y < 4; ++y)
            WRITEBMPKSXFILE(f, row.data(), 216);
        CLOSEPAGEKSXFILE(f);
    }
    CLOSEKSXFILE(f);
    r.DocTags[0].wFrom = 1;
    r.DocTags[0].wTo = WORD(pages);
    r.wPages = WORD(pages);
    // Validation comes after the file is closed and the page counts are filled in.
    if (VALIDATEFAXDOC(&r, 0) != 0) return 0;
    SETFAXNAME(r.FaxLabel, name.c_str(), 0);
    return r.FaxLabel;
}

} // namespace ksdialog_test
