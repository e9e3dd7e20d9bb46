// The print engine: takes the next "Ready" job, loads each fax page into one bitmap and copies it
// to the printer five lines a step, scaled to the printer's resolution, page by page and copy by
// copy.
#include "printmgr.h"

#include "gdi.h"
#include "kernel.h"
#include "kscore.h"
#include "ksimgio.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kestro::printmgr {
namespace {

// Printing runs as a state machine held in pm_state: take_next_job picks a row and fills the
// shared Job, print_step does one strip of work a call, and report_error writes a failure into the
// table. The calls return soon so that messages can be handled in between, which is why the
// position within a job lives in Job and not on the stack. Printer failures go through fail, which
// undoes the job with end_document. The device context lasts for one job, the bitmap for one fax
// page. Rows and queue entries share their index and are removed in pairs.
constexpr int kStrip = 5;
constexpr char kSpoolerKey[] = "Spooler";

std::string profile_path() {
    char path[145] = "";
    GETKSPROFILEITEM(path, PROFILE_PATH_ITEM, 144);
    return path;
}

void announce_windows_change() {
    static const char section[] = "windows";
    SendMessage(HWND_BROADCAST, WM_WININICHANGE, 0, LPARAM(section));
}

// The spooler value is kept in the product profile while it is switched, so that a start after a
// crash can put it back.
void switch_spooler(Job& j) {
    GetProfileString("windows", "spooler", "", j.spooler, sizeof j.spooler);
    j.spooler_saved = true;
    const std::string ini = profile_path();
    // A dash stands for "no value was set", as an empty string read back would look like a missing
    // key. This is stored before the switch, so that a crash between the two writes still leaves
    // the old value on record.
    WritePrivateProfileString("KsPrintr", kSpoolerKey, j.spooler[0] ? j.spooler : "-", ini.c_str());
    WriteProfileString("windows", "spooler", "yes");
    announce_windows_change();
}

// Works once per switch, as the flag is cleared first. A null value deletes the key, which brings
// back an absent setting; the kept copy is erased only after the setting itself has been written
// back.
void restore_spooler(Job& j) {
    if (!j.spooler_saved) return;
    j.spooler_saved = false;
    WriteProfileString("windows", "spooler", j.spooler[0] ? j.spooler : nullptr);
    const std::string ini = profile_path();
    WritePrivateProfileString("KsPrintr", kSpoolerKey, nullptr, ini.c_str());
    announce_windows_change();
}

// new_document goes back to true along with the context, so the next job's first print_step
// creates its own context and document.
void drop_dc(Job& j) {
    if (j.dc) DeleteDC(j.dc);
    j.dc = 0;
    j.new_document = true;
}

void delete_bitmap(Job& j) {
    if (j.bitmap) DeleteObject(j.bitmap);
    j.bitmap = 0;
}

// printing_row stays set, because report_error needs it on a later pass to find the row that gets
// this text.
void fail(int id) {
    State& s = state();
    s.job.error = text(id);
    end_document();
    s.pm_state = PM_REPORT;
}

// An unchanged percentage is not written again. take_next_job sets shown to 0xFFFF, so even 0
// appears for a new job.
void show_progress(UINT p) {
    Job& j = state().job;
    if (p == j.shown) return;
    j.shown = p;
    char buf[80];
    std::snprintf(buf, sizeof buf, text(IDS_PROGRESS).c_str(), p);
    status_text(IDC_PROGRESS, buf);
}

bool load_page(Job& j) {
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    FaxFileInfo fi{};
    FAXFILEHANDLE h = OPENFAXFILE(j.file, FAXOPEN_READ, &fi, FAXFILE_KSX);
    bool ok = false;
    FaxPageInfo pi{};
    if (h && OPENPAGEFAXFILE(h, j.page, 0, &pi, FAXFILE_KSX) >= 0 && pi.width && pi.height) {
        j.width = pi.width;
        j.height = pi.height;
        j.flags = pi.page_flags;
        // Bitmap rows are padded to 16 bits, while rows from the file are taken as width / 8
        // bytes. A width of 1728 gives 216 bytes for both, and blocks of 21600 bytes, which is 100
        // rows a read.
        const size_t row_bytes = size_t(j.width + 15) / 16 * 2;
        const WORD block = WORD(j.width / 8 * 100);
        // Starts with all bits set, so that rows the file does not deliver come out as background.
        std::vector<BYTE> bits(row_bytes * j.height, 0xFF);
        std::vector<BYTE> buffer(size_t(block) + 2048);
        size_t placed = 0;
        SHORT n;
        while ((n = READBMPFAXFILE(h, buffer.data(), block, FAXFILE_KSX)) > 0) {
            const size_t rows = size_t(n) * 8 / j.width;
            // The test on placed keeps a file with more rows than its page info states from
            // writing past the end of bits.
            for (size_t r = 0; r < rows && placed < j.height; ++r, ++placed)
                std::memcpy(bits.data() + placed * row_bytes, buffer.data() + r * (j.width / 8),
                            j.width / 8);
        }
        j.bitmap = CreateBitmap(j.width, j.height, 1, 1, nullptr);
        ok = j.bitmap && SetBitmapBits(j.bitmap, DWORD(bits.size()), bits.data()) > 0;
        CLOSEPAGEFAXFILE(h, FAXFILE_KSX);
    }
    if (h) CLOSEFAXFILE(h, FAXFILE_KSX);
    SetCursor(old);
    return ok;
}

// Sets the printer's mapping so that the fax page's pixels are its logical units.
void set_scaling(const Job& j) {
    const LONG lx = GetDeviceCaps(j.dc, LOGPIXELSX), ly = GetDeviceCaps(j.dc, LOGPIXELSY);
    const LONG horz = GetDeviceCaps(j.dc, HORZRES), vert = GetDeviceCaps(j.dc, VERTRES);
    // Fax pixels count as 200 to the inch across; down the page it is 200 with KSXPAGE_FINE, else
    // 100. At 300 dpi, 1728 by 1100 pixels without the flag become 2592 by 3300 dots. Too great a
    // width is squeezed, not cut.
    LONG x = LONG(j.width) * lx / 200;
    LONG y = LONG(j.height) * ly / ((j.flags & KSXPAGE_FINE) ? 200 : 100);
    if (x > horz) x = horz;
    // A page at most a tenth too tall is squeezed onto one printer page; a taller one goes on.
    if (y > vert && y <= vert * 110 / 100) y = vert;
    // The mode comes first, since fixed modes ignore the extents; this one also lets the two axes
    // scale differently.
    SetMapMode(j.dc, MM_ANISOTROPIC);
    SetWindowExt(j.dc, j.width, j.height);
    SetViewportExt(j.dc, int(x), int(y));
}

// The band rectangle in fax pixels, cut at what is left of the fax page.
void band_to_page(Job& j) {
    // The band arrives in device dots, so set_scaling must have run before. With 1100 lines, an
    // offset of 1000 and a bottom of 150, the bottom becomes 100. An all-zero band stays zero,
    // which print_step takes as the end of the printer page.
    DPtoLP(j.dc, reinterpret_cast<POINT*>(&j.band), 2);
    if (j.band.bottom + LONG(j.offset) > LONG(j.height)) j.band.bottom = j.height - j.offset;
    if (j.band.right > LONG(j.width)) j.band.right = j.width;
}

bool next_band(Job& j) {
    return Escape(j.dc, NEXTBAND, 0, nullptr, &j.band) >= 0;
}

// Begins a printer page. An empty band is an error here, because nothing has been drawn yet, while
// in print_step it is the normal end of a page.
bool band_setup(Job& j) {
    if (!next_band(j)) return false;
    set_scaling(j);
    if (j.band.right <= j.band.left || j.band.bottom <= j.band.top) return false;
    band_to_page(j);
    return true;
}

// On every false return pm_state is already set and end_document has run, so the caller just
// returns. The spooler is switched before CreateDC, so that the context is made under the new
// setting.
bool start_document(Job& j) {
    State& s = state();
    switch_spooler(j);
    j.dc = CreateDC(s.driver, s.device, s.port, nullptr);
    if (!j.dc) {
        fail(IDS_NO_DC);
        return false;
    }
    if (!(GetDeviceCaps(j.dc, RASTERCAPS) & RC_BITBLT)) {
        fail(IDS_NO_BITBLT);
        return false;
    }
    char name[120];
    std::snprintf(name, sizeof name, "Printing \"%s\"", j.file);
    const int r = Escape(j.dc, STARTDOC, int(std::strlen(name)), name, nullptr);
    if (r > 0) {
        // From here on end_document sends ABORTDOC.
        j.new_document = false;
        return true;
    }
    if (r == 0) {
        // Cancelled at the printer: the job goes, without a message.
        const LONG row = s.printing_row;
        // Cleared before PM_NEXT_JOB, or take_next_job would delete the row that has moved up to
        // this index.
        s.printing_row = -1;
        if (s.printed) --s.printed;
        end_document();
        delete_row(row);
        remove_entry(row);
        s.pm_state = PM_NEXT_JOB;
        return false;
    }
    fail(IDS_BAND_ERROR);
    return false;
}

// One strip of at most five fax lines into the printer.
void copy_strip(Job& j, int lines) {
    const int w = j.band.right - j.band.left;
    HDC page = CreateCompatibleDC(0);
    HGDIOBJ old_page = SelectObject(page, j.bitmap);
    HDC strip = CreateCompatibleDC(j.dc);
    HBITMAP bits = CreateCompatibleBitmap(j.dc, w, kStrip);
    HGDIOBJ old_strip = SelectObject(strip, bits);
    BitBlt(strip, 0, 0, w, lines, page, j.band.left, j.band.top + j.offset, SRCCOPY);
    // Source and target have the same logical size; the enlargement comes from the printer
    // context's mapping.
    StretchBlt(j.dc, j.band.left, j.band.top, w, lines, strip, 0, 0, w, lines, SRCCOPY);
    // Bitmaps must be selected out before they are deleted, hence this order.
    SelectObject(strip, old_strip);
    DeleteObject(bits);
    DeleteDC(strip);
    SelectObject(page, old_page);
    DeleteDC(page);
}

} // namespace

// Can run at any stage of a job or with none, as each part tests what it holds. The abort must
// come first: drop_dc deletes the context it needs and resets new_document.
void end_document() {
    Job& j = state().job;
    // A document that was started is aborted at the printer, never left to the DC's end.
    if (j.dc && !j.new_document) Escape(j.dc, ABORTDOC, 0, nullptr, nullptr);
    drop_dc(j);
    restore_spooler(j);
    delete_bitmap(j);
}

// A row still named by printing_row is finished or could not be loaded, and is removed first.
// Failed rows stay, since report_error clears printing_row and their status is no longer "Ready".
void take_next_job() {
    State& s = state();
    if (s.printing_row >= 0) {
        // The finished job's progress goes; a note about items not queued stays to be read.
        status_text(IDC_PROGRESS, " ");
        const LONG row = s.printing_row;
        delete_row(row);
        SendMessage(s.main, WM_COMMAND, CMD_REFRESH_COUNTS, 0);
        remove_entry(row);
        s.printing_row = -1;
    }
    LONG found = -1;
    for (LONG i = 0; i < row_count(); ++i)
        if (std::strcmp(s.rows[size_t(i)].Status, "Ready") == 0) {
            found = i;
            break;
        }
    if (found < 0 && row_count() > 0) {
        select_row(0);
        SendMessage(s.main, WM_COMMAND, CMD_ROW_CHANGED, 0);
    }
    HGLOBAL h = found >= 0 ? entry_at(found) : 0;
    auto* e = h ? static_cast<PrintQueueEntry*>(GlobalLock(h)) : nullptr;
    // An entry that cannot be locked sends the engine idle, which also keeps this message from
    // returning on each pass.
    if (found >= 0 && !e) {
        MessageBox(s.main, text(IDS_NO_MEMORY).c_str(), text(IDS_TITLE).c_str(),
                   MB_OK | MB_ICONEXCLAMATION);
        found = -1;
    }
    if (found >= 0) {
        ++s.printed;
        s.printing_row = found;
        set_status(found, "Printing");
        select_row(found);
        SendMessage(s.main, WM_COMMAND, CMD_ROW_CHANGED, found);
        Job& j = s.job;
        std::memcpy(j.file, e->file, sizeof j.file);
        j.file[sizeof j.file - 1] = 0;
        j.page = e->first_page;
        j.last = e->last_page;
        j.copies = e->copies < 1 ? int16_t(1) : e->copies;
        j.copy = 1;
        j.needs_loading = true;
        j.shown = 0xFFFF;
        GlobalUnlock(h);
        s.pm_state = PM_PRINT_STEP;
        return;
    }
    // Posted, not sent, so the close is handled after pm_state has been set below.
    if (s.started_minimized && !s.user_restored) PostMessage(s.main, WM_CLOSE, 0, 0);
    if (row_count() == 0) disable_buttons();
    drop_dc(s.job);
    s.pm_state = PM_IDLE;
}

void print_step() {
    State& s = state();
    Job& j = s.job;
    if (j.needs_loading) {
        if (!load_page(j)) {
            MessageBox(s.main, text(IDS_CANNOT_PRINT).c_str(), text(IDS_TITLE).c_str(),
                       MB_OK | MB_ICONEXCLAMATION);
            end_document();
            s.pm_state = PM_NEXT_JOB;
            return;
        }
        if (j.new_document && !start_document(j)) return;
        j.offset = j.done = 0;
        if (!band_setup(j)) return fail(IDS_BAND_ERROR);
        j.needs_loading = false;
    }
    // A band of 12 lines goes as 5, 5 and 2, the last in the call that also fetches the next band.
    // A band starting below the end of the fax gives 0 or less and is passed over.
    const LONG left = j.band.bottom - j.band.top;
    if (left >= kStrip) {
        copy_strip(j, kStrip);
        j.band.top += kStrip;
        j.done = WORD(j.done + kStrip);
    } else {
        if (left > 0) {
            copy_strip(j, int(left));
            j.done = WORD(j.done + left);
        }
        if (!next_band(j)) return fail(IDS_BAND_ERROR);
        band_to_page(j);
    }
    // In 32 bits: many copies of a long page overflow a word.
    const DWORD n = DWORD(j.copy - 1) * j.height + j.offset + j.done / 2;
    const DWORD all = DWORD(j.height) * DWORD(j.copies);
    // Earlier pages count in full, and this one by n out of all. On page 2 with last 4, n 550 of
    // 1100 gives 25 + 12 = 37.
    if (n < all)
        show_progress(
            UINT(DWORD(j.page - 1) * 100 / DWORD(j.last) + n * 100 / (all * DWORD(j.last))));
    if (j.band.left || j.band.top || j.band.right || j.band.bottom) return;

    // The printer page is done.
    j.offset = WORD(j.offset + j.done);
    if (j.offset < j.height) {
        if (!band_setup(j)) return fail(IDS_BAND_ERROR);
        j.done = 0;
        return;
    }
    // The bitmap is kept for the next copy, so two copies of two pages come out as 1, 1, 2, 2.
    if (++j.copy <= j.copies) {
        j.offset = j.done = 0;
        if (!band_setup(j)) return fail(IDS_BAND_ERROR);
        return;
    }
    ++j.page;
    j.copy = 1;
    delete_bitmap(j);
    j.needs_loading = true;
    if (j.page > j.last) {
        show_progress(100);
        if (Escape(j.dc, ENDDOC, 0, nullptr, nullptr) < 0) return fail(IDS_BAND_ERROR);
        // end_document would abort the finished document here, as new_document is still false.
        drop_dc(j);
        s.pm_state = PM_NEXT_JOB;
        restore_spooler(j);
    }
}

void report_error() {
    State& s = state();
    if (s.printed) --s.printed;
    const std::string status = "Error: " + s.job.error;
    set_status(s.printing_row, status.c_str());
    s.printing_row = -1;
    SendMessage(s.main, WM_COMMAND, CMD_REFRESH_COUNTS, 0);
    s.pm_state = PM_NEXT_JOB;
}

void delete_current_job() {
    State& s = state();
    TableCellRef ref{};
    SendMessage(s.table, TM_GETCURCELL, 0, LPARAM(&ref));
    const LONG row = ref.Record;
    if (row < 0 || row >= row_count()) return;
    enable(CMD_DELETE, false);
    if (std::strcmp(s.rows[size_t(row)].Status, "Printing") == 0) {
        if (s.printed) --s.printed;
        s.pm_state = PM_NEXT_JOB;
        s.printing_row = -1;
        end_document();
    } else if (s.printing_row > row) {
        // Rows below the deleted one move up: when row 1 goes, a job printing in row 3 is then in
        // row 2.
        --s.printing_row;
    }
    delete_row(row);
    remove_entry(row);
    const LONG n = row_count();
    if (n > 0) {
        const LONG next = row < n ? row : n - 1;
        select_row(next);
        SendMessage(s.main, WM_COMMAND, CMD_ROW_CHANGED, next);
    } else {
        disable_buttons();
    }
}

// Must run before the first job, or switch_spooler would read the leftover "yes" and keep that as
// the user's value.
void restore_spooler_after_crash() {
    const std::string ini = profile_path();
    char kept[81] = "";
    GetPrivateProfileString("KsPrintr", kSpoolerKey, "", kept, sizeof kept, ini.c_str());
    if (!kept[0]) return;
    WriteProfileString("windows", "spooler", std::strcmp(kept, "-") == 0 ? nullptr : kept);
    WritePrivateProfileString("KsPrintr", kSpoolerKey, nullptr, ini.c_str());
    announce_windows_change();
}

} // namespace kestro::printmgr
