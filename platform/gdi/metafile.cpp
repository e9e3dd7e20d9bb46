// Memory metafiles: a DC that keeps the drawing calls made through it, played back later.
#include "gdi_private.h"

using namespace kestro::gdi;
using kestro::handles::Kind;
namespace handles = kestro::handles;

namespace {

// The object behind an HMETAFILE. CloseMetaFile fills it with the calls taken from the DC,
// PlayMetaFile reads it without changing it, so one metafile can be played repeatedly, and
// DeleteMetaFile destroys it.
struct MetaFile {
    MetaOps ops;
};

MetaFile* get_meta(HMETAFILE h) {
    return handles::get_as<MetaFile>(Kind::MetaFile, h);
}

// A brush like the kept one, pattern included.
HBRUSH make_brush(const MetaOp& op) {
    // Other styles are fully described by the LOGBRUSH. A pattern needs its kept pixels, so it
    // goes through a temporary bitmap of the same size, 1 bit deep for a mono pattern and 24
    // otherwise.
    if (op.brush.lbStyle != BS_PATTERN) return CreateBrushIndirect(&op.brush);
    const Surface& s = op.pattern;
    HBITMAP bm = CreateBitmap(s.width, s.height, 1, UINT(s.mono() ? 1 : 24), nullptr);
    if (!bm) return 0;
    // d refers into the object owned by bm, so it must not be used after DeleteObject below.
    Surface& d = get_bitmap(bm)->surface;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            d.set(x, y, s.get(x, y));
    HBRUSH br = CreatePatternBrush(bm);
    // The brush copied the pixels when it was created, so the bitmap can go now.
    DeleteObject(bm);
    return br;
}

// The case numbers must match the indices the setters pass to meta_attr. For example, a kept {2,
// 1} is replayed as SetBkMode(hdc, 1). An unknown index is ignored.
void set_attr(HDC hdc, int attr, int v) {
    switch (attr) {
    case 0:
        SetTextColor(hdc, COLORREF(v));
        break;
    case 1:
        SetBkColor(hdc, COLORREF(v));
        break;
    case 2:
        SetBkMode(hdc, v);
        break;
    case 3:
        SetROP2(hdc, v);
        break;
    case 4:
        SetStretchBltMode(hdc, v);
        break;
    case 5:
        SetPolyFillMode(hdc, v);
        break;
    case 6:
        SetTextAlign(hdc, UINT(v));
        break;
    case 7:
        SetTextCharacterExtra(hdc, v);
        break;
    default:
        break;
    }
}

} // namespace

namespace kestro::gdi {

// A null result covers both a bad handle and an ordinary DC. The list belongs to the DC, so the
// pointer must not outlive it.
MetaOps* meta_ops(HDC hdc) {
    Dc* dc = get_dc(hdc);
    return dc ? dc->meta.get() : nullptr;
}

void meta_attr(HDC hdc, int attr, int value) {
    if (MetaOps* m = meta_ops(hdc)) {
        MetaOp op{MetaOp::Kind::Attr};
        op.a = {attr, value};
        m->push_back(std::move(op));
    }
}

void meta_select(HDC hdc, HGDIOBJ obj) {
    MetaOps* m = meta_ops(hdc);
    if (!m) return;
    // Keeps the object's description, not its handle, so playback can build its own copy after the
    // program has deleted the original. Objects other than pens and brushes add nothing.
    if (Pen* p = get_pen(obj)) {
        MetaOp op{MetaOp::Kind::Pen};
        op.pen = p->lp;
        m->push_back(std::move(op));
    } else if (Brush* b = get_brush(obj)) {
        MetaOp op{MetaOp::Kind::Brush};
        op.brush = b->lb;
        if (b->lb.lbStyle == BS_PATTERN) op.pattern = b->pattern;
        m->push_back(std::move(op));
    }
}

} // namespace kestro::gdi

EXPORT HDC CreateMetaFile(LPCSTR file) {
    if (file) return 0; // disk metafiles are not kept
    HDC hdc = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
    // Having a list, even an empty one, is what marks this DC as a metafile DC for meta_ops.
    if (Dc* dc = get_dc(hdc)) dc->meta = std::make_unique<MetaOps>();
    return hdc;
}

EXPORT HMETAFILE CloseMetaFile(HDC hdc) {
    MetaOps* m = meta_ops(hdc);
    if (!m) return 0;
    auto mf = std::make_unique<MetaFile>();
    // The calls must be moved out before DeleteDC, which would destroy them with the DC.
    mf->ops = std::move(*m);
    HMETAFILE h = handles::alloc(Kind::MetaFile, mf.get());
    if (!h) return 0;
    // From here the handle owns the object, until DeleteMetaFile deletes it. Before this, a failed
    // alloc lets mf free it.
    mf.release();
    DeleteDC(hdc);
    return h;
}

EXPORT BOOL DeleteMetaFile(HMETAFILE h) {
    MetaFile* mf = get_meta(h);
    if (!mf) return FALSE;
    handles::free(Kind::MetaFile, h);
    delete mf;
    return TRUE;
}

// The DC's state is as before once the calls are made; the objects the metafile made are gone.
EXPORT BOOL PlayMetaFile(HDC hdc, HMETAFILE h) {
    MetaFile* mf = get_meta(h);
    if (!mf || !get_dc(hdc)) return FALSE;
    int saved = SaveDC(hdc);
    HPEN pen = 0;
    HBRUSH brush = 0;
    // Selects the new object before deleting the one it replaces, which is still selected until
    // then. With two pen steps, A is deleted only once B is in the DC. If creation failed, the
    // previous object stays.
    auto pick = [&](HGDIOBJ& mine, HGDIOBJ obj) {
        if (!obj) return;
        SelectObject(hdc, obj);
        if (mine) DeleteObject(mine);
        mine = obj;
    };
    for (const MetaOp& op : mf->ops) {
        const auto& a = op.a;
        switch (op.kind) {
        case MetaOp::Kind::Pen:
            pick(pen, CreatePenIndirect(&op.pen));
            break;
        case MetaOp::Kind::Brush:
            pick(brush, make_brush(op));
            break;
        case MetaOp::Kind::Attr:
            set_attr(hdc, a[0], a[1]);
            break;
        case MetaOp::Kind::Move:
            MoveTo(hdc, a[0], a[1]);
            break;
        case MetaOp::Kind::Line:
            LineTo(hdc, a[0], a[1]);
            break;
        case MetaOp::Kind::Poly:
            Polyline(hdc, op.pts.data(), int(op.pts.size()));
            break;
        case MetaOp::Kind::Polygon:
            Polygon(hdc, op.pts.data(), int(op.pts.size()));
            break;
        case MetaOp::Kind::Rect:
            Rectangle(hdc, a[0], a[1], a[2], a[3]);
            break;
        case MetaOp::Kind::RoundRect:
            RoundRect(hdc, a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case MetaOp::Kind::Ellipse:
            Ellipse(hdc, a[0], a[1], a[2], a[3]);
            break;
        case MetaOp::Kind::Arc:
            Arc(hdc, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
            break;
        case MetaOp::Kind::PatBlt:
            PatBlt(hdc, a[0], a[1], a[2], a[3], op.rop);
            break;
        case MetaOp::Kind::Pixel:
            SetPixel(hdc, a[0], a[1], COLORREF(a[2]));
            break;
        }
    }
    // Restoring first puts the caller's pen and brush back, so the last ones made here are no
    // longer selected when deleted.
    RestoreDC(hdc, saved);
    if (pen) DeleteObject(pen);
    if (brush) DeleteObject(brush);
    return TRUE;
}
