// The most recent records of one table, at most one copy per label; the oldest goes first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "win16.h"

namespace kestro::docdb {

// LabelOf reads the label of a (packed) record.
template <typename Record, DWORD (*LabelOf)(const Record&), size_t Capacity> class RecordCache {
  public:
    const Record* find(DWORD label) const {
        auto it = std::find_if(items_.begin(), items_.end(),
                               [&](const Record& r) { return LabelOf(r) == label; });
        return it == items_.end() ? nullptr : &*it;
    }

    // Appends; a full cache drops its oldest record.
    void put(const Record& r) {
        items_.push_back(r);
        if (items_.size() > Capacity) items_.erase(items_.begin());
    }

    void put_unless_cached(const Record& r) {
        if (!find(LabelOf(r))) put(r);
    }

    // Replaces the cached copy of the record's label, if there is one.
    void refresh(const Record& r) {
        for (Record& c : items_)
            if (LabelOf(c) == LabelOf(r)) {
                c = r;
                return;
            }
    }

    void remove(DWORD label) {
        auto it = std::find_if(items_.begin(), items_.end(),
                               [&](const Record& r) { return LabelOf(r) == label; });
        if (it != items_.end()) items_.erase(it);
    }

    void clear() { items_.clear(); }
    size_t size() const { return items_.size(); }
    const Record& at(size_t i) const { return items_[i]; }

  private:
    std::vector<Record> items_;
};

} // namespace kestro::docdb
