#include "scramble.h"

#include <gtest/gtest.h>

namespace {

// Vectors worked out by hand from the stored format, so that users profiles written by
// earlier installations keep reading back.
TEST(Scramble, FixedVectors) {
    struct Case {
        std::string plain;
        std::string key;
        std::string scrambled;
    };
    const Case cases[] = {
        {"abc", "", "616263"}, // an empty key writes the plain bytes
        {"5551234", "", "35353531323334"},
        {"secret", "KESTROPR3.0", "A43DE743DF38"},
        {"Pass1", "KESTROPR3.0", "282DA7478E"},
        {"hello world", "ky", "7BCB6BEF67DE07E313EF4B"}, // key wraps, r1 != r2
        {"12", "ky", "1E96"},
        {"1234", "secret", "DEB6BE8A"}, // key longer than the text
        {std::string("\xff\x00"
                     "A",
                     3),
         "Z", "699682"},
        {"", "KESTROPR3.0", ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(kscore::scramble(c.plain, c.key), c.scrambled) << "case " << i;
        EXPECT_EQ(kscore::unscramble(c.scrambled, c.key), c.plain) << "case " << i;
    }
}

TEST(Scramble, DamagedTextStopsAtTheFirstBadPair) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"6162x3", "ab"}, // not a hex digit
        {"616", "a"},     // odd length
        {"61626a", "ab"}, // lower case is not the stored form
        {"", ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(kscore::unscramble(cases[i].text, ""), cases[i].expected) << "case " << i;
}

} // namespace
