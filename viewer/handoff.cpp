// Send, Print, Recognize and Scan: the open pages handed to the transmit program, the print
// manager, the OCR link and the scanner.
#include "handoff.h"

#include "viewer.h"

#include "commdlg.h"
#include "kernel.h"
#include "kscore.h"
#include "ksdialog.h"
#include "ksdocdb.h"
#include "ksjobs.h"
#include "ksprtdoc.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace kestro::viewer {

namespace {

constexpr WORD kModemTypeItem = 0x2010;
constexpr WORD kDocPathItem = 442;
constexpr UINT kSendFaxJob = 5900;
constexpr const char* kFaxDriver = "Kestro Pro Driver";

FaxJobRecord g_job; // Send's job, cleared for each Send

// The buffer is zeroed and one byte longer than the 80 asked for, so the result is terminated, and
// empty if nothing is written to it.
std::string doc_path() {
    char dir[81] = "";
    GETKSPROFILEITEM(dir, kDocPathItem, 80);
    return dir;
}

std::string new_document_name() {
    char date[40] = "", time[40] = "", name[41] = "";
    GETDATESTRING(date);
    GETTIMESTRING(time);
    std::snprintf(name, sizeof name, "KsViewer - %s %s", date, time);
    return name;
}

// A new document of the pages first to the end of the open document, written into a page
// file in the document directory. 0 when that fails: a message was shown and nothing is left.
DWORD make_document(int type, unsigned first) {
    State& s = state();
    FaxDocRecord doc{};
    doc.wType = WORD(type);
    char path[128] = "";
    if (CREATEFAXDOC(&doc, path, s.main) != 0) return 0;
    std::snprintf(doc.szName, sizeof doc.szName, "%s", new_document_name().c_str());
    doc.wDocs = 0;
    if (VALIDATEFAXDOC(&doc, s.main) != 0) {
        message(IDS_DOC_FAILED);
        return 0;
    }
    const DWORD label = doc.FaxLabel;
    // The path comes from CREATEFAXDOC. A file already there is removed first, so the pages are
    // written to a new one.
    if (dos::file_exists(path)) dos::delete_file(path);
    // write_pages tells of its own failure.
    if (!write_pages(path, type, first, s.doc.total, false, false)) {
        // By now the document has been validated, so a failure has to remove both the page file
        // and the document. The same pair is undone when attaching the file fails below.
        dos::delete_file(path);
        DELETEFAXDOC(label, s.main);
        return 0;
    }
    if (ADDFAXFILEEXT(label, int16_t(type), path, 1, -1, s.main) != 0) {
        message(IDS_DOC_FAILED);
        DELETEFAXDOC(label, s.main);
        dos::delete_file(path);
        return 0;
    }
    return label;
}

// A new document of the plain file's own pages, without writing them.
DWORD document_of_file() {
    State& s = state();
    FaxDocRecord doc{};
    // No path is asked for, because the document will refer to the file that is already open.
    if (CREATEFAXDOC(&doc, nullptr, s.main) != 0) return 0;
    std::snprintf(doc.szName, sizeof doc.szName, "%s", new_document_name().c_str());
    if (VALIDATEFAXDOC(&doc, s.main) != 0) {
        message(IDS_DOC_FAILED);
        return 0;
    }
    if (ADDFAXFILEEXT(doc.FaxLabel, int16_t(s.doc.file_type), s.doc.file.c_str(), 1, -1, s.main) !=
        0) {
        message(IDS_DOC_FAILED);
        // Only the new document is removed here; the page file is the one the user opened and has
        // to stay.
        DELETEFAXDOC(doc.FaxLabel, s.main);
        return 0;
    }
    return doc.FaxLabel;
}

std::string caption() {
    char t[81] = "";
    GetWindowText(state().main, t, sizeof t);
    return t;
}

// Loads the scanner library on first use and looks up one entry by name, giving null when either
// is not found. LoadLibrary reports errors as values below 32, which are turned into 0 so that the
// next call tries again. The handle is static in a template, so each Proc type keeps its own, and
// it is not freed here.
template <typename Proc> Proc twain_entry(const char* name) {
    static HINSTANCE lib = 0;
    if (!lib) {
        lib = LoadLibrary("KSTWAIN.DLL");
        if (uintptr_t(lib) < 32) lib = 0;
    }
    return lib ? reinterpret_cast<Proc>(GetProcAddress(lib, name)) : nullptr;
}

// Switches the two menu items and the button together. scan and select_source turn them off around
// the call into the scanner library, so the user cannot start a second one meanwhile.
void enable_scan(bool on) {
    State& s = state();
    const UINT how = MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED);
    EnableMenuItem(GetMenu(s.main), 5012, how);
    EnableMenuItem(GetMenu(s.main), 5013, how);
    if (HWND b = s.control_buttons[4]) EnableWindow(b, on);
}

// True while recognize writes its temporary file and runs the OCR call; recognize itself refuses
// to start when it is set.
bool ocr_busy = false;

} // namespace

bool recognizing() {
    return ocr_busy;
}

// Describes one print job in a global document and sends its handle to the print manager. A
// nonzero label prints that fax document and page_file is not used; otherwise page_file is printed
// with its own type. Until the message is sent the handle belongs to this function, which frees it
// on each failure; afterwards it must not be touched here. Returns 1 once the message was sent,
// without looking at the answer.
int print_hand_off(HWND owner, DWORD label, const char* cover, const char* page_file, int type,
                   const PRINTDLG& request) {
    HGLOBAL doc = CREATEPRINTDOC(1);
    if (!doc) {
        message(IDS_PRINT_FAILED);
        return 0;
    }
    // The print manager frees the document it takes; one that no print manager took goes here.
    bool ok = SETPRINTDOCCONTROL(doc, PRINTDOC_FREE_AFTER_USE) != 0;
    const int16_t from = int16_t(request.nFromPage), to = int16_t(request.nToPage);
    if (label)
        ok = ok && SETPRINTITEM(doc, 0, LONG(label), cover, nullptr, from, to,
                                PRINTDOC_FAX_DOCUMENT_TYPE) != 0;
    else
        ok = ok && SETPRINTITEM(doc, 0, 0, cover, page_file, from, to, int16_t(type)) != 0;
    // A copy count of 0 is taken as 1. As ok is tested first in each of these steps, one failure
    // skips the rest.
    ok = ok && SETPRINTDOCCOPIES(doc, int16_t(request.nCopies ? request.nCopies : 1)) != 0;
    ok = ok && SETPRINTDOCSOURCE(doc, "KesViewer") != 0;
    if (!ok) {
        FREEPRINTDOC(doc);
        message(IDS_PRINT_FAILED);
        return 0;
    }
    // INVOKEMODULE tells the user itself when no window results.
    HWND pm = INVOKEMODULE(owner, "KSPrintManager", "Print Fax", "KSPRINTR.EXE", SW_SHOWMINNOACTIVE,
                           nullptr);
    if (!pm) {
        FREEPRINTDOC(doc);
        return 0;
    }
    // SendMessage waits for the receiver to handle the message. print_fax depends on that, as it
    // unlinks its temporary document right after this function returns.
    SendMessage(pm, RegisterWindowMessage("KSM_PRINT_FAX"), WPARAM(doc), 0);
    return 1;
}

// Takes a job number, picks or makes the document to send, lets the user fill in the job, then
// tells the sender program. Giving up before the dialog, or a dialog result of 0, ends in
// VALIDATEFAXJOB with 0, and an accepted job gets 1. A new early return after CREATEFAXJOB needs
// the same call, or the job number stays taken.
void send_fax() {
    State& s = state();
    if (!s.open) return;
    Document& d = s.doc;
    SETBYTES(&g_job, sizeof g_job, 0);
    const WORD job = CREATEFAXJOB(&g_job);
    if (!job) {
        message(IDS_NO_JOB, MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    g_job.JOB = job;
    const SendPlan plan = send_plan(d.wanted, d.covers, d.label != 0);
    DWORD made = 0;
    if (plan.new_document) {
        int16_t modem = 0;
        GETKSPROFILEITEM(&modem, kModemTypeItem, sizeof modem);
        const int type = send_file_type(modem);
        // A negative type means that there is no file type to send with this modem, so the job is
        // given up before any document is made.
        if (type < 0) {
            message(IDS_NOT_SUPPORTED, MB_ICONEXCLAMATION | MB_OK, s.current.path);
            VALIDATEFAXJOB(job, 0);
            return;
        }
        // Written pages start after the covers: with 2 cover pages the new document begins at page
        // 3. Without plan.write the open file is attached as it stands.
        made = plan.write ? make_document(type, d.covers + 1) : document_of_file();
        if (!made) {
            VALIDATEFAXJOB(job, 0);
            return;
        }
        g_job.FAXLABEL = made;
    } else {
        g_job.FAXLABEL = d.label;
    }
    std::snprintf(g_job.APPL, sizeof g_job.APPL, "%s", caption().c_str());
    g_job.FILES = 1;
    const int16_t got = DIALFAXDIALOGBOX(s.main, &g_job);
    if (got > 0) {
        // From here the number returned by the dialog counts, not the one created above. If
        // validating fails, the job and a document made for it are both deleted.
        if (VALIDATEFAXJOB(WORD(got), 1) != 0) {
            message(IDS_JOB_FAILED);
            DELETEFAXJOB(WORD(got));
            if (made) DELETEFAXDOC(made, s.main);
            return;
        }
        // A running sender is told the job number by a posted message, which does not hold up the
        // viewer; otherwise the program is started.
        if (HWND sender = FindWindow("KesSendFax", nullptr))
            PostMessage(sender, WM_COMMAND, kSendFaxJob, LPARAM(got));
        else
            INVOKEMODULE(s.main, "KesSendFax", nullptr, "KSSENDER.EXE", SW_SHOWMINNOACTIVE,
                         nullptr);
    } else if (got == 0) {
        VALIDATEFAXJOB(job, 0);
        // A document of written pages goes; one of a plain file's own pages stays.
        if (made && plan.write) DELETEFAXDOC(made, s.main);
    }
}

// Prints the open document, or a temporary one holding the pages as they are now when print_plan
// asks for it. After the temporary document is made there is no early return: a cancelled dialog
// just skips the printing, so the unlinking at the end is reached.
void print_fax() {
    State& s = state();
    if (!s.open) return;
    Document& d = s.doc;
    const PrintPlan plan = print_plan(d.wanted, d.covers);
    DWORD made = 0;
    if (plan.new_document) {
        made = make_document(FAXFILE_KSX, plan.first);
        if (!made) return;
        // The link is taken before the document is marked for deletion, so it is already held when
        // the mark is set.
        LINKFAXDOC(made, s.main);
        SETFAXSTATUS(made, FAXDOC_DELETE_PENDING | FAXDOC_HIDDEN, 1, s.main);
    }
    bool go = true;
    // The setting has the form "device,output" and only the part before the comma is compared.
    // Without a comma, find gives npos and substr returns the whole text.
    const std::string device = s.settings.device.substr(0, s.settings.device.find(','));
    if (strcasecmp(device.c_str(), kFaxDriver) == 0) {
        go = SETUPPRINTER(s.main, nullptr, PD_PRINTSETUP) != 0;
        PrinterProfile p{};
        GETPRINTERPROFILE(&p);
        if (go && p.PrinterDevice[0]) {
            s.settings.device = std::string(p.PrinterDevice) + "," + p.PrinterOutput;
            write_settings();
        }
    }
    // The range counts the cover pages, whether they go beside the document or inside it.
    PRINTDLG request{};
    request.lStructSize = kPrintDlg16Size;
    request.nFromPage = request.nMinPage = 1;
    request.nToPage = request.nMaxPage = UINT(d.total);
    request.nCopies = 1;
    if (go && SETUPPRINTER(s.main, &request, 0) != 0) {
        // The cover goes beside the document if the plan says so, or if the original document is
        // printed and has cover pages. Otherwise null is passed.
        const char* cover = plan.pass_cover || (!made && d.covers) ? d.cover.c_str() : nullptr;
        if (made)
            print_hand_off(s.main, made, cover, nullptr, FAXFILE_KSX, request);
        else
            print_hand_off(s.main, d.label, cover, d.file.c_str(), d.file_type, request);
    }
    // The hidden document goes once the print manager has what it needs, or at once.
    if (made) UNLINKFAXDOC(made, s.main);
}

// Hands the open pages to the OCR link, either as the current file or as a temporary file when
// ocr_needs_temporary says that file will not do. The loop over the pages collects the facts for
// that choice. Does nothing without an open page, without OCR, or while an earlier run is still
// going.
void recognize() {
    State& s = state();
    if (!s.open || !s.ocr || ocr_busy) return;
    Document& d = s.doc;
    OcrSource src;
    src.fax_document = d.label != 0;
    src.any_changed = pages_changed(d.wanted, 1);
    for (unsigned p = 1; p <= d.total; ++p) {
        PageFile f;
        if (!find_page_file(p, f)) continue;
        // DOS file names ignore case, so paths that differ only in case count as the same file.
        if (strcasecmp(f.path.c_str(), s.current.path.c_str()) != 0) src.several_files = true;
        if (f.type == FAXFILE_BMP) src.any_bmp = true;
    }
    src.current_type = s.current.type;
    src.current_imploded =
        s.current.type == FAXFILE_KSX && ANYPAGECOMPRESSED(s.current.path.c_str()) == 1;
    std::string image = s.current.path, temp;
    if (ocr_needs_temporary(src)) {
        WORD date = 0, time = 0;
        GETDATE(&date);
        GETTIME(&time);
        // The name is built from the month, day, hour and low time bits of the packed DOS date and
        // time. A date whose low nine bits are 111 gives month 111 >> 5 = 3 and day 111 & 31 = 15.
        temp = temporary_name(doc_path(), (date >> 5) & 15, date & 31, time >> 11, time & 31,
                              [](const std::string& p) { return dos::file_exists(p); });
        if (temp.empty()) {
            message(IDS_CREATE_ERROR);
            return;
        }
        image = temp;
    }
    // With no page shown, s.page is 0 and the index would be -1, so the orientation falls back to
    // 0.
    const uint16_t wanted = s.page ? d.wanted[s.page - 1] : 0;
    // The dialog gets the temporary name before that file exists. The pages are written only after
    // it is accepted, so cancelling leaves nothing to delete.
    if (OCROPTIONSDIALOGBOX(s.main, image.c_str(), d.name.c_str(), WORD(ocr_orientation(wanted))) !=
        1)
        return;
    // Each way out below this line has to clear the flag again, or recognize would refuse to run
    // from then on.
    ocr_busy = true;
    if (!temp.empty() && !write_pages(temp, FAXFILE_KSX, 1, d.total, false, false)) {
        dos::delete_file(temp);
        ocr_busy = false;
        return;
    }
    OCRFAXFILE(s.main, 0);
    if (!temp.empty()) dos::delete_file(temp); // only the file made here
    ocr_busy = false;
}

// Runs the scanner library and opens what it delivers. The open document is closed only after a
// scan has given a label, so a cancelled scan leaves it in place. If close_document returns false,
// the new label is not opened.
void scan() {
    State& s = state();
    // Sent rather than posted, so the command has been carried out before the scan begins.
    if (s.thumbnails) SendMessage(s.main, WM_COMMAND, 5071, 1);
    enable_scan(false);
    using Acquire = LONG (*)(HWND, LPSTR);
    static char buffer[128];
    std::memset(buffer, 0, sizeof buffer);
    LONG label = 0;
    if (auto acquire = twain_entry<Acquire>("TWAINACQUIRE")) label = acquire(s.main, buffer);
    if (label && close_document()) {
        s.doc.file.clear();
        s.doc.file_type = -1;
        // Posted, so the new document is opened after this function has returned and the scan
        // commands are on again.
        PostMessage(s.main, WM_COMMAND, 5011, LPARAM(label));
    }
    enable_scan(true);
    // Comes after enable_scan, which switches the commands on without looking at the viewer's
    // state.
    update_command_state();
}

void select_source() {
    using Select = int16_t (*)(HWND);
    enable_scan(false);
    if (auto select = twain_entry<Select>("TWAINSELECTSOURCES")) select(state().main);
    enable_scan(true);
    update_command_state();
}

} // namespace kestro::viewer
