// Inside the dBASE engine: field layout, expressions, in-memory tag keys and the .mdx format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xbase {

struct FieldDef {
    std::string name; // upper case, at most 10 characters
    char type = 'C';  // C N F L D M
    uint16_t len = 0;
    uint8_t dec = 0;
    uint32_t offset = 0; // in the record, after the deletion mark
};

// ---- expressions ----------------------------------------------------------------------------

enum class VType : uint8_t { C, N, D, L };

struct Value {
    VType type = VType::C;
    std::string s; // C
    double n = 0;  // N, and D as a julian day number (0 = blank date)
    bool b = false;
};

struct Node;

// A parsed key or filter expression over one table's fields.
// A character key that is only fields, upper-cased or not, joined by +: copied straight from
// the record.
struct Segment {
    uint32_t offset;
    uint16_t len;
    bool upper;
};

class Expr {
  public:
    // Null with a reason in err when the text is not an expression we can evaluate.
    static std::unique_ptr<Expr> parse(std::string_view source, const std::vector<FieldDef>& fields,
                                       std::string* err);
    ~Expr();
    VType type() const;
    int length() const; // result width of a character expression
    void eval(const uint8_t* record, uint32_t recno, Value& out) const;
    bool segments(std::vector<Segment>& out) const; // false unless the key has that form

  private:
    Expr() = default;
    std::unique_ptr<Node> root_;
};

// Upper-cases text in place with the ANSI (code page 1252) rules.
void ansi_upper(char* text, size_t len);

long julian_from_dbf(const char* ccyymmdd); // 0 for a blank or invalid date
void dbf_from_julian(long jd, char* out8);

// ---- in-memory tag keys ---------------------------------------------------------------------

// A sorted multiset of fixed-size items (key bytes, then the record number big-endian), kept in
// chunks so that inserts move little and skips can pass whole chunks. A chunk holds at most one
// index leaf block of items; it remembers the leaf page it was last written to, whether it changed
// since, and the disk form of its highest key, so that only changed leaves need writing.
class KeyStore {
  public:
    struct Pos {
        size_t chunk = 0, i = 0;
    };
    struct Chunk {
        std::vector<uint8_t> items;
        uint32_t page = 0; // 0: not in the file yet
        bool dirty = true;
        std::vector<uint8_t> high; // disk key of the last item, as last written
    };
    explicit KeyStore(size_t keylen = 0, size_t capacity = 256)
        : keylen_(keylen), item_(keylen + 4), cap_(capacity < 2 ? 2 : capacity) {}
    size_t keylen() const { return keylen_; }
    size_t item() const { return item_; }
    size_t size() const { return size_; }
    size_t capacity() const { return cap_; }
    uint64_t version() const { return version_; }
    uint64_t shape() const { return shape_; } // changes when chunks come or go

    void clear();
    void insert(const uint8_t* item);
    bool erase(const uint8_t* item);
    bool contains_key(const uint8_t* key) const; // any record with this key
    void load_sorted(std::vector<uint8_t>&& items);
    // Appends a leaf read from the file at page; items sorted and after the ones before.
    void load_leaf(const uint8_t* items, size_t n, uint32_t page, const uint8_t* high,
                   size_t high_len);

    Pos begin() const { return {0, 0}; }
    Pos end() const { return {chunks_.size(), 0}; }
    bool at_end(Pos p) const { return p.chunk >= chunks_.size(); }
    const uint8_t* at(Pos p) const { return chunks_[p.chunk].items.data() + p.i * item_; }
    Pos last() const;
    // First item whose leading probe_len bytes compare >= probe.
    Pos lower_bound(const uint8_t* probe, size_t probe_len) const;
    // Moves n items (negative: back); stops at the ends and reports how far it got.
    Pos advance(Pos p, long n, long* moved) const;
    template <class F> void for_each(F f) const {
        for (auto& c : chunks_)
            for (size_t o = 0; o < c.items.size(); o += item_)
                f(c.items.data() + o);
    }

    // For the index writer.
    size_t chunks() const { return chunks_.size(); }
    size_t count(size_t chunk) const { return chunks_[chunk].items.size() / item_; }
    Chunk& chunk(size_t i) { return chunks_[i]; }
    const Chunk& chunk(size_t i) const { return chunks_[i]; }
    std::vector<uint32_t> take_freed() { return std::move(freed_); }

  private:
    size_t keylen_, item_, cap_;
    size_t size_ = 0;
    uint64_t version_ = 0, shape_ = 0;
    std::vector<Chunk> chunks_;
    std::vector<uint32_t> freed_; // leaf pages of chunks that went empty
    // Items before each chunk (and all of them last), as of version starts_version_.
    mutable std::vector<size_t> starts_;
    mutable uint64_t starts_version_ = ~uint64_t(0);
    const std::vector<size_t>& starts() const;
};

// ---- tags and .mdx files --------------------------------------------------------------------

struct TagDef {
    std::string name;        // as created, at most 10 characters
    std::string expr_source; // key expression
    std::string filter_source;
    std::unique_ptr<Expr> expr, filter; // null when the text cannot be evaluated here
    std::string problem;                // why not
    std::vector<Segment> direct;        // set when the key can be copied from the record
    char key_type = 'C';                // C N D
    uint16_t key_len = 0;               // width of the key in the file
    bool unique = false, descending = false;
    KeyStore keys; // keys in sortable form: C as is, N and D as ordered 8-byte numbers

    // Where the tree is in the file, as last read or written; not valid until written whole.
    struct Layout {
        bool valid = false;
        uint32_t header_page = 0, root = 0;
        uint64_t shape = ~uint64_t(0);            // of the keys when the branches were written
        uint32_t empty_leaf = 0;                  // the leaf of an empty tag
        std::vector<uint32_t> branches;           // branch pages, reused in this order
        std::vector<std::vector<uint8_t>> blocks; // their bytes as written (empty: unknown)
    } layout;

    size_t sort_len() const { return key_type == 'C' ? key_len : 8; }
    // Builds the sortable key of a record; false when the record is filtered out.
    bool make_key(const uint8_t* record, uint32_t recno, uint8_t* out) const;
    // Turns a D4SEEK text into sortable key bytes; returns the number of bytes to compare.
    size_t seek_key(const char* text, uint8_t* out) const;
};

// Tag definitions and keys of one .mdx file, in tag-table order.
struct MdxImage {
    std::vector<std::unique_ptr<TagDef>> tags;
    bool in_use = false;        // changed by a writer that did not finish
    uint32_t next_page = 0;     // first page past the end of the file
    std::vector<uint32_t> free; // pages no tree uses any more
};

// A reserved byte of the .mdx file header: 1 while the file is behind its table.
constexpr size_t kMdxInUseAt = 47;

// Reads an .mdx image; on failure returns false with a reason (nothing is written).
bool mdx_read(const uint8_t* data, size_t size, const std::vector<FieldDef>& fields, MdxImage& out,
              std::string* err);
// Serialises the image to the dBASE IV multiple-index layout.
std::vector<uint8_t> mdx_write(const MdxImage& image, std::string_view table_base);
// The same, and records in the image where every tree and leaf went.
std::vector<uint8_t> mdx_write_layout(MdxImage& image, std::string_view table_base);
// Writes the blocks that changed since the image was last read or written, in place through
// fd; false when the file layout is not known (write it whole) or a write failed.
bool mdx_update(MdxImage& image, int fd, bool* io_error);

// Sets up a tag from its definition; false with a reason when the expression is not usable.
bool tag_define(TagDef& tag, const std::vector<FieldDef>& fields, std::string* err);

uint64_t sortable_double(double v);
double double_from_sortable(const uint8_t* p);

} // namespace xbase
