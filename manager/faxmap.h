// The faxes of one folder, in the order the folder shows them: 17 buckets by the label's low
// 16 bits divided by 16, bucket 0 first, the fax put in last first within its bucket.
#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "win16.h"

namespace ksdesk {

struct FaxItem {
    DWORD label = 0;
    std::string caption; // search results: the title of the folder holding the fax
};

class FaxMap {
  public:
    static constexpr unsigned kBuckets = 17;
    static unsigned bucket_of(DWORD label) { return (WORD(label) >> 4) % kBuckets; }

    bool contains(DWORD label) const { return items_.count(label) != 0; }
    const FaxItem* find(DWORD label) const;
    // False when the label is there already.
    bool insert(FaxItem item);
    bool erase(DWORD label);
    void clear();
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::vector<DWORD> order() const;
    std::vector<FaxItem> items() const;

  private:
    std::array<std::vector<DWORD>, kBuckets> buckets_; // each bucket's newest last
    std::unordered_map<DWORD, FaxItem> items_;
};

} // namespace ksdesk
