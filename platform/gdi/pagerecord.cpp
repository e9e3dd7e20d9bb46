// Recording of printer pages for drivers that replay them as vector pages.
#include "gdi_private.h"

#include <algorithm>

namespace kestro::gdi {

// Gathers the drawing on a printer page as a list of operations: record_fill and record_snapshot
// append to the DC's record as long as page_record returns one, while record_raster_only drops
// what was gathered and stops further recording.
PageRecord* page_record(Dc& dc) {
    if (!dc.record || dc.record->raster_only || !dc.surface) return nullptr;
    return dc.record.get();
}

// An empty list stands for no clipping, so a single clip covering the whole surface is left out.
std::vector<Rect> record_clips(const Dc& dc, const std::vector<Rect>& clips) {
    if (clips.size() == 1 && dc.surface &&
        clips[0] == Rect{0, 0, dc.surface->width, dc.surface->height})
        return {};
    return clips;
}

void record_raster_only(Dc& dc) {
    if (dc.record) {
        dc.record->raster_only = true;
        dc.record->ops.clear();
    }
}

void record_snapshot(Dc& dc, const std::vector<Rect>& clips, const Rect& r0) {
    PageRecord* rec = page_record(dc);
    if (!rec) return;
    Rect r = intersect(r0, {0, 0, dc.surface->width, dc.surface->height});
    if (r.empty()) return;
    PageOp op;
    op.kind = PageOp::Kind::Image;
    op.clips = record_clips(dc, clips);
    op.rect = r;
    // The pixels are copied because later drawing may change the surface before the page is
    // replayed.
    auto img = std::make_shared<Surface>(r.r - r.l, r.b - r.t, dc.surface->bits_pixel);
    std::vector<uint32_t> row(size_t(r.r - r.l));
    for (int y = r.t; y < r.b; ++y) {
        load_row(*dc.surface, r.l, y, r.r - r.l, row.data());
        store_row(*img, 0, y - r.t, r.r - r.l, row.data());
    }
    op.image = std::move(img);
    rec->ops.push_back(std::move(op));
}

void record_fill(Dc& dc, const std::vector<Rect>& clips, const Rect& r, uint32_t colour) {
    PageRecord* rec = page_record(dc);
    // Checked here because an empty rectangle would add an operation that paints nothing.
    if (!rec || r.empty()) return;
    PageOp op;
    op.kind = PageOp::Kind::Fill;
    op.clips = record_clips(dc, clips);
    op.rect = r;
    op.colour = colour;
    rec->ops.push_back(std::move(op));
}

} // namespace kestro::gdi
