// The fax manager on the test desktop as a user drives it: the program started and closed,
// folder windows found, faxes dragged and clicked with the mouse, folder files read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fax_pages.h"
#include "folderfile.h"
#include "folderlist.h"
#include "ids.h"
#include "install.h"
#include "kernel.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "kestro/wininternal.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksthumbs.h"
#include "user.h"

namespace ksdesk_ui {

using namespace kestro;

// Drives the fax manager on a test desktop through window messages and simulated input, then reads
// its folder files back from disk. Setup installs the program, opens the desktop and finds the
// document directory; a test may then create faxes before start() launches the manager and stores
// its main window, which the command and window lookup helpers rely on. Commands are posted and
// the desktop is run until idle, so their effects can be checked on return. A dialog's answer has
// to be registered before the command that opens it.
inline std::vector<HWND> children_of_class(HWND parent, const char* cls, bool direct = true) {
    struct Walk {
        const char* cls;
        HWND parent;
        bool direct;
        std::vector<HWND> out;
    } w{cls, parent, direct, {}};
    // Windows also enumerates grandchildren and deeper here, so the parent has to be compared when
    // only direct children are wanted. The callback cannot capture anything, which is why the
    // search state travels through the LPARAM.
    EnumChildWindows(
        parent,
        [](HWND h, LPARAM lp) -> BOOL {
            auto* w = reinterpret_cast<Walk*>(lp);
            char name[64] = {};
            GetClassName(h, name, sizeof name);
            if (lstrcmpi(name, w->cls) == 0 && (!w->direct || GetParent(h) == w->parent))
                w->out.push_back(h);
            return TRUE;
        },
        LPARAM(&w));
    return w.out;
}

struct Manager : ::testing::Test {
    test::TempHome home;
    std::unique_ptr<testkit::Desktop> desk;
    // Set by start(), so after a restart it refers to the new window; handles of views and
    // thumbnails fetched earlier must be looked up again.
    HWND main = 0;
    std::string docs;

    void SetUp() override {
        install();
        open_desktop();
    }
    // The ASSERT macros return without a value, so the helpers that use them have to be void.
    void install() {
        modules::set_program_dir(KESTRO_BIN_DIR);
        ASSERT_TRUE(host::prepare_installation());
    }
    void open_desktop() {
        desk = std::make_unique<testkit::Desktop>(false);
        // The core library is started before the document database, and the profile is read only
        // after both.
        KSCORELIBMAIN(1, nullptr);
        KSDOCDBLIBMAIN(1, nullptr);
        char dir[81] = {};
        // At most 80 characters are requested for a zeroed buffer of 81, leaving room for the
        // terminator. File names are later appended to this path directly, so it has to end with a
        // separator.
        GETKSPROFILEITEM(dir, ProfileItemId(offsetof(ProgramProfile, DocPath)), 80);
        docs = dir;
        ASSERT_FALSE(docs.empty());
        win::clear_interactions();
    }
    void TearDown() override {
        uikit::clear_answers();
        // The desktop is absent if setup ended before creating it. It is stopped and destroyed
        // before the document database is shut down.
        if (desk) desk->stop();
        desk.reset();
        KSDOCDBWEP(0);
    }

    // A document dated now, or on the DOS `date` given.
    DWORD fax(const char* name, const char* comment = "", WORD date = 0) {
        FaxDocRecord r{};
        r.wType = 3;
        // Creating the record comes first because it supplies the label; the texts and date are
        // then filled in and stored by the validating call. The texts are copied without a length
        // check and must fit their fields.
        EXPECT_EQ(CREATEFAXDOC(&r, nullptr, 0), 0);
        std::strcpy(r.szName, name);
        std::strcpy(r.szComment, comment);
        kestro::dos::DateTime now = kestro::dos::now();
        r.wDate = date ? date : now.date;
        r.wTime = now.time;
        EXPECT_EQ(VALIDATEFAXDOC(&r, 0), 0);
        return r.FaxLabel;
    }
    // A document over a page file of its own, `pages` pages long; 0 when it cannot be made.
    DWORD paged_fax(const char* name, int pages) {
        // The name serves as both file name and document name, so it must be valid in a path and
        // differ between the faxes of one test.
        std::string file = std::string("C:\\") + name + ".KSX";
        FaxFileInfo fi{'0', 0, 0};
        FAXFILEHANDLE h = OPENKSXFILE(file.c_str(), FAXOPEN_CREATE, &fi);
        if (!h) return 0;
        for (int n = 0; n < pages; ++n) {
            auto rows = make_page(n, 100);
            FaxPageInfo pi{1728, 100, 0, 0};
            // Pages are numbered from 1 while the loop counts from 0. The size is passed as a
            // WORD, so the data of one page must stay below 65536 bytes.
            if (OPENPAGEKSXFILE(h, SHORT(n + 1), FAXOPEN_CREATE, &pi) < 0 ||
                WRITEBMPKSXFILE(h, rows.data(), WORD(rows.size())) < 0)
                return 0;
            CLOSEPAGEKSXFILE(h);
        }
        // The file is finished and closed before a document is created and the file attached to
        // it.
        if (CLOSEKSXFILE(h) != 0) return 0;
        DWORD l = fax(name);
        if (ADDFAXFILEEXT(l, FILETYPE(file.c_str()), file.c_str(), 1, -1, 0) != 0) return 0;
        return l;
    }
    void start() {
        // As with WinExec, a result below 32 is an error code.
        ASSERT_GE(desk->run_program("KSDESK.EXE"), 32u);
        desk->run_until_idle();
        main = uikit::window("Fax Manager");
        ASSERT_NE(main, 0);
    }
    void close() {
        PostMessage(main, WM_CLOSE, 0, 0);
        ASSERT_TRUE(desk->run_until([&] { return !IsWindow(main); }, 5000));
    }
    void command(UINT id) {
        PostMessage(main, WM_COMMAND, id, 0);
        desk->run_until_idle();
    }
    // Open Folder (or the target of Copy and Move) answered with a title.
    void answer_open(const std::string& caption, const std::string& title) {
        // The title is captured by value because the answer runs later, when the dialog opens and
        // this call has long returned.
        uikit::answer_dialog(caption, [title](HWND dlg) {
            uikit::set_text(dlg, IDC_FOLDER_NAME, title);
            uikit::press_button(dlg, IDOK);
        });
    }
    HWND client() const {
        return GetWindow(main, GW_CHILD) ? children_of_class(main, "MDIClient").at(0) : 0;
    }
    // The view of the folder window captioned `title`.
    HWND view_of(const std::string& title) {
        // Compares the captions of the MDI children exactly, but returns the first child inside
        // the matching window: the view that holds the thumbnails, not its frame.
        for (HWND child = GetWindow(client(), GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT))
            if (uikit::text(child) == title) return GetWindow(child, GW_CHILD);
        return 0;
    }
    std::vector<HWND> thumbs(HWND view) { return children_of_class(view, "KS_ThumbNailView"); }
    HWND thumb_of(HWND view, DWORD label) {
        // A thumbnail's control ID carries only the low 16 bits of the label, so both sides are
        // cut to a WORD. Labels 5 and 65541 would look the same here.
        for (HWND t : thumbs(view))
            if (WORD(GetDlgCtrlID(t)) == WORD(label)) return t;
        return 0;
    }
    std::vector<DWORD> held(const std::string& base) {
        std::vector<ksdesk::FaxItem> items;
        // The impossible label keeps an unreadable file distinct from an empty folder, which gives
        // an empty list.
        if (ksdesk::read_folder_file(docs + base + ".FLD", items) != ksdesk::FileRead::ok)
            return {DWORD(0xFFFFFFFF)}; // no readable file
        std::vector<DWORD> out;
        for (auto& i : items)
            out.push_back(i.label);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The file name folder.map gives the folder titled `title`.
    std::string base_of(const std::string& title) {
        // Reads the map on disk rather than asking the running program. An unreadable map and an
        // unknown title both give an empty string.
        ksdesk::FolderList::Entries e;
        if (ksdesk::read_folder_map(docs + "folder.map", e) != ksdesk::FileRead::ok) return {};
        for (auto& [t, b] : e)
            if (t == title) return b;
        return {};
    }
    void mouse(UINT msg, HWND h, int x, int y, WPARAM keys) {
        POINT p{int16_t(x), int16_t(y)};
        // Callers give client coordinates of the window, while the input is injected at a screen
        // position.
        ClientToScreen(h, &p);
        win::mouse_input(msg, p, keys);
        desk->run_until_idle();
    }
    // Presses the fax's thumbnail, moves onto the other view and lets go (with Ctrl: a move).
    void drag(HWND from_thumb, HWND to_view, bool ctrl) {
        // The press goes to the picture inside the thumbnail. A first move within it comes before
        // the jump to the other view, so the drag is under way when the target is reached.
        HWND v = GetDlgItem(from_thumb, TNV_VIEW_ID);
        mouse(WM_LBUTTONDOWN, v, 40, 60, MK_LBUTTON);
        mouse(WM_MOUSEMOVE, v, 60, 90, MK_LBUTTON);
        RECT r;
        GetClientRect(to_view, &r);
        int x = r.right - 10, y = r.bottom - 10; // clear of the thumbnails
        mouse(WM_MOUSEMOVE, to_view, x, y, MK_LBUTTON);
        // Ctrl goes down only after the last move, because it is the state at the release that
        // counts. It is given both as a key press and as a flag on the mouse message.
        if (ctrl) win::key_input(WM_KEYDOWN, VK_CONTROL, 1);
        mouse(WM_LBUTTONUP, to_view, x, y, ctrl ? MK_CONTROL : 0);
        if (ctrl) win::key_input(WM_KEYUP, VK_CONTROL, LPARAM(0xC0000001));
        desk->run_until_idle();
    }
    void select(HWND view, DWORD label) {
        uikit::click(*desk, GetDlgItem(thumb_of(view, label), TNV_VIEW_ID));
    }
    // A Ctrl-click: the fax joins the selection.
    void add_to_selection(HWND view, DWORD label) {
        HWND v = GetDlgItem(thumb_of(view, label), TNV_VIEW_ID);
        // The key stays down across both press and release, and is let go afterwards so that later
        // clicks are plain ones again.
        win::key_input(WM_KEYDOWN, VK_CONTROL, 1);
        mouse(WM_LBUTTONDOWN, v, 30, 30, MK_LBUTTON | MK_CONTROL);
        mouse(WM_LBUTTONUP, v, 30, 30, MK_CONTROL);
        win::key_input(WM_KEYUP, VK_CONTROL, LPARAM(0xC0000001));
    }
    void view_command(HWND view, UINT id) {
        PostMessage(view, WM_COMMAND, id, 0);
        desk->run_until_idle();
    }
    std::string shown_name(HWND view, DWORD label) {
        return uikit::text(GetDlgItem(thumb_of(view, label), TNV_LABEL_ID));
    }
    std::string record_name(DWORD label) {
        FaxDocRecord r{};
        // A label without a record yields a text that can be compared like a name, so a test can
        // check for deletion directly.
        return GETFAXDOC(label, &r, 0) == 0 ? std::string(r.szName) : std::string("<gone>");
    }
    HWND open_main() {
        // The title contains two spaces and must match exactly, both in the dialog and in the
        // caption.
        answer_open("Open Folder", "<Main  Folder>");
        command(ID_FOLDER_OPEN);
        return view_of("<Main  Folder>");
    }
    HWND search_for(const std::string& text) {
        uikit::answer_dialog("Search", [text](HWND dlg) {
            uikit::set_text(dlg, IDC_SEARCH_NAME, text);
            uikit::press_button(dlg, IDOK);
        });
        command(ID_FOLDER_SEARCH);
        // Gives 0 if the search opened no result window.
        return view_of("<Found>");
    }
    std::vector<win::Interaction> boxes() {
        std::vector<win::Interaction> out;
        for (auto& i : desk->log())
            if (i.kind == "MessageBox") out.push_back(i);
        return out;
    }
};

} // namespace ksdesk_ui
