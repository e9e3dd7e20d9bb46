// The job queue: numbering and its counter, states, schedule order, document marks.
#include <cstring>
#include <vector>

#include "fixture.h"
#include "ksdocdb.h"

namespace {

// Builds a job that is member item of a group of count. A retry of 0 marks a new job, anything
// else a redial, which insertion treats differently.
FaxJobRecord member(WORD number, WORD item, WORD count, WORD retry = 0) {
    FaxJobRecord r = Jobs::job(number);
    r.SETITEM = item;
    r.SETNUM = count;
    r.RETRY = retry;
    return r;
}

// Reads the queue by position, which gives schedule order rather than the order of insertion.
// Positions run from 1 to the total, inclusive.
std::vector<WORD> queue_order() {
    std::vector<WORD> jobs;
    LONG n = 0;
    GETFAXJOBTOTALENTRIES(&n);
    for (LONG i = 1; i <= n; ++i) {
        FaxJobRecord r{};
        EXPECT_EQ(GETFAXJOBBYENTRY(i, &r), 0);
        jobs.push_back(r.JOB);
    }
    return jobs;
}

// GETFAXJOB returns 0 for a missing job too and leaves the record alone, so the -1 set beforehand
// is what shows that nothing was found.
int16_t state_of(WORD number) {
    FaxJobRecord r{};
    r.STATE = -1;
    EXPECT_EQ(GETFAXJOB(number, &r), 0);
    return r.STATE;
}

} // namespace

TEST_F(Jobs, CreatingHandsOutTheNextNumberWithoutStoringIt) {
    FaxJobRecord r{};
    std::strcpy(r.NAME, "kept");
    EXPECT_EQ(CREATEFAXJOB(&r), 1);
    EXPECT_EQ(r.JOB, 1);
    EXPECT_STREQ(r.NAME, "kept");
    // Asking again gives 1 again, since creating reserves nothing; the counter moves when the job
    // is inserted. A null record is allowed when just the number is wanted.
    EXPECT_EQ(CREATEFAXJOB(nullptr), 1);
    EXPECT_EQ(counter(kQueueCounter), 0);
    FaxJobRecord j = job(1);
    ASSERT_EQ(INSERTFAXJOB(1, &j), 0);
    EXPECT_EQ(counter(kQueueCounter), 1);
    EXPECT_EQ(CREATEFAXJOB(nullptr), 2);
}

// For a new group's first member the counter goes to number + count - 1, so 10 with 5 members
// gives 14. Past 65535 it goes on at 1, as 0 is no job number: 65534 with 3 members ends at 1.
TEST_F(Jobs, InsertionMovesTheCounterForwardRoundTheCircle) {
    struct Case {
        WORD before;
        FaxJobRecord record;
        WORD after;
    } cases[] = {
        {0, member(10, 1, 5), 14},     // the group's first member reserves its numbers
        {14, member(12, 3, 5), 14},    // later members leave it
        {14, member(10, 1, 5, 1), 14}, // a redial reserves nothing
        {9, member(10, 1, 1), 10},
        {65535, member(1, 1, 1), 1},     // the wrap
        {65533, member(65534, 1, 3), 1}, // 65534, 65535, 1
        {1, member(65535, 2, 3), 1},     // a member after the wrap leaves the counter
        {5, member(65530, 1, 1), 5},     // an old job stored again does not turn it back
        {40000, member(40001, 1, 1), 40001},
        {0, member(50000, 1, 1), 50000}, // a fresh counter takes any number
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        KSJOBSLIBMAIN(1, nullptr);
        // Each case needs an empty queue: number 10 is stored as a new job in cases 0 and 3 and
        // would be refused as a duplicate the second time. The counter is set after this, just
        // before the insertion it is meant for.
        ASSERT_EQ(CREATEFAXJOBDBASE(kQueue), 0);
        set_counter(kQueueCounter, cases[i].before);
        FaxJobRecord r = cases[i].record;
        EXPECT_EQ(INSERTFAXJOB(r.JOB, &r), 0) << "case " << i;
        EXPECT_EQ(counter(kQueueCounter), cases[i].after) << "case " << i;
    }
}

TEST_F(Jobs, NoNumberGoesToTwoJobs) {
    CREATEJOBFILEDBIFNOTEXIST();
    FaxJobRecord first = job(1);
    ASSERT_EQ(INSERTFAXJOB(1, &first), 0);
    // A second new job under the number is refused; a redial of it is taken.
    FaxJobRecord again = job(1);
    EXPECT_EQ(INSERTFAXJOB(1, &again), JOBLIB_DUPLICATE);
    // The retry count of 1 is what sets this record apart from the one refused above; the number
    // is the same.
    FaxJobRecord redial = member(1, 1, 1, 1);
    EXPECT_EQ(INSERTFAXJOB(1, &redial), 0);
    // After the wrap the numbers of waiting jobs are passed over.
    FaxJobRecord two = job(2);
    ASSERT_EQ(INSERTFAXJOB(2, &two), 0);
    set_counter(kQueueCounter, 65535);
    // From 65535 the next number would be 1, but jobs 1 and 2 are still waiting, so 3 is handed
    // out.
    EXPECT_EQ(CREATEFAXJOB(nullptr), 3);
    // Zero is refused in either place: here as the number argument, below in the record's own JOB
    // field, although the argument there is 5.
    EXPECT_EQ(INSERTFAXJOB(0, &two), JOBLIB_NO_NUMBER);
    FaxJobRecord zero = job(0);
    EXPECT_EQ(INSERTFAXJOB(5, &zero), JOBLIB_NO_NUMBER);
}

// A result of 0 does not prove that the state changed: from 2, the requests for 3 and 0 return 0
// and leave it at 2. State 4 is the one refused with an error.
TEST_F(Jobs, StateChangesFollowTheRules) {
    struct Case {
        int16_t from, to;
        int16_t result, state;
    } cases[] = {
        {0, 1, 0, 1}, {0, 3, 0, 3}, {1, 2, 0, 2}, {1, 3, 0, 3}, {2, 1, 0, 1},
        {2, 3, 0, 2}, {2, 0, 0, 2}, {3, 1, 0, 1}, {3, 2, 0, 2}, {4, 1, JOBLIB_BAD_STATE, 4},
    };
    CREATEJOBFILEDBIFNOTEXIST();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case gets its own number, because the jobs of the earlier cases stay in the queue.
        const WORD n = WORD(i + 1);
        FaxJobRecord r = job(n, cases[i].from);
        ASSERT_EQ(INSERTFAXJOB(n, &r), 0);
        EXPECT_EQ(SETFAXJOBSTATE(n, cases[i].to), cases[i].result) << "case " << i;
        EXPECT_EQ(state_of(n), cases[i].state) << "case " << i;
    }
}

TEST_F(Jobs, NextJobIsTheFirstReadyOneInScheduleOrder) {
    CREATEJOBFILEDBIFNOTEXIST();
    FaxJobHeader h{};
    // A value other than 0, so that the check after the call proves the empty queue wrote a 0 and
    // did not just leave the header alone.
    h.job = 99;
    EXPECT_EQ(GETNEXTFAXJOB(&h, nullptr), 0);
    EXPECT_EQ(h.job, 0);

    // Day 0x5A22 at 01:00 comes after day 0x5A21 at 23:00.
    FaxJobRecord late_day = job(1, 1, 0x5A22, 0x0800);
    FaxJobRecord paused = job(2, 2, 0x5A20, 0x0000);
    FaxJobRecord early = job(3, 0, 0x5A21, 0xB800);
    FaxJobRecord sending = job(4, 3, 0x5A21, 0x0100);
    for (FaxJobRecord* r : {&late_day, &paused, &early, &sending})
        ASSERT_EQ(INSERTFAXJOB(r->JOB, r), 0);
    // Date decides first, then time: job 2 on day 0x5A20, jobs 4 and 3 on 0x5A21 at 0x0100 and
    // 0xB800, job 1 on 0x5A22.
    EXPECT_EQ(queue_order(), (std::vector<WORD>{2, 4, 3, 1}));
    // Makes job 3 ready. Jobs 2 and 4 stand before it in the order but are in states 2 and 3, so
    // the search passes them over; job 1 is ready but comes later.
    ASSERT_EQ(VALIDATEFAXJOB(3, 1), 0);

    FaxJobRecord out{};
    ASSERT_EQ(GETNEXTFAXJOB(&h, &out), 0);
    EXPECT_EQ(h.job, 3);
    // The schedule packs the date in the high word and the time in the low one, so comparing two
    // of them as numbers orders them by date and then time.
    EXPECT_EQ(DWORD(h.schedule), 0x5A21B800u);
    EXPECT_EQ(out.JOB, 3);
    EXPECT_EQ(out.STATE, 1);

    // A job left sending by a crash is made ready again at the transmit program's start.
    ASSERT_EQ(SETFAXJOBSTATE(4, FAXJOB_READY), 0);
    ASSERT_EQ(GETNEXTFAXJOB(&h, nullptr), 0);
    EXPECT_EQ(h.job, 4);
    // This gives job 1 the same date and time as paused job 2. It is listed first of the two and
    // is ready, so it becomes the next job.
    ASSERT_EQ(SETFAXJOBSCHEDULE(1, 0x5A200000), 0);
    ASSERT_EQ(GETNEXTFAXJOB(&h, nullptr), 0);
    EXPECT_EQ(h.job, 1);
    EXPECT_EQ(queue_order(), (std::vector<WORD>{1, 2, 4, 3}));
}

TEST_F(Jobs, ValidationMakesTheJobReadyUnlessAskedToKeepIt) {
    CREATEJOBFILEDBIFNOTEXIST();
    FaxJobRecord a = job(1, 0);
    FaxJobRecord b = job(2, 2);
    ASSERT_EQ(INSERTFAXJOB(1, &a), 0);
    ASSERT_EQ(INSERTFAXJOB(2, &b), 0);
    // Of the second arguments tried, 0 and 85 leave the state as it is and 1 makes the job ready,
    // from state 2 as well as from 0.
    EXPECT_EQ(VALIDATEFAXJOB(1, 0), 0);
    EXPECT_EQ(state_of(1), 0);
    EXPECT_EQ(VALIDATEFAXJOB(1, 85), 0);
    EXPECT_EQ(state_of(1), 0);
    EXPECT_EQ(VALIDATEFAXJOB(1, 1), 0);
    EXPECT_EQ(state_of(1), 1);
    EXPECT_EQ(VALIDATEFAXJOB(2, 1), 0);
    EXPECT_EQ(state_of(2), 1);
}

TEST_F(Jobs, MissingJobsAreNotFoundAndNothingChanges) {
    CREATEJOBFILEDBIFNOTEXIST();
    FaxJobRecord a = job(1);
    ASSERT_EQ(INSERTFAXJOB(1, &a), 0);
    FaxJobRecord out{};
    std::strcpy(out.NAME, "caller's");
    // A missing job is no error when reading: the result is 0 and the caller's record is
    // untouched. Updating and deleting do report it.
    EXPECT_EQ(GETFAXJOB(7, &out), 0);
    EXPECT_STREQ(out.NAME, "caller's");
    EXPECT_EQ(UPDATEFAXJOB(7, &a), ERR_KSDATA_D4SKIP);
    EXPECT_EQ(DELETEFAXJOB(7), ERR_KSDATA_D4SKIP);
    LONG n = 0;
    GETFAXJOBTOTALENTRIES(&n);
    EXPECT_EQ(n, 1);
}

TEST_F(Jobs, QueuedDocumentsAreMarkedUntilTheirJobGoes) {
    CREATEJOBFILEDBIFNOTEXIST();
    const DWORD label = new_doc();
    FaxJobRecord a = job(1);
    a.FAXLABEL = label;
    FaxJobRecord b = job(2);
    ASSERT_EQ(INSERTFAXJOB(1, &a), 0);
    ASSERT_EQ(INSERTFAXJOB(2, &b), 0);
    // Bit 128 of the document's status is the queue mark. Inserting the job sets it and deleting
    // the job that carries the label clears it.
    EXPECT_EQ(GETFAXSTATUS(label, 0) & 128, 128);
    ASSERT_EQ(DELETEFAXJOB(1), 0);
    EXPECT_EQ(GETFAXSTATUS(label, 0) & 128, 0);
    LONG n = 0;
    GETFAXJOBTOTALENTRIES(&n);
    EXPECT_EQ(n, 1); // packed at once
    EXPECT_EQ(queue_order(), (std::vector<WORD>{2}));
}

TEST_F(Jobs, EnumerationWalksTheQueueUntilTheCallbackStops) {
    CREATEJOBFILEDBIFNOTEXIST();
    for (WORD n : {3, 1, 2}) {
        // Scheduled at n o'clock, since the hour starts at bit 11. Inserted as 3, 1, 2, the jobs
        // must come back as 1, 2, 3.
        FaxJobRecord r = job(n, 0, 0x5A21, WORD(n << 11));
        ASSERT_EQ(INSERTFAXJOB(n, &r), 0);
    }
    // Static, because a lambda passed as a plain function pointer cannot capture a local. It is
    // cleared in case the test runs more than once in a process.
    static std::vector<WORD> seen;
    seen.clear();
    FaxJobRecord buf{};
    EXPECT_EQ(ENUMFAXJOBS(
                  [](FaxJobRecord* r, LONG index) -> int16_t {
                      seen.push_back(r->JOB);
                      // The index counts from 0, unlike the entry numbers of GETFAXJOBBYENTRY. The
                      // second call returns nonzero, so job 3 is not visited.
                      return index == 1;
                  },
                  &buf),
              0);
    EXPECT_EQ(seen, (std::vector<WORD>{1, 2}));
    FaxJobRecord changed = job(2);
    std::strcpy(changed.NAME, "Charles Babbage");
    ASSERT_EQ(UPDATEFAXJOB(2, &changed), 0);
    FaxJobRecord out{};
    ASSERT_EQ(GETFAXJOB(2, &out), 0);
    EXPECT_STREQ(out.NAME, "Charles Babbage");
}
