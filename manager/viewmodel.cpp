/*
 * Computes where items sit in a scrolling grid, tracks which faxes are selected and decides which
 * commands apply, all without touching a window. Selection changes its labels through select and
 * deselect, which report to the mark callback and move the current fax; toggling, ranges and
 * stepping are built on those two. The view order is passed in by the caller, because Selection
 * keeps labels only in the order they were picked.
 */
#include "viewmodel.h"

#include <algorithm>

#include "ids.h"

namespace ksdesk {

GridLayout layout_grid(int count, SIZE item, SIZE client) {
    GridLayout g;
    if (count <= 0) return g;
    // A cell is the item plus a margin of 8 on each side. For 10 items of 134 x 210 in a 640 x 480
    // client, cells are 150 x 226, which gives 4 columns, 3 rows and a total height of 678. Item 5
    // falls in row 1, column 1, with its corner at (158, 234).
    g.cell_cx = item.cx + 16;
    g.cell_cy = item.cy + 16;
    g.columns = std::max(1, client.cx / g.cell_cx);
    g.rows = (g.columns + count - 1) / g.columns;
    // The columns fit the client width unless it is narrower than one cell, so only then does a
    // horizontal total remain.
    int total_cx = std::max<int>(std::min(g.columns, count) * g.cell_cx, client.cx);
    int total_cy = std::max<int>(g.rows * g.cell_cy, client.cy);
    if (total_cx == client.cx) total_cx = 0;
    if (total_cy == client.cy) total_cy = 0;
    g.total = {int16_t(total_cx), int16_t(total_cy)};
    g.page = {int16_t(g.cell_cx), int16_t(g.cell_cy)};
    g.line = {int16_t(g.cell_cx), int16_t(g.cell_cy / 4)};
    g.items.reserve(count);
    for (int i = 0; i < count; ++i) {
        int r = i / g.columns, c = i % g.columns;
        int x = c * g.cell_cx, y = r * g.cell_cy;
        g.items.push_back({int16_t(x + 8), int16_t(y + 8), int16_t(x + g.cell_cx - 8),
                           int16_t(y + g.cell_cy - 8)});
    }
    return g;
}

POINT rescaled_scroll(POINT old_pos, int old_total_cy, int new_total_cy) {
    if (old_total_cy == 0 || old_total_cy == new_total_cy) return old_pos;
    // Keeps the relative position: 100 in a total of 678 becomes 100 * 452 / 678 = 66 in a total
    // of 452.
    int32_t y = int32_t(old_pos.y) * new_total_cy / old_total_cy;
    return {old_pos.x, int16_t(y)};
}

bool Selection::contains(DWORD label) const {
    return std::find(labels_.begin(), labels_.end(), label) != labels_.end();
}

// Does not look for duplicates; the callers here check first that the label is not yet selected.
void Selection::select(DWORD label) {
    mark(label, true);
    labels_.push_back(label);
    current_ = label;
}

void Selection::deselect(size_t index) {
    if (index >= labels_.size()) return;
    DWORD label = labels_[index];
    labels_.erase(labels_.begin() + index);
    mark(label, false);
    current_ = labels_.empty() ? 0 : labels_.front();
}

void Selection::clear() {
    while (!labels_.empty())
        deselect(0);
}

void Selection::select_only(DWORD label) {
    // Runs backwards so that an erase does not shift the indexes still to visit. A label that
    // stays selected is not marked again.
    for (size_t i = labels_.size(); i-- > 0;)
        if (labels_[i] != label) deselect(i);
    if (labels_.empty())
        select(label);
    else
        current_ = label;
}

void Selection::toggle(DWORD label) {
    auto it = std::find(labels_.begin(), labels_.end(), label);
    if (it != labels_.end())
        deselect(it - labels_.begin());
    else
        select(label);
}

void Selection::range_select(DWORD label, const std::vector<DWORD>& order) {
    if (labels_.empty()) return;
    // The latest pick survives as the anchor. With order 1 to 5 and picks 4 then 2, a click on 5
    // leaves 2, 3, 4, 5.
    while (labels_.size() > 1)
        deselect(0);
    DWORD anchor = labels_.front();
    if (label == anchor) return;
    auto a = std::find(order.begin(), order.end(), anchor);
    auto b = std::find(order.begin(), order.end(), label);
    if (a == order.end() || b == order.end()) return;
    if (b < a) std::swap(a, b);
    for (auto it = a; it <= b; ++it)
        if (*it != anchor) select(*it);
}

void Selection::next(const std::vector<DWORD>& order) {
    if (order.empty()) return;
    auto it = std::find(order.begin(), order.end(), current_);
    // The increment runs only when the current fax was found, and stepping past the end wraps to
    // the first.
    if (current_ == 0 || it == order.end() || ++it == order.end()) it = order.begin();
    select_only(*it);
}

void Selection::previous(const std::vector<DWORD>& order) {
    if (order.empty()) return;
    auto it = std::find(order.begin(), order.end(), current_);
    if (current_ == 0 || it == order.end())
        it = order.begin();
    else if (it == order.begin())
        it = order.end() - 1;
    else
        --it;
    select_only(*it);
}

bool command_handled(UINT id) {
    switch (id) {
    case ID_FAX_VIEW:
    case IDM_PRINT:
    case ID_FAX_DELETE:
    case ID_FAX_RENAME:
    case ID_FAX_INFO:
    case ID_FAX_COPY:
    case ID_FAX_MOVE:
    case ID_FAX_COMPRESS:
    case ID_FAX_DECOMPRESS:
    case ID_FOLDER_DELETE:
    case ID_FOLDER_RENAME:
    case ID_INDICATOR_SELECT:
        return true;
    default:
        return false;
    }
}

bool command_enabled(UINT id, const ViewState& s) {
    bool shown = !s.minimized;
    switch (id) {
    case ID_FAX_VIEW:
        // A minimized view can be opened whatever is selected.
        return s.selected == 1 || s.minimized;
    case IDM_PRINT:
        return s.current && shown;
    case ID_FAX_DELETE:
        return !s.special && s.selected > 0 && shown;
    case ID_FAX_RENAME:
        return s.selected == 1 && !s.special && shown;
    case ID_FAX_INFO:
        return s.selected == 1 && !s.special && shown;
    case ID_FAX_COPY:
        return s.selected > 0 && shown;
    case ID_FAX_MOVE:
        return s.selected > 0 && !s.special && shown;
    case ID_FAX_COMPRESS:
        return shown && s.some_uncompressed;
    case ID_FAX_DECOMPRESS:
        return shown && s.some_compressed;
    case ID_FOLDER_DELETE:
        return !s.special;
    case ID_FOLDER_RENAME:
        return !s.special && !s.main;
    case ID_INDICATOR_SELECT:
        return shown;
    default:
        return false;
    }
}

std::string selection_text(size_t selected, size_t total) {
    return std::to_string(selected) + " out of " + std::to_string(total) +
           " documents selected in the folder.";
}

} // namespace ksdesk
