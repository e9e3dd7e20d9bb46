// The transmit program's decisions without a window: the scheduler over a scripted clock, job
// store and port broker; the redial time; the redial, group and after-send rules; drop runs.
#include "rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kestro::sender;

// Packs a calendar day the DOS way: years since 1980 from bit 9 up, the month in bits 5 to 8, the
// day in bits 0 to 4. 1 May 2024 gives 44 << 9 | 5 << 5 | 1 = 0x58A1, and a later day gives a
// larger number. With seven bits for the year, the 2100 used below still fits.
WORD dos_date(int y, int m, int d) {
    return WORD((y - 1980) << 9 | m << 5 | d);
}
// Packs hours from bit 11, minutes from bit 5 and half the seconds in the low bits. The halving
// drops an odd second, so 12:00:01 and 12:00:00 pack to the same word.
WORD dos_time(int h, int m, int s) {
    return WORD(h << 11 | m << 5 | s / 2);
}

// Time stands still here unless a test writes to at or tick, so the calendar and the millisecond
// counter can be moved independently. The default of noon in 2024 makes a job stamped 0 overdue.
struct FakeClock : Clock {
    DWORD at = stamp(dos_date(2024, 5, 1), dos_time(12, 0, 0));
    DWORD tick = 0;
    DWORD now() override { return at; }
    DWORD ticks() override { return tick; }
};

// Keeps the queue and the transmit log in separate maps, so a test can leave a finished job in one
// and not in the other. The scheduler's changes to a job are read back straight from queue.
struct FakeStore : JobStore {
    std::map<WORD, FaxJobRecord> queue, log;
    std::vector<FaxJobRecord> phones; // recipient n at index n - 1
    std::vector<DWORD> links;
    bool log_fails = false;
    int16_t next(FaxJobHeader* h) override {
        // The earliest ready job.
        const FaxJobRecord* best = nullptr;
        // The map runs in job number order and the comparison is strict, so on equal schedules the
        // lowest number wins: jobs 1 and 2, both stamped 0, yield job 1. Paused jobs are passed
        // over.
        for (auto& [n, r] : queue)
            if (r.STATE == FAXJOB_READY &&
                (!best || stamp(r.SCHDATE, r.SCHTIME) < stamp(best->SCHDATE, best->SCHTIME)))
                best = &r;
        // A nonzero result tells the scheduler that no job is ready; the header is then left
        // untouched.
        if (!best) return int16_t(0x8900);
        h->job = best->JOB;
        h->schedule = stamp(best->SCHDATE, best->SCHTIME);
        return 0;
    }
    int16_t get(WORD job, FaxJobRecord* out) override {
        auto it = queue.find(job);
        if (it == queue.end()) return 1;
        *out = it->second;
        return 0;
    }
    // The copy is stored as paused whatever STATE the caller's record holds. A job therefore stays
    // invisible to next until validate makes it ready, which exposes a scheduler that inserts and
    // forgets the second step.
    int16_t insert(WORD job, FaxJobRecord* r) override {
        queue[job] = *r;
        queue[job].STATE = FAXJOB_PAUSED;
        return 0;
    }
    // The flag is stored directly as the job's state. An unknown job number would create an empty
    // record here, so callers insert first.
    int16_t validate(WORD job, int16_t flag) override {
        queue[job].STATE = flag;
        return 0;
    }
    // The retry argument is ignored: the log holds a single entry per job number. Setting
    // log_fails makes even an existing entry unreadable.
    int16_t get_tx_log(WORD job, WORD, FaxJobRecord* out) override {
        if (log_fails || !log.count(job)) return 1;
        *out = log[job];
        return 0;
    }
    // Recipients count from 1, so 0 and numbers past the end fail. Just the name and phone are
    // overwritten; the rest of the record stays as the caller filled it.
    int16_t phone_record(FaxJobRecord* r, WORD n) override {
        if (n == 0 || n > phones.size()) return 1;
        std::strcpy(r->NAME, phones[n - 1].NAME);
        std::strcpy(r->PHONE, phones[n - 1].PHONE);
        return 0;
    }
    void link_doc(DWORD label) override { links.push_back(label); }
};

struct FakePort : PortBroker {
    std::vector<int16_t> answers; // answers of the coming claims; 0 after them
    int claims = 0, give_backs = 0;
    // Hands out the scripted answers from the front, one per claim. Nonzero is a refusal; once the
    // list is empty each further claim is granted with 0.
    int16_t claim() override {
        ++claims;
        if (answers.empty()) return 0;
        const int16_t a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void give_back() override { ++give_backs; }
};

// Records job numbers and states in the order the scheduler reports them, so the tests can compare
// whole sequences and not just the last event.
struct FakeHooks : Hooks {
    std::vector<WORD> states, started, gone, added;
    void state_changed(WORD s) override { states.push_back(s); }
    void next_shown(WORD, WORD) override {}
    void start(WORD job) override { started.push_back(job); }
    void removed(WORD job) override { gone.push_back(job); }
    void queued(WORD job) override { added.push_back(job); }
    void result_shown(const FaxJobRecord&) override {}
};

// Builds a three-page job in a group of one. The stamp splits into date in the high word and time
// in the low word, and the phone number is filled in because a job without one is not redialled.
FaxJobRecord job(WORD n, DWORD when, int16_t state = FAXJOB_READY) {
    FaxJobRecord r{};
    r.JOB = n;
    r.STATE = state;
    r.SCHDATE = HIWORD(when);
    r.SCHTIME = LOWORD(when);
    r.SETITEM = r.SETNUM = 1;
    r.PAGES = 3;
    r.PAGE1 = 1;
    std::strcpy(r.PHONE, "5551234");
    return r;
}

// The scheduler is declared last because members are built in order of declaration and it is
// constructed from the four fakes above it.
struct SchedulerTest : ::testing::Test {
    FakeClock clock;
    FakeStore store;
    FakePort port;
    FakeHooks hooks;
    Scheduler sched{clock, store, port, hooks};
    void steps(int n) {
        for (int i = 0; i < n; ++i)
            sched.step();
    }
};

// The lookup goes to the waiting state whether or not the job is due; the step after it compares
// the stamps and decides about the start.
TEST_F(SchedulerTest, StartsAJobWhenItsTimeHasCome) {
    const WORD today = dos_date(2024, 5, 1), tomorrow = dos_date(2024, 5, 2);
    struct Case {
        const char* what;
        DWORD schedule, now;
        bool starts;
    } cases[] = {
        {"a past job at the first step", stamp(today, dos_time(9, 0, 0)),
         stamp(today, dos_time(12, 0, 0)), true},
        {"23:59 today is due before 00:01 tomorrow", stamp(tomorrow, dos_time(0, 1, 0)),
         stamp(today, dos_time(23, 59, 58)), false},
        {"midnight reached", stamp(tomorrow, dos_time(0, 0, 0)), stamp(tomorrow, dos_time(0, 0, 0)),
         true},
        {"two-second units: 12:00:01 is 12:00:00", stamp(today, dos_time(12, 0, 1)),
         stamp(today, dos_time(12, 0, 0)), true},
        {"two seconds early", stamp(today, dos_time(12, 0, 2)), stamp(today, dos_time(12, 0, 0)),
         false},
    };
    // One scheduler serves the whole table. A case that starts a job leaves it connecting, where a
    // lookup changes nothing, so the state goes back to idle before the next job is put in the
    // queue.
    for (const Case& c : cases) {
        store.queue.clear();
        hooks.started.clear();
        sched.set_state(SENDER_IDLE);
        store.queue[7] = job(7, c.schedule);
        clock.at = c.now;
        sched.lookup();
        EXPECT_EQ(sched.state(), SENDER_WAITING) << c.what;
        sched.step();
        EXPECT_EQ(hooks.started.size(), c.starts ? 1u : 0u) << c.what;
        if (c.starts) {
            EXPECT_EQ(sched.state(), SENDER_CONNECTING) << c.what;
            // Once the job has started, nothing is awaited any more and the next stamp is back at
            // its empty value.
            EXPECT_EQ(sched.next_stamp(), kNoStamp);
        }
    }
}

// Three jobs arrive in the order 15:00, 14:00, 13:00. The second displaces the first while the
// scheduler still waits for the time; the third comes when the port is already being asked for and
// must not displace the second.
TEST_F(SchedulerTest, EarlierJobTakesOverOnlyWhileWaitingForItsTime) {
    const WORD d = dos_date(2024, 5, 1);
    store.queue[1] = job(1, stamp(d, dos_time(15, 0, 0)));
    sched.lookup();
    EXPECT_EQ(sched.next_job(), 1);
    store.queue[2] = job(2, stamp(d, dos_time(14, 0, 0)));
    sched.lookup();
    EXPECT_EQ(sched.next_job(), 2) << "in state 1 the lookup switches to the earlier job";
    sched.set_state(SENDER_WAITPORT);
    store.queue[3] = job(3, stamp(d, dos_time(13, 0, 0)));
    sched.lookup();
    EXPECT_EQ(sched.next_job(), 2) << "from state 2 on queue changes do not redo the lookup";
    // From idle, a lookup over an empty queue must also clear the job chosen before: number 0 and
    // no stamp.
    store.queue.clear();
    sched.set_state(SENDER_IDLE);
    sched.lookup();
    EXPECT_EQ(sched.next_job(), 0);
    EXPECT_EQ(sched.next_stamp(), kNoStamp);
}

TEST_F(SchedulerTest, BusyPortIsAskedOnceASecondAcrossTheTickWrap) {
    store.queue[1] = job(1, 0);
    // Three refusals, after which the empty list grants the fourth claim.
    port.answers = {2, 3, 2};
    clock.tick = 0xFFFFFF00; // the counter wraps 256 ms from now
    sched.lookup();
    sched.step();
    EXPECT_EQ(port.claims, 1);
    EXPECT_EQ(sched.state(), SENDER_WAITPORT);
    // The counter goes through zero here: 256 ms reach the wrap and 743 more follow. A comparison
    // of absolute tick values would go astray at this point, while an unsigned difference still
    // gives 999.
    clock.tick += 999;
    steps(3);
    EXPECT_EQ(port.claims, 1) << "not before a second has passed";
    // The counter now reads 744, and 744 minus 0xFFFFFF00 in 32 bits is exactly 1000, so the
    // second claim is made.
    clock.tick += 1; // wrapped past 0
    sched.step();
    EXPECT_EQ(port.claims, 2);
    clock.tick += 1000;
    sched.step();
    clock.tick += 1000;
    sched.step();
    EXPECT_EQ(port.claims, 4);
    EXPECT_EQ(hooks.started, std::vector<WORD>{1});
    EXPECT_TRUE(sched.port_claimed());
    EXPECT_EQ(sched.release_request(nullptr), 1) << "a claimed port is busy for the others";
}

// With no claim held, a release request runs the callback once and answers 0. The test above shows
// the other answer, 1, while the port is claimed.
TEST_F(SchedulerTest, ReleaseClosesTheDriverOnlyWhenNotClaimed) {
    int closed = 0;
    EXPECT_EQ(sched.release_request([&] { ++closed; }), 0);
    EXPECT_EQ(closed, 1);
}

// Two overdue jobs follow each other on a single claim. Giving the port back between them would
// let another program take it while job 2 is due.
TEST_F(SchedulerTest, DueJobKeepsThePortAfterACall) {
    store.queue[1] = job(1, 0);
    store.queue[2] = job(2, 0);
    sched.lookup();
    sched.step();
    ASSERT_EQ(hooks.started, std::vector<WORD>{1});
    // The fake does not drop a sent job by itself. Left in the queue, job 1 would be found again,
    // since it ties with job 2 and has the lower number.
    store.queue.erase(1);
    FaxJobRecord done = job(1, 0);
    store.log[1] = done;
    sched.end_of_job(1, done, {}, false);
    EXPECT_EQ(port.give_backs, 0) << "job 2 is due: the port stays";
    EXPECT_TRUE(sched.port_claimed());
    sched.step();
    EXPECT_EQ(hooks.started, (std::vector<WORD>{1, 2}));
    EXPECT_EQ(port.claims, 1) << "no new request";
    // Now nothing is left to send, so the end of this call must give the port back exactly once.
    store.queue.erase(2);
    sched.end_of_job(2, job(2, 0), {}, false);
    EXPECT_EQ(port.give_backs, 1);
    EXPECT_FALSE(sched.port_claimed());
}

// The interval is in minutes and carries through hours, days, months and years: 23:45:10 plus 30
// minutes is 0:15:10 on the next day, which is 29 February in 2024 and 1 March in 2023.
TEST(RedialTime, FollowsTheCalendar) {
    struct Case {
        int y, m, d, h, mi, s, interval;
        int ry, rm, rd, rh, rmi;
    } cases[] = {
        {2024, 2, 28, 23, 45, 10, 30, 2024, 2, 29, 0, 15},     // leap year
        {2023, 2, 28, 23, 45, 10, 30, 2023, 3, 1, 0, 15},      // not a leap year
        {1900 + 200, 2, 28, 23, 45, 0, 30, 2100, 3, 1, 0, 15}, // divisible by 100
        {2000, 2, 28, 23, 45, 0, 30, 2000, 2, 29, 0, 15},      // divisible by 400
        {2024, 12, 31, 23, 45, 0, 30, 2025, 1, 1, 0, 15},
        {2024, 1, 31, 23, 45, 0, 30, 2024, 2, 1, 0, 15},
        {2024, 4, 30, 23, 59, 0, 1, 2024, 5, 1, 0, 0},
        {2024, 5, 1, 10, 20, 0, 3 * 24 * 60, 2024, 5, 4, 10, 20}, // several days
        {2024, 5, 1, 10, 20, 0, 0, 2024, 5, 1, 10, 20},
    };
    for (const Case& c : cases) {
        const DWORD r =
            redial_time(stamp(dos_date(c.y, c.m, c.d), dos_time(c.h, c.mi, c.s)), c.interval);
        EXPECT_EQ(HIWORD(r), dos_date(c.ry, c.rm, c.rd)) << c.y << "-" << c.m << "-" << c.d;
        // The seconds come through unchanged, hence c.s in the expected time.
        EXPECT_EQ(LOWORD(r), dos_time(c.rh, c.rmi, c.s)) << c.y << "-" << c.m << "-" << c.d;
    }
}

// A redial needs a failed status other than a user abort, attempts left and pages left. With two
// retries allowed, RETRY 0 and 1 are redialled and 2 is not; a start page of 4 in a three-page job
// leaves nothing to send.
TEST(EndRules, RedialDecisions) {
    struct Case {
        const char* what;
        WORD status, retry, control;
        int retries;
        bool cas;
        WORD page1;
        bool redial;
    } cases[] = {
        {"busy, first attempt", STATUS_BUSY, 0, 0, 2, false, 1, true},
        {"busy, last allowed", STATUS_BUSY, 1, 0, 2, false, 1, true},
        {"busy, retries used up", STATUS_BUSY, 2, 0, 2, false, 1, false},
        {"sent", 0, 0, 0, 2, false, 1, false},
        {"user abort", STATUS_ABORTED, 0, 0, 2, false, 1, false},
        {"no redial setting", STATUS_BUSY, 0, TXCONTROL_NO_REDIAL, 2, false, 1, false},
        {"busy only: no answer", STATUS_NO_ANSWER, 0, TXCONTROL_BUSY_ONLY, 2, false, 1, false},
        {"busy only: busy", STATUS_BUSY, 0, TXCONTROL_BUSY_ONLY, 2, false, 1, true},
        {"CAS", STATUS_BUSY, 0, 0, 2, true, 1, false},
        {"no pages left", 0x8120, 0, 0, 2, false, 4, false},
    };
    for (const Case& c : cases) {
        FaxJobRecord e = job(1, 0);
        e.STATUS = c.status;
        e.RETRY = c.retry;
        e.PAGE1 = c.page1;
        EndSettings s;
        s.control = c.control;
        s.retry = c.retries;
        s.cas = c.cas;
        EXPECT_EQ(redials(e, s), c.redial) << c.what;
    }
    // The braces below give control, retries, interval and the CAS flag in that order. Apart from
    // the empty phone this is the first row of the table, which is redialled.
    FaxJobRecord e = job(1, 0);
    e.STATUS = STATUS_BUSY;
    e.PHONE[0] = 0;
    EXPECT_FALSE(redials(e, {0, 2, 5, false})) << "no phone";
}

// The next member is queued on the first attempt of the current one, whether or not that attempt
// succeeded. An answer to drop the group counts only together with an aborted status, so an old
// Yes does no harm to a later call.
TEST(EndRules, GroupStepsAndAfterSendChoices) {
    struct Case {
        const char* what;
        WORD item, num, retry, status;
        bool abort, next;
    } cases[] = {
        {"member 1 of 3 sent", 1, 3, 0, 0, false, true},
        {"member 1 of 3 busy", 1, 3, 0, STATUS_BUSY, false, true},
        {"a redial of member 1 queues nothing", 1, 3, 1, 0, false, false},
        {"the last member", 3, 3, 0, 0, false, false},
        {"cancelled, Yes", 2, 4, 0, STATUS_ABORTED, true, false},
        {"cancelled, No", 2, 4, 0, STATUS_ABORTED, false, true},
        {"not cancelled, an old Yes", 2, 4, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        FaxJobRecord e = job(1, 0);
        e.SETITEM = c.item;
        e.SETNUM = c.num;
        EXPECT_EQ(queues_next_member(e, c.retry, c.status, c.abort), c.next) << c.what;
    }
    // The number after 0xFFFF is 1 and not 0, because the scheduler uses 0 to say that there is no
    // job.
    EXPECT_EQ(next_job_number(0xFFFF), 1);
    EXPECT_EQ(next_job_number(41), 42);

    struct After {
        WORD status, item, retry, control, extend;
        bool print, del;
    } after[] = {
        {0, 1, 0, FAXJOB_DELETEDOC, TXEXTEND_PRINT, true, true},
        {0, 2, 0, 0, TXEXTEND_PRINT, false, false}, // a group prints once
        {STATUS_BUSY, 1, 0, FAXJOB_DELETEDOC, TXEXTEND_PRINT, false, false},
        {0, 1, 1, FAXJOB_DELETEDOC, 0, false, false}, // a redial keeps its document
        {0, 1, 0, 0, 0x4, false, false},              // only the value 0x2 prints
    };
    // Each record is a member of a group of three. Printing and deleting both need a successful
    // status, and they are judged separately: printing by the extend value, deleting by the flag
    // in the job's own CONTROL.
    for (const After& a : after) {
        FaxJobRecord r = job(1, 0);
        r.STATUS = a.status;
        r.SETITEM = a.item;
        r.SETNUM = 3;
        r.RETRY = a.retry;
        r.CONTROL = a.control;
        EXPECT_EQ(prints_after_send(r, a.extend), a.print);
        EXPECT_EQ(deletes_after_send(r), a.del);
    }
}

// One busy call on member 1 of 3 must leave two new jobs: the redial under the old number and
// member 2 under the next one. Number 0xFFFF is chosen so that the member's number also wraps to
// 1.
TEST_F(SchedulerTest, EndOfJobQueuesRedialAndNextMember) {
    // Recipient 2 sits at index 1; the other two entries stay empty because this call does not
    // reach them.
    store.phones.resize(3);
    std::strcpy(store.phones[1].NAME, "Second");
    std::strcpy(store.phones[1].PHONE, "222");
    FaxJobRecord e = job(0xFFFF, 0);
    e.SETITEM = 1;
    e.SETNUM = 3;
    e.STATUS = STATUS_BUSY;
    e.PAGEDONE = 1;
    e.FAXLABEL = 10;
    e.TEMPFLABEL = 11;
    std::strcpy(e.REMOTEID, "FAR");
    store.log[0xFFFF] = e;
    EndSettings s{0, 2, 30, false};
    // Thirty minutes after this the year has changed, so the redial is due on 1 January 2025 at
    // 0:15, while the member keeps the present time.
    clock.at = stamp(dos_date(2024, 12, 31), dos_time(23, 45, 0));
    sched.end_of_job(0xFFFF, e, s, false);
    EXPECT_EQ(hooks.gone, std::vector<WORD>{0xFFFF});
    ASSERT_EQ(hooks.added, (std::vector<WORD>{0xFFFF, 1}));
    const FaxJobRecord& redial = store.queue[0xFFFF];
    EXPECT_EQ(redial.RETRY, 1);
    EXPECT_EQ(redial.STATUS, 0);
    EXPECT_EQ(redial.PAGEDONE, 1) << "kept for the resume";
    EXPECT_EQ(redial.SCHDATE, dos_date(2025, 1, 1));
    EXPECT_EQ(redial.SCHTIME, dos_time(0, 15, 0));
    EXPECT_STREQ(redial.REMOTEID, "");
    EXPECT_EQ(redial.STATE, FAXJOB_READY);
    // The member starts afresh: the page count of the failed call belongs to the redial and must
    // not be carried over to another recipient.
    const FaxJobRecord& member = store.queue[1];
    EXPECT_EQ(member.SETITEM, 2);
    EXPECT_STREQ(member.NAME, "Second");
    EXPECT_EQ(member.PAGEDONE, 0);
    EXPECT_EQ(stamp(member.SCHDATE, member.SCHTIME), clock.at) << "the member goes now";
    // Both queued jobs use the same document, so each links label 10 and the temporary label 11
    // once, the redial first.
    EXPECT_EQ(store.links, (std::vector<DWORD>{10, 11, 10, 11}));
    EXPECT_EQ(sched.state(), SENDER_WAITING);
}

// The record handed to end_of_job stands in when the log cannot be read. With one retry allowed
// and RETRY at 0, the job must come back with RETRY 1.
TEST_F(SchedulerTest, UnreadableLogEntryFallsBackToTheCallsRecord) {
    store.log_fails = true;
    FaxJobRecord e = job(5, 0);
    e.STATUS = STATUS_BUSY;
    sched.end_of_job(5, e, {0, 1, 5, false}, false);
    EXPECT_EQ(hooks.added, std::vector<WORD>{5}) << "the driver's record decides the redial";
    EXPECT_EQ(store.queue[5].RETRY, 1);
}

// The run counts neighbouring fax files from the given index and stops at the first other name:
// two from a.ksx, one from b.DCX. The expected values also fix the matching: the extension counts
// in all lower or all upper case, even in the middle of d.ksx.bak, but not as the mixed-case .Ksx.
// An index past the end gives 0.
TEST(Drops, RunsOfFaxFiles) {
    const std::vector<std::string> names = {"C:\\a.ksx",     "C:\\b.DCX", "C:\\c.doc",
                                            "C:\\d.ksx.bak", "C:\\e.Ksx", "C:\\f.dcx"};
    struct Case {
        size_t from, run;
    } cases[] = {{0, 2}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}, {6, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(fax_run(names, c.from), c.run) << c.from;
}

} // namespace
