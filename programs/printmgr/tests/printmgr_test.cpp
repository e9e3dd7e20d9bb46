// KSPRINTR as it runs in the desktop: print documents handed over by other tasks, the queue and
// its table, and the pages that come out of a recording printer and of the PDF printer.
#include "fax_pages.h"
#include "install.h"
#include "commdlg.h"
#include "kernel.h"
#include "kestro/gdisurface.h"
#include "kestro/printer.h"
#include "kestro/testcups.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/testprint.h"
#include "kestro/uikit.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "ksprtdoc.h"
#include "printmgr.h"
#include "shellapi.h"
#include "task.h"
#include "user.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kestro;
namespace pm = kestro::printmgr;

// ---- a printer that records what reaches it ----------------------------------------------

struct Recorder {
    // The order of the calls is the main thing the engine tests compare. It runs on over several
    // jobs until clear().
    std::vector<std::string> events; // "start", "page", "end", "abort"
    std::vector<gdi::Surface> pages;
    std::vector<std::string> progress_at_end, progress_at_page, progress_at_start;
    // Handed back as the result of starting a document: positive starts it, 0 stands for a
    // cancelled start and a negative value for a failed one.
    int start_result = 1;
    int fail_page = 0; // the page (from 1) the printer refuses
    bool no_bitblt = false;
    // Called from inside RecordingJob::page, after the page has been recorded, so a test can count
    // pages to pick its moment.
    std::function<void()> on_page; // runs in the print manager's task, as a user's action would
    // At 300 dpi these are a printable area of 8 by 10.5 inches.
    int dpi = 300, horz = 2400, vert = 3150;
    // Replaces the whole object, so an on_page callback that refers to an earlier test's locals
    // goes too.
    void clear() { *this = Recorder{}; }
};
Recorder& rec() {
    // One recorder is shared by the driver, its jobs and the tests. It outlives a single test,
    // which is why SetUp clears it.
    static Recorder r;
    return r;
}

class RecordingJob : public gdi::PrintJob {
  public:
    int page(const gdi::Surface& raster, const gdi::PageRecord*) override {
        rec().events.push_back("page");
        rec().pages.push_back(raster);
        char buf[80] = "";
        // Read from the window while the engine is inside the call, so it shows what the user saw
        // as this page went out.
        GetDlgItemText(pm::state().status, IDC_PROGRESS, buf, sizeof buf);
        rec().progress_at_page.push_back(buf);
        if (rec().on_page) rec().on_page();
        // pages counts over all jobs since the last clear, so one page of the whole run is
        // refused, not one in each job. With fail_page at 0 the comparison cannot match, since the
        // count is at least 1 here.
        return int(rec().pages.size()) == rec().fail_page ? SP_ERROR : 1;
    }
    int end() override {
        rec().events.push_back("end");
        char buf[80] = "";
        GetDlgItemText(pm::state().status, IDC_PROGRESS, buf, sizeof buf);
        rec().progress_at_end.push_back(buf);
        return 1;
    }
    void abort() override { rec().events.push_back("abort"); }
};

class RecordingDriver : public gdi::PrinterDriver {
  public:
    std::string name() const override { return "RECPRN"; }
    // Naming RC_BITBLT as missing makes the engine turn the job down before a document is started,
    // so no "start" is recorded.
    int missing_raster_caps() const override { return rec().no_bitblt ? RC_BITBLT : 0; }
    gdi::PageGeometry geometry(const DEVMODE&, bool) const override {
        gdi::PageGeometry g;
        // Paper and printable area have the same size, so this printer has no margins, unlike the
        // PDF pages checked further down.
        g.horzres = g.phys_w = rec().horz;
        g.vertres = g.phys_h = rec().vert;
        g.dpi_x = g.dpi_y = rec().dpi;
        g.bits_pixel = 1;
        return g;
    }
    std::unique_ptr<gdi::PrintJob> start(const gdi::PrintStart&, int& result) override {
        // Recorded before the result is looked at, so a cancelled or failed start also leaves a
        // "start", with no "end" or "abort" after it.
        rec().events.push_back("start");
        char buf[200] = "";
        GetDlgItemText(pm::state().status, IDC_PROGRESS, buf, sizeof buf);
        rec().progress_at_start.push_back(buf);
        result = rec().start_result;
        if (result <= 0) return nullptr;
        return std::make_unique<RecordingJob>();
    }
};

// ---- fax pages -------------------------------------------------------------------------------

struct PageSpec {
    int rows;
    bool fine;
};

bool write_pages(const char* dos, const std::vector<PageSpec>& specs,
                 std::vector<std::vector<BYTE>>* out = nullptr) {
    // Makes a KSX file with one page for each spec and, if asked, hands back the bitmap rows so
    // that a test can compare the printout with them.
    FaxFileInfo fi{'0', 0, 0};
    FAXFILEHANDLE h = OPENKSXFILE(dos, FAXOPEN_CREATE, &fi);
    if (!h) return false;
    for (size_t p = 0; p < specs.size(); ++p) {
        const auto page = make_page(int(p), specs[p].rows);
        if (out) out->push_back(page);
        FaxPageInfo pi{1728, WORD(specs[p].rows), BYTE(specs[p].fine ? KSXPAGE_FINE : 0), 0};
        if (OPENPAGEKSXFILE(h, SHORT(p + 1), FAXOPEN_CREATE, &pi) < 0) return false;
        // Written 32 rows at a time, 216 bytes each. A page of 2200 rows takes 69 calls, the last
        // one with 24 rows.
        for (size_t off = 0; off < page.size(); off += 216 * 32) {
            const WORD n = WORD(std::min<size_t>(216 * 32, page.size() - off));
            if (WRITEBMPKSXFILE(h, page.data() + off, n) < 0) return false;
        }
        CLOSEPAGEKSXFILE(h);
    }
    return CLOSEKSXFILE(h) == 0;
}

// One printer page as the engine should make it: fax page `page`, from fax line `first`.
struct Expected {
    // Only pointed to: the vector must outlive the Expected.
    const std::vector<BYTE>* rows;
    int height;
    bool fine;
    int first;
};

// Device pixels that differ from the scaled fax page away from any black edge.
long hard_differences(const Expected& e, int dpi, int horz, int vert,
                      const std::function<bool(int, int)>& black) {
    auto ink = [&](long x, long y) {
        // The leftmost pixel is the top bit of its byte: x = 10 is in byte 1, shifted down by 5.
        return ((*e.rows)[size_t(y) * 216 + size_t(x / 8)] >> (7 - x % 8)) & 1;
    };
    return test::misprinted_pixels(ink, e.height, e.fine, e.first, dpi, horz, vert, black);
}

std::string run(const std::string& cmd) {
    // Returns only what the command prints to standard output. A command that cannot be started
    // gives an empty string, which the callers' checks then fail on.
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::array<char, 4096> buf;
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
            out.append(buf.data(), n);
        pclose(p);
    }
    return out;
}

bool have(const char* tool) {
    // The shell's command -v ends with 0 only when it finds the tool, and its output is thrown
    // away.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

using test::Pbm;
using test::read_pbm;

// The printer dialog as the user answers it: copies and OK, or Cancel.
struct PrintDialog {
    int shown = 0;
    HWND owner = 0;
    std::string range; // "from-to" as the dialog shows it
    // Has to be called before the step that opens the dialog. The handler keeps this, so the
    // object must live until the dialog has been answered. A count of 0 presses Cancel and leaves
    // the copies field alone.
    void answer(int copies) {
        uikit::answer_dialog("Print", [this, copies](HWND dlg) {
            ++shown;
            owner = GetWindow(dlg, GW_OWNER);
            range = uikit::text(uikit::control(dlg, edt1)) + "-" +
                    uikit::text(uikit::control(dlg, edt2));
            if (copies > 0) uikit::set_text(dlg, edt3, std::to_string(copies));
            uikit::press_button(dlg, copies > 0 ? IDOK : IDCANCEL);
        });
    }
};

// ---- the fixture -----------------------------------------------------------------------------

struct PrintManager : ::testing::Test {
    test::TempHome home;
    std::unique_ptr<testkit::Desktop> desk;
    HWND main = 0;
    UINT print_message = 0;
    int files = 0;

    void SetUp() override {
        // Cleared first, so that nothing from the test before reaches the printer set up here.
        rec().clear();
        modules::set_program_dir(KESTRO_BIN_DIR);
        ASSERT_TRUE(host::prepare_installation());
        // The recording printer is installed as a user's printer: its driver file and entries.
        gdi::register_printer_driver(std::make_shared<RecordingDriver>());
        gdi::install_printers();
        WriteProfileString("devices", "Recorder", "RECPRN,REC:");
        WriteProfileString("PrinterPorts", "Recorder", "RECPRN,REC:,15,45");
        // The engine changes this setting while it prints. "no" is the value that tests expect to
        // find again afterwards.
        WriteProfileString("windows", "spooler", "no");
    }
    void TearDown() override {
        uikit::clear_answers();
        // The desktop is stopped before it is destroyed, and both come before the temporary home
        // goes away with the fixture.
        if (desk) desk->stop();
        desk.reset();
    }
    // Driver, device and port, in that order. A test that wants another printer calls printer()
    // before start(), which applies them.
    std::array<std::string, 3> wanted{"RECPRN", "Recorder", "REC:"};
    void printer(const char* driver, const char* device, const char* port) {
        wanted = {driver, device, port};
    }
    void set_printer() {
        const char* driver = wanted[0].c_str();
        const char* device = wanted[1].c_str();
        const char* port = wanted[2].c_str();
        PrinterProfile p{};
        // The profile is read first and only the three printer fields are changed, so the other
        // settings stay as installed.
        GETPRINTERPROFILE(&p);
        std::snprintf(p.PrinterDriver, sizeof p.PrinterDriver, "%s", driver);
        std::snprintf(p.PrinterDevice, sizeof p.PrinterDevice, "%s", device);
        std::snprintf(p.PrinterOutput, sizeof p.PrinterOutput, "%s", port);
        SETPRINTERPROFILE(&p);
        // The profile file too, which the library reads again when it starts.
        char ini[145] = "";
        GETKSPROFILEITEM(ini, PROFILE_PATH_ITEM, 144);
        WritePrivateProfileString("Printer", "PrinterDriver", driver, ini);
        WritePrivateProfileString("Printer", "PrinterDevice", device, ini);
        WritePrivateProfileString("Printer", "PrinterOutput", port, ini);
    }
    void start(const std::string& args = "", int show = SW_SHOWNORMAL) {
        // A desktop that exists is used again, so a second start() in one test meets the files and
        // settings the first run left.
        if (!desk) desk = std::make_unique<testkit::Desktop>(false);
        // As with WinExec, a result below 32 is an error code and not a started program.
        ASSERT_GE(desk->run_program("KSPRINTR.EXE" + (args.empty() ? "" : " " + args), show), 32u);
        desk->run_until_idle();
        main = FindWindow("KSPrintManager", nullptr);
        ASSERT_NE(main, 0);
        // The print manager reads the printer profile again with every document it takes.
        set_printer();
        print_message = RegisterWindowMessage("KSM_PRINT_FAX");
    }
    std::string ksx(const std::vector<PageSpec>& pages,
                    std::vector<std::vector<BYTE>>* rows = nullptr) {
        dos::make_dir("C:\\IN");
        char file[40];
        // The counter gives each file of a test its own name, P1.KSX, P2.KSX and so on, so pages
        // made earlier are not overwritten.
        std::snprintf(file, sizeof file, "C:\\IN\\P%u.KSX", unsigned(++files));
        EXPECT_TRUE(write_pages(file, pages, rows));
        return file;
    }
    // Stores the file as a named fax document and returns its label, which is what a print
    // document refers to. The name is what the queue shows after "FAX DOC: ".
    DWORD fax_doc(const std::string& file, const char* name = "Quarterly") {
        FaxDocRecord doc{};
        EXPECT_EQ(CREATEFAXDOC(&doc, nullptr, 0), 0);
        EXPECT_EQ(VALIDATEFAXDOC(&doc, 0), 0);
        EXPECT_EQ(ADDFAXFILEEXT(doc.FaxLabel, FILETYPE(file.c_str()), file.c_str(), 1, -1, 0), 0);
        SETFAXNAME(doc.FaxLabel, name, 0);
        return doc.FaxLabel;
    }
    struct Item {
        LONG label = 0;
        std::string cover, file;
        int16_t from = 1, to = 1, type = 0;
    };
    static HGLOBAL print_doc(const std::vector<Item>& items, int16_t copies = 1) {
        HGLOBAL doc = CREATEPRINTDOC(int16_t(items.size()));
        for (size_t i = 0; i < items.size(); ++i) {
            const Item& it = items[i];
            // An empty cover or file is passed as null, the way a sender leaves out what its item
            // does not have.
            SETPRINTITEM(doc, int16_t(i), it.label, it.cover.empty() ? nullptr : it.cover.c_str(),
                         it.file.empty() ? nullptr : it.file.c_str(), it.from, it.to, it.type);
        }
        SETPRINTDOCCOPIES(doc, copies);
        SETPRINTDOCCONTROL(doc, PRINTDOC_FREE_AFTER_USE);
        SETPRINTDOCSOURCE(doc, "KesSendFax");
        return doc;
    }
    // Sends the document from a task of its own, as another program does; then runs after().
    void send_from_task(HGLOBAL doc, std::function<void()> after = {}) {
        // The lambda refers to this local, which works because the function waits for the task to
        // finish.
        bool done = false;
        desk->start_task("sender", [&, doc, after] {
            SendMessage(FindWindow("KSPrintManager", nullptr),
                        RegisterWindowMessage("KSM_PRINT_FAX"), WPARAM(doc), 0);
            // Runs in the sender's task as soon as SendMessage returns, so it sees the queue as
            // the intake left it. Tests rely on this to look at a job file, or delete it, before
            // the job prints.
            if (after) after();
            done = true;
        });
        ASSERT_TRUE(desk->run_until([&] { return done; }, 20000));
    }
    bool printed_all(uint32_t ms = 60000) {
        return desk->run_until(
            [&] { return pm::state().rows.empty() && pm::state().pm_state == pm::PM_IDLE; }, ms);
    }
    bool idle(uint32_t ms = 60000) {
        // For tests whose jobs stay in the table with an error, where printed_all would wait until
        // its time is up.
        return desk->run_until([&] { return pm::state().pm_state == pm::PM_IDLE; }, ms);
    }
    std::vector<std::string> statuses() const {
        std::vector<std::string> v;
        for (const PrintQueueRow& r : pm::state().rows)
            v.push_back(r.Status);
        return v;
    }
    std::vector<std::string> boxes() const {
        std::vector<std::string> v;
        // Other kinds of logged interaction, such as "Help", are left out; the texts keep the
        // order in which the boxes appeared.
        for (const auto& i : desk->log())
            if (i.kind == "MessageBox") v.push_back(i.text);
        return v;
    }
    static std::string temp_file(unsigned n) {
        char ks[81] = "";
        GETKSPROFILEITEM(ks, 202, 80);
        char name[100];
        // Must match the name copy_pages makes. The program counts from 1, so the first file it
        // tries to make is n = 1.
        std::snprintf(name, sizeof name, "%sKS%06u.tmp", ks, n);
        return name;
    }
    static bool exists(const std::string& dos) {
        OFSTRUCT of{};
        // OF_EXIST opens the file and closes it again, so there is no handle to give back.
        return OpenFile(dos.c_str(), &of, OF_EXIST) != HFILE_ERROR;
    }
    static std::vector<WORD> page_heights(const std::string& dos) {
        std::vector<WORD> v;
        FaxFileInfo fi{};
        FAXFILEHANDLE h = OPENFAXFILE(dos.c_str(), FAXOPEN_READ, &fi, FAXFILE_KSX);
        // A file that cannot be opened gives an empty list, so a missing job file shows up as a
        // failed comparison.
        if (!h) return v;
        for (int p = 1; p <= fi.page_count; ++p) {
            FaxPageInfo pi{};
            OPENPAGEFAXFILE(h, SHORT(p), 0, &pi, FAXFILE_KSX);
            v.push_back(pi.height);
            CLOSEPAGEFAXFILE(h, FAXFILE_KSX);
        }
        CLOSEFAXFILE(h, FAXFILE_KSX);
        return v;
    }
    std::string pane(int id) const {
        char buf[200] = "";
        // The two counters are in the button bar; the other panes are in the status bar.
        HWND bar = id == IDC_TOTAL || id == IDC_PRINTED ? pm::state().bar : pm::state().status;
        GetDlgItemText(bar, id, buf, sizeof buf);
        return buf;
    }
};

// ---- the hand-over from other programs -----------------------------------------------------

TEST_F(PrintManager, SentDocumentIsCopiedBeforeTheSendReturnsAndPrintsAfterItsFilesAreGone) {
    start();
    // The two heights differ, so the list read back shows the order of the pages as well as their
    // number.
    std::vector<std::vector<BYTE>> rows;
    const std::string file = ksx({{300, true}, {200, false}}, &rows);
    const DWORD label = fax_doc(file);
    HGLOBAL doc = print_doc({{LONG(label), "", "", 1, 2, PRINTDOC_FAX_DOCUMENT_TYPE}});
    std::vector<WORD> copied;
    send_from_task(doc, [&] {
        // Read before the document is deleted: the copy is complete by the time the sender's call
        // returns.
        copied = page_heights(temp_file(1));
        // The sender may drop its document at once.
        DELETEFAXDOC(label, 0);
        OFSTRUCT of{};
        OpenFile(file.c_str(), &of, OF_DELETE);
    });
    EXPECT_EQ(copied, (std::vector<WORD>{300, 200}));
    // Sender's document and file are both gone by now, so the job can only print from the copy.
    ASSERT_TRUE(printed_all());
    EXPECT_EQ(rec().events, (std::vector<std::string>{"start", "page", "page", "end"}));
    EXPECT_FALSE(exists(temp_file(1))) << "the job's temporary file goes with the job";
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PrintManager, OnlyReadablePrintDocumentsAreTaken) {
    start();
    // Smaller than an empty print document, so it is turned down before its contents are read.
    HGLOBAL small = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 10);
    HGLOBAL lying = CREATEPRINTDOC(1);
    if (auto* h = static_cast<PrintDocHeader*>(GlobalLock(lying))) {
        h->ItemCount = 500; // more items than the block holds
        GlobalUnlock(lying);
    }
    // Four ways to be unreadable: no handle, a number that is no handle, a block too small, and a
    // count larger than the block.
    for (HGLOBAL bad : {HGLOBAL(0), HGLOBAL(0x7777), small, lying})
        SendMessage(main, print_message, WPARAM(bad), 0);
    desk->run_until_idle();
    EXPECT_TRUE(pm::state().rows.empty());
    // The blocks still belong to the sender after a refusal, so they keep their size and are freed
    // by the test itself.
    EXPECT_EQ(GlobalSize(small), 10u) << "a block that is not a print document is not freed";
    EXPECT_GT(GlobalSize(lying), 0u);
    GlobalFree(small);
    GlobalFree(lying);
}

// Every text the progress pane is given: a note can be replaced at once by the next job's.
std::string g_pane_told;
// The pane's own window procedure. It is a global because a window procedure gets no pointer of
// the test's own.
WNDPROC g_pane_proc = nullptr;
LRESULT CALLBACK pane_recorder(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // Texts are joined without a separator, which is enough for a search for a phrase. The message
    // then goes on, so the pane still shows it.
    if (msg == WM_SETTEXT && lp) g_pane_told += reinterpret_cast<const char*>(lp);
    return CallWindowProc(g_pane_proc, h, msg, wp, lp);
}

TEST_F(PrintManager, IntakeQueuesWhatCanBeCopied) {
    // A start result of 0 makes the engine drop the row without a box, so each case ends with an
    // empty table.
    rec().start_result = 0; // jobs that reach the printer leave without a trace
    start();
    const std::string cover = ksx({{50, true}});
    // Every page has its own height, so a list of heights tells exactly which pages were copied:
    // 50 is the cover, 61 to 63 are document pages 1 to 3.
    const std::string doc3 = ksx({{61, true}, {62, true}, {63, true}});
    const DWORD label = fax_doc(doc3, "Report");
    struct Case {
        const char* name;
        std::vector<Item> items;
        // Fewer lists here than items means that an item was refused, and then a note about it is
        // expected.
        std::vector<std::vector<WORD>> pages; // of each queued job
        std::vector<std::string> types;
    };
    // The cover counts as page 1: 1 to 3 gives the cover and document pages 1 and 2, heights 50,
    // 61, 62, while 2 to 3 gives 61 and 62 without the cover. The type 29 plays no part, since a
    // label decides the shown text.
    const Case cases[] = {
        {"a bad middle item",
         {{0, "", doc3, 1, 1, 0}, {0, "", "C:\\IN\\NONE.KSX", 1, 1, 0}, {0, "", doc3, 3, 3, 0}},
         {{61}, {63}},
         {"KSX: " + doc3, "KSX: " + doc3}},
        {"cover with 1 to 3",
         {{LONG(label), cover, "", 1, 3, 29}},
         {{50, 61, 62}},
         {"FAX DOC: Report"}},
        {"cover with 2 to 3",
         {{LONG(label), cover, "", 2, 3, 29}},
         {{61, 62}},
         {"FAX DOC: Report"}},
        {"cover only", {{0, cover, "", 1, 1, 1}}, {{50}}, {"Cover page"}},
        {"a path outside the drives", {{0, "", "C:\\..\\..\\etc\\passwd", 1, 1, 0}}, {}, {}},
    };
    unsigned next_temp = 1;
    const HWND progress = GetDlgItem(pm::state().status, IDC_PROGRESS);
    // The old procedure is fetched before the new one is set, because the recorder passes messages
    // on to it.
    g_pane_proc = WNDPROC(GetWindowLong(progress, GWL_WNDPROC));
    SetWindowLong(progress, GWL_WNDPROC, LPARAM(pane_recorder));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_pane_told.clear();
        // Rows from this index on belong to the case being run.
        const size_t before = pm::state().rows.size();
        std::vector<std::vector<WORD>> got;
        std::vector<std::string> types;
        std::string told;
        send_from_task(print_doc(c.items), [&] {
            for (size_t i = before; i < pm::state().rows.size(); ++i) {
                // Job files are numbered in order; a failed item's number is skipped.
                while (next_temp < 100 && !exists(temp_file(next_temp)))
                    ++next_temp;
                got.push_back(page_heights(temp_file(next_temp++)));
                types.push_back(pm::state().rows[i].Type);
            }
            // Copied here, in the sender's task, before the engine goes on and writes its own
            // texts to the pane.
            told = g_pane_told;
        });
        EXPECT_EQ(got, c.pages);
        EXPECT_EQ(types, c.types);
        ASSERT_TRUE(printed_all());
        // The first case queues two of three items and the last one none of one; both must have
        // told the user.
        if (c.pages.size() < c.items.size()) {
            EXPECT_NE(told.find("was not queued"), std::string::npos) << told;
        }
    }
    EXPECT_TRUE(boxes().empty());
    // Nothing is left behind: neither the failed items' nor the printed jobs' files.
    for (unsigned n = 1; n < next_temp + 3; ++n)
        EXPECT_FALSE(exists(temp_file(n))) << n;
}

TEST_F(PrintManager, TwoHundredJobsAreReadableAtTheEndOfTheTable) {
    rec().no_bitblt = true; // every job stays in the queue with its error
    start();
    const std::string file = ksx({{20, false}});
    // All 200 items come in one document, so the table grows by 200 rows in a single intake.
    std::vector<Item> items(200, Item{0, "", file, 1, 1, 0});
    send_from_task(print_doc(items));
    ASSERT_TRUE(idle());
    ASSERT_EQ(pm::state().rows.size(), 200u);
    // The last row, one far from both ends, and then the first, so the table has to move back as
    // well as forward.
    for (LONG r : {199L, 120L, 0L}) {
        PrintQueueRow row{};
        TableCellRef ref{};
        ref.Record = r;
        // Going to the row fetches it into the table's cache when it is not held.
        SendMessage(pm::state().table, TM_SETCURCELL, 0, LPARAM(&ref));
        ref.Buffer = &row;
        ASSERT_EQ(SendMessage(pm::state().table, TM_GETRECORD, 0, LPARAM(&ref)), 0) << r;
        EXPECT_EQ(std::string(row.Type), "KSX: " + file) << r;
        // Seven characters are the length of "Error: "; the reason after it is not of interest
        // here.
        EXPECT_EQ(std::string(row.Status).substr(0, 7), "Error: ") << r;
    }
    LONG n = 0;
    SendMessage(pm::state().table, TM_GETCOUNT, 0, LPARAM(&n));
    EXPECT_EQ(n, 200);
}

// ---- the engine on a recording printer -----------------------------------------------------

TEST_F(PrintManager, EngineCases) {
    struct Case {
        const char* name;
        std::vector<PageSpec> pages;
        int16_t copies;
        int start_result;
        bool no_bitblt;
        int fail_page;
        bool remove_file; // the job's file is gone before it prints
        // For both jobs together, in the order they reached the printer.
        std::vector<std::string> events;
        std::vector<std::string> status; // rows left
        // A job that fails in this way tells the user in a box and leaves no row, whereas the
        // other errors stay in the table as a status.
        std::vector<std::string> boxes;
    };
    const std::string kNoBitblt = "Error: The current printer does not support BITBLT capability.";
    const std::string kBand = "Error: Error during band printing.";
    // Two jobs each time: the second shows how the queue goes on after the first.
    const std::vector<std::string> one{"start", "page", "end"};
    auto twice = [](std::vector<std::string> v) {
        // A copy is inserted, because a vector may not be given a range of itself to insert.
        auto w = v;
        v.insert(v.end(), w.begin(), w.end());
        return v;
    };
    // The printer page holds 10.5 inches, which is 1050 normal or 2100 fine lines. Up to a tenth
    // more is squeezed onto one page, so 1100 normal and 2200 fine lines make one page and 1200
    // normal lines make two. For "page refused", page 1 ends the first job and the second job's
    // two pages are pages 2 and 3 of the run, so they print.
    const Case cases[] = {
        {"fine 2200 squeezed", {{2200, true}}, 1, 1, false, 0, false, twice(one), {}, {}},
        {"normal 1200 goes on",
         {{1200, false}},
         1,
         1,
         false,
         0,
         false,
         twice({"start", "page", "page", "end"}),
         {},
         {}},
        {"normal 1100 within a tenth", {{1100, false}}, 1, 1, false, 0, false, twice(one), {}, {}},
        {"two copies of two pages",
         {{400, true}, {300, true}},
         2,
         1,
         false,
         0,
         false,
         twice({"start", "page", "page", "page", "page", "end"}),
         {},
         {}},
        {"no page 1",
         {{100, true}},
         1,
         1,
         false,
         0,
         true,
         one,
         {},
         {"Cannot print the fax file or fax document."}},
        {"no RC_BITBLT", {{100, true}}, 1, 1, true, 0, false, {}, {kNoBitblt, kNoBitblt}, {}},
        {"STARTDOC cancelled", {{100, true}}, 1, 0, false, 0, false, {"start", "start"}, {}, {}},
        {"STARTDOC fails",
         {{100, true}},
         1,
         -1,
         false,
         0,
         false,
         {"start", "start"},
         {kBand, kBand},
         {}},
        {"page refused",
         {{100, true}, {100, true}},
         1,
         1,
         false,
         1,
         false,
         {"start", "page", "abort", "start", "page", "page", "end"},
         {kBand},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec().clear();
        // Set before the program starts, since the driver looks at these values whenever a job
        // begins.
        rec().start_result = c.start_result;
        rec().no_bitblt = c.no_bitblt;
        rec().fail_page = c.fail_page;
        // Each case gets a new desktop and a new run of the program, so the rows, boxes and
        // temporary file numbers of the case before do not count.
        if (desk) desk->stop();
        desk.reset();
        start();
        std::vector<std::vector<BYTE>> rows;
        const std::string file = ksx(c.pages, &rows);
        Item item{0, "", file, 1, int16_t(c.pages.size()), 0};
        // Two jobs: the second shows that the queue goes on after the first.
        send_from_task(print_doc({item, item}, c.copies), [&] {
            if (c.remove_file) {
                OFSTRUCT of{};
                // Deletes only the first job's copy, before the engine has read it. The second job
                // has a file of its own and prints, which gives a single start, page and end.
                OpenFile(temp_file(1).c_str(), &of, OF_DELETE);
            }
        });
        ASSERT_TRUE(idle());
        EXPECT_EQ(rec().events, c.events);
        EXPECT_EQ(statuses(), c.status);
        EXPECT_EQ(boxes(), c.boxes);
        for (const std::string& p : rec().progress_at_end)
            EXPECT_EQ(p, "100% has been printed.");
        // Checked for the failing cases too: an aborted or refused job has to put the setting back
        // just like a printed one.
        char spooler[20] = "";
        GetProfileString("windows", "spooler", "", spooler, sizeof spooler);
        EXPECT_STREQ(spooler, "no") << "the spooler setting comes back after every job";
        if (c.copies == 2) {
            // Page by page: 1, 1, 2, 2.
            ASSERT_EQ(rec().pages.size(), 8u);
            // Two jobs of two pages in two copies make 8 printer pages. The first four are the
            // first job's: both copies of page 1, then both of page 2, within one document.
            const int order[] = {0, 0, 1, 1};
            for (int i = 0; i < 4; ++i) {
                const gdi::Surface& s = rec().pages[size_t(i)];
                Expected e{&rows[size_t(order[i])], c.pages[size_t(order[i])].rows, true, 0};
                EXPECT_EQ(hard_differences(e, 300, 2400, 3150,
                                           [&](int x, int y) { return s.get(x, y) == 0; }),
                          0)
                    << "printer page " << i;
            }
        }
    }
}

TEST_F(PrintManager, DeletingThePrintingJobAbortsItsDocumentAndTheNextStartsAnew) {
    start();
    // Two pages in 99 copies are 198 printer pages, so the job is far from done when Delete
    // arrives at the third.
    const std::string file = ksx({{2200, true}, {2200, true}});
    Item item{0, "", file, 1, 2, 0};
    std::string spooler_while_printing;
    rec().on_page = [&] {
        // The callback runs for later pages too, those of the second job included; only the third
        // page of the run triggers the deletion.
        if (rec().pages.size() != 3) return;
        char v[20] = "";
        GetProfileString("windows", "spooler", "", v, sizeof v);
        spooler_while_printing = v;
        // The user selects the printing job and presses Delete.
        TableCellRef first{};
        SendMessage(pm::state().table, TM_SETCURCELL, 0, LPARAM(&first));
        // Posted and not sent, because the engine is in the middle of a page: the command is
        // handled once it is back in the message loop.
        PostMessage(main, WM_COMMAND, CMD_DELETE, 0);
    };
    // The answer is given ahead, as the question comes up while the test is waiting.
    desk->answer({IDYES});
    send_from_task(print_doc({item}, 99));
    send_from_task(print_doc({item}));
    // Nine events in all: start, three pages and abort for the deleted job, then start, two pages
    // and end for the next.
    ASSERT_TRUE(desk->run_until([&] { return rec().events.size() >= 9; }));
    // The value seen during the job differs from the "no" seen after it, which shows that the
    // setting was really switched and then restored.
    EXPECT_EQ(spooler_while_printing, "yes");
    char spooler[20] = "";
    GetProfileString("windows", "spooler", "", spooler, sizeof spooler);
    EXPECT_STREQ(spooler, "no");
    ASSERT_TRUE(printed_all());
    std::vector<std::string> want{"start", "page", "page", "page", "abort",
                                  "start", "page", "page", "end"};
    EXPECT_EQ(rec().events, want);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"Do you want to delete this print job?"}));
    EXPECT_FALSE(exists(temp_file(1)));
    EXPECT_FALSE(exists(temp_file(2)));
}

TEST_F(PrintManager, ProgressIsCountedInThirtyTwoBits) {
    start();
    // 30 copies of 2200 lines are 66000 lines, more than the 65535 a 16-bit count can hold.
    const std::string file = ksx({{2200, true}});
    send_from_task(print_doc({{0, "", file, 1, 1, 0}}, 30));
    ASSERT_TRUE(printed_all());
    std::vector<unsigned> shown;
    for (const std::string& t : rec().progress_at_page) {
        unsigned p = 0;
        // Texts that do not start with a number are skipped, so the size check below also proves
        // that the pane showed a percentage at every page.
        if (std::sscanf(t.c_str(), "%u%%", &p) == 1) shown.push_back(p);
    }
    ASSERT_EQ(shown.size(), 30u);
    // When the last page goes out, 29 of 30 are done, which is 96.7 percent and is shown as 96.
    EXPECT_GE(shown.back(), 96u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "progress never goes back";
    EXPECT_EQ(rec().progress_at_end, (std::vector<std::string>{"100% has been printed."}));
    EXPECT_EQ(rec().pages.size(), 30u);
}

// ---- the PDF printer -------------------------------------------------------------------------

// The 3-page fax document (fine 2200, normal 1200, fine 1100) as the pages of a PDF file.
void expect_scaled_pages(const std::string& pdf, const std::string& prefix,
                         const std::vector<std::vector<BYTE>>& rows) {
    const std::string info = run("pdfinfo '" + pdf + "'");
    // Three fax pages give four PDF pages, because the normal one with 1200 lines does not fit on
    // one.
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +4\n"))) << info;
    // Drawn at 300 dpi in black and white, the resolution the expected pages are worked out for.
    // The files are named by the prefix, a dash and the page number.
    run("pdftoppm -r 300 -mono '" + pdf + "' '" + prefix + "'");
    const Expected pages[] = {
        {&rows[0], 2200, true, 0},
        {&rows[1], 1200, false, 0},
        {&rows[1], 1200, false, 1050}, // where the first printer page ended
        {&rows[2], 1100, true, 0},
    };
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p + 1);
        const Pbm img = read_pbm(prefix + "-" + std::to_string(p + 1) + ".pbm");
        // Letter paper, 8.5 by 11 inches at 300 dpi. The printable 2400 by 3150 leaves 150 pixels
        // each way, 75 on each side.
        ASSERT_EQ(img.w, 2550);
        ASSERT_EQ(img.h, 3300);
        // The printable area starts a quarter inch into the paper.
        EXPECT_EQ(hard_differences(pages[p], 300, 2400, 3150,
                                   [&](int x, int y) { return img.black(x + 75, y + 75); }),
                  0);
    }
}

TEST_F(PrintManager, FaxDocumentPrintsToPdfAsTheScaledFaxPages) {
    if (!have("pdfinfo") || !have("pdftoppm")) GTEST_SKIP() << "poppler-utils are not installed";
    // Has to come before start(), which writes the chosen printer to the profile.
    printer("PDF", "PDF Printer", "PDF:");
    start();
    std::vector<std::vector<BYTE>> rows;
    const std::string file = ksx({{2200, true}, {1200, false}, {1100, true}}, &rows);
    const DWORD label = fax_doc(file);
    send_from_task(print_doc({{LONG(label), "", "", 1, 3, PRINTDOC_FAX_DOCUMENT_TYPE}}));
    ASSERT_TRUE(printed_all());
    std::vector<fs::path> pdfs;
    for (auto& e : fs::directory_iterator(home.path() + "/print"))
        pdfs.push_back(e.path());
    // The whole document has to end up in one file, not one for each page.
    ASSERT_EQ(pdfs.size(), 1u);
    expect_scaled_pages(pdfs[0].string(), home.path() + "/page", rows);
}

TEST_F(PrintManager, FaxDocumentPrintsThroughACupsQueue) {
    if (!have("pdfinfo") || !have("pdftoppm")) GTEST_SKIP() << "poppler-utils are not installed";
    test::PrivateCups cups;
    if (!cups.ok()) GTEST_SKIP() << cups.why();
    cups.capture_backend();
    const std::string out = cups.dir() + "/out";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all);
    // A raw queue hands the data on without filtering, so the captured job is the PDF as this
    // program sent it and pdfinfo can read it.
    ASSERT_TRUE(cups.lpadmin({"-p", "Office", "-v", "capture:" + out, "-E", "-m", "raw"}));
    home.settings("CUPS=Office\n");
    // The printers are installed again after the settings change, so that the new queue is among
    // them.
    gdi::install_printers();
    gdi::register_printer_driver(std::make_shared<RecordingDriver>());
    printer("CUPS", "Office", "CUPS:");
    start();
    std::vector<std::vector<BYTE>> rows;
    const std::string file = ksx({{2200, true}, {1200, false}, {1100, true}}, &rows);
    const DWORD label = fax_doc(file);
    send_from_task(print_doc({{LONG(label), "", "", 1, 3, PRINTDOC_FAX_DOCUMENT_TYPE}}));
    ASSERT_TRUE(printed_all());
    const std::string job = out + "/job-1";
    // The queue delivers on its own time: this waits up to 250 times 20 ms, 5 seconds in all, for
    // the file to appear.
    for (int i = 0; i < 250 && !fs::exists(job); ++i)
        usleep(20000);
    ASSERT_TRUE(fs::exists(job)) << gdi::last_print_message();
    // The file can exist before all of it has been written, so it gets a little longer before it
    // is read.
    usleep(100000);
    expect_scaled_pages(job, home.path() + "/cups", rows);
}

// ---- the window, as a new user meets it ----------------------------------------------------

TEST_F(PrintManager, PauseResumeAndDeleteFollowTheCurrentRow) {
    // The failing printer keeps the job in the table with an error, so there is a row to work on
    // while the engine is idle.
    rec().no_bitblt = true;
    start();
    auto enabled = [&](WORD id) {
        return !(GetMenuState(GetMenu(main), id, MF_BYCOMMAND) & MF_GRAYED);
    };
    auto state = [&] {
        return std::array<bool, 3>{enabled(CMD_PAUSE), enabled(CMD_RESUME), enabled(CMD_DELETE)};
    };
    EXPECT_EQ(state(), (std::array<bool, 3>{false, false, false})) << "an empty queue";
    const std::string file = ksx({{20, false}});
    send_from_task(print_doc({{0, "", file, 1, 1, 0}}));
    ASSERT_TRUE(idle());
    // Moves the table's current cell and then tells the main window, which sets the menu items by
    // the row number it is given.
    auto select = [&](LONG r) {
        TableCellRef ref{};
        ref.Record = r;
        SendMessage(pm::state().table, TM_SETCURCELL, 0, LPARAM(&ref));
        SendMessage(main, WM_COMMAND, CMD_ROW_CHANGED, r);
    };
    select(0);
    EXPECT_EQ(state(), (std::array<bool, 3>{false, true, true})) << "an error row resumes";
    SendMessage(main, WM_COMMAND, CMD_RESUME, 0);
    // The printer works again from here. The engine has not run since Resume, as the messages are
    // sent directly and no message loop runs in between, so Pause still comes first.
    rec().no_bitblt = false;
    // Paused before the engine takes it again.
    SendMessage(main, WM_COMMAND, CMD_PAUSE, 0);
    select(0);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Paused"}));
    EXPECT_EQ(state(), (std::array<bool, 3>{false, true, true}));
    SendMessage(main, WM_COMMAND, CMD_RESUME, 0);
    ASSERT_TRUE(printed_all());
    EXPECT_EQ(state(), (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(pane(IDC_TOTAL), "Total: 0");
    // The first try, which ended in an error, is not counted; only the finished job is.
    EXPECT_EQ(pane(IDC_PRINTED), "Printed: 1");
}

TEST_F(PrintManager, DroppedFilesOfEachTypeAndAnUnknownOne) {
    rec().no_bitblt = true; // the jobs stay to be looked at
    start();
    const std::string file = ksx({{30, true}, {40, true}});
    dos::make_dir("C:\\IN");
    // The same pages as TIFF, and a file no image reader knows.
    ASSERT_EQ(CONVERTFILE(file.c_str(), FAXFILE_KSX, "C:\\IN\\P.TIF", FAXFILE_TIFF, 0), 0);
    {
        OFSTRUCT of{};
        HFILE f = OpenFile("C:\\IN\\NOTES.TXT", &of, OF_CREATE);
        _lwrite(f, "hello", 5);
        _lclose(f);
    }
    RECT r{};
    GetWindowRect(main, &r);
    const POINT centre{int16_t((r.left + r.right) / 2), int16_t((r.top + r.bottom) / 2)};
    // The unknown file is put between the two good ones, so the test also shows that its box does
    // not stop the rest of the drop.
    ASSERT_TRUE(shell::drop_files(centre, {file, "C:\\IN\\NOTES.TXT", "C:\\IN\\P.TIF"}));
    ASSERT_TRUE(desk->run_until([&] { return pm::state().rows.size() >= 2; }))
        << boxes().size() << (boxes().empty() ? "" : boxes()[0]) << pm::state().rows.size()
        << pane(IDC_PROGRESS);
    ASSERT_TRUE(idle());
    ASSERT_EQ(pm::state().rows.size(), 2u);
    EXPECT_EQ(std::string(pm::state().rows[0].Type), "KSX: " + file);
    EXPECT_EQ(std::string(pm::state().rows[1].Type), "TIFF: C:\\IN\\P.TIF");
    EXPECT_EQ(std::string(pm::state().rows[1].Pages), "2");
    EXPECT_EQ(std::string(pm::state().rows[1].Application), "Dragdrop from File Manager");
    const auto log = desk->log();
    ASSERT_FALSE(log.empty());
    // The first logged interaction must be the box about the text file; nothing else may have
    // asked the user before it.
    EXPECT_EQ(log[0].caption, "Print Fax Message");
    EXPECT_EQ(log[0].text, "Cannot print file C:\\IN\\NOTES.TXT.");
}

TEST_F(PrintManager, SecondStartWithAFileUsesTheRunningCopy) {
    start();
    const std::string file = ksx({{30, true}, {40, true}, {50, true}});
    PrintDialog print;
    // Cancel first: the second start must then close neither the running window nor add a job to
    // it.
    print.answer(0);
    ASSERT_GE(desk->run_program("KSPRINTR.EXE " + file), 32u);
    desk->run_until_idle();
    EXPECT_EQ(print.shown, 1);
    // The dialog belongs to the running copy's window, not to a window of the second start.
    EXPECT_EQ(print.owner, main);
    EXPECT_EQ(print.range, "1-3") << "the file's pages";
    EXPECT_TRUE(IsWindow(main)) << "Cancel leaves the running print manager alone";
    EXPECT_TRUE(pm::state().rows.empty());
    print.answer(2);
    ASSERT_GE(desk->run_program("KSPRINTR.EXE " + file), 32u);
    set_printer(); // a program start reads the product profile again
    // Eight events are start, six pages and end.
    ASSERT_TRUE(desk->run_until([&] { return rec().events.size() >= 8; }))
        << print.shown << " " << rec().events.size() << pm::state().rows.size() << " "
        << (boxes().empty() ? "" : boxes().back());
    EXPECT_EQ(rec().pages.size(), 6u) << "three pages, two copies";
    EXPECT_TRUE(IsWindow(main));
}

TEST_F(PrintManager, PrintCommandTakesAFaxDocumentOrAFile) {
    start();
    const std::string file = ksx({{30, true}, {40, true}});
    fax_doc(file, "Minutes");
    PrintDialog print;
    // File, Print...: the fax document chosen by its name, then the printer dialog.
    auto open_dialog = [&] {
        // Posted, because the command opens a modal dialog and a sent message would not return
        // until it was closed.
        PostMessage(main, WM_COMMAND, CMD_PRINT, 0);
        HWND dlg = 0;
        // The assignment inside the condition is meant: the wait ends when the window is found,
        // and dlg keeps it.
        EXPECT_TRUE(desk->run_until([&] { return (dlg = uikit::window("Open Fax Document")); }));
        return dlg;
    };
    HWND dlg = open_dialog();
    ASSERT_TRUE(dlg);
    // Set up before OK is clicked, since the printer dialog follows from that click.
    print.answer(1);
    ASSERT_TRUE(uikit::choose(*desk, uikit::control(dlg, 100), "Minutes"));
    uikit::click(*desk, uikit::control(dlg, IDOK));
    ASSERT_TRUE(printed_all());
    EXPECT_EQ(rec().pages.size(), 2u);
    EXPECT_EQ(print.range, "1-2");
    // A KSX file, chosen from its directory's list.
    dlg = open_dialog();
    ASSERT_TRUE(dlg);
    HWND kinds = uikit::control(dlg, 101);
    ASSERT_GE(SendMessage(kinds, CB_SELECTSTRING, WPARAM(-1), LPARAM("KSX")), 0);
    // CB_SELECTSTRING changes the selection without notifying the parent, so the notification a
    // user's choice would cause is sent by hand.
    SendMessage(dlg, WM_COMMAND, 101, MAKELPARAM(kinds, CBN_SELCHANGE));
    // OK with a wildcard in the name field lists that directory and leaves the dialog open for the
    // choice that follows.
    uikit::set_text(dlg, 1019, "C:\\IN\\*.KSX");
    uikit::click(*desk, uikit::control(dlg, IDOK));
    // "C:\IN\" is six characters, so what is left is the bare name that the list shows.
    ASSERT_TRUE(uikit::choose(*desk, uikit::control(dlg, 100), file.substr(6)));
    print.answer(2);
    uikit::click(*desk, uikit::control(dlg, IDOK));
    ASSERT_TRUE(printed_all());
    // Two pages from the fax document before, and two pages in two copies from the file.
    EXPECT_EQ(rec().pages.size(), 6u) << "two pages, two copies";
    EXPECT_EQ(print.shown, 2);
    // Cancel in the printer dialog queues nothing.
    dlg = open_dialog();
    ASSERT_TRUE(dlg);
    print.answer(0);
    ASSERT_TRUE(uikit::choose(*desk, uikit::control(dlg, 100), "Minutes"));
    uikit::click(*desk, uikit::control(dlg, IDOK));
    desk->run_until_idle();
    EXPECT_EQ(print.shown, 3);
    EXPECT_TRUE(pm::state().rows.empty());
    EXPECT_EQ(rec().pages.size(), 6u);
}

// True when the button's face on the screen is bitmap b, drawn at its centre.
bool shows(HWND button, WORD b) {
    const auto bmp = HBITMAP(uintptr_t(b));
    BITMAP bm{};
    // A value that is no bitmap counts as not shown, so EXPECT_TRUE fails on it.
    if (!GetObject(bmp, sizeof bm, &bm)) return false;
    HDC mem = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT rc{};
    GetClientRect(button, &rc);
    // Half of what the button has to spare on each side, first in the button's own coordinates and
    // then on the screen.
    POINT o{int16_t((rc.right - bm.bmWidth) / 2), int16_t((rc.bottom - bm.bmHeight) / 2)};
    ClientToScreen(button, &o);
    long differ = 0;
    for (int y = 0; y < bm.bmHeight; ++y)
        for (int x = 0; x < bm.bmWidth; ++x)
            differ += GetPixel(mem, x, y) != uikit::pixel(o.x + x, o.y + y);
    // The old bitmap goes back before the DC is deleted. The button's bitmap is not deleted, as
    // the program goes on using it.
    SelectObject(mem, old);
    DeleteDC(mem);
    return differ == 0;
}

TEST_F(PrintManager, ButtonsShowTheBitmapOfTheirState) {
    rec().no_bitblt = true; // the job stays, with an error
    start();
    const RowColumnItem* items = pm::state().bar_items;
    HWND pause = items[0].Window, resume = items[1].Window, del = items[2].Window;
    ASSERT_TRUE(pause && resume && del);
    // With an empty queue the three buttons must show the disabled face, and the up face must
    // differ from it, or the comparison would prove nothing.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(shows(items[i].Window, items[i].BitmapDisabled)) << "button " << i;
        EXPECT_FALSE(shows(items[i].Window, items[i].BitmapUp)) << "button " << i;
    }
    send_from_task(print_doc({{0, "", ksx({{20, false}}), 1, 1, 0}}));
    ASSERT_TRUE(idle());
    TableCellRef ref{};
    SendMessage(pm::state().table, TM_SETCURCELL, 0, LPARAM(&ref));
    SendMessage(main, WM_COMMAND, CMD_ROW_CHANGED, 0);
    desk->run_until_idle();
    // An error row can be resumed or deleted but not paused, the same rule as for the menu items.
    EXPECT_TRUE(shows(pause, items[0].BitmapDisabled));
    EXPECT_TRUE(shows(resume, items[1].BitmapUp));
    EXPECT_TRUE(shows(del, items[2].BitmapUp));
    // Held down: the focus-down face; let go outside: the up face and the table has the focus.
    RECT r{};
    GetWindowRect(del, &r);
    win::mouse_input(WM_LBUTTONDOWN, POINT{int16_t(r.left + 10), int16_t(r.top + 10)}, MK_LBUTTON);
    desk->run_until_idle();
    EXPECT_TRUE(shows(del, items[2].BitmapFocusDown));
    // 40 pixels outside the button at the left and below, so letting go there does not count as a
    // click.
    win::mouse_input(WM_LBUTTONUP, POINT{int16_t(r.left - 40), int16_t(r.bottom + 40)}, 0);
    desk->run_until_idle();
    EXPECT_TRUE(shows(del, items[2].BitmapUp));
    EXPECT_EQ(GetFocus(), pm::state().table);
    EXPECT_EQ(pm::state().rows.size(), 1u) << "not clicked: nothing deleted";
}

TEST_F(PrintManager, F1OnAMenuItemShowsItsHelpInstead) {
    start();
    auto helps = [&] {
        std::vector<win::Interaction> v;
        for (const auto& i : desk->log())
            if (i.kind == "Help") v.push_back(i);
        return v;
    };
    auto help_on_menu = [&](WPARAM menu_key, std::vector<WPARAM> moves) {
        // Opens the menu by its key. The moves then lead to the item, with an empty list staying
        // on the first one.
        uikit::press(*desk, menu_key, false, false, true);
        for (WPARAM k : moves)
            uikit::press(*desk, k);
        win::key_input(WM_KEYDOWN, VK_F1, 1);
        desk->run_until_idle();
        // The two top bits mark a key that was down and is being released; the low word is the
        // repeat count.
        win::key_input(WM_KEYUP, VK_F1, LPARAM(0xC0000001));
        desk->run_until_idle();
    };
    struct Case {
        WPARAM menu;
        std::vector<WPARAM> moves;
        DWORD context; // 0: no help of its own
    } const cases[] = {
        {'F', {}, 6152},                 // Print...
        {'F', {VK_DOWN, VK_DOWN}, 6008}, // Exit
        {'H', {}, 0},                    // Print Fax, under Help
    };
    // Counts only the cases with a context, as the one with 0 adds a box and no help entry to the
    // log.
    size_t shown = 0;
    for (const Case& c : cases) {
        help_on_menu(c.menu, c.moves);
        EXPECT_TRUE(IsWindow(main)) << c.context;
        EXPECT_FALSE(uikit::window("Open Fax Document")) << "the command did not run";
        if (!c.context) continue;
        const auto h = helps();
        ASSERT_EQ(h.size(), ++shown) << c.context;
        EXPECT_EQ(h.back().data, c.context);
        EXPECT_NE(h.back().caption.find("KESTRO.HLP"), std::string::npos);
    }
    // One box over all cases: items with help of their own must not bring up this message.
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], "Help is not available for this menu item.");
    // Out of help mode, the next command runs.
    SendMessage(main, WM_COMMAND, CMD_EXIT, 0);
    desk->run_until_idle();
    EXPECT_FALSE(IsWindow(main));
}

TEST_F(PrintManager, ClosingWithJobsQueuedAsks) {
    rec().no_bitblt = true;
    start();
    const std::string file = ksx({{20, false}});
    struct Case {
        int jobs;
        // The text changes between one job and several, so both wordings are checked.
        const char* question;
    } const cases[] = {
        {1, "You have 1 pending print job. Closing Print Fax will cancel this print job."},
        {2, "You have 2 pending print jobs. Closing Print Fax will cancel all pending print jobs."},
    };
    for (const Case& c : cases) {
        // The job of the first case is still queued after No, so the second case adds only one
        // more.
        while (int(pm::state().rows.size()) < c.jobs)
            send_from_task(print_doc({{0, "", file, 1, 1, 0}}));
        ASSERT_TRUE(idle());
        desk->answer({IDNO});
        SendMessage(main, WM_CLOSE, 0, 0);
        ASSERT_FALSE(desk->log().empty());
        EXPECT_EQ(desk->log().back().text, c.question);
        EXPECT_TRUE(IsWindow(main)) << "No keeps the window";
    }
    // Yes closes the window with both jobs still in the queue, which makes the exit delete their
    // files.
    desk->answer({IDYES});
    SendMessage(main, WM_CLOSE, 0, 0);
    desk->run_until_idle();
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(exists(temp_file(1))) << "the queue's files go at exit";
}

TEST_F(PrintManager, StartedMinimizedItClosesWhenTheQueueIsEmpty) {
    start("", SW_SHOWMINNOACTIVE);
    const std::string file = ksx({{20, true}});
    send_from_task(print_doc({{0, "", file, 1, 1, 0}}));
    // The window closes by itself when the job is done, so the wait is for the window and not for
    // the engine's state.
    ASSERT_TRUE(desk->run_until([&] { return !IsWindow(main); }, 30000));
    EXPECT_EQ(rec().events, (std::vector<std::string>{"start", "page", "end"}));
    EXPECT_TRUE(boxes().empty()) << "an empty queue closes without asking";
}

TEST_F(PrintManager, SpoolerLeftSwitchedByACrashComesBack) {
    start();
    SendMessage(main, WM_CLOSE, 0, 0);
    desk->run_until_idle();
    ASSERT_FALSE(IsWindow(main));
    // What a run that ended while printing leaves behind.
    char ini[145] = "";
    GETKSPROFILEITEM(ini, PROFILE_PATH_ITEM, 144);
    // A value under this key is read at the next start as the setting to put back, so the test
    // writes it to act as the interrupted run.
    WritePrivateProfileString("KsPrintr", "Spooler", "no", ini);
    // The value a running job sets, left behind here in place of the user's "no".
    WriteProfileString("windows", "spooler", "yes");
    start();
    char spooler[20] = "";
    GetProfileString("windows", "spooler", "", spooler, sizeof spooler);
    EXPECT_STREQ(spooler, "no");
    GetPrivateProfileString("KsPrintr", "Spooler", "", spooler, sizeof spooler, ini);
    // The stored value must be cleared once it has been used, or a later start would put back an
    // outdated setting.
    EXPECT_STREQ(spooler, "");
}

} // namespace
