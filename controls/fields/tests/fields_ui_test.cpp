// The three validated edits in a program's dialog, driven as a user would.
#include "fields_ids.h"
#include "ksfields.h"

#include "gdi.h"
#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "kestro/uikit.h"
#include "wcontrol.h"

#include <chrono>
#include <cstring>

namespace {

using namespace kestro;

struct Program {
    bool up = false, done = false;
    HWND dlg = 0;
};
Program g_run;

BOOL CALLBACK fields_proc(HWND h, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) {
        g_run.dlg = h;
        return TRUE;
    }
    if (msg == WM_COMMAND && wp == IDOK) {
        EndDialog(h, IDOK);
        return TRUE;
    }
    return FALSE;
}

int fldtest_main(HINSTANCE inst, HINSTANCE, LPSTR, int) {
    CPREGISTERDEFAULTS(); // the spin button is the kit's
    DialogBox(inst, MAKEINTRESOURCE(IDD_FIELDS), 0, fields_proc);
    CPRELEASEDEFAULTS();
    g_run.done = true;
    return 0;
}

int64_t local(int y, unsigned m, unsigned d, int hour) {
    using namespace std::chrono;
    return sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count() * 86400LL + hour * 3600;
}

class FieldsUiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_run = Program{};
        clock::set_wall(local(1999, 12, 31, 15));
        modules::Builtin b;
        b.name = "FLDTEST";
        b.file = "FLDTEST.EXE";
        b.win_main = fldtest_main;
        b.imports = {"KSFIELDS", "WCONTROL"};
        modules::register_builtin(b);
        ASSERT_GE(desktop.run_program("FLDTEST"), 32u);
        dlg = g_run.dlg;
        ASSERT_TRUE(dlg);
    }
    void TearDown() override {
        desktop.stop();
        modules::unregister_builtin("FLDTEST");
    }
    HWND field(int id) { return uikit::control(dlg, id); }
    std::string shown(int id) { return uikit::text(field(id)); }
    int beeps() {
        int n = 0;
        for (const auto& i : desktop.log())
            n += i.kind == "MessageBeep";
        return n;
    }
    void focus(int id) {
        uikit::click_at(desktop, field(id), 2, 2);
        uikit::press(desktop, VK_HOME);
    }
    DateTimeRecord read_date(int id) {
        DateTimeRecord r{};
        r.tm_wday = 77;
        EXPECT_EQ(SendMessage(field(id), VM_GETDATETIME, 0, reinterpret_cast<LPARAM>(&r)), 0);
        EXPECT_EQ(r.tm_wday, 77); // the seventh word is the caller's
        return r;
    }

    test::TempHome home;
    testkit::Desktop desktop;
    HWND dlg = 0;
};

TEST_F(FieldsUiTest, MaskedTextTypedPastedAndSet) {
    HWND phone = field(IDC_PHONE);
    EXPECT_EQ(shown(IDC_PHONE), "(   )    -    ");
    LOGFONT lf{};
    GetObject(HFONT(SendMessage(phone, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    EXPECT_EQ(lf.lfPitchAndFamily, FIXED_PITCH);
    // A proportional font is not taken.
    HFONT arial =
        CreateFont(16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, VARIABLE_PITCH | FF_SWISS, "Arial");
    SendMessage(phone, WM_SETFONT, WPARAM(arial), 0);
    EXPECT_NE(HFONT(SendMessage(phone, WM_GETFONT, 0, 0)), arial);

    focus(IDC_PHONE);
    uikit::type(desktop, "555x");
    EXPECT_EQ(shown(IDC_PHONE), "(555)    -    ");
    EXPECT_EQ(beeps(), 1);
    int16_t count = -1;
    SendMessage(phone, VM_GETCOUNT, 0, reinterpret_cast<LPARAM>(&count));
    EXPECT_EQ(count, 3);
    // Its own text does not fit: the blank digit places refuse it.
    std::string own = shown(IDC_PHONE);
    EXPECT_EQ(SendMessage(phone, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(own.c_str())), 5);
    EXPECT_EQ(shown(IDC_PHONE), own);
    EXPECT_EQ(SendMessage(phone, VM_SETRAW, 0, reinterpret_cast<LPARAM>("5551234567")), 0);
    EXPECT_EQ(shown(IDC_PHONE), "(555) 123-4567");
    EXPECT_EQ(LOWORD(SendMessage(phone, EM_GETSEL, 0, 0)), 1);
    char buf[8];
    SendMessage(phone, VM_GETCHARS, sizeof buf, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, "5551234");
    SendMessage(phone, VM_GETFORMAT, 1, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, "");

    // Backspace at the end, then a pasted text that fills the gap.
    SendMessage(phone, EM_SETSEL, 0, MAKELPARAM(14, 14));
    uikit::press(desktop, VK_BACK);
    EXPECT_EQ(shown(IDC_PHONE), "(555) 123-456 ");
    ASSERT_TRUE(OpenClipboard(phone));
    EmptyClipboard();
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 8);
    std::strcpy(static_cast<char*>(GlobalLock(g)), "9");
    GlobalUnlock(g);
    SetClipboardData(CF_TEXT, g);
    CloseClipboard();
    uikit::press(desktop, VK_INSERT, true);
    EXPECT_EQ(shown(IDC_PHONE), "(555) 123-4569");
    EXPECT_EQ(SendMessage(phone, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("")), 0);
    EXPECT_EQ(shown(IDC_PHONE), "(   )    -    ");
    DeleteObject(arial);
}

TEST_F(FieldsUiTest, NumberTypedAndPutInItsNormalFormOnLeaving) {
    HWND amount = field(IDC_AMOUNT);
    EXPECT_EQ(shown(IDC_AMOUNT), "   ,   .  ");
    focus(IDC_AMOUNT);
    uikit::type(desktop, "12345");
    uikit::press(desktop, VK_TAB);
    EXPECT_EQ(shown(IDC_AMOUNT), " 12,345.00");
    double value = 0;
    SendMessage(amount, VM_GETDOUBLE, 0, reinterpret_cast<LPARAM>(&value));
    EXPECT_EQ(value, 12345.0);

    EXPECT_EQ(SendMessage(amount, VM_SETRAW, 0, reinterpret_cast<LPARAM>("-1234.5")), 0);
    EXPECT_EQ(shown(IDC_AMOUNT), " -1,234.50");
    int32_t l = 0;
    int16_t w = 0;
    SendMessage(amount, VM_GETLONG, 0, reinterpret_cast<LPARAM>(&l));
    SendMessage(amount, VM_GETINT, 0, reinterpret_cast<LPARAM>(&w));
    EXPECT_EQ(l, -1234);
    EXPECT_EQ(w, -1234);
    EXPECT_EQ(SendMessage(amount, VM_SETRAW, 0, reinterpret_cast<LPARAM>("1.2.3")), 5);
    // A new template with its own formats: currency, negative format 1.
    EXPECT_EQ(
        SendMessage(amount, VM_SETFORMAT, 0x9000 | 0x2 | 0x4, reinterpret_cast<LPARAM>("###.##")),
        0);
    EXPECT_EQ(SendMessage(amount, VM_SETRAW, 0, reinterpret_cast<LPARAM>("-12.5")), 0);
    EXPECT_EQ(shown(IDC_AMOUNT), " -$12.50  ");
    EXPECT_EQ(SendMessage(amount, VM_SETFORMAT, 0, reinterpret_cast<LPARAM>("#.#.#")), 1);
    // The style never carried the options to the edit.
    EXPECT_EQ(GetWindowLong(amount, GWL_STYLE) & 0xFFFF, 0);
}

TEST_F(FieldsUiTest, DateSteppedByItsSpinButtonReadsBackTheNewCentury) {
    HWND date = field(IDC_DATE);
    EXPECT_EQ(shown(IDC_DATE), "12/31/99");
    HWND spin = GetDlgItem(date, VD_SPIN_ID);
    ASSERT_TRUE(spin);
    RECT client, sr;
    GetClientRect(date, &client);
    GetWindowRect(spin, &sr);
    EXPECT_EQ(sr.right - sr.left, 10);
    EXPECT_EQ(sr.bottom - sr.top, client.bottom - 2);
    // A new user clicks into the day and presses the upper arrow.
    focus(IDC_DATE);
    uikit::press(desktop, VK_RIGHT);
    uikit::click_at(desktop, spin, 5, 2);
    EXPECT_EQ(shown(IDC_DATE), " 1/ 1/00");
    DateTimeRecord r = read_date(IDC_DATE);
    EXPECT_EQ(r.tm_year, 2000);
    EXPECT_EQ(r.tm_mon, 0);
    EXPECT_EQ(r.tm_mday, 1);
    // The lower arrow steps back, the keyboard too.
    uikit::click_at(desktop, spin, 5, sr.bottom - sr.top - 2);
    EXPECT_EQ(shown(IDC_DATE), "12/31/99");
    uikit::press(desktop, VK_UP);
    EXPECT_EQ(read_date(IDC_DATE).tm_year, 2000);
    EXPECT_EQ(GetFocus(), date);
}

TEST_F(FieldsUiTest, DateSetAndReadThroughTheSixNumbers) {
    HWND date = field(IDC_OWNDATE);
    EXPECT_EQ(shown(IDC_OWNDATE), "12/31/1999");
    // Six numbers with the year counted from 1900 in, the full year out.
    int16_t in[6] = {5, 4, 3, 2, 0, 94};
    EXPECT_EQ(SendMessage(date, VM_SETDATETIME, 0, reinterpret_cast<LPARAM>(in)), 0);
    EXPECT_EQ(shown(IDC_OWNDATE), " 1/02/1994");
    DateTimeRecord r = read_date(IDC_OWNDATE);
    EXPECT_EQ(r.tm_year, 1994);
    EXPECT_EQ(r.tm_hour, 3);
    EXPECT_EQ(SendMessage(date, VM_SETDATETIME, 0, 0), 4);
    int16_t bad[6] = {0, 0, 0, 31, 1, 94};
    EXPECT_EQ(SendMessage(date, VM_SETDATETIME, 0, reinterpret_cast<LPARAM>(bad)), 5);
    // An empty text shows the empty layout and keeps the value.
    EXPECT_EQ(SendMessage(date, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("")), 0);
    EXPECT_EQ(shown(IDC_OWNDATE), "  /  /    ");
    EXPECT_EQ(read_date(IDC_OWNDATE).tm_mday, 2);
    EXPECT_EQ(SendMessage(date, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("12/31/1999")), 0);
    // Up on the day of 31 December 1999 gives 1 January 2000.
    focus(IDC_OWNDATE);
    uikit::press(desktop, VK_RIGHT);
    uikit::press(desktop, VK_UP);
    EXPECT_EQ(shown(IDC_OWNDATE), " 1/01/2000");
    char picture[16];
    SendMessage(date, VM_GETFORMAT, sizeof picture, reinterpret_cast<LPARAM>(picture));
    EXPECT_STREQ(picture, "M/DD/YYYY");
}

TEST_F(FieldsUiTest, DateTypedFieldByFieldAndCompletedOnLeaving) {
    focus(IDC_OWNDATE);
    int before = beeps();
    uikit::type(desktop, " 2"); // February has no 31st: the 2 is refused
    EXPECT_EQ(shown(IDC_OWNDATE), " 2/31/1999");
    EXPECT_EQ(beeps(), before + 1);
    uikit::press(desktop, VK_RIGHT); // the month is completed: it shows what it keeps
    EXPECT_EQ(shown(IDC_OWNDATE), "12/31/1999");
    EXPECT_EQ(read_date(IDC_OWNDATE).tm_mon, 11);
    uikit::type(desktop, "29");
    EXPECT_EQ(shown(IDC_OWNDATE), "12/29/1999");
    uikit::type(desktop, "1");
    uikit::press(desktop, VK_TAB);
    EXPECT_EQ(shown(IDC_OWNDATE), "12/29/1999");
    DateTimeRecord r = read_date(IDC_OWNDATE);
    EXPECT_EQ(r.tm_year, 1999);
    EXPECT_EQ(r.tm_mday, 29);

    // Letters choose names: "s" in the month of 31 July, "W" in the weekday of a Monday.
    HWND longdate = field(IDC_LONGDATE);
    int16_t july[6] = {0, 0, 0, 31, 6, 94};
    SendMessage(longdate, VM_SETDATETIME, 0, reinterpret_cast<LPARAM>(july));
    EXPECT_EQ(shown(IDC_LONGDATE), "Sunday   , July      31, 1994");
    focus(IDC_LONGDATE);
    uikit::press(desktop, VK_RIGHT);
    uikit::type(desktop, "s");
    EXPECT_EQ(shown(IDC_LONGDATE), "Friday   , September 30, 1994");
    uikit::press(desktop, VK_HOME);
    int16_t monday[6] = {0, 0, 0, 3, 9, 94};
    SendMessage(longdate, VM_SETDATETIME, 0, reinterpret_cast<LPARAM>(monday));
    uikit::type(desktop, "W");
    EXPECT_EQ(shown(IDC_LONGDATE), "Wednesday, October    5, 1994");
    before = beeps();
    uikit::type(desktop, "q");
    EXPECT_EQ(beeps(), before + 1);
}

TEST_F(FieldsUiTest, ClassesRegisteredAtLoadAndOnceOnly) {
    // The library registered its classes when the program loaded it; a program's own call
    // finds them there.
    EXPECT_EQ(FVVALIDATEINSTALL(0, 0), 0);
    WNDCLASS wc{};
    for (const char* name : {"KS_Validate", "KS_ValidateNum", "KS_ValidateDate"}) {
        ASSERT_TRUE(GetClassInfo(0, name, &wc)) << name;
        EXPECT_TRUE(wc.style & CS_GLOBALCLASS) << name;
        WNDCLASS edit{};
        GetClassInfo(0, "edit", &edit);
        EXPECT_EQ(wc.cbWndExtra, edit.cbWndExtra + 4) << name;
    }
}

std::string clipboard() {
    std::string out;
    if (!OpenClipboard(0)) return out;
    if (HANDLE g = GetClipboardData(CF_TEXT)) {
        out = static_cast<const char*>(GlobalLock(HGLOBAL(g)));
        GlobalUnlock(HGLOBAL(g));
    }
    CloseClipboard();
    return out;
}

// Deleting, cutting and pasting inside one field; a click elsewhere completes the field left.
TEST_F(FieldsUiTest, DateFieldsEditedWithDeleteCutPasteAndTheMouse) {
    HWND date = field(IDC_OWNDATE);
    focus(IDC_OWNDATE);
    SendMessage(date, EM_SETSEL, 0, MAKELPARAM(3, 3));
    uikit::press(desktop, VK_DELETE); // the 1 moves to the caret
    EXPECT_EQ(shown(IDC_OWNDATE), "12/1 /1999");
    EXPECT_EQ(read_date(IDC_OWNDATE).tm_mday, 31); // Delete leaves the value
    uikit::click_at(desktop, date, 2, 2);          // back to the month: the day is completed
    EXPECT_EQ(shown(IDC_OWNDATE), "12/10/1999");
    EXPECT_EQ(read_date(IDC_OWNDATE).tm_mday, 10);

    SendMessage(date, EM_SETSEL, 0, MAKELPARAM(5, 5));
    uikit::press(desktop, VK_BACK);
    EXPECT_EQ(shown(IDC_OWNDATE), "12/1 /1999");
    SendMessage(date, EM_SETSEL, 0, MAKELPARAM(3, 5));
    uikit::press(desktop, VK_DELETE, true); // Shift+Delete cuts the field's part of it
    EXPECT_EQ(clipboard(), "1 ");
    EXPECT_EQ(shown(IDC_OWNDATE), "12/  /1999");
    ASSERT_TRUE(OpenClipboard(date));
    EmptyClipboard();
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::strcpy(static_cast<char*>(GlobalLock(g)), "07");
    GlobalUnlock(g);
    SetClipboardData(CF_TEXT, g);
    CloseClipboard();
    SendMessage(date, EM_SETSEL, 0, MAKELPARAM(3, 5));
    uikit::press(desktop, VK_INSERT, true);
    EXPECT_EQ(shown(IDC_OWNDATE), "12/07/1999");
    EXPECT_EQ(read_date(IDC_OWNDATE).tm_mday, 7);
    // A paste that does not fit the field is refused and the display restored.
    int before = beeps();
    SendMessage(date, EM_SETSEL, 0, MAKELPARAM(0, 2));
    uikit::press(desktop, VK_INSERT, true); // month 07 → July, keeps the day
    EXPECT_EQ(shown(IDC_OWNDATE), "07/07/1999");
    SendMessage(date, EM_SETSEL, 0, MAKELPARAM(6, 8));
    uikit::press(desktop, VK_INSERT, true); // "07" as the century: 0799 is refused
    EXPECT_EQ(shown(IDC_OWNDATE), "07/07/1999");
    EXPECT_EQ(beeps(), before + 1);
}

// Each date control makes its own Courier of height 15: a fixed face, so the layout lines up.
TEST_F(FieldsUiTest, DateFontIsAFixedCourier) {
    HWND date = field(IDC_DATE);
    HFONT font = HFONT(SendMessage(date, WM_GETFONT, 0, 0));
    EXPECT_EQ(HANDLE(font), GetProp(date, "AA_ValidateFont"));
    LOGFONT lf{};
    ASSERT_TRUE(GetObject(font, sizeof lf, &lf));
    EXPECT_STREQ(lf.lfFaceName, "Courier");
    EXPECT_EQ(lf.lfWeight, 600);
    HDC dc = GetDC(date);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    EXPECT_EQ(tm.tmPitchAndFamily & 1, 0); // fixed pitch
    EXPECT_EQ(LOWORD(GetTextExtent(dc, "iiii", 4)), LOWORD(GetTextExtent(dc, "WWWW", 4)));
    SelectObject(dc, old);
    ReleaseDC(date, dc);
    SendMessage(dlg, WM_COMMAND, IDOK, 0);
    desktop.run_until([] { return g_run.done; }, 2000);
    EXPECT_FALSE(GetObject(font, sizeof lf, &lf)); // deleted with its control
}

TEST_F(FieldsUiTest, TimeFieldOfTheIntlFormats) {
    EXPECT_EQ(shown(IDC_TIME), " 3:00:00 ");
    int16_t t[6] = {9, 5, 14, 1, 0, 100};
    SendMessage(field(IDC_TIME), VM_SETDATETIME, 0, reinterpret_cast<LPARAM>(t));
    EXPECT_EQ(shown(IDC_TIME), " 2:05:09 ");
}

} // namespace
