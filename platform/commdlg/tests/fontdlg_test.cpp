// The Font dialog answered as a user would.
#include "fixture.h"

#include <cstring>

namespace {

using namespace cdtest;

// The text of a combo box (its edit's).
std::string box_text(HWND box) {
    // The buffer starts zeroed, so a box that gives back no text reads as an empty string;
    // WM_GETTEXT cuts longer text at 127 characters.
    char buf[128] = {};
    SendMessage(box, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
    return buf;
}

// The CHOOSEFONT record and the LOGFONT it points at are members because the dialog's task writes
// to them while the test body goes on. Tests set Flags themselves before they call ChooseFont.
class FontDlgTest : public DialogFixture {
  protected:
    CHOOSEFONT cf{};
    LOGFONT lf{};

    void SetUp() override {
        cf.lStructSize = sizeof cf;
        cf.lpLogFont = &lf;
        // A negative height is the character height in pixels: 13 * 72 / 96 = 9.75, which the
        // dialog shows as 10 points.
        lf.lfHeight = -13;
        lf.lfWeight = FW_NORMAL;
        std::strcpy(lf.lfFaceName, "Arial");
    }
    // Returns while the dialog is still open, so result, error and the filled record may be
    // checked only after finished().
    HWND open_dialog() {
        return open("Font", [this] { return ChooseFont(&cf); });
    }
};

TEST_F(FontDlgTest, ChoosingAFaceStyleSizeAndEffectsOnTheScreen) {
    cf.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT;
    HWND dlg = open_dialog();
    ASSERT_TRUE(dlg);
    // Starts from the record: Arial, regular, 13 pixels at 96 dpi are 10 points.
    EXPECT_EQ(box_text(uikit::control(dlg, cmb1)), "Arial");
    EXPECT_EQ(box_text(uikit::control(dlg, cmb2)), "Regular");
    EXPECT_EQ(box_text(uikit::control(dlg, cmb3)), "10");
    EXPECT_TRUE(IsWindowVisible(uikit::control(dlg, chx2)));
    auto faces = items(uikit::control(dlg, cmb1));
    EXPECT_NE(std::find(faces.begin(), faces.end(), "Times New Roman"), faces.end());

    ASSERT_TRUE(uikit::choose(desktop, uikit::control(dlg, cmb1), "Times New Roman"));
    ASSERT_TRUE(uikit::choose(desktop, uikit::control(dlg, cmb2), "Bold Italic"));
    ASSERT_TRUE(uikit::choose(desktop, uikit::control(dlg, cmb3), "12"));
    uikit::click(desktop, uikit::control(dlg, "&Underline"));
    // The colour list drops below the dialog's bottom: chosen with the keyboard.
    uikit::click(desktop, uikit::control(dlg, cmb4));
    // Nine steps down from the entry selected at the start must land on Red. The assertion below
    // stops the test if the list's order changes, before the colour in the record is compared.
    for (int i = 0; i < 9; ++i)
        uikit::press(desktop, VK_DOWN);
    uikit::press(desktop, VK_RETURN);
    ASSERT_EQ(uikit::selected_text(uikit::control(dlg, cmb4)), "Red");
    uikit::click(desktop, uikit::control(dlg, IDOK));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, TRUE);
    EXPECT_STREQ(lf.lfFaceName, "Times New Roman");
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_EQ(lf.lfStrikeOut, 0);
    // 12 points at 96 dpi: 12 * 96 / 72 = 16 pixels, negative as a character height.
    EXPECT_EQ(lf.lfHeight, -16);
    // iPointSize counts tenths of a point, so 12 points are 120.
    EXPECT_EQ(cf.iPointSize, 120);
    EXPECT_EQ(cf.rgbColors, RGB(255, 0, 0));
    EXPECT_EQ(cf.nFontType, SCREEN_FONTTYPE | BOLD_FONTTYPE | ITALIC_FONTTYPE);
}

// The fax printer's fonts with the size limit and the style buffer, as the header setup does.
TEST_F(FontDlgTest, PrinterFontsWithSizeLimitAndStyleText) {
    HDC ic = CreateIC("KSPRO", "Kestro Pro Driver", "NONE:", nullptr);
    ASSERT_TRUE(ic);
    // With CF_USESTYLE this buffer goes both ways: it picks the starting style, here Bold although
    // lfWeight says normal, and takes the chosen style's name at the end. It needs LF_FACESIZE
    // characters and must outlive the dialog.
    char style[LF_FACESIZE] = "Bold";
    cf.hDC = ic;
    cf.Flags =
        CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_LIMITSIZE | CF_FORCEFONTEXIST | CF_USESTYLE;
    cf.nSizeMin = 4;
    cf.nSizeMax = 10;
    cf.lpszStyle = style;
    HWND dlg = open_dialog();
    ASSERT_TRUE(dlg);
    // The upper limit cuts the list at 10; the lower limit of 4 adds no entries below 8.
    EXPECT_EQ(items(uikit::control(dlg, cmb3)), (std::vector<std::string>{"8", "9", "10"}));
    EXPECT_EQ(box_text(uikit::control(dlg, cmb2)), "Bold");
    EXPECT_FALSE(IsWindowVisible(uikit::control(dlg, chx1))); // no effects asked for

    struct Case {
        const char* face;
        const char* size;
        const char* box;
    };
    // One field is wrong in each case, so the message can be traced to it: 12 lies above the
    // limit, "big" is no number, and the last face is unknown while its size of 9 is valid.
    const Case bad[] = {{"Arial", "12", "Size must be between 4 and 10 points."},
                        {"Arial", "big", "Size must be a number."},
                        {"No Such Face", "9", "There is no font with that name."}};
    for (size_t i = 0; i < std::size(bad); ++i) {
        // Without this the log would still hold the previous case's message and the count of one
        // would fail.
        win::clear_interactions();
        SetWindowText(uikit::control(dlg, cmb1), bad[i].face);
        SetWindowText(uikit::control(dlg, cmb3), bad[i].size);
        uikit::click(desktop, uikit::control(dlg, IDOK));
        auto shown = boxes();
        ASSERT_EQ(shown.size(), 1u) << "case " << i;
        EXPECT_EQ(shown[0].substr(0, std::strlen(bad[i].box)), bad[i].box) << "case " << i;
        // A refused OK leaves the dialog open; the next case types into the same window.
        EXPECT_FALSE(done) << "case " << i;
    }
    // Typed in lower case, the name must come back in the font's own spelling.
    SetWindowText(uikit::control(dlg, cmb1), "arial");
    SetWindowText(uikit::control(dlg, cmb3), "9");
    uikit::click(desktop, uikit::control(dlg, IDOK));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, TRUE);
    EXPECT_STREQ(lf.lfFaceName, "Arial");
    EXPECT_EQ(cf.iPointSize, 90);
    // Adding 36, half of 72, rounds to the nearest pixel: 9 * 196 = 1764, plus 36 is 1800, divided
    // by 72 is 25, so the height is -25.
    EXPECT_EQ(lf.lfHeight, -((9 * 196 + 36) / 72)); // at the fax printer's 196 dpi
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_STREQ(style, "Bold");
    EXPECT_EQ(cf.nFontType, PRINTER_FONTTYPE | BOLD_FONTTYPE);
    DeleteDC(ic);
}

// What the hook saw. A hook is a plain callback with no way to reach the fixture, so it writes to
// a global that the test resets first.
struct FontHook {
    LPARAM init = 0;
    bool found = false;
    std::string asked;
};
FontHook g_fh;

UINT CALLBACK font_hook(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        g_fh.init = lp;
        g_fh.found = GetDlgItem(h, cmb1) && GetDlgItem(h, cmb2) && GetDlgItem(h, cmb3);
        return TRUE;
    }
    // The hook sees OK before the dialog acts on it, so the dialog can still be asked for its
    // current font. Falling through to FALSE lets the dialog handle OK and close.
    if (msg == WM_COMMAND && wp == IDOK) {
        LOGFONT now{};
        SendMessage(h, WM_CHOOSEFONT_GETLOGFONT, 0, reinterpret_cast<LPARAM>(&now));
        g_fh.asked = now.lfFaceName;
    }
    return FALSE;
}

TEST_F(FontDlgTest, HookSeesInitAndAsksTheCurrentFont) {
    g_fh = FontHook{};
    cf.Flags = CF_SCREENFONTS | CF_ENABLEHOOK | CF_INITTOLOGFONTSTRUCT;
    cf.lpfnHook = font_hook;
    HWND dlg = open_dialog();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(g_fh.init, reinterpret_cast<LPARAM>(&cf));
    EXPECT_TRUE(g_fh.found);
    ASSERT_TRUE(uikit::choose(desktop, uikit::control(dlg, cmb1), "Courier New"));
    uikit::click(desktop, uikit::control(dlg, IDOK));
    ASSERT_TRUE(finished());
    EXPECT_EQ(g_fh.asked, "Courier New");
    EXPECT_STREQ(lf.lfFaceName, "Courier New");
}

TEST_F(FontDlgTest, CancelLeavesTheFontAsItWas) {
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;
    LOGFONT before = lf;
    HWND dlg = open_dialog();
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(uikit::choose(desktop, uikit::control(dlg, cmb1), "Courier New"));
    uikit::press(desktop, VK_ESCAPE);
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, FALSE);
    // A cancel and a failure both return FALSE; an extended error of zero tells that it was a
    // cancel.
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(std::memcmp(&before, &lf, sizeof lf), 0);
}

// Calls ChooseFont directly, without a task, since each of these records is refused before a
// window shows. The hook pointer and the printer context stay null from the fixture, which two of
// the cases rely on.
TEST_F(FontDlgTest, ErrorsBeforeTheDialogOpens) {
    struct Case {
        DWORD size;
        DWORD flags;
        int16_t min, max;
        DWORD error;
    };
    const Case cases[] = {
        {10, CF_SCREENFONTS, 0, 0, CDERR_STRUCTSIZE},
        {sizeof(CHOOSEFONT), CF_PRINTERFONTS, 0, 0, CFERR_NOFONTS}, // no printer context
        {sizeof(CHOOSEFONT), 0, 0, 0, CFERR_NOFONTS},
        {sizeof(CHOOSEFONT), CF_SCREENFONTS | CF_LIMITSIZE, 12, 8, CFERR_MAXLESSTHANMIN},
        {sizeof(CHOOSEFONT), CF_SCREENFONTS | CF_ENABLEHOOK, 0, 0, CDERR_NOHOOK},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        cf.lStructSize = cases[i].size;
        cf.Flags = cases[i].flags;
        cf.nSizeMin = cases[i].min;
        cf.nSizeMax = cases[i].max;
        EXPECT_EQ(ChooseFont(&cf), FALSE) << "case " << i;
        // The code belongs to the latest common dialog call, so it is read before the next case
        // runs.
        EXPECT_EQ(CommDlgExtendedError(), cases[i].error) << "case " << i;
    }
}

} // namespace
