// The page header line: station texts with their field codes, drawn on the fax printer driver's
// device into a 1728-pixel band and kept as rows for the page's coder.
#include "gdi.h"
#include "kernel.h"
#include "kscore.h"
#include "ksimgio.h"
#include "ksjobs.h"
#include "ksmodem.h"

#include <cstring>
#include <string>

namespace {

constexpr int kWidth = 1728;
// One bit a pixel: 1728 / 8.
constexpr int kRowBytes = 216;
constexpr size_t kMaxCoded = 10240;

// The profile fields have a fixed size, and the bound keeps a full field without a NUL from being
// read past its end.
std::string text_of(const char* s, size_t n) {
    return std::string(s, strnlen(s, n));
}

std::string loaded(UINT id, const char* fallback) {
    char buf[80];
    return LoadString(0, id, buf, sizeof buf) > 0 ? std::string(buf) : std::string(fallback);
}

// The memory device context with the header font and the band bitmap; freed on every way out.
struct Band {
    HDC mem = 0;
    HFONT font = 0, old_font = 0;
    HBITMAP bitmap = 0, old_bitmap = 0;
    int rows = 0;
    // The old objects go back in first, because GDI does not properly delete a bitmap or font
    // still selected into a device context. Each handle is tested, so a create() that stopped
    // halfway is cleaned up too.
    ~Band() {
        if (mem) {
            if (old_bitmap) SelectObject(mem, old_bitmap);
            if (old_font) SelectObject(mem, old_font);
            DeleteDC(mem);
        }
        if (bitmap) DeleteObject(bitmap);
        if (font) DeleteObject(font);
    }

    // Builds the band step by step and returns at the first failure, leaving what exists to the
    // destructor. The information context serves only to make the memory context match the printer
    // driver and is deleted straight away.
    int16_t create() {
        DriverProfile dp{};
        GETDRIVERPROFILE(&dp);
        std::string driver = text_of(dp.Driver, sizeof dp.Driver);
        std::string device = text_of(dp.Name, sizeof dp.Name);
        if (driver.empty() || device.empty()) {
            // no fax printer driver configured: the suite's own
            driver = "KSPRO";
            device = "Kestro Pro Driver";
        }
        HDC ic = CreateIC(driver.c_str(), device.c_str(), "NONE:", nullptr);
        if (!ic) return ModemErrorCode::NoInfoContext;
        mem = CreateCompatibleDC(ic);
        DeleteDC(ic);
        if (!mem) return ModemErrorCode::NoMemoryContext;
        LOGFONT lf{};
        const int16_t got = GETFONT(mem, &lf, 0);
        if (lf.lfHeight >= 0 && got > 0) DeleteObject(HFONT(WORD(got)));
        font = CreateFontIndirect(&lf);
        if (!font) return ModemErrorCode::NoHeaderFont;
        old_font = HFONT(SelectObject(mem, font));
        // A negative lfHeight is a character height without internal leading, so the full cell
        // height comes from the selected font's metrics. A positive one is already the cell
        // height, and 0 ends as NoHeaderFont below.
        if (lf.lfHeight < 0) {
            TEXTMETRIC tm{};
            GetTextMetrics(mem, &tm);
            rows = tm.tmHeight;
        } else {
            rows = lf.lfHeight;
        }
        if (rows <= 0) return ModemErrorCode::NoHeaderFont;
        bitmap = CreateBitmap(kWidth, rows, 1, 1, nullptr);
        if (!bitmap) return ModemErrorCode::NoBandBitmap;
        old_bitmap = HBITMAP(SelectObject(mem, bitmap));
        SetBkMode(mem, TRANSPARENT);
        return 0;
    }

    int width_of(const std::string& s) {
        return s.empty() ? 0 : int(LOWORD(GetTextExtent(mem, s.c_str(), int(s.size()))));
    }

    // x may lie left of the clip: only the part between left and right shows. An empty interval
    // draws nothing.
    void draw(int x, const std::string& s, int left, int right) {
        if (s.empty() || right <= left) return;
        RECT clip{int16_t(left), 0, int16_t(right), int16_t(rows)};
        ExtTextOut(mem, x, 0, ETO_CLIPPED, &clip, s.c_str(), UINT(s.size()), nullptr);
    }

    // The band as rows, 1 = black; every second row for normal resolution.
    bool take(bool fine, std::vector<BYTE>& out) {
        // GDI pads monochrome rows to whole words; 216 is even, so the rows lie without gaps.
        std::vector<BYTE> bits(size_t(rows) * kRowBytes);
        if (GetBitmapBits(bitmap, LONG(bits.size()), bits.data()) != LONG(bits.size()))
            return false;
        // Rows are appended, which puts a second header line below the first. A 25-row band gives
        // 13 rows at normal resolution. The bits are inverted because white is 1 in the bitmap.
        for (int r = 0; r < rows; r += fine ? 1 : 2)
            for (int k = 0; k < kRowBytes; ++k)
                out.push_back(BYTE(~bits[size_t(r) * kRowBytes + size_t(k)]));
        return true;
    }
};

} // namespace

// Sets the flag but never clears it, so a flag already in the session survives a false result.
bool HeaderLineNeeded(ModemSessionRecord& s) {
    StationProfile st{};
    GETSTATIONPROFILE(&st);
    const bool needed = st.Control != 0 || st.StationName[0] || st.FaxHeader[0] || st.AuxHeader[0];
    if (needed) s.flags |= ModemSessionFlags::HeaderLine;
    return needed;
}

// fine picks how many drawn rows are kept, while in.fine_job only sets the text of the rm code.
// rows holds the header on success and is empty on failure.
int16_t BuildPageHeader(const PageHeaderInfo& in, bool fine, std::vector<BYTE>& rows) {
    rows.clear();
    StationProfile st{};
    GETSTATIONPROFILE(&st);
    auto field = [](const char* s, size_t n) { return text_of(s, n); };
    std::string address;
    for (const char* a : {st.Addresss1, st.Addresss2, st.Addresss3, st.Addresss4}) {
        std::string line = field(a, 40);
        // Empty address lines are skipped so that they leave no double blanks.
        if (line.empty()) continue;
        if (!address.empty()) address += ' ';
        address += line;
    }
    WORD date = 0, time = 0;
    GETDATE(&date);
    GETTIME(&time);
    char date_text[40] = {}, time_text[40] = {};
    MAKEDATESTRING(date, date_text);
    MAKETIMESTRING(time, time_text);
    const std::string codes[][2] = {
        {"sn", field(st.Name, 40)},
        {"sc", field(st.Company, 40)},
        {"sf", field(st.FaxPhone, 40)},
        {"sv", field(st.VoicePhone, 40)},
        {"ss", field(st.StationID, 40)},
        {"sa", address},
        {"st", field(st.Title, 40)},
        {"rn", in.name},
        {"rc", in.company},
        {"rf", in.phone},
        {"rm", in.fine_job ? "FINE" : "NORMAL"},
        {"ta", time_text},
        {"da", date_text},
        {"pc", std::to_string(in.page)},
        {"pt", std::to_string(in.pages)},
    };
    // The table holds bare pointers into codes, so codes must stay alive and unchanged as long as
    // expand is used. The null pair marks the end.
    std::vector<LineMacroEntry> table;
    for (const auto& c : codes)
        table.push_back({c[0].c_str(), c[1].c_str()});
    table.push_back({nullptr, nullptr});
    auto expand = [&](const char* s, size_t n) {
        char out[600] = {};
        std::string line = field(s, n);
        PREPROCESSALINE(out, line.c_str(), table.data(), 8);
        return std::string(out);
    };

    std::vector<std::string> right;
    if (st.Control & 0x1) right.push_back(date_text);
    if (st.Control & 0x2) right.push_back(time_text);
    char buf[80];
    if (st.Control & 0x4) {
        // The loaded text is the format itself, so a translated resource has to keep exactly two
        // unsigned fields, page first.
        std::snprintf(buf, sizeof buf, loaded(4002, "Page %u of %u").c_str(), unsigned(in.page),
                      unsigned(in.pages));
        right.push_back(buf);
    }
    if (st.Control & 0x8) {
        std::snprintf(buf, sizeof buf, loaded(4003, "ID: %u").c_str(), unsigned(in.job));
        right.push_back(buf);
    }
    std::string right_text;
    for (size_t i = 0; i < right.size(); ++i)
        right_text += right[i] + (i + 1 < right.size() ? "    " : "");

    int16_t rc = 0;
    for (int row = 0; row < 2 && !rc; ++row) {
        const std::string aux = row == 1 ? expand(st.AuxHeader, 80) : std::string();
        if (row == 1 && aux.empty()) break;
        Band band;
        if ((rc = band.create())) break;
        PatBlt(band.mem, 0, 0, kWidth, band.rows, WHITENESS);
        if (row == 0) {
            const std::string name = expand(st.StationName, 80);
            // A name 328 pixels wide starts at (1728 - 328) / 2 = 700, and the left text is cut
            // off there. With no name the cut is at 864.
            const int centre = (kWidth - band.width_of(name)) / 2;
            band.draw(centre, name, 0, kWidth);
            band.draw(50, expand(st.FaxHeader, 80), 50, centre);
            // The right text ends at pixel 1677: 400 pixels of it start at 1277. Text wider than
            // 1677 starts off the band, and the clip then begins at 0.
            const int x = 1677 - band.width_of(right_text);
            band.draw(x, right_text, x < 0 ? 0 : x, kWidth);
        } else {
            band.draw(50, aux, 50, kWidth);
        }
        // A failed read of the second line is let pass, since take() adds nothing then and the
        // first line is still usable. A failed create() ends the header on either line.
        if (!band.take(fine, rows)) rc = row == 0 ? ModemErrorCode::BandBitmap : 0;
    }
    if (rc) {
        rows.clear();
        return rc;
    }
    // The coded header has to fit the first session buffer.
    const WORD n = WORD(rows.size() / kRowBytes);
    // The coded bytes are only measured and then dropped; the caller gets the plain rows. The
    // buffer allows 464 bytes a row plus 64, so 24 rows get 11200.
    std::vector<BYTE> coded(size_t(n) * (kRowBytes * 2 + 32) + 64);
    const DWORD r = BITMAPTOT4(rows.data(), coded.data(), kWidth, n, nullptr, nullptr, 24, 0);
    if (HIWORD(r) != 0 || LOWORD(r) > kMaxCoded) {
        rows.clear();
        return ModemErrorCode::BandBitmap;
    }
    return 0;
}
