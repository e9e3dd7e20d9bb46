/*
 * Checks MaskEdit and the date, time and profile helpers of kestro::mask, largely with tables of
 * inputs and expected results. The editing table replays steps through run, which carries one
 * caret from step to step and hands back the last step's result, so a row can describe a short
 * session rather than a single call. The other MaskEdit tests set masks and text directly and look
 * at the template, the counts and the raw characters. The last test reads settings before and
 * after writing profile entries, so the order of its calls matters.
 */
#include "ksmask.h"

#include "kernel.h"
#include "kestro/testenv.h"

#include <gtest/gtest.h>

namespace {

using kestro::mask::Dialect;
using kestro::mask::MaskEdit;
using Outcome = MaskEdit::Outcome;

// One editing step on the selection [start, end); "start < 0" continues at the last caret.
struct Step {
    enum Verb { Type, Backspace, Delete, Paste, Cut, ToggleInsert } verb;
    const char* chars = "";
    // A negative end means an empty selection at start, so {S::Type, "5", 0} types at position 0
    // with nothing selected.
    int start = -1, end = -1;
};

struct Case {
    const char* name;
    Dialect dialect;
    const char* mask;
    std::vector<Step> steps;
    const char* text; // shown afterwards
    Outcome last;     // outcome of the last step
    // Compared only when the last outcome is Changed; in rows that end in Beep or Unchanged the
    // number is not checked.
    int caret;        // caret after the last step
};

// Plays one step and returns its result. The caret is passed by reference so that a following step
// without a start continues from it.
MaskEdit::Result run(MaskEdit& m, const Step& s, int& caret) {
    int start = s.start < 0 ? caret : s.start;
    int end = s.end < 0 ? start : s.end;
    MaskEdit::Result r;
    switch (s.verb) {
    case Step::Type:
        // Characters go in one by one, and after a Changed the selection collapses to the returned
        // caret. With "ab" at 0 in "^#!!", the first letter skips the literal and lands at 1, and
        // the second goes in at 2, leaving the caret at 3. A refused character does not move
        // start, and the result of the last character is the one returned.
        for (const char* p = s.chars; *p; ++p) {
            r = m.type_char(*p, start, end);
            if (r.outcome == Outcome::Changed) start = end = r.caret;
        }
        break;
    case Step::Backspace:
    case Step::Delete:
        r = m.erase(s.verb == Step::Backspace, start, end);
        break;
    case Step::Paste:
        r = m.paste(s.chars, start);
        break;
    case Step::Cut:
        // finish_cut runs only after cut_fits has agreed to the same range. A refused cut yields a
        // default Result and leaves the mask alone.
        r = m.cut_fits(start, end) ? m.finish_cut(start, end) : MaskEdit::Result{};
        break;
    case Step::ToggleInsert:
        m.toggle_insert_mode();
        // Toggling has no result of its own. Reporting Unchanged keeps the shared caret where it
        // was.
        r = {Outcome::Unchanged, start};
        break;
    }
    // Only a Changed result moves the shared caret, so a beep or a refused delete leaves it for
    // the next step.
    if (r.outcome == Outcome::Changed) caret = r.caret;
    return r;
}

TEST(MaskEdit, EditingThroughTheMask) {
    using S = Step;
    // Empty places show as "_" in the Table dialect and as a blank in Fields. Positions are
    // display positions, literals included: deleting [0, 3) from "12-34" removes 1, 2 and passes
    // over the hyphen, then 3 and 4 move into the first two places, giving "34-__". Pasting "234"
    // at 4 into "1_-__" starts at the first gap, position 1, and ends with the caret at 5. In
    // "#@", deleting the 1 would push the letter into a digit place, so nothing changes.
    const Case cases[] = {
        {"phone digit jumps the bracket",
         Dialect::Table,
         "(###) ###-####",
         {{S::Type, "5", 0}},
         "(5__) ___-____",
         Outcome::Changed,
         2},
        {"letter in a digit place",
         Dialect::Table,
         "(###) ###-####",
         {{S::Type, "a", 0}},
         "(___) ___-____",
         Outcome::Beep,
         0},
        {"escaped literal and upper case",
         Dialect::Table,
         "^#!!",
         {{S::Type, "ab", 0}},
         "#AB",
         Outcome::Changed,
         3},
        {"insert into a full control",
         Dialect::Table,
         "##",
         {{S::Type, "12", 0}, {S::Type, "3", 0}},
         "12",
         Outcome::Beep,
         0},
        {"overwrite replaces at the caret",
         Dialect::Table,
         "###",
         {{S::Type, "123", 0}, {S::ToggleInsert}, {S::Type, "9", 1}},
         "193",
         Outcome::Changed,
         2},
        {"insert shifts the rest right",
         Dialect::Table,
         "####",
         {{S::Type, "12", 0}, {S::Type, "9", 0}},
         "912_",
         Outcome::Changed,
         1},
        {"caret pulled back to the first gap",
         Dialect::Table,
         "####",
         {{S::Type, "12", 0}, {S::Type, "7", 3}},
         "127_",
         Outcome::Changed,
         3},
        {"lower case kinds",
         Dialect::Table,
         "$|?",
         {{S::Type, "ABc", 0}},
         "abC",
         Outcome::Changed,
         3},
        {"backspace takes the one before",
         Dialect::Table,
         "###",
         {{S::Type, "123", 0}, {S::Backspace, "", 3}},
         "12_",
         Outcome::Changed,
         2},
        {"delete closes the gap",
         Dialect::Table,
         "###",
         {{S::Type, "123", 0}, {S::Delete, "", 0}},
         "23_",
         Outcome::Changed,
         0},
        {"delete a selection",
         Dialect::Table,
         "##-##",
         {{S::Type, "1234", 0}, {S::Delete, "", 0, 3}},
         "34-__",
         Outcome::Changed,
         0},
        {"delete whose rest misfits",
         Dialect::Table,
         "#@",
         {{S::Type, "1a", 0}, {S::Delete, "", 0}},
         "1a",
         Outcome::Unchanged,
         2},
        {"backspace with nothing before",
         Dialect::Table,
         "###",
         {{S::Backspace, "", 0}},
         "___",
         Outcome::Unchanged,
         0},
        {"cut closes the gap",
         Dialect::Table,
         "###",
         {{S::Type, "123", 0}, {S::Cut, "", 0, 1}},
         "23_",
         Outcome::Changed,
         0},
        {"paste before the filled ones",
         Dialect::Table,
         "####",
         {{S::Type, "1", 0}, {S::Paste, "23", 0}},
         "231_",
         Outcome::Changed,
         2},
        {"paste at the first gap",
         Dialect::Table,
         "##-##",
         {{S::Type, "1", 0}, {S::Paste, "234", 4}},
         "12-34",
         Outcome::Changed,
         5},
        {"paste that misfits",
         Dialect::Table,
         "####",
         {{S::Paste, "1x", 0}},
         "____",
         Outcome::Beep,
         0},
        {"paste falls off the end",
         Dialect::Table,
         "##",
         {{S::Paste, "12345", 0}},
         "12",
         Outcome::Changed,
         2},
        {"blank placeholder",
         Dialect::Fields,
         "(###) ###-####",
         {{S::Type, "555", 0}},
         "(555)    -    ",
         Outcome::Changed,
         4},
        {"blank at an any-character place",
         Dialect::Fields,
         ">>#",
         {{S::Type, " x1", 0}},
         " x1",
         Outcome::Changed,
         3},
        {"ampersand is a literal in fields",
         Dialect::Fields,
         "&#",
         {{S::Type, "1", 0}},
         "&1",
         Outcome::Changed,
         2},
        {"no input place, insert beeps",
         Dialect::Fields,
         "",
         {{S::Type, "1", 0}},
         "",
         Outcome::Beep,
         0},
        {"no input place, overwrite drops",
         Dialect::Fields,
         "",
         {{S::ToggleInsert}, {S::Type, "1", 0}},
         "",
         Outcome::Changed,
         0},
    };
    for (const Case& c : cases) {
        // A new object per row keeps text and insert mode from leaking into the next one; several
        // rows switch to overwrite.
        MaskEdit m(c.dialect);
        ASSERT_TRUE(m.set_mask(c.mask)) << c.name;
        int caret = 0;
        // Overwritten by each step, so the checks below see the outcome of the last one.
        MaskEdit::Result r;
        for (const Step& s : c.steps)
            r = run(m, s, caret);
        EXPECT_EQ(m.text(), c.text) << c.name;
        EXPECT_EQ(r.outcome, c.last) << c.name;
        if (r.outcome == Outcome::Changed) {
            EXPECT_EQ(r.caret, c.caret) << c.name;
        }
    }
}

TEST(MaskEdit, MasksAndTemplates) {
    struct Row {
        const char* mask;
        Dialect dialect;
        const char* templ;
        // Number of places that take input; literals are left out.
        int inputs;
    } rows[] = {
        {"(###) ###-####", Dialect::Table, "(___) ___-____", 10},
        {"^#!!", Dialect::Table, "#__", 2},
        {"##^", Dialect::Table, "__", 2}, // a trailing escape stands for nothing
        {"^^#", Dialect::Table, "^_", 1},
        {"&>", Dialect::Table, "_>", 1},
        {"&>", Dialect::Fields, "& ", 1},
        {"", Dialect::Fields, "", 0},
    };
    // Nothing has been typed yet, so text and template must be equal. The display length is that
    // of the template, not of the mask: "^#!!" has four characters but shows three, because the
    // escape takes no place.
    for (const Row& r : rows) {
        MaskEdit m(r.dialect);
        ASSERT_TRUE(m.set_mask(r.mask)) << r.mask;
        EXPECT_EQ(m.template_text(), r.templ) << r.mask;
        EXPECT_EQ(m.text(), r.templ) << r.mask;
        EXPECT_EQ(m.input_positions(), r.inputs) << r.mask;
        EXPECT_EQ(m.display_length(), static_cast<int>(std::string(r.templ).size())) << r.mask;
    }
    MaskEdit m(Dialect::Table);
    // This mask has 81 characters but shows 80, of which 79 take input and one is a literal. The
    // next mask also shows 80, yet it is refused, since all of them would take input.
    ASSERT_TRUE(m.set_mask(std::string(79, '#') + "^#"));
    EXPECT_FALSE(m.set_mask(std::string(80, '#')));
    EXPECT_EQ(m.input_positions(), 79); // the old mask stays
    EXPECT_EQ(m.display_length(), 80);
}

TEST(MaskEdit, TextAndRawInput) {
    MaskEdit t(Dialect::Table);
    ASSERT_TRUE(t.set_mask("####"));
    // The X does not fit a digit place, and filling stops there: the 4 after it is dropped too,
    // although it would fit the fourth place.
    t.set_text_by_position("12X4");
    EXPECT_EQ(t.text(), "12__");
    EXPECT_EQ(t.filled_count(), 2);
    EXPECT_EQ(t.filled_chars(), "12");
    // An empty string empties the places again.
    t.set_text_by_position("");
    EXPECT_EQ(t.text(), "____");
    EXPECT_EQ(t.filled_count(), 0);

    MaskEdit f(Dialect::Fields);
    ASSERT_TRUE(f.set_mask("(###) ###-####"));
    int caret = 0;
    run(f, {Step::Type, "555", 0}, caret);
    // The control's own text carries blanks in the empty digit places.
    EXPECT_FALSE(f.set_raw(f.input_chars_of(f.text())));
    EXPECT_EQ(f.text(), "(555)    -    ");
    ASSERT_TRUE(f.set_raw("5551234567"));
    EXPECT_EQ(f.text(), "(555) 123-4567");
    // Position 0 is the bracket, so the first place for input is 1.
    EXPECT_EQ(f.first_input(), 1);
    EXPECT_EQ(f.filled_chars(0, 3), "555");

    ASSERT_TRUE(f.set_mask(">>"));
    // The start is given because caret still holds 4 from the longer mask.
    run(f, {Step::Type, " ", 0}, caret);
    // A typed blank looks just like the Fields placeholder but counts as filled, so the filled
    // count cannot be worked out from the text alone.
    EXPECT_EQ(f.filled_count(), 1);
    EXPECT_EQ(f.filled_chars(), " ");

    // Letters beyond ASCII fit a letter place and keep their case.
    ASSERT_TRUE(f.set_mask("!$"));
    ASSERT_TRUE(f.set_raw("\xe9\xc9"));
    EXPECT_EQ(f.text(), "\xe9\xc9");
}

TEST(IntlTexts, ShortDates) {
    struct Row {
        const char* picture;
        // Month and year follow struct tm: months count from 0 and years from 1900, so 4 and 94
        // mean May 1994.
        int mday, mon, year;
        const char* text;
    } rows[] = {
        {"MM/dd/yy", 1, 4, 94, "05/01/94"},
        {"MM/dd/yy", 1, 4, 105, "05/01/05"}, // two-digit years keep two digits
        {"yyyy-MM-dd", 1, 4, 94, "1994-05-01"},
        {"d.M.yy", 1, 4, 94, "1.5.94"},
        {"dd/mm/yyyy", 31, 11, 99, "31/12/1999"},
        {"M/d/yy", 9, 0, 100, "1/9/00"},
        {"%d%%M%s%n", 1, 4, 94, "%5%%1%s%n"}, // "%" shows as itself
        {"d/M/y/d", 2, 2, 94, "2/3/94"},      // y takes the character after it; no fourth field
        {"", 1, 4, 94, ""},
    };
    for (const Row& r : rows) {
        // The picture is parsed once into fields, which are then formatted with the date. A
        // two-digit year is the remainder by 100, so 105 gives "05".
        auto f = kestro::mask::parse_short_date(r.picture);
        EXPECT_EQ(kestro::mask::format_date_short(f, r.mday, r.mon, r.year), r.text) << r.picture;
    }
}

TEST(IntlTexts, Times) {
    struct Row {
        // lead concerns the hour alone; minutes and seconds have two digits either way. On the
        // 12-hour clock 14 becomes 2, while 0 stays 0 and 12 stays 12. On the 24-hour clock the
        // rows at 7 and at 23 both expect the PM text.
        bool clock24, lead;
        int h, m, s;
        const char* text;
    } rows[] = {
        {false, false, 14, 5, 9, "2:05:09 PM"},   {false, false, 0, 30, 0, "0:30:00 AM"},
        {false, false, 12, 0, 0, "12:00:00 PM"},  {false, true, 9, 5, 3, "09:05:03 AM"},
        {true, false, 23, 59, 59, "23:59:59 PM"}, {true, true, 7, 0, 0, "07:00:00 PM"},
    };
    for (const Row& r : rows) {
        kestro::mask::IntlSettings s;
        s.clock24 = r.clock24;
        s.hour_lead_zero = r.lead;
        // The arguments run seconds, minutes, hours, the reverse of the table's columns.
        EXPECT_EQ(kestro::mask::format_time(s, r.s, r.m, r.h), r.text) << r.text;
    }
}

TEST(IntlTexts, ReadFromWinIni) {
    kestro::test::TempHome home;
    // Has to come before the WriteProfileString calls below, since it checks what is returned
    // while the entries are not set.
    auto defaults = kestro::mask::read_intl_settings();
    EXPECT_EQ(defaults.short_date, "MM/dd/yy");
    EXPECT_EQ(defaults.am, "AM");
    EXPECT_EQ(defaults.pm, "PM");
    EXPECT_EQ(defaults.time_sep, ":");

    // Values that are too long are cut, not refused: the date picture to 16 characters, the
    // morning text to 9 and the time separator to 1.
    WriteProfileString("Intl", "sShortDate", "dd.MM.yyyy......overlong");
    WriteProfileString("Intl", "s1159", "vormittags!");
    WriteProfileString("Intl", "sTime", ".:");
    WriteProfileString("Intl", "iTime", "1");
    auto s = kestro::mask::read_intl_settings();
    EXPECT_EQ(s.short_date, "dd.MM.yyyy......");
    EXPECT_EQ(s.am, "vormittag");
    EXPECT_EQ(s.time_sep, ".");
    EXPECT_TRUE(s.clock24);
    // 3 hours, 2 minutes, 1 second. The afternoon text was not written, so the default PM still
    // appears next to the changed separator.
    EXPECT_EQ(kestro::mask::format_time(s, 1, 2, 3), "3.02.01 PM");
}

} // namespace
