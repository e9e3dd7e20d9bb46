// The print queue: intake of print documents, dropped and named files, the copy of every item's
// pages into a temporary file of the program's own, the list of entries and the table's rows.
#include "printmgr.h"

#include "kernel.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "commdlg.h"
#include "ksprtdoc.h"
#include "shellapi.h"
#include "task.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kestro::printmgr {
namespace {

// This and kBandBytes must stay within the 12288-byte buffer that copy_pages passes to copy_page,
// since the reads fill it from its start.
constexpr LONG kCopyBlock = 10240;
constexpr WORD kBandBytes = 10240;

// Copies text into a fixed field, cut at its size.
template <size_t N> void put(char (&field)[N], const char* s) {
    // A null pointer gives an empty field. The terminator is counted in N, so a 10-byte field such
    // as Date keeps at most nine characters.
    std::snprintf(field, N, "%s", s ? s : "");
}

// Owns one open source file: opening another closes the first, and the destructor closes whatever
// is left on an early return. The name is kept so that copy_pages can see whether the next page
// lies in the file already open.
struct OpenFax {
    FAXFILEHANDLE h = 0;
    SHORT type = 0;
    std::string name;
    // Closing needs the type the file was opened with, so this has to run before open() stores a
    // new one.
    void close() {
        if (h) CLOSEFAXFILE(h, type);
        h = 0;
        name.clear();
    }
    bool open(const char* file, SHORT t) {
        // This clears name, so the file argument must not point into it. After a failed open the
        // name stays empty and cannot match a later path.
        close();
        FaxFileInfo info{};
        h = OPENFAXFILE(file, FAXOPEN_READ, &info, t);
        type = t;
        if (h) name = file;
        return h != 0;
    }
    ~OpenFax() { close(); }
};

// Page `page` of src appended to the KSX file dst as its page `out_page`.
bool copy_page(OpenFax& src, SHORT page, FAXFILEHANDLE dst, SHORT out_page,
               std::vector<BYTE>& buffer) {
    // Fails at once when the source page cannot be opened or has no width, before anything is made
    // in dst. The information read here also describes the output page, apart from the implode
    // flag and the width.
    FaxPageInfo in{};
    if (OPENPAGEFAXFILE(src.h, page, 0, &in, src.type) < 0 || in.width == 0) return false;
    FaxPageInfo out = in;
    out.page_flags = BYTE(in.page_flags & ~KSXPAGE_IMPLODED);
    // Output pages are 1728 pixels wide, which is 216 bytes a row. Bitmap rows of another width
    // are padded or cut to that further down.
    out.width = 1728;
    bool ok = OPENPAGEFAXFILE(dst, out_page, 0, &out, FAXFILE_KSX) >= 0;
    // A KSX page goes across in blocks, without being turned into bitmap rows; other types are
    // read as rows and written through the bitmap call.
    if (ok && src.type == FAXFILE_KSX) {
        LONG n;
        while (ok && (n = READFAXFILE(src.h, buffer.data(), kCopyBlock, src.type)) > 0)
            ok = WRITEFAXFILE(dst, buffer.data(), n, FAXFILE_KSX) == n;
        // The read loop leaves n at 0 at the end of the page and negative on a read error, so only
        // 0 counts as a full copy.
        ok = ok && n == 0;
    } else if (ok) {
        // Source rows are padded to whole 16-bit words: a width of 1700 gives (1715 / 16) * 2 =
        // 214 bytes, or 1712 pixels, of which the last 12 are padding.
        const int row_bytes = ((in.width + 15) / 16) * 2;
        std::vector<BYTE> rows;
        SHORT got;
        while (ok && (got = READBMPFAXFILE(src.h, buffer.data(), kBandBytes, src.type)) > 0) {
            const int n = got / row_bytes;
            if (in.width == 1728) {
                ok = WRITEBMPFAXFILE(dst, buffer.data(), WORD(n * row_bytes), FAXFILE_KSX) >= 0;
                continue;
            }
            // Set bits are white here, so filling with 0xFF leaves the part to the right of a
            // narrow page blank. The fill is repeated for each band because the vector is reused.
            rows.assign(size_t(n) * KSX_BAND_ROW_BYTES, 0xFF);
            for (int r = 0; r < n; ++r) {
                BYTE* row = buffer.data() + size_t(r) * row_bytes;
                if (in.width < 1728) {
                    // The pixels past the width in the last word are made white.
                    const int pad = row_bytes * 8 - in.width;
                    // With a width of 1700 this sets bits 1700 to 1711: the first is in byte 212
                    // with mask 0x80 >> 4 = 0x08, the last ends byte 213. Without it the padding
                    // could print as a black edge.
                    for (int b = 0; b < pad; ++b) {
                        const int bit = in.width + b;
                        row[bit / 8] |= BYTE(0x80 >> (bit % 8));
                    }
                }
                // A page wider than the output is cut at the right, not scaled: a width of 2000
                // has 250 bytes a row, and what lies beyond KSX_BAND_ROW_BYTES is dropped.
                std::memcpy(rows.data() + size_t(r) * KSX_BAND_ROW_BYTES, row,
                            size_t(std::min(row_bytes, int(KSX_BAND_ROW_BYTES))));
            }
            ok = WRITEBMPFAXFILE(dst, rows.data(), WORD(rows.size()), FAXFILE_KSX) >= 0;
        }
    }
    // Reached also when the output page could not be opened, so the source page is closed on that
    // path too.
    CLOSEPAGEFAXFILE(src.h, src.type);
    CLOSEPAGEFAXFILE(dst, FAXFILE_KSX);
    return ok;
}

void delete_file(const char* name) {
    OFSTRUCT of{};
    // The result is ignored: deleting a file that is already gone counts as done.
    OpenFile(name, &of, OF_DELETE);
}

std::string type_text(LONG label, int16_t type, const char* page_file) {
    // A label wins over the type, so a fax document is shown by its name whatever type the sender
    // gave.
    if (label) {
        FaxDocRecord r{};
        GETFAXDOC(DWORD(label), &r, 0);
        return std::string("FAX DOC: ") + r.szName;
    }
    static const char* const kinds[] = {"KSX: ", nullptr, "BMP: ", "DCX: ", "PCX: ", "TIFF: "};
    // Type 1 has no prefix in the table, so it ends as "Cover page", as does a type outside 0 to
    // 5.
    if (type >= 0 && type <= 5 && kinds[type]) return std::string(kinds[type]) + page_file;
    return "Cover page";
}

bool known_file_type(SHORT t) {
    // The range test relies on the constants from FAXFILE_BMP to FAXFILE_TIFF being consecutive.
    return t == FAXFILE_KSX || (t >= FAXFILE_BMP && t <= FAXFILE_TIFF);
}

int page_count(const char* file, SHORT type) {
    FaxFileInfo info{};
    FAXFILEHANDLE h = OPENFAXFILE(file, FAXOPEN_READ, &info, type);
    // A file that cannot be opened counts as 0 pages. In drop_files that makes an empty range,
    // which copy_pages answers with 0 and the user sees as "no pages".
    if (!h) return 0;
    CLOSEFAXFILE(h, type);
    return info.page_count;
}

// Appends the entry and its row; false (nothing added) when no block can be had.
bool append_job(const char* temp, int pages, int16_t type, int16_t copies, const std::string& what,
                const char* application) {
    // On success the entry takes over the temporary file, which remove_entry deletes later; on
    // false it still belongs to the caller. Entry and row are both added at the end, so entry n
    // and row n describe the same job.
    State& s = state();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, sizeof(PrintQueueEntry));
    auto* e = h ? static_cast<PrintQueueEntry*>(GlobalLock(h)) : nullptr;
    if (!e) {
        if (h) GlobalFree(h);
        MessageBox(s.main, text(IDS_NO_MEMORY).c_str(), text(IDS_TITLE).c_str(),
                   MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    put(e->file, temp);
    // The pages now lie in the temporary file, numbered from 1, so the entry needs neither the
    // sender's label nor its page range.
    e->label = 0;
    e->first_page = 1;
    e->last_page = int16_t(pages);
    e->type = type;
    e->copies = copies < 1 ? int16_t(1) : copies;
    e->next = 0;
    GlobalUnlock(h);
    if (s.tail) {
        if (auto* t = static_cast<PrintQueueEntry*>(GlobalLock(s.tail))) {
            t->next = h;
            GlobalUnlock(s.tail);
        }
    } else {
        s.head = h;
    }
    s.tail = h;
    ++s.entries;

    PrintQueueRow row{};
    put(row.Status, "Ready");
    put(row.Type, what.c_str());
    char buf[40] = "";
    GETDATESTRING(buf);
    put(row.Date, buf);
    buf[0] = 0;
    GETTIMESTRING(buf);
    put(row.Time, buf);
    std::snprintf(row.Pages, sizeof row.Pages, "%d", pages);
    std::snprintf(row.Copies, sizeof row.Copies, "%d", int(e->copies < 1 ? 1 : copies));
    put(row.Application, application);
    // The row is stored before the table hears of it, so the record number sent is the index of
    // the row just added.
    s.rows.push_back(row);
    TableCellRef ref{};
    ref.Record = LONG(s.rows.size() - 1);
    ref.Buffer = &row;
    SendMessage(s.table, TM_ADDRECORD, 0, LPARAM(&ref));
    // While a job prints, its row is made the current one again after a row is added, and the main
    // window is told the same row number.
    if (s.printing_row >= 0) {
        select_row(s.printing_row);
        SendMessage(s.main, WM_COMMAND, CMD_ROW_CHANGED, s.printing_row);
    }
    return true;
}

void not_queued(int item, const std::string& why) {
    char msg[200];
    // The text resource has to take the item number first and the reason second. The note goes to
    // the status pane, not a box, so intake runs on without waiting for the user.
    std::snprintf(msg, sizeof msg, text(IDS_NOT_QUEUED).c_str(), item, why.c_str());
    status_text(IDC_PROGRESS, msg);
}

// A print document block this program can read: its items lie inside the block.
bool readable_doc(HGLOBAL doc) {
    const DWORD size = doc ? GlobalSize(doc) : 0;
    // The size is tested before the item count is asked for, so the count is not read from a block
    // too small to have one. The second test then rejects a count that the block cannot hold.
    if (size < PrintDocSize(0) - sizeof(PrintDocItem)) return false;
    const int16_t n =
        QUERYPRINTITEM(doc, -1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    return n >= 0 && PrintDocSize(n) - sizeof(PrintDocItem) <= size;
}

} // namespace

int copy_pages(char* temp, LONG label, const char* cover, const char* page_file, int16_t from,
               int16_t to, std::string* why) {
    // temp must have room for 80 bytes. With a cover, from and to count the cover as page 1, so
    // the document's own pages are shifted by one. why is written only on failure.
    State& s = state();
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    // Puts the old cursor back on every way out, the failing ones included.
    struct Restore {
        HCURSOR c;
        ~Restore() { SetCursor(c); }
    } restore{old};
    char ks_path[81] = "";
    GETKSPROFILEITEM(ks_path, 202, 80);
    // The counter moves on with each attempt, so a failed item leaves a gap in the numbers and its
    // name is not used for the next one.
    std::snprintf(temp, 80, "%sKS%06u.tmp", ks_path, s.temp_counter++);
    FaxFileInfo fi{};
    FAXFILEHANDLE out = OPENFAXFILE(temp, FAXOPEN_CREATE, &fi, FAXFILE_KSX);
    // Captures out by reference: it closes the file only if it is open at that moment, and closes
    // it before deleting it.
    auto fail = [&](const char* reason) {
        if (out) CLOSEFAXFILE(out, FAXFILE_KSX);
        delete_file(temp);
        if (why) *why = reason;
        return -1;
    };
    if (!out) return fail("the temporary file cannot be made");
    std::vector<BYTE> buffer(12288);
    SHORT written = 0;
    const bool has_cover = cover && *cover;
    // The cover is page 1 of the range, so a range that starts later leaves it out.
    if (has_cover && from == 1) {
        OpenFax c;
        const SHORT t = FILETYPE(cover);
        if (t < 0 || !c.open(cover, t) || !copy_page(c, 1, out, ++written, buffer))
            return fail("the cover page cannot be read");
    }
    int16_t first = from, last = to;
    // With a cover, 1 to 3 becomes the cover and document pages 1 to 2, and 2 to 3 becomes pages 1
    // to 2 alone. For 1 to 1 last becomes 0, so the loop below copies nothing after the cover.
    if (has_cover) {
        first = from > 1 ? int16_t(from - 1) : from;
        last = int16_t(to - 1);
    }
    OpenFax src;
    // A plain file is opened once for all its pages; for a fax document the loop finds the file
    // page by page. An empty range opens nothing.
    if (!label && first <= last) {
        const SHORT t = page_file ? FILETYPE(page_file) : SHORT(-1);
        if (t < 0 || !src.open(page_file, t)) return fail("the page file cannot be read");
    }
    for (int16_t p = first; p <= last; ++p) {
        SHORT page = p;
        if (label) {
            int16_t in_file = 0, type = 0;
            char path[144] = "";
            if (GETFAXPAGEFILE(DWORD(label), p, &in_file, &type, path, s.main) != 0 || !*path)
                return fail("a page of the fax document is missing");
            // Neighbouring pages often share a file, so it is reopened only when the path changes.
            // The page number inside that file comes from in_file, not from p.
            if (src.name != path && !src.open(path, type))
                return fail("a page file of the fax document cannot be read");
            page = in_file;
        }
        // The limit is tested before written is raised. Going past it fails the whole item; the
        // job is not cut short.
        if (written >= KSX_MAX_PAGES || !copy_page(src, page, out, ++written, buffer))
            return fail("a page cannot be copied");
    }
    src.close();
    if (CLOSEFAXFILE(out, FAXFILE_KSX) != 0) {
        // The handle is done with even when closing failed; clearing it keeps fail() from closing
        // it a second time.
        out = 0;
        return fail("the temporary file cannot be written");
    }
    return written;
}

void take_print_doc(HGLOBAL doc) {
    State& s = state();
    // Only a print document that can be read is taken; anything else is left as it is.
    if (!readable_doc(doc)) return;
    // A failing item is noted and skipped, and the rest are still queued. When this returns, the
    // queued pages are in files of this program, so a sender waiting in SendMessage may then drop
    // its own.
    s.give_focus_back = true;
    const int16_t count =
        QUERYPRINTITEM(doc, -1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    const int16_t copies = QUERYPRINTDOCCOPIES(doc);
    char source[81] = "";
    QUERYPRINTDOCSOURCE(doc, source, 80);
    for (int16_t n = 0; n < count; ++n) {
        LONG label = 0;
        char cover[81] = "", file[81] = "";
        int16_t from = 0, to = 0, type = 0;
        if (!QUERYPRINTITEM(doc, n, &label, cover, file, 80, &from, &to, &type)) {
            not_queued(n + 1, "the item cannot be read");
            continue;
        }
        if (!label && !*file && !*cover) {
            not_queued(n + 1, "the item names no pages");
            continue;
        }
        char temp[81] = "";
        std::string why;
        int pages;
        std::string what;
        if (!label && !*file) {
            // Only a cover page: printed as that page.
            pages = copy_pages(temp, 0, cover, nullptr, 1, 1, &why);
            what = "Cover page";
        } else {
            pages = copy_pages(temp, label, cover, label ? nullptr : file, from, to, &why);
            what = type_text(label, type, file);
        }
        // A result of -1 means copy_pages has removed the file already; 0 means an empty file is
        // still there and has to go here.
        if (pages <= 0) {
            if (pages == 0) delete_file(temp);
            not_queued(n + 1, pages == 0 ? "no pages" : why);
            continue;
        }
        if (!append_job(temp, pages, type, copies, what, source)) delete_file(temp);
    }
    FREEPRINTDOC(doc);
    read_printer();
    SendMessage(s.main, WM_COMMAND, CMD_REFRESH_COUNTS, 0);
    // Only an idle engine is started, and this happens even if no item was queued.
    if (s.pm_state == PM_IDLE) s.pm_state = PM_NEXT_JOB;
}

void take_file(HWND target, const char* file, bool own) {
    const SHORT type = FILETYPE(file);
    if (type < 0) return;
    const int pages = page_count(file, type);
    PRINTDLG pd{};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = target;
    pd.nFromPage = 1;
    pd.nToPage = WORD(pages);
    pd.nMinPage = 1;
    pd.nMaxPage = WORD(pages);
    pd.nCopies = 1;
    // The dialog comes after the page count, because its page range is preset to 1 up to that
    // count.
    if (!setup_printer(target, &pd, 0)) {
        // Cancel leaves a running print manager alone; only this start's own window closes.
        if (own) PostMessage(target, WM_CLOSE, 0, 0);
        return;
    }
    HGLOBAL doc = CREATEPRINTDOC(1);
    if (!doc) return;
    SETPRINTITEM(doc, 0, 0, nullptr, file, int16_t(pd.nFromPage), int16_t(pd.nToPage), type);
    SETPRINTDOCCOPIES(doc, int16_t(pd.nCopies));
    SETPRINTDOCCONTROL(doc, PRINTDOC_FREE_AFTER_USE);
    SETPRINTDOCSOURCE(doc, "File Manager");
    // A second start ends at once and its memory with it: the running copy takes the document
    // before this start goes on.
    if (own)
        PostMessage(target, RegisterWindowMessage("KSM_PRINT_FAX"), WPARAM(doc), 0);
    else
        SendMessage(target, RegisterWindowMessage("KSM_PRINT_FAX"), WPARAM(doc), 0);
}

void drop_files(HDROP drop) {
    State& s = state();
    // The index 0xFFFF asks for the number of files instead of a name.
    const UINT n = DragQueryFile(drop, 0xFFFF, nullptr, 0);
    bool known = false;
    for (UINT i = 0; i < n; ++i) {
        char file[144] = "";
        DragQueryFile(drop, i, file, sizeof file);
        const SHORT type = FILETYPE(file);
        if (!known_file_type(type)) {
            char msg[200];
            std::snprintf(msg, sizeof msg, text(IDS_CANNOT_PRINT_FILE).c_str(), file);
            MessageBox(s.main, msg, text(IDS_MESSAGE_CAPTION).c_str(), MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        // Set once the type is known, so the engine is started below even if this file then cannot
        // be copied.
        known = true;
        const int pages = page_count(file, type);
        char temp[81] = "";
        std::string why;
        const int got = copy_pages(temp, 0, nullptr, file, 1, int16_t(pages), &why);
        if (got <= 0) {
            if (got == 0) delete_file(temp);
            not_queued(int(i) + 1, got == 0 ? "no pages" : why);
            continue;
        }
        if (!append_job(temp, got, type, 1, type_text(0, type, file), "Dragdrop from File Manager"))
            delete_file(temp);
    }
    // This frees the drop's memory, so it comes after the last DragQueryFile.
    DragFinish(drop);
    read_printer();
    SendMessage(s.main, WM_COMMAND, CMD_REFRESH_COUNTS, 0);
    if (known && s.pm_state == PM_IDLE) s.pm_state = PM_NEXT_JOB;
}

LONG row_count() {
    return LONG(state().rows.size());
}

void set_status(LONG row, const char* status) {
    State& s = state();
    // A row out of range is ignored, so the -1 that printing_row starts with does no harm.
    if (row < 0 || row >= row_count()) return;
    put(s.rows[size_t(row)].Status, status);
    // The whole row goes back, so that a moved Status column is written right.
    TableCellRef ref{};
    ref.Record = row;
    ref.Buffer = &s.rows[size_t(row)];
    SendMessage(s.table, TM_SETRECORD, 0, LPARAM(&ref));
}

HGLOBAL entry_at(LONG n) {
    // Walks the list from its head. An n past the end gives 0, while a negative n gives the head,
    // so callers must check for that themselves.
    HGLOBAL h = state().head;
    for (LONG i = 0; h && i < n; ++i) {
        auto* e = static_cast<PrintQueueEntry*>(GlobalLock(h));
        HGLOBAL next = e ? e->next : 0;
        GlobalUnlock(h);
        h = next;
    }
    return h;
}

void remove_entry(LONG n) {
    // Removes the entry and its file but not the table row; delete_row must be called for the same
    // number to keep the two in step.
    State& s = state();
    HGLOBAL prev = n > 0 ? entry_at(n - 1) : 0;
    HGLOBAL h = entry_at(n);
    if (!h) return;
    auto* e = static_cast<PrintQueueEntry*>(GlobalLock(h));
    if (!e) return;
    // next and the file name are used while the block is locked, before it is freed.
    const HGLOBAL next = e->next;
    delete_file(e->file);
    GlobalUnlock(h);
    if (prev) {
        if (auto* p = static_cast<PrintQueueEntry*>(GlobalLock(prev))) {
            p->next = next;
            GlobalUnlock(prev);
        }
    } else {
        s.head = next;
    }
    // Removing the last entry moves tail back, to 0 when the list becomes empty, which makes
    // append_job set head again.
    if (s.tail == h) s.tail = prev;
    GlobalFree(h);
    if (s.entries) --s.entries;
    SendMessage(s.main, WM_COMMAND, CMD_REFRESH_COUNTS, 0);
}

void delete_row(LONG row) {
    State& s = state();
    if (row < 0 || row >= row_count()) return;
    s.rows.erase(s.rows.begin() + row);
    TableCellRef ref{};
    ref.Record = row;
    SendMessage(s.table, TM_DELETERECORD, 0, LPARAM(&ref));
}

void select_row(LONG row) {
    TableCellRef ref{};
    ref.Record = row;
    SendMessage(state().table, TM_SETCURCELL, 0, LPARAM(&ref));
}

// The entries left at exit, their temporary files too.
void free_queue() {
    State& s = state();
    // Taking entry 0 each time makes the following entry the head, so the list is not walked from
    // the start for each job.
    while (s.head)
        remove_entry(0);
    s.tail = 0;
}

void read_printer() {
    State& s = state();
    PrinterProfile p{};
    GETPRINTERPROFILE(&p);
    put(s.driver, p.PrinterDriver);
    put(s.device, p.PrinterDevice);
    put(s.port, p.PrinterOutput);
    char buf[300];
    // The text resource takes device, driver and port in that order, each already cut to its field
    // in the state.
    std::snprintf(buf, sizeof buf, text(IDS_PRINTER).c_str(), s.device, s.driver, s.port);
    status_text(IDC_PRINTER, buf);
}

} // namespace kestro::printmgr
