// Edits on a 20-page fine document, 100 pen strokes on each page: the heap that the undo
// histories and their snapshots take beside the size of the 20 page bitmaps, and undoing all
// strokes of a page and redoing them beside drawing the same strokes directly.
#include "gdi.h"
#include "history.h"
#include "page_fixture.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

namespace vw = kestro::viewer;
constexpr int kPageW = 1728, kPageH = 2200, kPages = 20, kStrokes = 100, kSegments = 12;

struct Page : PageDc {
    Page() : PageDc(kPageW, kPageH) {}
};

// Stroke k of a page: a pen of width 3 through kSegments points.
void stroke(HDC dc, int k) {
    std::mt19937 rng{unsigned(k)};
    HPEN pen = CreatePen(PS_SOLID, 3, 0);
    HGDIOBJ old = SelectObject(dc, pen);
    int x = int(rng() % kPageW), y = int(rng() % kPageH);
    MoveTo(dc, x, y);
    for (int i = 0; i < kSegments; ++i) {
        x = std::clamp(x + int(rng() % 81) - 40, 0, kPageW - 1);
        y = std::clamp(y + int(rng() % 81) - 40, 0, kPageH - 1);
        LineTo(dc, x, y);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

size_t heap() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd; // small blocks and mapped ones
}

void BM_HistoryMemory(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::unique_ptr<Page>> pages;
        for (int p = 0; p < kPages; ++p)
            pages.push_back(std::make_unique<Page>());
        const size_t before = heap();
        std::vector<std::unique_ptr<vw::EditHistory>> hist;
        for (auto& pg : pages) {
            hist.push_back(std::make_unique<vw::EditHistory>(pg->dc, kPageW, kPageH));
            for (int k = 0; k < kStrokes; ++k)
                hist.back()->draw([k](HDC dc) { stroke(dc, k); });
        }
        state.counters["history_MB"] = double(heap() - before) / 1e6;
        state.counters["pages_MB"] = double(kPages) * ((kPageW + 15) / 16 * 2) * kPageH / 1e6;
    }
}
BENCHMARK(BM_HistoryMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DrawStrokesDirect(benchmark::State& state) {
    Page pg;
    for (auto _ : state)
        for (int k = 0; k < kStrokes; ++k)
            stroke(pg.dc, k);
}
BENCHMARK(BM_DrawStrokesDirect)->Unit(benchmark::kMillisecond);

void BM_UndoAllRedoAll(benchmark::State& state) {
    Page pg;
    vw::EditHistory hist(pg.dc, kPageW, kPageH);
    for (int k = 0; k < kStrokes; ++k)
        hist.draw([k](HDC dc) { stroke(dc, k); });
    for (auto _ : state) {
        while (hist.undo()) {
        }
        while (hist.redo()) {
        }
    }
}
BENCHMARK(BM_UndoAllRedoAll)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
