// Cover pages: drawn band by band on a memory context compatible with the fax printer driver,
// each band coded (T.4 into a KSX file, or PCX into a DCX file for CAS) as soon as it is drawn.
// Also the fonts of the cover page and of the page header line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gdi.h"
#include "internal.h"
#include "kernel.h"
#include "kscore.h"
#include "ksimgio.h"
#include "user.h"

namespace kestro::jobs {
namespace {

// Renders one cover page from a job record into the file its caller names, then makes a thumbnail
// of the result. CREATECOVERPAGE builds a Renderer whose run prepares the device, opens the output
// and sends text, pictures and white space through one shared monochrome band; emit codes the top
// rows of that band and appends them. Rows therefore reach the file strictly from top to bottom,
// and nothing drawn earlier can be changed. The coder's carry bits and the totals live across
// those calls, until finish puts the totals into the page header. GETFONT and SETFONT keep font
// heights in the profile as points and convert them for the device.
constexpr int kWidth = 1728;
constexpr int kRowBytes = kWidth / 8;
constexpr int kMinBand = 56;
constexpr int kLabelX = 225;
// Leaves the same margin on both sides of a full-width picture: 1728 - 225 - 1278 = 225.
constexpr int kPictureWidth = 1278;
// Byte budget for one strip of picture rows read at once. A 24-bit picture 1000 pixels wide has
// rows of 3000 bytes, so a strip holds 20 of them.
constexpr LONG kPictureBandBytes = 60000;

// Station items (record 1).
constexpr WORD kStationName = 0x1002, kStationTitle = 0x102A, kStationCompany = 0x1052,
               kStationAddress1 = 0x107A, kStationAddress2 = 0x10A2, kStationAddress3 = 0x10CA,
               kStationAddress4 = 0x10F2, kStationFax = 0x111A, kStationVoice = 0x1142;

std::string station(WORD item) {
    char buf[41] = "";
    GETKSPROFILEITEM(buf, item, 40);
    buf[40] = 0;
    return buf;
}

std::string profile_path() {
    char path[128] = "";
    GETKSPROFILEITEM(path, PROFILE_PATH_ITEM, 127);
    path[127] = 0;
    return path;
}

const char* font_section(int16_t kind) {
    return kind == 1 ? "CoverPageFont" : "FaxHeaderFont";
}

// Owns the GDI objects and the output file for one page. Every early return in run relies on the
// destructor: release finishes and closes the file, then frees the objects, so the steps
// themselves need no cleanup of these.
class Renderer {
  public:
    ~Renderer() { release(); }

    WORD run(const FaxJobRecord& job, const std::string& path);

  private:
    WORD setup_device();
    WORD open_output(const std::string& path, bool fine);
    // Codes the top rows of the band and appends them; rows must not exceed band_rows_, the size
    // of the buffer the bits are copied to. Zero rows only resets the carry and the totals. final
    // belongs on the page's last call alone, since it writes the end of the page.
    WORD emit(int rows, bool final = false);
    // Callers may pass kMinBand whatever the font, because setup_device never makes the band lower
    // than that.
    WORD white(int rows, bool final = false) {
        PatBlt(mem_, 0, 0, kWidth, rows, WHITENESS);
        return emit(rows, final);
    }
    WORD text_line(const std::string& label, const std::string& value, int value_x = -1);
    WORD centred(const std::string& text, HFONT font, int rows);
    WORD picture(const std::string& file);
    WORD message(const std::string& file, bool stop_on_failure);
    WORD standard(const FaxJobRecord& job);
    WORD finish();
    void release();

    HDC mem_ = 0;
    HBITMAP band_ = 0, old_bitmap_ = 0;
    HFONT text_font_ = 0, title_font_ = 0, old_font_ = 0;
    int band_rows_ = kMinBand, line_rows_ = kMinBand, chunk_ = kMinBand / 3;
    int value_x_ = 425;
    std::vector<BYTE> band_bits_, code_;
    // HFILE_ERROR also means that there is nothing to finish, which makes a second call of finish
    // harmless.
    HFILE out_ = HFILE_ERROR;
    KsxPageTable table_{};
    // Bits of an unfinished byte, handed from one coder call to the next. Resetting them in
    // mid-page would break the bit stream.
    BYTE free_bits_ = 0, pending_ = 0;
    DWORD rows_ = 0, bytes_ = 0;
    bool cas_ = false;
    bool page_ended_ = false;
    WORD flags_ = 0;
    LONG data_offset_ = 2048;
    // Owns the strings that macro_table_ points into, so it must not change while the table is in
    // use.
    std::vector<std::pair<std::string, std::string>> codes_;
    std::vector<LineMacroEntry> macro_table_;
};

// Must run before open_output, which sizes its buffers from the band height chosen here.
WORD Renderer::setup_device() {
    HDC ic = CreateIC("KSPRO", "Kestro Pro Driver", "NONE:", nullptr);
    if (!ic) return 0x8302;
    mem_ = CreateCompatibleDC(ic);
    DeleteDC(ic);
    if (!mem_) return 0x8303;
    LOGFONT lf{};
    const int16_t got = GETFONT(mem_, &lf, 1);
    lf.lfQuality = 2;
    // GETFONT gives a negative height for its default font, which counts the character height
    // without internal leading, so the real row count has to come from the text metrics. A
    // positive height is already the full cell height and is used directly.
    if (lf.lfHeight < 0) {
        text_font_ = CreateFontIndirect(&lf);
        HFONT old = HFONT(SelectObject(mem_, text_font_));
        TEXTMETRIC tm{};
        GetTextMetrics(mem_, &tm);
        line_rows_ = tm.tmHeight;
        LOGFONT big = lf;
        // The band must hold the title, so it is measured with a larger trial font. With a text
        // height of -33 the sum is 7 + 33 = 40, which is raised to 56; the band then takes that
        // font's tmHeight.
        big.lfHeight = int16_t(-std::max(7 - lf.lfHeight, kMinBand));
        HFONT probe = CreateFontIndirect(&big);
        SelectObject(mem_, probe);
        GetTextMetrics(mem_, &tm);
        band_rows_ = std::max<int>(tm.tmHeight, kMinBand);
        SelectObject(mem_, old);
        DeleteObject(probe);
    } else {
        // GETFONT has created a font here that this class does not use; it is deleted and made
        // again from lf with the changed quality.
        if (got) DeleteObject(HFONT(WORD(got)));
        text_font_ = CreateFontIndirect(&lf);
        line_rows_ = lf.lfHeight;
        band_rows_ = std::max<int>(lf.lfHeight, kMinBand);
    }
    // A text line is emitted from the band, so it can't be taller than the band.
    if (line_rows_ > band_rows_) line_rows_ = band_rows_;
    chunk_ = band_rows_ / 3;
    LOGFONT title = lf;
    // A positive height asks for a cell height, so the title fills the band and no more.
    title.lfHeight = int16_t(band_rows_);
    title.lfWeight = 700;
    title_font_ = CreateFontIndirect(&title);
    band_ = CreateBitmap(kWidth, band_rows_, 1, 1, nullptr);
    if (!band_) return 0x8304;
    old_bitmap_ = HBITMAP(SelectObject(mem_, band_));
    old_font_ = HFONT(SelectObject(mem_, text_font_));
    SetBkMode(mem_, OPAQUE);
    const char* company = string_text(9427);
    // Measured only after the text font is selected, as the extent depends on it.
    const int w = int(LOWORD(GetTextExtent(mem_, company, int(std::strlen(company)))));
    // Moves the value column right in steps of 100 when the company label is wide. A width of 260
    // gives 225 + 100 + 200 = 525, clear of the label's end at 485; below 200 the column stays at
    // 425.
    if (w >= 200) value_x_ = kLabelX + 100 + w / 100 * 100;
    return 0;
}

WORD Renderer::open_output(const std::string& path, bool fine) {
    cas_ = ISCAS() != 0;
    flags_ = fine ? T4_WHITEONE : WORD(T4_WHITEONE | T4_CONVERTRES);
    data_offset_ = cas_ ? 640 : 2048;
    out_ = _lcreat(path.c_str(), 0);
    if (out_ == HFILE_ERROR) return 0x8306;
    band_bits_.assign(size_t(band_rows_) * kRowBytes, 0);
    // Gives the coder two bytes for each source byte of a chunk (432 against 216 a row). The floor
    // of 4096 is there because the same buffer also holds the header block of up to 2048 bytes
    // written below.
    code_.assign(std::max<size_t>(size_t(chunk_) * 432, 4096), 0);
    table_ = KsxPageTable{};
    table_.page_count = 1;
    table_.header_flags = fine ? 1 : 0;
    table_.page_flags[0] = fine ? 1 : 0;
    copy_text(table_.file_name, path.c_str());
    table_.width[0] = kWidth;
    table_.data_offset[0] = data_offset_;
    // Clears the carry and the totals before the first rows.
    emit(0);
    if (cas_)
        SETDCXPAGEINFO(&table_, code_.data());
    else
        SETKSXPAGEINFO(&table_, code_.data());
    // Reserves the header space so that the page data starts at data_offset_. The height and
    // length are still unknown; finish supplies them.
    if (_lwrite(out_, code_.data(), UINT(data_offset_)) != UINT(data_offset_)) return 0x8305;
    return 0;
}

WORD Renderer::emit(int rows, bool final) {
    if (rows == 0) {
        free_bits_ = pending_ = 0;
        rows_ = bytes_ = 0;
        return 0;
    }
    GetBitmapBits(band_, LONG(rows) * kRowBytes, band_bits_.data());
    // The band goes to the coder in chunks of a third of its height, rounded down. A band of 56
    // rows has chunks of 18 and so takes four passes: 18, 18, 18 and 2. That is why the last pass
    // is found by the row count and not by the pass number.
    for (int done = 0; done < rows;) {
        const int n = std::min(chunk_, rows - done);
        const bool last = final && done + n == rows;
        const BYTE* src = band_bits_.data() + size_t(done) * kRowBytes;
        DWORD len = 0;
        if (cas_) {
            len =
                BITMAPTOPCX(src, code_.data(), kWidth, WORD(n), &free_bits_, &pending_, 0, flags_);
        } else {
            len = BITMAPTOT4(src, code_.data(), kWidth, WORD(n), &free_bits_, &pending_, 24,
                             WORD(flags_ | (last ? T4_PAGEEDGE : 0)));
        }
        // The page's last bits wait in the carry byte; it follows the final chunk's bytes.
        if (last && free_bits_) {
            ++len;
            free_bits_ = pending_ = 0;
        }
        // Set before the write, so that finish won't code a second page end even if this write
        // fails.
        if (last) page_ended_ = true;
        if (len && _lwrite(out_, code_.data(), UINT(len)) != UINT(len)) return 0x8305;
        bytes_ += len;
        rows_ += DWORD(n);
        done += n;
    }
    return 0;
}

// Draws a label and a value on one line. A negative value_x selects the common value column;
// message passes kLabelX with an empty label to start its text at the left margin. The whole band
// is cleared, but only line_rows_ of it are emitted.
WORD Renderer::text_line(const std::string& label, const std::string& value, int value_x) {
    RECT clip{0, 0, int16_t(kWidth), int16_t(band_rows_)};
    PatBlt(mem_, 0, 0, kWidth, band_rows_, WHITENESS);
    if (!label.empty())
        ExtTextOut(mem_, kLabelX, 0, ETO_OPAQUE | ETO_CLIPPED, &clip, label.c_str(),
                   UINT(label.size()), nullptr);
    const int x = value_x < 0 ? value_x_ : value_x;
    // Drawn without ETO_OPAQUE, which would fill the whole clip rectangle and wipe out the label.
    if (!value.empty())
        ExtTextOut(mem_, x, 0, ETO_CLIPPED, &clip, value.c_str(), UINT(value.size()), nullptr);
    return emit(line_rows_);
}

// A text 528 wide starts at (1728 - 528) / 2 = 600. One wider than the page gets a negative start
// and is clipped at both ends.
WORD Renderer::centred(const std::string& text, HFONT font, int rows) {
    PatBlt(mem_, 0, 0, kWidth, band_rows_, WHITENESS);
    HFONT old = HFONT(SelectObject(mem_, font));
    const int w = int(LOWORD(GetTextExtent(mem_, text.c_str(), int(text.size()))));
    RECT clip{0, 0, int16_t(kWidth), int16_t(band_rows_)};
    ExtTextOut(mem_, (kWidth - w) / 2, 0, ETO_OPAQUE | ETO_CLIPPED, &clip, text.c_str(),
               UINT(text.size()), nullptr);
    SelectObject(mem_, old);
    return emit(rows);
}

// A Windows bitmap file (or a bare bitmap information header) drawn at the label column.
WORD Renderer::picture(const std::string& file) {
    PatBlt(mem_, 0, 0, kWidth, band_rows_, WHITENESS);
    HFILE f = _lopen(file.c_str(), READ);
    if (f == HFILE_ERROR) return 0x8314;
    struct Closer {
        HFILE f;
        ~Closer() { _lclose(f); }
    } closer{f};
    BYTE head[14];
    if (_lread(f, head, 14) != 14) return 0x8316;
    // Without the "BM" mark the file is taken to begin with the information header itself, so
    // reading starts over at offset 0.
    if (head[0] != 'B' || head[1] != 'M')
        if (_llseek(f, 0, 0) != 0) return 0x8315;
    BYTE raw[40] = {};
    if (_lread(f, raw, 4) != 4) return 0x8316;
    const DWORD size = DWORD(raw[0] | raw[1] << 8 | raw[2] << 16 | DWORD(raw[3]) << 24);
    // 40 is the full information header; 12 is the older core header, with 16-bit sizes and
    // three-byte palette entries. Both are brought into one BITMAPINFOHEADER so that the rest
    // needs a single path.
    if (size != 40 && size != 12) return 0x831A;
    if (_lread(f, raw + 4, UINT(size - 4)) != size - 4) return 0x8316;
    auto u16 = [&](int o) { return WORD(raw[o] | raw[o + 1] << 8); };
    auto u32 = [&](int o) {
        return DWORD(raw[o] | raw[o + 1] << 8 | raw[o + 2] << 16 | DWORD(raw[o + 3]) << 24);
    };
    BITMAPINFOHEADER bih{};
    bih.biSize = 40;
    if (size == 12) {
        bih.biWidth = LONG(int16_t(u16(4)));
        bih.biHeight = LONG(int16_t(u16(6)));
        bih.biPlanes = u16(8);
        bih.biBitCount = u16(10);
    } else {
        bih.biWidth = LONG(u32(4));
        bih.biHeight = LONG(u32(8));
        bih.biPlanes = u16(12);
        bih.biBitCount = u16(14);
        bih.biCompression = u32(16);
        bih.biClrUsed = u32(32);
    }
    // Negative heights, which mark top-down bitmaps, are refused along with compressed ones,
    // because the seeks below count on bottom-up rows of fixed length.
    if (bih.biWidth <= 0 || bih.biHeight <= 0 || bih.biWidth > 32767 || bih.biHeight > 32767 ||
        bih.biCompression != 0 ||
        (bih.biBitCount != 1 && bih.biBitCount != 4 && bih.biBitCount != 8 && bih.biBitCount != 24))
        return 0x831A;
    DWORD colours = bih.biClrUsed;
    if (!colours)
        colours = bih.biBitCount == 1   ? 2
                  : bih.biBitCount == 4 ? 16
                  : bih.biBitCount == 8 ? 256
                                        : 0;
    if (colours > 256) return 0x831A;
    // Bitmap rows are padded to four bytes: 1001 pixels of one bit give (1001 + 31) / 32 * 4 = 128
    // bytes.
    const LONG row_bytes = (bih.biWidth * bih.biBitCount + 31) / 32 * 4;
    LONG band_rows = kPictureBandBytes / row_bytes;
    band_rows -= band_rows % 2;
    if (band_rows < 1) band_rows = 1;
    if (band_rows > bih.biHeight) band_rows = bih.biHeight;
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 4 * std::max<DWORD>(colours, 1), 0);
    const size_t entry = size == 12 ? 3 : 4;
    std::vector<BYTE> palette(entry * colours);
    if (colours && _lread(f, palette.data(), UINT(palette.size())) != palette.size()) return 0x8316;
    // Copies three colour bytes into each four-byte entry; the fourth stays zero. This lets
    // core-header palettes serve as ordinary ones.
    for (DWORD i = 0; i < colours; ++i)
        std::memcpy(info.data() + sizeof(BITMAPINFOHEADER) + 4 * i, palette.data() + entry * i, 3);
    // The pixel rows are taken to follow the palette directly; the offset held in the file header
    // is not used.
    const LONG data_start = _llseek(f, 0, 1);
    const int width = int(std::min<LONG>(bih.biWidth, kPictureWidth));
    HDC pic = CreateCompatibleDC(mem_);
    if (!pic) return 0x8317;
    struct PicDc {
        HDC dc;
        ~PicDc() { DeleteDC(dc); }
    } pic_dc{pic};
    std::vector<BYTE> rows(size_t(band_rows * row_bytes));
    // Bottom-up rows: the top of the picture lies at the end of the file.
    for (LONG top = 0; top < bih.biHeight; top += band_rows) {
        const LONG n = std::min(band_rows, bih.biHeight - top);
        // For a picture 100 rows high in strips of 40, the strips start at file rows 60, 20 and 0,
        // the last one being 20 rows high.
        const LONG first_file_row = bih.biHeight - top - n;
        if (_llseek(f, data_start + first_file_row * row_bytes, 0) !=
            data_start + first_file_row * row_bytes)
            return 0x8316;
        if (_lread(f, rows.data(), UINT(n * row_bytes)) != UINT(n * row_bytes)) return 0x8316;
        BITMAPINFOHEADER h = bih;
        // Each strip is handed to GDI as a complete bitmap of n rows; the palette behind the
        // header stays as it is.
        h.biHeight = n;
        std::memcpy(info.data(), &h, sizeof h);
        HBITMAP bm =
            CreateDIBitmap(mem_, &h, CBM_INIT, rows.data(),
                           reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
        if (!bm) return 0x8319;
        HBITMAP old = HBITMAP(SelectObject(pic, bm));
        // A strip may be taller than the drawing band, so it is copied in pieces. Each piece emits
        // only its own rows, which keeps the pieces and strips joined without gaps.
        for (LONG y = 0; y < n; y += band_rows_) {
            const int piece = int(std::min<LONG>(band_rows_, n - y));
            PatBlt(mem_, 0, 0, kWidth, band_rows_, WHITENESS);
            BitBlt(mem_, kLabelX, 0, width, piece, pic, 0, int(y), SRCCOPY);
            if (WORD rc = emit(piece)) {
                // GDI won't delete a bitmap that is still selected, so the old one goes back
                // first, here and after the loop.
                SelectObject(pic, old);
                DeleteObject(bm);
                return rc;
            }
        }
        SelectObject(pic, old);
        DeleteObject(bm);
    }
    return 0;
}

// Draws a text file line by line, each line passing through the preprocessor, which can also turn
// it into a picture. With stop_on_failure false, a line that fails is passed over, except on a
// write error, which always ends the page.
WORD Renderer::message(const std::string& file, bool stop_on_failure) {
    HFILE f = _lopen(file.c_str(), READ);
    if (f == HFILE_ERROR) return 0x8307;
    struct Closer {
        HFILE f;
        ~Closer() { _lclose(f); }
    } closer{f};
    LONG offset = 0;
    char buf[1025];
    while (true) {
        // Each pass reads from the start of the next line, so a line is never split just because
        // of where the previous block ended.
        if (_llseek(f, offset, 0) != offset) return 0x8308;
        const UINT got = _lread(f, buf, 1024);
        if (got == UINT(-1)) return 0x8309;
        if (got == 0) break;
        UINT end = 0;
        while (end < got && buf[end] != '\r' && buf[end] != '\n')
            ++end;
        UINT next = end;
        if (end < got) {
            ++next;
            // Takes up to two more line-end characters after the first. In "a", CR LF CR LF, "b"
            // the first pass consumes CR LF CR, and the LF left over becomes the blank line
            // between the two.
            for (int extra = 0; extra < 2 && next < got && (buf[next] == '\r' || buf[next] == '\n');
                 ++extra)
                ++next;
        } else if (end == 1024) {
            // A block without a line end is cut after 1023 characters. The offset moves on by the
            // same 1023, so the character overwritten by the terminator is read again in the next
            // pass.
            end = next = 1023;
        }
        buf[end] = 0;
        offset += LONG(next);
        char out[600];
        // A result of 1 means that out holds the name of a picture file, not text to draw.
        const bool include = PREPROCESSALINE(out, buf, macro_table_.data(), 8) == 1;
        const WORD rc = include ? picture(out) : text_line("", out, kLabelX);
        if (rc && stop_on_failure) return rc;
        if (rc == 0x8305) return rc;
    }
    return 0;
}

// The built-in layout: logo, title, job and station details, message and signature. A logo or
// signature that can't be drawn ends the page, while a message file that can't be read leaves a
// page without it.
WORD Renderer::standard(const FaxJobRecord& job) {
    if (job.COVERLOGO[0]) {
        if (WORD rc = picture(job.COVERLOGO)) return rc;
        if (WORD rc = white(kMinBand)) return rc;
    }
    if (WORD rc = centred(string_text(9420), title_font_, band_rows_)) return rc;
    if (WORD rc = white(kMinBand)) return rc;
    auto value = [&](const char* code) {
        for (auto& c : codes_)
            if (c.first == code) return c.second;
        return std::string();
    };
    struct Row {
        UINT label; // 0: no label; 1: a white line
        std::string text;
    };
    const std::vector<Row> rows = {
        {9421, value("da")},
        {9422, value("ta")},
        {UINT(job.PAGES > 1 ? 9424 : 9423), value("pt")},
        {1, ""},
        {9425, job.NAME},
        {9427, job.COMPANY},
        {9430, job.PHONE},
        {1, ""},
        {9426, value("sn")},
        {9428, value("st")},
        {9427, value("sc")},
        {9429, station(kStationAddress1)},
        {0, station(kStationAddress2)},
        {0, station(kStationAddress3)},
        {0, station(kStationAddress4)},
        {9430, value("sf")},
        {9431, value("sv")},
        {1, ""},
    };
    for (const Row& r : rows) {
        WORD rc = 0;
        // Rows with an empty text are left out and take no space, so unused address lines close
        // up. Label 1 is tested first because its text is empty too.
        if (r.label == 1)
            rc = white(line_rows_);
        else if (!r.text.empty())
            rc = text_line(r.label ? string_text(r.label) : "", r.text);
        if (rc) return rc;
    }
    if (job.COVERMESG[0]) {
        if (WORD rc = text_line(string_text(9432), "")) return rc;
        if (WORD rc = white(line_rows_)) return rc;
        if (WORD rc = message(job.COVERMESG, false); rc == 0x8305) return rc;
    }
    if (job.COVERSIGN[0]) {
        if (WORD rc = picture(job.COVERSIGN)) return rc;
        if (WORD rc = white(band_rows_)) return rc;
    }
    return 0;
}

// Completes the file, whether the page is whole or was cut short. It acts once: run calls it for
// the result code, and the later call from release then finds no open file.
WORD Renderer::finish() {
    if (out_ == HFILE_ERROR) return 0;
    // A page that stopped early gets its end of page, so that its last row reads back too.
    if (!cas_ && !page_ended_ && !code_.empty()) {
        // Codes no rows, only the page edge, and flushes the carry byte.
        DWORD len = BITMAPTOT4(band_bits_.data(), code_.data(), kWidth, 0, &free_bits_, &pending_,
                               0, WORD(flags_ | T4_PAGEEDGE));
        if (free_bits_) ++len;
        if (_lwrite(out_, code_.data(), UINT(len)) == UINT(len)) bytes_ += len;
        free_bits_ = pending_ = 0;
    }
    table_.height[0] = WORD(rows_);
    table_.stored_length[0] = LONG(bytes_);
    // Needs the open handle, so it comes before the close. The page information is set again after
    // the close, with the final height and length in the table.
    if (cas_) FINALIZEPCXHEADERS(out_, &table_);
    _lclose(out_);
    out_ = HFILE_ERROR;
    const WORD rc = cas_ ? SETDCXPAGEINFO(&table_, nullptr) : SETKSXPAGEINFO(&table_, nullptr);
    return rc ? WORD(0x8305) : WORD(0);
}

void Renderer::release() {
    finish();
    if (mem_) {
        // The original font and bitmap go back into the context first, as GDI objects can't be
        // deleted while selected.
        if (old_font_) SelectObject(mem_, old_font_);
        if (old_bitmap_) SelectObject(mem_, old_bitmap_);
    }
    if (text_font_) DeleteObject(text_font_);
    if (title_font_) DeleteObject(title_font_);
    if (band_) DeleteObject(band_);
    if (mem_) DeleteDC(mem_);
    mem_ = 0;
    band_ = text_font_ = title_font_ = 0;
}

WORD Renderer::run(const FaxJobRecord& job, const std::string& path) {
    if (WORD rc = setup_device()) return rc;
    char date[40] = "", time[40] = "", pages[8];
    MAKEDATESTRING(job.DATE, date);
    MAKETIMESTRING(job.TIME, time);
    std::snprintf(pages, sizeof pages, "%u", unsigned(job.PAGES));
    std::string address = station(kStationAddress1);
    for (WORD item : {kStationAddress2, kStationAddress3, kStationAddress4}) {
        const std::string part = station(item);
        if (!part.empty()) address += " " + part;
    }
    // The list is complete before the table below takes pointers to its strings; adding to it
    // later could move them.
    codes_ = {{"rn", job.NAME},
              {"rf", job.PHONE},
              {"rc", job.COMPANY},
              {"sn", station(kStationName)},
              {"sf", station(kStationFax)},
              {"sv", station(kStationVoice)},
              {"sc", station(kStationCompany)},
              {"sa", address},
              {"st", station(kStationTitle)},
              {"da", date},
              {"ta", time},
              {"pt", pages}};
    macro_table_.clear();
    for (auto& c : codes_)
        macro_table_.push_back({c.first.c_str(), c.second.c_str()});
    // The null name is the only mark of the table's end.
    macro_table_.push_back({nullptr, nullptr});

    if (WORD rc = open_output(path, job.RESOLUTION == 1)) return rc;
    // Top margin of 3 * 56 = 168 rows; the three calls at the end make the same margin at the
    // bottom.
    for (int i = 0; i < 3; ++i)
        if (WORD rc = white(kMinBand)) return rc;
    // With a custom cover the message file is the whole page, so a failure in it ends the job.
    // Without a message file the page stays white.
    if (job.CONTROL & FAXJOB_CUSTOMCOVER) {
        if (job.COVERMESG[0])
            if (WORD rc = message(job.COVERMESG, true)) return rc;
    } else if (WORD rc = standard(job)) {
        return rc;
    }
    if (WORD rc = white(kMinBand)) return rc;
    if (WORD rc = white(kMinBand)) return rc;
    // The one final emit of the page: it ends the coded data, so nothing may be drawn after it.
    if (WORD rc = white(kMinBand, true)) return rc;
    return finish();
}

// Keeps the last output path between calls, so that CREATECOVERPAGE can be called with a null path
// to write to the same file again.
std::string& cover_output() {
    static std::string path;
    return path;
}

} // namespace
} // namespace kestro::jobs

using namespace kestro::jobs;

// Fills lf from the profile section of the kind. The result has two meanings: a negative height
// when the default was used and no font was created, or the handle of a new font, which the caller
// must delete. A null lf gives 0.
EXPORT int16_t GETFONT(HDC hdc, LOGFONT* lf, int16_t kind) {
    if (!lf) return 0;
    const std::string ini = profile_path();
    const char* section = font_section(kind);
    char face[33] = "";
    GetPrivateProfileString(section, "FaceName", "", face, sizeof face, ini.c_str());
    const int dpi = GetDeviceCaps(hdc, LOGPIXELSY);
    const int height = face[0] ? int(GetPrivateProfileInt(section, "Height", 0, ini.c_str())) : 0;
    if (!face[0] || height == 0) {
        *lf = LOGFONT{};
        std::strcpy(lf->lfFaceName, "Arial");
        lf->lfWeight = 400;
        lf->lfQuality = 2;
        lf->lfPitchAndFamily = 0x22;
        lf->lfHeight = int16_t(-MulDiv(kind == 1 ? 12 : 9, dpi, 72));
        return lf->lfHeight;
    }
    auto get = [&](const char* key) {
        // The cast to 16 bits brings back the sign of negative entries, which the profile call
        // returns as unsigned.
        return int(int16_t(GetPrivateProfileInt(section, key, 0, ini.c_str())));
    };
    *lf = LOGFONT{};
    // Points become device units: 12 points at 200 dots per inch give 33.
    lf->lfHeight = int16_t(MulDiv(int16_t(height), dpi, 72));
    lf->lfWidth = int16_t(get("Width"));
    lf->lfEscapement = int16_t(get("Escapement"));
    lf->lfOrientation = int16_t(get("Orientation"));
    lf->lfWeight = int16_t(get("Weight"));
    lf->lfItalic = BYTE(get("Italic"));
    lf->lfUnderline = BYTE(get("UnderLine"));
    lf->lfCharSet = BYTE(get("CharSet"));
    lf->lfOutPrecision = BYTE(get("OutPrecision"));
    lf->lfClipPrecision = BYTE(get("ClipPrecision"));
    lf->lfQuality = BYTE(get("Quality"));
    lf->lfPitchAndFamily = BYTE(get("PitchAndFamily"));
    copy_text(lf->lfFaceName, face);
    return int16_t(CreateFontIndirect(lf));
}

// Stores lf in the profile for GETFONT to read back. The caller's lfHeight is itself changed from
// device units to points, so lf can't be used for drawing afterwards without converting it back.
EXPORT int16_t SETFONT(HDC hdc, LOGFONT* lf, int16_t kind) {
    if (!lf) return 0;
    const std::string ini = profile_path();
    const char* section = font_section(kind);
    // The reverse of GETFONT's step: 33 units at 200 dots per inch are 11.88, rounded to 12
    // points.
    lf->lfHeight = int16_t(MulDiv(lf->lfHeight, 72, GetDeviceCaps(hdc, LOGPIXELSY)));
    const std::pair<const char*, int> keys[] = {
        {"Height", lf->lfHeight},
        {"Width", lf->lfWidth},
        {"Escapement", lf->lfEscapement},
        {"Orientation", lf->lfOrientation},
        {"Weight", lf->lfWeight},
        {"Italic", lf->lfItalic},
        {"UnderLine", lf->lfUnderline},
        {"CharSet", lf->lfCharSet},
        {"OutPrecision", lf->lfOutPrecision},
        {"ClipPrecision", lf->lfClipPrecision},
        {"Quality", lf->lfQuality},
        {"PitchAndFamily", lf->lfPitchAndFamily},
    };
    for (const auto& k : keys) {
        char v[12];
        std::snprintf(v, sizeof v, "%d", k.second);
        WritePrivateProfileString(section, k.first, v, ini.c_str());
    }
    char face[33];
    copy_text(face, lf->lfFaceName);
    // Only this last write decides the result; the writes of the numbers above are not checked.
    return int16_t(WritePrivateProfileString(section, "FaceName", face, ini.c_str()));
}

EXPORT int16_t CREATECOVERPAGE(const FaxJobRecord* job, LPCSTR path) {
    // The path is cut to 80 characters; a null path keeps the one from the previous call.
    if (path) cover_output() = std::string(path).substr(0, 80);
    if (!job || cover_output().empty()) return 0x8306;
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    WORD rc = 0;
    {
        // The inner block destroys the renderer before the thumbnail is made, so the page file is
        // closed by then even after an early return.
        Renderer r;
        rc = r.run(*job, cover_output());
    }
    char thumb[200];
    // A page that stopped early gets no thumbnail, so that its code is what the caller sees.
    if (rc == 0 && GETFAXCOVERTNVPATH(thumb, job->JOB) != 0)
        rc = WORD(ISCAS() ? DCX2TNVFILE(cover_output().c_str(), thumb)
                          : KSX2TNVFILE(cover_output().c_str(), thumb));
    SetCursor(old);
    return int16_t(rc);
}
