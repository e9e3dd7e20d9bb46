// The transmit program's decisions that need no window: the scheduler with its clock, job store
// and port broker, the redial and group rules of the end of a call, the redial time, the
// after-send choices, the temporary document of a call and the runs of dropped files.
#pragma once

#include "ksjobs.h"
#include "win16.h"

#include <functional>
#include <string>
#include <vector>

namespace kestro::sender {

// SenderState
enum : WORD {
    SENDER_IDLE = 0,
    SENDER_WAITING = 1,
    SENDER_WAITPORT = 2,
    SENDER_CONNECTING = 3,
    SENDER_SENDING = 4,
    SENDER_DISCONNECTING = 5,
};

constexpr DWORD kNoStamp = 0xFFFFFFFF;
constexpr DWORD kPortRetryMs = 1000;
constexpr WORD STATUS_BUSY = 0x8111, STATUS_ABORTED = 0x8164, STATUS_NO_ANSWER = 0x8165;
constexpr WORD STATUS_PAGE_FILE = 0x8115;
// [Transmit] Control bits.
constexpr WORD TXCONTROL_RESUME = 0x200, TXCONTROL_NO_REDIAL = 0x400, TXCONTROL_BUSY_ONLY = 0x4000;
// [Transmit] ExtendControl: print after sending.
constexpr WORD TXEXTEND_PRINT = 0x2;

inline DWORD stamp(WORD date, WORD time) {
    return DWORD(date) << 16 | time;
}

// The world of the scheduler, replaced in tests.
struct Clock {
    virtual ~Clock() = default;
    virtual DWORD now() = 0;   // GETDATE << 16 | GETTIME
    virtual DWORD ticks() = 0; // GetTickCount
};
struct JobStore {
    virtual ~JobStore() = default;
    virtual int16_t next(FaxJobHeader* header) = 0;
    virtual int16_t get(WORD job, FaxJobRecord* out) = 0;
    virtual int16_t insert(WORD job, FaxJobRecord* record) = 0;
    virtual int16_t validate(WORD job, int16_t flag) = 0;
    virtual int16_t get_tx_log(WORD job, WORD retry, FaxJobRecord* out) = 0;
    virtual int16_t phone_record(FaxJobRecord* record, WORD n) = 0;
    virtual void link_doc(DWORD label) = 0;
};
struct PortBroker {
    virtual ~PortBroker() = default;
    virtual int16_t claim() = 0; // RELEASECOMM: 0 = the port is this program's
    virtual void give_back() = 0;
};
// What the scheduler asks of the window.
struct Hooks {
    virtual ~Hooks() = default;
    virtual void state_changed(WORD state) = 0;
    virtual void next_shown(WORD date, WORD time) = 0;
    // Marks the job as sending (5052) and starts its transmission (100).
    virtual void start(WORD job) = 0;
    // Removes the job's row and the job (5051).
    virtual void removed(WORD job) = 0;
    // Adds the row of a job queued again (5900).
    virtual void queued(WORD job) = 0;
    virtual void result_shown(const FaxJobRecord& entry) = 0;
};

// Settings read at each end of a call.
struct EndSettings {
    WORD control = 0; // [Transmit] Control
    int retry = 0;    // [Transmit] Retry
    int interval = 0; // [Transmit] Interval, minutes
    bool cas = false;
};

// The redial schedule: now plus minutes through the calendar, seconds kept.
DWORD redial_time(DWORD now, int minutes);
// Whether the finished attempt (its log entry) is dialled again.
bool redials(const FaxJobRecord& entry, const EndSettings& s);
// Whether the finished attempt queues the next member of its group.
bool queues_next_member(const FaxJobRecord& entry, WORD noted_retry, WORD noted_status,
                        bool abort_group);
// The number after a job number: after 0xFFFF comes 1.
inline WORD next_job_number(WORD job) {
    return job == 0xFFFF ? WORD(1) : WORD(job + 1);
}
bool prints_after_send(const FaxJobRecord& r, WORD extend_control);
bool deletes_after_send(const FaxJobRecord& r);

class Scheduler {
  public:
    Scheduler(Clock& clock, JobStore& store, PortBroker& port, Hooks& hooks)
        : clock_(clock), store_(store), port_(port), hooks_(hooks) {}

    WORD state() const { return state_; }
    WORD next_job() const { return next_job_; }
    DWORD next_stamp() const { return stamp_; }
    bool port_claimed() const { return claimed_; }
    WORD kept_retry() const { return kept_retry_; }
    void keep_retry(WORD r) { kept_retry_ = r; }

    // The state setter: the window follows each change.
    void set_state(WORD s);
    // Looks up the next ready job in states 0 and 1; GETNEXTFAXJOB's result.
    int16_t lookup();
    // One step of the idle branch.
    void step();
    // ReleaseCommPortCommand for this program's port: 1 while claimed, else 0 after close().
    LRESULT release_request(const std::function<void()>& close_driver);
    // After a call: the port stays claimed when the next job is due.
    void give_back();
    // Forgets the claim without giving the port back (the port was restored elsewhere).
    void drop_claim() { claimed_ = false; }
    // The end of a job: row removed, the log entry shown, a redial or the next group member
    // queued, then idle and the next lookup. driver is the call's own record, used when the
    // log entry cannot be read back.
    void end_of_job(WORD job, const FaxJobRecord& driver, const EndSettings& s, bool abort_group);

  private:
    void queue_again(FaxJobRecord& r);

    Clock& clock_;
    JobStore& store_;
    PortBroker& port_;
    Hooks& hooks_;
    WORD state_ = SENDER_IDLE;
    WORD next_job_ = 0;
    DWORD stamp_ = kNoStamp;
    bool claimed_ = false;
    bool retry_wait_ = false;
    DWORD retry_from_ = 0;
    WORD kept_retry_ = 0;
};

// The number of fax files (names holding ".ksx", ".KSX", ".dcx" or ".DCX") in the run that
// starts at index i of the dropped names.
size_t fax_run(const std::vector<std::string>& names, size_t i);
// Dropped names take 80 bytes with the terminator; longer ones are refused, never cut.
constexpr size_t kDropNameMax = 79;

// Prepares the document the line gets for a job: target type 0 (KSX) or 3 (DCX). Pages that
// already have that form are referenced, the others converted into a new page file. Sets
// TEMPFLABEL (FAXLABEL when nothing had to be converted). 0 or STATUS_PAGE_FILE; on failure no
// temporary document remains and TEMPFLABEL is 0.
WORD prepare_temp_document(FaxJobRecord& job, SHORT target, HWND hwnd);

} // namespace kestro::sender
