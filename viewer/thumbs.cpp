// The thumbnail grid: one thumbnail control per page of the open document or file, cover pages
// first, in cells of 144 by 168 pixels; keys and clicks move the selection, Enter, Space and a
// double click choose the page.
#include "thumbgrid.h"

#include "handoff.h"
#include "pagewrite.h"
#include "viewer.h"

#include "gdi.h"
#include "kernel.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksimgio.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kestro::viewer {

namespace {

constexpr const char* kClass = "KS_ThumbNailViewClass";
constexpr int kFaxDocumentType = 29;
// Thumbnail control styles and messages.
constexpr DWORD kRaised = 0x4, kSunken = 0x8, kPlain = 0x20;
// These go to the thumbnail controls. The grid window answers its own WM_USER + 1 to WM_USER + 5
// in thumbnail_proc, where the same numbers mean other things.
constexpr UINT kOpenFile = WM_USER + 1, kSetPage = WM_USER + 4, kOpenFaxDoc = WM_USER + 8;
constexpr WORD kBeginDrag = 7, kDoubleClick = 1;

#pragma pack(push, 1)
struct CoverInfo {
    int16_t pages;
    int16_t type;
    char name[81];
};
// One movable block per built grid, held as the "FileInfo" property. It owns page_list, and the
// "PageInfo" property is that same handle again. selected counts from 1 with covers included, and
// 0 means nothing is selected.
struct FileInfo {
    int16_t pages; // covers included
    int16_t selected;
    int16_t columns, rows;
    HGLOBAL page_list;
    DWORD label;
    int16_t type;
    char name[81];
    char cover[81];
    int16_t cover_type;
    int16_t covers;
};
// Entry i describes grid page i + 1, whose control has the id 100 + i.
struct PageInfo {
    HWND child;
    int16_t column, row;
    int16_t type;
    int16_t id;
    HWND label;
};
#pragma pack(pop)
// The layout holds only with byte packing and 2-byte handles: label follows four 2-byte fields and
// a handle, at 10, and cover lies at 10 + 4 + 2 + 81 = 97.
static_assert(sizeof(CoverInfo) == 85);
static_assert(sizeof(FileInfo) == 182);
static_assert(offsetof(FileInfo, label) == 10 && offsetof(FileInfo, cover) == 97);
static_assert(sizeof(PageInfo) == 12);

// Pages the viewer changed since the document opened, as written into a copy of their own.
ThumbnailCopy g_copy;
// Nonzero only while a library loaded by open_thumbnail_view is held, so that the release in
// close_thumbnail_view matches that load.
HINSTANCE g_thumbs_library = 0;

// Keeps a global block locked for the length of a scope. p is null for a zero handle or a failed
// lock, so test the object before use. It must go out of scope before its block is freed.
template <typename T> struct Locked {
    HGLOBAL h;
    T* p;
    explicit Locked(HGLOBAL g) : h(g), p(g ? static_cast<T*>(GlobalLock(g)) : nullptr) {}
    ~Locked() {
        if (p) GlobalUnlock(h);
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

HGLOBAL file_info(HWND grid) {
    return HGLOBAL(GetProp(grid, "FileInfo"));
}

// Empties the grid and may be called again at no cost, since the removed property then yields 0.
// The child handles stand in the page list, so the windows are destroyed first and the blocks
// freed after the locks have ended. The "PageInfo" handle is only removed, because it is freed as
// page_list.
void free_build(HWND grid) {
    RemoveProp(grid, "PageInfo");
    HGLOBAL fi = HGLOBAL(RemoveProp(grid, "FileInfo"));
    if (!fi) return;
    HGLOBAL list = 0;
    if (Locked<FileInfo> f(fi); f) {
        list = f->page_list;
        Locked<PageInfo> pages(list);
        for (int i = 0; pages && i < f->pages; ++i)
            if (IsWindow(pages.p[i].child)) DestroyWindow(pages.p[i].child);
    }
    if (list) GlobalFree(list);
    GlobalFree(fi);
}

// The scroll ranges: as many columns and rows as must be scrolled to bring the last into
// view, so a bar appears also when a single cell does not fit.
int hidden(int cells, int step, int room) {
    // The 8 is the margin before the first cell. Three rows in a height of 400 need 3 * 168 + 8 =
    // 512, so 112 pixels are hidden, which rounds up to one step.
    const int need = cells * step + 8;
    return need > room ? (need - room + step - 1) / step : 0;
}

void set_ranges(HWND grid, int columns, int rows) {
    RECT rc{};
    GetClientRect(grid, &rc);
    // A range of 0 to 0 makes Windows hide the bar, so bars come and go with the need for them.
    SetScrollRange(grid, SB_HORZ, 0, hidden(columns, kCellWidth, rc.right), TRUE);
    SetScrollRange(grid, SB_VERT, 0, hidden(rows, kCellHeight, rc.bottom), TRUE);
}

// The style bits alone change nothing on the screen; the invalidation makes the control repaint
// with its new edge. A zero child is accepted, which lets select pass the result of child_of for
// page 0.
void highlight(HWND child, bool selected) {
    if (!child) return;
    DWORD style = DWORD(GetWindowLong(child, GWL_STYLE));
    style = selected ? (style & ~kRaised) | kSunken : (style & ~kSunken) | kRaised;
    SetWindowLong(child, GWL_STYLE, LONG(style));
    InvalidateRect(child, nullptr, TRUE);
}

HWND child_of(HWND grid, int page) {
    Locked<FileInfo> f(file_info(grid));
    if (!f || page < 1 || page > f->pages) return 0;
    Locked<PageInfo> pages(f->page_list);
    return pages ? pages.p[page - 1].child : 0;
}

// Posted, not sent: code 1 ends thumbnail mode and destroys the grid, which must not happen while
// the grid's own procedure is still running. The low word of lParam carries the page, the high
// word the code, 2 for a new selection and 1 for a chosen page.
void notify(HWND grid, int page, WORD code) {
    PostMessage(GetParent(grid), WM_COMMAND, WPARAM(GetWindowWord(grid, GWW_ID)),
                MAKELONG(page, code));
}

void select(HWND grid, int page) {
    int old = 0, count = 0;
    {
        Locked<FileInfo> f(file_info(grid));
        if (!f) return;
        old = f->selected;
        count = f->pages;
    }
    // A page already selected or out of range changes nothing and sends no notice.
    if (page == old || page < 1 || page > count) return;
    highlight(child_of(grid, old), false);
    highlight(child_of(grid, page), true);
    Locked<FileInfo> f(file_info(grid));
    f->selected = int16_t(page);
    notify(grid, page, 2);
}

// Where a page's thumbnail comes from: the cover file, the viewer's copy of changed pages, the
// file or the document.
void tell_source(HWND child, const FileInfo& f, int index) {
    if (index < f.covers) {
        SendMessage(child, kOpenFile, WPARAM(f.cover_type), LPARAM(f.cover));
        SendMessage(child, kSetPage, WPARAM(index + 1), 0);
    } else if (size_t(index) < g_copy.changed.size() && g_copy.changed[size_t(index)]) {
        SendMessage(child, kOpenFile, FAXFILE_KSX, LPARAM(g_copy.file.c_str()));
        SendMessage(child, kSetPage, WPARAM(index + 1), 0);
    } else if (f.label) {
        SendMessage(child, kOpenFaxDoc, 0, LPARAM(f.label));
        SendMessage(child, kSetPage, WPARAM(index - f.covers + 1), 0);
    } else {
        SendMessage(child, kOpenFile, WPARAM(f.type), LPARAM(f.name));
        SendMessage(child, kSetPage, WPARAM(index - f.covers + 1), 0);
    }
}

// Replaces whatever the grid showed. The old build goes first, so a document or file that cannot
// be opened leaves the grid empty.
void build(HWND grid, DWORD label, const char* file) {
    free_build(grid);
    FileInfo info{};
    // The cover is used up here, even if the build fails later. Each build that should show covers
    // needs its own WM_USER + 5 beforehand.
    if (HGLOBAL ci = HGLOBAL(RemoveProp(grid, "CoverInfo"))) {
        if (Locked<CoverInfo> c(ci); c) {
            info.covers = c->pages;
            info.cover_type = c->type;
            std::memcpy(info.cover, c->name, sizeof info.cover);
        }
        GlobalFree(ci);
    }
    int pages = 0;
    if (label) {
        FaxDocRecord rec{};
        if (GETFAXDOC(label, &rec, grid) != 0) return;
        pages = rec.wPages;
        info.type = kFaxDocumentType;
        std::snprintf(info.name, sizeof info.name, "%s", rec.szName);
    } else {
        if (!file) return;
        const int type = FILETYPE(file);
        FaxFileInfo fi{};
        // Opened only to learn the page count and closed at once; the controls are given the file
        // name.
        FAXFILEHANDLE h = type < 0 ? 0 : OPENFAXFILE(file, 0, &fi, SHORT(type));
        if (!h) return;
        pages = fi.page_count;
        CLOSEFAXFILE(h, SHORT(type));
        info.type = int16_t(type);
        std::snprintf(info.name, sizeof info.name, "%s", file);
    }
    info.label = label;
    info.pages = int16_t(pages + info.covers);
    RECT rc{};
    GetClientRect(grid, &rc);
    // At least one column, or a window narrower than a cell would cause a division by zero below.
    // A width of 500 gives 3 columns, and 10 pages then take (10 + 2) / 3 = 4 rows.
    info.columns = int16_t(std::max(1, int(rc.right) / kCellWidth));
    info.rows = int16_t((info.pages + info.columns - 1) / info.columns);
    // Room for at least one entry, as a block of zero bytes could not be locked. The zero fill
    // matters too: after a failure the cleanup loop takes a zero child as one never made.
    HGLOBAL list = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                               DWORD(sizeof(PageInfo)) * DWORD(std::max<int>(1, info.pages)));
    HGLOBAL fi = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(FileInfo));
    if (!list || !fi) {
        if (list) GlobalFree(list);
        if (fi) GlobalFree(fi);
        return;
    }
    info.page_list = list;
    const HINSTANCE inst = HINSTANCE(GetWindowWord(grid, GWW_HINSTANCE));
    bool ok = true;
    {
        Locked<PageInfo> pi(list);
        for (int i = 0; ok && i < info.pages; ++i) {
            const int c = i % info.columns, r = i / info.columns;
            // Cell 4 of a grid with 3 columns is column 1, row 1, and its control stands at x =
            // 152, y = 176.
            HWND child =
                CreateWindow("KS_ThumbNailView", "", WS_CHILD | WS_VISIBLE | kPlain | kRaised,
                             c * kCellWidth + 8, r * kCellHeight + 8, kThumbWidth, kThumbHeight,
                             grid, HMENU(uintptr_t(100 + i)), inst, nullptr);
            if (!child) {
                ok = false;
                break;
            }
            pi.p[i] = {child,
                       int16_t(c),
                       int16_t(r),
                       int16_t(i < info.covers ? info.cover_type : info.type),
                       int16_t(100 + i),
                       0};
            tell_source(child, info, i);
        }
        if (!ok)
            for (int i = 0; i < info.pages; ++i)
                if (pi.p[i].child) DestroyWindow(pi.p[i].child);
    }
    if (!ok) {
        GlobalFree(list);
        GlobalFree(fi);
        return;
    }
    // The properties are set only once the record is complete. Until then, messages that reach the
    // grid while its controls are being made find no build and are ignored.
    if (Locked<FileInfo> f(fi); f) *f.p = info;
    SetProp(grid, "FileInfo", fi);
    SetProp(grid, "PageInfo", list);
    set_ranges(grid, info.columns, info.rows);
    SetScrollPos(grid, SB_HORZ, 0, TRUE);
    SetScrollPos(grid, SB_VERT, 0, TRUE);
    // With no pages selected stays 0, and keys does nothing.
    if (info.pages) {
        highlight(child_of(grid, 1), true);
        if (Locked<FileInfo> f(fi); f) f->selected = 1;
        notify(grid, 1, 2);
    }
    InvalidateRect(grid, nullptr, TRUE);
}

void resize(HWND grid, int width) {
    Locked<FileInfo> f(file_info(grid));
    if (!f) return;
    const int columns = std::max(1, width / kCellWidth);
    const int rows = (f->pages + columns - 1) / columns;
    // Controls move only when the cell layout changes. The ranges below are set in either case,
    // since a new height alone can alter how many rows are hidden.
    if (columns != f->columns || rows != f->rows) {
        f->columns = int16_t(columns);
        f->rows = int16_t(rows);
        // The cells are laid out anew from the top left.
        SetScrollPos(grid, SB_HORZ, 0, FALSE);
        SetScrollPos(grid, SB_VERT, 0, FALSE);
        Locked<PageInfo> pages(f->page_list);
        for (int i = 0; pages && i < f->pages; ++i) {
            PageInfo& p = pages.p[i];
            p.column = int16_t(i % columns);
            p.row = int16_t(i / columns);
            MoveWindow(p.child, p.column * kCellWidth + 8, p.row * kCellHeight + 8, kThumbWidth,
                       kThumbHeight, TRUE);
        }
    }
    set_ranges(grid, columns, rows);
}

// Positions count whole cells, not pixels, and a page step moves one cell just as a line step
// does. The horizontal bar uses the same code values for left and right. Codes not listed, such as
// the end of scrolling, change nothing.
void scroll(HWND grid, int bar, WPARAM code, int thumb) {
    int16_t lo16 = 0, hi16 = 0;
    GetScrollRange(grid, bar, &lo16, &hi16);
    const int lo = lo16, hi = hi16;
    const int old = GetScrollPos(grid, bar);
    int pos = old;
    switch (code) {
    case SB_LINEUP:
    case SB_PAGEUP:
        --pos;
        break;
    case SB_LINEDOWN:
    case SB_PAGEDOWN:
        ++pos;
        break;
    case SB_TOP:
        pos = lo;
        break;
    case SB_BOTTOM:
        pos = hi;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        pos = thumb;
        break;
    default:
        return;
    }
    pos = std::clamp(pos, lo, hi);
    if (pos == old) return;
    SetScrollPos(grid, bar, pos, TRUE);
    // ScrollWindow carries the child windows along, so no control has to be placed anew. Going
    // from row 1 to row 3 shifts the contents by (1 - 3) * 168 = -336 pixels, that is upwards.
    const int step = bar == SB_VERT ? kCellHeight : kCellWidth;
    if (bar == SB_VERT)
        ScrollWindow(grid, 0, (old - pos) * step, nullptr, nullptr);
    else
        ScrollWindow(grid, (old - pos) * step, 0, nullptr, nullptr);
    UpdateWindow(grid);
}

// The selection wraps round: with 5 pages, Right on page 5 goes to 1 and Left on page 1 goes to 5.
// Up and Down also move by one page, not by one row.
void keys(HWND grid, WPARAM vk) {
    int selected = 0, count = 0;
    {
        Locked<FileInfo> f(file_info(grid));
        if (!f || f->pages == 0) return;
        selected = f->selected;
        count = f->pages;
    }
    switch (vk) {
    case VK_TAB:
    case VK_RIGHT:
    case VK_DOWN:
        select(grid, selected >= count ? 1 : selected + 1);
        break;
    case VK_LEFT:
    case VK_UP:
        select(grid, selected <= 1 ? count : selected - 1);
        break;
    case VK_RETURN:
    case VK_SPACE:
        notify(grid, selected, 1);
        break;
    default:
        break;
    }
}

} // namespace

// The copy is consulted only while a grid is being built, so it must be set before that;
// thumbnails already made keep their source.
void set_thumbnail_copy(ThumbnailCopy copy) {
    g_copy = std::move(copy);
}

LRESULT CALLBACK thumbnail_proc(HWND grid, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_USER + 1:
        build(grid, DWORD(lp), nullptr);
        return 0;
    case WM_USER + 2:
        build(grid, 0, reinterpret_cast<const char*>(lp));
        return 0;
    case WM_USER + 3:
        select(grid, int(wp));
        return 1;
    case WM_USER + 4: {
        Locked<FileInfo> f(file_info(grid));
        return f ? f->selected : 0;
    }
    // Keeps a cover file for the next build and returns 1, or 0 if the file cannot be opened or
    // memory runs out. An earlier cover is replaced only when the new record is ready, so a failed
    // call leaves it in place.
    case WM_USER + 5: {
        const char* name = reinterpret_cast<const char*>(lp);
        const int type = name ? FILETYPE(name) : -1;
        FaxFileInfo fi{};
        FAXFILEHANDLE h = type < 0 ? 0 : OPENFAXFILE(name, 0, &fi, SHORT(type));
        if (!h) return 0;
        CLOSEFAXFILE(h, SHORT(type));
        HGLOBAL ci = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(CoverInfo));
        if (!ci) return 0;
        if (Locked<CoverInfo> c(ci); c) {
            c->pages = int16_t(fi.page_count);
            c->type = int16_t(type);
            std::snprintf(c->name, sizeof c->name, "%s", name);
        }
        if (HGLOBAL old = HGLOBAL(RemoveProp(grid, "CoverInfo"))) GlobalFree(old);
        SetProp(grid, "CoverInfo", ci);
        return 1;
    }
    case WM_COMMAND: {
        // The control ids start at 100, so id 100 is page 1.
        const int page = int(wp) - 99;
        if (HIWORD(lp) == kBeginDrag) {
            select(grid, page);
            // The grid takes the focus so that the key presses that follow reach its WM_KEYDOWN.
            SetFocus(grid);
        } else if (HIWORD(lp) == kDoubleClick) {
            Locked<FileInfo> f(file_info(grid));
            if (f) notify(grid, f->selected, 1);
        }
        return 0;
    }
    case WM_KEYDOWN:
        keys(grid, wp);
        return 0;
    case WM_SIZE:
        resize(grid, LOWORD(lp));
        return 0;
    case WM_VSCROLL:
        scroll(grid, SB_VERT, wp, int16_t(LOWORD(lp)));
        return 0;
    case WM_HSCROLL:
        scroll(grid, SB_HORZ, wp, int16_t(LOWORD(lp)));
        return 0;
    case WM_PAINT: {
        // The thumbnails draw themselves; their pages were set when they were made.
        PAINTSTRUCT ps;
        // The pair is needed although nothing is drawn between: it erases the background and marks
        // the area as painted, without which WM_PAINT would keep coming.
        BeginPaint(grid, &ps);
        EndPaint(grid, &ps);
        return 0;
    }
    // Empties the grid but leaves the window standing, ready for another build;
    // close_thumbnail_view is what destroys it.
    case WM_CLOSE:
        free_build(grid);
        return 0;
    case WM_DESTROY:
        free_build(grid);
        if (HGLOBAL ci = HGLOBAL(RemoveProp(grid, "CoverInfo"))) GlobalFree(ci);
        return 0;
    default:
        return DefWindowProc(grid, msg, wp, lp);
    }
}

// The window goes before the library, because its child controls run the library's code until they
// are destroyed.
void close_thumbnail_view(HWND grid) {
    if (grid) DestroyWindow(grid);
    if (g_thumbs_library) FreeLibrary(g_thumbs_library);
    g_thumbs_library = 0;
}

HWND open_thumbnail_view(HWND parent, HINSTANCE instance, DWORD label, const char* file,
                         const char* cover) {
    WNDCLASS wc{};
    // The thumbnail control's library, while the grid lives, when no dialog of the suite has
    // loaded it yet.
    if (!GetClassInfo(0, "KS_ThumbNailView", &wc) && !g_thumbs_library) {
        g_thumbs_library = LoadLibrary("KSTHUMBS.DLL");
        // 16-bit LoadLibrary reports failure with values below 32, which must not be kept and
        // later freed as a handle.
        if (uintptr_t(g_thumbs_library) < 32) g_thumbs_library = 0;
    }
    if (!GetClassInfo(instance, kClass, &wc)) {
        wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = TNVVIEWPROC;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(0, IDC_ARROW);
        wc.hbrBackground = HBRUSH(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = kClass;
        if (!RegisterClass(&wc)) return 0;
    }
    RECT rc{};
    GetClientRect(parent, &rc);
    HWND grid = CreateWindow(
        kClass, "Thumbnail View",
        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_HSCROLL | WS_VSCROLL, 0, 0,
        rc.right, rc.bottom, parent, HMENU(uintptr_t(kGridId)), instance, nullptr);
    if (!grid) return 0;
    // The cover must come before the build message, which takes it up. The result of the build is
    // not checked: a nonzero return means that the window exists, not that it holds pages.
    if (cover && *cover) SendMessage(grid, WM_USER + 5, 0, LPARAM(cover));
    if (label)
        SendMessage(grid, WM_USER + 1, 0, LPARAM(label));
    else
        SendMessage(grid, WM_USER + 2, 0, LPARAM(file));
    return grid;
}

} // namespace kestro::viewer

EXPORT LRESULT CALLBACK TNVVIEWPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return kestro::viewer::thumbnail_proc(hwnd, msg, wp, lp);
}

namespace kestro::viewer {

namespace {

// The viewer's tool, hooks and cursor from before thumbnail mode, stored on entry once the grid
// exists and put back by both ways out.
struct SavedTools {
    Tool tool = Tool::Pointer;
    ToolHooks hooks;
    HCURSOR cursor = 0;
} g_saved;

// Deletes the copy and the thumbnail file that goes with it. Callers close the grid first, so no
// control is still showing pages from it. Without a copy nothing is deleted.
void drop_copy() {
    if (!g_copy.file.empty()) {
        dos::delete_file(g_copy.file);
        dos::delete_file(thumbnail_name(g_copy.file));
    }
    set_thumbnail_copy({});
}

// The changed pages into a file of their own, named freely in the document directory.
void make_copy() {
    State& s = state();
    const Document& d = s.doc;
    ThumbnailCopy copy;
    copy.changed.resize(d.total);
    bool any = false;
    // The loop does not stop at the first changed page, since every flag must be filled in for
    // tell_source.
    for (unsigned i = 0; i < d.total; ++i)
        any |= (copy.changed[i] = page_changed(d.wanted[i]));
    if (!any) return;
    char dir[81] = "";
    GETKSPROFILEITEM(dir, 442, 80);
    // Takes the first number from 000 to 999 for which neither the file nor its thumbnail file
    // exists, as drop_copy later deletes both. The directory is joined to the name as it stands,
    // with no separator added. If all are taken there is no copy, and the thumbnails show the
    // pages without their changes.
    for (unsigned n = 0; n < 1000 && copy.file.empty(); ++n) {
        char name[20];
        std::snprintf(name, sizeof name, "THUMB%03u.KSX", n);
        const std::string path = std::string(dir) + name;
        if (!dos::file_exists(path) && !dos::file_exists(thumbnail_name(path))) copy.file = path;
    }
    if (copy.file.empty()) return;
    if (!write_pages(copy.file, FAXFILE_KSX, 1, d.total, false, true)) {
        dos::delete_file(copy.file);
        return;
    }
    set_thumbnail_copy(std::move(copy));
}

void show_chosen(unsigned page) {
    State& s = state();
    // A page out of range, such as the 0 an empty grid reports, leaves the viewer on its present
    // page.
    if (page >= 1 && page <= s.doc.total) s.page = page;
    PageFile f;
    if (!find_page_file(s.page, f)) return;
    if (f.path != s.current.path || f.type != s.current.type) {
        if (!open_page_file(f)) return;
    } else {
        s.current = f;
    }
    PostMessage(s.main, WM_COMMAND, 5080, 0);
}

} // namespace

void toggle_thumbnail_mode(LPARAM lp) {
    State& s = state();
    if (s.thumbnails) {
        // With lp 1 the viewer returns to the page it had before; otherwise the grid is asked for
        // its selection, which has to happen before it is destroyed.
        const unsigned page =
            lp == 1 ? s.page : unsigned(SendMessage(s.thumbnails, WM_USER + 4, 0, 0));
        close_thumbnail_view(s.thumbnails);
        s.thumbnails = 0;
        drop_copy();
        s.tool = g_saved.tool;
        s.hooks = g_saved.hooks;
        s.cursor = g_saved.cursor;
        show_chosen(page);
        update_command_state();
        return;
    }
    if (!s.open) return;
    if (s.hooks.Finish) s.hooks.Finish();
    Document& d = s.doc;
    // An edited page is stored before free_page lets it go. If that fails, the mode is not entered
    // and the page stays as it is.
    if (s.page && (d.wanted[s.page - 1] & PV_EDITED) && !write_page_to_cache(s.page)) return;
    make_copy();
    free_page();
    // Hidden before the grid is made, because the grid takes its size from the view's client area,
    // which the bars would reduce.
    ShowScrollBar(s.view, SB_BOTH, FALSE);
    const char* cover = d.covers ? d.cover.c_str() : nullptr;
    s.thumbnails = open_thumbnail_view(s.view, s.instance, d.label, d.file.c_str(), cover);
    // The tools have not been touched yet, so dropping the copy and showing the page again is
    // enough to return to the normal view.
    if (!s.thumbnails) {
        drop_copy();
        show_chosen(s.page);
        update_command_state();
        return;
    }
    g_saved = {s.tool, s.hooks, s.cursor};
    s.tool = Tool::None;
    s.hooks = ToolHooks{};
    s.cursor = LoadCursor(0, IDC_ARROW);
    update_command_state();
}

void thumbnail_notice(LPARAM lp) {
    State& s = state();
    // Notices are posted and may arrive after the grid has closed; they are then dropped.
    if (!s.thumbnails) return;
    const unsigned page = LOWORD(lp);
    if (HIWORD(lp) == 2) {
        char t[80];
        // The resource string serves as the format and must take two int values, the page and the
        // total.
        std::snprintf(t, sizeof t, text(IDS_PAGE_OF).c_str(), int(page), int(s.doc.total));
        if (s.page_pane) SetWindowText(s.page_pane, t);
    } else if (HIWORD(lp) == 1) {
        // The page is read from the grid's selection, not from the notice.
        toggle_thumbnail_mode(0);
    }
}

// Leaves the mode as toggle_thumbnail_mode does, but shows no page and does not refresh the
// commands, since the document is being closed.
void end_thumbnail_mode() {
    State& s = state();
    if (!s.thumbnails) return;
    close_thumbnail_view(s.thumbnails);
    s.thumbnails = 0;
    drop_copy();
    s.tool = g_saved.tool;
    s.hooks = g_saved.hooks;
    s.cursor = g_saved.cursor;
}

} // namespace kestro::viewer
