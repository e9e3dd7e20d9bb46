// KSVIEWER handing its pages on: Print to the print manager's PDF printer, Send through Dial Fax
// and the transmit program over the virtual line, Recognize through the OCR link; and its
// thumbnail grid.
#include "fax_pages.h"
#include "install.h"
#include "commdlg.h"
#include "kernel.h"
#include "kestro/printer.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "kestro/vline.h"
#include "kscore.h"
#include "ksdialog.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "ksjobs.h"
#include "ocrpage.h"
#include "user.h"
#include "viewer.h"

#include <gtest/gtest.h>

#ifdef SANE_BACKEND_DIR
#include <dlfcn.h>
#include <thread>

// SANE's test backend frees its reader thread's buffer only when that thread runs to its end, and
// a scan may end first. The backend is kept loaded so that the leak report names it.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook itself and matches the pattern against the module names in a
    // leak's stack, so leaks from other modules are still reported.
    return "leak:libsane-test.so\n";
}
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kestro;
namespace vw = kestro::viewer;

// Gives the host path of a DOS path, so that std::filesystem and shell tools reach the file that
// the fax calls know by its DOS name.
std::string host(const std::string& dos) {
    std::string h;
    dos_to_host(dos, h, true);
    return h;
}

// Runs cmd through the shell and returns its standard output. Error output is discarded and the
// exit status is not passed on; a pipe that cannot be opened gives an empty string.
std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The shell's own "command -v" does the lookup, so the tool itself is not run. Tests use this to
// skip where a tool is not installed.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A page with a thin frame: 1 = white, as the viewer holds it.
vw::Mono framed(unsigned w, unsigned h) {
    vw::Mono m(w, h);
    // On a page 1728 wide the frame takes columns 0 to 3 and 1724 to 1727. The test adds 4 to x
    // instead of subtracting it from w, so the unsigned values cannot wrap on a page narrower than
    // the frame. The inside is not written and keeps the white a new Mono starts with.
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            if (x < 4 || y < 4 || x + 4 >= w || y + 4 >= h) m.set(x, y, false);
    return m;
}

// The box is half open: x1 and y1 are the first column and row left alone. Nothing is clipped
// here, so callers pass boxes that lie within the page.
void fill(vw::Mono& m, unsigned x0, unsigned y0, unsigned x1, unsigned y1, bool white) {
    for (unsigned y = y0; y < y1; ++y)
        for (unsigned x = x0; x < x1; ++x)
            m.set(x, y, white);
}

// A fine page with a frame and a black block at (1000, 1200)-(1400, 1600).
vw::Mono stored_page() {
    // blackness() scales by this same 1728 by 2200, so a change of size here has to be made there
    // too.
    vw::Mono m = framed(1728, 2200);
    fill(m, 1000, 1200, 1400, 1600, false);
    return m;
}

// Writes the pages as one KSX file, numbered from 1 in the order given. The first call that fails
// ends it with false, and the result of closing the file counts as well.
bool write_ksx(const std::string& dos, const std::vector<vw::Mono>& pages, bool fine = true) {
    FaxFileInfo fi{'0', 0, 0};
    FAXFILEHANDLE h = OPENFAXFILE(dos.c_str(), FAXOPEN_CREATE, &fi, FAXFILE_KSX);
    if (!h) return false;
    for (size_t p = 0; p < pages.size(); ++p) {
        FaxPageInfo pi{WORD(pages[p].width), WORD(pages[p].height), BYTE(fine ? KSXPAGE_FINE : 0),
                       0};
        if (OPENPAGEFAXFILE(h, SHORT(p + 1), 0, &pi, FAXFILE_KSX) < 0) return false;
        const vw::Mono& m = pages[p];
        // The byte count is passed as a WORD, so a page goes out in bands of up to 100 rows. At
        // 216 bytes a row a band is 21600 bytes, which fits 16 bits; 2200 rows at once would be
        // 475200 and would not. A height of 250 gives bands of 100, 100 and 50.
        for (unsigned y = 0; y < m.height; y += 100) {
            const unsigned n = std::min(100u, m.height - y);
            if (WRITEBMPFAXFILE(h, m.row(y), WORD(n * m.stride()), FAXFILE_KSX) < 0) return false;
        }
        // Each page is closed before the next is opened, and the last one before the file is.
        CLOSEPAGEFAXFILE(h, FAXFILE_KSX);
    }
    return CLOSEFAXFILE(h, FAXFILE_KSX) == 0;
}

// Callback for ENUMFAXDOCS: data carries the address of the caller's int. Deleted records are
// passed in too and must be skipped, or a document that has been cleaned up would still count.
int16_t CALLBACK count_doc(void*, int16_t deleted, LPARAM data, LONG) {
    if (!deleted) ++*reinterpret_cast<int*>(data);
    return 0;
}

// Like count_doc, but data carries the address of a vector that takes the label of each record not
// marked deleted.
int16_t CALLBACK collect_doc(void* record, int16_t deleted, LPARAM data, LONG) {
    DWORD label = 0; // packed: the label may lie unaligned
    std::memcpy(&label, static_cast<const char*>(record) + offsetof(FaxDocRecord, FaxLabel),
                sizeof label);
    if (!deleted) reinterpret_cast<std::vector<DWORD>*>(data)->push_back(label);
    return 0;
}

// The viewer runs inside the test process, on a desktop the test drives. A test can therefore post
// menu commands to the main window and also read or change vw::state() directly. The usual order
// is: write the input files, start(), register the dialog answers, cmd(), then look at documents,
// page files and message boxes.
class Handoff : public ::testing::Test {
  protected:
    // Declared first so that it is destroyed last: the desktop and the programs on it work with
    // files under this home.
    test::TempHome home;
    std::unique_ptr<vline::Line> line;
    std::unique_ptr<testkit::Desktop> desk;
    // Set by start(); cmd() posts to it, so start() has to come first, and again after a test
    // replaces the desktop.
    HWND main = 0;
    // The document directory as a DOS path, read from the profile by start(). page_files() depends
    // on it.
    std::string docs;

    // The program directory and the installation are in place before the desktop exists, as
    // programs run on it need both. Answers left by an earlier test are dropped so that they
    // cannot reply to a dialog of this one.
    void SetUp() override {
        modules::set_program_dir(KESTRO_BIN_DIR);
        ASSERT_TRUE(host::prepare_installation());
        desk = std::make_unique<testkit::Desktop>();
        uikit::clear_answers();
        dos::make_dir("C:\\IN");
    }
    void TearDown() override {
        uikit::clear_answers();
        // desk is still null when SetUp() stopped at its assertion, yet TearDown() runs all the
        // same.
        if (desk) desk->stop();
        desk.reset();
        line.reset();
    }
    void start(const std::string& args = "") {
        // As with WinExec, a result below 32 is an error code and not a running program.
        ASSERT_GE(desk->run_program("KSVIEWER.EXE" + (args.empty() ? "" : " " + args)), 32u);
        desk->run_until_idle();
        main = FindWindow("View Fax", nullptr);
        // On failure the first message box is printed, since a viewer that gave up at startup has
        // usually said why there.
        ASSERT_NE(main, 0) << (boxes().empty() ? "" : boxes()[0]);
        char d[80] = "";
        GETKSPROFILEITEM(d, 442, sizeof d);
        docs = d;
    }
    // Returns once the desktop is idle, so dialogs opened by the command have been answered by
    // then, and their answers must be registered before the call. Work that goes on in other
    // programs, such as printing or a call, may still be running. lp carries what the command
    // works on: a document label for 5011, the address of a path for 5200.
    void cmd(WPARAM id, LPARAM lp = 0) {
        PostMessage(main, WM_COMMAND, id, lp);
        desk->run_until_idle();
    }
    // The shown page marked by a black block, as an edit leaves it.
    void edit_page(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
        // Bypasses the mouse and the tools: the bits change in the viewer's state, and the flags
        // make the viewer treat the page as edited. Pages count from 1 and wanted from 0, hence
        // the subtraction.
        vw::State& s = vw::state();
        fill(s.page_bits, x0, y0, x1, y1, false);
        s.doc.wanted[s.page - 1] |= vw::PV_EDITED;
        s.modified = true;
    }
    // A black box drawn with the pen tool at Detail, stroke by stroke, as the mouse draws it.
    void pen_box(int x0, int y0, int x1, int y1) {
        cmd(5054);
        cmd(5025);
        SendMessage(vw::state().status, WM_HSCROLL, SB_THUMBPOSITION, 10);
        desk->run_until_idle();
        // Turns a page position into a screen position. The scroll offsets are read anew for each
        // point, because the view may scroll between strokes. One page pixel is taken as one
        // screen pixel, which holds at the Detail size chosen above.
        auto screen = [&](int x, int y) {
            POINT p{int16_t(x - vw::state().scroll_x), int16_t(y - vw::state().scroll_y)};
            ClientToScreen(vw::state().view, &p);
            return p;
        };
        // The strokes lie 6 rows apart and merge into a solid block only while the pen is at least
        // that thick. For y from 100 to 250 this draws 26 strokes, the last one exactly at 250.
        for (int y = y0; y <= y1; y += 6) {
            // The pointer is moved to the start with the button up, so the press does not begin
            // with a jump from the end of the previous stroke. Running to idle after the press,
            // the drag and the release lets the viewer handle each before the next input arrives.
            win::mouse_input(WM_MOUSEMOVE, screen(x0, y), 0);
            win::mouse_input(WM_LBUTTONDOWN, screen(x0, y), MK_LBUTTON);
            desk->run_until_idle();
            win::mouse_input(WM_MOUSEMOVE, screen((x0 + x1) / 2, y), MK_LBUTTON);
            win::mouse_input(WM_MOUSEMOVE, screen(x1, y), MK_LBUTTON);
            desk->run_until_idle();
            win::mouse_input(WM_LBUTTONUP, screen(x1, y), 0);
            desk->run_until_idle();
        }
        cmd(5030);
    }
    // Makes a valid document out of a fax file and returns its label. First page 1 with -1 takes
    // in the whole file: a file of five pages gives a document of five. The checks are EXPECT
    // because GoogleTest's ASSERT cannot be used in a function that returns a value.
    DWORD fax_doc(const std::string& file) {
        FaxDocRecord doc{};
        EXPECT_EQ(CREATEFAXDOC(&doc, nullptr, 0), 0);
        EXPECT_EQ(VALIDATEFAXDOC(&doc, 0), 0);
        EXPECT_EQ(ADDFAXFILEEXT(doc.FaxLabel, FAXFILE_KSX, file.c_str(), 1, -1, 0), 0);
        return doc.FaxLabel;
    }
    int documents() {
        int n = 0;
        ENUMFAXDOCS(count_doc, LPARAM(&n), 0);
        return n;
    }
    // Page files the viewer left in the document directory.
    std::vector<std::string> page_files() {
        // Tests take this list before and after an action; equal lists show that no temporary page
        // file was left behind. It needs docs, so it is called after start().
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(host(docs))) {
            std::string ext = e.path().extension().string();
            // Extensions are compared in upper case, as host names may have either. The cast keeps
            // toupper from being given a negative char, for which it is undefined.
            for (char& c : ext)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            if (ext == ".KSX" || ext == ".DCX" || ext == ".TMP" || ext == ".TNV")
                out.push_back(e.path().filename().string());
        }
        return out;
    }
    // The log keeps growing during a test. A test that wants the boxes of one step empties it
    // first with win::clear_interactions().
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const auto& i : desk->log())
            if (i.kind == "MessageBox") out.push_back(i.text);
        return out;
    }
    // Names the PDF printer both in the printer profile and in the INI file whose path the profile
    // holds, so the two agree. The profile is read before it is changed, which keeps its other
    // fields.
    void pdf_printer() {
        PrinterProfile p{};
        GETPRINTERPROFILE(&p);
        std::snprintf(p.PrinterDriver, sizeof p.PrinterDriver, "PDF");
        std::snprintf(p.PrinterDevice, sizeof p.PrinterDevice, "PDF Printer");
        std::snprintf(p.PrinterOutput, sizeof p.PrinterOutput, "PDF:");
        SETPRINTERPROFILE(&p);
        char ini[145] = "";
        GETKSPROFILEITEM(ini, PROFILE_PATH_ITEM, 144);
        WritePrivateProfileString("Printer", "PrinterDriver", "PDF", ini);
        WritePrivateProfileString("Printer", "PrinterDevice", "PDF Printer", ini);
        WritePrivateProfileString("Printer", "PrinterOutput", "PDF:", ini);
    }
    std::vector<fs::path> pdfs() {
        std::vector<fs::path> out;
        // The directory may not exist before the first job, and directory_iterator throws on a
        // missing one.
        if (fs::exists(gdi::print_directory()))
            for (auto& e : fs::directory_iterator(gdi::print_directory()))
                if (e.path().extension() == ".pdf") out.push_back(e.path());
        return out;
    }
    // The print manager started for the job ends once it has printed it.
    bool printed(size_t n) {
        // A PDF can appear in the directory while it is still being written. Waiting for the print
        // manager's window to go as well means the file is complete when the test opens it.
        return desk->run_until(
            [&] { return pdfs().size() >= n && !FindWindow("KSPrintManager", nullptr); }, 60000);
    }
    // The PDF's first page at 200 dpi as rows of 1 = black, for the fax page's place.
    struct Pbm {
        // Both stay 0 when no page could be rendered, so a check of the width catches that case.
        int w = 0, h = 0;
        std::string rows;
        bool black(int x, int y) const {
            // Rows are padded to whole bytes: 1700 pixels take 213. The leftmost pixel is the
            // highest bit, so x = 10 is bit 5 of byte 1. Positions are not checked; callers stay
            // inside w and h.
            const size_t stride = size_t(w + 7) / 8;
            return (static_cast<unsigned char>(rows[size_t(y) * stride + size_t(x) / 8]) >>
                    (7 - x % 8)) &
                   1;
        }
    };
    Pbm pdf_page(const fs::path& pdf, int page) {
        // pdftoppm adds the page number to the prefix and may pad it with zeros, so the result is
        // looked for by its prefix instead of by a name built here.
        const std::string prefix = home.path() + "/page";
        output_of("pdftoppm -r 200 -mono -f " + std::to_string(page) + " -l " +
                  std::to_string(page) + " '" + pdf.string() + "' '" + prefix + "'");
        Pbm p;
        for (auto& e : fs::directory_iterator(home.path()))
            if (e.path().filename().string().rfind("page-", 0) == 0) {
                std::ifstream f(e.path(), std::ios::binary);
                std::string magic;
                f >> magic >> p.w >> p.h;
                // Exactly one whitespace byte separates the PBM header from the raster. Left in
                // place, it would shift the whole picture by one byte.
                f.get();
                p.rows.assign(std::istreambuf_iterator<char>(f), {});
                // Removed so that the next call cannot pick up this page by the same prefix.
                fs::remove(e.path());
            }
        return p;
    }
    // Share of black pixels in a box of a fine fax page as printed on letter paper at 200 dpi:
    // the printable area starts a quarter inch in and is 1600 by 2100 pixels, which the page
    // is fitted to. The box's edges are left out.
    static double blackness(const Pbm& p, int fx0, int fy0, int fx1, int fy1) {
        // A quarter inch at 200 dpi is the 50 here. For the box (100, 100)-(300, 250), x runs from
        // 50 + 92 + 10 = 152 to 50 + 277 - 10 = 317, and y from 50 + 95 + 10 = 155 to 50 + 238 -
        // 10 = 278. The 10 pixels dropped on each side absorb rounding and the blurred rim left by
        // scaling.
        const int x0 = 50 + fx0 * 1600 / 1728 + 10, x1 = 50 + fx1 * 1600 / 1728 - 10;
        const int y0 = 50 + fy0 * 2100 / 2200 + 10, y1 = 50 + fy1 * 2100 / 2200 - 10;
        long n = 0, b = 0;
        for (int y = y0; y < y1 && y < p.h; ++y)
            for (int x = x0; x < x1 && x < p.w; ++x, ++n)
                b += p.black(x, y);
        // A box with no pixels in it gives 0 instead of a division by zero.
        return n ? double(b) / double(n) : 0;
    }
};

// The black block comes from the file and the pen box exists only in the viewer, so finding both
// on the PDF page shows that the print was made from the edited page and not from the file.
TEST_F(Handoff, PrintOfAnEditedPageGoesToThePdfAndLeavesNoDocument) {
    if (!have("pdftoppm")) GTEST_SKIP() << "poppler-utils are not installed";
    pdf_printer();
    ASSERT_TRUE(write_ksx("C:\\IN\\A.KSX", {stored_page(), framed(1728, 2200)}));
    // Compared again at the end: printing must not write the edit back into the user's file.
    const std::string before = output_of("md5sum '" + host("C:\\IN\\A.KSX") + "'");
    start("C:\\IN\\A.KSX");
    const auto files = page_files();
    pen_box(100, 100, 300, 250);
    // Makes sure the simulated strokes reached the page; otherwise a failure further down would
    // look like a fault of printing.
    ASSERT_TRUE(vw::state().doc.wanted[0] & vw::PV_EDITED);
    bool asked = false;
    uikit::answer_dialog("Print", [&](HWND dlg) {
        asked = true;
        uikit::press_button(dlg, IDOK);
    });
    cmd(5007);
    EXPECT_TRUE(asked);
    ASSERT_TRUE(printed(1)) << (boxes().empty() ? "" : boxes()[0]);
    ASSERT_EQ(pdfs().size(), 1u);
    const Pbm page = pdf_page(pdfs()[0], 1);
    // Letter paper is 8.5 inches wide, 1700 pixels at 200 dpi. The arithmetic in blackness() holds
    // only for this size.
    ASSERT_EQ(page.w, 1700);
    EXPECT_GT(blackness(page, 100, 100, 300, 250), 0.95) << "the edit";
    EXPECT_GT(blackness(page, 1000, 1200, 1400, 1600), 0.95) << "the stored page";
    // A part of the page that should be blank, so an inverted or fully black page cannot pass the
    // two checks above.
    EXPECT_LT(blackness(page, 1000, 600, 1400, 1000), 0.02);
    EXPECT_EQ(documents(), 0) << "the hidden document went with the print";
    EXPECT_EQ(page_files(), files);
    EXPECT_EQ(output_of("md5sum '" + host("C:\\IN\\A.KSX") + "'"), before);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
}

// Cancel in the printer dialog prints nothing and leaves no document; an unedited document is
// handed over as itself.
TEST_F(Handoff, PrintCancelledOrOfTheDocumentItself) {
    if (!have("pdftoppm")) GTEST_SKIP() << "poppler-utils are not installed";
    pdf_printer();
    ASSERT_TRUE(write_ksx("C:\\IN\\A.KSX", {stored_page()}));
    start();
    const DWORD label = fax_doc("C:\\IN\\A.KSX");
    // Opens the document by its label, so one document exists before printing, and the counts
    // below expect 1 instead of 0.
    cmd(5011, LPARAM(label));
    const auto files = page_files();
    edit_page(100, 100, 300, 300);
    uikit::answer_dialog("Print", [](HWND dlg) { uikit::press_button(dlg, IDCANCEL); });
    cmd(5007);
    EXPECT_EQ(documents(), 1) << "only the open one";
    EXPECT_EQ(page_files(), files);
    EXPECT_EQ(FindWindow("KSPrintManager", nullptr), 0);

    // The black box stays in page_bits, but without these flags the viewer no longer counts the
    // page as edited. The print must then come from the stored document, which is why the same box
    // is expected to be white below. The cast is needed because ~ works on an int.
    vw::state().doc.wanted[0] &= uint16_t(~(vw::PV_EDITED | vw::PV_CACHED));
    uikit::answer_dialog("Print", [](HWND dlg) { uikit::press_button(dlg, IDOK); });
    cmd(5007);
    ASSERT_TRUE(printed(1));
    EXPECT_EQ(documents(), 1);
    const Pbm page = pdf_page(pdfs()[0], 1);
    EXPECT_LT(blackness(page, 100, 100, 300, 300), 0.02) << "the document as stored";
    EXPECT_GT(blackness(page, 1000, 1200, 1400, 1600), 0.95);
}

// One document as other_documents() saw it; the type stays -1 and the path empty unless
// GETFAXPAGEFILE fills them in.
struct DocPage {
    int16_t type = -1;
    std::string path;
};
// The page file of page 1 of every document but the one given.
std::vector<DocPage> other_documents(DWORD except);

// Share of black pixels in a box of a received page (1 = black rows of 216 bytes), edges and
// the transmitter's white lead rows left out.
double received_blackness(const std::vector<BYTE>& rows, int x0, int y0, int x1, int y1) {
    // Rows are 216 bytes, 1728 pixels. A pixel beyond the received data still adds to n but not to
    // b, so it counts as white and a page cut short fails a check for black.
    long n = 0, b = 0;
    for (int y = y0 + 20; y < y1 - 20; ++y)
        for (int x = x0 + 4; x < x1 - 4; ++x, ++n)
            if (size_t(y) * 216 + size_t(x) / 8 < rows.size())
                b += (rows[size_t(y) * 216 + size_t(x) / 8] >> (7 - x % 8)) & 1;
    return n ? double(b) / double(n) : 0;
}

std::vector<std::string> received(const std::string& dir) {
    std::vector<std::string> out;
    if (fs::exists(dir))
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".tif") out.push_back(e.path().string());
    return out;
}

// Without a print manager to start, the user is told and nothing stays behind.
TEST_F(Handoff, PrintWithoutAPrintManager) {
    // The entry is copied before it is unregistered, because the same entry has to be put back
    // afterwards.
    modules::Builtin pm;
    for (const modules::Builtin& b : modules::builtins())
        if (b.name == "KSPRINTR") pm = b;
    ASSERT_FALSE(pm.name.empty());
    modules::unregister_builtin("KSPRINTR");
    ASSERT_TRUE(write_ksx("C:\\IN\\A.KSX", {stored_page()}));
    start("C:\\IN\\A.KSX");
    const auto files = page_files();
    edit_page(100, 100, 300, 300);
    uikit::answer_dialog("Print", [](HWND dlg) { uikit::press_button(dlg, IDOK); });
    cmd(5007);
    // Put back before the checks: a failed ASSERT leaves the test at once, and later tests in this
    // process need the print manager.
    modules::register_builtin(pm);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("KSPRINTR.EXE"), std::string::npos) << boxes()[0];
    EXPECT_EQ(documents(), 0);
    EXPECT_EQ(page_files(), files);
    EXPECT_TRUE(pdfs().empty());
}

// Short pages keep the call quick.
TEST_F(Handoff, SendOfAnEditedPageReachesTheFarEnd) {
    // Same width as a stored page but only 500 rows, with its black block moved up to fit.
    vw::Mono page = framed(1728, 500);
    fill(page, 1000, 300, 1400, 450, false);
    ASSERT_TRUE(write_ksx("C:\\IN\\A.KSX", {page}));
    // The call runs in real time. The transmit program runs already: the job is posted to it.
    desk->stop();
    // A new desktop knows nothing of the old one's windows, so both the transmit program and the
    // viewer are started on this one.
    desk = std::make_unique<testkit::Desktop>(false);
    ASSERT_GE(desk->run_program("KSSENDER.EXE", SW_SHOWMINNOACTIVE), 32u);
    desk->run_until_idle();
    ASSERT_NE(FindWindow("KesSendFax", nullptr), 0);
    start("C:\\IN\\A.KSX");
    pen_box(100, 100, 300, 250);
    bool dialled = false;
    uikit::answer_dialog("Dial Fax [View Fax - C:\\IN\\A.KSX]", [&](HWND dlg) {
        dialled = true;
        uikit::set_text(dlg, 4020, "555 0142");
        CheckDlgButton(dlg, 115, 1); // fine
        uikit::press_button(dlg, IDOK);
    });
    cmd(5006);
    ASSERT_TRUE(dialled);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
    // Logged once the call has ended.
    ASSERT_TRUE(desk->run_until(
        [] {
            // The first entry in the transmit log marks the end of the call. The received file is
            // written by the other end of the line, so it is waited for separately.
            LONG n = 0;
            GETTXLOGTOTALENTRIES(&n);
            return n >= 1;
        },
        150000));
    const std::string dir = home.path() + "/fax/in";
    ASSERT_TRUE(desk->run_until([&] { return !received(dir).empty(); }, 10000));
    desk->advance(500);
    const auto got = read_tiff(received(dir).front(), nullptr);
    ASSERT_EQ(got.size(), 1u);
    // A fine page 1728 wide arrives unscaled, so the page's own coordinates apply here, without
    // the conversion blackness() does. Of the box (100, 100)-(300, 250), columns 104 to 295 and
    // rows 120 to 229 are measured.
    EXPECT_GT(received_blackness(got[0], 100, 100, 300, 250), 0.95) << "the edit";
    EXPECT_GT(received_blackness(got[0], 1000, 300, 1400, 450), 0.95) << "the stored page";
    EXPECT_LT(received_blackness(got[0], 1000, 100, 1400, 250), 0.02);
}

std::vector<DocPage> other_documents(DWORD except) {
    // Labels are gathered first and looked up afterwards, so no other document call is made from
    // inside the enumeration.
    std::vector<DWORD> labels;
    ENUMFAXDOCS(collect_doc, LPARAM(&labels), 0);
    std::vector<DocPage> out;
    for (DWORD l : labels) {
        if (l == except) continue;
        DocPage d;
        char path[128] = "";
        int16_t in_file = 0;
        GETFAXPAGEFILE(l, 1, &in_file, &d.type, path, 0);
        d.path = path;
        out.push_back(d);
    }
    return out;
}

// Dial Fax cancelled or refused: what stays of the document made for the job, by modem type and
// by what the viewer shows.
TEST_F(Handoff, SendStopsAndCleansUpOrKeepsTheDocument) {
    ASSERT_TRUE(write_ksx("C:\\IN\\A.KSX", {framed(1728, 300)}));
    struct Case {
        const char* what;
        int16_t modem;
        bool edited;
        bool as_document;
        int16_t type_while_dialling; // of the new document's page file; -1: no new document
        bool document_stays;
        // Null means that the dialog is expected to come up; otherwise this is the text of the one
        // box shown in its place.
        const char* box;
    };
    // The cases run in turn in one viewer and share its documents. The plain file leaves one
    // behind, so the checks compare with the count taken just before each send and not with zero.
    const Case cases[] = {
        {"edited page, Class 1", 0, true, false, FAXFILE_KSX, false, nullptr},
        {"edited page, CAS", 3, true, false, FAXFILE_DCX, false, nullptr},
        {"plain file as stored", 0, false, false, FAXFILE_KSX, true, nullptr},
        {"document as stored", 0, false, true, -1, false, nullptr},
        {"unknown modem type", 7, true, false, -1, false,
         "This format of C:\\IN\\A.KSX is not supported."},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read, changed and written back whole, so the modem type is the one setting that differs
        // between cases.
        HardwareProfile hw{};
        GETHARDWAREPROFILE(&hw);
        hw.ModemType = c.modem;
        SETHARDWAREPROFILE(&hw);
        // 0 matches no document, so for a plain file other_documents() leaves nothing out.
        DWORD own = 0;
        if (c.as_document) {
            own = fax_doc("C:\\IN\\A.KSX");
            cmd(5011, LPARAM(own));
        } else {
            cmd(5200, LPARAM("C:\\IN\\A.KSX"));
        }
        if (c.edited) edit_page(10, 10, 100, 100);
        const auto before = other_documents(own);
        std::vector<DocPage> dialling;
        bool dialled = false;
        uikit::answer_dialog("Dial Fax [View Fax - " + vw::state().doc.name + "]", [&](HWND dlg) {
            dialled = true;
            // Looked up while the dialog is open, since after Cancel the document made for the job
            // may already be gone.
            dialling = other_documents(own);
            uikit::press_button(dlg, IDCANCEL);
        });
        // Empties the log so that boxes() reports this case alone.
        win::clear_interactions();
        cmd(5006);
        // With the unknown modem type the dialog never opens. Its unused answer must not remain
        // for a later case.
        uikit::clear_answers();
        EXPECT_EQ(dialled, c.box == nullptr);
        if (c.type_while_dialling >= 0) {
            ASSERT_EQ(dialling.size(), before.size() + 1);
            // The new document is taken to be the last one enumerated.
            EXPECT_EQ(dialling.back().type, c.type_while_dialling);
            const std::string ext = c.type_while_dialling == FAXFILE_DCX ? ".dcx" : ".ksx";
            EXPECT_EQ(dialling.back().path.substr(dialling.back().path.size() - 4), ext);
        } else if (dialled) {
            EXPECT_EQ(dialling.size(), before.size());
        }
        EXPECT_EQ(other_documents(own).size(), before.size() + (c.document_stays ? 1 : 0));
        LONG jobs = 0;
        GETFAXJOBTOTALENTRIES(&jobs);
        EXPECT_EQ(jobs, 0) << "no job is left";
        if (c.box) {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0], c.box);
        } else {
            EXPECT_TRUE(boxes().empty()) << boxes()[0];
        }
        // The edit is dropped before 5002, so the next case starts with no change pending.
        vw::state().modified = false;
        cmd(5002);
    }
}

// Recognize on a page whose text came in as an edit: the OCR engine reads the words from the
// temporary file of the shown pages, which goes afterwards; the page file stays as it was.
TEST_F(Handoff, RecognizeReadsTheEditedPage) {
    const char* ini = "C:\\KESTRO\\OCR\\KSOCR.INI";
    dos::make_dir("C:\\KESTRO\\OCR");
    // The profile entry tells the OCR link where its INI file is, so it is written before
    // OCRAVAILABLE is asked. OutDir is also the directory searched for the recognized text at the
    // end.
    WriteProfileString("Kestro Pro", "KsOCRIni", ini);
    WritePrivateProfileString("TextFormat", "Text001", "TXT ASCII", ini);
    WritePrivateProfileString("Languages", "Lang1", "English (eng)", ini);
    WritePrivateProfileString("Options", "FormatIdx", "0", ini);
    WritePrivateProfileString("Options", "Languages", "1", ini);
    WritePrivateProfileString("Options", "OutDir", "C:\\KESTRO\\OCR", ini);
    if (OCRAVAILABLE() != 1) GTEST_SKIP() << "no OCR engine with English";
    // The OCR link runs in real time.
    desk->stop();
    desk = std::make_unique<testkit::Desktop>(false);
    const ocrpage::Drawn text = ocrpage::draw_page(6);
    vw::Mono typed(ocrpage::kWidth, ocrpage::kHeight);
    // The drawn rows replace the bitmap's own, so the two must agree in size and in their 1 =
    // white layout.
    typed.bits = text.rows;
    // The stored page holds nothing but a frame, so words found in the result can only have come
    // from the edited bits.
    ASSERT_TRUE(write_ksx("C:\\IN\\BLANK.KSX", {framed(ocrpage::kWidth, ocrpage::kHeight)}));
    start();
    const DWORD label = fax_doc("C:\\IN\\BLANK.KSX");
    cmd(5011, LPARAM(label));
    ASSERT_TRUE(vw::state().ocr);
    char stored[128] = "";
    int16_t in_file = 0, type = 0;
    ASSERT_EQ(GETFAXPAGEFILE(label, 1, &in_file, &type, stored, 0), 0);
    const std::string before = output_of("md5sum '" + host(stored) + "'");
    const auto files = page_files();
    vw::state().page_bits = typed;
    vw::state().doc.wanted[0] |= vw::PV_EDITED;
    // Serves as a mark that the OCR Options dialog came up.
    std::string image;
    uikit::answer_dialog("OCR Options - " + vw::state().doc.name, [&](HWND dlg) {
        image = "seen";
        uikit::press_button(dlg, IDOK);
    });
    cmd(5110);
    ASSERT_EQ(image, "seen");
    // Recognition goes on after the command has returned, so the result file is looked for only
    // once it has ended.
    ASSERT_TRUE(desk->run_until([] { return !vw::recognizing(); }, 240000));
    std::string out;
    for (const auto& e : fs::directory_iterator(host("C:\\KESTRO\\OCR")))
        if (e.path().extension() == ".TXT" || e.path().extension() == ".txt") {
            std::ifstream f(e.path());
            out.assign(std::istreambuf_iterator<char>(f), {});
        }
    // Every word of the first line is found.
    std::istringstream first(text.text.substr(0, text.text.find('\n')));
    // Words are looked for one by one, so the engine's spacing and line breaks do not matter.
    for (std::string word; first >> word;)
        EXPECT_NE(out.find(word), std::string::npos) << word << " in\n" << out;
    EXPECT_EQ(page_files(), files) << "the temporary file is gone";
    EXPECT_EQ(output_of("md5sum '" + host(stored) + "'"), before);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
}

#ifdef SANE_BACKEND_DIR
// Scan from SANE's test backend: the scanned page becomes a new fax document, which is shown.
TEST_F(Handoff, ScanShowsTheNewDocument) {
    static void* backend =
        ::dlopen(SANE_BACKEND_DIR "/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    (void)backend;
    // Made once per process. mkdtemp replaces the X characters in place, which is why it is given
    // the string's own buffer.
    static const std::string sane = [] {
        std::string t = (fs::temp_directory_path() / "ksviewer-sane-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        return t;
    }();
    ::setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
    // dll.conf lists the backends SANE loads. Naming just "test" keeps scanners attached to the
    // machine out of the test.
    std::ofstream(sane + "/dll.conf") << "test\n";
    std::ofstream(sane + "/test.conf")
        << "number_of_devices 1\nmode Gray\ndepth 8\nresolution 50.0\ntest-picture \"Grid\"\n"
           "br_x 40.0\nbr_y 30.0\n";
    // The source reads its frames on a thread of its own, in real time.
    desk->stop();
    desk = std::make_unique<testkit::Desktop>(false);
    ASSERT_TRUE(write_ksx("C:\\IN\\A.KSX", {framed(1728, 300)}));
    start("C:\\IN\\A.KSX");
    desk->answer({IDNO}); // no further page
    uikit::answer_dialog("Save Fax Info", [](HWND dlg) {
        uikit::set_text(dlg, 500, "Scanned grid");
        uikit::press_button(dlg, IDOK);
    });
    PostMessage(main, WM_COMMAND, 5012, 0);
    ASSERT_TRUE(desk->run_until([] { return uikit::window("Scanner") != 0; }, 20000));
    EXPECT_TRUE(GetMenuState(GetMenu(main), 5012, MF_BYCOMMAND) & MF_GRAYED) << "while scanning";
    uikit::click(*desk, uikit::control(uikit::window("Scanner"), "Scan"));
    const auto shown = [&] { return uikit::text(main) == "View Fax - Scanned grid"; };
    // Each round moves the desktop on by 10 and sleeps a millisecond, which gives the reader
    // thread time to deliver its frames. The count limits the wait if the page never appears.
    for (int i = 0; i < 2000 && !shown(); ++i) {
        desk->advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(shown()) << uikit::text(main);
    const vw::State& st = vw::state();
    // A label shows that the scan was stored as a fax document and not just displayed.
    EXPECT_NE(st.doc.label, 0u);
    EXPECT_EQ(st.doc.total, 1u);
    EXPECT_EQ(st.page_bits.width, 1728u);
    // The grid's lines are there.
    unsigned black = 0;
    // Walks down column 100, which the horizontal lines of the grid must cross.
    for (unsigned y = 0; y < st.page_bits.height; ++y)
        black += !st.page_bits.white(100, y);
    EXPECT_GT(black, 0u);
    EXPECT_FALSE(GetMenuState(GetMenu(main), 5012, MF_BYCOMMAND) & MF_GRAYED);
    uikit::clear_answers();
}
#endif

// ---- the thumbnail grid ------------------------------------------------------------------

constexpr UINT kSelectPage = WM_USER + 3, kSelectedPage = WM_USER + 4;
// The same two numbers as above with other meanings: WM_USER + 3 selects a page when sent to the
// grid but asks for the page when sent to a thumbnail. The receiving window decides, so each
// constant goes only to its own kind of window.
constexpr UINT kThumbGetPage = WM_USER + 3, kThumbSetPage = WM_USER + 4; // to a thumbnail

// Adds access to the grid and its thumbnails, which are child windows with IDs from 100 up. The
// grid handle is 0 outside thumbnail mode, and tests use that to see whether the mode is on.
class ThumbnailGrid : public Handoff {
  protected:
    HWND grid() { return vw::state().thumbnails; }
    HWND cell(int i) { return grid() ? GetDlgItem(grid(), 100 + i) : 0; }
    int cells() {
        // Counts IDs from 100 up to the first one missing, so it gives 0 when there is no grid.
        int n = 0;
        while (cell(n))
            ++n;
        return n;
    }
    int selected() { return int(SendMessage(grid(), kSelectedPage, 0, 0)); }
    void key(WPARAM vk) {
        // Posted to the main window, not to the grid, so the key takes the viewer's own path to
        // it.
        PostMessage(main, WM_KEYDOWN, vk, 0);
        desk->run_until_idle();
    }
    // Top left corner of a cell relative to the grid's client area, so it changes as the grid
    // scrolls.
    POINT place(int i) {
        RECT r{};
        GetWindowRect(cell(i), &r);
        POINT p{r.left, r.top};
        ScreenToClient(grid(), &p);
        return p;
    }
    // The grid's client area made w by h pixels.
    void size_grid(int w, int h) {
        RECT win{}, client{};
        GetWindowRect(grid(), &win);
        GetClientRect(grid(), &client);
        for (int i = 0; i < 3; ++i) { // the scroll bars come and go with the size
            GetWindowRect(grid(), &win);
            GetClientRect(grid(), &client);
            // The outer size is the wanted client size plus what the frame and scroll bars take at
            // the moment. When the move adds or removes a bar that difference changes, and the
            // next pass corrects it.
            MoveWindow(grid(), 0, 0, w + (win.right - win.left - client.right),
                       h + (win.bottom - win.top - client.bottom), TRUE);
            desk->run_until_idle();
        }
        GetClientRect(grid(), &client);
        ASSERT_EQ(client.right, w);
    }
    // Share of black screen pixels in the middle of a cell.
    double cell_blackness(int i) {
        RECT r{};
        GetWindowRect(cell(i), &r);
        long n = 0, b = 0;
        // The margins keep the cell's border and the page's frame out of the count. Every second
        // pixel each way is enough for a share.
        for (int y = r.top + 40; y < r.bottom - 40; y += 2)
            for (int x = r.left + 30; x < r.right - 30; x += 2, ++n)
                b += uikit::pixel(x, y) == RGB(0, 0, 0);
        return n ? double(b) / double(n) : 0;
    }
};

TEST_F(ThumbnailGrid, DocumentWithACoverPageKeysAndDoubleClick) {
    std::vector<vw::Mono> pages;
    for (int i = 0; i < 5; ++i)
        pages.push_back(framed(1728, 400));
    ASSERT_TRUE(write_ksx("C:\\IN\\FIVE.KSX", pages));
    ASSERT_TRUE(write_ksx("C:\\IN\\COVER.KSX", {framed(1728, 400)}));
    start();
    const DWORD label = fax_doc("C:\\IN\\FIVE.KSX");
    // The cover file follows -c without a space, then comes the label. INVOKEMODULE is given the
    // string's writable buffer, so args has to live through the call.
    std::string args = "-cC:\\IN\\COVER.KSX " + std::to_string(label);
    INVOKEMODULE(0, "View Fax", nullptr, "KSVIEWER.EXE", 1, args.data());
    desk->run_until_idle();
    ASSERT_EQ(vw::state().doc.total, 6u);
    cmd(5071);
    ASSERT_NE(grid(), 0);
    EXPECT_EQ(cells(), 6);
    EXPECT_EQ(uikit::text(vw::state().page_pane), "Page 1 of 6");
    EXPECT_EQ(selected(), 1);
    // The cover's page, then the document's pages from 1.
    const LRESULT shown[] = {1, 1, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(SendMessage(cell(i), kThumbGetPage, 0, 0), shown[i]) << i;
    EXPECT_EQ(GetMenuState(GetMenu(main), 5071, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED));
    EXPECT_TRUE(GetMenuState(GetMenu(main), 5054, MF_BYCOMMAND) & MF_GRAYED);

    struct Step {
        WPARAM key;
        int page;
    };
    // Each step starts from the page the one before it left. Left wraps from 1 to 6 and Right back
    // to 1; Down and Up move by a single page, and End changes nothing.
    const Step steps[] = {{VK_LEFT, 6}, {VK_RIGHT, 1}, {VK_DOWN, 2},
                          {VK_TAB, 3},  {VK_UP, 2},    {VK_END, 2}};
    for (const Step& st : steps) {
        key(st.key);
        EXPECT_EQ(selected(), st.page) << st.key;
    }
    EXPECT_EQ(uikit::text(vw::state().page_pane), "Page 2 of 6");
    // Just outside the valid range of 1 to 6 on either side: the selection must stay where it is.
    for (WPARAM bad : {WPARAM(0), WPARAM(7)}) {
        SendMessage(grid(), kSelectPage, bad, 0);
        EXPECT_EQ(selected(), 2);
    }
    SendMessage(grid(), kSelectPage, 5, 0);
    EXPECT_EQ(selected(), 5);

    // Cells count from 0 and pages from 1, so this is page 4.
    uikit::double_click(*desk, cell(3));
    desk->run_until_idle();
    EXPECT_EQ(grid(), 0) << "the page chosen ends thumbnail mode";
    EXPECT_EQ(vw::state().page, 4u);
    EXPECT_EQ(uikit::text(vw::state().page_pane), "Page 4 of 6");
    EXPECT_GT(vw::state().display.width, 0u) << "the page is shown again";
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
}

TEST_F(ThumbnailGrid, CellsFollowTheWidthAndScroll) {
    std::vector<vw::Mono> pages;
    for (int i = 0; i < 7; ++i)
        pages.push_back(framed(1728, 200));
    ASSERT_TRUE(write_ksx("C:\\IN\\SEVEN.KSX", pages));
    start("C:\\IN\\SEVEN.KSX");
    cmd(5071);
    ASSERT_NE(grid(), 0);
    ASSERT_EQ(cells(), 7);
    size_grid(300, 300);
    // 2 columns, 4 rows.
    for (int i = 0; i < 7; ++i) {
        // Cells are placed 144 apart across and 168 down, starting at 8. Cell 5 is in column 1 of
        // row 2, at (152, 344).
        EXPECT_EQ(place(i).x, (i % 2) * 144 + 8) << i;
        EXPECT_EQ(place(i).y, (i / 2) * 168 + 8) << i;
    }
    int16_t lo = 0, hi = 0;
    GetScrollRange(grid(), SB_VERT, &lo, &hi);
    // The vertical bar counts rows, not pixels: with four rows the last position is 3.
    EXPECT_EQ(hi, 3);
    // In the 16-bit form of this message the position travels in the low word of lParam and wParam
    // holds only the code.
    SendMessage(grid(), WM_VSCROLL, SB_THUMBPOSITION, MAKELPARAM(3, 0));
    desk->run_until_idle();
    EXPECT_EQ(GetScrollPos(grid(), SB_VERT), 3);
    EXPECT_EQ(place(6).y, 8) << "row 3 at the top";
    SendMessage(grid(), WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(GetScrollPos(grid(), SB_VERT), 3) << "clamped";
    SendMessage(grid(), WM_VSCROLL, SB_TOP, 0);
    desk->run_until_idle();
    EXPECT_EQ(place(0).y, 8);

    // Painting leaves each thumbnail at the page it shows.
    SendMessage(cell(0), kThumbSetPage, 2, 0);
    // Cell 0 has just been set to page 2, unlike the page 1 the grid gave it, so a repaint that
    // reset the thumbnails would show up below.
    InvalidateRect(grid(), nullptr, TRUE);
    UpdateWindow(grid());
    desk->run_until_idle();
    EXPECT_EQ(SendMessage(cell(0), kThumbGetPage, 0, 0), 2);

    // A cell wider than the grid: one column and a horizontal bar to reach the rest of it.
    size_grid(100, 300);
    EXPECT_EQ(place(1).x, 8);
    EXPECT_EQ(place(1).y, 168 + 8);
    GetScrollRange(grid(), SB_HORZ, &lo, &hi);
    EXPECT_EQ(hi, 1);
    size_grid(600, 600);
    // 600 pixels hold four cells of 144, so nothing is left to reach sideways and the range falls
    // back to 0.
    GetScrollRange(grid(), SB_HORZ, &lo, &hi);
    EXPECT_EQ(hi, 0) << "four columns fit";
    // The same command that opened the grid closes it again.
    cmd(5071);
    EXPECT_EQ(grid(), 0);
    EXPECT_EQ(vw::state().page, 1u);
}

TEST_F(ThumbnailGrid, EditedPagesShowTheirEdits) {
    ASSERT_TRUE(write_ksx("C:\\IN\\TWO.KSX", {framed(1728, 2200), framed(1728, 2200)}));
    start("C:\\IN\\TWO.KSX");
    const auto files = page_files();
    // The whole first page turns black while the second stays as stored, so the two thumbnails are
    // easy to tell apart.
    edit_page(0, 0, 1728, 2200);
    cmd(5071);
    ASSERT_EQ(cells(), 2);
    EXPECT_GT(cell_blackness(0), 0.9) << "the edit";
    EXPECT_LT(cell_blackness(1), 0.1);
    // Files are compared after leaving the mode, because the copy the thumbnails are drawn from is
    // needed while the grid is up.
    cmd(5071);
    EXPECT_EQ(page_files(), files) << "the copy of the edited pages is gone";
    EXPECT_TRUE(vw::state().doc.wanted[0] & vw::PV_CACHED) << "the edit is kept";
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
}

} // namespace
