/*
 * Prints a fax log as a brief table or a detailed listing on a printer context that the caller
 * owns. The print function selects the body font, derives page geometry, column places and tab
 * widths from it, starts the document and then hands a Walk to the record enumeration. Records
 * that are live and chosen ask room_for for space before drawing, so page breaks, headers and
 * cancel polling sit in one place. The Walk carries the vertical position, the count of deleted
 * records and the outcome from record to record. That outcome decides at the end between ENDDOC
 * and ABORTDOC.
 */
#include "logprint.h"

#include "kscore.h"
#include "logmodel.h"
#include "ksdocdb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kestro::logprt {
namespace {

// Measures with the font selected at that moment, so a width taken under the heading font is not
// valid for body text.
int text_width(HDC dc, const std::string& s) {
    SIZE sz{};
    GetTextExtentPoint(dc, s.c_str(), int(s.size()), &sz);
    return sz.cx;
}

// The longest start of s whose extent fits into room.
size_t fitting(HDC dc, const std::string& s, int room) {
    // Drops one character at a time and measures again, because widths differ by character. The
    // result is 0 when not even the first character fits, or when room is negative.
    size_t n = s.size();
    while (n > 0 && text_width(dc, s.substr(0, n)) > room)
        --n;
    return n;
}

// Record fields have a fixed size and may fill it without a terminator, so the length is bounded
// by the field.
std::string field(const char* f, size_t n) {
    return std::string(f, strnlen(f, n));
}

// Results longer than 255 characters are cut, so text of unbounded length should be appended
// outside this call.
std::string format(const char* fmt, auto... args) {
    char b[256];
    std::snprintf(b, sizeof b, fmt, args...);
    return b;
}

std::string date_of(WORD d) {
    char b[40] = "";
    MAKEDATESTRING(d, b);
    return b;
}
std::string time_of(WORD t) {
    char b[40] = "";
    MAKETIMESTRING(t, b);
    return b;
}

// A non-zero return from the lookup gives a single blank, so the label still prints with an empty
// value.
std::string doc_name(DWORD label) {
    FaxDocRecord doc{};
    if (GETFAXDOC(label, &doc, 0) != 0) return " ";
    return field(doc.szName, sizeof doc.szName);
}

// Two stored values count as fine, 1 and 200. Anything else prints as normal mode.
bool fine(WORD resolution) {
    return resolution == 1 || resolution == 200;
}

// The text of a brief column by its menu id.
std::string column_text(int kind, WORD id, const FaxJobRecord& r) {
    // The first four ids mean the same in both logs. From 5204 on the meaning depends on kind:
    // 5204 is the name in the transmit log but the page count in the receive log. An id that the
    // kind does not know prints as a blank.
    switch (id) {
    case 5200:
        return logs::tx_status_word(r.STATUS);
    case 5201:
        return logs::log_text(r.JOB, r.RETRY);
    case 5202:
        return date_of(r.DATE);
    case 5203:
        return time_of(r.TIME);
    }
    if (kind == 1) {
        if (id == 5204) return field(r.NAME, sizeof r.NAME);
        if (id == 5205) return field(r.COMPANY, sizeof r.COMPANY);
        if (id == 5206) return field(r.APPL, sizeof r.APPL);
    } else {
        if (id == 5204) return format("%u", unsigned(r.PAGEDONE));
        if (id == 5205) return field(r.REMOTEID, sizeof r.REMOTEID);
    }
    return " ";
}

// Owns both fonts. It must not be copied, or they would be deleted twice, and neither font may
// still be selected in the context when it is destroyed.
struct Fonts {
    HFONT body = 0, heading = 0;
    ~Fonts() {
        if (body) DeleteObject(body);
        if (heading) DeleteObject(heading);
    }
};

// The walk's state over one print.
struct Walk {
    // The order of these fields matters: print fills the struct by position.
    HDC dc;
    const Job* job;
    Geometry g;
    Fonts fonts;
    std::vector<ColumnPlace> places;
    int left_tab = 0, right_tab = 0;
    unsigned page = 0;
    // Top of the next line to draw, moved on by whoever drew the last one.
    int y = 0;
    bool page_open = false;
    // Deleted records met so far, used to turn an entry number into a live row.
    LONG dead = 0;
    // Anything but printed stops the walk and leads to ABORTDOC.
    Result result = Result::printed;

    void rule(int at) {
        MoveTo(dc, g.x0, at);
        LineTo(dc, g.right(), at);
    }
    void header() {
        // Counted here, so the number rises with the headers drawn and the first page is 1.
        ++page;
        SelectObject(dc, fonts.heading);
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        const std::string title = job->kind == 1 ? "Transmit Log Record" : "Receive Log Record";
        const std::string product = "Kestro Professional";
        const std::string number = format("Page %u", page);
        TextOut(dc, g.x0, g.y0, title.c_str(), int(title.size()));
        // Centred between the margins: with x0 100, width 1000 and a text 200 wide it starts at
        // 500.
        const int mid = g.x0 + g.width / 2 - text_width(dc, product) / 2;
        TextOut(dc, mid, g.y0, product.c_str(), int(product.size()));
        // Right-aligned by its extent, so that it ends at the right margin.
        TextOut(dc, g.right() - text_width(dc, number), g.y0, number.c_str(), int(number.size()));
        // Back to the body font, since the column titles, the records and their measurements rely
        // on it.
        SelectObject(dc, fonts.body);
    }
    void titles() {
        for (size_t i = 0; i < job->columns.size(); ++i) {
            const ColumnPlace& p = places[i];
            if (!p.visible) continue;
            // Cut twice: first to the column's character limit, then to the measured distance to
            // the next visible column. The clip rectangle holds back what a glyph still draws
            // beyond that.
            std::string t = job->columns[i].title.substr(0, size_t(p.chars));
            t.resize(fitting(dc, t, p.right - p.x));
            RECT clip{int16_t(p.x), int16_t(y), int16_t(p.right), int16_t(y + g.line)};
            ExtTextOut(dc, p.x, y, ETO_CLIPPED, &clip, t.c_str(), UINT(t.size()), nullptr);
        }
    }
    // A new page when the next lines do not fit above the bottom margin. Only called with
    // something to print, so that no page holds a header alone.
    bool room_for(int lines) {
        // A block that ends exactly on the bottom margin still fits. The first call finds no open
        // page and so goes on to the header without ejecting anything.
        if (page_open && y + lines * g.line <= g.bottom()) return true;
        if (page_open) {
            if (Escape(dc, NEWFRAME, 0, nullptr, nullptr) < 0) {
                result = Result::page_failed;
                return false;
            }
            // Polled after the finished page is ejected and before the next header is drawn, so a
            // cancel leaves no new page begun.
            if (job->cancelled && job->cancelled()) {
                result = Result::cancelled;
                return false;
            }
        }
        page_open = true;
        header();
        if (job->detail) {
            y = g.y0 + g.line;
            rule(y + g.line / 2);
            y += g.line;
        } else {
            y = g.y0 + 3 * g.line;
            titles();
            y += g.line;
            rule(y + g.line / 2);
            y += g.line;
        }
        return true;
    }
    void brief(const FaxJobRecord& r) {
        for (size_t i = 0; i < job->columns.size(); ++i) {
            const ColumnPlace& p = places[i];
            if (!p.visible) continue;
            // The columns and places share one index, so both vectors must keep the same length
            // and order.
            std::string t = column_text(job->kind, job->columns[i].id, r);
            if (int(t.size()) > p.chars) t.resize(size_t(p.chars));
            t.resize(fitting(dc, t, p.right - p.x));
            RECT clip{int16_t(p.x), int16_t(y), int16_t(p.right), int16_t(y + g.line)};
            ExtTextOut(dc, p.x, y, ETO_CLIPPED, &clip, t.c_str(), UINT(t.size()), nullptr);
        }
        y += g.line;
    }
    // Draws a "label, tab, value" line. The value starts at a fixed offset and is cut at the right
    // limit, while the label is drawn whole. Without a tab the whole line counts as label.
    void half(int x, int tab, int right, const std::string& line) {
        const size_t t = line.find('\t');
        const std::string label = line.substr(0, t);
        TextOut(dc, x, y, label.c_str(), int(label.size()));
        if (t == std::string::npos) return;
        std::string value = line.substr(t + 1);
        value.resize(fitting(dc, value, right - x - tab));
        TextOut(dc, x + tab, y, value.c_str(), int(value.size()));
    }
    void detail(const FaxJobRecord& r) {
        // The comment may use the width left after the label, because its lines have no right half
        // and run to the right margin.
        const auto lines = detail_lines(dc, job->kind, r, g.width - left_tab);
        // Room is asked for the whole record at once, so that a page break falls between records
        // rather than inside one that fits a page.
        if (!room_for(int(lines.size()))) return;
        for (const DetailLine& l : lines) {
            // The left half gets one third of the width, as its values are short. The right half
            // holds names and status texts.
            const int middle = g.x0 + g.width / 3;
            half(g.x0, left_tab, l.right.empty() ? g.right() : middle, l.left);
            if (!l.right.empty()) half(middle, right_tab, g.right(), l.right);
            y += g.line;
        }
        y += g.line; // the empty line between entries
    }
    // Returns 0 to go on and 1 to stop. Deleted records are counted but not drawn, so with one
    // deleted record before it, entry 3 is live row 2.
    int16_t visit(const FaxJobRecord& r, bool deleted, LONG entry) {
        if (deleted) {
            ++dead;
            return 0;
        }
        if (job->chosen && !job->chosen(r, entry - dead)) return 0;
        if (job->detail) {
            detail(r);
        } else {
            if (!room_for(1)) return 1;
            brief(r);
        }
        // A failed page break inside detail shows only in result, so that is what gets checked
        // here.
        return result == Result::printed ? 0 : 1;
    }
};

int16_t CALLBACK walk_proc(void* record, int16_t deleted, LPARAM data, LONG index) {
    return reinterpret_cast<Walk*>(data)->visit(*static_cast<const FaxJobRecord*>(record),
                                                deleted != 0, index);
}

// Gives one tab offset for all lines of a half, taken from a sample label. "Cover page:" is
// measured as "Cover pagXX" plus a blank, the wide letters leaving some slack.
int tab_of(HDC dc, const char* sample) {
    // The label without its last two characters, then "XX".
    std::string s(sample);
    s = s.substr(0, s.find('\t'));
    if (s.size() >= 2) s.resize(s.size() - 2);
    return text_width(dc, s + "XX") + text_width(dc, " ");
}

} // namespace

// Shares the width among the visible columns in proportion to their weights. Widths 9 and 12 weigh
// 14 and 18, so over 3200 units from x0 0 they start at 0 and 1400.
std::vector<ColumnPlace> place_columns(const std::vector<Column>& cols, int x0, int width) {
    std::vector<ColumnPlace> out(cols.size());
    std::vector<int> p(cols.size()), u(cols.size());
    long total = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
        // A hidden column weighs 0 and takes no space. The weight also serves as the character
        // limit.
        u[i] = cols[i].visible ? cols[i].width * 4 / 3 + 2 : 0;
        p[i] = i == 0 ? 0 : p[i - 1] + u[i - 1];
        total += u[i];
    }
    // With no visible column all places stay invisible, and the division by total below is
    // avoided.
    if (total == 0) return out;
    for (size_t i = 0; i < cols.size(); ++i) {
        out[i].visible = cols[i].visible;
        out[i].chars = u[i];
        out[i].x = x0 + int(long(width) * p[i] / total);
    }
    // Each text runs to the next visible column, the last to the right margin.
    int right = x0 + width;
    // Runs backwards so that the start of the visible column to the right is already known.
    for (size_t i = cols.size(); i-- > 0;) {
        if (!out[i].visible) continue;
        out[i].right = right;
        right = out[i].x;
    }
    return out;
}

// Turns inches into device units: 0.5 inch at 300 dots per inch is 150. Horizontal and vertical
// margins are judged separately, and a pair that is too large becomes 0 on both sides.
Geometry geometry(HDC dc, const Margins& m, int line_height) {
    const int lx = GetDeviceCaps(dc, LOGPIXELSX), ly = GetDeviceCaps(dc, LOGPIXELSY);
    const int hr = GetDeviceCaps(dc, HORZRES), vr = GetDeviceCaps(dc, VERTRES);
    auto inches = [](float v) { return v > 0 ? v : 0.0f; };
    Geometry g;
    g.line = std::max(line_height, 1);
    int left = int(lx * inches(m.left)), right = int(lx * inches(m.right));
    int top = int(ly * inches(m.top)), bottom = int(ly * inches(m.bottom));
    // Margins that leave no room are dropped rather than printing outside the page.
    if (left + right > hr - lx) left = right = 0;
    // Six lines are the least the brief table needs, five for its heading and one for a record.
    if (top + bottom > vr - 6 * g.line) top = bottom = 0;
    g.x0 = left;
    g.y0 = top;
    g.width = hr - left - right;
    g.height = vr - top - bottom;
    return g;
}

LOGFONT builtin_font(HDC dc) {
    LOGFONT lf{};
    // A negative height asks for the character height without internal leading. 8 points at 300
    // dots per inch give -33.
    lf.lfHeight = int16_t(-MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72));
    lf.lfWeight = 400;
    lf.lfQuality = 2;
    lf.lfPitchAndFamily = 0x22;
    std::strcpy(lf.lfFaceName, "Arial");
    return lf;
}

std::vector<DetailLine> detail_lines(HDC dc, int kind, const FaxJobRecord& r, int comment_room) {
    std::vector<DetailLine> out;
    char status_text[300] = "";
    if (kind == 1)
        GETSENDFAXERRORSTRING(r.STATUS, status_text);
    else
        GETRECVFAXERRORSTRING(r.STATUS, status_text);
    const std::string log = r.RETRY ? format("Log:\t%u.%u", unsigned(r.JOB), unsigned(r.RETRY))
                                    : format("Log:\t%u", unsigned(r.JOB));
    // The status text is appended outside format, because its buffer is larger than the one used
    // there.
    const std::string status = format("Status:\t%04x: ", unsigned(r.STATUS)) + status_text;
    const std::string when =
        format("Date/Time:\t%s / %s", date_of(r.DATE).c_str(), time_of(r.TIME).c_str());
    // A transmit record needs files as well as a label before the document is looked up.
    const bool has_doc = kind == 1 ? r.FILES && r.FAXLABEL : r.FAXLABEL != 0;
    const std::string label = "Fax Label:\t" + (has_doc ? doc_name(r.FAXLABEL) : std::string(" "));
    // Ports 1 to 4 show the stored speed, while any other value prints as CAS.
    const std::string speed = r.PORT >= 1 && r.PORT <= 4 ? format("Speed:\t%u", unsigned(r.SPEED))
                                                         : std::string("Speed:\tCAS");
    // 125 seconds print as 2:05.
    const std::string duration =
        format("Duration:\t%u:%02u", unsigned(r.DURATION / 60), unsigned(r.DURATION % 60));
    const std::string resolution =
        fine(r.RESOLUTION) ? "Resolution:\tFine mode" : "Resolution:\tNormal mode";
    if (kind == 1) {
        out = {
            {log, status},
            {when, label},
            {format("Pages/Sent:\t%u / %u", unsigned(r.PAGES), unsigned(r.PAGEDONE)),
             "To:\t" + field(r.NAME, sizeof r.NAME)},
            {speed, "Company:\t" + field(r.COMPANY, sizeof r.COMPANY)},
            {duration, "Phone:\t" + field(r.PHONE, sizeof r.PHONE)},
            {resolution, "Application:\t" + field(r.APPL, sizeof r.APPL)},
            {(r.CONTROL & 1) ? "Cover page:\tYes" : "Cover page:\tNo",
             "Remote ID:\t" + field(r.REMOTEID, sizeof r.REMOTEID)},
        };
    } else {
        // The range check keeps the port a single digit, so port 2 gives COM2.
        const std::string port = r.PORT >= 1 && r.PORT <= 4
                                     ? format("Port:\tCOM%c", char('0' + r.PORT))
                                     : std::string("Port:\tCAS");
        out = {
            {log, status},
            {when, label},
            {format("Pages:\t%u", unsigned(r.PAGEDONE)),
             "From:\t" + field(r.REMOTEID, sizeof r.REMOTEID)},
            {speed, resolution},
            {duration, port},
        };
    }
    // The comment, split at the last blank that fits; a word wider than the room breaks there.
    std::string rest = field(r.COMMENT, sizeof r.COMMENT);
    // The loop body runs at least once, so an empty comment still prints its label.
    bool first = true;
    do {
        size_t n = fitting(dc, rest, comment_room);
        std::string part;
        if (n >= rest.size()) {
            part = rest;
            rest.clear();
        } else {
            // The search starts at n itself, so a blank just behind the fitting part counts and
            // the full n characters stay on the line. The blank is dropped. One at position 0 is
            // refused, since it would give an empty line.
            const size_t blank = rest.rfind(' ', n);
            if (blank != std::string::npos && blank > 0) {
                part = rest.substr(0, blank);
                rest = rest.substr(blank + 1);
            } else {
                // At least one character is taken, or a room too narrow for any would loop
                // forever.
                n = std::max<size_t>(n, 1);
                part = rest.substr(0, n);
                rest = rest.substr(n);
            }
        }
        // Later lines have an empty label and so line up under the first value. The empty right
        // side tells the drawing code to use the full width.
        out.push_back({(first ? "Comment:\t" : "\t") + part, ""});
        first = false;
    } while (!rest.empty());
    return out;
}

Result print(HDC dc, const Job& job, const std::function<void()>& started) {
    // Filled by position, in the order of Walk's fields.
    Walk w{dc, &job, {}, {}, {}, 0, 0, 0, 0, false, 0, Result::printed};
    LOGFONT body = job.font;
    LOGFONT heading = body;
    // The heading is one seventh larger and bold: a height of -33 becomes -37.
    heading.lfHeight = int16_t(heading.lfHeight * 8 / 7);
    heading.lfWidth = int16_t(heading.lfWidth * 8 / 7);
    heading.lfWeight = 700;
    w.fonts.body = CreateFontIndirect(&body);
    w.fonts.heading = CreateFontIndirect(&heading);
    // Selected before anything is measured, since line height and tab widths come from the current
    // font.
    HGDIOBJ old = SelectObject(dc, w.fonts.body);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    w.g = geometry(dc, job.margins, tm.tmHeight + tm.tmExternalLeading);
    w.places = place_columns(job.columns, w.g.x0, w.g.width);
    w.left_tab = tab_of(dc, job.kind == 1 ? "Cover page:\tNo" : "Date/Time:\t%s / %s");
    w.right_tab = tab_of(dc, job.kind == 1 ? "Application:\t%s" : "Resolution:\tFine mode");

    const char* name = job.kind == 1 ? "Print Transmit Log" : "Print Receive Log";
    if (Escape(dc, STARTDOC, int(std::strlen(name)), name, nullptr) <= 0) {
        // The document never began, so there is nothing to end or abort. The old font goes back
        // before w deletes its own.
        SelectObject(dc, old);
        return Result::start_failed;
    }
    if (started) started();
    const auto walk = job.enumerate ? job.enumerate
                      : job.kind == 1
                          ? std::function<int16_t(EnumDbaseRecordProc, LPARAM)>(ENUMTXLOGS)
                          : std::function<int16_t(EnumDbaseRecordProc, LPARAM)>(ENUMRXLOGS);
    // The walk's own return value is not used; the outcome is read from w.result.
    walk(walk_proc, LPARAM(&w));
    // Page breaks poll before a new page, so a cancel during the last or only page is noticed
    // here.
    if (w.result == Result::printed && job.cancelled && job.cancelled())
        w.result = Result::cancelled;
    // Nothing chosen still gives one page with the header, not an empty document.
    if (w.result == Result::printed && !w.page_open) w.room_for(0);
    // The last page is still open, as room_for ejects a page only when another one follows.
    if (w.result == Result::printed && w.page_open && Escape(dc, NEWFRAME, 0, nullptr, nullptr) < 0)
        w.result = Result::page_failed;
    if (w.result == Result::printed)
        Escape(dc, ENDDOC, 0, nullptr, nullptr);
    else
        Escape(dc, ABORTDOC, 0, nullptr, nullptr);
    SelectObject(dc, old);
    return w.result;
}

} // namespace kestro::logprt
