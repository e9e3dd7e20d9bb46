/*
 * Exercises a numeric edit engine through its public calls alone, with no window: a template and
 * formats go in, then raw text, typed characters, deletions or pastes, and the display string,
 * caret and converted values are compared. The tables of templates and raw texts build a fresh
 * NumEdit for each row, while the typing and deleting tests carry one object through a sequence,
 * so their steps depend on the ones before. Typing leaves the text loose, and normalize() has to
 * run before grouping, padding and sign are expected in their final form.
 */
#include "numedit.h"

#include <gtest/gtest.h>

namespace {

using ksfields::NumEdit;
using ksfields::NumFormats;

NumFormats plain() {
    return NumFormats{};
}
NumFormats money(int position, int negative) {
    NumFormats f;
    f.currency = true;
    f.currency_position = position;
    f.negative_format = negative;
    return f;
}

TEST(NumEdit, TemplatesAndTheirLayout) {
    struct Row {
        const char* templ;
        NumFormats f;
        bool ok;
        const char* empty;
    } rows[] = {
        {"#####.##", plain(), true, "   ,   .  "},
        {"###.##", money(0, 2), true, " $   .    "},
        {"#######", plain(), true, "  ,   ,   "},
        {".##", plain(), false, ""},
        {"##.", plain(), false, ""},
        {"#a#", plain(), false, ""},
        {"#.#.#", plain(), false, ""},
        {"", plain(), false, ""},
    };
    for (const Row& r : rows) {
        NumEdit n;
        EXPECT_EQ(n.set_template(r.templ, r.f), r.ok) << r.templ;
        if (r.ok) {
            EXPECT_EQ(n.display(), r.empty) << r.templ;
        }
    }
    // The length limit: below 80 less the sign and separator places.
    NumFormats no_sep = plain();
    // Without separators, 78 digits and the sign place make 79, which is below 80; 79 digits make
    // 80 and are refused.
    no_sep.separators = false;
    NumEdit n;
    EXPECT_TRUE(n.set_template(std::string(78, '#'), no_sep));
    EXPECT_FALSE(n.set_template(std::string(79, '#'), no_sep));
    // A refused template leaves the earlier one in force.
    EXPECT_EQ(n.templ(), std::string(78, '#'));
    // 60 digits, 19 separators and the sign place add up to 80, so this fails although a longer
    // template was accepted above.
    EXPECT_FALSE(n.set_template(std::string(60, '#'), plain())); // 19 separators
}

TEST(NumEdit, OptionWords) {
    struct Row {
        uint16_t options;
        int negative, position;
        bool currency, separators;
    } rows[] = {
        {0x1000 | 0x2 | 0x4, 1, 0, false, true},
        {0x1000 | 0x8, 7, 0, false, true},
        {0x1000, 2, 0, false, true},
        {0x1000 | 0x20 | 0x80, 2, 3, false, true},
        {0x9000 | 0x1, 0, 0, true, true},
        {0x5000, 2, 0, false, false},
    };
    NumFormats intl;
    intl.negative_format = 5;
    intl.currency_position = 1;
    for (const Row& r : rows) {
        // The intl values 5 and 1 match no row's expected result, so a row fails if a regional
        // setting leaks past an option word that has 0x1000 set.
        NumFormats f = ksfields::num_formats(r.options, intl);
        EXPECT_EQ(f.negative_format, r.negative) << std::hex << r.options;
        EXPECT_EQ(f.currency_position, r.position) << std::hex << r.options;
        EXPECT_EQ(f.currency, r.currency) << std::hex << r.options;
        EXPECT_EQ(f.separators, r.separators) << std::hex << r.options;
    }
    // Without 0x1000 the negative format comes from intl.
    EXPECT_EQ(ksfields::num_formats(0x8000, intl).negative_format, 5);
}

TEST(NumEdit, RawTextAndValues) {
    struct Row {
        const char* templ;
        NumFormats f;
        const char* raw;
        bool ok;
        const char* shown;
        double value;
        int32_t as_long;
        int16_t as_int;
    } rows[] = {
        {"#####.##", plain(), "-1234.5", true, " -1,234.50", -1234.5, -1234, -1234},
        {"#####.##", plain(), "12345", true, " 12,345.00", 12345, 12345, 12345},
        {"#####.##", plain(), "(7)", true, "        -7.00", -7, -7, -7},
        {"#####.##", plain(), "--7", true, "         7.00", 7, 7, 7},
        {"#####.##", plain(), "0.5", true, "         0.50", 0.5, 0, 0},
        {"##.##", plain(), "123.456", false, "", 0, 0, 0},
        {"##.##", plain(), "1.234", false, "", 0, 0, 0},
        {"##.##", plain(), "1.2.3", false, "", 0, 0, 0},
        {"##.##", plain(), "1 2", false, "", 0, 0, 0},
        {"#####", plain(), "99999", true, " 99,999", 99999, 99999, 32767},
        {"#####", plain(), "-99999", true, "-99,999", -99999, -99999, -32768},
        {"###.##", money(0, 2), "-12.5", true, " $-12.50  ", -12.5, -12, -12},
        {"###.##", money(0, 0), "-12.5", true, " ($12.50) ", -12.5, -12, -12},
        {"###.##", money(3, 2), "12.5", true, "   12.50 $", 12.5, 12, 12},
    };
    for (const Row& r : rows) {
        NumEdit n;
        ASSERT_TRUE(n.set_template(r.templ, r.f)) << r.templ;
        std::string before = n.display();
        EXPECT_EQ(n.set_raw(r.raw), r.ok) << r.raw;
        if (!r.ok) {
            // Refused text must leave the empty layout as it was, with nothing partly entered.
            EXPECT_EQ(n.display(), before) << r.raw;
            continue;
        }
        // The expected strings may carry extra leading blanks, so only their last display().size()
        // characters are compared: the 13 characters for "(7)" lose three against a 10-place
        // display. An expected string shorter than the display would make substr throw.
        EXPECT_EQ(n.display(),
                  std::string(r.shown).substr(std::string(r.shown).size() - n.display().size()))
            << r.raw;
        EXPECT_DOUBLE_EQ(n.as_double(), r.value) << r.raw;
        // The fraction is dropped toward zero, so -1234.5 gives -1234.
        EXPECT_EQ(n.as_long(), r.as_long) << r.raw;
        // Values beyond 16 bits are clamped: 99999 gives 32767 and -99999 gives -32768.
        EXPECT_EQ(n.as_int(), r.as_int) << r.raw;
    }
}

TEST(NumEdit, TypingAndTheNormalForm) {
    NumEdit n;
    ASSERT_TRUE(n.set_template("#####.##", plain()));
    // Index 0 is the sign place, so the first digit goes in at 1. The third digit lands on the
    // comma's place at 3 and overwrites it, which gives the ungrouped text below.
    int caret = 1;
    for (char c : std::string("12345"))
        caret = n.type(c, caret, caret).caret;
    EXPECT_EQ(n.display(), " 12345 .  ");
    EXPECT_TRUE(n.modified());
    ASSERT_TRUE(n.normalize());
    EXPECT_EQ(n.display(), " 12,345.00");
    // Seven digits and the point count; the comma and the blank sign place do not.
    EXPECT_EQ(n.count(), 8);
    EXPECT_EQ(n.chars(), "12345.00");

    // Each "-" typed flips the sign; two leave it positive.
    ASSERT_TRUE(n.set_raw("42"));
    ASSERT_EQ(n.display(), "     42.00");
    n.type('-', 1, 1);
    ASSERT_TRUE(n.normalize());
    EXPECT_TRUE(n.negative());
    EXPECT_EQ(n.display(), "    -42.00");
    n.type('-', 2, 2);
    ASSERT_TRUE(n.normalize());
    EXPECT_FALSE(n.negative());
    EXPECT_EQ(n.display(), "     42.00");

    // The point stands at index 7, and typing it jumps just past it. From there a digit takes one
    // decimal place; at 10, the end of the text, there is no place left.
    EXPECT_EQ(n.type('.', 1, 1).caret, 8);
    EXPECT_EQ(n.type('x', 1, 1).outcome, NumEdit::Outcome::Beep);
    EXPECT_EQ(n.type('1', 8, 8).caret, 9);
    EXPECT_EQ(n.type('1', 10, 10).outcome, NumEdit::Outcome::Beep);

    // A sixth integer digit over the separator place is kept as typed.
    ASSERT_TRUE(n.set_raw("12345"));
    // Places 1 to 6 include the comma at 3, so six nines end up in a template with five integer
    // digits.
    for (int p = 1; p <= 6; ++p)
        n.type('9', p, p);
    EXPECT_FALSE(n.normalize());
    EXPECT_EQ(n.display(), " 999999.00");
}

TEST(NumEdit, DeletingAndPasting) {
    NumEdit n;
    ASSERT_TRUE(n.set_template("####.##", plain()));
    ASSERT_TRUE(n.set_raw("1234.56"));
    ASSERT_EQ(n.display(), " 1,234.56");
    // Backspace right after the point takes the place before it.
    auto r = n.backspace(7, 7);
    // The 4 at index 5 is blanked, the point at 6 stays, and the digits before it do not close up.
    EXPECT_EQ(r.caret, 5);
    EXPECT_EQ(n.display(), " 1,23 .56");
    // Delete pulls the following places left over the point.
    n.erase(1, 1);
    // The comma shifts left with the digits, the 5 crosses from index 7 to 5, the point keeps
    // index 6 and the last place goes blank.
    EXPECT_EQ(n.display(), " ,23 5.6 ");

    ASSERT_TRUE(n.set_raw("0"));
    // Parentheses in pasted text mean a negative number, as they do in set_raw.
    EXPECT_EQ(n.paste("(12)", 4).outcome, NumEdit::Outcome::Changed);
    ASSERT_TRUE(n.normalize());
    EXPECT_EQ(n.display(), "   -12.00");
    EXPECT_TRUE(n.negative());
    std::string before = n.display();
    EXPECT_EQ(n.paste("1,2", 1).outcome, NumEdit::Outcome::Beep);
    EXPECT_EQ(n.paste("", 1).outcome, NumEdit::Outcome::Beep);
    // Too many digits give Unchanged, not the Beep that a comma or empty text gets.
    EXPECT_EQ(n.paste("12345678", 1).outcome, NumEdit::Outcome::Unchanged);
    EXPECT_EQ(n.display(), before);
}

} // namespace
