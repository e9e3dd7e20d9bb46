// A folder of the fax manager: 100 thumbnail controls opened on 3-page documents and painted,
// with the thumbnail files present and with them missing (made again from the page files),
// beside the reference: the same thumbnail files read with KSIMGIO and one BitBlt each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gdi.h"
#include "internal.h"
#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "ksthumbs.h"

namespace {

// The documents fill a grid of 10 columns and 10 rows, which the controls and the reference
// drawing both use.
constexpr int kDocs = 100;

// Built once by folder() and shared by the benchmarks. labels, page_files and tnv_files run in
// parallel: index i is the same document in each. desktop is declared after home, so it is
// destroyed before it.
struct Folder {
    std::unique_ptr<kestro::test::TempHome> home;
    std::unique_ptr<kestro::testkit::Desktop> desktop;
    std::vector<DWORD> labels;
    std::vector<std::string> page_files, tnv_files;
    HWND top = 0;
};

// Ends the whole run, since timings taken after a failed setup step or an unopened control would
// mean nothing.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "thumbs_bench: %s\n", what);
    std::abort();
}

LRESULT CALLBACK top_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(h, msg, wp, lp);
}

void make_fax(const char* path) {
    FaxFileInfo info{'0', 0, 0};
    FAXFILEHANDLE f = OPENFAXFILE(path, FAXOPEN_CREATE, &info, FAXFILE_KSX);
    std::vector<BYTE> rows(216 * 1100, 0xFF);
    // 216 leaves 6 when divided by 7, so the marked bytes shift one place right on each row: they
    // start at byte 0 in row 0, byte 1 in row 1, byte 2 in row 2.
    for (size_t i = 0; i < rows.size(); i += 7)
        rows[i] = 0x81;
    for (int p = 1; p <= 3; ++p) {
        FaxPageInfo pi{1728, 1100, 0, 0};
        OPENPAGEFAXFILE(f, int16_t(p), 0, &pi, FAXFILE_KSX);
        // 100 rows are 21,600 bytes, which fits a WORD where the whole page would not. This write
        // and the 10 in the loop make up the 1100 rows, each sending the same first 100 rows of
        // the buffer.
        WRITEBMPFAXFILE(f, rows.data(), WORD(216 * 100), FAXFILE_KSX);
        for (int b = 1; b < 11; ++b)
            WRITEBMPFAXFILE(f, rows.data(), WORD(216 * 100), FAXFILE_KSX);
        CLOSEPAGEFAXFILE(f, FAXFILE_KSX);
    }
    CLOSEFAXFILE(f, FAXFILE_KSX);
}

// The static is filled by a lambda that runs on the first call only, so the 100 documents are made
// once, whichever benchmark comes first. Callers reach it before their timed loop, which keeps the
// setup out of the figures.
Folder& folder() {
    static Folder s = [] {
        Folder f;
        f.home = std::make_unique<kestro::test::TempHome>();
        f.desktop = std::make_unique<kestro::testkit::Desktop>();
        kestro::dos::make_dir("C:\\DOC");
        kestro::dos::make_dir("C:\\IN");
        // The library first: loading it starts the libraries it imports.
        TNVREGISTER();
        if (LoadLibrary("KSTHUMBS.DLL") < 32) fail("KSTHUMBS does not load");
        ProgramProfile p{};
        if (KSCORELIBMAIN(1, nullptr) != 1 || GETPROGRAMPROFILE(&p) != 1) fail("no profile");
        // DocPath is changed before reset_shared and KSDOCDBLIBMAIN, so the database is started
        // with the new directory already in the profile.
        std::strcpy(p.DocPath, "C:\\DOC\\");
        if (SETPROGRAMPROFILE(&p) != 1) fail("profile not set");
        kestro::docdb::reset_shared();
        KSDOCDBLIBMAIN(1, nullptr);
        for (int i = 0; i < kDocs; ++i) {
            // The document takes the file into its directory.
            std::string source = "C:\\IN\\F" + std::to_string(i) + ".KSX";
            make_fax(source.c_str());
            FaxDocRecord r{};
            r.wType = FAXFILE_KSX;
            CREATEFAXDOC(&r, nullptr, 0);
            VALIDATEFAXDOC(&r, 0);
            if (ADDFAXFILEEXT(r.FaxLabel, FAXFILE_KSX, source.c_str(), 0, 0, 0) != 0)
                fail("document not made");
            f.labels.push_back(r.FaxLabel);
            char path[81] = {};
            int16_t in_file = 0, type = 0;
            // Asks for the path of the file that holds page 1, because the document no longer uses
            // the source path under C:\IN.
            GETFAXPAGEFILE(r.FaxLabel, 1, &in_file, &type, path, 0);
            f.page_files.push_back(path);
            // Swaps the last three characters for tnv, so C:\DOC\A.KSX would give C:\DOC\A.tnv.
            // This relies on the page file having a three-letter extension.
            f.tnv_files.push_back(std::string(path).substr(0, std::strlen(path) - 3) + "tnv");
        }
        kestro::testkit::register_class("ThumbsBenchTop", top_proc);
        f.top = CreateWindow("ThumbsBenchTop", "Folder", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                             1024, 768, 0, 0, 0, nullptr);
        return f;
    }();
    return s;
}

// One timed pass: create all controls, open a document in each, paint, and destroy them. The
// destruction is inside the measured time and leaves the parent empty for the next pass.
void open_and_paint(Folder& f) {
    std::vector<HWND> controls;
    for (int i = 0; i < kDocs; ++i) {
        // Control 37 goes to column 7, row 3, that is x = 700, y = 225, with the child id 137.
        // SendMessage returns only when the control has handled the open request, and 0 means
        // success.
        HWND c =
            CreateWindow("KS_ThumbNailView", "", TNVS_LABEL | WS_CHILD | WS_VISIBLE, (i % 10) * 100,
                         (i / 10) * 75, 100, 150, f.top, HMENU(100 + i), 0, nullptr);
        if (!c || SendMessage(c, TNVM_OPENFAXDOC, 0, LPARAM(f.labels[size_t(i)])) != 0)
            fail("control not opened");
        controls.push_back(c);
    }
    // No message loop runs here; UpdateWindow has the painting done at once instead of leaving it
    // pending until the controls are gone.
    UpdateWindow(f.top);
    for (HWND c : controls)
        DestroyWindow(c);
}

void Thumbs_OpenAndPaint_Present(benchmark::State& state) {
    Folder& f = folder();
    for (auto _ : state)
        open_and_paint(f);
    // Counts documents, not passes, so the reported rate is documents per second and compares
    // directly with the other benchmarks here.
    state.SetItemsProcessed(state.iterations() * kDocs);
}
BENCHMARK(Thumbs_OpenAndPaint_Present)->Unit(benchmark::kMillisecond);

void Thumbs_OpenAndPaint_Missing(benchmark::State& state) {
    Folder& f = folder();
    for (auto _ : state) {
        state.PauseTiming();
        // Repeated before every pass, with the clock stopped, because opening the documents makes
        // the files again. std::remove needs the host's path, hence the conversion; its result is
        // ignored, so a file already absent does no harm.
        for (const std::string& t : f.tnv_files) {
            std::string host;
            if (kestro::dos_to_host(t, host, true) != 0) fail(t.c_str());
            std::remove(host.c_str());
        }
        state.ResumeTiming();
        open_and_paint(f);
    }
    state.SetItemsProcessed(state.iterations() * kDocs);
}
BENCHMARK(Thumbs_OpenAndPaint_Missing)->Unit(benchmark::kMillisecond);

// The reference: each thumbnail file read whole with KSIMGIO and its first page drawn once.
void Reference_ReadTnvAndBitBlt(benchmark::State& state) {
    Folder& f = folder();
    for (auto _ : state) {
        HDC dc = GetDC(f.top);
        for (size_t i = 0; i < f.tnv_files.size(); ++i) {
            FaxFileInfo info{};
            FAXFILEHANDLE h = OPENKSXFILE(f.tnv_files[i].c_str(), FAXOPEN_READ, &info);
            std::vector<BYTE> first;
            WORD w = 0, ht = 0;
            for (int p = 1; p <= info.page_count; ++p) {
                FaxPageInfo pi{};
                // The value returned on opening a page is used as its size in bytes, and sets both
                // the buffer and the read.
                LONG n = OPENPAGEKSXFILE(h, int16_t(p), 0, &pi);
                std::vector<BYTE> bytes(static_cast<size_t>(n));
                READKSXFILE(h, bytes.data(), n);
                CLOSEPAGEKSXFILE(h);
                // All pages are read, but only the first is kept for drawing; its buffer is moved,
                // not copied.
                if (p == 1) first = std::move(bytes), w = pi.width, ht = pi.height;
            }
            CLOSEKSXFILE(h);
            // CreateBitmap expects each row padded to a whole 16-bit word, and the page bytes are
            // handed over just as they were read.
            HBITMAP bm = CreateBitmap(w, ht, 1, 1, first.data());
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, bm);
            BitBlt(dc, int(i % 10) * 100, int(i / 10) * 75, w, ht, mem, 0, 0, SRCCOPY);
            // The old bitmap goes back first, because a bitmap must not be deleted while it is
            // selected into a device context.
            SelectObject(mem, old);
            DeleteDC(mem);
            DeleteObject(bm);
        }
        ReleaseDC(f.top, dc);
    }
    state.SetItemsProcessed(state.iterations() * kDocs);
}
BENCHMARK(Reference_ReadTnvAndBitBlt)->Unit(benchmark::kMillisecond);

} // namespace
