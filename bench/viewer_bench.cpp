// The viewer's display of a fine fax page beside the platform's own calls in the same run:
// preparing and painting a 1728x2200 page at each scale (plain and anti-aliased) beside a
// StretchBlt of the page into a window of the same size; scrolling at 100 % by lines and
// pages beside a plain bitmap copied whole at each step; quarter and half turns beside a
// BitBlt copy of the page.
#include "gdi.h"
#include "rotate.h"
#include "scale.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

namespace vw = kestro::viewer;
constexpr unsigned kPageW = 1728, kPageH = 2200;
constexpr int kClientW = 800, kClientH = 600;

vw::Mono page() {
    vw::Mono m(kPageW, kPageH);
    std::mt19937 rng(5);
    for (unsigned y = 100; y < kPageH - 100; ++y) {
        if ((y / 30) % 2) continue;
        for (unsigned x = 100; x < kPageW - 100; ++x)
            if (rng() % 5 == 0) m.set(x, y, false);
    }
    return m;
}

const vw::Mono& the_page() {
    static const vw::Mono p = page();
    return p;
}

struct Window {
    HDC dc = CreateCompatibleDC(0), mem = CreateCompatibleDC(0);
    HBITMAP surface;
    explicit Window(int w, int h) : surface(CreateBitmap(w, h, 1, 24, nullptr)) {
        SelectObject(dc, surface);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        SetStretchBltMode(dc, BLACKONWHITE);
    }
    ~Window() {
        DeleteDC(dc);
        DeleteDC(mem);
        DeleteObject(surface);
    }
};

vw::Size size_at(int scale, bool fine = true) {
    vw::DisplayQuery q;
    q.scale = scale;
    q.page_w = kPageW;
    q.page_h = kPageH;
    q.fine = fine;
    q.client_w = kClientW;
    q.client_h = kClientH;
    return vw::display_size(q);
}

// What the viewer does when a page is shown: shrink, make the display bitmap, paint the
// client area from it.
void BM_ViewerShowPage(benchmark::State& state) {
    const int scale = int(state.range(0));
    const vw::Size z = scale == vw::ScaleDetail ? vw::Size{kPageW, kPageH} : size_at(scale);
    Window win(kClientW, kClientH);
    for (auto _ : state) {
        const vw::Mono d = scale == vw::ScaleDetail ? the_page() : vw::shrink(the_page(), z.w, z.h);
        HBITMAP b = CreateBitmap(int(d.width), int(d.height), 1, 1, d.bits.data());
        HGDIOBJ old = SelectObject(win.mem, b);
        BitBlt(win.dc, 0, 0, std::min<int>(kClientW, int(d.width)),
               std::min<int>(kClientH, int(d.height)), win.mem, 0, 0, SRCCOPY);
        SelectObject(win.mem, old);
        DeleteObject(b);
        benchmark::ClobberMemory();
    }
}

// The anti-aliased display: a shrink to twice the size, then grey levels into a 4-bit DIB.
void BM_ViewerShowPageAntiAliased(benchmark::State& state) {
    const int scale = int(state.range(0));
    vw::DisplayQuery q;
    q.scale = scale;
    q.page_w = kPageW;
    q.page_h = kPageH;
    q.client_w = kClientW;
    q.client_h = kClientH;
    q.pass = vw::AntiAliasPass::First;
    const vw::Size f = vw::display_size(q);
    q.pass = vw::AntiAliasPass::Second;
    q.first_w = f.w;
    q.first_h = f.h;
    const vw::Size z = vw::display_size(q);
    Window win(kClientW, kClientH);
    const std::vector<uint8_t> header = vw::dib_info(vw::GreyImage{z.w, z.h, {}}, false);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(header.data());
    for (auto _ : state) {
        const vw::Mono first = vw::shrink(the_page(), f.w, f.h);
        const vw::GreyImage g = vw::grey_levels(first, z.w, z.h, false, false);
        const std::vector<uint8_t> bits = vw::dib_rows(g);
        const int w = std::min<int>(kClientW, int(z.w)), h = std::min<int>(kClientH, int(z.h));
        SetDIBitsToDevice(win.dc, 0, 0, w, h, 0, int(z.h) - h, 0, z.h, bits.data(), info,
                          DIB_RGB_COLORS);
        benchmark::ClobberMemory();
    }
}

// The platform's StretchBlt of the page into a window of the same display size.
void BM_PlatformStretchBlt(benchmark::State& state) {
    const int scale = int(state.range(0));
    const vw::Size z = scale == vw::ScaleDetail ? vw::Size{kPageW, kPageH} : size_at(scale);
    Window win(kClientW, kClientH);
    const vw::Mono& p = the_page();
    HBITMAP page = CreateBitmap(int(p.width), int(p.height), 1, 1, p.bits.data());
    HGDIOBJ old = SelectObject(win.mem, page);
    for (auto _ : state) {
        StretchBlt(win.dc, 0, 0, int(z.w), int(z.h), win.mem, 0, 0, int(kPageW), int(kPageH),
                   SRCCOPY);
        benchmark::ClobberMemory();
    }
    SelectObject(win.mem, old);
    DeleteObject(page);
}

// Scrolling at 100 %: the window's contents move and only the uncovered strip is painted.
void scroll(benchmark::State& state, bool whole) {
    const bool by_page = state.range(0) != 0;
    const vw::Size z = size_at(vw::Scale100);
    const vw::Mono d = vw::shrink(the_page(), z.w, z.h);
    Window win(kClientW, kClientH);
    HBITMAP b = CreateBitmap(int(d.width), int(d.height), 1, 1, d.bits.data());
    HGDIOBJ old = SelectObject(win.mem, b);
    const int step = by_page ? kClientH - kClientH / 20 : kClientH / 20;
    const int max = int(d.height) - kClientH;
    int y = 0;
    for (auto _ : state) {
        y = y + step > max ? 0 : y + step;
        if (whole) {
            BitBlt(win.dc, 0, 0, kClientW, kClientH, win.mem, 0, y, SRCCOPY);
        } else {
            const int keep = kClientH - step;
            if (keep > 0) BitBlt(win.dc, 0, 0, kClientW, keep, win.dc, 0, step, SRCCOPY);
            BitBlt(win.dc, 0, std::max(keep, 0), kClientW, std::min(step, kClientH), win.mem, 0,
                   y + std::max(keep, 0), SRCCOPY);
        }
        benchmark::ClobberMemory();
    }
    SelectObject(win.mem, old);
    DeleteObject(b);
}
void BM_ViewerScroll(benchmark::State& state) {
    scroll(state, false);
}
void BM_PlainBitmapScroll(benchmark::State& state) {
    scroll(state, true);
}

void BM_ViewerTurn(benchmark::State& state) {
    const int kind = int(state.range(0));
    for (auto _ : state) {
        vw::Mono t = vw::turn(the_page(), kind);
        benchmark::DoNotOptimize(t.bits.data());
    }
}

void BM_PlatformBitBltCopy(benchmark::State& state) {
    const vw::Mono& p = the_page();
    HDC src = CreateCompatibleDC(0), dst = CreateCompatibleDC(0);
    HBITMAP a = CreateBitmap(int(p.width), int(p.height), 1, 1, p.bits.data());
    HBITMAP b = CreateBitmap(int(p.width), int(p.height), 1, 1, nullptr);
    SelectObject(src, a);
    SelectObject(dst, b);
    for (auto _ : state) {
        BitBlt(dst, 0, 0, int(p.width), int(p.height), src, 0, 0, SRCCOPY);
        benchmark::ClobberMemory();
    }
    DeleteDC(src);
    DeleteDC(dst);
    DeleteObject(a);
    DeleteObject(b);
}

// Scales: Detail, 100 %, 75 %, 50 %, 25 %, Fit Sides, Fit Page.
void scales(benchmark::internal::Benchmark* b) {
    for (int s = vw::ScaleDetail; s <= vw::ScaleFitPage; ++s)
        b->Arg(s);
}
void aa_scales(benchmark::internal::Benchmark* b) {
    for (int s = vw::Scale100; s <= vw::ScaleFitPage; ++s)
        b->Arg(s);
}

BENCHMARK(BM_ViewerShowPage)->Apply(scales)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatformStretchBlt)->Apply(scales)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerShowPageAntiAliased)->Apply(aa_scales)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerScroll)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainBitmapScroll)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewerTurn)
    ->Arg(vw::TurnQuarterLeft)
    ->Arg(vw::TurnHalf)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatformBitBltCopy)->Unit(benchmark::kMillisecond);

} // namespace
