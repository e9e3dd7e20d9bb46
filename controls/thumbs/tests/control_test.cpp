// The thumbnail control as programs and users meet it: layout, painting, the bar, clicks,
// drag and drop, its properties and its end.
#include "thumbs_fixture.h"

#include "gdi.h"
#include "kernel.h"
#include "kestro/wininternal.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "task.h"

#include <cstring>

namespace thumbs_test {
namespace {

using namespace kestro;

// Reads one page's stored rows straight from the thumbnail file, so a test can compare the screen
// with the file. OPENPAGEKSXFILE answers the page's byte count or a negative number; the clamp to
// 0 keeps a failed open from asking for a huge vector. The size in pixels comes back through w and
// h.
std::vector<BYTE> tnv_page(const std::string& tnv, int page, WORD& w, WORD& h) {
    FaxFileInfo info{};
    FAXFILEHANDLE f = OPENKSXFILE(tnv.c_str(), FAXOPEN_READ, &info);
    EXPECT_TRUE(f) << tnv;
    FaxPageInfo pi{};
    LONG n = OPENPAGEKSXFILE(f, int16_t(page), 0, &pi);
    std::vector<BYTE> bytes(size_t(std::max<LONG>(n, 0)));
    READKSXFILE(f, bytes.data(), n);
    CLOSEPAGEKSXFILE(f);
    CLOSEKSXFILE(f);
    w = pi.width;
    h = pi.height;
    return bytes;
}

// Client to screen coordinates, which is what uikit::pixel reads.
POINT on_screen(HWND h, int x, int y) {
    POINT p{int16_t(x), int16_t(y)};
    ClientToScreen(h, &p);
    return p;
}

// The notices that one window received, in order of arrival. The result is a copy, so it stays
// usable after notices().clear().
std::vector<Notice> codes_to(HWND to) {
    std::vector<Notice> out;
    for (const Notice& n : notices())
        if (n.to == to) out.push_back(n);
    return out;
}

// Gives each test a committed three-page document; its label is what TNVM_OPENFAXDOC takes in
// lParam.
class Control : public Thumbs {
  protected:
    void SetUp() override {
        Thumbs::SetUp();
        make_tiff("C:\\IN\\A.TIF", 3);
        label = make_doc({"C:\\IN\\A.TIF"}, "Quarterly report");
    }
    DWORD label = 0;
};

// Checks the layout in numbers, then compares the painted page with the bits in the thumbnail
// file, and last turns pages by the spin and by message.
TEST_F(Control, DocumentShownCentredInItsFramePixelForPixel) {
    HWND c = control(TNVS_LABEL, 20, 20, 200, 300, 11);
    HWND v = view(c), bar = GetDlgItem(c, TNV_DIRECTOR_ID), lab = GetDlgItem(c, TNV_LABEL_ID);
    ASSERT_TRUE(v && bar && lab);
    // The 200 x 300 layout: label at the bottom twice its text height, bar above it.
    HDC dc = GetDC(lab);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    ReleaseDC(lab, dc);
    int lh = 2 * tm.tmHeight;
    RECT outer, r;
    GetWindowRect(c, &outer);
    GetWindowRect(lab, &r);
    EXPECT_EQ(r.top - outer.top, 300 - lh);
    EXPECT_EQ(r.bottom - r.top, lh);
    GetClientRect(v, &r);
    EXPECT_EQ(r.right, 200);
    EXPECT_EQ(r.bottom, 300 - 25 - lh);
    RECT br;
    GetWindowRect(bar, &br);
    EXPECT_EQ(br.top - outer.top, 300 - 25 - lh);
    // The bar fills 24 of the 25 rows set aside for it, which leaves one free row above the label.
    EXPECT_EQ(br.bottom - br.top, 24);

    ASSERT_EQ(SendMessage(c, TNVM_OPENFAXDOC, 0, LPARAM(label)), 0);
    UpdateWindow(top);
    desktop->run_until_idle();
    // Opening by message also makes page 1 current. The context functions alone leave a new folder
    // at page 0.
    EXPECT_EQ(SendMessage(c, TNVM_GETPAGE, 0, 0), 1);
    EXPECT_EQ(uikit::text(bar), " 1/3 ");
    EXPECT_EQ(uikit::text(lab), "Quarterly report");

    char path[81] = {};
    int16_t in_file = 0, type = 0;
    ASSERT_EQ(GETFAXPAGEFILE(label, 1, &in_file, &type, path, 0), 0);
    // The thumbnail file has the page file's name with the last three characters replaced, so a
    // path ending in A.TIF gives A.tnv.
    std::string tnv = std::string(path).substr(0, std::strlen(path) - 3) + "tnv";
    WORD w = 0, h = 0;
    std::vector<BYTE> bits = tnv_page(tnv, 1, w, h);
    ASSERT_EQ(w, 108);
    // Rows are padded to 16 bits: 108 pixels take (108 + 15) / 16 * 2 = 14 bytes. Centred in a
    // view 200 wide, the page starts at x = (200 - 108) / 2 = 46.
    int row = (w + 15) / 16 * 2, x0 = (r.right - w) / 2, y0 = (r.bottom - h) / 2;
    int wrong = 0, black = 0;
    // Mismatches are counted and checked once after the loops, so a shifted page gives one failure
    // and not thousands.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool white = bits[size_t(y * row + x / 8)] & (0x80 >> (x % 8));
            // A set bit is white, with the highest bit of a byte leftmost. Black pixels are
            // counted because a blank white page could match an empty view.
            black += !white;
            POINT p = on_screen(v, x0 + x, y0 + y);
            wrong += uikit::pixel(p.x, p.y) != (white ? RGB(255, 255, 255) : RGB(0, 0, 0));
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(black, 100); // the page's black block is there
    // Sunken by default: grey at the top left, white at the bottom right.
    POINT tl = on_screen(v, 0, 0), brp = on_screen(v, r.right - 1, r.bottom - 1);
    EXPECT_EQ(uikit::pixel(tl.x, tl.y), RGB(128, 128, 128));
    EXPECT_EQ(uikit::pixel(brp.x, brp.y), RGB(255, 255, 255));
    // The frame follows the outer's style as it is now.
    SetWindowLong(c, GWL_STYLE, GetWindowLong(c, GWL_STYLE) | TNVS_RAISED);
    // Changing the style does not repaint by itself; without the invalidation the old frame would
    // stay on the screen.
    InvalidateRect(v, nullptr, TRUE);
    UpdateWindow(v);
    desktop->run_until_idle();
    EXPECT_EQ(uikit::pixel(tl.x, tl.y), RGB(255, 255, 255));
    EXPECT_EQ(uikit::pixel(brp.x, brp.y), RGB(128, 128, 128));

    // The spin's lower arrow shows the next page.
    HWND spin = GetDlgItem(bar, 2000);
    ASSERT_TRUE(spin);
    uikit::click_at(*desktop, spin, 5, 20);
    UpdateWindow(top);
    desktop->run_until_idle();
    EXPECT_EQ(SendMessage(c, TNVM_GETPAGE, 0, 0), 2);
    EXPECT_EQ(uikit::text(bar), " 2/3 ");
    int before = beeps();
    // The document has three pages, so page 4 is refused with a beep, and page 2 stays current.
    EXPECT_EQ(SendMessage(c, TNVM_SETPAGE, 4, 0), TNV_BADPAGE);
    EXPECT_EQ(beeps(), before + 1);
    EXPECT_EQ(SendMessage(c, TNVM_GETPAGE, 0, 0), 2);
}

// Finds the bounding box of the black pixels, then compares its middle with the middle of the
// view.
TEST_F(Control, WithoutPagesTheTextIsShownCentred) {
    HWND c = control(TNVS_SUNKEN, 20, 20, 240, 200, 11);
    HWND v = view(c);
    SendMessage(c, TNVM_RESET, 0, LPARAM("No thumbnails for this fax"));
    UpdateWindow(top);
    desktop->run_until_idle();
    RECT r;
    GetClientRect(v, &r);
    // Starting values that the first black pixel replaces. If nothing is drawn, right stays -1 and
    // the ASSERT_GE below stops the test before it works with a meaningless box.
    int left = 9999, right = -1, topy = 9999, bottom = -1;
    // Stays three pixels inside each edge, clear of a frame of the default width of two.
    for (int y = 3; y < r.bottom - 3; ++y)
        for (int x = 3; x < r.right - 3; ++x) {
            POINT p = on_screen(v, x, y);
            if (uikit::pixel(p.x, p.y) == RGB(0, 0, 0)) {
                left = std::min(left, x), right = std::max(right, x);
                topy = std::min(topy, y), bottom = std::max(bottom, y);
            }
        }
    ASSERT_GE(right, 0);
    // The box holds the ink of the letters, not their full cells, so its middle may lie a few
    // pixels off the exact centre.
    EXPECT_NEAR((left + right) / 2.0, r.right / 2.0, 3);
    EXPECT_NEAR((topy + bottom) / 2.0, r.bottom / 2.0, 4);
    // A view without pages paints -4 and keeps its frame.
    EXPECT_EQ(GETCURRENTPAGETNVCONTEXT(v), TNV_NOFOLDER);
    // Page 1 of a view that holds pages but shows none yet: made current, but 0 beeps.
    ASSERT_EQ(ADDFAXDOCKSTHUMBS(v, label), 0);
    int before = beeps();
    // The answer is the page that was current before. A new folder is zero-filled, so the first
    // page set answers 0 although it succeeds.
    EXPECT_EQ(SendMessage(c, TNVM_SETPAGE, 1, 0), 0);
    EXPECT_EQ(beeps(), before + 1);
    EXPECT_EQ(SendMessage(c, TNVM_GETPAGE, 0, 0), 1);
}

TEST_F(Control, OpenFileMakesTheThumbnailFileBesideIt) {
    FaxFileInfo info{'0', 0, 0};
    FAXFILEHANDLE f = OPENFAXFILE("C:\\IN\\00000007.KSX", FAXOPEN_CREATE, &info, FAXFILE_KSX);
    ASSERT_TRUE(f);
    // One bit per pixel: 1728 / 8 = 216 bytes a row, for 64 rows. The 13824 bytes also fit the
    // WORD length that WRITEBMPFAXFILE is given.
    std::vector<BYTE> rows(216 * 64, 0xFF);
    for (int p = 1; p <= 2; ++p) {
        FaxPageInfo pi{1728, 64, 0, 0};
        ASSERT_NE(OPENPAGEFAXFILE(f, int16_t(p), 0, &pi, FAXFILE_KSX), -1);
        ASSERT_NE(WRITEBMPFAXFILE(f, rows.data(), WORD(rows.size()), FAXFILE_KSX), -1);
        CLOSEPAGEFAXFILE(f, FAXFILE_KSX);
    }
    CLOSEFAXFILE(f, FAXFILE_KSX);
    HWND c = control(0, 20, 20, 200, 200, 11);
    EXPECT_EQ(SendMessage(c, TNVM_OPENFILE, FAXFILE_KSX, LPARAM("C:\\IN\\00000007.KSX")), 0);
    EXPECT_TRUE(dos::file_exists("C:\\IN\\00000007.tnv"));
    EXPECT_EQ(GETTOTALPAGESTNVCONTEXT(view(c)), 2);
    // A name ending in tnv is opened as it is.
    EXPECT_EQ(SendMessage(c, TNVM_OPENFILE, 0, LPARAM("C:\\IN\\00000007.TNV")), 0);
    // Still 2 and not 4: OPENTNVCONTEXT alone would append to the folder already held, so the
    // message has to drop the old pages before it opens the file.
    EXPECT_EQ(GETTOTALPAGESTNVCONTEXT(view(c)), 2);
    // A file that cannot be made into thumbnails: its failure, and an empty view.
    EXPECT_EQ(SendMessage(c, TNVM_OPENFILE, FAXFILE_KSX, LPARAM("C:\\IN\\NONE.KSX")), -1);
    // The pages of the earlier file are gone too; a failed open does not fall back to them.
    EXPECT_EQ(GETTOTALPAGESTNVCONTEXT(view(c)), TNV_NOFOLDER);
    // No document was made with this label, so the lookup in OPENFAXDOCTNVCONTEXT fails before any
    // page is read.
    EXPECT_EQ(SendMessage(c, TNVM_OPENFAXDOC, 0, LPARAM(label + 77)), TNV_FAILED);
}

// Two controls side by side under one parent: a holds the document and starts the drags, b is
// empty and serves as the target. Their ids 11 and 12 tell which one a notice names.
class Drag : public Control {
  protected:
    void SetUp() override {
        Control::SetUp();
        a = control(0, 20, 20, 200, 200, 11);
        b = control(0, 300, 20, 200, 200, 12);
        ASSERT_EQ(SendMessage(a, TNVM_OPENFAXDOC, 0, LPARAM(label)), 0);
        // Two different stock cursors, so GetCursor shows whether the plain or the Ctrl one is
        // set.
        cursor = LoadCursor(0, IDC_CROSS);
        ctrl_cursor = LoadCursor(0, IDC_IBEAM);
    }
    // Presses on A's view as a program answering TNVN_BEGINDRAG would, then moves to `to`.
    void press_and_move(HWND to, int x, int y) {
        // The press comes first, as cursors and data belong to a drag that has begun. The test's
        // window only records TNVN_BEGINDRAG, so the test sends the answers itself.
        mouse(WM_LBUTTONDOWN, view(a), 100, 80, MK_LBUTTON);
        SendMessage(a, TNVM_SETDRAGCURSORS, 0, MAKELPARAM(cursor, ctrl_cursor));
        // Eight bytes hold two DWORDs: the label and a zero after it.
        HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, 8);
        DWORD* labels = static_cast<DWORD*>(GlobalLock(data));
        labels[0] = label, labels[1] = 0;
        GlobalUnlock(data);
        EXPECT_EQ(SendMessage(a, TNVM_SETDRAGDATA, WPARAM(data), 0), 0);
        GlobalFree(data); // the control keeps its own copy
        mouse(WM_MOUSEMOVE, to, x, y, MK_LBUTTON);
    }
    HWND a = 0, b = 0;
    HCURSOR cursor = 0, ctrl_cursor = 0;
};

// Follows a Ctrl drag from the press to TNVM_ENDDROP, then starts a second drag to see that
// nothing of the first is left.
TEST_F(Drag, CtrlDropOnAnotherControlGoesToItsParentAndEndsWithDropDone) {
    press_and_move(view(b), 100, 80);
    EXPECT_EQ(GetCursor(), cursor);
    key(WM_KEYDOWN, VK_CONTROL);
    // The cursor changes on the key alone, with no mouse move in between.
    EXPECT_EQ(GetCursor(), ctrl_cursor);
    // Drops the TNVN_BEGINDRAG of the press, so the count below covers the drop alone.
    notices().clear();
    mouse(WM_LBUTTONUP, view(b), 100, 80, MK_CONTROL);
    key(WM_KEYUP, VK_CONTROL);
    auto got = codes_to(top);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, TNVN_CTRLDROP);
    // The notice goes to the parent of the target but names the dragging control: id 11 and window
    // a, not b with id 12.
    EXPECT_EQ(got[0].id, 11u);
    EXPECT_EQ(got[0].from, a);
    HGLOBAL copy = 0;
    // The -1 is no failure here: the handle is filled and its block holds the label. The test
    // frees the block it received.
    EXPECT_EQ(SendMessage(a, TNVM_GETDRAGDATA, 0, LPARAM(&copy)), -1);
    ASSERT_TRUE(copy);
    EXPECT_EQ(static_cast<DWORD*>(GlobalLock(copy))[0], label);
    GlobalUnlock(copy);
    GlobalFree(copy);
    notices().clear();
    SendMessage(a, TNVM_ENDDROP, 0, 0);
    got = codes_to(top);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, TNVN_DROPDONE);
    EXPECT_EQ(GetCapture(), 0);
    // The cursors were cleared: the next drag keeps the normal cursor.
    mouse(WM_LBUTTONDOWN, view(a), 100, 80, MK_LBUTTON);
    // Taken after the press and before the move, so the comparison does not depend on which cursor
    // the system shows normally.
    HCURSOR normal = GetCursor();
    mouse(WM_MOUSEMOVE, view(b), 100, 80, MK_LBUTTON);
    EXPECT_EQ(GetCursor(), normal);
    mouse(WM_LBUTTONUP, view(b), 100, 80, 0);
}

// Covers the endings without Ctrl: a drop on another control, a release over the control's own
// bar, a click, a Shift click and a double click.
TEST_F(Drag, PlainDropAndClicks) {
    // The bar of b is a valid target just as its view is.
    press_and_move(GetDlgItem(b, TNV_DIRECTOR_ID), 20, 10);
    notices().clear();
    mouse(WM_LBUTTONUP, GetDlgItem(b, TNV_DIRECTOR_ID), 20, 10, 0);
    auto got = codes_to(top);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, TNVN_DROP);
    notices().clear();
    SendMessage(a, TNVM_ENDDROP, 0, 0);
    // Unlike a Ctrl drop, a plain drop sends no TNVN_DROPDONE when it is ended.
    EXPECT_TRUE(codes_to(top).empty());
    // Released over the dragging control's own bar: nothing.
    press_and_move(GetDlgItem(a, TNV_DIRECTOR_ID), 20, 10);
    notices().clear();
    mouse(WM_LBUTTONUP, GetDlgItem(a, TNV_DIRECTOR_ID), 20, 10, 0);
    EXPECT_TRUE(codes_to(top).empty());
    // A click: begin-drag, then click; with Shift code 4.
    notices().clear();
    mouse(WM_LBUTTONDOWN, view(a), 100, 80, MK_LBUTTON);
    mouse(WM_LBUTTONUP, view(a), 100, 80, 0);
    got = codes_to(top);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, TNVN_BEGINDRAG);
    EXPECT_EQ(got[1].code, TNVN_CLICK);
    notices().clear();
    // The key is pressed and MK_SHIFT is passed as well, so the keyboard state and the mouse
    // message agree.
    key(WM_KEYDOWN, VK_SHIFT);
    mouse(WM_LBUTTONDOWN, view(a), 100, 80, MK_LBUTTON | MK_SHIFT);
    mouse(WM_LBUTTONUP, view(a), 100, 80, MK_SHIFT);
    key(WM_KEYUP, VK_SHIFT);
    got = codes_to(top);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].code, TNVN_SHIFTCLICK);
    notices().clear();
    uikit::double_click(*desktop, view(a));
    bool dbl = false;
    // A double click brings other notices too, so the test looks for the code anywhere among them.
    for (const Notice& n : codes_to(top))
        dbl = dbl || n.code == TNVN_DBLCLK;
    EXPECT_TRUE(dbl);
}

// Written by the second task and read by the test once the desktop is idle.
HWND g_other = 0;

TEST_F(Drag, NothingArrivesAtAnotherProgramsWindow) {
    // This window records into the same list as the test's own, so one check for an empty list
    // covers both windows.
    testkit::register_class("ThumbsOther", [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_COMMAND) notices().push_back({h, wp, HWND(LOWORD(lp)), WORD(HIWORD(lp))});
        return DefWindowProc(h, msg, wp, lp);
    });
    // The window has to be created inside another task, since the owner of the target is what this
    // test is about.
    desktop->start_task("OTHER", [] {
        g_other = CreateWindow("ThumbsOther", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 720, 100,
                               250, 250, 0, 0, 0, nullptr);
        testkit::message_loop();
    });
    // Lets the new task run up to its message loop; until then g_other is still 0.
    desktop->run_until_idle();
    ASSERT_TRUE(g_other);
    press_and_move(g_other, 100, 100);
    notices().clear();
    key(WM_KEYDOWN, VK_CONTROL);
    mouse(WM_LBUTTONUP, g_other, 100, 100, MK_CONTROL);
    key(WM_KEYUP, VK_CONTROL);
    EXPECT_TRUE(notices().empty());
    notices().clear();
    SendMessage(a, TNVM_ENDDROP, 0, 0);
    // The refused drop was made with Ctrl held, yet ending it sends no TNVN_DROPDONE, as nobody
    // was told of a drop.
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(GetCapture(), 0);
    PostMessage(g_other, WM_CLOSE, 0, 0);
    desktop->run_until_idle();
}

// Sets the properties, closes the control and then destroys it, so the second step meets
// properties that are already gone.
TEST_F(Control, PropertiesFreedOnceByCloseThenDestroy) {
    HWND c = control(TNVS_LABEL, 20, 20, 200, 200, 11);
    HWND v = view(c), bar = GetDlgItem(c, TNV_DIRECTOR_ID);
    ASSERT_EQ(SendMessage(c, TNVM_OPENFAXDOC, 0, LPARAM(label)), 0);
    // The text has 41 characters and 40 are kept, so the last letter is missing below.
    EXPECT_EQ(SendMessage(c, TNVM_SETLABEL, 0, LPARAM("A label longer than forty characters, cut")),
              0);
    EXPECT_EQ(uikit::text(GetDlgItem(c, TNV_LABEL_ID)), "A label longer than forty characters, cu");
    EXPECT_EQ(SendMessage(c, TNVM_SETDIRBRUSH, 0, RGB(0, 255, 0)), 0);
    UpdateWindow(top);
    desktop->run_until_idle();
    HWND text = GetDlgItem(bar, 1000);
    RECT tr;
    GetClientRect(text, &tr);
    // A pixel next to the corner shows the background brush and not the text.
    POINT p = on_screen(text, 1, 1);
    EXPECT_EQ(uikit::pixel(p.x, p.y), RGB(0, 255, 0));
    HANDLE green = GetProp(c, "DirBrush");
    ASSERT_TRUE(green);
    // An lParam of 0 removes the brush. RGB(0, 0, 0) is the same value, so black cannot be set
    // this way.
    EXPECT_EQ(SendMessage(c, TNVM_SETDIRBRUSH, 0, 0), 0);
    EXPECT_FALSE(GetProp(c, "DirBrush"));
    EXPECT_EQ(SendMessage(c, TNVM_SETFRAMEWIDTH, 5, 0), 0);
    // The width is the property's value itself, not a handle to a block, so there is nothing to
    // free for it.
    EXPECT_EQ(uintptr_t(GetProp(v, "FrameWidth")), 5u);

    // WM_CLOSE frees the pages, label and font and takes the bar away, but leaves the outer window
    // alive until DestroyWindow.
    SendMessage(c, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(c));
    EXPECT_FALSE(GetProp(v, "TnvFolder"));
    EXPECT_FALSE(GetProp(c, "Label"));
    EXPECT_FALSE(GetProp(c, "Font"));
    EXPECT_FALSE(IsWindow(bar));
    DestroyWindow(c);
    EXPECT_FALSE(IsWindow(c));
    // Each call answers a number one higher than the last. Only the difference is checked, as
    // earlier registrations raise the number too.
    int16_t uses = TNVREGISTER();
    EXPECT_EQ(TNVREGISTER(), uses + 1);
}

// Carries results from the second task to the test: its view, and whether its message loop ever
// returned.
struct Broken {
    HWND view = 0;
    bool ended = false;
};
Broken g_broken;

// A page block that cannot be locked is a broken invariant: the box, then only that program
// ends.
TEST_F(Control, BrokenPageEndsOnlyItsProgram) {
    g_broken = Broken{};
    // A local copy, so the task's function holds the label by value and not a pointer to the test
    // object.
    DWORD doc = label;
    HTASK t = desktop->start_task("BROKEN", [doc] {
        HWND w = CreateWindow("KS_ThumbNailView", "", TNVS_PLAIN | WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              720, 300, 200, 200, 0, 0, 0, nullptr);
        g_broken.view = w;
        ADDFAXDOCKSTHUMBS(w, doc);
        // A current page is needed. With page 0 the view would paint its text and never try to
        // lock a page.
        SETPAGETNVCONTEXT(w, 1);
        testkit::message_loop();
        g_broken.ended = true;
    });
    desktop->run_until_idle();
    ASSERT_TRUE(g_broken.view);
    HGLOBAL folder = HGLOBAL(GetProp(g_broken.view, "TnvFolder"));
    auto* f = static_cast<TnvFolder*>(GlobalLock(folder));
    ASSERT_TRUE(f);
    // Resizing to 0 discards the block but keeps its handle. The slot is therefore still non-zero,
    // painting goes on to draw_page, and GlobalLock fails there.
    ASSERT_TRUE(GlobalReAlloc(f->page[0], 0, GMEM_MOVEABLE)); // discarded: no longer lockable
    GlobalUnlock(folder);
    // This only marks the view; the painting, and with it the failure, happens in the other task
    // while the desktop runs.
    InvalidateRect(g_broken.view, nullptr, TRUE);
    desktop->run_until([&] { return !IsTask(t); }, 3000);
    EXPECT_FALSE(IsTask(t));
    EXPECT_FALSE(g_broken.ended); // it did not return from its loop: it was ended
    bool boxed = false;
    for (const auto& i : desktop->log())
        boxed = boxed || (i.kind == "MessageBox" && i.caption == "ASSERTION FAILED" &&
                          i.text.rfind("Expression ", 0) == 0 &&
                          i.text.find("File tnvcntxt.c, Line ") != std::string::npos);
    EXPECT_TRUE(boxed);
    EXPECT_TRUE(IsWindow(top)); // the desktop and the test's windows go on
}

} // namespace
} // namespace thumbs_test
