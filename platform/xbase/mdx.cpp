// Tag keys in memory and the dBASE IV multiple-index (.mdx) file layout.
//
// File: 512-byte pages; the file header and the tag table fill pages 0-3; every tag has a
// header block and a B-tree of blocks (two pages each). Leaf entries carry record numbers,
// branch entries child page numbers with the highest key below them plus one trailing child.
#include "engine.h"
#include "kestro/host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <set>

namespace xbase {

namespace {

constexpr size_t kPage = 512;
// The block size used for writing. mdx_read accepts other sizes, but trees stored in them cannot
// be updated in place.
constexpr size_t kBlock = 1024;
constexpr size_t kPagesPerBlock = kBlock / kPage;
constexpr size_t kTagTable = 544;
constexpr size_t kTagEntry = 32;
// The largest table that fits: 544 + 47 * 32 = 2048, exactly the four header pages.
constexpr size_t kMaxTags = 47;
constexpr size_t kHeaderPages = 4;
constexpr size_t kExprAt = 24, kExprMax = 220; // in the tag header block
// A filter needs a block of at least 478 + 220 = 698 bytes, so mdx_read checks the block size
// before looking for one.
constexpr size_t kFilterFlagAt = 245, kFilterAt = 478, kFilterMax = 220;

// Puts the bytes together one by one, so the file stays little-endian on any host. The cast on the
// top byte keeps the shift out of a sign bit.
uint32_t get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Size of an entry on disk: a 4-byte pointer plus the key, rounded up to a multiple of 4. Key
// lengths 10, 12 and 8 give 16, 16 and 12.
size_t item_len(size_t key_len) {
    return (key_len + 4 + 3) & ~size_t(3);
}

// The 12 bytes set aside are the 8 before the first entry and the 4-byte pointer after the last
// one. Entries of 16 bytes give 1012 / 16 = 63.
size_t leaf_capacity(size_t key_len) {
    return (kBlock - 12) / item_len(key_len);
}

// Numeric keys: 12 bytes, an exponent byte (0x34 + digits before the point), a byte with the
// digit count and the sign, then up to 20 packed decimal digits, most significant first.
void bcd_from_double(double v, uint8_t* out) {
    std::memset(out, 0, 12);
    char buf[64];
    // Ten decimals are kept; finer differences between numbers are rounded away on disk.
    std::snprintf(buf, sizeof buf, "%.10f", std::fabs(v));
    std::string digits;
    int point = 0;
    bool seen_point = false;
    for (const char* p = buf; *p; ++p) {
        if (*p == '.')
            seen_point = true;
        else {
            digits += *p;
            if (!seen_point) ++point;
        }
    }
    size_t lead = digits.find_first_not_of('0');
    // Zero has no significant digit left to place the point by, so it gets a fixed form of its
    // own.
    if (lead == std::string::npos) {
        out[0] = 0x34;
        out[1] = 0x01;
        return;
    }
    digits.erase(0, lead);
    // Counts leading zeros out of the exponent: 0.05 starts with point 1, loses two zeros and ends
    // with the digit 5 and point -1, meaning 0.5 times 10 to the power -1.
    point -= int(lead);
    // Dropping trailing zeros makes the digit count depend on the value and not on the print
    // format.
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    // Ten bytes hold 20 packed digits.
    if (digits.size() > 20) digits.resize(20);
    // For -12.5 the digits are 125 and point is 2, so the bytes are 0x36, then 0x8D for three
    // digits and a minus sign, then 0x12 and 0x50.
    out[0] = uint8_t(0x34 + point);
    out[1] = uint8_t((digits.size() << 2) | 0x01 | (v < 0 ? 0x80 : 0));
    for (size_t i = 0; i < digits.size(); ++i)
        out[2 + i / 2] |= uint8_t((digits[i] - '0') << (i % 2 ? 0 : 4));
}

double double_from_bcd(const uint8_t* in) {
    int point = int(in[0]) - 0x34;
    // The count field can hold up to 31, so it is limited to the 20 digits that the 12 bytes
    // contain.
    size_t count = std::min<size_t>((in[1] & 0x7C) >> 2, 20);
    double v = 0;
    for (size_t i = 0; i < count; ++i) {
        int d = (in[2 + i / 2] >> (i % 2 ? 0 : 4)) & 0x0F;
        // A half-byte above 9 is not a digit and counts as 9.
        v = v * 10 + (d > 9 ? 9 : d);
    }
    // The digits were read as a whole number and are scaled here: 125 with point 2 and three
    // digits is 125 * 10^-1 = 12.5.
    v *= std::pow(10.0, point - int(count));
    return in[1] & 0x80 ? -v : v;
}

} // namespace

// Maps doubles to unsigned integers in the same order. Positive values get the top bit set;
// negative ones are inverted, so a larger magnitude sorts lower. 1.0 turns from 0x3FF0... into
// 0xBFF0..., and -1.0 from 0xBFF0... into 0x400F....
uint64_t sortable_double(double v) {
    if (v == 0) v = 0; // one zero
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return bits & (uint64_t(1) << 63) ? ~bits : bits | (uint64_t(1) << 63);
}

double double_from_sortable(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | p[i];
    // A set top bit marks a value that was not negative, so just that bit is removed; otherwise
    // the inversion is undone.
    bits = bits & (uint64_t(1) << 63) ? bits & ~(uint64_t(1) << 63) : ~bits;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

namespace {
// Stores the high byte first, because memcmp compares from the first byte on.
void put_sortable(uint8_t* out, double v) {
    uint64_t s = sortable_double(v);
    for (int i = 7; i >= 0; --i, s >>= 8)
        out[i] = uint8_t(s);
}
} // namespace

// ---- KeyStore ----

void KeyStore::clear() {
    // shape_ changes when chunks come or go, version_ with any change of items. mdx_update
    // compares the first to decide about branch blocks, and starts() the second to decide whether
    // its ranks still hold.
    ++shape_;
    chunks_.clear();
    freed_.clear();
    size_ = 0;
    ++version_;
}

KeyStore::Pos KeyStore::last() const {
    if (chunks_.empty()) return end();
    // Relies on chunks never being empty; erase removes a chunk together with its last item.
    return {chunks_.size() - 1, count(chunks_.size() - 1) - 1};
}

// Searches twice by halving: first for the chunk whose last item is not below the probe, then
// inside it. The probe may be shorter than an item, such as a key without record number or the
// start of a text, and then just those leading bytes count. With chunks (10,20) and (30,40), probe
// 25 gives chunk 1, item 0.
KeyStore::Pos KeyStore::lower_bound(const uint8_t* probe, size_t probe_len) const {
    size_t lo = 0, hi = chunks_.size();
    while (lo < hi) { // first chunk whose last item >= probe
        size_t mid = (lo + hi) / 2;
        const uint8_t* lastp = chunks_[mid].items.data() + (count(mid) - 1) * item_;
        if (std::memcmp(lastp, probe, probe_len) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == chunks_.size()) return end();
    const auto& c = chunks_[lo].items;
    size_t a = 0, b = count(lo);
    while (a < b) {
        size_t mid = (a + b) / 2;
        if (std::memcmp(c.data() + mid * item_, probe, probe_len) < 0)
            a = mid + 1;
        else
            b = mid;
    }
    return {lo, a};
}

// Puts the item in key order and does not check whether it is already there.
void KeyStore::insert(const uint8_t* item) {
    ++version_;
    ++size_;
    if (chunks_.empty()) {
        ++shape_;
        chunks_.emplace_back();
        chunks_.back().items.assign(item, item + item_);
        return;
    }
    Pos p = lower_bound(item, item_);
    // An item above all others goes to the end of the last chunk and does not open a new one.
    if (p.chunk == chunks_.size()) p = {chunks_.size() - 1, count(chunks_.size() - 1)};
    auto& c = chunks_[p.chunk];
    c.items.insert(c.items.begin() + long(p.i * item_), item, item + item_);
    c.dirty = true;
    // A chunk may not outgrow one leaf block, so an overfull one is halved: with a capacity of 63,
    // item 64 leaves two chunks of 32.
    if (count(p.chunk) > cap_) {
        size_t half = count(p.chunk) / 2;
        Chunk tail;
        tail.items.assign(c.items.begin() + long(half * item_), c.items.end());
        c.items.resize(half * item_);
        ++shape_;
        // May move the chunks in memory, so the reference c must not be used after it.
        chunks_.insert(chunks_.begin() + long(p.chunk) + 1, std::move(tail));
    }
}

// Compares the whole item, record number included, so of several equal keys just this record's
// entry goes. Returns false if it is not there.
bool KeyStore::erase(const uint8_t* item) {
    Pos p = lower_bound(item, item_);
    if (at_end(p) || std::memcmp(at(p), item, item_) != 0) return false;
    auto& c = chunks_[p.chunk];
    c.items.erase(c.items.begin() + long(p.i * item_), c.items.begin() + long((p.i + 1) * item_));
    c.dirty = true;
    if (c.items.empty()) {
        // Remembers the block of a vanished leaf, so that mdx_update can use its page again.
        if (c.page) freed_.push_back(c.page);
        ++shape_;
        chunks_.erase(chunks_.begin() + long(p.chunk));
    }
    --size_;
    ++version_;
    return true;
}

// Compares the key part alone, so an entry of whatever record counts.
bool KeyStore::contains_key(const uint8_t* key) const {
    Pos p = lower_bound(key, keylen_);
    return !at_end(p) && std::memcmp(at(p), key, keylen_) == 0;
}

// The items must already be sorted, as nothing is compared here.
void KeyStore::load_sorted(std::vector<uint8_t>&& items) {
    clear();
    size_ = items.size() / item_;
    // Fills chunks to three quarters to leave room for later inserts. With a capacity of 63 that
    // is 47, so 200 items make four chunks of 47 and one of 12.
    size_t per = std::max<size_t>(1, cap_ * 3 / 4);
    for (size_t o = 0; o < items.size(); o += per * item_) {
        size_t e = std::min(items.size(), o + per * item_);
        chunks_.emplace_back();
        chunks_.back().items.assign(items.begin() + long(o), items.begin() + long(e));
    }
}

// Takes over one leaf of the file as a chunk, unchanged and clean. Calls must come in key order
// with n above zero, as the chunk is simply appended. high is the last key in its disk form,
// against which mdx_update later checks whether the branches still fit.
void KeyStore::load_leaf(const uint8_t* items, size_t n, uint32_t page, const uint8_t* high,
                         size_t high_len) {
    ++version_;
    ++shape_;
    size_ += n;
    chunks_.emplace_back();
    Chunk& c = chunks_.back();
    c.items.assign(items, items + n * item_);
    c.page = page;
    c.dirty = false;
    c.high.assign(high, high + high_len);
}

const std::vector<size_t>& KeyStore::starts() const {
    // Rebuilds the ranks of the chunks' first items when contents have changed: chunks of 47, 47
    // and 12 give 0, 47, 94 and the total 106. The size test also covers the first call. This
    // rewrites the cache although the method is const.
    if (starts_version_ != version_ || starts_.size() != chunks_.size() + 1) {
        starts_.resize(chunks_.size() + 1);
        size_t at = 0;
        for (size_t c = 0; c < chunks_.size(); ++c) {
            starts_[c] = at;
            at += count(c);
        }
        starts_[chunks_.size()] = at;
        starts_version_ = version_;
    }
    return starts_;
}

// Moves by n items and stops at either end; moved receives the signed distance really covered.
KeyStore::Pos KeyStore::advance(Pos p, long n, long* moved) const {
    if (size_t(n < 0 ? -n : n) > cap_ && !chunks_.empty()) { // far: by rank, not chunk by chunk
        const std::vector<size_t>& s = starts();
        const long rank = at_end(p) ? long(size_) : long(s[p.chunk] + p.i);
        const long to = std::clamp(rank + n, 0L, long(size_));
        if (moved) *moved = to - rank;
        if (to == long(size_)) return end();
        // Finds the first start beyond the target and steps back one chunk. With starts 0, 47, 94,
        // 106, rank 50 gives chunk 1, item 3.
        const size_t c = size_t(std::upper_bound(s.begin(), s.end(), size_t(to)) - s.begin()) - 1;
        return {c, size_t(to) - s[c]};
    }
    long done = 0;
    if (n > 0) {
        while (done < n && !at_end(p)) {
            size_t left = count(p.chunk) - p.i; // items from p to the chunk's end
            if (long(left) <= n - done) {
                // Using up the rest of a chunk also covers the step onto the next one's first
                // item: from item 45 of 47, two steps end there.
                done += long(left);
                p = {p.chunk + 1, 0};
            } else {
                p.i += size_t(n - done);
                done = n;
            }
        }
        if (at_end(p)) p = end();
    } else {
        while (done < -n) {
            // Going back from the end position to the last item counts as one step.
            if (p.chunk >= chunks_.size()) {
                if (chunks_.empty()) break;
                p = last();
                ++done;
                continue;
            }
            if (p.i > 0) {
                size_t step = std::min<size_t>(p.i, size_t(-n - done));
                p.i -= step;
                done += long(step);
            } else if (p.chunk > 0) {
                p = {p.chunk - 1, count(p.chunk - 1) - 1};
                ++done;
            } else {
                break;
            }
        }
        done = -done;
    }
    if (moved) *moved = done;
    return p;
}

// ---- tags ----

bool tag_define(TagDef& tag, const std::vector<FieldDef>& fields, std::string* err) {
    std::string why;
    tag.expr = Expr::parse(tag.expr_source, fields, &why);
    // The filter is parsed only when the key expression is good, so why describes the first
    // failure.
    if (tag.expr && !tag.filter_source.empty()) {
        tag.filter = Expr::parse(tag.filter_source, fields, &why);
        if (tag.filter && tag.filter->type() != VType::L) {
            tag.filter.reset();
            why = "filter is not a logical expression";
        }
        // A tag without its filter would index records it should leave out, so the key expression
        // is dropped too. A null expr marks the tag as unusable and problem says why.
        if (!tag.filter) tag.expr.reset();
    }
    if (!tag.expr) {
        tag.problem = why;
        if (err) *err = why;
        return false;
    }
    switch (tag.expr->type()) {
    case VType::C:
        tag.key_type = 'C';
        tag.key_len = uint16_t(tag.expr->length());
        break;
    case VType::N:
        tag.key_type = 'N';
        // The size of the packed decimal form on disk. In memory the same key is an 8-byte
        // sortable double, so sort_len() and key_len differ for numbers.
        tag.key_len = 12;
        break;
    case VType::D:
        tag.key_type = 'D';
        tag.key_len = 8;
        break;
    case VType::L:
        tag.expr.reset();
        tag.problem = "logical key";
        if (err) *err = tag.problem;
        return false;
    }
    if (tag.key_len < 1 || tag.key_len > 100) {
        tag.expr.reset();
        tag.problem = "key wider than 100 characters";
        if (err) *err = tag.problem;
        return false;
    }
    // The chunk capacity equals what one leaf block holds; the one-chunk-one-leaf layout depends
    // on it.
    tag.keys = KeyStore(tag.sort_len(), leaf_capacity(tag.key_len));
    // The direct copy in make_key tests no filter, so segments are collected for unfiltered tags
    // alone. The result can be ignored, because a refusal leaves the list empty.
    if (!tag.filter) tag.expr->segments(tag.direct);
    return true;
}

// Writes sort_len() + 4 bytes to out. Returns false, with nothing written, when the filter
// excludes the record.
bool TagDef::make_key(const uint8_t* record, uint32_t recno, uint8_t* out) const {
    size_t len = sort_len();
    if (!direct.empty() && !filter) {
        uint8_t* p = out;
        for (const Segment& s : direct) {
            // The segment lengths add up to the key length, as the parser summed the same field
            // widths for the join.
            std::memcpy(p, record + s.offset, s.len);
            if (s.upper) ansi_upper(reinterpret_cast<char*>(p), s.len);
            p += s.len;
        }
        if (descending)
            for (size_t i = 0; i < len; ++i)
                out[i] = uint8_t(~out[i]);
        // The record number follows high byte first and is not inverted, so records with equal
        // keys stay in ascending order in a descending tag too.
        out[len] = uint8_t(recno >> 24);
        out[len + 1] = uint8_t(recno >> 16);
        out[len + 2] = uint8_t(recno >> 8);
        out[len + 3] = uint8_t(recno);
        return true;
    }
    Value v;
    if (filter) {
        filter->eval(record, recno, v);
        if (!v.b) return false;
    }
    expr->eval(record, recno, v);
    if (key_type == 'C') {
        // A trimmed expression can be shorter than the key, so the rest is filled with blanks.
        size_t n = std::min(v.s.size(), len);
        std::memcpy(out, v.s.data(), n);
        std::memset(out + n, ' ', len - n);
    } else {
        put_sortable(out, v.n);
    }
    if (descending)
        for (size_t i = 0; i < len; ++i)
            out[i] = uint8_t(~out[i]);
    out[len] = uint8_t(recno >> 24);
    out[len + 1] = uint8_t(recno >> 16);
    out[len + 2] = uint8_t(recno >> 8);
    out[len + 3] = uint8_t(recno);
    return true;
}

// Returns how many bytes of out to compare. A text key gives just the typed length, so "SM" finds
// the first key starting with SM; numbers and dates give the full length. No record number is
// added.
size_t TagDef::seek_key(const char* text, uint8_t* out) const {
    size_t len = sort_len();
    if (key_type == 'C') {
        size_t n = std::min(std::strlen(text), len);
        std::memcpy(out, text, n);
        len = n;
    } else if (key_type == 'N') {
        put_sortable(out, std::atof(text));
    } else {
        // Filled up with blanks, so that a text shorter than eight characters is read as no date
        // and gives 0.
        char d[9] = "        ";
        std::memcpy(d, text, std::min<size_t>(std::strlen(text), 8));
        put_sortable(out, double(julian_from_dbf(d)));
    }
    if (descending)
        for (size_t i = 0; i < len; ++i)
            out[i] = uint8_t(~out[i]);
    return len;
}

// ---- reading ----

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t block;
    std::string* err;
    // Shared by the trees of all tags, so a loop and a page claimed by two trees are both found.
    // The leaf and branch lists, in contrast, are emptied for each tag.
    std::set<uint32_t> seen;

    // Keeps the first message and returns false, so callers can write return fail(...). err may be
    // null.
    bool fail(const std::string& why) {
        if (err && err->empty()) *err = why;
        return false;
    }
    const uint8_t* page(uint32_t p, size_t len) {
        // Calculates in 64 bits, so a huge page number cannot wrap round and pass. The header
        // pages are never part of a tree.
        if (p < kHeaderPages || uint64_t(p) * kPage + len > size) return nullptr;
        return data + size_t(p) * kPage;
    }

    struct Leaf {
        uint32_t page;
        size_t first, n; // items in the output
        // Points into the file data in disk form; null for an empty leaf.
        const uint8_t* high;
    };
    std::vector<Leaf> leaves;
    std::vector<uint32_t> branches;

    // Visits children from left to right and appends leaf entries to out in sortable form, so a
    // well-ordered tree yields sorted items.
    bool walk(TagDef& tag, uint32_t page_no, size_t item, int depth, std::vector<uint8_t>& out) {
        if (depth > 32) return fail("index tree too deep");
        if (!seen.insert(page_no).second) return fail("index page used twice");
        const uint8_t* b = page(page_no, block);
        if (!b) return fail("index page outside the file");
        uint32_t n = get32(b);
        size_t capacity = (block - 12) / item;
        // With n within the capacity, the entries and the pointer after them, up to 8 + n * item +
        // 4, stay inside the block.
        if (n > capacity) return fail("index page holds too many keys");
        // The pointer after the last key tells the two kinds of block apart: zero in a leaf, a
        // child page in a branch.
        bool leaf = get32(b + 8 + n * item) == 0;
        size_t slen = tag.sort_len();
        std::vector<uint8_t> entry(slen + 4);
        if (leaf)
            leaves.push_back(
                {page_no, out.size() / (slen + 4), n, n ? b + 8 + (n - 1) * item + 4 : nullptr});
        else
            branches.push_back(page_no);
        // A branch with n keys has n + 1 children, hence the <=; a leaf leaves the loop at i == n.
        for (uint32_t i = 0; i <= n; ++i) {
            const uint8_t* e = b + 8 + i * item;
            uint32_t ptr = get32(e);
            if (leaf) {
                if (i == n) break;
                if (ptr == 0) return fail("index entry without record number");
                const uint8_t* key = e + 4;
                if (tag.key_type == 'C')
                    std::memcpy(entry.data(), key, slen);
                else if (tag.key_type == 'N')
                    put_sortable(entry.data(), double_from_bcd(key));
                else {
                    double jd;
                    std::memcpy(&jd, key, 8);
                    // An infinite value or NaN has no sensible place in the order and is treated
                    // as an empty date.
                    if (!std::isfinite(jd)) jd = 0;
                    put_sortable(entry.data(), jd);
                }
                // Keys of a descending tag are inverted in memory, so the rest of the code can
                // compare in ascending order.
                if (tag.descending)
                    for (size_t k = 0; k < slen; ++k)
                        entry[k] = uint8_t(~entry[k]);
                entry[slen] = uint8_t(ptr >> 24);
                entry[slen + 1] = uint8_t(ptr >> 16);
                entry[slen + 2] = uint8_t(ptr >> 8);
                entry[slen + 3] = uint8_t(ptr);
                out.insert(out.end(), entry.begin(), entry.end());
            } else if (!walk(tag, ptr, item, depth + 1, out)) {
                return false;
            }
        }
        return true;
    }
};

// Reads up to a zero byte or max bytes, whichever comes first, so the field needs no terminator.
std::string cstr(const uint8_t* p, size_t max) {
    size_t n = 0;
    while (n < max && p[n])
        ++n;
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && (s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

// Checks the header, then reads one tag after another: table entry, tag header, tree. On failure
// out may already hold the tags read so far, so it should be used only after true.
bool mdx_read(const uint8_t* data, size_t size, const std::vector<FieldDef>& fields, MdxImage& out,
              std::string* err) {
    Reader r{data, size, 0, err, {}, {}, {}};
    if (size < kHeaderPages * kPage) return r.fail("index file shorter than its header");
    size_t pages_per_block = get16(data + 20), block = get16(data + 22);
    if (pages_per_block == 0 || pages_per_block > 32 || block != pages_per_block * kPage)
        return r.fail("bad index block size");
    r.block = block;
    size_t entry_len = data[26] ? data[26] : kTagEntry;
    size_t ntags = get16(data + 28);
    // An entry must reach through byte 20, and the table must end within the header pages, whose
    // presence was checked above.
    if (entry_len < 21 || ntags > kMaxTags || kTagTable + ntags * entry_len > kHeaderPages * kPage)
        return r.fail("bad index tag table");
    out.tags.clear();
    out.free.clear();
    out.in_use = data[kMdxInUseAt] == 1;
    // Rounds up to whole pages, so new blocks start after existing data: 5000 bytes give page 10.
    out.next_page = uint32_t((size + kPage - 1) / kPage);
    for (size_t t = 0; t < ntags; ++t) {
        const uint8_t* e = data + kTagTable + t * entry_len;
        auto tag = std::make_unique<TagDef>();
        tag->name = cstr(e + 4, 11);
        const uint8_t* h = r.page(get32(e), block);
        if (!h || tag->name.empty()) return r.fail("bad index tag header");
        tag->key_type = char(h[9]);
        tag->key_len = get16(h + 12);
        size_t item = get16(h + 18);
        tag->descending = (h[8] & 0x08) != 0;
        tag->unique = (h[8] & 0x40) != 0 || h[23] != 0;
        tag->expr_source = cstr(h + kExprAt, kExprMax);
        if (block >= kFilterAt + kFilterMax && h[kFilterFlagAt])
            tag->filter_source = cstr(h + kFilterAt, kFilterMax);
        // Packed numbers and dates have one fixed size. An entry must hold its pointer and key,
        // and a block at least one entry, which also rules out a division by zero in walk.
        if ((tag->key_type != 'C' && tag->key_type != 'N' && tag->key_type != 'D') ||
            tag->key_len == 0 || tag->key_len > 100 ||
            (tag->key_type == 'N' && tag->key_len != 12) ||
            (tag->key_type == 'D' && tag->key_len != 8) || item < size_t(tag->key_len) + 4 ||
            item + 12 > block)
            return r.fail("bad index key description in tag " + tag->name);
        // Parsed on a separate tag, because tag_define sets the key type, key length and store,
        // while here the values from the file must stay.
        TagDef probe;
        probe.expr_source = tag->expr_source;
        probe.filter_source = tag->filter_source;
        if (tag_define(probe, fields, nullptr) &&
            (probe.key_type != tag->key_type || probe.key_len != tag->key_len)) {
            // The tag is still read, since its stored keys can be searched, but with a null expr
            // and a problem text. The same happens if the expression cannot be parsed.
            probe.expr.reset();
            probe.problem = "key expression does not match the stored keys";
        }
        tag->expr = std::move(probe.expr);
        tag->filter = std::move(probe.filter);
        if (tag->expr) tag->direct = probe.direct;
        tag->problem = probe.problem;
        tag->keys = KeyStore(tag->sort_len(), leaf_capacity(tag->key_len));
        std::vector<uint8_t> items;
        r.leaves.clear();
        r.branches.clear();
        if (!r.walk(*tag, get32(h), item, 0, items)) return false;
        // Sort: other writers may keep equal keys in another order.
        size_t il = tag->keys.item();
        // Sorts positions first, so that each item is copied just once into its final place.
        std::vector<uint32_t> order(items.size() / il);
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        bool sorted = true;
        for (size_t i = 1; i < order.size() && sorted; ++i)
            sorted = std::memcmp(&items[(i - 1) * il], &items[i * il], il) <= 0;
        if (!sorted) {
            std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                return std::memcmp(&items[a * il], &items[b * il], il) < 0;
            });
            std::vector<uint8_t> s(items.size());
            for (size_t i = 0; i < order.size(); ++i)
                std::memcpy(&s[i * il], &items[order[i] * il], il);
            items.swap(s);
        }
        // Leaves we can later change in place: our block and entry sizes, in key order.
        TagDef::Layout& lay = tag->layout;
        lay.valid = sorted && block == kBlock && item == item_len(tag->key_len);
        // An empty leaf beside others would become an empty chunk, which KeyStore does not allow;
        // a single empty leaf is simply an empty tag.
        for (const auto& l : r.leaves)
            lay.valid = lay.valid && (l.n > 0 || r.leaves.size() == 1);
        if (lay.valid) {
            lay.header_page = get32(e);
            lay.root = get32(h);
            for (const auto& l : r.leaves) {
                if (l.n)
                    tag->keys.load_leaf(&items[l.first * il], l.n, l.page, l.high, tag->key_len);
                else
                    lay.empty_leaf = l.page;
            }
            // These follow the order of the walk, parents first. mdx_update needs just that
            // branches and blocks agree index by index.
            lay.branches = r.branches;
            lay.shape = tag->keys.shape();
            for (uint32_t p : r.branches)
                lay.blocks.emplace_back(data + size_t(p) * kPage,
                                        data + size_t(p) * kPage + kBlock);
        } else {
            // The keys are packed into fresh chunks with no tie to file pages, so this tag has to
            // be written whole before it can be updated in place.
            tag->keys.load_sorted(std::move(items));
        }
        out.tags.push_back(std::move(tag));
    }
    return true;
}

// ---- writing ----

namespace {

struct Writer {
    std::vector<uint8_t> file;
    uint32_t next_page = kHeaderPages;

    // Appends one zeroed block. The file buffer may move, so pointers from at() and file.data()
    // are no longer valid after a call.
    uint32_t alloc() {
        uint32_t p = next_page;
        next_page += kPagesPerBlock;
        file.resize(size_t(next_page) * kPage, 0);
        return p;
    }
    uint8_t* at(uint32_t p) { return file.data() + size_t(p) * kPage; }
};

// Reverses the sortable form: undoes the inversion of descending tags, then writes text bytes,
// packed decimals or a plain double.
void disk_key(const TagDef& tag, const uint8_t* sortable, uint8_t* out) {
    size_t slen = tag.sort_len();
    uint8_t k[256];
    std::memcpy(k, sortable, slen);
    if (tag.descending)
        for (size_t i = 0; i < slen; ++i)
            k[i] = uint8_t(~k[i]);
    if (tag.key_type == 'C')
        std::memcpy(out, k, tag.key_len);
    else if (tag.key_type == 'N')
        bcd_from_double(double_from_sortable(k), out);
    else {
        double jd = double_from_sortable(k);
        std::memcpy(out, &jd, 8);
    }
}

struct Child {
    uint32_t page;
    const uint8_t* high; // disk form of the highest key below
};

// Fills a leaf block with n items in sortable form; returns the disk form of the last key.
void fill_leaf(const TagDef& tag, const uint8_t* items, size_t n, uint8_t* b) {
    size_t item = item_len(tag.key_len), slen = tag.sort_len(), il = slen + 4;
    // Clearing the block also zeroes the pointer after the last entry, by which walk recognises a
    // leaf.
    std::memset(b, 0, kBlock);
    put32(b, uint32_t(n));
    for (size_t k = 0; k < n; ++k) {
        uint8_t* e = b + 8 + k * item;
        const uint8_t* it = items + k * il;
        // The record number is stored high byte first in memory and low byte first on disk.
        put32(e, uint32_t(it[slen]) << 24 | it[slen + 1] << 16 | it[slen + 2] << 8 | it[slen + 3]);
        disk_key(tag, it, e + 4);
    }
}

// Branch levels over the leaves until one block holds the rest; returns the root page. Every
// block is handed to emit with the page alloc gave it, lowest level first, left to right.
template <class Alloc, class Emit>
uint32_t build_branches(std::vector<Child> level, const TagDef& tag, Alloc alloc, Emit emit) {
    size_t item = item_len(tag.key_len);
    // Fills branches to three quarters as well, plus the child without a key: 16-byte entries give
    // 63 * 3 / 4 + 1 = 48. At least 2 are needed, or a level would not get smaller and the loop
    // would not end.
    size_t fanout = std::max<size_t>(2, (kBlock - 12) / item * 3 / 4 + 1);
    uint8_t b[kBlock];
    while (level.size() > 1) {
        std::vector<Child> up;
        for (size_t s = 0; s < level.size(); s += fanout) {
            size_t n = std::min(fanout, level.size() - s);
            uint32_t p = alloc();
            std::memset(b, 0, kBlock);
            // Counts keys, not children. The last child has no key, since its highest one is
            // passed up to the parent level.
            put32(b, uint32_t(n - 1));
            for (size_t k = 0; k < n; ++k) {
                uint8_t* e = b + 8 + k * item;
                put32(e, level[s + k].page);
                if (k + 1 < n) std::memcpy(e + 4, level[s + k].high, tag.key_len);
            }
            emit(p, b);
            up.push_back({p, level[s + n - 1].high});
        }
        level.swap(up);
    }
    // Level must not be empty, so callers put in an empty leaf for a tag without keys.
    return level[0].page;
}

// Writes one tag's tree; returns the root page and the number of pages it took. With rec, every
// chunk becomes one leaf and the tag's layout is recorded.
uint32_t write_tree(Writer& w, const TagDef& tag, uint32_t* pages, TagDef* rec) {
    size_t item = item_len(tag.key_len);
    size_t per_block = (kBlock - 12) / item;
    size_t fill = std::max<size_t>(1, per_block * 3 / 4);
    size_t il = tag.keys.item();
    uint32_t first = w.next_page;
    std::vector<Child> level;
    std::vector<std::vector<uint8_t>> highs;
    bool one_leaf_each = true;
    for (size_t c = 0; c < tag.keys.chunks(); ++c) {
        const auto& items = tag.keys.chunk(c).items;
        size_t n = items.size() / il;
        // A chunk that fits goes into one leaf as it is; a larger one is cut into pieces of three
        // quarters.
        size_t per = n <= per_block ? n : fill;
        one_leaf_each = one_leaf_each && n <= per_block;
        for (size_t o = 0; o < n; o += per) {
            size_t m = std::min(per, n - o);
            uint32_t p = w.alloc();
            fill_leaf(tag, items.data() + o * il, m, w.at(p));
            // Copied out of the file buffer, because the next alloc may move it.
            highs.emplace_back(w.at(p) + 8 + (m - 1) * item + 4,
                               w.at(p) + 8 + (m - 1) * item + 4 + tag.key_len);
            level.push_back({p, nullptr});
            if (rec && n <= per_block) {
                // Notes where the chunk now lies and marks it clean, so that mdx_update skips it
                // until it changes.
                auto& ch = rec->keys.chunk(c);
                ch.page = p;
                ch.dirty = false;
                ch.high = highs.back();
            }
        }
    }
    for (size_t i = 0; i < level.size(); ++i)
        level[i].high = highs[i].data();
    uint32_t empty = 0;
    if (level.empty()) {
        // A tag without keys still needs a root. The zeroed block reads as a leaf with no entries.
        empty = w.alloc();
        level.push_back({empty, nullptr});
    }
    std::vector<uint32_t> branches;
    std::vector<std::vector<uint8_t>> blocks;
    uint32_t root = build_branches(
        level, tag, [&] { return w.alloc(); },
        [&](uint32_t p, const uint8_t* b) {
            std::memcpy(w.at(p), b, kBlock);
            branches.push_back(p);
            blocks.emplace_back(b, b + kBlock);
        });
    if (rec) {
        TagDef::Layout& lay = rec->layout;
        lay.valid = one_leaf_each;
        lay.root = root;
        lay.empty_leaf = empty;
        lay.branches = std::move(branches);
        lay.blocks = std::move(blocks);
        lay.shape = rec->keys.shape();
        // Pages freed under the old layout mean nothing in a file that was numbered afresh.
        rec->keys.take_freed();
    }
    *pages = w.next_page - first;
    return root;
}

void put_date(uint8_t* p) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_year counts from 1900, so 2024 is stored as 124.
    p[0] = uint8_t(tm.tm_year);
    p[1] = uint8_t(tm.tm_mon + 1);
    p[2] = uint8_t(tm.tm_mday);
}

} // namespace

namespace {

std::vector<uint8_t> serialise(const MdxImage& image, std::string_view table_base, MdxImage* rec) {
    Writer w;
    w.file.assign(kHeaderPages * kPage, 0);
    uint8_t* h = w.file.data();
    h[0] = 2;
    put_date(h + 1);
    std::memcpy(h + 4, table_base.data(), std::min<size_t>(table_base.size(), 16));
    put16(h + 20, uint16_t(kPagesPerBlock));
    put16(h + 22, uint16_t(kBlock));
    h[24] = 1;
    h[25] = uint8_t(kMaxTags + 1);
    h[26] = uint8_t(kTagEntry);
    size_t ntags = std::min(image.tags.size(), kMaxTags);
    put16(h + 28, uint16_t(ntags));

    // Tag names form a binary tree through the threads of the tag table.
    std::vector<int> left(ntags, 0), right(ntags, 0), parent(ntags, 0);
    for (size_t t = 1; t < ntags; ++t) {
        size_t at = 0;
        for (;;) {
            bool less = image.tags[t]->name < image.tags[at]->name;
            int& next = less ? left[at] : right[at];
            if (!next) {
                // Links are numbered from one, so that 0 means no link. Names B, A, C give the
                // first tag left 2 and right 3, and the other two parent 1. Equal names go to the
                // right.
                next = int(t + 1);
                parent[t] = int(at + 1);
                break;
            }
            at = size_t(next - 1);
        }
    }
    for (size_t t = 0; t < ntags; ++t) {
        const TagDef& tag = *image.tags[t];
        // The header block comes before the tree, but is filled afterwards, when the root page is
        // known.
        uint32_t hp = w.alloc();
        uint32_t pages = 0;
        uint32_t root = write_tree(w, tag, &pages, rec ? rec->tags[t].get() : nullptr);
        if (rec) rec->tags[t]->layout.header_page = hp;
        // Fetched after write_tree, since its allocations may have moved the buffer; the same
        // holds for th.
        uint8_t* e = w.file.data() + kTagTable + t * kTagEntry;
        put32(e, hp);
        // Copies at most 10 of the 11 bytes that mdx_read looks at, so a terminator remains.
        std::memcpy(e + 4, tag.name.data(), std::min<size_t>(tag.name.size(), 10));
        e[15] = 0x10;
        e[16] = uint8_t(left[t]);
        e[17] = uint8_t(right[t]);
        e[18] = uint8_t(parent[t]);
        e[19] = 0x02;
        e[20] = uint8_t(tag.key_type);
        uint8_t* th = w.at(hp);
        put32(th, root);
        // The tag's size in pages, with its own header block added.
        put32(th + 4, pages + uint32_t(kPagesPerBlock));
        th[8] = uint8_t(0x10 | (tag.descending ? 0x08 : 0) | (tag.unique ? 0x40 : 0));
        th[9] = uint8_t(tag.key_type);
        put16(th + 12, tag.key_len);
        put16(th + 14, uint16_t((kBlock - 12) / item_len(tag.key_len)));
        put16(th + 16, tag.key_type == 'D' ? 1 : 0);
        put16(th + 18, uint16_t(item_len(tag.key_len)));
        th[23] = tag.unique ? 0x40 : 0;
        std::memcpy(th + kExprAt, tag.expr_source.data(),
                    std::min(tag.expr_source.size(), kExprMax - 1));
        if (!tag.filter_source.empty()) {
            th[kFilterFlagAt] = 1;
            std::memcpy(th + kFilterAt, tag.filter_source.data(),
                        std::min(tag.filter_source.size(), kFilterMax - 1));
        }
    }
    h = w.file.data();
    // mdx_update rewrites this field whenever it runs; mdx_read takes the value from the file size
    // instead.
    put32(h + 32, w.next_page);
    put_date(h + 44);
    if (rec) {
        rec->next_page = w.next_page;
        rec->free.clear();
        // These tags were given no blocks, so there is nothing to update in place.
        for (size_t t = ntags; t < rec->tags.size(); ++t)
            rec->tags[t]->layout.valid = false;
    }
    // A member of a local object is not moved implicitly; without std::move the whole file would
    // be copied.
    return std::move(w.file);
}

} // namespace

std::vector<uint8_t> mdx_write(const MdxImage& image, std::string_view table_base) {
    return serialise(image, table_base, nullptr);
}

// Records page numbers and clean marks in the image while it builds the bytes. They describe the
// file only once the caller has stored the result.
std::vector<uint8_t> mdx_write_layout(MdxImage& image, std::string_view table_base) {
    return serialise(image, table_base, &image);
}

namespace {

bool put_block(int fd, const uint8_t* data, size_t len, uint64_t at) {
    kestro::note_file_write();
    while (len) {
        // pwrite may write less than asked, so the loop continues after the part done. An
        // interrupted call is repeated, and a return of 0 counts as failure to avoid looping for
        // ever.
        ssize_t n = ::pwrite(fd, data, len, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= size_t(n);
        at += uint64_t(n);
    }
    return true;
}

} // namespace

// A false result has two meanings. With io_error unset nothing was written and the caller must
// write the whole file; with it set, writing failed part way and the file can be half updated.
bool mdx_update(MdxImage& image, int fd, bool* io_error) {
    *io_error = false;
    for (auto& tag : image.tags)
        if (!tag->layout.valid) return false;
    auto alloc = [&] {
        uint32_t p;
        // Uses freed pages before it makes the file longer.
        if (!image.free.empty()) {
            p = image.free.back();
            image.free.pop_back();
        } else {
            p = image.next_page;
            image.next_page += uint32_t(kPagesPerBlock);
        }
        return p;
    };
    auto fail = [&] {
        *io_error = true;
        for (auto& tag : image.tags) // the file is no longer known: the next write is whole
            tag->layout.valid = false;
        return false;
    };
    uint8_t b[kBlock];
    for (auto& tp : image.tags) {
        TagDef& tag = *tp;
        TagDef::Layout& lay = tag.layout;
        KeyStore& keys = tag.keys;
        for (uint32_t p : keys.take_freed())
            image.free.push_back(p);
        size_t item = item_len(tag.key_len), il = keys.item();
        // Branches change only when leaves came or went or a leaf's highest key moved.
        bool branches = keys.shape() != lay.shape || keys.chunks() == 0;
        for (size_t c = 0; c < keys.chunks(); ++c) {
            auto& ch = keys.chunk(c);
            // A clean chunk with a page is already on disk as it stands.
            if (!ch.dirty && ch.page) continue;
            size_t n = ch.items.size() / il;
            if (!ch.page) {
                ch.page = alloc();
                branches = true;
            }
            fill_leaf(tag, ch.items.data(), n, b);
            if (!put_block(fd, b, kBlock, uint64_t(ch.page) * kPage)) return fail();
            const uint8_t* high = b + 8 + (n - 1) * item + 4;
            // A branch holds the highest key of a leaf, so an insert in the middle of a leaf
            // leaves the branches alone, while a new last key changes them.
            if (ch.high.size() != tag.key_len || std::memcmp(ch.high.data(), high, tag.key_len)) {
                ch.high.assign(high, high + tag.key_len);
                branches = true;
            }
            ch.dirty = false;
        }
        if (!branches) continue;
        std::vector<Child> level;
        level.reserve(keys.chunks());
        // Points at the high keys inside the chunks, which do not change until build_branches is
        // done.
        for (size_t c = 0; c < keys.chunks(); ++c)
            level.push_back({keys.chunk(c).page, keys.chunk(c).high.data()});
        if (level.empty()) {
            if (!lay.empty_leaf) lay.empty_leaf = alloc();
            std::memset(b, 0, kBlock);
            if (!put_block(fd, b, kBlock, uint64_t(lay.empty_leaf) * kPage)) return fail();
            level.push_back({lay.empty_leaf, nullptr});
        } else if (lay.empty_leaf) {
            // The tag has keys again, so its placeholder leaf can be used for something else.
            image.free.push_back(lay.empty_leaf);
            lay.empty_leaf = 0;
        }
        std::vector<uint32_t> pages;
        std::vector<std::vector<uint8_t>> blocks;
        bool ok = true;
        uint32_t root = build_branches(
            std::move(level), tag,
            [&] {
                // Reuses the old branch pages in order. pages grows in the emit step, so this
                // depends on build_branches calling alloc and emit in turn, once per block.
                return pages.size() < lay.branches.size() ? lay.branches[pages.size()] : alloc();
            },
            [&](uint32_t p, const uint8_t* blk) {
                size_t k = pages.size();
                // A block with the same bytes on the same page as before is not written again.
                bool same = k < lay.blocks.size() && lay.branches[k] == p &&
                            lay.blocks[k].size() == kBlock &&
                            std::memcmp(lay.blocks[k].data(), blk, kBlock) == 0;
                // After a failure the remaining writes are skipped, but the tree is built to the
                // end; fail() below then discards the layouts.
                if (!same && ok) ok = put_block(fd, blk, kBlock, uint64_t(p) * kPage);
                pages.push_back(p);
                blocks.emplace_back(blk, blk + kBlock);
            });
        if (!ok) return fail();
        // If the tree got smaller, the left-over branch pages become free: three before and two
        // now release the third.
        for (size_t k = pages.size(); k < lay.branches.size(); ++k)
            image.free.push_back(lay.branches[k]);
        lay.branches = std::move(pages);
        lay.blocks = std::move(blocks);
        lay.shape = keys.shape();
        // Writes the root number after the blocks it leads to, and only when it has changed. It is
        // the first field of the tag's header block.
        if (root != lay.root) {
            uint8_t r[4];
            put32(r, root);
            if (!put_block(fd, r, 4, uint64_t(lay.header_page) * kPage)) return fail();
            lay.root = root;
        }
    }
    uint8_t n[4];
    put32(n, image.next_page);
    // Offset 32 is where serialise puts the next free page, which may have moved during this
    // update.
    if (!put_block(fd, n, 4, 32)) return fail();
    return true;
}

} // namespace xbase
