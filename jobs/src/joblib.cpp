// The job library: one open job or log table with its number counter, rows found by number,
// states and schedules, and the job queue functions built on it.
#include <cstring>
#include <set>
#include <string>

#include "internal.h"
#include "kernel.h"
#include "ksdocdb.h"

namespace kestro::jobs {
namespace {

// Keeps the fax job queue, or a log, as one open table plus a two-byte counter file holding the
// last number handed out. The queue functions further down open both on the job list, call the
// lower-level functions, and close again, so the lower ones report JOBLIB_NOT_OPEN or 0 without an
// open library. Rows are found by walking the table with callbacks that leave the match in the
// shared JobLib, from where it is changed and written back. Row positions count in the order of a
// tag, so search and access must use the same one.
JobLib& lib() {
    return shared().lib;
}

bool open() {
    return lib().table != 0;
}

// Serial-number order of 16-bit job numbers (0 is never a job): `job` lies ahead of `last`
// when it is at most half the number circle beyond it. A fresh counter (0) is behind all.
bool ahead_of(WORD job, WORD last) {
    if (job == 0) return false;
    if (last == 0) return true;
    const WORD distance = WORD(job - last);
    return distance != 0 && distance < 0x8000;
}

// The number that follows `n` on the circle 1..65535.
WORD next_number(WORD n) {
    return n == 0xFFFF ? 1 : WORD(n + 1);
}

// Counts the visited row before comparing, so the position saved with a hit is its 1-based rank in
// the walk's order. find_row must have zeroed that count first.
bool match_row(const void* record, bool with_retry) {
    JobLib& l = lib();
    const auto* r = static_cast<const FaxJobRecord*>(record);
    ++l.findPosition;
    if (r->JOB != l.findJob || (with_retry && r->RETRY != l.findRetry)) return false;
    l.record = *r;
    l.header = header_of(*r);
    l.header.position = DWORD(l.findPosition);
    l.found = true;
    return true;
}

// Finds the row of a job (and attempt): the library's record and header, 0 when none.
DWORD find_row(WORD job, const WORD* retry, LPCSTR tag) {
    JobLib& l = lib();
    l.findJob = job;
    l.findRetry = retry ? *retry : 0;
    l.findPosition = 0;
    l.found = false;
    LONG count = 0;
    DENUMWHOLEENTRIES(l.table, retry ? MATCHTXJOB : MATCHJOB, tag, 0, &count, 0);
    return l.found ? l.header.position : 0;
}

// Clearing first makes 0 the result when no row is ready. `tag` sets the order and so decides
// which ready job comes first.
void recompute_first_active(LPCSTR tag) {
    lib().firstActive = 0;
    LONG count = 0;
    DENUMWHOLEENTRIES(lib().table, FINDFIRSTACTIVEJOB, tag, 0, &count, 0);
}

// Rewinds and overwrites the same two bytes, low byte first, as CREATEOPENJOBDB reads them: 300 is
// stored as 2C 01.
int16_t write_counter() {
    JobLib& l = lib();
    if (_llseek(l.counter, 0, 0) != 0) return JOBLIB_COUNTER_SEEK;
    const BYTE bytes[2] = {BYTE(l.lastNumber & 0xFF), BYTE(l.lastNumber >> 8)};
    if (_lwrite(l.counter, bytes, 2) != 2) return JOBLIB_COUNTER_WRITE;
    return 0;
}

std::string job_list_file() {
    char path[200];
    GETJOBLISTFILE(path);
    return path;
}

// Row `rank` of the queue in the job tag's order, through a descriptor of its own.
int16_t read_rank(LONG rank, FaxJobRecord* out) {
    JobTable t;
    if (int16_t rc = t.open(job_list_file())) return rc;
    const int16_t rc = DGETDATABASEENTRY(t.get(), rank, out, -1, shared().jobTag, 0);
    const int16_t rc2 = t.close();
    return rc ? rc : rc2;
}

// The set takes each number once, however many attempts of a job have rows; returning 0 keeps the
// walk going.
int16_t CALLBACK collect_numbers(void* record, int16_t, LPARAM data, LONG) {
    reinterpret_cast<std::set<WORD>*>(data)->insert(static_cast<FaxJobRecord*>(record)->JOB);
    return 0;
}

struct DuplicateKey {
    WORD job, retry;
    bool found;
};

// `found` is rewritten for each row visited, so the walk has to end on a hit, which is what the 1
// asks for.
int16_t CALLBACK find_duplicate(void* record, int16_t, LPARAM data, LONG) {
    const auto* r = static_cast<const FaxJobRecord*>(record);
    auto* key = reinterpret_cast<DuplicateKey*>(data);
    key->found = r->JOB == key->job && r->RETRY == key->retry;
    return key->found ? 1 : 0;
}

// Callers pair a failure with QUITJOBLIB and a success with a LibGuard, so neither handle outlives
// the call.
int16_t open_queue() {
    return OPENJOBLIB(job_list_file().c_str(), shared().jobTag);
}

} // namespace
} // namespace kestro::jobs

using namespace kestro::jobs;

// Opens the table, creating it if needed, and the counter file beside it with the extension .cod.
// A table that is already open is kept, while counts and counter are set up afresh. Failures after
// the table is open go through QUITJOBLIB, so no half-open library remains.
EXPORT int16_t CREATEOPENJOBDB(LPCSTR path) {
    JobLib& l = lib();
    if (!path) return ERR_KSDATA_NO_DATABASE;
    if (!l.table) {
        if (!file_exists(path))
            if (int16_t rc = CREATEFAXJOBDBASE(path)) return rc;
        if (int16_t rc = OPENFAXJOBDBASE(path, &l.table, shared().instance, 0)) return rc;
    }
    // FINDACTIVEJOB adds to `active` and takes its zero as the sign that no ready job has been
    // seen, so both fields must start at 0.
    l.active = 0;
    l.firstActive = 0;
    l.lastNumber = 0;
    LONG total = 0;
    if (int16_t rc = DGETDATABASETOTALENTRIES(l.table, &total, 0)) {
        QUITJOBLIB();
        return rc;
    }
    l.total = WORD(total);
    // A repeated call would otherwise lose the handle of the counter file opened before.
    if (l.counter != HFILE_ERROR) {
        _lclose(l.counter);
        l.counter = HFILE_ERROR;
    }
    const std::string cod = with_extension(path, ".cod");
    if (!file_exists(cod)) {
        l.counter = _lcreat(cod.c_str(), 0);
        if (l.counter == HFILE_ERROR) {
            QUITJOBLIB();
            return JOBLIB_COUNTER_OPEN;
        }
        // The zero is written at once because the next open expects two bytes and fails with
        // JOBLIB_COUNTER_READ on fewer. From a counter of 0 the first job number is 1.
        const BYTE zero[2] = {0, 0};
        if (_lwrite(l.counter, zero, 2) != 2) {
            QUITJOBLIB();
            return JOBLIB_COUNTER_WRITE;
        }
        return 0;
    }
    l.counter = _lopen(cod.c_str(), READ_WRITE);
    if (l.counter == HFILE_ERROR) {
        QUITJOBLIB();
        return JOBLIB_COUNTER_OPEN;
    }
    BYTE bytes[2];
    if (_lread(l.counter, bytes, 2) != 2) {
        QUITJOBLIB();
        return JOBLIB_COUNTER_READ;
    }
    l.lastNumber = WORD(bytes[0] | bytes[1] << 8);
    return 0;
}

EXPORT int16_t CALLBACK MATCHJOB(void* record, int16_t, LPARAM, LONG) {
    return record && match_row(record, false) ? 1 : 0;
}

EXPORT int16_t CALLBACK MATCHTXJOB(void* record, int16_t, LPARAM, LONG) {
    return record && match_row(record, true) ? 1 : 0;
}

// Rows ready 7, paused 8, ready 9 give firstActive 7 and active 2.
EXPORT int16_t CALLBACK FINDACTIVEJOB(void* record, int16_t, LPARAM, LONG) {
    const auto* r = static_cast<const FaxJobRecord*>(record);
    if (r && r->STATE == FAXJOB_READY) {
        if (lib().active == 0) lib().firstActive = r->JOB;
        ++lib().active;
    }
    return 0;
}

// Leaves `active` alone, so the first ready job can be looked up again without counting the ready
// rows twice.
EXPORT int16_t CALLBACK FINDFIRSTACTIVEJOB(void* record, int16_t, LPARAM, LONG) {
    const auto* r = static_cast<const FaxJobRecord*>(record);
    if (!r || r->STATE != FAXJOB_READY) return 0;
    lib().firstActive = r->JOB;
    return 1;
}

EXPORT int16_t OPENJOBLIB(LPCSTR path, LPCSTR tag) {
    if (int16_t rc = CREATEOPENJOBDB(path)) return rc;
    if (lib().total > 0) {
        LONG count = 0;
        DENUMWHOLEENTRIES(lib().table, FINDACTIVEJOB, tag, 0, &count, 0);
    }
    return 0;
}

// The tag is ignored and no rows are walked, so INQUIREJOBS reports 0 right after a log is opened.
EXPORT int16_t OPENLOGLIB(LPCSTR path, LPCSTR) {
    return CREATEOPENJOBDB(path);
}

// May be called twice or after a failed open, since each handle is tested and then cleared. The
// counts keep their old values, but the inquiry functions answer 0 once the table is gone.
EXPORT int16_t QUITJOBLIB(void) {
    JobLib& l = lib();
    if (l.table) DCLOSEDATABASE(l.table, 0);
    if (l.counter != HFILE_ERROR) _lclose(l.counter);
    l.table = 0;
    l.counter = HFILE_ERROR;
    return 0;
}

EXPORT WORD INQUIREJOBS(void) {
    return open() ? lib().active : 0;
}

EXPORT WORD INQUIRETOTALJOBS(void) {
    return open() ? lib().total : 0;
}

// Reserves nothing: the counter moves only in UPDATEJOBANDHEADER, so two calls in a row return the
// same number. 0 means the library is not open.
EXPORT WORD CREATEJOBHANDLE(void) {
    return open() ? next_number(lib().lastNumber) : 0;
}

// A job that is not found is no error: the result is 0 and header->position stays 0, which is what
// callers must test. Job 0 is looked up as number 1.
EXPORT int16_t GETJOB(WORD job, FaxJobHeader* header, LPCSTR tag) {
    if (!open()) return JOBLIB_NOT_OPEN;
    if (header) header->position = 0;
    if (job == 0) {
        if (lib().total == 0) return 0;
        job = 1;
    }
    if (find_row(job, nullptr, tag) && header) *header = lib().header;
    return 0;
}

// Like GETJOB, but the attempt must match too, which tells apart rows that share a job number.
EXPORT int16_t GETTXJOB(WORD job, WORD retry, FaxJobHeader* header, LPCSTR tag) {
    if (!open()) return JOBLIB_NOT_OPEN;
    if (header) header->position = 0;
    if (job == 0) {
        if (lib().total == 0) return 0;
        job = 1;
    }
    if (find_row(job, &retry, tag) && header) *header = lib().header;
    return 0;
}

// With no ready job the header is not touched, so the caller has to clear its position beforehand.
EXPORT int16_t GETNEXTJOB(FaxJobHeader* header, LPCSTR tag) {
    if (!open()) return JOBLIB_NOT_OPEN;
    if (lib().firstActive) return GETJOB(lib().firstActive, header, tag);
    return 0;
}

// The state found in the row decides what is allowed, and the row is written before the first
// ready job is sought again, because that walk reads the table.
EXPORT int16_t SETJOBSTATE(WORD job, int16_t state, LPCSTR tag) {
    JobLib& l = lib();
    if (!open()) return JOBLIB_NOT_OPEN;
    const DWORD pos = find_row(job, nullptr, tag);
    const int16_t current = pos ? l.header.state : 0;
    switch (current) {
    case FAXJOB_UNUSED:
    case FAXJOB_SENDING:
        break;
    case FAXJOB_READY:
        if (l.active) --l.active;
        break;
    case FAXJOB_PAUSED:
        // A paused job can only be released to ready; other requests return 0 and change nothing.
        if (state != FAXJOB_READY) return 0;
        ++l.active;
        break;
    default:
        return JOBLIB_BAD_STATE;
    }
    if (pos) {
        l.header.state = state;
        l.record.STATE = state;
    }
    if (int16_t rc = DSETDATABASEENTRY(l.table, LONG(pos), &l.record, 2, tag, 0)) return rc;
    recompute_first_active(tag);
    return 0;
}

// The high word is the date and the low word the time: 0x5A210830 sets SCHDATE to 0x5A21 and
// SCHTIME to 0x0830.
EXPORT int16_t SCHEDULEJOB(WORD job, DWORD schedule, LPCSTR tag) {
    JobLib& l = lib();
    if (!open()) return JOBLIB_NOT_OPEN;
    const DWORD pos = find_row(job, nullptr, tag);
    if (pos && l.header.schedule == schedule) return 0;
    if (pos) {
        l.header.schedule = schedule;
        l.record.SCHDATE = WORD(schedule >> 16);
        l.record.SCHTIME = WORD(schedule & 0xFFFF);
    }
    if (int16_t rc = DSETDATABASEENTRY(l.table, LONG(pos), &l.record, -1, tag, 0)) return rc;
    // Under a tag that sorts by schedule the new time can move the row, so another ready job may
    // now come first.
    recompute_first_active(tag);
    return 0;
}

// Books a job whose row is already in the table. The number comes from the header; the first
// argument is unused.
EXPORT int16_t UPDATEJOBANDHEADER(WORD, const FaxJobHeader* header, LPCSTR tag) {
    JobLib& l = lib();
    if (!open()) return JOBLIB_NOT_OPEN;
    if (!header) return 0;
    // The counter only moves forward around the number circle, so that a job stored after the
    // wrap (or an old job validated again) never turns it back onto numbers handed out since.
    WORD last = l.lastNumber;
    if (ahead_of(header->job, last)) last = header->job;
    // The first attempt of a set's first member reserves numbers for the whole set: job 10 with
    // setCount 3 moves the counter to 12, so the next new job gets 13.
    if (header->retry == 0 && header->setItem == 1 && header->setCount > 1) {
        DWORD end = DWORD(header->job) + header->setCount - 1;
        if (end > 0xFFFF) end -= 0xFFFF; // 0 is skipped: 65534 + 3 members end at 1
        if (ahead_of(WORD(end), last)) last = WORD(end);
    }
    if (last != l.lastNumber) {
        l.lastNumber = last;
        if (int16_t rc = write_counter()) return rc;
    }
    // Reached only after the counter was written or needed no change, so a failed write leaves
    // both counts as they were.
    ++l.total;
    if (header->state == FAXJOB_READY) ++l.active;
    find_row(header->job, nullptr, tag);
    recompute_first_active(tag);
    return 0;
}

// The row goes in first, so a failed add uses up no number.
EXPORT int16_t INSERTJOB(WORD number, const FaxJobHeader* header, const FaxJobRecord* record,
                         LPCSTR tag) {
    if (!open()) return JOBLIB_NOT_OPEN;
    if (!header || !record) return JOBLIB_NO_NUMBER;
    if (int16_t rc = DADDDATABASEENTRY(lib().table, record, 0)) return rc;
    return UPDATEJOBANDHEADER(number, header, tag);
}

EXPORT int16_t REMOVEJOB(WORD job, LPCSTR tag) {
    JobLib& l = lib();
    if (!open()) return JOBLIB_NOT_OPEN;
    const DWORD pos = find_row(job, nullptr, tag);
    if (int16_t rc = DDELETEDATABASEENTRY(l.table, LONG(pos), tag, 0)) return rc;
    if (int16_t rc = DPACKDATABASE(l.table, 0)) return rc;
    if (l.total) --l.total;
    if (l.header.state == FAXJOB_READY && l.active) --l.active;
    l.header.state = 0;
    // Removing a job other than the first ready one cannot change which comes first, so the walk
    // is spared.
    if (l.firstActive == job) recompute_first_active(tag);
    return 0;
}

// High-level queue functions: each opens the library on the queue and closes it again.

EXPORT WORD CREATEFAXJOB(FaxJobRecord* record) {
    if (open_queue() != 0) {
        QUITJOBLIB();
        return 0;
    }
    LibGuard guard;
    // After the wrap a number may still belong to a waiting job: hand out the next free one.
    std::set<WORD> used;
    LONG count = 0;
    DENUMWHOLEENTRIES(lib().table, collect_numbers, nullptr, reinterpret_cast<LPARAM>(&used),
                      &count, 0);
    WORD n = CREATEJOBHANDLE();
    // With the counter at 65535 and jobs 1 and 2 waiting, this passes 1 and 2 and stops at 3. The
    // limit of 65535 steps covers the whole circle, so a full queue cannot loop forever.
    for (int tries = 0; used.count(n) && tries < 0xFFFF; ++tries)
        n = next_number(n);
    if (used.count(n)) return 0;
    if (record) record->JOB = n;
    return n;
}

// `job` only has to be nonzero; the number checked and booked is the one in the record.
EXPORT int16_t INSERTFAXJOB(WORD job, FaxJobRecord* record) {
    if (job == 0 || !record || record->JOB == 0) return JOBLIB_NO_NUMBER;
    const FaxJobHeader header = header_of(*record);
    if (int16_t rc = open_queue()) {
        QUITJOBLIB();
        return rc;
    }
    int16_t rc = 0;
    {
        // The block ends the guard's life, so the library is closed before SETFAXSTATUS is called.
        LibGuard guard;
        // A second job under a number (and attempt) that the queue holds would be found in
        // place of the first by every later call.
        DuplicateKey key{header.job, header.retry, false};
        LONG count = 0;
        DENUMWHOLEENTRIES(lib().table, find_duplicate, nullptr, reinterpret_cast<LPARAM>(&key),
                          &count, 0);
        if (key.found) return JOBLIB_DUPLICATE;
        rc = INSERTJOB(job, &header, record, shared().jobTag);
    }
    if (rc == 0 && record->FAXLABEL) SETFAXSTATUS(record->FAXLABEL, 128, 1, 0);
    return rc;
}

// Finds the position through the library, closes it, then reads the full record by rank under the
// same tag. A missing job returns 0 with `out` untouched, so callers clear the record first and
// check it afterwards.
EXPORT int16_t GETFAXJOB(WORD job, FaxJobRecord* out) {
    DWORD pos = 0;
    {
        if (int16_t rc = open_queue()) {
            QUITJOBLIB();
            return rc;
        }
        LibGuard guard;
        FaxJobHeader h{};
        if (int16_t rc = GETJOB(job, &h, shared().jobTag)) return rc;
        pos = h.position;
    }
    if (!pos || !out) return 0;
    return read_rank(LONG(pos), out);
}

// Books a stored job again, making it ready first unless `flag` is 85. The counts raised here end
// with the library's closing; what lasts is the counter file.
EXPORT int16_t VALIDATEFAXJOB(WORD job, int16_t flag) {
    if (flag == 0) return 0;
    FaxJobRecord& r = shared().work;
    std::memset(&r, 0, sizeof r);
    if (int16_t rc = GETFAXJOB(job, &r)) return rc;
    if (flag != 85) {
        // Must come before open_queue below, because SETFAXJOBSTATE opens and closes the one
        // shared library itself.
        if (r.STATE != FAXJOB_READY)
            if (int16_t rc = SETFAXJOBSTATE(job, FAXJOB_READY)) return rc;
        // The header built from this copy must show the state now stored in the table.
        r.STATE = FAXJOB_READY;
    }
    if (open_queue() != 0) {
        QUITJOBLIB();
        return 0;
    }
    LibGuard guard;
    const FaxJobHeader h = header_of(r);
    return UPDATEJOBANDHEADER(job, &h, shared().jobTag);
}

// Success with header->job 0 means that nothing is ready. The number is carried out of the block
// because GETFAXJOB opens the library anew.
EXPORT int16_t GETNEXTFAXJOB(FaxJobHeader* header, FaxJobRecord* out) {
    if (!header) return 0;
    WORD job = 0;
    {
        if (int16_t rc = open_queue()) {
            QUITJOBLIB();
            return rc;
        }
        LibGuard guard;
        header->position = 0;
        if (int16_t rc = GETNEXTJOB(header, shared().jobTag)) return rc;
        if (header->position) job = header->job;
    }
    if (!job) {
        header->job = 0;
        return 0;
    }
    return out ? GETFAXJOB(job, out) : 0;
}

// Ranks are 1-based in the table but 0-based for `proc`, whose nonzero result stops the loop. One
// buffer serves all rows, so `proc` must copy what it wants to keep. On early error returns
// JobTable's destructor closes the table.
EXPORT int16_t ENUMFAXJOBS(EnumFaxJobProc proc, FaxJobRecord* buffer) {
    JobTable t;
    if (int16_t rc = t.open(job_list_file())) return rc;
    LONG count = 0;
    if (int16_t rc = DGETDATABASETOTALENTRIES(t.get(), &count, 0)) return rc;
    for (LONG rank = 1; rank <= count && buffer; ++rank) {
        if (int16_t rc = DGETDATABASEENTRY(t.get(), rank, buffer, -1, shared().jobTag, 0))
            return rc;
        if (proc && proc(buffer, rank - 1)) break;
    }
    return t.close();
}

EXPORT int16_t UPDATEFAXJOB(WORD job, const FaxJobRecord* record) {
    if (int16_t rc = open_queue()) {
        QUITJOBLIB();
        return rc;
    }
    LibGuard guard;
    const DWORD pos = find_row(job, nullptr, shared().jobTag);
    return DSETDATABASEENTRY(lib().table, LONG(pos), record, -1, shared().jobTag, 0);
}

// The row is read first because its FAXLABEL is gone after the removal. The record starts zeroed,
// so comparing JOB detects a missing job.
EXPORT int16_t DELETEFAXJOB(WORD job) {
    FaxJobRecord r{};
    if (int16_t rc = GETFAXJOB(job, &r)) return rc;
    if (r.JOB == job && r.FAXLABEL) SETFAXSTATUS(r.FAXLABEL, 128, 0, 0);
    if (int16_t rc = open_queue()) {
        QUITJOBLIB();
        return rc;
    }
    LibGuard guard;
    return REMOVEJOB(job, shared().jobTag);
}

// A result of 0 does not prove a change, as SETJOBSTATE also returns it for a refused request on a
// paused job.
EXPORT int16_t SETFAXJOBSTATE(WORD job, int16_t state) {
    if (int16_t rc = open_queue()) {
        QUITJOBLIB();
        return rc;
    }
    LibGuard guard;
    return SETJOBSTATE(job, state, shared().jobTag);
}

EXPORT int16_t SETFAXJOBSCHEDULE(WORD job, DWORD schedule) {
    if (int16_t rc = open_queue()) {
        QUITJOBLIB();
        return rc;
    }
    LibGuard guard;
    return SCHEDULEJOB(job, schedule, shared().jobTag);
}

// The rank is 1-based in the current job tag's order, so SETFAXJOBTAG changes which job it names.
EXPORT int16_t GETFAXJOBBYENTRY(LONG rank, FaxJobRecord* out) {
    return read_rank(rank, out);
}

// A failed count stores 0, but if the table cannot be opened `count` is left as it was.
EXPORT int16_t GETFAXJOBTOTALENTRIES(LONG* count) {
    JobTable t;
    if (int16_t rc = t.open(job_list_file())) return rc;
    LONG n = 0;
    const int16_t rc = DGETDATABASETOTALENTRIES(t.get(), &n, 0);
    if (count) *count = rc ? 0 : n;
    const int16_t rc2 = t.close();
    return rc ? rc : rc2;
}

EXPORT void SETFAXJOBTAG(LPCSTR tag) {
    copy_text(shared().jobTag, tag);
}

// Copies the whole 12-byte field however short the tag is, so the buffer must hold 12 bytes.
EXPORT void GETFAXJOBTAG(LPSTR buffer) {
    if (buffer) std::memcpy(buffer, shared().jobTag, sizeof shared().jobTag);
}

// Opening is what creates a missing table and counter file; the library is then closed whether or
// not that worked.
EXPORT int16_t CREATEJOBFILEDBIFNOTEXIST(void) {
    const int16_t rc = open_queue();
    QUITJOBLIB();
    return rc;
}
