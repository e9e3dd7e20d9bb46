// Undo and redo of the edits on one bitmap (the page, or the display beside it). Each edit is
// an entry on top of a snapshot of the bitmap: a recorded stroke or shape, replayed, or the
// bits a cut, paste or text left in a rectangle. Undo rebuilds the bitmap from the snapshot and
// the entries that remain; redo applies the entry again.
#pragma once

#include "gdi.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

namespace kestro::viewer {

class EditHistory {
  public:
    // At most this many entries; beyond it the oldest is applied onto the snapshot.
    static constexpr size_t kMaxEntries = 256;

    enum class Added {
        Kept,   // undo can take it back
        Failed, // could not be kept: the edit stays, undo is off until the next reset
        Off,    // undo was already off
    };

    // dc holds the bitmap (w x h) the edits go to; it stays the caller's.
    EditHistory(HDC dc, int w, int h);
    ~EditHistory();
    EditHistory(const EditHistory&) = delete;
    EditHistory& operator=(const EditHistory&) = delete;

    // Forgets every entry and takes a new snapshot of the bitmap.
    bool reset();
    // Forgets every entry; the snapshot stays.
    void clear();

    // A stroke drawn in steps: each step draws on the bitmap and on the recording alike.
    HDC begin_record();
    Added end_record();
    // A shape drawn at once: draw runs on the bitmap and on the recording.
    Added draw(const std::function<void(HDC)>& draw);
    // The bits now in [l, r) x [t, b) of the bitmap, after a cut, paste or typed text.
    Added add_region(int l, int t, int r, int b);

    bool undo();
    bool redo();
    bool can_undo() const { return !off_ && !undo_.empty(); }
    bool can_redo() const { return !off_ && !redo_.empty(); }
    size_t entries() const { return undo_.size(); }

  private:
    struct Entry {
        HMETAFILE mf = 0;
        HBITMAP bits = 0; // region entries
        int x = 0, y = 0, w = 0, h = 0;
    };
    Added add(Entry e);
    Added fail();
    void apply(HDC dc, const Entry& e);
    void drop(Entry& e);
    void drop_all(std::deque<Entry>& list);

    HDC dc_;
    int w_, h_;
    HDC snap_dc_ = 0;
    HBITMAP snap_ = 0;
    HGDIOBJ snap_old_ = 0;
    HDC rec_ = 0;
    bool off_ = false;
    std::deque<Entry> undo_;  // oldest first
    std::vector<Entry> redo_; // newest last
};

} // namespace kestro::viewer
