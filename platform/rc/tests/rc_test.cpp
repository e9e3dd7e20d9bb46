/*
 * Follows strings from .rc text to LoadString. The compiler tests build a Result in the test
 * itself and compare its items, error text or file list, while the LoadString test reads the
 * module that was linked in, first by module name and then through an instance handle. The
 * instance resolver is state shared by the whole process: that last test expects none to be set
 * when it begins, installs its own and removes it at the end.
 */
#include "kernel.h"
#include "kestro/resources.h"
#include "rc.h"
#include "sample_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Flattens the items to "id=text;" in their stored order, so one comparison covers ids, texts,
// count and order. The data bytes are taken as they are, which means a length prefix or a closing
// zero in them would fail the test.
std::string strings_of(const kestro::rc::Result& r) {
    std::string s;
    for (const auto& it : r.items)
        s += std::to_string(it.id) + "=" + std::string(it.data.begin(), it.data.end()) + ";";
    return s;
}

TEST(ResourceCompiler, StringTables) {
    struct Case {
        const char* rc;
        const char* strings; // id=text; ... or the error
    };
    // In the macro case Y is (10|0x100) = 266, so Y+1 gives id 267. Neighbouring literals join
    // into one string, and \x41 and \101 are both 'A'. Empty input succeeds with no items.
    const Case cases[] = {
        {"STRINGTABLE BEGIN 1, \"one\" 2 \"two\" END", "1=one;2=two;"},
        {"STRINGTABLE PRELOAD MOVEABLE { 3 \"a\" \"b\" }", "3=ab;"},
        {"#define X 10\n#define Y (X|0x100)\nSTRINGTABLE { Y+1, \"y\" }", "267=y;"},
        {"/* c */ STRINGTABLE // c\n{ 1 \"\\x41\\101\\\\\" }", "1=AA\\;"},
        {"#if 0\nSTRINGTABLE { 1 \"no\" }\n#elif defined(Z)\n#else\nSTRINGTABLE { 2 \"yes\" "
         "}\n#endif",
         "2=yes;"},
        {"LANGUAGE 9, 1\nSTRINGTABLE { 1 \"en\" }", "1=en;"},
        {"", ""},
        {"STRINGTABLE { 1 \"a\" 1 \"b\" }", "t.rc:1: string 1 is defined twice"},
        {"STRINGTABLE { 1 \"a\"", "t.rc:1: END expected"},
        {"STRINGTABLE {\n 1 \"a\n }", "t.rc:2: unterminated string"},
        {"STRINGTABLE {\n\n NOPE \"a\" }", "t.rc:3: undefined name NOPE"},
        {"STRINGTABLE { 70000 \"a\" }", "t.rc:1: string id out of range"},
        {"STRINGTABLE { 1 2 }", "t.rc:1: string expected"},
        {"#define A A\nSTRINGTABLE { A \"a\" }", "t.rc:2: definition of A refers to itself"},
        {"\n100 RCDATA { 1 }", "t.rc:2: resource type RCDATA is not supported"},
        {"#include \"missing.h\"", "t.rc:1: cannot open include file missing.h"},
        {"#ifdef X\n", "t.rc:2: missing #endif"},
        {"#bogus", "t.rc:1: unknown directive #bogus"},
        {"STRINGTABLE { 1 0x1G }", "t.rc:1: bad number 0x1G"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        kestro::rc::Result r;
        const bool ok = kestro::rc::compile_text(cases[i].rc, "t.rc", {}, r);
        // Success and failure share one expected column: a case that should fail but compiles
        // shows its strings here and so mismatches.
        EXPECT_EQ(ok ? strings_of(r) : r.error, cases[i].strings) << "case " << i;
    }
    kestro::rc::Result r;
    // 256 characters is one more than the longest string accepted.
    const std::string long_text = "STRINGTABLE { 1 \"" + std::string(256, 'x') + "\" }";
    EXPECT_FALSE(kestro::rc::compile_text(long_text, "t.rc", {}, r));
    EXPECT_EQ(r.error, "t.rc:1: string 1 is longer than 255");
}

TEST(ResourceCompiler, IncludesFromTheSourceDirectory) {
    kestro::rc::Result r;
    ASSERT_TRUE(kestro::rc::compile_file(KESTRO_TEST_SOURCE_DIR "/tests/sample.rc", {}, r))
        << r.error;
    EXPECT_EQ(r.files.size(), 2u) << "the input and the header, for the build's dependencies";
}

// sample.rc is compiled by the build into this test as module RCTEST.
TEST(LoadString, ByModuleAndByInstance) {
    char buf[64];
    struct Case {
        const char* module;
        UINT id;
        int max;
        int result;
        const char* text;
    };
    // max counts the closing zero, so 7 leaves room for the 6 characters of "Kestro". Module names
    // match in either case, and \xE9 counts as one byte. An unknown id or module gives 0 and an
    // empty string.
    const Case cases[] = {
        {"RCTEST", IDS_TITLE, 64, 10, "Kestro Pro"},
        {"rctest", IDS_TITLE, 64, 10, "Kestro Pro"},
        {"RCTEST", IDS_TITLE, 7, 6, "Kestro"},
        {"RCTEST", IDS_QUOTE, 64, 13, "Say \"hi\"\tnow\n"},
        {"RCTEST", 9751, 64, 35, "This format of %s is not supported."},
        {"RCTEST", 16, 64, 6, "caf\xE9 \xE9"},
        {"RCTEST", 2, 64, 4, "kept"},
        {"RCTEST", 1, 64, 0, ""},
        {"RCTEST", 4242, 64, 0, ""},
        {"NOMODULE", IDS_TITLE, 64, 0, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Filling with '#' exposes a missing terminator, and shows that the failing cases really
        // write an empty string.
        std::fill(std::begin(buf), std::end(buf), '#');
        EXPECT_EQ(kestro::resources::load_string(cases[i].module, cases[i].id, buf, cases[i].max),
                  cases[i].result)
            << "case " << i;
        EXPECT_STREQ(buf, cases[i].text) << "case " << i;
    }
    EXPECT_EQ(LoadString(0x42, IDS_TITLE, buf, 64), 0) << "no resolver yet: unknown instance";
    // The resolver turns a handle into a module name; an empty name means unknown, which is why
    // 0x43 loads nothing below.
    kestro::resources::set_instance_resolver(
        [](HINSTANCE h) { return h == 0x42 ? std::string("RcTest") : std::string(); });
    EXPECT_EQ(LoadString(0x42, IDS_TITLE, buf, 64), 10);
    EXPECT_STREQ(buf, "Kestro Pro");
    EXPECT_EQ(LoadString(0x43, IDS_TITLE, buf, 64), 0);
    EXPECT_EQ(LoadString(0x42, IDS_TITLE, buf, 0), 0);
    // Removed again so that no later test sees this resolver.
    kestro::resources::set_instance_resolver(nullptr);
}

} // namespace
