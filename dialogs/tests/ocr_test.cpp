// OCR of fax files: pages drawn with the desktop's GDI, written as KSX and recognized through
// the settings file; the errors of the link from real causes; the application started on the
// text.
#include "fixture.h"

#include "ocr/settings.h"

#include <gdi.h>
#include <kernel.h>
#include <ksimgio.h>
#include <ocr.h>
#include <user.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ksdialog_test {
namespace {

constexpr int kWidth = 1728;
constexpr int kHeight = 1600;
constexpr int kRowBytes = kWidth / 8;
constexpr const char* kIni = "C:\\KESTRO\\OCR\\KSOCR.INI";

// A page of rows, 1 = white, with the text drawn on it.
struct Drawn {
    std::vector<BYTE> rows;
    std::string text;
};

const char* const kSentences[] = {
    "Please confirm the order of 24 boxes by Friday.",
    "The meeting with the sales team moved to room 12.",
    "Our new price list is valid from the first of May.",
    "Call me back at 555 0142 when the parts arrive.",
    "Invoice 7731 was paid in full on the third of June.",
    "Send the signed contract to the head office today.",
    "The shipment left the warehouse this morning.",
    "We need two more copies of the drawings, please.",
    "Thank you for your letter of the ninth of March.",
    "The printer on the second floor is out of paper.",
};

Drawn draw_page(int lines) {
    Drawn d;
    HDC screen = GetDC(0);
    HDC mem = CreateCompatibleDC(screen);
    ReleaseDC(0, screen);
    HBITMAP bm = CreateBitmap(kWidth, kHeight, 1, 1, nullptr);
    HGDIOBJ old_bm = SelectObject(mem, bm);
    PatBlt(mem, 0, 0, kWidth, kHeight, WHITENESS);
    SetBkMode(mem, TRANSPARENT);
    static const char* const faces[] = {"Arial", "Times New Roman", "Courier"};
    int y = 60;
    for (int i = 0; i < lines; ++i) {
        const int points = 10 + i % 3;
        HFONT f = CreateFont(-(points * 196 / 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0,
                             0, 0, faces[(i / 3) % 3]);
        HGDIOBJ old_font = SelectObject(mem, f);
        const std::string line = kSentences[(i * 7) % 10];
        TextOut(mem, 80, y, line.c_str(), int(line.size()));
        TEXTMETRIC tm{};
        GetTextMetrics(mem, &tm);
        y += tm.tmHeight + tm.tmExternalLeading + 6;
        SelectObject(mem, old_font);
        DeleteObject(f);
        d.text += line + "\n";
    }
    d.rows.resize(size_t(kRowBytes) * kHeight);
    GetBitmapBits(bm, LONG(d.rows.size()), d.rows.data());
    SelectObject(mem, old_bm);
    DeleteObject(bm);
    DeleteDC(mem);
    return d;
}

// The page turned a quarter clockwise (what a fax sent sideways looks like).
std::vector<BYTE> turned(const std::vector<BYTE>& rows, int& width, int& height) {
    const int w = height, h = width, rb = (w + 15) / 16 * 2;
    std::vector<BYTE> out(size_t(rb) * h, 0xFF);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!(rows[size_t(y) * (width / 8) + x / 8] & (0x80 >> (x % 8)))) {
                const int nx = height - 1 - y, ny = x;
                out[size_t(ny) * rb + nx / 8] &= BYTE(~(0x80 >> (nx % 8)));
            }
    width = w;
    height = h;
    return out;
}

void write_ksx(const std::string& dos, const std::vector<BYTE>& rows, int width, int height,
               bool fine) {
    FaxFileInfo info{'0', 0, WORD(fine ? KSXHDR_FINE : 0)};
    FAXFILEHANDLE f = OPENFAXFILE(dos.c_str(), FAXOPEN_CREATE, &info, FAXFILE_KSX);
    ASSERT_TRUE(f);
    const int rb = (width + 15) / 16 * 2;
    std::vector<BYTE> kept;
    for (int y = 0; y < height; y += fine ? 1 : 2)
        kept.insert(kept.end(), rows.begin() + size_t(y) * rb, rows.begin() + size_t(y + 1) * rb);
    FaxPageInfo pi{WORD(width), WORD(kept.size() / rb), BYTE(fine ? KSXPAGE_FINE : 0), 0};
    ASSERT_NE(OPENPAGEFAXFILE(f, 1, 0, &pi, FAXFILE_KSX), -1);
    const size_t band = size_t(rb) * 64;
    for (size_t at = 0; at < kept.size(); at += band)
        ASSERT_NE(WRITEBMPFAXFILE(f, kept.data() + at, WORD(std::min(band, kept.size() - at)),
                                  FAXFILE_KSX),
                  -1);
    CLOSEPAGEFAXFILE(f, FAXFILE_KSX);
    CLOSEFAXFILE(f, FAXFILE_KSX);
}

// Lines without their blanks at the ends, empty lines dropped, runs of blanks made one.
std::string normalized(const std::string& s) {
    std::string out, line;
    auto flush = [&] {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) out += line + "\n";
        line.clear();
    };
    for (char c : s) {
        if (c == '\n' || c == '\f') {
            flush();
        } else if (c == '\r') {
        } else if (c == ' ' || c == '\t') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    flush();
    return out;
}

double error_rate(const std::string& expected, const std::string& got) {
    const std::string a = normalized(expected), b = normalized(got);
    std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
        std::swap(prev, cur);
    }
    return double(prev[b.size()]) / double(a.size());
}

class Ocr : public Dialogs {
  protected:
    void SetUp() override {
        Dialogs::SetUp();
        ASSERT_EQ(kestro::dos::make_dir("C:\\KESTRO\\OCR"), 0);
        WriteProfileString("Kestro Pro", "KsOCRIni", kIni);
        const char* formats[][2] = {{"Text001", "TXT ASCII"}, {"Text002", "HTM HTML"},
                                    {"Text003", "PDF PDF"},   {"Text004", "TSV TSV"}};
        for (auto& f : formats) WritePrivateProfileString("TextFormat", f[0], f[1], kIni);
        WritePrivateProfileString("Languages", "Lang1", "English (eng)", kIni);
        option("FormatIdx", "0");
        option("Languages", "1");
        option("OutDir", "C:\\KESTRO\\OCR");
    }
    static void option(const char* key, const char* value) {
        WritePrivateProfileString("Options", key, value, kIni);
    }
    // Recognizes an image file through the settings file, as the receive program does.
    int16_t recognize(const std::string& image) {
        EXPECT_EQ(OCRSETDATA(image.c_str()), 0);
        start([] { return OCRFAXFILE(0, 0); });
        EXPECT_TRUE(finished(240000));
        return int16_t(result());
    }
};

TEST_F(Ocr, AvailableWithTheInstalledLanguage) {
    EXPECT_EQ(OCRAVAILABLE(), 1);
    WritePrivateProfileString("Languages", "Lang1", "Klingon (tlh)", kIni);
    EXPECT_EQ(OCRAVAILABLE(), 0);
    WriteProfileString("Kestro Pro", "KsOCRIni", "");
    EXPECT_EQ(OCRAVAILABLE(), 0);
}

TEST_F(Ocr, FinePageBecomesText) {
    const Drawn page = draw_page(30);
    write_ksx("C:\\KESTRO\\RX\\00000012.KSX", page.rows, kWidth, kHeight, true);
    ASSERT_EQ(recognize("C:\\KESTRO\\RX\\00000012.KSX"), 0);
    EXPECT_TRUE(boxes().empty());
    const std::string text = read("C:\\KESTRO\\OCR\\00000012.TXT");
    const double cer = error_rate(page.text, text);
    RecordProperty("cer_percent", std::to_string(cer * 100));
    EXPECT_LE(cer, 0.02) << text;
}

} // namespace
} // namespace ksdialog_test
