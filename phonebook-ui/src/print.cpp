// Printing the phone book: layout and pagination, the printer job with its cancel box.
#include "print.h"

#include "bookdlg.h"

#include "kernel.h"

#include <cstdio>
#include <cstring>

namespace ksbookui {

namespace {

// Entry fields are fixed-size arrays that may be full to the last byte, so strnlen stops at the
// array size instead of relying on a terminator.
std::string field(const char* f, size_t n) {
    return std::string(f, strnlen(f, n));
}
template <size_t N> std::string field(const char (&f)[N]) {
    return field(f, N);
}

// The text id's "%s" places filled in turn.
std::string fill(UINT id, std::initializer_list<std::string> values) {
    const std::string f = text(id);
    std::string out;
    auto v = values.begin();
    // Copies the text byte by byte, so a "%s" inside an inserted value is printed as it stands and
    // not filled again. A place left over when the values run out becomes nothing, and surplus
    // values are ignored.
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's') {
            if (v != values.end()) out += *v++;
            ++i;
        } else {
            out += f[i];
        }
    }
    return out;
}

std::string number(const PhoneBookEntry& e, PhoneKind kind) {
    const int slot = first_slot(e, kind);
    // A negative slot means the entry has no number of this kind. The result is then a single
    // blank, the same as for an empty number, so the caller's "%s" place is never filled with
    // nothing.
    const std::string n = slot < 0 ? "" : field(e.slots[slot].number);
    return n.empty() ? " " : n;
}

} // namespace

BookLayout::BookLayout(PageWriter& out, const PageMetrics& m, std::string book)
    : out_(out), m_(m), book_(std::move(book)) {
    // The stop is measured with the font selected in the writer, so the font must be selected
    // before a layout is constructed.
    tab_ = out_.width(" Cellular phone:") + out_.width("XX");
}

void BookLayout::head() {
    ++page_;
    const int printable = m_.hres - m_.lx - m_.rx;
    out_.text(m_.lx, m_.ty, text(1053) + book_, 0);
    const std::string title = text(1054);
    // Centring works with the average character width, not the measured width. With hres 2400,
    // both margins 150 and avg_char 20, a 10-character title starts at 150 + 1050 - 100 = 1100.
    out_.text(m_.lx + printable / 2 - int(title.size() / 2) * m_.avg_char, m_.ty, title, 0);
    char page[32];
    std::snprintf(page, sizeof page, text(1055).c_str(), unsigned(page_));
    out_.text(m_.hres - m_.rx - int(std::strlen(page)) * m_.avg_char, m_.ty, page, 0);
    const int rule_y = m_.ty + m_.line + m_.line / 2;
    out_.rule(m_.lx, rule_y, m_.hres - m_.rx);
    // The rule lies one and a half lines below the top margin, so entries start at the second
    // line. used_ takes the same value, because the head counts against the lines of the page.
    y_ = m_.ty + 2 * m_.line;
    used_ = 2;
}

void BookLayout::begin() {
    head();
}

bool BookLayout::new_page() {
    if (!out_.next_page()) return false;
    head();
    return true;
}

std::vector<std::string> BookLayout::block(const PhoneBookEntry& e) {
    std::vector<std::string> lines;
    lines.push_back(fill(1056, {field(e.lastName), field(e.firstName)}));
    lines.push_back(fill(1061, {field(e.title)}));
    lines.push_back(fill(1057, {field(e.company)}));
    lines.push_back(fill(1058, {number(e, PhoneKind::Fax)}));
    lines.push_back(fill(1059, {number(e, PhoneKind::Data)}));
    lines.push_back(fill(1060, {number(e, PhoneKind::Voice)}));
    lines.push_back(fill(1062, {number(e, PhoneKind::Cellular)}));
    const std::string a = field(e.address), c = field(e.city), s = field(e.state),
                      z = field(e.zipCode);
    if (a.empty() && c.empty() && s.empty() && z.empty()) {
        lines.push_back(fill(1064, {" "}));
    } else {
        std::string line = fill(1063, {a, c, s, z});
        if (e.country[0]) line += ", " + field(e.country);
        lines.push_back(line);
    }
    const std::string comment = field(e.comment);
    const int printable = m_.hres - m_.lx - m_.rx;
    // Shortens the comment one character at a time until it fits beside the tab column. In "call
    // before noon" a cut at 8 falls inside "before"; the last blank is at 4, giving "call" and
    // "before noon". A blank exactly at the cut is not treated as a word break: the first line
    // ends there and the blank opens the second.
    size_t cut = comment.size();
    while (cut > 0 && tab_ + out_.width(comment.substr(0, cut)) > printable)
        --cut;
    if (cut == comment.size()) {
        lines.push_back(fill(1065, {comment}));
    } else {
        // Break before the last blank ahead of the cut; a word too long for the line is cut.
        const size_t blank = comment.rfind(' ', cut);
        const bool at_blank = blank != std::string::npos && blank < cut;
        const size_t end = at_blank ? blank : cut;
        lines.push_back(fill(1065, {comment.substr(0, end)}));
        lines.push_back("\t" + comment.substr(at_blank ? blank + 1 : cut));
    }
    return lines;
}

bool BookLayout::entry(const PhoneBookEntry& e) {
    const auto lines = block(e);
    const int n = int(lines.size());
    // Each block is tested with its own line count before it is printed.
    if (used_ > 2 && m_.lines_per_page() < used_ + n && !new_page()) return false;
    for (const auto& l : lines) {
        out_.text(m_.lx, y_, l, tab_);
        y_ += m_.line;
    }
    y_ += m_.line;
    used_ += n + 1;
    // Breaks early when another block of the same height would not fit. A taller next block is
    // caught by the test at the top of the following call.
    if (m_.lines_per_page() < used_ + n && !new_page()) return false;
    return true;
}

namespace {

class DcWriter : public PageWriter {
  public:
    DcWriter(HDC dc, HFONT font) : dc_(dc), font_(font) {}
    int width(const std::string& s) override {
        SIZE sz{};
        GetTextExtentPoint(dc_, s.c_str(), int(s.size()), &sz);
        return sz.cx;
    }
    void text(int x, int y, const std::string& s, int tab) override {
        const int16_t stop = int16_t(tab);
        // Passing x as the tab origin makes the stop relative to the start of the line. A tab of 0
        // passes no stop, which the page heads use.
        TabbedTextOut(dc_, x, y, s.c_str(), int(s.size()), tab ? 1 : 0, tab ? &stop : nullptr, x);
    }
    void rule(int x1, int y, int x2) override {
        MoveTo(dc_, x1, y);
        LineTo(dc_, x2, y);
    }
    bool next_page() override;
    bool cancelled = false;
    bool failed = false;

  private:
    HDC dc_;
    HFONT font_;
};

// State shared by print_job and the three callbacks, which get no context argument and find it
// through job(). It lives on the stack of print_job, so job() must be null again before that
// function returns.
struct Job {
    DcWriter* out = nullptr;
    BookLayout* layout = nullptr;
    HWND box = 0;
    int range = 1;
    std::set<LONG> chosen;
    LONG count = 0;
    bool stopped = false;
};

Job*& job() {
    static Job* j = nullptr;
    return j;
}

bool DcWriter::next_page() {
    if (cancelled) return false;
    if (EndPage(dc_) < 0) {
        // The abort procedure can run inside EndPage, so cancelled may have become true since the
        // test above. A user's cancel must not be reported as a printer failure.
        failed = !cancelled;
        return false;
    }
    if (StartPage(dc_) < 0) {
        failed = true;
        return false;
    }
    // StartPage can reset the attributes of the DC, so the font is selected again for each page.
    SelectObject(dc_, font_);
    return true;
}

} // namespace

int print_job(HWND dlg, const PrintOptionsBlock& o) {
    BookDialog* d = book_dialog(dlg);
    Library& l = lib();
    HDC dc = CreateDC(o.driver, o.device, o.port, nullptr);
    if (!dc) {
        box(dlg, 1040, kCaptionError, MB_OK | MB_ICONEXCLAMATION);
        return 1040;
    }
    LOGFONT lf = o.font;
    // A negative height asks for the character height without internal leading. At 300 dots per
    // inch, 10 points give -(10 * 300 / 72) = -41.
    lf.lfHeight = int16_t(-(o.points * GetDeviceCaps(dc, LOGPIXELSY) / 72));
    HFONT font = CreateFontIndirect(&lf);
    DcWriter out(dc, font);
    Job j;
    j.out = &out;
    j.range = o.range;
    // Takes the selection before printing starts, as values from rows that PRINTPHONEBOOKRECORD
    // compares with its running count. Without a book dialog the set stays empty and range 2
    // prints no entries.
    if (d && o.range == 2)
        for (int i = 0, n = int(d->rows.size()); i < n; ++i)
            if (SendMessage(d->list(), LB_GETSEL, WPARAM(i), 0) > 0)
                j.chosen.insert(d->rows[size_t(i)]);
    // Must be set before the abort procedure is installed, since that procedure and the cancel box
    // both reach the job through this pointer.
    job() = &j;
    SetAbortProc(dc, KSBOOKUI_ABORTPROC);
    const std::string doc_name = text(1041);
    DOCINFO di{int16_t(sizeof(DOCINFO)), doc_name.c_str(), nullptr};
    auto cleanup = [&] {
        job() = nullptr;
        if (font) DeleteObject(font);
        DeleteDC(dc);
    };
    if (StartDoc(dc, &di) < 0) {
        box(dlg, 1042, kCaptionError, MB_OK | MB_ICONEXCLAMATION);
        cleanup();
        return 1042;
    }
    j.box = CreateDialog(lib().instance, MAKEINTRESOURCE(3601), dlg, ABORTDLG);
    if (!j.box) {
        AbortDoc(dc);
        box(dlg, 1044, kCaptionError, MB_OK | MB_ICONEXCLAMATION);
        cleanup();
        return 1044;
    }
    ShowWindow(j.box, SW_SHOW);
    SetWindowText(j.box, doc_name.c_str());
    SetDlgItemText(j.box, 101, text(1067).c_str());
    // Keeps the user out of the book dialog while the abort procedure dispatches messages, so a
    // second job cannot be started from it.
    EnableWindow(dlg, FALSE);
    StartPage(dc);
    SelectObject(dc, font);
    // The metrics are those of the selected font, so this has to follow SelectObject. Line height
    // and page capacity depend on them.
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    PageMetrics m;
    m.hres = GetDeviceCaps(dc, HORZRES);
    m.vres = GetDeviceCaps(dc, VERTRES);
    const int px = GetDeviceCaps(dc, LOGPIXELSX), py = GetDeviceCaps(dc, LOGPIXELSY);
    m.lx = int(o.left * float(px));
    m.rx = int(o.right * float(px));
    m.ty = int(o.top * float(py));
    m.by = int(o.bottom * float(py));
    m.line = tm.tmHeight + tm.tmExternalLeading;
    m.avg_char = tm.tmAveCharWidth;
    BookLayout layout(out, m, field(l.name));
    j.layout = &layout;
    layout.begin();
    // A foreign book has no tag: it prints in record order.
    const PhoneBookResult r = ENUMWHOLEENTRIES(l.path, PRINTPHONEBOOKRECORD, current_tag());
    // A stop requested by the callback or the user also ends the enumeration, so the error box is
    // kept for failures of the enumeration itself.
    if (r && !j.stopped && !out.cancelled) SHOWPHONEBOOKERRORMESSAGE(dlg, r);
    if (!out.cancelled) {
        EndPage(dc);
        EndDoc(dc);
    } else {
        AbortDoc(dc);
    }
    // The dialog is enabled before the box goes away; otherwise Windows could activate another
    // application's window.
    EnableWindow(dlg, TRUE);
    DestroyWindow(j.box);
    const bool failed = out.failed;
    cleanup();
    return failed ? 1042 : 0;
}

void print_book(HWND dlg) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(PrintOptionsBlock));
    auto* o = static_cast<PrintOptionsBlock*>(GlobalLock(h));
    if (!o) {
        MessageBox(dlg, "GlobalAlloc Error", nullptr, MB_OK);
        return;
    }
    o->mode = 1;
    copy_text(o->title, lib().name);
    GlobalUnlock(h);
    bool available = true;
    const int result = print_mode_dialog(dlg, h, &available);
    if (!available) {
        box(dlg, 1070, kCaptionError, MB_OK | MB_ICONEXCLAMATION);
    } else if (result) {
        if (auto* p = static_cast<PrintOptionsBlock*>(GlobalLock(h))) {
            // Works on a copy so that the movable block is not locked during the whole job.
            const PrintOptionsBlock copy = *p;
            GlobalUnlock(h);
            print_job(dlg, copy);
        }
    }
    GlobalFree(h);
}

} // namespace ksbookui

using namespace ksbookui;

EXPORT int16_t CALLBACK PRINTPHONEBOOKRECORD(PhoneBookEntry* entry, int16_t deleted) {
    Job* j = job();
    if (!j || !entry) return 1;
    // Counts from 1 and includes deleted entries, so the numbers match the chosen positions: if
    // the second of four is deleted, the last still gets 4. Returning 0 continues the enumeration
    // and 1 ends it.
    const LONG position = ++j->count;
    if (deleted) return 0;
    const bool accept = j->range == 1 || (j->range == 2 && j->chosen.count(position));
    if (!accept) return 0;
    if (!j->layout->entry(*entry) || j->out->cancelled) {
        j->stopped = true;
        return 1;
    }
    return 0;
}

EXPORT BOOL CALLBACK KSBOOKUI_ABORTPROC(HDC, int) {
    Job* j = job();
    if (!j) return TRUE;
    MSG msg;
    // Printing blocks the normal message loop, so this loop keeps the cancel box alive. It ends as
    // soon as a message sets cancelled, and the FALSE result then makes GDI drop the job.
    while (!j->out->cancelled && PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        if (!j->box || !IsDialogMessage(j->box, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    return !j->out->cancelled;
}

EXPORT BOOL CALLBACK ABORTDLG(HWND, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        // Only sets the flag. The box is modeless, and print_job destroys it once printing has
        // unwound.
        if (Job* j = job()) j->out->cancelled = true;
        return TRUE;
    }
    return FALSE;
}
