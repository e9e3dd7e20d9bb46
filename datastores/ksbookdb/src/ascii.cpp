// Delimited text files in and out, laid out by an .FAM layout map.
#include "internal.h"

#include "kernel.h"

#include <cstring>

namespace ksbookdb {

namespace {

// Moves entries between a book and a delimited text file, with the column order and delimiters
// taken from a layout map. IMPORTASCII reads fields through Reader and read_field into a shared
// entry and appends it with ADDPHONEBOOKENTRY. EXPORTASCII walks the book with enum_whole and
// writes each column with write_value and write_delimiter, in a form that read_field undoes. The
// order of these codes matters: they index kColumnNames, and is_phone relies on the four phone
// codes standing together.
enum Column : uint16_t {
    AS_FILLER = 0,
    AS_FNAME,
    AS_LNAME,
    AS_COMPANY,
    AS_TITLE,
    AS_FAXPH,
    AS_VOICEPH,
    AS_DATAPH,
    AS_CELLPH,
    AS_ADDRESS,
    AS_CITY,
    AS_STATE,
    AS_ZIPCODE,
    AS_COUNTRY,
    AS_COMMENT,
};

// The position of a name is its Column code. AS_COMMENT has no entry because load_layout falls
// back to it.
constexpr const char* kColumnNames[] = {
    "AS_FILLER", "AS_FNAME",  "AS_LNAME",   "AS_COMPANY", "AS_TITLE", "AS_FAXPH",   "AS_VOICEPH",
    "AS_DATAPH", "AS_CELLPH", "AS_ADDRESS", "AS_CITY",    "AS_STATE", "AS_ZIPCODE", "AS_COUNTRY",
};

struct Layout {
    char field = 0, record = 0;
    std::vector<uint16_t> columns;
};

// The delimiters are stored as character numbers: FieldDelimiter=44 means a comma. A missing file
// or key yields LayoutSize 0 and thus false. The size is cut to 16 signed bits, so 40000 becomes
// -25536 and is refused as well.
bool load_layout(const char* path, const char* section, Layout& out) {
    std::string file = with_extension(path, ExtRule::DotInLastFour, ".FAM");
    out.field = char(GetPrivateProfileInt(section, "FieldDelimiter", 0, file.c_str()));
    out.record = char(GetPrivateProfileInt(section, "RecordDelimiter", 0, file.c_str()));
    int n = int16_t(GetPrivateProfileInt(section, "LayoutSize", 0, file.c_str()));
    if (n <= 0) return false;
    for (int i = 0; i < n; ++i) {
        char key[32], name[128];
        wsprintf(key, "Layout%d", i);
        GetPrivateProfileString(section, key, "", name, sizeof name, file.c_str());
        // A missing or unknown name, including one in the wrong case, leaves the column as a
        // comment.
        uint16_t code = AS_COMMENT;
        for (uint16_t c = 0; c < std::size(kColumnNames); ++c)
            if (std::strcmp(name, kColumnNames[c]) == 0) code = c;
        out.columns.push_back(code);
    }
    return true;
}

// The member a column reads into or writes, with its width; null for phones and filler.
char* column_member(PhoneBookEntry& e, uint16_t c, size_t& width) {
    struct M {
        char* p;
        size_t w;
    };
    // The widths leave out the terminator. read_field may write a zero at out[width], so each
    // member needs width + 1 bytes.
    M m{nullptr, 0};
    switch (c) {
    case AS_FNAME:
        m = {e.firstName, 20};
        break;
    case AS_LNAME:
        m = {e.lastName, 20};
        break;
    case AS_COMPANY:
        m = {e.company, 50};
        break;
    case AS_TITLE:
        m = {e.title, 40};
        break;
    case AS_ADDRESS:
        m = {e.address, 80};
        break;
    case AS_CITY:
        m = {e.city, 30};
        break;
    case AS_STATE:
        m = {e.state, 30};
        break;
    case AS_ZIPCODE:
        m = {e.zipCode, 16};
        break;
    case AS_COUNTRY:
        m = {e.country, 30};
        break;
    case AS_COMMENT:
        m = {e.comment, 128};
        break;
    default:
        break;
    }
    width = m.w;
    return m.p;
}

// The hundreds carry the kind. EXPORTASCII compares only kind / 100, so a slot of kind 205 still
// counts as voice.
uint16_t phone_kind(uint16_t c) {
    switch (c) {
    case AS_FAXPH:
        return 100;
    case AS_VOICEPH:
        return 200;
    case AS_DATAPH:
        return 0;
    default:
        return 300;
    }
}

bool is_phone(uint16_t c) {
    return c >= AS_FAXPH && c <= AS_CELLPH;
}

// Characters of a text file in 2048-byte blocks, with one of look-ahead.
class Reader {
  public:
    // The file handle is borrowed: the caller closes it after the last read.
    explicit Reader(HFILE f) : file_(f) {}
    enum { kEnd = -1, kError = -2 };
    int peek() {
        if (pos_ == len_ && !fill()) return state_;
        // The unsigned cast keeps byte 255 from being taken for kEnd, which is -1.
        return static_cast<unsigned char>(buf_[pos_]);
    }
    int take() {
        int c = peek();
        if (c >= 0) ++pos_;
        return c;
    }

  private:
    bool fill() {
        // End and error are final: once either is set, the file is not read again and further
        // calls repeat the same state.
        if (state_ != 0) return false;
        UINT n = _lread(file_, buf_, sizeof buf_);
        if (n == UINT(0xFFFF)) {
            state_ = kError;
            return false;
        }
        if (n == 0) {
            state_ = kEnd;
            return false;
        }
        pos_ = 0;
        len_ = n;
        return true;
    }
    HFILE file_;
    char buf_[2048];
    size_t pos_ = 0, len_ = 0;
    int state_ = 0;
};

enum class FieldEnd { Field, Record, End, Error };

// Reads one field; keeps at most width characters in out (null: none kept).
FieldEnd read_field(Reader& r, char fd, char rd, char* out, size_t width, bool& empty) {
    size_t n = 0;
    bool quoted = false, started = false;
    // Characters beyond the width are read but dropped, so an overlong field does not put the next
    // one out of step.
    auto keep = [&](char c) {
        if (out && n < width) out[n++] = c;
    };
    for (;;) {
        int c = r.take();
        if (c == Reader::kEnd || c == Reader::kError) {
            if (out) out[n] = 0;
            empty = n == 0;
            return c == Reader::kEnd ? FieldEnd::End : FieldEnd::Error;
        }
        char ch = char(c);
        // Character 26 is the end mark that EXPORTASCII writes; it is skipped wherever it appears.
        if (ch == 26) continue;
        if (ch == '"') {
            started = true;
            int next = r.peek();
            // A doubled quote is one literal quote and does not change the quoted state, so "a""b"
            // reads as a"b.
            if (next == '"') {
                r.take();
                keep('"');
            } else {
                quoted = !quoted;
            }
            continue;
        }
        if (!quoted && (ch == fd || ch == rd)) {
            // A carriage return as delimiter takes a following line feed with it, otherwise that
            // feed would begin the next field.
            if (ch == '\r' && r.peek() == '\n') r.take();
            if (out) out[n] = 0;
            empty = n == 0;
            return ch == fd ? FieldEnd::Field : FieldEnd::Record;
        }
        // Blanks are dropped only before the field's first quote or other character; inner and
        // trailing ones are kept.
        if (ch == ' ' && !started) continue;
        started = true;
        keep(ch);
    }
}

} // namespace

} // namespace ksbookdb

using namespace ksbookdb;

EXPORT int16_t IMPORTASCII(LPCSTR text_file, LPCSTR book) {
    if (!text_file) return 1;
    Layout layout;
    if (!load_layout(text_file, "ReadMap", layout)) return 1;
    HFILE f = _lopen(text_file, OF_READ | OF_SHARE_DENY_WRITE);
    if (f == HFILE_ERROR) return 2;
    Reader reader(f);
    PhoneBookEntry& e = lib().import;
    int16_t result = 0;
    while (result == 0) {
        reset_entry(e);
        // Phone columns fill the slots in file order. From the ninth on, out stays null and the
        // number is read but not kept.
        int slot = 0;
        bool all_empty = true;
        FieldEnd end = FieldEnd::Field;
        for (size_t i = 0; i < layout.columns.size() && end == FieldEnd::Field; ++i) {
            uint16_t c = layout.columns[i];
            size_t width = 0;
            char* out = column_member(e, c, width);
            bool phone = is_phone(c) && slot < 8;
            if (phone) out = e.slots[slot].number, width = 40;
            bool empty = true;
            end = read_field(reader, layout.field, layout.record, out, width, empty);
            all_empty = all_empty && empty;
            // The slot is used up even when its number is empty, so the slot order follows the
            // layout.
            if (phone && end != FieldEnd::Error) e.slots[slot++].kind = phone_kind(c);
        }
        // Surplus fields of a long record are read and dropped, so that the next pass starts at a
        // new record. After a short record, the remaining members keep their reset values.
        while (end == FieldEnd::Field) {
            bool empty = true;
            end = read_field(reader, layout.field, layout.record, nullptr, 0, empty);
        }
        // Setting the result before the add lets a last record without a closing delimiter still
        // be stored; the loop ends after it.
        if (end == FieldEnd::End) result = PB_ASCII_DONE;
        if (end == FieldEnd::Error) result = 4;
        // Empty records are not added, such as the one found between the final delimiter and the
        // end of the file.
        if (!all_empty) {
            // A failed add ends the import with its code: the rest would fail the same way.
            PhoneBookResult added = ADDPHONEBOOKENTRY(book, &e);
            if (added != PB_OK) result = added;
        }
    }
    _lclose(f);
    return result;
}

namespace {

// Quotes at the start are doubled outside the enclosing pair. A value of one quote is therefore
// written as "", which read_field turns back into one quote. For the same reason an empty value
// writes nothing at all, not an empty pair.
bool write_value(HFILE f, std::string_view v) {
    std::string out;
    size_t i = 0;
    while (i < v.size() && v[i] == '"') {
        out += "\"\"";
        ++i;
    }
    if (i < v.size()) {
        out += '"';
        for (; i < v.size(); ++i) {
            if (v[i] == '"') out += '"';
            out += v[i];
        }
        out += '"';
    }
    return out.empty() || _lwrite(f, out.data(), UINT(out.size())) == out.size();
}

// A carriage return goes out with a line feed, the pair that read_field takes as one delimiter.
bool write_delimiter(HFILE f, char d) {
    char buf[2] = {d, '\n'};
    UINT n = d == '\r' ? 2 : 1;
    return _lwrite(f, buf, n) == n;
}

} // namespace

EXPORT int16_t EXPORTASCII(LPCSTR book, LPCSTR text_file) {
    if (!book) return 1;
    Layout layout;
    // On export the map's name comes from the book, on import from the text file.
    if (!load_layout(book, "WriteMap", layout)) return 1;
    // The file is made anew, so that nothing of an older, longer file stays behind.
    HFILE f = text_file ? _lcreat(text_file, 0) : HFILE_ERROR;
    if (f == HFILE_ERROR) return 3;
    bool failed = false;
    int16_t walk = enum_whole(book, nullptr, [&](PhoneBookEntry& e, int16_t) -> int16_t {
        for (size_t i = 0; i < layout.columns.size() && !failed; ++i) {
            uint16_t c = layout.columns[i];
            std::string_view value;
            if (is_phone(c)) {
                // The first number of that kind: an empty slot of the kind does not hide it.
                for (auto& s : e.slots)
                    if (s.number[0] && s.kind / 100 == phone_kind(c) / 100) {
                        // The view points into the entry of this callback, so it is written before
                        // the callback returns.
                        value = s.number;
                        break;
                    }
            } else if (c != AS_FILLER) {
                size_t width;
                value = column_member(e, c, width);
            }
            failed = !write_value(f, value);
            // The last column is followed by the record delimiter, the others by the field
            // delimiter. A filler column has an empty value but still gets its delimiter, which
            // keeps the columns in place.
            if (!failed)
                failed = !write_delimiter(f, i + 1 < layout.columns.size() ? layout.field
                                                                           : layout.record);
        }
        // A nonzero return stops the walk after a failed write.
        return failed ? 1 : 0;
    });
    if (!failed) {
        char eof = 26;
        failed = _lwrite(f, &eof, 1) != 1;
    }
    _lclose(f);
    // A failed write outranks the code returned by the walk.
    return failed ? 4 : walk;
}
