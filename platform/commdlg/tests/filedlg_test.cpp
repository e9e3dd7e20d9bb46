// The Open and Save As dialogs answered as a user would.
#include "fixture.h"

#include <cstring>

namespace {

using namespace cdtest;

// Drives the file dialogs through the keyboard and mouse and checks what comes back in the
// caller's record, the buffers and the error code. The fixture prepares a small directory tree and
// a filled record; a test adjusts the record, opens the dialog, acts on its controls, and reads
// the result only once finished() holds. Tables of cases reuse one record and buffer, so each
// round sets again whatever the round before may have changed. Hook functions have no argument for
// test data, so they report through globals.
const char kFilter[] = "Text Files(*.txt)\0*.txt\0All Files(*.*)\0*.*\0";

// The record points into this object's own buffers, so a test can read path and title directly
// after the dialog has closed.
class FileDlgTest : public DialogFixture {
  protected:
    OPENFILENAME ofn{};
    char path[128] = {};
    char title[32] = {};

    // C.DOC is there to be left out by the *.txt filter, and SUB gives the directory list
    // somewhere to go.
    void SetUp() override {
        file("DOCS/A.TXT");
        file("DOCS/B.TXT");
        file("DOCS/C.DOC");
        file("DOCS/SUB/D.TXT");
        ofn.lStructSize = sizeof ofn;
        // The list is made of description and pattern pairs, each string ended by a null. The
        // literal's own final null follows the last written one and so ends the whole list. The
        // index below counts pairs from 1, so 1 is the text files.
        ofn.lpstrFilter = kFilter;
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = path;
        ofn.nMaxFile = sizeof path;
        ofn.lpstrFileTitle = title;
        ofn.nMaxFileTitle = sizeof title;
        ofn.lpstrInitialDir = "C:\\DOCS";
    }
    // Returns while the dialog call is still running, so the test can work the window; the call's
    // own return value arrives later in result. The title passed on must match the caption the
    // dialog will have: the caller's title if set, otherwise the default for the kind of dialog.
    // save is captured by value because the lambda can outlive this function.
    HWND open_dialog(bool save = false) {
        return open(ofn.lpstrTitle ? ofn.lpstrTitle
                    : save         ? "Save As"
                                   : "Open",
                    [this, save] { return save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn); });
    }
    // Replaces the edit text and presses Enter, which acts as OK. The field starts out with the
    // filter pattern or an earlier name, so it is emptied first; otherwise the typed characters
    // would be mixed into the old ones.
    void type_name(HWND dlg, const std::string& name) {
        uikit::click(desktop, uikit::control(dlg, edt1));
        SetDlgItemText(dlg, edt1, "");
        uikit::type(desktop, name);
        uikit::press(desktop, VK_RETURN);
    }
};

TEST_F(FileDlgTest, TypingANameInTheStartingDirectory) {
    HWND dlg = open_dialog();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(items(uikit::control(dlg, lst1)), (std::vector<std::string>{"a.txt", "b.txt"}));
    // The list holds the path from the root down to the current directory, followed by its
    // subdirectories.
    EXPECT_EQ(items(uikit::control(dlg, lst2)), (std::vector<std::string>{"c:\\", "docs", "sub"}));
    EXPECT_EQ(uikit::text(uikit::control(dlg, stc1)), "c:\\docs");
    EXPECT_EQ(uikit::text(uikit::control(dlg, edt1)), "*.txt");
    // Read-only box and help button by the flags.
    EXPECT_TRUE(IsWindowVisible(uikit::control(dlg, chx1)));
    EXPECT_FALSE(IsWindowVisible(uikit::control(dlg, psh15)));

    type_name(dlg, "b.txt");
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, TRUE);
    EXPECT_EQ(error, 0u);
    EXPECT_STREQ(path, "c:\\docs\\b.txt");
    EXPECT_STREQ(title, "b.txt");
    // Offsets count from 0 in c:\docs\b.txt: the seven characters of c:\docs and the backslash at
    // 7 put the b at 8, the dot at 9 and the extension at 10.
    EXPECT_EQ(ofn.nFileOffset, 8u);
    EXPECT_EQ(ofn.nFileExtension, 10u);
    EXPECT_EQ(ofn.nFilterIndex, 1u);
    // The dialog's directory became the current one.
    EXPECT_EQ(dos::current_dir(), "DOCS");
}

TEST_F(FileDlgTest, ChangingDirectoryByTheListAndPickingAFile) {
    HWND dlg = open_dialog();
    ASSERT_TRUE(dlg);
    HWND dirs = uikit::control(dlg, lst2);
    ASSERT_TRUE(uikit::choose(desktop, dirs, "sub"));
    // Choosing only selects the entry; Enter is what enters the directory and refills both lists.
    uikit::press(desktop, VK_RETURN);
    EXPECT_EQ(uikit::text(uikit::control(dlg, stc1)), "c:\\docs\\sub");
    EXPECT_EQ(items(uikit::control(dlg, lst1)), (std::vector<std::string>{"d.txt"}));
    // Up to the root and back down again.
    ASSERT_TRUE(uikit::choose(desktop, dirs, "c:\\"));
    uikit::press(desktop, VK_RETURN);
    EXPECT_EQ(uikit::text(uikit::control(dlg, stc1)), "c:\\");
    ASSERT_TRUE(uikit::choose(desktop, dirs, "docs"));
    uikit::press(desktop, VK_RETURN);
    ASSERT_TRUE(uikit::choose(desktop, dirs, "sub"));
    uikit::press(desktop, VK_RETURN);
    ASSERT_TRUE(uikit::choose(desktop, uikit::control(dlg, lst1), "d.txt"));
    EXPECT_EQ(uikit::text(uikit::control(dlg, edt1)), "d.txt");
    uikit::click(desktop, uikit::control(dlg, IDOK));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, TRUE);
    EXPECT_STREQ(path, "c:\\docs\\sub\\d.txt");
}

TEST_F(FileDlgTest, ChoosingAFilterAndTypingAPattern) {
    // The description Mine and its null take 5 bytes, so the pattern starts at custom + 5, where
    // the test later finds the typed one. The array is larger than its text to leave room for a
    // longer pattern.
    char custom[64] = "Mine\0*.xyz\0";
    ofn.lpstrCustomFilter = custom;
    ofn.nMaxCustFilter = sizeof custom;
    ofn.nFilterIndex = 1;
    HWND dlg = open_dialog();
    ASSERT_TRUE(dlg);
    HWND types = uikit::control(dlg, cmb1);
    EXPECT_EQ(items(types),
              (std::vector<std::string>{"Mine", "Text Files(*.txt)", "All Files(*.*)"}));
    ASSERT_TRUE(uikit::choose(desktop, types, "All Files(*.*)"));
    EXPECT_EQ(items(uikit::control(dlg, lst1)),
              (std::vector<std::string>{"a.txt", "b.txt", "c.doc"}));
    // A typed pattern filters the list and is kept as the custom filter.
    type_name(dlg, "*.doc");
    EXPECT_EQ(items(uikit::control(dlg, lst1)), (std::vector<std::string>{"c.doc"}));
    EXPECT_STREQ(custom + 5, "*.doc");
    type_name(dlg, "c.doc");
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, TRUE);
    // The custom entry is shown first but is not counted: Text Files is 1 and All Files is 2.
    // Typing *.doc afterwards does not change the index.
    EXPECT_EQ(ofn.nFilterIndex, 2u);
    EXPECT_STREQ(path, "c:\\docs\\c.doc");
}

TEST_F(FileDlgTest, CancelReturnsFalseWithoutAnError) {
    std::strcpy(path, "keep");
    HWND dlg = open_dialog();
    ASSERT_TRUE(dlg);
    uikit::click(desktop, uikit::control(dlg, "Cancel"));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, FALSE);
    // A zero error code is what tells a cancelled dialog from a failed one, as both return FALSE.
    EXPECT_EQ(error, 0u);
    EXPECT_STREQ(path, "keep");
}

// What the checks on OK do with a typed name: the box they show, whether the dialog closes.
TEST_F(FileDlgTest, ChecksOnOkByFlags) {
    // One row per typed name. answers are the buttons to press on the boxes that ask a question;
    // closes says whether OK is accepted, and path is what the buffer must hold at the end, empty
    // when the dialog had to be cancelled.
    struct Case {
        DWORD flags;
        bool save;
        const char* typed;
        std::vector<int> answers;
        const char* box; // part of the message shown, "" for none
        bool closes;
        const char* path;
    };
    // Rows with the same name and other flags show that the flag makes the difference: nofile.txt
    // is refused with OFN_FILEMUSTEXIST and returned without it. toolongname has 11 characters
    // where an 8.3 name allows 8. From c:\docs the first .. reaches the root, so the second has
    // nowhere to go and the name is invalid.
    const Case cases[] = {
        {OFN_FILEMUSTEXIST, false, "nofile.txt", {}, "File not found", false, ""},
        {0, false, "nofile.txt", {}, "", true, "c:\\docs\\nofile.txt"},
        {OFN_PATHMUSTEXIST, false, "nodir\\x.txt", {}, "Path does not exist", false, ""},
        {0, false, "toolongname.txt", {}, "file name is invalid", false, ""},
        {0, false, "..\\..\\..\\x.txt", {}, "file name is invalid", false, ""},
        {OFN_OVERWRITEPROMPT, true, "a.txt", {IDNO}, "already exists", false, ""},
        {OFN_OVERWRITEPROMPT, true, "a.txt", {IDYES}, "already exists", true, "c:\\docs\\a.txt"},
        {0, true, "a.txt", {}, "", true, "c:\\docs\\a.txt"},
        {OFN_CREATEPROMPT, false, "new.txt", {IDNO}, "Create the file?", false, ""},
        {0, false, "sub\\d.txt", {}, "", true, "c:\\docs\\sub\\d.txt"},
        {OFN_FILEMUSTEXIST, false, "sub", {}, "", false, ""}, // a directory is entered
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Drops the boxes recorded in the round before, since the checks below expect exactly one
        // or none.
        win::clear_interactions();
        // An accepted name stays in the buffer, and a later cancelled row expects it empty.
        path[0] = 0;
        ofn.Flags = c.flags;
        ofn.lpstrInitialDir = "C:\\DOCS";
        HWND dlg = open_dialog(c.save);
        ASSERT_TRUE(dlg) << "case " << i;
        // The answers must be in place before the name is typed, because Enter brings up the box.
        desktop.answer(c.answers);
        type_name(dlg, c.typed);
        auto shown = boxes();
        if (*c.box) {
            // Stops here on a wrong count, so shown[0] is not read from an empty vector.
            ASSERT_EQ(shown.size(), 1u) << "case " << i;
            EXPECT_NE(shown[0].find(c.box), std::string::npos) << "case " << i << ": " << shown[0];
        } else {
            EXPECT_TRUE(shown.empty()) << "case " << i;
        }
        if (!c.closes) {
            EXPECT_FALSE(done) << "case " << i;
            // The refused dialog is still open; cancelling ends its call, so the next round can
            // use the same record.
            uikit::click(desktop, uikit::control(dlg, IDCANCEL));
        }
        ASSERT_TRUE(finished()) << "case " << i;
        EXPECT_EQ(result, c.closes ? TRUE : FALSE) << "case " << i;
        EXPECT_STREQ(path, c.path) << "case " << i;
    }
}

TEST_F(FileDlgTest, DefaultExtensionIsAddedAndADifferentOneIsFlagged) {
    struct Case {
        const char* typed;
        const char* path;
        bool different;
    };
    // A name without an extension gets the default one, one with another extension keeps it and is
    // flagged, and y.KSX counts as the same because case is ignored. The returned path is in lower
    // case.
    const Case cases[] = {{"report", "c:\\docs\\report.ksx", false},
                          {"x.doc", "c:\\docs\\x.doc", true},
                          {"y.KSX", "c:\\docs\\y.ksx", false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        ofn.lpstrDefExt = ".KSX";
        // The dialog reports through this same field, so it is set afresh and the bit raised for
        // x.doc does not carry over to y.KSX.
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        HWND dlg = open_dialog(true);
        ASSERT_TRUE(dlg) << "case " << i;
        EXPECT_FALSE(IsWindowVisible(uikit::control(dlg, chx1))) << "case " << i;
        type_name(dlg, cases[i].typed);
        ASSERT_TRUE(finished()) << "case " << i;
        EXPECT_STREQ(path, cases[i].path) << "case " << i;
        EXPECT_EQ((ofn.Flags & OFN_EXTENSIONDIFFERENT) != 0, cases[i].different) << "case " << i;
    }
}

// The hook sees its messages first and reaches the controls by their ids.
struct HookLog {
    std::vector<UINT> messages;
    LPARAM init_param = 0;
    bool found_edit = false;
    // The number of times a.txt is still to be refused; the hook counts it down to 0 and then lets
    // the name through.
    int reject_ok = 0;
    WPARAM selch_list = 0;
    // Starts at -1 because 0 is a real value: item 0 with CD_LBSELCHANGE.
    LPARAM selch = -1;
    int help_seen = 0;
};
HookLog g_hook;

// The dialog's own notices have no fixed numbers. RegisterWindowMessage gives the same number for
// the same string, so asking again on each message matches what the dialog sends. TRUE for the
// file-OK notice keeps the dialog open; other notices get FALSE and take their normal course.
UINT CALLBACK file_hook(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    g_hook.messages.push_back(msg);
    if (msg == WM_INITDIALOG) {
        g_hook.init_param = lp;
        g_hook.found_edit = GetDlgItem(h, edt1) != 0 && GetDlgItem(h, lst2) != 0;
        return TRUE;
    }
    if (msg == RegisterWindowMessage(FILEOKSTRING)) {
        auto* o = reinterpret_cast<OPENFILENAME*>(lp);
        // strstr minds case, and this matches because the dialog passes the path in lower case.
        if (g_hook.reject_ok > 0 && std::strstr(o->lpstrFile, "a.txt")) {
            --g_hook.reject_ok;
            return TRUE;
        }
    }
    if (msg == RegisterWindowMessage(LBSELCHSTRING)) {
        g_hook.selch_list = wp;
        g_hook.selch = lp;
    }
    return FALSE;
}

LRESULT CALLBACK owner_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == RegisterWindowMessage(HELPMSGSTRING)) ++g_hook.help_seen;
    return DefWindowProc(h, msg, wp, lp);
}

TEST_F(FileDlgTest, HookSeesInitSelectionFileOkAndHelpGoesToTheOwner) {
    g_hook = HookLog{};
    g_hook.reject_ok = 1;
    testkit::register_class("KCdOwner", owner_proc);
    HWND owner = CreateWindow("KCdOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                              0, 0, 0, nullptr);
    // The help button's message goes to this window, so the owner must exist before the dialog and
    // outlive it.
    ofn.hwndOwner = owner;
    ofn.Flags = OFN_ENABLEHOOK | OFN_SHOWHELP | OFN_FILEMUSTEXIST;
    ofn.lpfnHook = file_hook;
    ofn.lpstrTitle = "Select Sound File";
    HWND dlg = open_dialog();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(g_hook.init_param, reinterpret_cast<LPARAM>(&ofn));
    EXPECT_TRUE(g_hook.found_edit);
    HWND help = uikit::control(dlg, "&Help");
    ASSERT_TRUE(help);
    EXPECT_EQ(GetDlgCtrlID(help), psh15);
    uikit::click(desktop, help);
    EXPECT_EQ(g_hook.help_seen, 1);
    ASSERT_TRUE(uikit::choose(desktop, uikit::control(dlg, lst1), "b.txt"));
    EXPECT_EQ(g_hook.selch_list, WPARAM(lst1));
    // The low word is the item's index: the sorted list is a.txt, b.txt, so b.txt is 1. The high
    // word is the kind of change.
    EXPECT_EQ(g_hook.selch, MAKELPARAM(1, CD_LBSELCHANGE));
    // The hook refuses the first OK of a.txt: the dialog stays.
    type_name(dlg, "a.txt");
    EXPECT_FALSE(done);
    type_name(dlg, "a.txt");
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, TRUE);
    EXPECT_STREQ(path, "c:\\docs\\a.txt");
    DestroyWindow(owner);
}

TEST_F(FileDlgTest, ErrorsOfTheRecordAndTheBuffer) {
    struct Case {
        DWORD size;
        DWORD flags;
        DWORD max_file;
        DWORD error;
    };
    // Each row breaks one thing: a wrong record size, a hook flag with no hook, a template flag
    // with no module, and a buffer of no length.
    const Case cases[] = {{12, 0, 128, CDERR_STRUCTSIZE},
                          {sizeof(OPENFILENAME), OFN_ENABLEHOOK, 128, CDERR_NOHOOK},
                          {sizeof(OPENFILENAME), OFN_ENABLETEMPLATE, 128, CDERR_NOHINSTANCE},
                          {sizeof(OPENFILENAME), 0, 0, FNERR_BUFFERTOOSMALL}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        ofn.lStructSize = cases[i].size;
        ofn.Flags = cases[i].flags;
        ofn.nMaxFile = cases[i].max_file;
        // Called directly, not through open_dialog, because these calls fail before there is a
        // window to wait for.
        EXPECT_EQ(GetOpenFileName(&ofn), FALSE) << "case " << i;
        EXPECT_EQ(CommDlgExtendedError(), cases[i].error) << "case " << i;
    }
    // A chosen name longer than the buffer: the first word tells the size needed.
    ofn.lStructSize = kOpenFileName16Size;
    ofn.Flags = 0;
    // Only the stated length is small; path itself still has 128 bytes. The name c:\docs\a.txt has
    // 13 characters, so the size reported is 14 with its null.
    ofn.nMaxFile = 6;
    HWND dlg = open_dialog();
    ASSERT_TRUE(dlg);
    type_name(dlg, "a.txt");
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(error, DWORD(FNERR_BUFFERTOOSMALL));
    WORD need = 0;
    // Copies the two bytes because the char buffer holds a binary number here, not text.
    std::memcpy(&need, path, 2);
    EXPECT_EQ(need, WORD(std::strlen("c:\\docs\\a.txt") + 1));
}

UINT g_share_answer = 0;
std::string g_share_file;
// Keeps a copy of the path it is asked about, then gives the answer the current case has set. For
// other messages the result is 1 on WM_INITDIALOG and 0 otherwise.
UINT CALLBACK share_hook(HWND, UINT msg, WPARAM, LPARAM lp) {
    if (msg == RegisterWindowMessage(SHAREVISTRING)) {
        g_share_file = reinterpret_cast<const char*>(lp);
        return g_share_answer;
    }
    return msg == WM_INITDIALOG;
}

// A file another program holds open for itself: the hook's answer, or a box, decides.
TEST_F(FileDlgTest, AFileInUseByAnotherProgram) {
    // Stays open through all the cases, so that each dialog meets the same sharing conflict; it is
    // closed after the loop.
    HFILE held = _lopen("C:\\DOCS\\A.TXT", READ_WRITE | OF_SHARE_EXCLUSIVE);
    ASSERT_NE(held, HFILE(-1));
    struct Case {
        DWORD flags;
        UINT answer;
        bool box, closes;
    };
    // With no hook, or with OFN_SHAREWARN, the box appears and the dialog stays. OFN_SHARENOWARN
    // also keeps it open but shows nothing, and OFN_SHAREFALLTHROUGH accepts the name.
    // OFN_SHAREAWARE accepts it without any hook.
    const Case cases[] = {{0, 0, true, false},
                          {OFN_ENABLEHOOK, OFN_SHAREWARN, true, false},
                          {OFN_ENABLEHOOK, OFN_SHARENOWARN, false, false},
                          {OFN_ENABLEHOOK, OFN_SHAREFALLTHROUGH, false, true},
                          {OFN_SHAREAWARE, 0, false, true}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        win::clear_interactions();
        g_share_answer = cases[i].answer;
        g_share_file.clear();
        ofn.Flags = cases[i].flags;
        // Set in every case, but the dialog uses it only when OFN_ENABLEHOOK is among the flags.
        ofn.lpfnHook = share_hook;
        HWND dlg = open_dialog();
        ASSERT_TRUE(dlg) << "case " << i;
        type_name(dlg, "a.txt");
        auto shown = boxes();
        ASSERT_EQ(shown.size(), cases[i].box ? 1u : 0u) << "case " << i;
        if (cases[i].box) {
            EXPECT_NE(shown[0].find("already in use"), std::string::npos) << "case " << i;
        }
        if (cases[i].flags & OFN_ENABLEHOOK) {
            EXPECT_EQ(g_share_file, "c:\\docs\\a.txt") << "case " << i;
        }
        if (!cases[i].closes) {
            EXPECT_FALSE(done) << "case " << i;
            uikit::click(desktop, uikit::control(dlg, IDCANCEL));
        }
        ASSERT_TRUE(finished()) << "case " << i;
        EXPECT_EQ(result, cases[i].closes ? TRUE : FALSE) << "case " << i;
    }
    _lclose(held);
}

TEST(FileTitleTest, NameAndExtensionOfAPath) {
    struct Case {
        const char* path;
        WORD size;
        int expected;
        const char* title;
    };
    // The title starts after the last backslash or, as in C:LETTER.KSX, after the drive's colon.
    // A.TXT needs 5 characters and a null, so a size of 3 returns 6 and leaves the buffer empty. A
    // path ending in a backslash has no name and gives -1.
    const Case cases[] = {{"C:\\DOCS\\A.TXT", 16, 0, "A.TXT"},
                          {"A.TXT", 16, 0, "A.TXT"},
                          {"C:LETTER.KSX", 16, 0, "LETTER.KSX"},
                          {"C:\\DOCS\\A.TXT", 3, 6, ""}, // the size it needs
                          {"C:\\DOCS\\", 16, -1, ""}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        char buf[16] = {};
        EXPECT_EQ(GetFileTitle(cases[i].path, buf, cases[i].size), cases[i].expected)
            << "case " << i;
        EXPECT_STREQ(buf, cases[i].title) << "case " << i;
    }
}

TEST_F(FileDlgTest, ATemplateOfTheCallersModuleWithTheSameIds) {
    // The caller's template block: the dialog runs on it and finds its controls by id.
    dlg::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    t.cx = 200;
    t.cy = 100;
    t.caption = "Own Open";
    // The items differ only in class, id, style and position; all are visible children of the same
    // size.
    auto add = [&](const char* cls, int id, DWORD style, int x, int y) {
        dlg::ItemTemplate it;
        it.cls = cls;
        it.id = WORD(id);
        it.style = WS_CHILD | WS_VISIBLE | style;
        it.x = int16_t(x);
        it.y = int16_t(y);
        it.cx = 80;
        it.cy = 40;
        t.items.push_back(it);
    };
    // Just four controls, with no filter box, path label or Cancel button, so the dialog must do
    // without the rest. The file list is sorted, while the directory list is not, as its order
    // shows the path.
    add("EDIT", edt1, WS_TABSTOP | ES_AUTOHSCROLL, 4, 4);
    add("LISTBOX", lst1, LBS_NOTIFY | LBS_SORT, 4, 20);
    add("LISTBOX", lst2, LBS_NOTIFY, 90, 20);
    add("BUTTON", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 70);
    auto bytes = dlg::build_template(t);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes.size()));
    std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
    GlobalUnlock(mem);
    ofn.Flags = OFN_ENABLETEMPLATEHANDLE;
    // With OFN_ENABLETEMPLATEHANDLE this field carries the memory block holding the template, not
    // a module. The block is freed only after the dialog has ended.
    ofn.hInstance = mem;
    ofn.lpstrTitle = nullptr;
    // open_dialog would wait for the caption Open when no title is set, but here the caption comes
    // from the template.
    HWND dlg = open("Own Open", [this] { return GetOpenFileName(&ofn); });
    ASSERT_TRUE(dlg);
    EXPECT_EQ(items(uikit::control(dlg, lst1)), (std::vector<std::string>{"a.txt", "b.txt"}));
    type_name(dlg, "b.txt");
    ASSERT_TRUE(finished());
    EXPECT_STREQ(path, "c:\\docs\\b.txt");
    GlobalFree(mem);
}

} // namespace
