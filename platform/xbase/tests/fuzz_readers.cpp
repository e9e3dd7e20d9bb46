// Feeds damaged .dbf and .mdx files to the readers. The input either replaces a file whole or
// is a list of byte edits (and a cut) applied to a small valid table or its production index;
// whatever opens is walked in every order.
#include "xbase.h"
#include "xbase_host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One directory per process: dir() creates it on first use, and the static's destructor deletes
// the whole tree at normal exit.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp overwrites the X's in place, so this has to be a writable array.
        char t[] = "/tmp/xbase-fuzz-XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { std::system(("rm -rf " + path).c_str()); }
};

std::string dir() {
    static TempDir d;
    return d.path;
}

std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void put(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// A single CODE4, initialised on the first call, serves the seed build and each later input. With
// autoOpen at 0, opening a table leaves its production index closed until I4OPEN is called.
CODE4& code() {
    static CODE4 c = [] {
        CODE4 k;
        D4INIT(&k);
        k.errOff = 1;
        k.autoOpen = 0;
        k.safety = 0;
        return k;
    }();
    return c;
}

struct Template {
    std::vector<uint8_t> dbf, mdx;
};

const Template& templ() {
    static Template t = [] {
        xbase_allow_host_paths(true);
        static const FIELD4INFO fields[] = {{"NAME", 'C', 12, 0},
                                            {"NUM", 'N', 5, 0},
                                            {"DAY", 'D', 8, 0},
                                            {"OK", 'L', 1, 0},
                                            {nullptr, 0, 0, 0}};
        static const TAG4INFO tags[] = {{"NAME", "UPPER(NAME)", nullptr, 0, 0},
                                        {"NUM", "NUM", "OK", 0, r4descending},
                                        {"DAY", "DAY", nullptr, r4uniqueContinue, 0},
                                        {nullptr, nullptr, nullptr, 0, 0}};
        DATA4* d = D4CREATE(&code(), (dir() + "/seed").c_str(), fields, tags);
        if (!d) std::abort();
        for (int i = 0; i < 40; ++i) {
            char num[8], day[12];
            // The step of 37 scatters the keys out of record order (-50, -13, 24, -39, ...)
            // without repeats. Days stay at or below 28, so each date exists in its month.
            std::snprintf(num, sizeof num, "%5d", (i * 37) % 100 - 50);
            std::snprintf(day, sizeof day, "2026%02d%02d", 1 + i % 12, 1 + i % 28);
            D4APPEND_START(d, 0);
            F4ASSIGN(D4FIELD_J(d, 1), i % 3 ? "alpha" : "Beta");
            F4ASSIGN(D4FIELD_J(d, 2), num);
            F4ASSIGN(D4FIELD_J(d, 3), day);
            F4ASSIGN(D4FIELD_J(d, 4), i % 2 ? "T" : "F");
            D4APPEND(d);
        }
        // The table is closed before its files are read back, so the copies hold everything
        // written.
        D4CLOSE(d);
        return Template{slurp(dir() + "/seed.dbf"), slurp(dir() + "/seed.mdx")};
    }();
    return t;
}

// Results other than the loop's are ignored, since only surviving the calls matters. The cap of
// 100 exceeds the 40 seeded records and ends the loop when damaged links or counts would keep it
// going.
void walk(DATA4* d) {
    int n = 0;
    for (int r = D4TOP(d); r == 0 && n < 100; r = D4SKIP(d, 1), ++n)
        for (int j = 1; j <= D4NUM_FIELDS(d); ++j)
            F4STR(D4FIELD_J(d, j));
    D4SKIP(d, -3);
    D4GO(d, D4RECCOUNT(d));
    D4SEEK(d, "ALPHA");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Template& t = templ();
    if (size < 1) return 0;
    // Flag bits of the first byte: 1 targets the index instead of the table, 2 replaces the file
    // whole, 4 turns the last edit into a cut. So 5 means index edits ending in a cut.
    const bool index = data[0] & 1;
    std::vector<uint8_t> dbf = t.dbf, mdx = t.mdx;
    std::vector<uint8_t>& target = index ? mdx : dbf;
    if (data[0] & 2) {
        target.assign(data + 1, data + size);
    } else {
        // Edits of three bytes: offset (16 bits, scaled to the file) and the new value.
        for (size_t i = 1; i + 3 <= size; i += 3) {
            // The modulus is size + 1, so an offset may equal the file's length: a cut there
            // changes nothing, and a byte edit is skipped.
            size_t at = (size_t(data[i]) | size_t(data[i + 1]) << 8) % (target.size() + 1);
            // True only for the last full triple: with size 9, i = 1 gives 4 > 6, i = 4 gives 7 >
            // 6. Leftover bytes are ignored.
            if (data[0] & 4 && i + 3 > size - 3)
                target.resize(at); // the last edit cuts
            else if (at < target.size())
                target[at] = data[i + 2];
        }
    }
    // Both files are rewritten for each input, so no damage carries over from the previous one.
    put(dir() + "/t.dbf", dbf);
    put(dir() + "/t.mdx", mdx);
    DATA4* d = D4OPEN(&code(), (dir() + "/t").c_str());
    if (!d) return 0;
    // This pass runs before a tag is selected, so it follows record order and reaches the table
    // even if the index won't open.
    walk(d);
    if (INDEX4* ix = I4OPEN(d, nullptr)) {
        (void)ix;
        for (TAG4* tag = D4TAG_NEXT(d, nullptr); tag; tag = D4TAG_NEXT(d, tag)) {
            D4TAG_SELECT(d, tag);
            walk(d);
        }
    }
    D4CLOSE(d);
    return 0;
}
