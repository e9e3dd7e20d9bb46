// The page context of a view: thumbnail bitmaps loaded from thumbnail files or from the pages
// of a fax document, the current page, and the painting of the view.
#include "thumbs.h"

#include "ksdocdb.h"
#include "ksimgio.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace ksthumbs {

namespace {

constexpr const char* kFolder = "TnvFolder";
// A page of this size or more is refused, so the largest one accepted has 32767 bytes.
constexpr LONG kMaxPageBytes = 32768;

// A locked folder, unlocked when it goes.
class FolderLock {
  public:
    // A null handle or a failed lock gives an object that tests false, and its destructor then
    // unlocks nothing. Test it before using the arrow wherever the lock can fail.
    explicit FolderLock(HGLOBAL h)
        : h_(h), f_(h ? static_cast<TnvFolder*>(GlobalLock(h)) : nullptr) {}
    ~FolderLock() {
        if (f_) GlobalUnlock(h_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    TnvFolder* operator->() const { return f_; }
    explicit operator bool() const { return f_ != nullptr; }

  private:
    HGLOBAL h_;
    TnvFolder* f_;
};

HGLOBAL folder_of(HWND view) {
    return HGLOBAL(GetProp(view, kFolder));
}

// Walks all slots and not just those up to total, because an open that failed leaves pages beyond
// total. Cleared slots cannot be freed a second time.
void free_pages(TnvFolder& f) {
    for (HGLOBAL& p : f.page) {
        if (p) GlobalFree(p);
        p = 0;
    }
}

// An open thumbnail file, closed when it goes.
class TnvFile {
  public:
    TnvFile() = default;
    ~TnvFile() { close(); }
    TnvFile(const TnvFile&) = delete;
    TnvFile& operator=(const TnvFile&) = delete;
    // Only a thumbnail file: a KSX file with the thumbnail flag.
    bool open(const std::string& name) {
        // Lets one object serve several files in turn, without leaving the previous one open.
        close();
        FaxFileInfo info{};
        h_ = OPENKSXFILE(name.c_str(), FAXOPEN_READ, &info);
        // A KSX file without the flag opens well enough but holds ordinary fax pages. Closing it
        // sets the handle to 0, so the caller sees a failed open.
        if (h_ && !(info.header_flags & KSXHDR_THUMBNAIL)) close();
        pages_ = h_ ? info.page_count : 0;
        return h_ != 0;
    }
    void close() {
        if (h_) CLOSEKSXFILE(h_);
        h_ = 0;
    }
    FAXFILEHANDLE handle() const { return h_; }
    int pages() const { return pages_; }

  private:
    FAXFILEHANDLE h_ = 0;
    int pages_ = 0;
};

// Bytes in one row of a one-bit bitmap, padded to 16 bits as CreateBitmap expects: width 16 gives
// 2, width 17 gives 4, width 108 gives 14.
int row_bytes(int width) {
    return (width + 15) / 16 * 2;
}

// Loads page `page` of an open thumbnail file into slot n (1-based), freeing what it held.
int16_t load_page(TnvFolder& f, int n, FAXFILEHANDLE file, int page) {
    FaxPageInfo info{};
    LONG size = OPENPAGEKSXFILE(file, int16_t(page), 0, &info);
    // A page that did not open must not be closed, so this is the one early return; later failures
    // run on to CLOSEPAGEKSXFILE.
    if (size < 0) return TNV_CANNOTREAD;
    int16_t rc = 0;
    // The bitmap is made from the stored rows: the page must hold them all.
    if (size >= kMaxPageBytes || info.page_kind != KSXKIND_THUMBNAIL ||
        LONG(row_bytes(info.width)) * info.height > size) {
        // A page 108 x 50 needs 14 * 50 = 700 bytes. With 699 stored, CreateBitmap in draw_page
        // would read past the end of the block. The product is taken as LONG, and its largest
        // value, 8192 * 65535, still fits.
        rc = TNV_CANNOTREAD;
    } else if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, DWORD(size + 4))) {
        // Layout of a page block: width and height as two WORDs, then the rows from byte 4.
        // draw_page reads it the same way.
        auto* p = static_cast<BYTE*>(GlobalLock(block));
        if (size > 0 && READKSXFILE(file, p + 4, size) != size) {
            rc = TNV_CANNOTREAD;
        } else {
            std::memcpy(p, &info.width, 2);
            std::memcpy(p + 2, &info.height, 2);
        }
        GlobalUnlock(block);
        if (rc) {
            GlobalFree(block);
        } else {
            // The old page is freed only once the new one is complete, so a failed replacement
            // leaves the slot as it was.
            if (f.page[n - 1]) GlobalFree(f.page[n - 1]);
            f.page[n - 1] = block;
        }
    } else {
        rc = TNV_NOMEMORY;
    }
    CLOSEPAGEKSXFILE(file);
    return rc;
}

// Loads a page into the slot after those held and the `loaded` ones of this open.
int16_t append_page(TnvFolder& f, int16_t& loaded, FAXFILEHANDLE file, int page) {
    // total does not change until finish_open, so the pages of this open are counted apart: with 3
    // held and 2 loaded, the next goes into slot 6.
    int slot = f.total + loaded + 1;
    if (slot > TNV_MAX_PAGES) return TNV_NOMEMORY;
    int16_t rc = load_page(f, slot, file, page);
    if (!rc) ++loaded;
    return rc;
}

// The view's folder, or a new one (made = true).
HGLOBAL take_folder(HWND view, bool& made) {
    made = false;
    // A view that already has a folder keeps it, which is why opening a second file or document
    // appends its pages.
    if (HGLOBAL h = folder_of(view)) return h;
    made = true;
    // Zero-filled, so total and current start at 0 and the empty slots are null, as free_pages and
    // load_page need. The folder is not yet attached to the view; finish_open does that.
    return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(TnvFolder));
}

void drop_folder(HWND view, HGLOBAL h, bool made) {
    if (made) {
        // A new folder is no property of the view yet, so it is freed directly. The lock ends with
        // the if statement, before GlobalFree.
        if (FolderLock f{h}) free_pages(*f.operator->());
        GlobalFree(h);
    } else {
        // A folder the view already had goes with its property, so the view is not left with a
        // handle to freed memory. Its earlier pages are lost as well.
        CLOSETNVCONTEXT(view);
    }
}

// The end of every open: a failure or an empty folder drops it all, else it is kept.
int16_t finish_open(HWND view, HGLOBAL h, bool made, int16_t rc, int16_t loaded, int16_t* total) {
    int16_t held = 0;
    if (!rc) {
        // The inner block ends the lock before the folder may be freed or attached below.
        FolderLock f{h};
        f->total = int16_t(f->total + loaded);
        held = f->total;
    }
    if (rc || held <= 0) {
        drop_folder(view, h, made);
        // The caller's total is then 0, also when the view held pages before this open.
        held = 0;
    } else if (!SetProp(view, kFolder, HANDLE(h))) {
        drop_folder(view, h, made);
        held = 0;
        rc = TNV_NOPROP;
    }
    if (total) *total = held;
    return rc;
}

bool exists(const std::string& path) {
    OFSTRUCT of{};
    // OF_EXIST opens the file and closes it again, so no handle is left to close.
    return OpenFile(path.c_str(), &of, OF_EXIST) != HFILE_ERROR;
}

// Opens the thumbnail file of a page file, making it first when it cannot be opened.
int16_t open_thumbnails(TnvFile& file, const std::string& page_file, int16_t type) {
    std::string tnv = tnv_name(page_file);
    // A thumbnail file that opens is used as it stands, without comparing it with the page file.
    // Making one is the slow path.
    if (file.open(tnv)) return 0;
    if (FAX2TNVFILE(page_file.c_str(), tnv.c_str(), type) != 0) return TNV_CANNOTREAD;
    // The file was made but does not open as a thumbnail file, which gets a code of its own.
    return file.open(tnv) ? 0 : TNV_FAILED;
}

// Answers the page that was current before, or an error code. A result of 0 means that no page was
// current yet.
int16_t set_page(HWND view, int page, bool relative) {
    HGLOBAL h = folder_of(view);
    if (!h) return TNV_NOFOLDER;
    FolderLock f{h};
    if (!f) return TNV_NOPROP;
    // The sum is an int, so a large step cannot wrap round into the valid range. From page 2 a
    // step of -1 gives 1; a step of -2 gives 0 and is refused with the current page unchanged.
    int want = relative ? f->current + page : page;
    if (want < 1 || want > f->total) return TNV_BADPAGE;
    int16_t before = f->current;
    f->current = int16_t(want);
    return before;
}

void draw_frame(HDC dc, const RECT& rc, bool raised, int width) {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    HBRUSH light = raised ? white : grey, dark = raised ? grey : white;
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // Draws one ring per step inwards and stops where opposite sides meet: a view 3 pixels high
    // gets at most two rings, whatever the width asked for.
    for (int i = 0; i < width && 2 * i < w && 2 * i < h; ++i) {
        auto fill = [&](int l, int t, int r, int b, HBRUSH br) {
            RECT x{int16_t(rc.left + l), int16_t(rc.top + t), int16_t(rc.left + r),
                   int16_t(rc.top + b)};
            FillRect(dc, &x, br);
        };
        fill(i, i, w - i, i + 1, light);
        fill(i, i, i + 1, h - i, light);
        // The dark sides come after the light ones, so they own the two corners that both cover,
        // bottom left and top right.
        fill(i, h - 1 - i, w - i, h - i, dark);
        fill(w - 1 - i, i, w - i, h - i, dark);
    }
    DeleteObject(white);
    DeleteObject(grey);
}

void draw_text(HWND view, HDC dc, const RECT& rc) {
    char text[100] = {0};
    GetWindowText(view, text, sizeof text);
    RECT box = rc;
    // Measures only: DT_CALCRECT sets the box to the wrapped text's height and draws nothing.
    DrawText(dc, text, -1, &box, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
    int h = box.bottom - box.top;
    RECT place = rc;
    // Text 60 high in a view 200 high starts 70 down. Text taller than the view starts at the top,
    // so its beginning stays visible.
    place.top = int16_t(rc.top + std::max(0, (rc.bottom - rc.top - h) / 2));
    int old = SetBkMode(dc, TRANSPARENT);
    DrawText(dc, text, -1, &place, DT_CENTER | DT_WORDBREAK);
    SetBkMode(dc, old);
}

// Paints the current page centred; false when its bitmap cannot be made.
bool draw_page(HDC dc, const RECT& rc, HGLOBAL page) {
    const auto* p = static_cast<const BYTE*>(GlobalLock(page));
    // The slot had a handle, so a failed lock means the page's memory is gone. This call does not
    // return: the program that owns the view ends.
    if (!p) assertion_failed("lpPage != NULL", "tnvcntxt.c", 388);
    WORD width, height;
    std::memcpy(&width, p, 2);
    std::memcpy(&height, p + 2, 2);
    // CreateBitmap copies the bits, so the page can be unlocked at once. A zero width or height is
    // kept from it and makes the function answer false.
    HBITMAP bm = width && height ? CreateBitmap(width, height, 1, 1, p + 4) : 0;
    GlobalUnlock(page);
    if (!bm) return false;
    HDC mem = CreateCompatibleDC(dc);
    SetMapMode(mem, GetMapMode(dc));
    HGDIOBJ old = SelectObject(mem, bm);
    // A page wider or higher than the view starts at the left or top edge and is cut off at the
    // other side.
    int x = std::max(0, (rc.right - rc.left - width) / 2);
    int y = std::max(0, (rc.bottom - rc.top - height) / 2);
    // From a one-bit source, set bits take the target's background colour and clear bits its text
    // colour. With the defaults of a fresh DC that is white and black.
    BitBlt(dc, rc.left + x, rc.top + y, width, height, mem, 0, 0, SRCCOPY);
    // The bitmap has to leave the DC before it is deleted, as GDI does not delete a selected one.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bm);
    return true;
}

} // namespace

} // namespace ksthumbs

using namespace ksthumbs;

EXPORT int16_t OPENTNVCONTEXT(HWND view, LPCSTR name, int16_t* total) {
    bool made = false;
    HGLOBAL h = take_folder(view, made);
    if (!h) return TNV_NOMEMORY;
    TnvFile file;
    if (!name || !file.open(name)) {
        // When the file does not open, a folder the view already had stays with its pages and its
        // total. A failure while loading pages, by contrast, drops everything in finish_open.
        if (made) GlobalFree(h);
        if (total) *total = made ? 0 : GETTOTALPAGESTNVCONTEXT(view);
        return TNV_CANNOTOPEN;
    }
    int16_t rc = 0, loaded = 0;
    {
        // The folder stays locked while its slots are filled and is unlocked before finish_open,
        // which may free it.
        FolderLock f{h};
        for (int page = 1; page <= file.pages() && !rc; ++page) {
            rc = append_page(*f.operator->(), loaded, file.handle(), page);
        }
    }
    file.close();
    return finish_open(view, h, made, rc, loaded, total);
}

EXPORT int16_t OPENFAXDOCTNVCONTEXT(HWND view, DWORD label, int16_t* total) {
    FaxDocRecord doc{};
    // Checked before the folder is touched, so an unknown or empty document leaves the view's
    // pages alone.
    if (GETFAXDOC(label, &doc, view) != 0 || doc.wPages == 0 || doc.wDocs == 0) {
        if (total) *total = 0;
        return TNV_FAILED;
    }
    bool made = false;
    HGLOBAL h = take_folder(view, made);
    if (!h) return TNV_NOMEMORY;
    // Thumbnails may have to be made first, which takes time. The loop below leaves by break and
    // not by return, so the old cursor comes back on every path.
    HCURSOR cursor = SetCursor(LoadCursor(0, IDC_WAIT));
    int16_t rc = 0, loaded = 0;
    {
        FolderLock f{h};
        TnvFile file;
        std::string previous;
        for (int page = 1; page <= doc.wPages && !rc; ++page) {
            char path[81] = {0};
            int16_t in_file = 0, type = 0;
            if (GETFAXPAGEFILE(label, int16_t(page), &in_file, &type, path, view) != 0 ||
                !exists(path)) {
                rc = TNV_CANNOTREAD;
                break;
            }
            // Successive pages of one file share one open: three pages of A.TIF open its thumbnail
            // file once. DOS names ignore case, so the comparison does too.
            if (previous.empty() || strcasecmp(previous.c_str(), path) != 0) {
                file.close();
                previous = path;
                if ((rc = open_thumbnails(file, path, type))) break;
            }
            // in_file is the page's number within its own file. For a document of two 3-page
            // files, page 4 is page 1 of the second file.
            rc = append_page(*f.operator->(), loaded, file.handle(), in_file);
        }
    }
    SetCursor(cursor);
    return finish_open(view, h, made, rc, loaded, total);
}

EXPORT int16_t CLOSETNVCONTEXT(HWND view) {
    // The property goes before the memory, so nothing can find the folder once it is being freed.
    // A second call answers TNV_NOFOLDER.
    HGLOBAL h = HGLOBAL(RemoveProp(view, "TnvFolder"));
    if (!h) return TNV_NOFOLDER;
    if (FolderLock f{h}) free_pages(*f.operator->());
    GlobalFree(h);
    return 0;
}

EXPORT int16_t SETPAGETNVCONTEXT(HWND view, int16_t page) {
    return set_page(view, page, false);
}

EXPORT int16_t SETRELATIVEPAGETNVCONTEXT(HWND view, int16_t delta) {
    return set_page(view, delta, true);
}

EXPORT int16_t GETCURRENTPAGETNVCONTEXT(HWND view) {
    HGLOBAL h = folder_of(view);
    if (!h) return TNV_NOFOLDER;
    FolderLock f{h};
    return f ? f->current : TNV_FAILED;
}

EXPORT int16_t GETTOTALPAGESTNVCONTEXT(HWND view) {
    HGLOBAL h = folder_of(view);
    if (!h) return TNV_NOFOLDER;
    FolderLock f{h};
    return f ? f->total : TNV_FAILED;
}

EXPORT int16_t UPDATEDISPLAYTNVCONTEXT(HWND view, int16_t raised, int16_t width) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(view, &ps);
    if (!dc) return TNV_FAILED;
    RECT rc;
    GetClientRect(view, &rc);
    int16_t result = 0;
    HGLOBAL h = folder_of(view);
    HGLOBAL page = 0;
    if (h) {
        FolderLock f{h};
        // With pages loaded but none current, current is 0 and page stays null, so the window text
        // is painted while the result is still 0.
        if (f && f->current >= 1 && f->current <= f->total) page = f->page[f->current - 1];
    } else {
        result = TNV_NOFOLDER;
    }
    if (page) {
        if (!draw_page(dc, rc, page)) result = TNV_FAILED;
    } else {
        draw_text(view, dc, rc);
    }
    // The frame comes last, so it lies over a page that reaches the edges. A width of 0 stands for
    // the default of 2.
    draw_frame(dc, rc, raised != 0, width ? width : 2);
    EndPaint(view, &ps);
    return result;
}

EXPORT int16_t REPLACEFILEPAGETNVCONTEXT(HWND view, int16_t slot, LPCSTR name, int16_t page) {
    HGLOBAL h = folder_of(view);
    if (!h) return TNV_FAILED;
    FolderLock f{h};
    if (!f) return TNV_FAILED;
    // Only a slot that already holds a page can be replaced; this call never makes the folder
    // longer.
    if (slot < 1 || slot > f->total) return TNV_BADPAGE;
    TnvFile file;
    if (!name || !file.open(name)) return TNV_CANNOTOPEN;
    return load_page(*f.operator->(), slot, file.handle(), page);
}

EXPORT int16_t REPLACEFAXPAGETNVCONTEXT(HWND view, int16_t slot, DWORD label, int16_t page) {
    HGLOBAL h = folder_of(view);
    if (!h) return TNV_FAILED;
    FolderLock f{h};
    if (!f) return TNV_FAILED;
    if (slot < 1 || slot > f->total) return TNV_BADPAGE;
    char path[81] = {0};
    int16_t in_file = 0, type = 0;
    if (GETFAXPAGEFILE(label, page, &in_file, &type, path, view) != 0) return TNV_FAILED;
    if (!exists(path)) return TNV_CANNOTREAD;
    TnvFile file;
    // Unlike the replacement from a named file, this one makes the thumbnail file when it cannot
    // be opened.
    if (int16_t rc = open_thumbnails(file, path, type)) return rc;
    return load_page(*f.operator->(), slot, file.handle(), in_file);
}

EXPORT int16_t ADDFAXDOCKSTHUMBS(HWND view, DWORD label) {
    // Pages are appended to those the view has. The caller learns only the result code, as no
    // total is asked for.
    return OPENFAXDOCTNVCONTEXT(view, label, nullptr);
}

EXPORT int16_t ADDFAXFILEKSTHUMBS(HWND view, LPCSTR name) {
    return OPENTNVCONTEXT(view, name, nullptr);
}

EXPORT int16_t REPLACEFAXPAGEKSTHUMBS(HWND view, int16_t slot, DWORD label, int16_t page) {
    return REPLACEFAXPAGETNVCONTEXT(view, slot, label, page);
}

EXPORT int16_t REPLACEFILEPAGEKSTHUMBS(HWND view, int16_t slot, LPCSTR fax_file, int16_t page) {
    if (!fax_file || std::strlen(fax_file) > 80) return TNV_CANNOTOPEN;
    // Takes the fax file's name but reads the thumbnail file beside it, which has to exist
    // already.
    return REPLACEFILEPAGETNVCONTEXT(view, slot, tnv_name(fax_file).c_str(), page);
}
