// Fax image files beside libtiff's Group 3 one-dimensional coder, on the same 1728 x 2200
// pages (text, dense halftone, blank): coding and decoding whole pages, and page conversions
// through the dispatching interface. The time ratios (ours / libtiff) are printed at the end.
#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "ksimgio.h"
#include "pages.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using testpages::Kind;
// A row packs 8 pixels to a byte, so 1728 / 8 = 216 bytes, and a whole page is 216 * 2200 =
// 475,200 bytes.
constexpr int kW = 1728, kH = 2200, kBpl = 216;

const char* kind_name(Kind k) {
    return k == Kind::kText ? "text" : k == Kind::kHalftone ? "halftone" : "blank";
}

// Each kind is drawn on its first request and then kept. References into a std::map survive later
// insertions, so a benchmark may hold one while other kinds are added. Ask for the page before
// starting a Timer, or the drawing is measured too.
const Bytes& page(Kind k) {
    static std::map<Kind, Bytes> pages;
    auto it = pages.find(k);
    if (it == pages.end()) it = pages.emplace(k, testpages::make_page(k, kW, kH, 7)).first;
    return it->second;
}

// Seconds per iteration of each measured case, for the summary.
std::map<std::string, double>& timings() {
    static auto* t = new std::map<std::string, double>; // outlives the summary at exit
    return *t;
}

// The clock starts when the object is constructed, so declare it after all preparation and
// directly before the measured loop.
struct Timer {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

void record(benchmark::State& state, const std::string& name, double seconds) {
    // The library may enter a benchmark several times while it settles on an iteration count; each
    // entry overwrites the last, so the final run's figure remains. The guard avoids dividing by
    // zero. Summary looks these names up by their exact text.
    if (state.iterations()) timings()[name] = seconds / double(state.iterations());
    state.counters["pages/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- our coder and decoder ----

Bytes our_code(const Bytes& rows) {
    // One band of 32 raw rows is 6912 bytes; with 4096 spare the buffer holds 11,008.
    Bytes out, buf(size_t(kBpl) * 32 + 4096);
    out.reserve(rows.size());
    // These two carry the unfinished byte from one band to the next, so the bands join bit by bit
    // instead of each starting on a new byte.
    BYTE fb = 0, pb = 0;
    int done = 0;
    while (done < kH) {
        const int n = std::min(32, kH - done);
        // The low word of the result counts coded bytes and the high word counts rows left
        // uncoded, so done moves by the rows really taken. With whole bands taken, 2200 rows make
        // 68 bands of 32 (2176 rows) and a last one of 24.
        const DWORD r =
            BITMAPTOT4(rows.data() + size_t(done) * kBpl, buf.data(), kW, WORD(n), &fb, &pb, 0, 0);
        out.insert(out.end(), buf.begin(), buf.begin() + LOWORD(r));
        done += n - HIWORD(r);
    }
    // The bits still waiting after the last band would be lost without this.
    if (fb) out.push_back(pb);
    // Read lowest bit first, 00 80 is fifteen zeros and a one: an end-of-line code padded to two
    // whole bytes. Six in a row are the T.4 end-of-page signal.
    for (int i = 0; i < 6; ++i)
        out.insert(out.end(), {0x00, 0x80});
    return out;
}

// Decodes LSB-first data (reversed in place first, as the band reader does).
int our_decode(Bytes& data, Bytes& rows) {
    // The length argument is a 16-bit WORD, which a page's data may exceed, hence the 32,768-byte
    // pieces. The caller's data is left reversed, so it can't be decoded a second time without a
    // fresh copy.
    for (size_t off = 0; off < data.size(); off += 32768)
        REVERSEBYTES(data.data() + off, WORD(std::min<size_t>(32768, data.size() - off)));
    // Decoder state that has to survive from one piece to the next, because a code may straddle
    // the boundary.
    BYTE st = 0, pb = 0;
    size_t pos = 0;
    int lines = 0;
    WORD flags = T4_PAGEEDGE;
    // Up to 8 lines beyond the page are accepted, so rows must have room for kH + 8 lines.
    while (pos < data.size() && lines < kH + 8) {
        const WORD n = WORD(std::min<size_t>(32768, data.size() - pos));
        // Here the high word is the lines produced and the low word the input bytes not consumed.
        // If 100 of 32,768 bytes are left, pos advances by 32,668 and the next call starts with
        // those 100.
        const DWORD r = T4TOBITMAP(rows.data() + size_t(lines) * kBpl, data.data() + pos, kW,
                                   WORD(kH + 8 - lines), n, &st, &pb, flags);
        // The page-edge flag goes with the first piece alone; later pieces continue the same page.
        flags = 0;
        lines += HIWORD(r);
        const size_t used = n - LOWORD(r);
        // A call that consumes nothing would be repeated with the same input forever.
        if (!used) break;
        pos += used;
    }
    return lines;
}

void BM_OurCode(benchmark::State& state) {
    const Kind k = Kind(state.range(0));
    const Bytes& rows = page(k);
    Timer t;
    for (auto _ : state)
        benchmark::DoNotOptimize(our_code(rows));
    record(state, std::string("code ") + kind_name(k) + " ours", t.seconds());
}

void BM_OurDecode(benchmark::State& state) {
    const Kind k = Kind(state.range(0));
    const Bytes coded = our_code(page(k));
    // The 8 spare lines match the limit in our_decode. The page is coded once, before the timer
    // starts.
    Bytes rows(size_t(kH + 8) * kBpl), data(coded.size());
    Timer t;
    for (auto _ : state) {
        // The copy stands for the read of the stored bytes; libtiff's loop reads them too.
        std::memcpy(data.data(), coded.data(), coded.size());
        benchmark::DoNotOptimize(our_decode(data, rows));
    }
    record(state, std::string("decode ") + kind_name(k) + " ours", t.seconds());
}

// ---- libtiff's coder and decoder on memory files ----

struct MemFile {
    // The complete TIFF file. The callbacks below receive the MemFile as their handle and share
    // pos as the single offset for reading and writing.
    Bytes data;
    toff_t pos = 0;
};
tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t n) {
    auto& m = *static_cast<MemFile*>(h);
    // This goes negative when pos lies past the end, and the clamps below turn that into a read of
    // 0 bytes. In a 100-byte file, asking for 20 at offset 90 yields 10, and at offset 120 yields
    // 0.
    const tsize_t k = std::min<tsize_t>(n, tsize_t(m.data.size()) - tsize_t(m.pos));
    if (k > 0) std::memcpy(buf, m.data.data() + m.pos, size_t(k));
    m.pos += toff_t(std::max<tsize_t>(k, 0));
    return std::max<tsize_t>(k, 0);
}
tsize_t mem_write(thandle_t h, tdata_t buf, tsize_t n) {
    auto& m = *static_cast<MemFile*>(h);
    // The file grows only when a write passes its end, so going back to patch an earlier offset
    // keeps the length. A gap left by a seek past the end is filled with zeros.
    if (m.pos + toff_t(n) > m.data.size()) m.data.resize(size_t(m.pos) + size_t(n));
    std::memcpy(m.data.data() + m.pos, buf, size_t(n));
    m.pos += toff_t(n);
    return n;
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto& m = *static_cast<MemFile*>(h);
    // toff_t is unsigned, but a negative distance still works because the addition wraps around. A
    // whence other than SEEK_SET or SEEK_CUR counts from the end.
    m.pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m.pos + off : m.data.size() + off;
    return m.pos;
}
// Nothing is released here: the bytes belong to the MemFile and stay readable after TIFFClose.
int mem_close(thandle_t) {
    return 0;
}
toff_t mem_size(thandle_t h) {
    return static_cast<MemFile*>(h)->data.size();
}
// Returning 0 declines memory mapping, which makes libtiff fetch its data through mem_read.
int mem_map(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void mem_unmap(thandle_t, tdata_t, toff_t) {}

// The handle is a plain pointer to m, so m must stay alive and in place until TIFFClose.
TIFF* mem_open(MemFile& m, const char* mode) {
    return TIFFClientOpen("mem", mode, &m, mem_read, mem_write, mem_seek, mem_close, mem_size,
                          mem_map, mem_unmap);
}

void libtiff_code(const Bytes& rows, MemFile& m) {
    // Clearing keeps the vector's capacity, so repeated passes reuse the memory reserved by
    // BM_LibtiffCode.
    m.data.clear();
    m.pos = 0;
    TIFF* t = mem_open(m, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    // The pages hold 0 for white, as make_sources shows by inverting them, so min-is-white
    // describes the bits unchanged.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    // Fill bits make the end-of-line codes finish on byte boundaries. The two-dimensional option
    // is not set, which keeps the coding one-dimensional like ours.
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
    // One strip holds the entire page, so the single write of strip 0 covers it.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kH);
    TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(rows.data()), tmsize_t(rows.size()));
    // Closing writes the TIFF directory, without which the file couldn't be read back; its cost is
    // therefore part of the measurement.
    TIFFClose(t);
}

void BM_LibtiffCode(benchmark::State& state) {
    const Kind k = Kind(state.range(0));
    const Bytes& rows = page(k);
    MemFile m;
    m.data.reserve(rows.size());
    Timer t;
    for (auto _ : state) {
        libtiff_code(rows, m);
        benchmark::DoNotOptimize(m.data.data());
    }
    record(state, std::string("code ") + kind_name(k) + " libtiff", t.seconds());
}

void BM_LibtiffDecode(benchmark::State& state) {
    const Kind k = Kind(state.range(0));
    MemFile m;
    libtiff_code(page(k), m);
    Bytes rows(size_t(kH) * kBpl);
    Timer t;
    for (auto _ : state) {
        // The previous pass leaves pos wherever libtiff last read, so it is rewound before the
        // file is opened again.
        m.pos = 0;
        TIFF* tf = mem_open(m, "r");
        benchmark::DoNotOptimize(TIFFReadEncodedStrip(tf, 0, rows.data(), tmsize_t(rows.size())));
        TIFFClose(tf);
    }
    record(state, std::string("decode ") + kind_name(k) + " libtiff", t.seconds());
}

// ---- conversions through the dispatching interface ----

kestro::test::TempHome& home() {
    // Built on the first call and kept until the process exits, so the source files last for all
    // conversion benchmarks.
    static kestro::test::TempHome h;
    return h;
}

// make_sources writes under these names and BM_Convert reads them back, so both must go through
// this function. TIFF takes the default branch.
const char* file_of(SHORT type) {
    switch (type) {
    case FAXFILE_KSX:
        return "C:\\SRC.KSX";
    case FAXFILE_DCX:
        return "C:\\SRC.DCX";
    case FAXFILE_PCX:
        return "C:\\SRC.PCX";
    case FAXFILE_BMP:
        return "C:\\SRC.BMP";
    default:
        return "C:\\SRC.TIF";
    }
}

const char* type_name(SHORT type) {
    switch (type) {
    case FAXFILE_KSX:
        return "KSX";
    case FAXFILE_DCX:
        return "DCX";
    case FAXFILE_PCX:
        return "PCX";
    case FAXFILE_BMP:
        return "BMP";
    default:
        return "TIFF";
    }
}

// One text page of each type, written once.
void make_sources() {
    // Both conversion benchmarks call this, possibly several times each, so the flag limits the
    // work to the first call.
    static bool done = false;
    if (done) return;
    done = true;
    home();
    // A copy, because the inversion below would otherwise spoil the cached page that the coder
    // benchmarks share.
    Bytes rows = page(Kind::kText);
    for (auto& b : rows)
        b = uint8_t(~b); // the dispatching interface moves 1 = white
    for (SHORT type : {FAXFILE_KSX, FAXFILE_DCX, FAXFILE_PCX, FAXFILE_BMP, FAXFILE_TIFF}) {
        FaxFileInfo info{'0', 0, 0};
        FAXFILEHANDLE h = OPENFAXFILE(file_of(type), FAXOPEN_CREATE, &info, type);
        FaxPageInfo pi{kW, kH, 0, 0};
        OPENPAGEFAXFILE(h, 1, 0, &pi, type);
        // 10,152 bytes are 47 rows of 216. The page goes out as 46 such bands and a last one of 38
        // rows, each within the WORD length.
        for (size_t off = 0; off < rows.size(); off += 10152)
            WRITEBMPFAXFILE(h, rows.data() + off, WORD(std::min<size_t>(10152, rows.size() - off)),
                            type);
        CLOSEPAGEFAXFILE(h, type);
        CLOSEFAXFILE(h, type);
    }
}

void BM_Convert(benchmark::State& state) {
    make_sources();
    const SHORT from = SHORT(state.range(0)), to = SHORT(state.range(1));
    // The destination differs from all source names, so converting TIFF to TIFF leaves its input
    // intact for the next pass.
    const char* dest = to == FAXFILE_TIFF ? "C:\\DST.TIF" : "C:\\DST.OUT";
    Timer t;
    for (auto _ : state)
        if (CONVERTFILE(file_of(from), from, dest, to, 0) != 0) state.SkipWithError("failed");
    record(state, std::string("convert ") + type_name(from) + " to " + type_name(to), t.seconds());
}

// libtiff's own page conversion: decode a G3 TIFF file and write it again as G3.
void BM_LibtiffConvert(benchmark::State& state) {
    make_sources();
    std::string src, dst;
    // TIFFOpen works on host files, so the DOS paths are translated first, outside the timed loop.
    kestro::dos_to_host("C:\\SRC.TIF", src);
    kestro::dos_to_host("C:\\LT.TIF", dst, true);
    Bytes rows(size_t(kH) * kBpl);
    Timer t;
    for (auto _ : state) {
        TIFF* in = TIFFOpen(src.c_str(), "r");
        TIFFReadEncodedStrip(in, 0, rows.data(), tmsize_t(rows.size()));
        TIFFClose(in);
        TIFF* out = TIFFOpen(dst.c_str(), "w");
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, kW);
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, kH);
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, kH);
        TIFFWriteEncodedStrip(out, 0, rows.data(), tmsize_t(rows.size()));
        TIFFClose(out);
    }
    // Summary uses this one figure as the divisor for all our conversions, whatever their formats.
    record(state, "convert TIFF to TIFF libtiff", t.seconds());
}

// The kind travels as an integer argument, and the benchmarks turn it back with
// Kind(state.range(0)).
void kinds(benchmark::internal::Benchmark* b) {
    for (Kind k : {Kind::kText, Kind::kHalftone, Kind::kBlank})
        b->Arg(int(k));
}

BENCHMARK(BM_OurCode)->Apply(kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffCode)->Apply(kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurDecode)->Apply(kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffDecode)->Apply(kinds)->Unit(benchmark::kMillisecond);
// The first argument of a pair is the source type and the second the target type.
BENCHMARK(BM_Convert)
    ->Args({FAXFILE_KSX, FAXFILE_DCX})
    ->Args({FAXFILE_KSX, FAXFILE_TIFF})
    ->Args({FAXFILE_KSX, FAXFILE_PCX})
    ->Args({FAXFILE_KSX, FAXFILE_BMP})
    ->Args({FAXFILE_DCX, FAXFILE_KSX})
    ->Args({FAXFILE_PCX, FAXFILE_KSX})
    ->Args({FAXFILE_BMP, FAXFILE_KSX})
    ->Args({FAXFILE_TIFF, FAXFILE_KSX})
    ->Args({FAXFILE_TIFF, FAXFILE_TIFF})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffConvert)->Unit(benchmark::kMillisecond);

// Prints ours / libtiff for every pair measured in this run.
struct Summary {
    // summary is a namespace-scope object, so this runs after main has returned and the benchmarks
    // are done. If a filter left none of them to run, nothing is printed.
    ~Summary() {
        auto& t = timings();
        if (t.empty()) return;
        std::printf("\nTime ratios, ours / libtiff (below 1.0: ours is faster)\n");
        for (const char* op : {"code", "decode"})
            for (Kind k : {Kind::kText, Kind::kHalftone, Kind::kBlank}) {
                const std::string base = std::string(op) + " " + kind_name(k);
                // Both names are checked first, because operator[] would insert a missing one as
                // 0. For example, 0.004 s against 0.010 s prints 0.400.
                if (t.count(base + " ours") && t.count(base + " libtiff"))
                    std::printf("  %-20s %.3f\n", base.c_str(),
                                t[base + " ours"] / t[base + " libtiff"]);
            }
        if (t.count("convert TIFF to TIFF libtiff")) {
            const double ref = t["convert TIFF to TIFF libtiff"];
            // Entries containing "libtiff" are passed over, which keeps the reference from being
            // compared with itself.
            for (const auto& [name, secs] : t)
                if (name.rfind("convert ", 0) == 0 && name.find("libtiff") == std::string::npos)
                    std::printf("  %-20s %.3f (beside libtiff's TIFF to TIFF page)\n", name.c_str(),
                                secs / ref);
        }
    }
} summary;

} // namespace
