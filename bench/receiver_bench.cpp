// The receive program's enhance and implode pass over a 10-page fine fax (the page file rewritten
// with a minimum coded line length, then imploded) beside a plain page copy of the same file:
// the line is held for as long as the pass takes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fax_pages.h"
#include "kernel.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "ksimgio.h"
#include "rules.h"

namespace {

constexpr const char* kFax = "C:\\FAXDOC\\FAX.KSX";
constexpr const char* kWork = "C:\\FAXDOC\\WORK.KSX";
constexpr const char* kCopy = "C:\\FAXDOC\\COPY.KSX";

struct World {
    kestro::test::TempHome home;
    kestro::testkit::Desktop desk;
    World() {
        kestro::dos::make_dir("C:\\FAXDOC");
        std::vector<std::vector<BYTE>> pages;
        for (int p = 0; p < 10; ++p)
            pages.push_back(make_page(p, 2200)); // an A4 page in fine resolution
        if (!write_ksx(kFax, pages, true)) {
            std::fprintf(stderr, "receiver_bench: cannot write the fax\n");
            std::abort();
        }
    }
};

World& world() {
    static World w;
    return w;
}

void copy_file(const char* from, const char* to) {
    OFSTRUCT of{};
    HFILE in = OpenFile(from, &of, OF_READ);
    HFILE out = _lcreat(to, 0);
    std::vector<char> buf(32768);
    for (UINT n; (n = _lread(in, buf.data(), UINT(buf.size()))) > 0 && n != UINT(-1);)
        _lwrite(out, buf.data(), n);
    _lclose(in);
    _lclose(out);
}

// Every page decoded and coded again into a new file, as the rewrite reads and writes them.
void page_copy(const char* from, const char* to) {
    FaxFileInfo info{};
    FAXFILEHANDLE src = OPENKSXFILE(from, FAXOPEN_READ, &info);
    FaxFileInfo oi = info;
    FAXFILEHANDLE dst = OPENKSXFILE(to, FAXOPEN_CREATE, &oi);
    std::vector<BYTE> band(20480);
    for (int p = 1; p <= info.page_count; ++p) {
        FaxPageInfo pi{};
        OPENPAGEKSXFILE(src, SHORT(p), 2, &pi);
        OPENPAGEKSXFILE(dst, SHORT(p), 2, &pi);
        for (SHORT n; (n = READBMPKSXFILE(src, band.data(), WORD(band.size()))) > 0;)
            WRITEBMPKSXFILE(dst, band.data(), WORD(n));
        CLOSEPAGEKSXFILE(src);
        CLOSEPAGEKSXFILE(dst);
    }
    CLOSEKSXFILE(src);
    CLOSEKSXFILE(dst);
}

void BM_EnhanceAndImplode(benchmark::State& st) {
    world();
    for (auto _ : st) {
        st.PauseTiming();
        copy_file(kFax, kWork);
        st.ResumeTiming();
        kestro::receiver::rewrite_page_file(kWork, 24);
        COMPRESSFAXFILE(kWork, nullptr, 1);
    }
}
BENCHMARK(BM_EnhanceAndImplode)->Unit(benchmark::kMillisecond);

void BM_Enhance(benchmark::State& st) {
    world();
    for (auto _ : st) {
        st.PauseTiming();
        copy_file(kFax, kWork);
        st.ResumeTiming();
        kestro::receiver::rewrite_page_file(kWork, 24);
    }
}
BENCHMARK(BM_Enhance)->Unit(benchmark::kMillisecond);

// The reference: the same pages copied through KSIMGIO with no minimum and no implode.
void BM_PlainPageCopy(benchmark::State& st) {
    world();
    for (auto _ : st)
        page_copy(kFax, kCopy);
}
BENCHMARK(BM_PlainPageCopy)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
