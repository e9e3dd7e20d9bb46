/*
 * Runs command lines through kscore::cut_viewer_args and checks the messages handed to its
 * callback. The helper cut copies each message into a Seen as it arrives, so whole sequences
 * compare with the expected ones, order included. A second test keeps the raw lparam values,
 * because copied text can't show where a pointer led.
 */
#include "viewer_args.h"

#include <kscore.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Seen {
    WORD command;
    std::string arg; // the number in decimal, or the text pointed to
    bool sent;
    bool operator==(const Seen&) const = default;
};

// The text must be writable and end in NUL. The pointers in lparam lead into it, so each string is
// copied out inside the callback.
std::vector<Seen> cut(char* text) {
    std::vector<Seen> seen;
    kscore::cut_viewer_args(text, [&](const kscore::ViewerMessage& m) {
        // Any command but ViewerOpenNumberCommand has its lparam read as a pointer to NUL-ended
        // text, so a message with another kind of payload needs its own branch here.
        const bool number = m.command == ViewerOpenNumberCommand;
        seen.push_back({m.command,
                        number ? std::to_string(m.lparam)
                               : std::string(reinterpret_cast<const char*>(m.lparam)),
                        m.sent});
    });
    return seen;
}

TEST(ViewerArgs, Tokens) {
    struct Case {
        std::string text;
        std::vector<Seen> expected;
    };
    const Case cases[] = {
        {"-cC:\\KS\\COVER.KSX 123",
         {{ViewerOpenFileOptionCCommand, "C:\\KS\\COVER.KSX", true},
          {ViewerOpenNumberCommand, "123", false}}},
        {"12 C:\\FAX\\A.DCX",
         {{ViewerOpenNumberCommand, "12", false},
          {ViewerOpenFileCommand, "C:\\FAX\\A.DCX", false}}},
        {"/Cx.ksx", {{ViewerOpenFileOptionCCommand, "x.ksx", true}}},
        {"/q 7", {{ViewerOpenNumberCommand, "7", false}}}, // other options are ignored
        {"1,2", {{ViewerOpenNumberCommand, "1", false}, {ViewerOpenNumberCommand, "2", false}}},
        // a comma or tab that starts a token gives an empty, all-digit token
        {"1 ,2",
         {{ViewerOpenNumberCommand, "1", false},
          {ViewerOpenNumberCommand, "0", false},
          {ViewerOpenNumberCommand, "2", false}}},
        {"a.ksx\tb.ksx",
         {{ViewerOpenFileCommand, "a.ksx", false}, {ViewerOpenFileCommand, "b.ksx", false}}},
        {"4294967295", {{ViewerOpenNumberCommand, "4294967295", false}}},
        // a token in double quotes is one token, separators and all
        {"-c\"C:\\MY DOCS\\CVR-1.CVR\" 815",
         {{ViewerOpenFileOptionCCommand, "C:\\MY DOCS\\CVR-1.CVR", true},
          {ViewerOpenNumberCommand, "815", false}}},
        {"\"A B,C.KSX\" 7",
         {{ViewerOpenFileCommand, "A B,C.KSX", false}, {ViewerOpenNumberCommand, "7", false}}},
        {"\"123\"", {{ViewerOpenFileCommand, "123", false}}},         // quoted digits name a file
        {"\"open.ksx", {{ViewerOpenFileCommand, "open.ksx", false}}}, // no closing quote
        {std::string(200, 'x'), {{ViewerOpenFileCommand, std::string(200, 'x'), false}}},
        {"   ", {}},
        {"-", {}},
        {"", {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The cases are const and cutting overwrites separators, so each run works on its own
        // copy.
        std::string text = cases[i].text;
        EXPECT_EQ(cut(text.data()), cases[i].expected) << "case " << i;
    }
}

TEST(ViewerArgs, PointersIntoTheCallersText) {
    // An array, not a pointer to the literal, so that it can be written. The option takes indexes
    // 0 and 1, the path's twelve characters 2 to 13, the blank 14.
    char text[] = "-cC:\\COVER.KSX 123";
    std::vector<LPARAM> ptrs;
    kscore::cut_viewer_args(text,
                            [&](const kscore::ViewerMessage& m) { ptrs.push_back(m.lparam); });
    ASSERT_EQ(ptrs.size(), 2u);
    EXPECT_EQ(reinterpret_cast<char*>(ptrs[0]), text + 2);
    EXPECT_EQ(text[14], '\0'); // the blank became the token's end
}

} // namespace
