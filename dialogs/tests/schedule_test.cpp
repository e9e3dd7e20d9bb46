// Schedule and Output to Fax Document.
#include "fixture.h"

#include "schedule/schedule_model.h"

#include <kernel.h>
#include <kestro/uikit.h>
#include <kscore.h>
#include <ksdocdb.h>

#include <cstring>

namespace {

using namespace ksdialog_test;
namespace uikit = kestro::uikit;
using ksdialog::TimeRecord;

// A year is taken either in full or counted from 1900, so 95 and 1995 mean the same. DOS dates
// have seven bits for the years since 1980, which allows 1980 to 2107: 207 gives 127, while 79 and
// 2108 must be refused and not wrapped.
TEST(ScheduleModel, PacksDosDatesWithoutWrapping) {
    struct Case {
        int16_t year;
        bool valid;
        int dos_year; // years since 1980
    } cases[] = {
        {1999, true, 19}, {2000, true, 20},  {2031, true, 51},  {95, true, 15},
        {80, true, 0},    {207, true, 127},  {2107, true, 127}, {79, false, 0},
        {2108, false, 0}, {2080, true, 100}, {1979, false, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TimeRecord t;
        t.year = cases[i].year;
        t.mon = 11;
        t.mday = 31;
        t.hour = 23;
        t.min = 59;
        t.sec = 59;
        const auto p = ksdialog::pack_schedule(t);
        ASSERT_EQ(p.has_value(), cases[i].valid) << "case " << i;
        // A refused year leaves the optional empty, so there is nothing to unpack.
        if (!p) continue;
        EXPECT_EQ(*p >> 25, DWORD(cases[i].dos_year)) << "case " << i;
        // DOS time counts seconds in steps of two: 59 is stored as 29 and comes back below as 58.
        EXPECT_EQ(WORD(*p), WORD(23 << 11 | 59 << 5 | 29)) << "case " << i;
        // Back to the edit's form (years from 1900) and on again through a full year.
        TimeRecord back = ksdialog::unpack_schedule(*p);
        EXPECT_EQ(back.year, 80 + cases[i].dos_year) << "case " << i;
        EXPECT_EQ(back.mon, 11);
        EXPECT_EQ(back.mday, 31);
        EXPECT_EQ(back.sec, 58);
        // Turns the short form into a full year, for example 99 into 1999; both have to pack to
        // the same value.
        back.year = int16_t(back.year + 1900);
        EXPECT_EQ(ksdialog::pack_schedule(back), p) << "case " << i;
    }
}

// Day 0 is every day, 2 is Monday where the weekday argument has Monday as 1, and 8 is the
// weekend. From Wednesday (3) to Monday is 1 - 3 + 7 = 5 days. When the hour now equals the
// economy hour, every day moves to tomorrow but a single weekday still counts as today.
TEST(ScheduleModel, NextEconomyDay) {
    struct Case {
        int day, hour, weekday, now, ahead;
    } cases[] = {
        {0, 18, 3, 17, 0}, {0, 18, 3, 18, 1}, {0, 18, 3, 19, 1}, // every day
        {2, 20, 1, 9, 0},  {2, 20, 1, 21, 7}, {2, 20, 1, 20, 0}, // Monday on a Monday
        {2, 20, 3, 9, 5},  {5, 8, 1, 23, 3},                     // earlier and later weekdays
        {8, 9, 6, 8, 0},   {8, 9, 6, 9, 1},   {8, 9, 0, 8, 0},   // weekend
        {8, 9, 0, 10, 7},  {8, 9, 3, 0, 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(ksdialog::economy_days_ahead(c.day, c.hour, c.weekday, c.now), c.ahead)
            << "case " << i;
    }
}

class Schedule : public Dialogs {};

TEST_F(Schedule, OkTakesTheShownTimeAndSavesTheEconomyRate) {
    const DWORD input = DWORD(0x5A21) << 16 | 0x6000; // 2025-01-01 12:00:00
    start([&] { return int64_t(SCHEDULEDIALOGBOX(0, LONG(input))); });
    HWND dlg = wait_for("Schedule");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::selected_text(uikit::control(dlg, 125)), "Everyday");
    EXPECT_EQ(uikit::selected_text(uikit::control(dlg, 122)), "12:00 am Midnight");
    // CB_SETCURSEL sends the dialog no change notification, so OK has to read the list itself. The
    // row number is what gets stored as EconomyDay.
    SendMessage(uikit::control(dlg, 125), CB_SETCURSEL, 8, 0);
    ASSERT_TRUE(uikit::choose(d(), uikit::control(dlg, 122), "9:00 pm"));
    uikit::click(d(), uikit::control(dlg, 1));
    ASSERT_TRUE(finished());
    // The result is narrowed to the packed form, date in the high word and time in the low word,
    // and must equal the input.
    EXPECT_EQ(DWORD(result()), input);
    EXPECT_EQ(GetPrivateProfileInt("Transmit", "EconomyDay", -1, "C:\\KESTRO\\KESTRO.INI"), 8);
    EXPECT_EQ(GetPrivateProfileInt("Transmit", "EconomyTime", -1, "C:\\KESTRO\\KESTRO.INI"), 21);
}

TEST_F(Schedule, NowEconomyAndCancel) {
    // No schedule yet: the dialog ends at once with the current time.
    start([] { return int64_t(SCHEDULEDIALOGBOX(0, 0)); });
    ASSERT_TRUE(finished());
    WORD today = 0;
    GETDATE(&today);
    EXPECT_EQ(WORD(DWORD(result()) >> 16), today);

    start([] { return int64_t(SCHEDULEDIALOGBOX(0, LONG(DWORD(0x5A21) << 16))); });
    HWND dlg = wait_for("Schedule");
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(uikit::choose(d(), uikit::control(dlg, 122), "3:00 am"));
    uikit::click(d(), uikit::control(dlg, 1020));
    ASSERT_TRUE(finished());
    EXPECT_EQ(WORD(result()), WORD(3 << 11)) << "economy hour on the hour";
    // The date may be later than today, because 3:00 am may already have passed when the test
    // runs.
    EXPECT_GE(WORD(DWORD(result()) >> 16), today);

    start([] { return int64_t(SCHEDULEDIALOGBOX(0, LONG(DWORD(0x5A21) << 16))); });
    dlg = wait_for("Schedule");
    ASSERT_TRUE(dlg);
    uikit::click(d(), uikit::control(dlg, 2));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 0);
}

TEST_F(Schedule, OutputToFaxDocumentOffersVisibleDocuments) {
    const DWORD shown = new_doc("Quarterly report", 1);
    const DWORD hidden = new_doc("Preview", 1);
    ASSERT_TRUE(shown && hidden);
    SETFAXSTATUS(hidden, FAXDOC_HIDDEN, 1, 0);
    static char label[80];
    std::strcpy(label, "Word - letter.doc");
    // The dialog procedure is run directly on its template. The label buffer goes in as the LPARAM
    // and is both the starting text and the place for the answer.
    start([this] {
        return int64_t(DialogBoxParam(lib_, MAKEINTRESOURCE(2000), 0,
                                      reinterpret_cast<DLGPROC>(OUTPUTFILEDLGPROC),
                                      reinterpret_cast<LPARAM>(label)));
    });
    HWND dlg = wait_for("Output to Fax Document");
    ASSERT_TRUE(dlg);
    HWND list = uikit::control(dlg, 103);
    // Two documents exist, and the hidden one is left out.
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(uikit::text(uikit::control(dlg, 104)), "Word - letter.doc");
    // Empty label: a beep, the dialog stays.
    uikit::set_text(dlg, 104, "");
    uikit::click(d(), uikit::control(dlg, 1));
    d().run_until_idle();
    EXPECT_FALSE(finished(200));
    ASSERT_TRUE(uikit::choose(d(), list, "Quarterly report"));
    // Choosing a document replaces the text in the label edit, and OK then copies that text back
    // to the caller's buffer.
    EXPECT_EQ(uikit::text(uikit::control(dlg, 104)), "Quarterly report");
    uikit::click(d(), uikit::control(dlg, 1));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 1);
    EXPECT_STREQ(label, "Quarterly report");
}

} // namespace
