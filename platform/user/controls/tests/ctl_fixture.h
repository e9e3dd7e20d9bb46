// A parent window that records what its controls tell it.
#pragma once

#include "gdi.h"
#include "kestro/testkit.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestro::testkit {

// Gives the control tests a parent window that writes down the messages its controls send, and a
// fixture that creates, drives and inspects those controls. A control's message reaches
// parent_proc, which first offers it to the test's own answer function if one is set, and
// otherwise records it in the single shared ParentLog and replies. Tests clear the log, act on a
// control through child and click, then compare what was recorded. SetUp replaces the whole log
// before the parent exists, so one test's records and settings do not reach the next.
struct Cmd {
    int id;
    WORD code;
    bool operator==(const Cmd&) const = default;
};

struct ParentLog {
    std::vector<Cmd> commands;
    std::vector<UINT> messages; // owner-draw and scroll messages
    std::vector<DRAWITEMSTRUCT> draws;
    std::vector<DWORD> deleted;
    std::vector<std::pair<WPARAM, LPARAM>> scrolls;
    UINT measure_height = 20;
    // Asked before the log for everything except WM_COMMAND. A nonzero result is returned to the
    // control at once and the message is not recorded; zero means not handled here, so a reply of
    // zero cannot be forced this way.
    std::function<LRESULT(UINT, WPARAM, LPARAM)> answer; // nonzero result wins
    // Empties the records only. The measure height and the answer function are settings and
    // survive, so a test can clear the log halfway without losing them.
    void clear() {
        commands.clear();
        messages.clear();
        draws.clear();
        deleted.clear();
        scrolls.clear();
    }
};

inline ParentLog& parent_log() {
    // A window procedure gets no object of the test's, so it shares the log with the fixture
    // through this one static.
    static ParentLog l;
    return l;
}

inline LRESULT CALLBACK parent_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    ParentLog& l = parent_log();
    if (l.answer && msg != WM_COMMAND)
        if (LRESULT r = l.answer(msg, wp, lp)) return r;
    switch (msg) {
    case WM_COMMAND:
        // The 16-bit layout of WM_COMMAND: the id is all of wParam, and the notification code is
        // the high word of lParam.
        l.commands.push_back({int(wp), HIWORD(lp)});
        return 0;
    case WM_DRAWITEM:
        l.messages.push_back(msg);
        // The structure is copied because the pointer is only good during the call.
        l.draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lp));
        return TRUE;
    case WM_MEASUREITEM:
        l.messages.push_back(msg);
        reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = l.measure_height;
        return TRUE;
    case WM_DELETEITEM:
        l.messages.push_back(msg);
        l.deleted.push_back(reinterpret_cast<DELETEITEMSTRUCT*>(lp)->itemData);
        return TRUE;
    case WM_COMPAREITEM: {
        l.messages.push_back(msg);
        auto* c = reinterpret_cast<COMPAREITEMSTRUCT*>(lp);
        // Orders by item data, giving -1, 0 or 1, so an owner-drawn sorted list ends up ascending
        // by that value.
        return c->itemData1 < c->itemData2 ? -1 : c->itemData1 > c->itemData2 ? 1 : 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        l.messages.push_back(msg);
        l.scrolls.emplace_back(wp, lp);
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

class ControlTest : public DesktopTest {
  protected:
    void SetUp() override {
        parent_log() = ParentLog{};
        register_class("KCtlParent", parent_proc);
        parent_ = CreateWindow("KCtlParent", "Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                               600, 400, 0, 0, 0, nullptr);
        ASSERT_TRUE(parent_);
    }
    void TearDown() override { DestroyWindow(parent_); }

    HWND child(const char* cls, const char* text, DWORD style, int id, int x = 10, int y = 10,
               int cx = 120, int cy = 24) {
        HWND h = CreateWindow(cls, text, style | WS_CHILD | WS_VISIBLE, x, y, cx, cy, parent_,
                              HMENU(id), 0, nullptr);
        // A fatal assertion cannot be used in a function that returns a value, so a failed
        // creation is reported and the test goes on with a null handle.
        EXPECT_TRUE(h) << cls;
        return h;
    }
    static void click(HWND h, int x = -1, int y = -1) {
        RECT rc;
        GetClientRect(h, &rc);
        // A negative x means the centre of the client area, and y is then replaced too, whatever
        // was passed.
        if (x < 0) x = rc.right / 2, y = rc.bottom / 2;
        SendMessage(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(WORD(x), WORD(y)));
        SendMessage(h, WM_LBUTTONUP, 0, MAKELPARAM(WORD(x), WORD(y)));
    }
    static std::string text_of(HWND h) {
        // Text beyond 511 characters comes back cut.
        char buf[512];
        GetWindowText(h, buf, sizeof buf);
        return buf;
    }
    static ParentLog& log() { return parent_log(); }
    static std::vector<Cmd> commands() { return parent_log().commands; }
    // Commands with one code.
    static int count(WORD code) {
        int n = 0;
        for (auto& c : parent_log().commands)
            n += c.code == code;
        return n;
    }

    HWND parent_ = 0;
};

} // namespace kestro::testkit
