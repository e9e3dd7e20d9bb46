// Printer selection on the platform's printers, and the print options with their margins.
#include "fixture.h"

#include "printsel/margins.h"
#include "printsel/printsel.h"

#include <commdlg.h>
#include <kernel.h>
#include <kestro/printer.h>
#include <kestro/uikit.h>
#include <kscore.h>
#include <user.h>

#include <cstring>

namespace ksdialog_test {
namespace {

using namespace ksdialog::printsel;
namespace uikit = kestro::uikit;

// A margin above 2 inches, or 5.08 cm, is replaced by the default: 1 inch for the top, 0.5 for the
// others. So 5 cm passes as 5 / 2.54 = 1.97 inches, while 5.1 cm, which is 2.008 inches, becomes
// 1.0 or 0.5.
TEST(PrintMargins, BothWaysWithTheirLimits) {
    struct Case {
        double shown;
        Unit unit;
        bool top;
        double inches;
    } stored[] = {
        {0.5, Unit::Inches, false, 0.5},         {3, Unit::Inches, true, 1.0},
        {3, Unit::Inches, false, 0.5},           {2.0, Unit::Inches, false, 2.0},
        {5, Unit::Centimetres, false, 5 / 2.54}, {5.08, Unit::Centimetres, true, 2.0},
        {5.1, Unit::Centimetres, true, 1.0},     {5.1, Unit::Centimetres, false, 0.5},
    };
    for (const Case& c : stored)
        EXPECT_NEAR(to_inches(c.shown, c.unit, c.top), c.inches, 1e-9) << c.shown;
    EXPECT_EQ(margin_text(to_centimetres(0.5, false)), "1.27");
    EXPECT_EQ(margin_text(to_centimetres(2, false)), "5.08");
    // The limit works in this direction too: 3 inches at the top first falls back to 1 inch and
    // then shows as 2.54.
    EXPECT_EQ(margin_text(to_centimetres(3, true)), "2.54");
    EXPECT_EQ(margin_text(to_inches(1.27, Unit::Centimetres, false)), "0.5");
    // The texts fit six decimals with the trailing zeros dropped and the point kept, so 1.000000
    // becomes "1." and 0.0001234 becomes "0.000123".
    EXPECT_EQ(margin_text(1.0), "1.");
    EXPECT_EQ(margin_text(12.7), "12.7");
    EXPECT_EQ(margin_text(0.0001234), "0.000123");
    struct Read {
        const char* text;
        double v;
    } reads[] = {{"1.5cm", 1.5}, {"abc", 0}, {"", 0}, {" 2", 2}, {"0.25", 0.25}};
    // Reading stops at the first character that is not part of the number, so a unit after it does
    // no harm. Text without a leading number reads as 0.
    for (const Read& r : reads)
        EXPECT_DOUBLE_EQ(read_margin(r.text), r.v) << r.text;
}

class PrintSelection : public Dialogs {
  protected:
    static PrinterProfile profile() {
        PrinterProfile p{};
        GETPRINTERPROFILE(&p);
        return p;
    }
    // Changes the three printer fields in a copy of the stored profile, so its other settings
    // survive. The names are copied without a length check and must fit their fields.
    static void choose(const char* driver, const char* device, const char* port) {
        PrinterProfile p = profile();
        std::strcpy(p.PrinterDriver, driver);
        std::strcpy(p.PrinterDevice, device);
        std::strcpy(p.PrinterOutput, port);
        SETPRINTERPROFILE(&p);
    }
    // The device names of the visible print dialog's printer list.
    HWND print_dialog() {
        // Stays 0 if no window turns up within the wait, which the callers catch with ASSERT_TRUE.
        HWND found = 0;
        d().run_until(
            [&] {
                // The same helper serves both forms of the dialog, which differ in their caption.
                found = uikit::window("Print Setup");
                if (!found) found = uikit::window("Print");
                return found != 0;
            },
            10000);
        return found;
    }
};

TEST_F(PrintSelection, AMissingDriverIsForgottenOnce) {
    choose("NOSUCH", "Gone Printer", "LPT1:");
    start([] { return int64_t(SETUPPRINTER(0, nullptr, 0x40)); });
    HWND dlg = print_dialog();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(boxes().size(), 1u);
    ASSERT_FALSE(boxes().empty());
    EXPECT_NE(boxes()[0].find("The selected print driver does not exist. Please use the default "
                              "printer."),
              std::string::npos);
    // Read while the dialog is still open: the printer is cleared from the stored profile before
    // the user confirms anything, and Cancel does not bring it back.
    const PrinterProfile p = profile();
    EXPECT_STREQ(p.PrinterDriver, "");
    EXPECT_STREQ(p.PrinterDevice, "");
    uikit::click(d(), GetDlgItem(dlg, IDCANCEL));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 0);
    // Still one box after closing, so the message is not repeated on the way out.
    EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(PrintSelection, DriverNamesThatAreNotPlainNamesAreRefused) {
    // A driver name with a path, a drive or a slash, one of 11 characters and an empty one all
    // give an empty file name.
    for (const char* name : {"..\\EVIL", "C:\\X", "A/B", "TOOLONGNAME", ""})
        EXPECT_TRUE(driver_file(name).empty()) << name;
}

TEST_F(PrintSelection, OnlyTheFaxPrinterMeansNoPrinter) {
    // A null key removes the whole section, so the printers written below are the only ones
    // ANYPRINTER can find.
    WriteProfileString("PrinterPorts", nullptr, nullptr);
    WriteProfileString("devices", nullptr, nullptr);
    WriteProfileString("PrinterPorts", "Kestro Pro Driver", "KSPRO,COM2,15,45");
    WriteProfileString("devices", "Kestro Pro Driver", "KSPRO,COM2");
    choose("", "", "");
    EXPECT_EQ(ANYPRINTER(), 0);
    WriteProfileString("PrinterPorts", "Idle", "PDF,None,15,45");
    WriteProfileString("devices", "Idle", "PDF,None");
    // The fax printer is still listed at this point, so neither it nor a printer on port None
    // counts.
    EXPECT_EQ(ANYPRINTER(), 0) << "on port None";
    WriteProfileString("PrinterPorts", "PDF Printer", "PDF,PDF:,15,45");
    WriteProfileString("devices", "PDF Printer", "PDF,PDF:");
    EXPECT_EQ(ANYPRINTER(), 1);
}

TEST_F(PrintSelection, PrintDialogHidesCollateAndHandsBackThePages) {
    PRINTDLG request{};
    request.nMinPage = request.nFromPage = 1;
    request.nMaxPage = request.nToPage = 3;
    request.nCopies = 1;
    start([&] { return int64_t(SETUPPRINTER(0, &request, 0)); });
    HWND dlg = print_dialog();
    ASSERT_TRUE(dlg);
    HWND collate = GetDlgItem(dlg, 1041);
    // The control may be absent from the dialog, and that is as good as hidden.
    if (collate) {
        EXPECT_FALSE(IsWindowVisible(collate));
    }
    uikit::click(d(), GetDlgItem(dlg, IDOK));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 1);
    EXPECT_EQ(request.hDevMode, 0) << "freed, and not left to the caller";
    EXPECT_EQ(request.hDevNames, 0);
    EXPECT_EQ(request.nCopies, 1u);
    // The profile is read again after OK, so this shows the confirmed printer was stored.
    EXPECT_NE(profile().PrinterDevice[0], 0) << "the printer confirmed is the suite's";
}

TEST_F(PrintSelection, PrintSetupMakesTheChoiceTheDriversDefault) {
    kestro::gdi::install_printers();
    choose("PDF", "PDF Printer", "PDF:");
    start([] { return int64_t(SETUPPRINTER(0, nullptr, 0x40)); });
    HWND dlg = print_dialog();
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(boxes().empty());
    uikit::click(d(), GetDlgItem(dlg, rad2)); // landscape
    uikit::click(d(), GetDlgItem(dlg, IDOK));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 1);
    // Asks the driver itself for its settings, so the landscape choice is shown to have outlived
    // the dialog.
    Driver pdf("PDF");
    ASSERT_TRUE(pdf.mode());
    // The driver's entry takes writable char pointers, which string literals cannot give.
    std::string dev = "PDF Printer", port = "PDF:";
    // Mode 0 with null buffers changes nothing and returns the number of bytes the driver needs
    // for its DEVMODE.
    const int size =
        pdf.mode()(0, pdf.module(), nullptr, dev.data(), port.data(), nullptr, nullptr, 0);
    ASSERT_GT(size, 0);
    // The buffer is larger than the size reported, and its zeroed bytes are viewed as a DEVMODE.
    std::vector<char> mode(size_t(size) + 78);
    auto* m = reinterpret_cast<DEVMODE*>(mode.data());
    // DM_COPY fills the buffer with the driver's current defaults and shows no dialog.
    ASSERT_EQ(pdf.mode()(0, pdf.module(), m, dev.data(), port.data(), nullptr, nullptr, DM_COPY),
              IDOK);
    EXPECT_EQ(m->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_STREQ(profile().PrinterDevice, "PDF Printer");
}

#pragma pack(push, 1)
// Mirrors, byte for byte, the memory block that PRINTMODEDIALOGBOX reads and fills. The order, the
// types and the packing are the contract, so a changed field here would shift every field after
// it.
struct Options {
    int16_t mode, range, unit;
    LOGFONT font;
    int16_t points;
    float left, right, top, bottom;
    int16_t detail;
    char style[32];
    char driver[80], device[80], port[80];
    char title[80];
};
#pragma pack(pop)
// 6 bytes of integers, a 50-byte LOGFONT, then 2 + 16 + 2 + 32 + 240 + 80 make 428. A LOGFONT of
// another size would fail here and not as garbled values in the tests.
static_assert(sizeof(Options) == 428);

TEST_F(PrintSelection, PrintOptionsFromAndIntoThePrintLogSection) {
    const char* ini = "C:\\KESTRO\\KESTRO.INI";
    WritePrivateProfileString("Print Log", "Select", "3", ini);
    WritePrivateProfileString("Print Log", "FontHeight", "12", ini);
    WritePrivateProfileString("Print Log", "FontStyle", "Bold Italic", ini);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(Options));
    // A movable block has to be locked to get a pointer. Mode 1 gives the phone book form; the
    // zero left in place by the Esc test gives "Print Log".
    static_cast<Options*>(GlobalLock(block))->mode = 1;
    GlobalUnlock(block);
    start([block] { return int64_t(PRINTMODEDIALOGBOX(0, LONG(block))); });
    HWND dlg = wait_for("Print Phone Book");
    ASSERT_TRUE(dlg);
    // The stored Select of 3 falls back to range 1, which OK then writes to both the block and the
    // file.
    EXPECT_EQ(uikit::checked(GetDlgItem(dlg, 3603)), 1u) << "range 3 is not for a phone book";
    EXPECT_FALSE(uikit::enabled(GetDlgItem(dlg, 3636)));
    EXPECT_EQ(uikit::text(GetDlgItem(dlg, 3633)), "Arial, 8, Bold Italic");
    // in -> cm -> in: 0.5 in shows as 1.27 cm and back as 0.5.
    uikit::click(d(), GetDlgItem(dlg, 3608));
    d().run_until_idle();
    EXPECT_EQ(uikit::text(GetDlgItem(dlg, 3614)), "1.27");
    // The unit is centimetres by now, so this 5 must come back as 5 / 2.54 = 1.97 inches.
    SetDlgItemText(dlg, 3615, "5");
    uikit::click(d(), GetDlgItem(dlg, 3618));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 1);
    // Copied out while the block is locked, because the pointer is no longer valid after the
    // unlock and free.
    const Options o = *static_cast<Options*>(GlobalLock(block));
    GlobalUnlock(block);
    GlobalFree(block);
    EXPECT_EQ(o.range, 1);
    // The file holds a positive 12; LOGFONT takes it negative, which asks for character height
    // instead of cell height.
    EXPECT_EQ(o.font.lfHeight, -12);
    EXPECT_EQ(o.font.lfWeight, 700);
    EXPECT_EQ(o.font.lfItalic, 1);
    EXPECT_NEAR(o.top, 0.5, 1e-6);
    EXPECT_NEAR(o.left, 5 / 2.54, 1e-5);
    EXPECT_EQ(GetPrivateProfileInt("Print Log", "Select", 0, ini), 1u);
    EXPECT_EQ(GetPrivateProfileInt("Print Log", "FontHeight", 0, ini), 12u);
}

TEST_F(PrintSelection, PrintOptionsEscCancels) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(Options));
    start([block] { return int64_t(PRINTMODEDIALOGBOX(0, LONG(block))); });
    HWND dlg = wait_for("Print Log");
    ASSERT_TRUE(dlg);
    uikit::press(d(), VK_ESCAPE);
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 0);
    GlobalFree(block);
    // Without a block the call returns at once, so it can run directly on the test's own thread of
    // control.
    EXPECT_EQ(PRINTMODEDIALOGBOX(0, 0), 0) << "no block";
}

} // namespace
} // namespace ksdialog_test
