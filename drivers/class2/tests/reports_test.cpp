/*
 * Checks the parsing of modem reports and the choice of the session command as plain string work,
 * with no port or modem. Several functions work in stages: RemoveBlanks edits a report in place
 * before DecodeDcs reads it, and FindTopCapability cuts a capability list down to the text that
 * ChooseTransmitFdis takes as its top line. Each test is a table of inputs with the results
 * expected.
 */
#include "class2reports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Class2Reports, ExtractResponseValue) {
    struct Case {
        const char* line;
        const char* expected; // "<kept>" when the destination must stay as it was
    };
    // The value starts after ':' or '='. Quotes keep leading blanks, while an unquoted value loses
    // them and ends at a CR. The last two rows fix how far the separator is looked for: after 29
    // characters it is found, after 30 it is not.
    const Case cases[] = {
        {"+FCSI: \"  +1 555 0100\"", "  +1 555 0100"},
        {"+FCSI:\"ABC\" trailing", "ABC"},
        {"+FCSI:  5550100", "5550100"},
        {"+FTSI=remote\rjunk", "remote"},
        {"+FCSI: \"unterminated", "unterminated"},
        {"+FCSI:", "<kept>"},
        {"+FCSI: \"\"", "<kept>"},
        {"no separator here", "<kept>"},
        {"123456789012345678901234567890:late", "<kept>"},
        {"12345678901234567890123456789:in", "in"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        char dest[21];
        // The marker tells a destination left alone from one set to an empty string.
        std::strcpy(dest, "<kept>");
        class2::ExtractResponseValue(cases[i].line, dest, sizeof dest);
        EXPECT_STREQ(dest, cases[i].expected) << "case " << i;
    }
}

TEST(Class2Reports, ExtractResponseValueFitsTheDestination) {
    // Eight bytes hold seven characters and the terminator, so the value is cut after the 6.
    char dest[8] = "";
    class2::ExtractResponseValue("+FCSI: \"0123456789012345\"", dest, sizeof dest);
    EXPECT_STREQ(dest, "0123456");
}

TEST(Class2Reports, RemoveBlanks) {
    char line[] = " +FDCS: 1, 3 ,0,2 ,0,0,0,4 ";
    class2::RemoveBlanks(line);
    EXPECT_STREQ(line, "+FDCS:1,3,0,2,0,0,0,4");
}

TEST(Class2Reports, FindTopCapability) {
    struct Case {
        const char* line;
        int result;
        const char* after;
    };
    // On success the line is cut to start at the upper end of the second group:
    // "(0-1),(0-5),(0-2)" becomes "5),(0-2)". Otherwise the result is 0 and the line stays as it
    // was.
    const Case cases[] = {
        {"(0,1),(0-3),(0-4),(0-2),(0),(0),(0),(0-7)", 1, "3),(0-4),(0-2),(0),(0),(0),(0-7)"},
        {"(0-1),(0-5),(0-2)", 1, "5),(0-2)"},
        {"(0,1)", 0, "(0,1)"},
        {"(a),(b),(c)", 0, "(a),(b),(c)"},
        {")", 0, ")"},
        {"", 0, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        char line[64];
        std::strcpy(line, cases[i].line);
        EXPECT_EQ(class2::FindTopCapability(line), cases[i].result) << "case " << i;
        EXPECT_STREQ(line, cases[i].after) << "case " << i;
    }
}

TEST(Class2Reports, DecodeDcs) {
    struct Case {
        const char* report; // after RemoveBlanks
        bool fine_job;
        WORD speed;
        bool fine;
        WORD min_row_bytes;
    };
    // The second field gives the speed in steps of 2400: 0 is 2400, 3 is 9600, 5 is 14400, and 9,
    // out of range, falls back to 9600. The first field alone sets fine. The job's own flag
    // affects the row minimum: the same 4800 report gives 12 bytes for a fine job and 24
    // otherwise.
    const Case cases[] = {
        {"+FDCS:1,3,0,2,0,0,0,4", true, 9600, true, 12},
        {"+FDCS:0,3,0,2,0,0,0,4", false, 9600, false, 24},
        {"+FDCS:0,5,0,2,0,0,0,0", false, 14400, false, 0},
        {"+FDCS:0,0,0,2,0,0,0,7", false, 2400, false, 12},
        {"+FDCS:1,1,0,2,0,0,0,6", true, 4800, true, 12},
        {"+FDCS:1,1,0,2,0,0,0,6", false, 4800, true, 24},
        {"+FDCS:0,2,0,2,0,0,0,1", false, 7200, false, 6},
        {"+FDCS:0,4,0,2,0,0,0,3", false, 12000, false, 15},
        {"+FDCS:0,9,0,2,0,0,0,9", false, 9600, false, 24},
        {"+FDCS:1,3", true, 9600, true, 24}, // short report: no scan time
        {"+FDCS", false, 9600, false, 24},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        class2::DcsReport r = class2::DecodeDcs(c.report, c.fine_job);
        EXPECT_EQ(r.line_speed, c.speed) << "case " << i;
        EXPECT_EQ(r.fine, c.fine) << "case " << i;
        EXPECT_EQ(r.min_row_bytes, c.min_row_bytes) << "case " << i;
    }
}

TEST(Class2Reports, ChooseTransmitFdis) {
    struct Case {
        WORD configured;
        char session_char;
        bool fine;
        const char* top_line; // after FindTopCapability, or null
        WORD line_speed;
        const char* command;
    };
    // The second number of the command is speed / 2400 - 1, so 9600 is sent as 3. A top line
    // starting with 3 brings 14400 down to 9600, and so does having no top line; one starting with
    // 5 allows 14400.
    const Case cases[] = {
        {14400, '9', true, "3),(0-4)", 9600, "AT+FDIS=1,3,0,2,0,0,0,0\r\n"},
        {14400, '9', false, "5),(0-4)", 14400, "AT+FDIS=0,5,0,2,0,0,0,0\r\n"},
        {4800, '5', false, "5),(0-4)", 4800, "AT+FDIS=0,1,0,2,0,0,0,0\r\n"},
        {9600, '7', true, nullptr, 9600, "AT+FDIS=1,3,0,2,0,0,0,0\r\n"},
        {14400, '9', false, nullptr, 9600, "AT+FDIS=0,3,0,2,0,0,0,0\r\n"},
        {2400, '4', false, "0),(0)", 2400, "AT+FDIS=0,0,0,2,0,0,0,0\r\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        class2::FdisChoice got =
            class2::ChooseTransmitFdis(c.configured, c.session_char, c.fine, c.top_line);
        EXPECT_EQ(got.line_speed, c.line_speed) << "case " << i;
        EXPECT_STREQ(got.command, c.command) << "case " << i;
    }
}

} // namespace
