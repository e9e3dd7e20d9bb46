/*
 * Keeps edits as entries that own a metafile or a bitmap, played over a snapshot held in a memory
 * DC. Edits are drawn on the bitmap itself as well; add then takes the entry over, and undo and
 * redo move it between two lists, so a handle has one owner at a time. A failure sets off_, which
 * stops undo and redo until a reset succeeds.
 */
#include "history.h"

#include <algorithm>

namespace kestro::viewer {

namespace {

// Copies [x, x + w) x [y, y + h) of src into dest at (dx, dy) through a memory DC.
bool copy_bits(HDC dest, int dx, int dy, HDC src, int x, int y, int w, int h) {
    return BitBlt(dest, dx, dy, w, h, src, x, y, SRCCOPY) != FALSE;
}

} // namespace

EditHistory::EditHistory(HDC dc, int w, int h) : dc_(dc), w_(w), h_(h) {
    snap_dc_ = CreateCompatibleDC(dc);
    reset();
}

EditHistory::~EditHistory() {
    // A recording still open is closed first, because that yields the metafile handle to delete.
    if (rec_) DeleteMetaFile(CloseMetaFile(rec_));
    drop_all(undo_);
    for (Entry& e : redo_)
        drop(e);
    if (snap_dc_) {
        if (snap_old_) SelectObject(snap_dc_, snap_old_);
        DeleteDC(snap_dc_);
    }
    if (snap_) DeleteObject(snap_);
}

void EditHistory::drop(Entry& e) {
    if (e.mf) DeleteMetaFile(e.mf);
    if (e.bits) DeleteObject(e.bits);
    e = {};
}

void EditHistory::drop_all(std::deque<Entry>& list) {
    for (Entry& e : list)
        drop(e);
    list.clear();
}

void EditHistory::clear() {
    drop_all(undo_);
    for (Entry& e : redo_)
        drop(e);
    redo_.clear();
}

bool EditHistory::reset() {
    clear();
    // The old snapshot leaves the DC before it is deleted, since GDI does not delete a selected
    // bitmap.
    if (snap_old_) SelectObject(snap_dc_, snap_old_);
    snap_old_ = 0;
    if (snap_) DeleteObject(snap_);
    snap_ = snap_dc_ ? CreateCompatibleBitmap(dc_, w_, h_) : HBITMAP(0);
    if (snap_) snap_old_ = SelectObject(snap_dc_, snap_);
    off_ = !snap_ || !copy_bits(snap_dc_, 0, 0, dc_, 0, 0, w_, h_);
    return !off_;
}

// The entries go because undo would rebuild the bitmap without the edit that was not kept, and so
// wipe it. The first failure answers Failed, later ones Off.
EditHistory::Added EditHistory::fail() {
    if (off_) return Added::Off;
    off_ = true;
    clear();
    return Added::Failed;
}

EditHistory::Added EditHistory::add(Entry e) {
    if (off_) {
        drop(e);
        return Added::Off;
    }
    // A new edit makes the undone ones stale.
    for (Entry& r : redo_)
        drop(r);
    redo_.clear();
    undo_.push_back(e);
    if (undo_.size() > kMaxEntries) {
        // Played into the snapshot before it is dropped, so that undo's rebuild still shows the
        // edit.
        apply(snap_dc_, undo_.front());
        drop(undo_.front());
        undo_.pop_front();
    }
    return Added::Kept;
}

HDC EditHistory::begin_record() {
    if (!rec_) rec_ = CreateMetaFile(nullptr);
    return rec_;
}

EditHistory::Added EditHistory::end_record() {
    HDC rec = rec_;
    rec_ = 0;
    HMETAFILE mf = rec ? CloseMetaFile(rec) : HMETAFILE(0);
    if (!mf) return fail();
    return add({mf});
}

EditHistory::Added EditHistory::draw(const std::function<void(HDC)>& draw) {
    draw(dc_);
    HDC rec = begin_record();
    if (rec) draw(rec);
    return end_record();
}

EditHistory::Added EditHistory::add_region(int l, int t, int r, int b) {
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, w_);
    b = std::min(b, h_);
    // A region wholly outside the bitmap adds no entry and leaves the redo list alone.
    if (r <= l || b <= t) return off_ ? Added::Off : Added::Kept;
    Entry e{0, CreateCompatibleBitmap(dc_, r - l, b - t), l, t, r - l, b - t};
    if (!e.bits) return fail();
    HDC tmp = CreateCompatibleDC(dc_);
    HGDIOBJ old = tmp ? SelectObject(tmp, e.bits) : HGDIOBJ(0);
    bool ok = old && copy_bits(tmp, 0, 0, dc_, l, t, e.w, e.h);
    if (tmp) {
        SelectObject(tmp, old);
        DeleteDC(tmp);
    }
    if (!ok) {
        drop(e);
        return fail();
    }
    return add(e);
}

void EditHistory::apply(HDC dc, const Entry& e) {
    if (e.mf) {
        PlayMetaFile(dc, e.mf);
        return;
    }
    HDC tmp = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(tmp, e.bits);
    copy_bits(dc, e.x, e.y, tmp, 0, 0, e.w, e.h);
    SelectObject(tmp, old);
    DeleteDC(tmp);
}

bool EditHistory::undo() {
    if (!can_undo()) return false;
    redo_.push_back(undo_.back());
    undo_.pop_back();
    // An entry holds no earlier bits to put back, so the snapshot overwrites the whole bitmap and
    // the remaining entries are replayed, oldest first because later ones may cover earlier ones.
    copy_bits(dc_, 0, 0, snap_dc_, 0, 0, w_, h_);
    for (const Entry& e : undo_)
        apply(dc_, e);
    return true;
}

bool EditHistory::redo() {
    if (!can_redo()) return false;
    Entry e = redo_.back();
    redo_.pop_back();
    // The entry fits on the bitmap as it stands because add empties redo_ at a new edit.
    apply(dc_, e);
    undo_.push_back(e);
    return true;
}

} // namespace kestro::viewer
