/*
 * Keeps each fax in a hash map for lookup and its label in a bucket for the display order; insert,
 * erase and clear must change both, since items() looks up every label that order() returns.
 */
#include "faxmap.h"

#include <algorithm>

namespace ksdesk {

const FaxItem* FaxMap::find(DWORD label) const {
    auto it = items_.find(label);
    return it == items_.end() ? nullptr : &it->second;
}

bool FaxMap::insert(FaxItem item) {
    // The label is copied first because the item is moved away below.
    DWORD label = item.label;
    if (!items_.emplace(label, std::move(item)).second) return false;
    buckets_[bucket_of(label)].push_back(label);
    return true;
}

bool FaxMap::erase(DWORD label) {
    if (!items_.erase(label)) return false;
    auto& b = buckets_[bucket_of(label)];
    // The label is sure to be found, since the map held it.
    b.erase(std::find(b.begin(), b.end(), label));
    return true;
}

void FaxMap::clear() {
    items_.clear();
    for (auto& b : buckets_)
        b.clear();
}

// Labels 0x10, 0x20 and 0x11, put in that order, fall into buckets 1, 2 and 1 and come out as
// 0x11, 0x10, 0x20.
std::vector<DWORD> FaxMap::order() const {
    std::vector<DWORD> out;
    out.reserve(items_.size());
    for (const auto& b : buckets_)
        out.insert(out.end(), b.rbegin(), b.rend());
    return out;
}

std::vector<FaxItem> FaxMap::items() const {
    std::vector<FaxItem> out;
    out.reserve(items_.size());
    for (DWORD l : order())
        out.push_back(items_.at(l));
    return out;
}

} // namespace ksdesk
