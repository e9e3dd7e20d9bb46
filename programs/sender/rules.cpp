/*
 * Chooses which fax job runs next and what follows each call. lookup() stores the next job and its
 * due time, step() takes that job through the wait for its time and for the port and then starts
 * it, and end_of_job() queues a redial or the next group member, returns to idle and looks up
 * again. The job number, due time and port claim held in Scheduler tie these calls together, so
 * their order matters. Separately, prepare_temp_document() builds the document to transmit,
 * converting pages that lack the wanted form and referencing the rest.
 */
#include "rules.h"

#include "kernel.h"
#include "ksdocdb.h"
#include "ksimgio.h"

#include <algorithm>
#include <cstring>

namespace kestro::sender {
namespace {

bool leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Needs a month of 1 or more, because the index goes negative for 0; redial_time forces the month
// into 1 to 12 first.
int month_days(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[(month - 1) % 12];
}

} // namespace

// Unpacks the DOS date and time, adds with carries and packs again. 31 December 1999 23:50 plus 15
// minutes: minute 65 becomes hour 24, minute 5; hour 24 becomes hour 0 and one day of carry; day
// 32 rolls over to 1 January 2000, 00:05. The carries only run forward, so minutes must not be
// negative.
DWORD redial_time(DWORD now, int minutes) {
    const WORD date = HIWORD(now), time = LOWORD(now);
    int year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
    int hour = time >> 11, minute = (time >> 5) & 63;
    const int halfsec = time & 31;
    minute += minutes;
    hour += minute / 60;
    minute %= 60;
    int carry = hour / 24;
    hour %= 24;
    if (month < 1 || month > 12) month = 1;
    while (carry-- > 0) {
        if (++day > month_days(year, month)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    const WORD d = WORD((year - 1980) << 9 | month << 5 | day);
    const WORD t = WORD(hour << 11 | minute << 5 | halfsec);
    return stamp(d, t);
}

// RETRY counts from 0, so a retry setting of 3 redials after attempts 0, 1 and 2 and allows four
// calls in all. Success and an abort end the series whatever the settings say.
bool redials(const FaxJobRecord& e, const EndSettings& s) {
    if (s.cas) return false;
    if (e.STATUS == 0 || e.STATUS == STATUS_ABORTED) return false;
    if (s.control & TXCONTROL_NO_REDIAL) return false;
    if ((s.control & TXCONTROL_BUSY_ONLY) && e.STATUS != STATUS_BUSY) return false;
    return e.RETRY < s.retry && e.PHONE[0] && e.SETITEM && e.SETNUM && e.PAGES >= e.PAGE1;
}

bool queues_next_member(const FaxJobRecord& e, WORD noted_retry, WORD noted_status,
                        bool abort_group) {
    // Only a member's first attempt brings in the next one. If member 2 of 3 is busy, that call
    // queues member 3, and the later redials of member 2 must not queue it again.
    if (noted_retry != 0) return false;
    if (e.SETITEM >= e.SETNUM) return false;
    if (noted_status == STATUS_ABORTED && abort_group) return false;
    return e.PHONE[0] && e.SETITEM && e.SETNUM;
}

// Testing for the first member keeps a group from asking for one printout per recipient.
bool prints_after_send(const FaxJobRecord& r, WORD extend_control) {
    return (extend_control & TXEXTEND_PRINT) && r.STATUS == 0 && r.SETITEM == 1;
}

bool deletes_after_send(const FaxJobRecord& r) {
    return (r.CONTROL & FAXJOB_DELETEDOC) && r.STATUS == 0 && r.RETRY == 0;
}

void Scheduler::set_state(WORD s) {
    if (s == state_) return;
    // Stored before the hook runs, so a hook that asks for state() gets the new value.
    state_ = s;
    hooks_.state_changed(s);
}

int16_t Scheduler::lookup() {
    // During a call next_job_ and stamp_ must stay as they are, so the store is not even asked;
    // the 0 returned then does not mean that a job was found.
    if (state_ != SENDER_IDLE && state_ != SENDER_WAITING) return 0;
    FaxJobHeader h{};
    const int16_t rc = store_.next(&h);
    if (rc == 0 && h.job != 0) {
        // Bypasses set_state, so state_changed does not fire; next_shown informs the window
        // instead, also when the state was already waiting.
        state_ = SENDER_WAITING;
        next_job_ = h.job;
        stamp_ = h.schedule;
        hooks_.next_shown(HIWORD(h.schedule), LOWORD(h.schedule));
    } else {
        // An empty queue and a store error both end up idle; the caller can tell them apart by the
        // returned rc.
        set_state(SENDER_IDLE);
        stamp_ = kNoStamp;
        next_job_ = 0;
    }
    return rc;
}

void Scheduler::step() {
    switch (state_) {
    case SENDER_WAITING:
        // The date sits in the high word, so a plain unsigned comparison is chronological, and
        // kNoStamp, the largest value, is never reached.
        if (clock_.now() < stamp_) return;
        set_state(SENDER_WAITPORT);
        [[fallthrough]];
    case SENDER_WAITPORT:
        if (!claimed_) {
            // Elapsed time, so that the retry survives the tick counter wrapping.
            if (retry_wait_ && clock_.ticks() - retry_from_ < kPortRetryMs) return;
            // A refused claim leaves the state at SENDER_WAITPORT, so later steps come straight
            // back here and ask again once kPortRetryMs has passed.
            if (port_.claim() != 0) {
                retry_wait_ = true;
                retry_from_ = clock_.ticks();
                return;
            }
            retry_wait_ = false;
            claimed_ = true;
        }
        set_state(SENDER_CONNECTING);
        break;
    // Falls out to the start below. The start hook therefore has to move the state on, or the next
    // step would start the same job again.
    case SENDER_CONNECTING:
        break;
    default:
        return;
    }
    claimed_ = true;
    // The job is no longer pending; a stale due time here would make give_back() keep the port.
    stamp_ = kNoStamp;
    hooks_.start(next_job_);
}

LRESULT Scheduler::release_request(const std::function<void()>& close_driver) {
    if (claimed_) return 1;
    if (close_driver) close_driver();
    return 0;
}

void Scheduler::give_back() {
    // Relies on stamp_ describing the following job, so lookup() has to run before this.
    if (stamp_ != kNoStamp && clock_.now() >= stamp_) return;
    if (claimed_) {
        // Cleared before the broker is called, so a release request arriving meanwhile is answered
        // with 0.
        claimed_ = false;
        port_.give_back();
    }
}

void Scheduler::queue_again(FaxJobRecord& r) {
    store_.insert(r.JOB, &r);
    store_.validate(r.JOB, 1);
    hooks_.queued(r.JOB);
    if (r.FAXLABEL) store_.link_doc(r.FAXLABEL);
    // Both labels are equal when prepare_temp_document had nothing to convert; the document then
    // gets one link, not two.
    if (r.TEMPFLABEL && r.TEMPFLABEL != r.FAXLABEL) store_.link_doc(r.TEMPFLABEL);
}

void Scheduler::end_of_job(WORD job, const FaxJobRecord& driver, const EndSettings& s,
                           bool abort_group) {
    // Goes first because a redial is inserted under the same job number, and removing the job
    // later would take the new entry with it.
    hooks_.removed(job);
    FaxJobRecord r{};
    // The call's own record stands in for a log entry that cannot be read back.
    if (store_.get_tx_log(job, kept_retry_, &r) != 0) r = driver;
    hooks_.result_shown(r);
    const WORD noted_retry = r.RETRY, noted_status = r.STATUS;
    if (redials(r, s)) {
        FaxJobRecord d = r;
        // PAGEDONE is left as logged, whereas the next group member below starts with it at zero.
        d.STATUS = d.DURATION = 0;
        d.RETRY = WORD(d.RETRY + 1);
        d.DATE = d.TIME = 0;
        d.REMOTEID[0] = d.COMMENT[0] = 0;
        const DWORD when = redial_time(clock_.now(), s.interval);
        d.SCHDATE = HIWORD(when);
        d.SCHTIME = LOWORD(when);
        queue_again(d);
    }
    // Independent of the redial above: a busy first call to member 1 of 3 queues both a redial
    // after the interval and member 2 for now.
    if (queues_next_member(r, noted_retry, noted_status, abort_group)) {
        FaxJobRecord m = r;
        m.JOB = next_job_number(r.JOB);
        m.SETITEM = WORD(r.SETITEM + 1);
        m.STATUS = m.DURATION = m.PAGEDONE = m.RETRY = m.DATE = m.TIME = 0;
        m.REMOTEID[0] = m.COMMENT[0] = 0;
        store_.phone_record(&m, m.SETITEM);
        const DWORD now = clock_.now();
        m.SCHDATE = HIWORD(now);
        m.SCHTIME = LOWORD(now);
        queue_again(m);
    }
    // The order is fixed: lookup() does nothing unless the state is idle or waiting, and
    // give_back() needs the due time that lookup() finds.
    set_state(SENDER_IDLE);
    lookup();
    give_back();
}

// For a.ksx, b.DCX, c.txt, d.ksx the result is 2 from index 0, 0 from index 2 and 1 from index 3.
// An index past the end gives 0.
size_t fax_run(const std::vector<std::string>& names, size_t i) {
    size_t k = 0;
    for (; i + k < names.size(); ++k) {
        const std::string& n = names[i + k];
        bool fax = false;
        for (const char* ext : {".ksx", ".KSX", ".dcx", ".DCX"})
            fax = fax || n.find(ext) != std::string::npos;
        if (!fax) break;
    }
    return k;
}

namespace {

// Pixel layouts that copy as they are: PCX coding in DCX and PCX files.
bool raw_copies(SHORT from, SHORT to) {
    return (from == FAXFILE_DCX || from == FAXFILE_PCX) && (to == FAXFILE_DCX || to == FAXFILE_PCX);
}

constexpr WORD kPiece = 10240;
constexpr WORD kLineRow = 216; // 1728 pixels

// Copies the open source page's rows into the open new page, 1728 pixels wide: narrower rows
// padded with white, wider ones cut at the right. False when a write fails.
bool convert_rows(FAXFILEHANDLE src, SHORT src_type, WORD width, FAXFILEHANDLE dst,
                  SHORT dst_type) {
    // Rows are padded to 16-bit words: 1000 pixels take 126 bytes, 1728 take 216. Width 0 would
    // divide by zero below, hence the next check.
    const WORD src_row = WORD((width + 15) / 16 * 2);
    if (src_row == 0) return false;
    // Whole rows only: with 126-byte rows a piece holds 81 of them, 10206 bytes.
    const WORD rows_per_piece = WORD(std::max(1, kPiece / src_row));
    std::vector<BYTE> in(size_t(rows_per_piece) * src_row);
    std::vector<BYTE> out(size_t(rows_per_piece) * kLineRow);
    for (;;) {
        const SHORT n = READBMPFAXFILE(src, in.data(), WORD(in.size()), src_type);
        // Zero is the end of the page and a success; a negative count is a read error.
        if (n <= 0) return n == 0;
        if (src_row == kLineRow) {
            if (WRITEBMPFAXFILE(dst, in.data(), WORD(n), dst_type) < 0) return false;
            continue;
        }
        const size_t rows = size_t(n) / src_row;
        std::fill(out.begin(), out.end(), BYTE(0)); // white
        for (size_t r = 0; r < rows; ++r) {
            BYTE* row = in.data() + r * src_row;
            // Pixels past the width up to the row's end are white.
            if (width % 16) {
                const WORD last = WORD(width / 8);
                // The leftmost pixel is the top bit. At width 1001 the last byte is 125 and the
                // mask 0x80 keeps one pixel; at width 1000 the loop below clears byte 125 whole.
                if (width % 8) row[last] &= BYTE(0xFF << (8 - width % 8));
                for (WORD b = WORD(last + (width % 8 ? 1 : 0)); b < src_row; ++b)
                    row[b] = 0;
            }
            // A 126-byte row leaves the other 90 bytes white from the fill; a 256-byte row loses
            // its last 40.
            std::memcpy(out.data() + r * kLineRow, row, std::min<size_t>(src_row, kLineRow));
        }
        if (rows && WRITEBMPFAXFILE(dst, out.data(), WORD(rows * kLineRow), dst_type) < 0)
            return false;
    }
}

} // namespace

WORD prepare_temp_document(FaxJobRecord& job, SHORT target, HWND hwnd) {
    FaxDocRecord source{};
    if (GETFAXDOC(job.FAXLABEL, &source, hwnd) != 0) return STATUS_PAGE_FILE;
    FaxDocRecord temp{};
    temp.wType = WORD(target);
    char path[144] = {};
    if (CREATEFAXDOC(&temp, path, hwnd) != 0) return STATUS_PAGE_FILE;
    temp.wDocs = 0;
    std::snprintf(temp.szName, sizeof temp.szName, "%s",
                  "Temporary fax document from Transmit Fax");
    VALIDATEFAXDOC(&temp, hwnd);
    SETFAXSTATUS(temp.FaxLabel, 8, 1, hwnd);
    job.TEMPFLABEL = temp.FaxLabel;

    // Undoes everything made so far. It deletes the page file by its path, so that file must be
    // closed before this is called.
    auto fail = [&](WORD code) {
        DELETEFAXDOC(temp.FaxLabel, hwnd);
        OFSTRUCT of{};
        OpenFile(path, &of, OF_DELETE);
        job.TEMPFLABEL = 0;
        return code;
    };
    const int pages = GETFAXPAGES(job.FAXLABEL, hwnd);
    if (pages <= 0) return fail(STATUS_PAGE_FILE);
    FaxFileInfo info{'0', 0, 0};
    FAXFILEHANDLE out = 0;
    FAXFILEHANDLE in = 0;
    SHORT in_type = 0;
    std::string in_path;
    // Indexed by source page from 1: the page's number in the new file, or 0 for a page that is
    // only referenced.
    std::vector<WORD> map(size_t(pages) + 1, 0);
    int converted = 0;
    bool ok = true;
    for (int i = 1; i <= pages && ok; ++i) {
        int16_t page_in_file = 0, type = 0;
        char file[144] = {};
        if (GETFAXPAGEFILE(job.FAXLABEL, int16_t(i), &page_in_file, &type, file, hwnd) != 0) {
            ok = false;
            break;
        }
        // KSX pages go on to be opened, since their flags and width decide whether they can be
        // referenced.
        if (type == target && type != FAXFILE_KSX) continue; // a DCX page under CAS
        // Consecutive pages from one file share a single open handle, which is closed with the
        // type it was opened with.
        if (!in || in_path != file) {
            if (in) CLOSEFAXFILE(in, in_type);
            FaxFileInfo fi{};
            in = OPENFAXFILE(file, FAXOPEN_READ, &fi, type);
            in_type = type;
            in_path = file;
            if (!in) {
                ok = false;
                break;
            }
        }
        FaxPageInfo pi{};
        if (OPENPAGEFAXFILE(in, page_in_file, FAXOPEN_READ, &pi, type) < 0) {
            ok = false;
            break;
        }
        const bool as_is = type == FAXFILE_KSX && target == FAXFILE_KSX &&
                           !(pi.page_flags & KSXPAGE_IMPLODED) && pi.width == 1728;
        if (!as_is) {
            // A page file holds at most 127 pages: a longer conversion fails, never cuts.
            if (converted == KSX_MAX_PAGES) {
                CLOSEPAGEFAXFILE(in, type);
                ok = false;
                break;
            }
            // Created at the first page that needs converting, so a fax that needs none never
            // opens an output file.
            if (!out && !(out = OPENFAXFILE(path, FAXOPEN_CREATE, &info, target))) {
                CLOSEPAGEFAXFILE(in, type);
                ok = false;
                break;
            }
            FaxPageInfo np{1728, pi.height, BYTE(pi.page_flags & ~KSXPAGE_IMPLODED), 0};
            if (OPENPAGEFAXFILE(out, SHORT(converted + 1), FAXOPEN_CREATE, &np, target) < 0) {
                CLOSEPAGEFAXFILE(in, type);
                ok = false;
                break;
            }
            if (raw_copies(type, target) && pi.width == 1728) {
                std::vector<BYTE> buf(kPiece);
                for (LONG n; ok && (n = READFAXFILE(in, buf.data(), kPiece, type)) > 0;)
                    ok = WRITEFAXFILE(out, buf.data(), n, target) == n;
            } else {
                ok = convert_rows(in, type, pi.width, out, target);
            }
            CLOSEPAGEFAXFILE(out, target);
            map[size_t(i)] = WORD(++converted);
        }
        CLOSEPAGEFAXFILE(in, type);
    }
    if (in) CLOSEFAXFILE(in, in_type);
    if (out && CLOSEFAXFILE(out, target) != 0) ok = false;
    // A page that cannot be read fails the call: a part of the fax is never sent as the whole.
    if (!ok) return fail(STATUS_PAGE_FILE);
    if (converted == 0) {
        fail(0);
        // Must follow fail(), which sets the label to 0.
        job.TEMPFLABEL = job.FAXLABEL;
        return 0;
    }
    // Joins neighbouring pages into runs. With pages 2 and 3 of 5 converted, the map reads 0, 1,
    // 2, 0, 0: source page 1 is referenced, pages 1 to 2 of the new file are added, then source
    // pages 4 to 5 are referenced.
    for (int i = 1; i <= pages;) {
        int j = i;
        if (map[size_t(i)]) {
            while (j < pages && map[size_t(j) + 1] == map[size_t(j)] + 1)
                ++j;
            ADDFAXFILEEXT(temp.FaxLabel, target, path, int16_t(map[size_t(i)]),
                          int16_t(map[size_t(j)]), hwnd);
        } else {
            while (j < pages && map[size_t(j) + 1] == 0)
                ++j;
            COPYFAXPAGES(temp.FaxLabel, -1, job.FAXLABEL, int16_t(i), int16_t(j), hwnd);
        }
        i = j + 1;
    }
    LINKFAXDOC(temp.FaxLabel, hwnd);
    return 0;
}

} // namespace kestro::sender
