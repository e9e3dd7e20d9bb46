// The fixture of the log program tests: a fresh installation on a headless desktop, records
// and fax documents written with KSJOBS and KSDOCDB, and the PDF printer.
#pragma once

#include "fax_pages.h"
#include "install.h"
#include "kernel.h"
#include "kestro/printer.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksgrid.h"
#include "ksjobs.h"
#include "user.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace logtest {

namespace fs = std::filesystem;
using namespace kestro;

// Runs the real log program on a desktop in a temporary home and examines it through its windows.
// A test writes records and documents, calls start, which keeps the main window in main, and then
// reads the table, bar, detail values and menu through that handle. announce plays another program
// reporting a new record while the log is open. Waiting until the desktop is idle lets the
// program's tasks finish before the test looks.
inline LRESULT CALLBACK quiet_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

struct LogFixture : ::testing::Test {
    // Declared before desk, so it is destroyed after it and the desktop does not outlive its
    // files.
    test::TempHome home;
    std::unique_ptr<testkit::Desktop> desk;
    HWND main = 0;

    void SetUp() override {
        modules::set_program_dir(KESTRO_BIN_DIR);
        ASSERT_TRUE(host::prepare_installation());
        desk = std::make_unique<testkit::Desktop>(false);
    }
    // Also runs when SetUp stopped at a failed assertion, and desk is then still null.
    void TearDown() override {
        uikit::clear_answers();
        if (desk) desk->stop();
        desk.reset();
    }
    // Results below 32 are error codes, as with WinExec. A failed assertion here returns from
    // start alone, so the calling test carries on.
    void start(const char* exe, const char* cls) {
        ASSERT_GE(desk->run_program(exe), 32u);
        desk->run_until_idle();
        main = FindWindow(cls, nullptr);
        ASSERT_NE(main, 0);
    }
    // The close is posted, so it is handled while the desktop runs. The second wait lets the
    // program finish after its window is gone; main keeps the old handle.
    void close() {
        PostMessage(main, WM_CLOSE, 0, 0);
        desk->run_until([&] { return !IsWindow(main); });
        desk->run_until_idle();
    }
    HWND table() { return GetDlgItem(main, 1); }
    // Bar items are children of the bar, not of the main window, hence the two lookups: 100 is the
    // total, 101 the selection.
    std::string bar_text(int id) { return uikit::text(GetDlgItem(GetDlgItem(main, 2), id)); }
    std::string value(int field) {
        return uikit::text(GetDlgItem(GetDlgItem(main, 3), 300 + field));
    }
    // The count comes back through the pointer in the last parameter, not as the message's result.
    LONG rows() {
        LONG n = 0;
        SendMessage(table(), TM_GETCOUNT, 0, LPARAM(&n));
        return n;
    }
    bool menu_enabled(WORD id) {
        return !(GetMenuState(GetMenu(main), id, MF_BYCOMMAND) & MF_GRAYED);
    }
    // Derives the fields from the job number, so a row can be recognized by its text: job 7 is
    // "Name 7" of "Firm 7", phone 555-0107, on 4 March 2025 at 09:07. Times rise with the job
    // number, and job 61 falls at 10:01. From job 900 on the hour would pass 23.
    static FaxJobRecord record(WORD job, WORD status = 0, DWORD label = 0) {
        FaxJobRecord r{};
        r.JOB = job;
        r.STATUS = status;
        r.FAXLABEL = label;
        r.FILES = label ? 1 : 0;
        r.PAGES = r.PAGEDONE = 2;
        r.PAGE1 = 1;
        r.PORT = 1;
        r.SPEED = 14400;
        r.RESOLUTION = 200;
        r.DURATION = 75;
        r.DATE = WORD((2025 - 1980) << 9 | 3 << 5 | 4);
        r.TIME = WORD((9 + job / 60) << 11 | (job % 60) << 5);
        std::snprintf(r.NAME, sizeof r.NAME, "Name %u", unsigned(job));
        std::snprintf(r.COMPANY, sizeof r.COMPANY, "Firm %u", unsigned(job));
        std::snprintf(r.APPL, sizeof r.APPL, "Test");
        std::snprintf(r.PHONE, sizeof r.PHONE, "555-01%02u", unsigned(job % 100));
        std::snprintf(r.REMOTEID, sizeof r.REMOTEID, "FAR %u", unsigned(job));
        return r;
    }
    // A one-page fax document in the document database.
    DWORD document(const char* name) {
        dos::make_dir("C:\\IN");
        // Static, so several documents made in one process get different file names.
        static int n = 0;
        char file[40];
        std::snprintf(file, sizeof file, "C:\\IN\\D%u.KSX", unsigned(++n));
        EXPECT_TRUE(write_ksx(file, {make_page(0, 400)}, true));
        FaxDocRecord doc{};
        EXPECT_EQ(CREATEFAXDOC(&doc, nullptr, 0), 0);
        std::snprintf(doc.szName, sizeof doc.szName, "%s", name);
        EXPECT_EQ(VALIDATEFAXDOC(&doc, 0), 0);
        EXPECT_EQ(ADDFAXFILEEXT(doc.FaxLabel, FILETYPE(file), file, 1, -1, 0), 0);
        return doc.FaxLabel;
    }
    // A stand-in transmit program task that inserts the record and announces it, as the
    // transmit program does at the end of a call.
    void announce(const char* program_class, WORD command, const FaxJobRecord& r, bool rx) {
        // A lambda with [=] would capture this rather than the member's value, so the handle is
        // copied to a local first.
        HWND target = main;
        desk->start_task("announcer", [=] {
            testkit::register_class(program_class, quiet_proc);
            HWND w = CreateWindow(program_class, "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
            FaxJobRecord copy = r;
            if (rx)
                INSERTRXLOG(copy.JOB, &copy);
            else
                INSERTTXLOG(copy.JOB, &copy);
            // The record is in the log before the message goes out. SendMessage returns after the
            // handling, so the pointer to the local copy holds throughout.
            SendMessage(target, WM_COMMAND, command, LPARAM(&copy));
            std::memset(&copy, 0, sizeof copy); // the record is gone after the call
            DestroyWindow(w);
        });
        desk->run_until_idle();
    }
    // The PDF printer as the user's printer: the printer profile and the profile file.
    static void use_pdf_printer() {
        PrinterProfile p{};
        // Reads the current profile first, so the fields not set below keep their values.
        GETPRINTERPROFILE(&p);
        std::strcpy(p.PrinterDriver, "PDF");
        std::strcpy(p.PrinterDevice, "PDF Printer");
        std::strcpy(p.PrinterOutput, "PDF:");
        SETPRINTERPROFILE(&p);
        char ini[145] = "";
        GETKSPROFILEITEM(ini, PROFILE_PATH_ITEM, 144);
        WritePrivateProfileString("Printer", "PrinterDriver", p.PrinterDriver, ini);
        WritePrivateProfileString("Printer", "PrinterDevice", p.PrinterDevice, ini);
        WritePrivateProfileString("Printer", "PrinterOutput", p.PrinterOutput, ini);
        // Made here because the iterator in pdfs throws on a directory that does not exist.
        fs::create_directories(gdi::print_directory());
    }
    // Directory order is unspecified, so the result is not sorted by name or age.
    static std::vector<fs::path> pdfs() {
        std::vector<fs::path> v;
        for (auto& e : fs::directory_iterator(gdi::print_directory()))
            if (e.path().extension() == ".pdf") v.push_back(e.path());
        return v;
    }
    // Does nothing unless KESTRO_SHOT_DIR is set.
    void shot(const char* name) {
        if (const char* dir = std::getenv("KESTRO_SHOT_DIR"))
            uikit::screenshot(std::string(dir) + "/" + name);
    }
};

} // namespace logtest
