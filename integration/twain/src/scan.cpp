// KSTWAIN's exports: scanning into a new fax document, choosing the source, writing scanned
// images as KSX pages or BMP files.
#include "internal.h"

#include "commdlg.h"
#include "controls.h"
#include "kernel.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "task.h"
#include "user.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace kestro::twain {
namespace {

// Turns images from a TWAIN source into the pages of a new fax document, or hands one image to the
// caller. TWAINACQUIRE loops over page turns: open and enable the source, wait in a message loop
// for an image, close the source and append what arrived through SAVEIMAGEFILE. The open page file
// and the document record are globals, so successive calls add to one file and the name dialog
// edits the same record. The page file is closed before the document is validated.
constexpr int kNameEdit = 500;
// A fax row is 1728 pixels at one bit each, and 1728 / 8 = 216.
constexpr WORD kRowBytes = 216;
// The result of a write is compared as a SHORT: 50 rows make 10800 bytes, while more than 151 rows
// would pass 32767.
constexpr int kBlockRows = 50;

// One scan at a time in the whole desktop; the flag belongs to the task that set it.
HTASK g_busy = 0;

struct Busy {
    Busy() { g_busy = kestro::task::current(); }
    ~Busy() { g_busy = 0; }
};

// Survives between SAVEIMAGEFILE calls: file is 0 until the first page creates it, and next is the
// 1-based number of the page to write.
struct PageWriter {
    FAXFILEHANDLE file = 0;
    SHORT next = 1;
} g_pages;

// Shared by acquire and SAVEFAXINFODLGPROC, since the dialog is opened with no parameter that
// could carry the record.
FaxDocRecord g_doc{};

// The flag of a task that ended without clearing it.
void watch_tasks() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    kestro::task::on_task_exit([](HTASK t) {
        if (t == g_busy) g_busy = 0;
    });
}

void close_page_file() {
    if (g_pages.file) CLOSEKSXFILE(g_pages.file);
    g_pages = PageWriter{};
}

// The file name counts for the first page alone; with a file open, later pages go into that one
// whatever name is given. A failure closes the file, so the next call would create it anew from
// page 1.
bool append_page(HGLOBAL image, LPCSTR file) {
    if (!g_pages.file) {
        FaxFileInfo info{'0', 0, KSXHDR_FINE};
        g_pages.file = OPENKSXFILE(file, FAXOPEN_CREATE, &info);
        g_pages.next = 1;
        if (!g_pages.file) return false;
    }
    const void* p = GlobalLock(image);
    Dib dib;
    const bool ok_dib = p && parse_dib(static_cast<const uint8_t*>(p), GlobalSize(image), dib);
    std::vector<uint8_t> rows;
    if (ok_dib) rows = fax_rows(dib);
    if (p) GlobalUnlock(image);
    bool ok = ok_dib;
    if (ok) {
        FaxPageInfo page{1728, WORD(dib.height), KSXPAGE_FINE, KSXKIND_FAX};
        ok = OPENPAGEKSXFILE(g_pages.file, g_pages.next, T4_WHITEONE, &page) == 0;
        // Rows go out in bands of 50 with a shorter last one: a height of 120 is written as 10800,
        // 10800 and 4320 bytes. A short write ends the loop.
        for (int y = 0; ok && y < dib.height; y += kBlockRows) {
            const int n = std::min(kBlockRows, dib.height - y);
            const WORD bytes = WORD(n * kRowBytes);
            ok = WRITEBMPKSXFILE(g_pages.file, rows.data() + size_t(y) * kRowBytes, bytes) ==
                 SHORT(bytes);
        }
        if (CLOSEPAGEKSXFILE(g_pages.file) != 0) ok = false;
    }
    if (!ok) {
        close_page_file();
        return false;
    }
    ++g_pages.next;
    return true;
}

bool write_bmp(HGLOBAL image, LPCSTR file) {
    const auto* p = static_cast<const uint8_t*>(GlobalLock(image));
    const size_t size = GlobalSize(image);
    Dib dib;
    if (!p || !parse_dib(p, size, dib)) {
        if (p) GlobalUnlock(image);
        return false;
    }
    // A 12-byte header is followed by 3-byte colours, a longer one by 4-byte colours. Two colours
    // put the pixels at 14 + 12 + 6 = 32 or 14 + 40 + 8 = 62.
    const size_t entry = dib.header == 12 ? 3 : 4;
    const size_t offset = 14 + dib.header + dib.table.size() * entry;
    uint8_t head[14] = {'B', 'M'};
    const DWORD file_size = DWORD(size + 14);
    for (int i = 0; i < 4; ++i) {
        head[2 + i] = uint8_t(file_size >> (8 * i));
        head[10 + i] = uint8_t(DWORD(offset) >> (8 * i));
    }
    OFSTRUCT of{};
    HFILE f = OpenFile(file, &of, OF_CREATE | OF_WRITE);
    bool ok = f != HFILE_ERROR && _lwrite(f, head, 14) == 14;
    for (size_t at = 0; ok && at < size; at += 16384) {
        const UINT n = UINT(std::min<size_t>(16384, size - at));
        ok = _lwrite(f, p + at, n) == n;
    }
    if (f != HFILE_ERROR) _lclose(f);
    GlobalUnlock(image);
    if (!ok) OpenFile(file, &of, OF_DELETE);
    return ok;
}

// Waits for the page's image; 0 when there is none (the scan ends), kQuit on WM_QUIT.
constexpr LONG kQuit = -1;
LONG wait_for_image() {
    MSG msg;
    for (;;) {
        // GetMessage gives 0 for WM_QUIT and takes it off the queue, so acquire has to post it
        // again.
        if (!GetMessage(&msg, 0, 0, 0)) return kQuit;
        if (msg.message == ScanImageMessage) return LONG(msg.wParam);
        // The source sees each message before the normal dispatch, and one it takes must not be
        // dispatched too. If it has closed with transfer_done set, the loop goes on until
        // ScanImageMessage comes.
        if (offer_message(msg)) {
            // The user closed the source's dialog without an image.
            if (!link().source_open && !link().transfer_done) return 0;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// Images still queued for the window (several pending transfers): each one a page, none lost.
std::vector<HGLOBAL> queued_images(HWND window) {
    std::vector<HGLOBAL> out;
    MSG msg;
    while (PeekMessage(&msg, window, ScanImageMessage, ScanImageMessage, PM_REMOVE | PM_NOYIELD))
        if (msg.wParam) out.push_back(HGLOBAL(msg.wParam));
    return out;
}

// The page file is closed first, because the path may be the file that is still open. An empty
// path, as in a scan without a buffer, deletes nothing.
void drop_reserved(LPCSTR path) {
    close_page_file();
    if (path && path[0]) kestro::dos::delete_file(path);
}

int name_dialog(HWND window) {
    return DialogBoxParam(instance(), "SaveFaxInfo", window, DLGPROC(SAVEFAXINFODLGPROC), 0);
}

// With a buffer, the result is the label of the committed document and the buffer ends up holding
// its name. Without one, the result is the handle of the first image, which the caller then owns
// and frees. Zero stands for a cancelled or failed scan in both modes.
LONG acquire(HWND window, LPSTR buffer) {
    if (buffer) {
        std::memset(&g_doc, 0, sizeof g_doc);
        if (CREATEFAXDOC(&g_doc, buffer, window) != 0) {
            MessageBox(window, text(207).c_str(), nullptr, MB_OK | MB_ICONSTOP);
            return 0;
        }
        std::snprintf(g_doc.szName, sizeof g_doc.szName, "%s", text(31).c_str());
    }
    const std::string path = buffer ? buffer : "";
    close_page_file(); // a page file left open would take this scan's pages
    close_manager();   // left open by a scan whose task was ended
    if (!open_manager(window)) return 0;
    WORD pages = 0;
    for (;;) {
        // Reset for each turn: a value left true by the page before would keep wait_for_image
        // waiting after the user closed the source.
        link().transfer_done = false;
        if (!open_source()) break;
        configure_source();
        if (!enable_source()) break;
        const LONG image = wait_for_image();
        std::vector<HGLOBAL> images;
        if (image > 0) images.push_back(HGLOBAL(image));
        for (HGLOBAL more : queued_images(window))
            images.push_back(more);
        close_source();
        if (image == kQuit) {
            for (HGLOBAL h : images)
                GlobalFree(h);
            close_manager();
            if (buffer) drop_reserved(path.c_str());
            PostQuitMessage(0);
            return 0;
        }
        if (!buffer) {
            close_manager();
            for (size_t i = 1; i < images.size(); ++i)
                GlobalFree(images[i]);
            return images.empty() ? 0 : LONG(images[0]);
        }
        if (images.empty()) break;
        bool written = true;
        for (HGLOBAL h : images) {
            // After the first failure the remaining images are no longer written, but each is
            // still freed.
            written = written && SAVEIMAGEFILE(h, buffer, 1) == 1;
            if (written) ++pages;
            GlobalFree(h);
        }
        if (!written) {
            close_manager();
            drop_reserved(path.c_str());
            MessageBox(window, text(208).c_str(), text(15).c_str(), MB_OK | MB_ICONSTOP);
            return 0;
        }
        // Yes starts another turn with the page file still open, so its pages are numbered on from
        // these.
        if (MessageBox(window, text(30).c_str(), text(1004).c_str(), MB_YESNO) == IDYES) continue;
        // Commit.
        close_manager();
        close_page_file();
        // The dialog's result is not used: OK and Cancel both store the name and go on to the
        // commit.
        name_dialog(window);
        g_doc.wPages = pages;
        g_doc.wDocs = 1;
        g_doc.wType = 0;
        g_doc.DocTags[0].wFrom = 1;
        g_doc.DocTags[0].wTo = pages;
        if (VALIDATEFAXDOC(&g_doc, window) != 0) {
            MessageBox(window, text(205).c_str(), nullptr, MB_OK);
            drop_reserved(path.c_str());
            return 0;
        }
        std::snprintf(buffer, 41, "%s", g_doc.szName);
        return LONG(g_doc.FaxLabel);
    }
    // Ended without the user's commit: nothing is kept.
    close_manager();
    // Reached from a later turn as well: closing the source without a third page drops the first
    // two.
    if (buffer) drop_reserved(path.c_str());
    return 0;
}

} // namespace
} // namespace kestro::twain

using namespace kestro::twain;

EXPORT LONG TWAINACQUIRE(HWND window, LPSTR buffer) {
    watch_tasks();
    if (g_busy) {
        report(206);
        return 0;
    }
    // Taken after the check, because the constructor overwrites whatever the flag holds.
    Busy busy;
    return acquire(window, buffer);
}

EXPORT int16_t TWAINSELECTSOURCES(HWND window) {
    watch_tasks();
    if (g_busy) {
        report(206);
        return 0;
    }
    Busy busy;
    if (!open_manager(window)) return 0;
    const bool chosen = select_source();
    close_manager();
    return chosen ? 1 : 0;
}

EXPORT int16_t SAVEIMAGEFILE(HGLOBAL image, LPSTR file, int16_t type) {
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    int16_t r = 0;
    switch (type) {
    case 1:
        // The page file stays open between calls of type 1; a null image is the caller's way to
        // close it.
        if (!image) {
            close_page_file();
            r = 1;
        } else {
            r = file && append_page(image, file) ? 1 : 0;
        }
        break;
    case 3:
        r = file && write_bmp(image, file) ? 1 : 0;
        break;
    case 2:
    case 4:
        MessageBox(GetActiveWindow(), type == 2 ? "Write DCX file" : "Write PCX file", "Write",
                   MB_OK);
        r = 1;
        break;
    }
    SetCursor(old);
    return r;
}

EXPORT int16_t ASKSAVEFILENAME(HWND owner, LPSTR file) {
    std::string filter = text(1000);
    if (filter.empty()) return 0;
    const char sep = filter.back();
    // The text ends with its own separator. Replacing that one too gives, with the string's
    // terminator, the double null that ends a filter list.
    std::replace(filter.begin(), filter.end(), sep, '\0');
    char path[256] = "", title[256] = "";
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrDefExt = "KSX"; // the dialog puts the point in
    ofn.Flags = 0x16;
    if (!GetSaveFileName(&ofn)) return 0;
    std::snprintf(file, 256, "%s", path);
    const char* dot = std::strrchr(path, '.');
    // In C:\A.B\SCAN the last point belongs to the directory, and the backslash behind it shows
    // that the name has no extension.
    if (!dot || std::strchr(dot, '\\')) return 0;
    // The order matters: position plus one is the type number SAVEIMAGEFILE takes, so BMP gives 3.
    static const char* const kTypes[] = {"KSX", "DCX", "BMP", "PCX"};
    for (int i = 0; i < 4; ++i)
        if (lstrcmpi(dot + 1, kTypes[i]) == 0) return int16_t(i + 1);
    return 0;
}

namespace {
// The palette of a 40-byte header's colour table; 24 bits get 8 x 8 x 4 levels.
HPALETTE make_palette(const Dib& d) {
    if (d.header < 40) return 0;
    std::vector<PALETTEENTRY> e;
    if (d.bits == 24) {
        for (int b = 0; b < 4; ++b)
            for (int g = 0; g < 8; ++g)
                for (int r = 0; r < 8; ++r)
                    e.push_back({BYTE(r * 32), BYTE(g * 32), BYTE(b * 64), 0});
    } else {
        for (const Rgb& c : d.table)
            e.push_back({c.r, c.g, c.b, 0});
    }
    if (e.empty()) return 0;
    // LOGPALETTE already contains one entry, so the block is one entry larger than the colours
    // need.
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + e.size() * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = WORD(e.size());
    std::memcpy(lp->palPalEntry, e.data(), e.size() * sizeof(PALETTEENTRY));
    return CreatePalette(lp);
}
} // namespace

EXPORT HPALETTE GETDIBPALLETTE(HWND window, HGLOBAL image) {
    const auto* p = static_cast<const uint8_t*>(GlobalLock(image));
    Dib d;
    HPALETTE pal = p && parse_dib(p, GlobalSize(image), d) ? make_palette(d) : 0;
    if (p) GlobalUnlock(image);
    if (pal) {
        HDC dc = GetDC(window);
        SelectPalette(dc, pal, FALSE);
        RealizePalette(dc);
        ReleaseDC(window, dc);
    }
    return pal;
}

EXPORT HBITMAP DIBTODDB(HWND window, HGLOBAL image) {
    const auto* p = static_cast<const uint8_t*>(GlobalLock(image));
    Dib d;
    if (!p || !parse_dib(p, GlobalSize(image), d) || d.header < 40) {
        if (p) GlobalUnlock(image);
        return 0;
    }
    HDC dc = GetDC(window);
    HPALETTE pal = make_palette(d);
    // CreateDIBitmap matches colours against the palette in the DC, so it is selected and realized
    // first.
    HPALETTE old = pal ? SelectPalette(dc, pal, FALSE) : 0;
    if (pal) RealizePalette(dc);
    HBITMAP bm = CreateDIBitmap(dc, reinterpret_cast<const BITMAPINFOHEADER*>(p), CBM_INIT,
                                d.pixels, reinterpret_cast<const BITMAPINFO*>(p), DIB_RGB_COLORS);
    if (pal) {
        // A palette still selected into a DC must not be deleted, so the old one goes back first.
        SelectPalette(dc, old, FALSE);
        DeleteObject(pal);
    }
    ReleaseDC(window, dc);
    GlobalUnlock(image);
    return bm;
}

EXPORT BOOL CALLBACK SAVEFAXINFODLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) {
        SendDlgItemMessage(dlg, kNameEdit, EM_LIMITTEXT, 40, 0);
        SetDlgItemText(dlg, kNameEdit, g_doc.szName);
        return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        // The name goes straight into the record that acquire validates next.
        GetDlgItemText(dlg, kNameEdit, g_doc.szName, sizeof g_doc.szName);
        EndDialog(dlg, 1);
        return TRUE;
    }
    return FALSE;
}
