// Pen and eraser strokes: each segment drawn on the display bitmap and, mapped, on the page
// bitmap, and recorded in the history of each.
#pragma once

#include "editmap.h"
#include "history.h"

namespace kestro::viewer {

struct StrokeTargets {
    HDC page = 0;
    EditHistory* page_history = nullptr;
    // Scales other than Detail: the display bitmap and its own history (0 at Detail).
    HDC display = 0;
    EditHistory* display_history = nullptr;
};

class StrokeTool {
  public:
    StrokeTool(const PageMapping& m, int width, bool eraser);
    ~StrokeTool();
    StrokeTool(const StrokeTool&) = delete;
    StrokeTool& operator=(const StrokeTool&) = delete;

    // Display point (scroll positions added); false when it lies beyond the display.
    bool start(const StrokeTargets& t, int x, int y);
    // A line from the last point; a point beyond the display breaks the stroke there.
    void move(const StrokeTargets& t, int x, int y);
    // The recordings go to the histories: the page's answer.
    EditHistory::Added end(const StrokeTargets& t);

  private:
    void place(const StrokeTargets& t, int x, int y, bool draw);

    PageMapping m_;
    int width_;
    HPEN display_pen_ = 0, page_pen_ = 0;
    HDC page_rec_ = 0, display_rec_ = 0;
    HGDIOBJ page_old_ = 0, display_old_ = 0; // the pens the bitmaps' DCs had
    bool on_ = false, broken_ = false;
};

} // namespace kestro::viewer
