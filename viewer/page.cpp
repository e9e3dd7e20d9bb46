// Finding, loading and caching the shown page and preparing its display.
#include "viewer.h"

#include "tools.h"

#include "controls.h"
#include "gdi.h"
#include "kernel.h"
#include "ksdocdb.h"
#include "pagewrite.h"
#include "rotate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace kestro::viewer {

namespace {

// Rows handled at a time. A band's byte count has to fit the WORD passed to READBMPFAXFILE: 100
// rows of 216 bytes make 21600, and rows may be at most 655 bytes long.
constexpr unsigned kBandRows = 100;

// Mirrors each row into a second bitmap and then takes that over, so for a moment the page needs
// twice its memory.
void mirror_bits(Mono& m) {
    Mono out(m.width, m.height);
    for (unsigned y = 0; y < m.height; ++y)
        mirror_row(m.row(y), out.row(y), m.width);
    m = std::move(out);
}

// Works on whole bytes, so padding bits after the last pixel of a row are flipped too.
void invert_bits(Mono& m) {
    for (uint8_t& b : m.bits)
        b = uint8_t(~b);
}

void drop_display_bitmap() {
    State& s = state();
    // The edit surface goes first, because GDI does not delete a bitmap that is still selected
    // into a context.
    release_edit_surface();
    if (s.display_bitmap) DeleteObject(s.display_bitmap);
    s.display_bitmap = 0;
}

// The display as a monochrome bitmap of the screen.
void make_display_bitmap() {
    State& s = state();
    drop_display_bitmap();
    // A grey display keeps only its size in s.display and has no bits there to copy.
    if (s.have_grey || !s.display.width || !s.display.height) return;
    s.display_bitmap =
        CreateBitmap(int(s.display.width), int(s.display.height), 1, 1, s.display.bits.data());
}

// Counts steps in quarter turns to the left. Three are done as one quarter and a half turn, 90 +
// 180 = 270 degrees; 0 gives an unturned copy.
Mono turned(const Mono& m, int steps) {
    switch (steps) {
    case 1:
        return turn(m, TurnQuarterLeft);
    case 2:
        return turn(m, TurnHalf);
    case 3:
        return turn(turn(m, TurnQuarterLeft), TurnHalf);
    default:
        return m;
    }
}

} // namespace

// Maps a page of the open document, counted from 1 with the covers first, to a file and a page in
// it. With 2 covers, page 5 is page 3 of what follows: the document database looks up its file if
// there is a label, otherwise it is page 3 of the plain file. False for page 0, a failed lookup or
// a file that does not exist.
bool find_page_file(unsigned page, PageFile& out) {
    State& s = state();
    const Document& d = s.doc;
    out = PageFile{};
    if (page == 0) return false;
    if (page <= d.covers) {
        out = {d.cover, d.cover_type, page};
    } else if (d.label) {
        char path[128] = "";
        int16_t in_file = 0, type = 0;
        if (GETFAXPAGEFILE(d.label, int16_t(page - d.covers), &in_file, &type, path, s.main) != 0)
            return false;
        out = {path, type, unsigned(in_file)};
    } else {
        out = {d.file, d.file_type, page - d.covers};
    }
    return out.page != 0 && !out.path.empty() && dos::file_exists(out.path);
}

bool open_page_file(const PageFile& f) {
    State& s = state();
    // Closing needs the old s.current.type, so it has to happen before s.current is replaced. If
    // opening fails, s.current keeps its old value and s.open stays false.
    close_page_file();
    FaxFileInfo info{};
    s.file = OPENFAXFILE(f.path.c_str(), 0, &info, SHORT(f.type));
    if (!s.file) return false;
    s.open = true;
    s.current = f;
    return true;
}

void close_page_file() {
    State& s = state();
    s.open = false;
    if (s.file) CLOSEFAXFILE(s.file, SHORT(s.current.type));
    s.file = 0;
}

void free_page() {
    State& s = state();
    drop_display_bitmap();
    s.page_bits = Mono{};
    s.display = Mono{};
    s.grey = GreyImage{};
    s.have_grey = false;
}

// Fills page from the cache and returns the number of rows read, 0 if the cache has no such page.
// The caller sizes page first, since its width and height are passed to the cache. A read may give
// less than was asked for; the loop goes on at the next row.
unsigned read_cached_rows(unsigned doc_page, Mono& page) {
    State& s = state();
    const unsigned len = page.stride();
    unsigned rows = 0;
    if (s.cache.begin(doc_page, page.width, page.height, false) > 0) {
        uint32_t got;
        while (rows < page.height &&
               (got = s.cache.read(page.row(rows), (page.height - rows) * len)) > 0)
            rows += got / len;
        s.cache.end();
    }
    return rows;
}

// Reads bands from a page the caller has already opened and returns the rows copied. The count is
// cut to the rows still free, so a file with more rows than its header states cannot write past
// the bitmap.
unsigned read_file_rows(FAXFILEHANDLE file, int type, Mono& page) {
    const unsigned len = page.stride();
    std::vector<uint8_t> band(size_t(kBandRows) * len + 2048, 0);
    unsigned rows = 0;
    SHORT got;
    while (rows < page.height &&
           (got = READBMPFAXFILE(file, band.data(), WORD(kBandRows * len), SHORT(type))) > 0) {
        const unsigned n = std::min(unsigned(got) / len, page.height - rows);
        std::memcpy(page.row(rows), band.data(), size_t(n) * len);
        rows += n;
        std::fill(band.begin(), band.end(), uint8_t(0));
    }
    return rows;
}

// Most bytes a page bitmap may take. At SIZE_MAX only a failed allocation counts; a lower value
// sends larger pages down load_page's low-memory path.
size_t page_bitmap_limit = SIZE_MAX;

namespace {

// Returns false both above the limit and when memory runs out, and page then keeps its old
// contents, as the assignment is not reached.
bool make_page(Mono& page, unsigned w, unsigned h) {
    if (size_t(row_bytes(w)) * h > page_bitmap_limit) return false;
    try {
        page = Mono(w, h);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Low-memory mode: the page's rows go from its file straight into the cache.
unsigned cache_from_file(const FaxPageInfo& info, SHORT type) {
    State& s = state();
    if ((!s.cache.is_open() && !s.cache.create(s.doc.total)) ||
        s.cache.begin(s.page, info.width, info.height, true) < 0) {
        message(IDS_NO_SCRATCH);
        return 0;
    }
    const unsigned len = row_bytes(info.width);
    std::vector<uint8_t> band(size_t(kBandRows) * len + 2048, 0);
    unsigned rows = 0;
    FaxPageInfo again{};
    if (OPENPAGEFAXFILE(s.file, SHORT(s.current.page), 0, &again, type) >= 0) {
        SHORT got;
        while (rows < info.height &&
               (got = READBMPFAXFILE(s.file, band.data(), WORD(kBandRows * len), type)) > 0) {
            const unsigned n = std::min(unsigned(got) / len, info.height - rows);
            // A short write sets the count to 0, so the page is not marked as cached below and the
            // caller sees a failure.
            if (s.cache.write(band.data(), n * len) != n * len) {
                message(IDS_WRITE_ERROR);
                rows = 0;
                break;
            }
            rows += n;
        }
        CLOSEPAGEFAXFILE(s.file, type);
    }
    s.cache.end();
    if (rows) {
        s.doc.wanted[s.page - 1] |= PV_CACHED;
        s.doc.applied[s.page - 1] |= PV_CACHED;
    }
    return rows;
}

} // namespace

// Reads the current page into s.page_bits and returns its rows, 0 on failure. If no bitmap can be
// made for it, the rows go to the cache, s.display holds just the size, and paint_from_cache draws
// from there. Otherwise the bits come from the cache if the page was put there, or else from the
// file. s.flags is left describing what is already applied to the bits, which prepare_display
// needs.
unsigned load_page() {
    State& s = state();
    HCURSOR old = SetCursor(LoadCursor(s.instance, "diskread"));
    free_page();
    const SHORT type = SHORT(s.current.type);
    FaxPageInfo info{};
    if (!s.file || OPENPAGEFAXFILE(s.file, SHORT(s.current.page), 0, &info, type) < 0) {
        SetCursor(old);
        return 0;
    }
    // This first opening only fetches the size; reading the rows opens the page again from its
    // start.
    CLOSEPAGEFAXFILE(s.file, type);
    s.info_rec = info;
    const uint16_t wanted = s.doc.wanted[s.page - 1];
    unsigned rows = 0;
    Mono page;
    s.low_memory = false;
    if (info.width && info.height && !make_page(page, info.width, info.height)) {
        message(IDS_LOW_MEMORY);
        s.low_memory = true;
        // paint_from_cache copies rows without scaling, so this mode works at one display pixel
        // for each page pixel.
        s.scale = ScaleDetail;
        rows = (wanted & PV_CACHED) ? info.height : cache_from_file(info, type);
        s.flags = uint16_t(s.doc.wanted[s.page - 1] & ~PV_ORIENTATION);
        // Only the size: the rows stay in the cache.
        s.display = Mono{};
        s.display.width = info.width;
        s.display.height = rows ? info.height : 0;
        update_command_state();
        SetCursor(old);
        return rows;
    }
    if (wanted & PV_CACHED) {
        // Rows as the cache holds them: upright, reversed and mirrored as applied then.
        rows = read_cached_rows(s.page, page);
        // A page cached after mirroring is already mirrored. Recording that here keeps
        // prepare_display from mirroring it a second time.
        s.flags = uint16_t(s.doc.applied[s.page - 1] & (PV_MIRRORED | PV_REVERSED));
    } else if (info.width && info.height &&
               OPENPAGEFAXFILE(s.file, SHORT(s.current.page), 0, &info, type) >= 0) {
        rows = read_file_rows(s.file, type, page);
        CLOSEPAGEFAXFILE(s.file, type);
        s.flags = 0;
    }
    if (rows) s.page_bits = std::move(page);
    SetCursor(old);
    return rows;
}

// Saves the page bitmap in the cache and marks the page as cached instead of edited. On failure
// wanted and applied stay as they were. False as well when there is no bitmap, as in low-memory
// mode.
bool write_page_to_cache(unsigned page) {
    State& s = state();
    if (!s.page_bits.width) return false;
    if (!s.cache.is_open() && !s.cache.create(s.doc.total)) {
        message(IDS_NO_SCRATCH);
        return false;
    }
    const Mono& m = s.page_bits; // held upright
    if (s.cache.begin(page, m.width, m.height, true) < 0) {
        message(IDS_NO_SCRATCH);
        return false;
    }
    bool ok = true;
    HCURSOR old = wait_cursor(0, m.height);
    // A page of 250 rows goes out in bands of 100, 100 and 50. The first short write ends the
    // loop.
    for (unsigned y = 0; y < m.height && ok; y += kBandRows) {
        const unsigned n = std::min(kBandRows, m.height - y);
        const uint32_t bytes = n * m.stride();
        ok = s.cache.write(m.row(y), bytes) == bytes;
        wait_cursor(y + n, m.height);
    }
    SetCursor(old);
    s.cache.end();
    if (!ok) {
        // The edit stays in the page bitmap and is not taken as cached.
        message(IDS_WRITE_ERROR);
        return false;
    }
    uint16_t& w = s.doc.wanted[page - 1];
    w = uint16_t((w | PV_CACHED) & ~PV_EDITED);
    // The orientation is not recorded, because the cached rows are upright; mirroring and reversal
    // are in the bits themselves.
    s.doc.applied[page - 1] = uint16_t(PV_CACHED | (s.flags & (PV_MIRRORED | PV_REVERSED)));
    return true;
}

// Brings the display in line with the wanted state of the page. Mirroring and reversal change
// s.page_bits itself, while scaling and turning only produce s.display or s.grey, so the page bits
// stay upright for editing and caching. Does nothing when no page is loaded.
void prepare_display() {
    State& s = state();
    if (s.open && s.low_memory) {
        s.scroll_x = s.scroll_y = 0;
        set_scroll_ranges();
        InvalidateRect(s.view, nullptr, TRUE);
        return;
    }
    if (!s.open || !s.page_bits.width) return;
    static bool busy = false;
    // A nested call returns at once, so it cannot change the bitmaps while the outer one is still
    // building them.
    if (busy) return;
    busy = true;
    HCURSOR old = wait_cursor(0, 0);
    uint16_t& w = s.doc.wanted[s.page - 1];
    // The exclusive or finds a difference between wanted and applied: set in both or in neither
    // gives 0 and the bits are left alone. Each change marks the bits as edited.
    if ((w ^ s.flags) & PV_MIRRORED) {
        mirror_bits(s.page_bits);
        s.flags = uint16_t((s.flags ^ PV_MIRRORED) | PV_EDITED);
    }
    if ((w ^ s.flags) & PV_REVERSED) {
        invert_bits(s.page_bits);
        s.flags = uint16_t((s.flags ^ PV_REVERSED) | PV_EDITED);
    }
    const int o = w & PV_ORIENTATION;
    s.have_grey = false;
    s.grey = GreyImage{};
    RECT rc{};
    GetClientRect(s.view, &rc);
    DisplayQuery q;
    q.scale = s.scale;
    q.page_w = s.page_bits.width;
    q.page_h = s.page_bits.height;
    q.fine = s.info_rec.page_flags & 1;
    q.turn_ahead = o % 2 == 1;
    q.client_w = rc.right;
    q.client_h = rc.bottom;
    q.scroll_bar = GetSystemMetrics(SM_CXVSCROLL);
    // The bars are judged by the display prepared before this one, as the new size is not known
    // until display_size has answered.
    const bool vbar = s.display.height > unsigned(rc.bottom),
               hbar = s.display.width > unsigned(rc.right);
    q.vbar = vbar;
    q.hbar = hbar;
    if (s.scale == ScaleDetail) {
        s.display = turned(s.page_bits, o);
    } else if (!s.anti_aliased) {
        const Size z = display_size(q);
        // Shrinks first and turns afterwards, so z is a size before turning; q.turn_ahead is set
        // for quarter turns, when o is 1 or 3.
        s.display = turned(shrink(s.page_bits, z.w, z.h), o);
    } else {
        const bool pair = !q.fine && (s.scale == Scale100 || s.scale == Scale75 ||
                                      s.scale == ScaleFitSides || s.scale == ScaleFitPage);
        q.pair_mode = pair;
        q.pass = AntiAliasPass::First;
        const Size f = display_size(q);
        // Anti-aliasing takes two passes: a black and white image is shrunk and turned first, then
        // its actual size goes into the query for the final size, and grey_levels makes the grey
        // picture from it. The second query has to follow the turn, since a quarter turn swaps
        // width and height.
        const Mono first = turned(shrink(s.page_bits, f.w, f.h), o);
        q.pass = AntiAliasPass::Second;
        q.lies_turned = o % 2 == 1;
        q.first_w = first.width;
        q.first_h = first.height;
        const Size z = display_size(q);
        s.grey = grey_levels(first, z.w, z.h, pair, o % 2 == 1);
        s.have_grey = true;
        s.display = Mono{};
        s.display.width = z.w;
        s.display.height = z.h;
    }
    // Set after the display is made, so the orientation in s.flags matches what is shown.
    s.flags = uint16_t((s.flags & ~PV_ORIENTATION) | o);
    make_display_bitmap();
    s.scroll_x = s.scroll_y = 0;
    set_scroll_ranges();
    SetCursor(old);
    busy = false;
}

// Draws h rows of a low-memory page starting at row first. It reads them from the cache into a
// strip bitmap, and the horizontal scroll position is applied when copying to dc. If even the
// strip cannot be allocated, low-memory mode ends and the display is emptied.
void paint_from_cache(HDC dc, int w, int h, int first) {
    State& s = state();
    const unsigned width = s.display.width, len = row_bytes(width);
    Mono strip;
    if (!make_page(strip, width, unsigned(h) + 1)) {
        s.low_memory = false;
        s.display = Mono{};
        message(IDS_NO_CLIENT_MEMORY);
        return;
    }
    if (!s.cache.is_open() || s.cache.begin(s.page, width, s.display.height, false) <= 0) {
        message(IDS_NO_FILE_READ_MEMORY);
        return;
    }
    // Rows above the scroll position are passed over, a band at a time.
    std::vector<uint8_t> skip(size_t(kBandRows) * len);
    // The cache is read in sequence, so reaching row 250 takes reads of 100, 100 and 50 rows whose
    // contents are dropped.
    for (unsigned left = unsigned(first); left > 0;) {
        const unsigned n = std::min(kBandRows, left);
        if (s.cache.read(skip.data(), n * len) != n * len) break;
        left -= n;
    }
    for (unsigned y = 0; y < unsigned(h);) {
        const unsigned n = std::min(kBandRows, unsigned(h) - y);
        const uint32_t got = s.cache.read(strip.row(y), n * len);
        if (!got) break;
        y += got / len;
    }
    s.cache.end();
    HBITMAP bm = CreateBitmap(int(width), h, 1, 1, strip.bits.data());
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bm);
    // When a one-bit bitmap is copied to a colour context, 0 bits take the text colour and 1 bits
    // the background colour, so 0 is black here.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    BitBlt(dc, 0, 0, w, h, mem, s.scroll_x, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bm);
}

// Sets both scroll ranges from the display and the client area, then pulls the positions back
// inside them. With nothing open the sizes count as 0, so ranges and positions become 0.
void set_scroll_ranges() {
    State& s = state();
    if (!s.view) return;
    RECT rc{};
    GetClientRect(s.view, &rc);
    const int dw = s.open ? int(s.display.width) : 0, dh = s.open ? int(s.display.height) : 0;
    // The maximum lets the last row and column come into view.
    SetScrollRange(s.view, SB_HORZ, 0, std::max(0, dw - int(rc.right)), TRUE);
    // Showing or hiding one bar changes the room for the other, so the client area is measured
    // again after each call. A 640 wide display in a 640 wide view needs no horizontal range, but
    // once a vertical bar takes 16 the second horizontal call sets it to 16.
    GetClientRect(s.view, &rc);
    SetScrollRange(s.view, SB_VERT, 0, std::max(0, dh - int(rc.bottom)), TRUE);
    GetClientRect(s.view, &rc);
    SetScrollRange(s.view, SB_HORZ, 0, std::max(0, dw - int(rc.right)), TRUE);
    s.scroll_x = std::min(s.scroll_x, std::max(0, dw - int(rc.right)));
    s.scroll_y = std::min(s.scroll_y, std::max(0, dh - int(rc.bottom)));
    SetScrollPos(s.view, SB_HORZ, s.scroll_x, TRUE);
    SetScrollPos(s.view, SB_VERT, s.scroll_y, TRUE);
}

} // namespace kestro::viewer
