// Window-free rules of the folder view: grid layout, scrolling, selection and command state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win16.h"

namespace ksdesk {

inline constexpr SIZE kItemSize{134, 210};
inline constexpr SIZE kItemSizeX{134, 230}; // caption 18, space 2, thumbnail
inline constexpr int kCaptionHeight = 18;
inline constexpr int kCaptionGap = 2;

struct GridLayout {
    int cell_cx = 0, cell_cy = 0;
    int columns = 0, rows = 0;
    SIZE total{0, 0}; // 0 in a direction: no scroll bar there
    SIZE page{0, 0};
    SIZE line{0, 0};
    std::vector<RECT> items; // in view order
};

// The grid of `count` items of `item` size in a client area of `client` size.
GridLayout layout_grid(int count, SIZE item, SIZE client);

// Where the view scrolls back after a new layout.
POINT rescaled_scroll(POINT old_pos, int old_total_cy, int new_total_cy);

// The selection of a folder view: labels in the order selected and the current fax. `mark` is
// told of every change of a fax's look.
class Selection {
  public:
    using Mark = std::function<void(DWORD label, bool selected)>;
    explicit Selection(Mark mark = {}) : mark_(std::move(mark)) {}

    const std::vector<DWORD>& labels() const { return labels_; }
    DWORD current() const { return current_; }
    bool empty() const { return labels_.empty(); }
    size_t size() const { return labels_.size(); }
    bool contains(DWORD label) const;

    void select(DWORD label);
    void deselect(size_t index);
    void clear();
    void select_only(DWORD label);
    void toggle(DWORD label);
    // Shift-click; `order` is the folder's view order.
    void range_select(DWORD label, const std::vector<DWORD>& order);
    void next(const std::vector<DWORD>& order);
    void previous(const std::vector<DWORD>& order);
    // The current fax without a selection change (after a failed delete, for one).
    void set_current(DWORD label) { current_ = label; }

  private:
    void mark(DWORD label, bool on) {
        if (mark_) mark_(label, on);
    }
    Mark mark_;
    std::vector<DWORD> labels_;
    DWORD current_ = 0;
};

// What the folder view's commands depend on.
struct ViewState {
    size_t selected = 0;
    bool current = false;
    bool special = false;
    bool main = false;
    bool minimized = false;
    bool some_compressed = false;   // a selected fax is compressed
    bool some_uncompressed = false; // a selected fax is not
};

// Whether the view enables command `id`; false for ids the view does not handle.
bool command_enabled(UINT id, const ViewState& s);
bool command_handled(UINT id);

// "%u out of %u documents selected in the folder."
std::string selection_text(size_t selected, size_t total);

} // namespace ksdesk
