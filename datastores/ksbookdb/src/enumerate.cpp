// Walking a book through callbacks and binary search over an index tag.
#include "internal.h"

#include "kernel.h"

#include <cstring>

namespace ksbookdb {

namespace {

// Walks records in the order the book and tag give; step returns non-zero to stop.
int16_t walk(Session& s, LPCSTR book, LPCSTR tag, const std::function<int16_t()>& step) {
    // Tag order is used only for a book that ISOURPHONEBOOK accepts. With a foreign book the tag
    // text is not looked up here, so an unknown tag does not give PB_ERR_NO_TAG.
    if (tag && ISOURPHONEBOOK(book)) {
        if (!select_tag(s.data, s.index, tag)) return PB_ERR_NO_TAG;
        // A non-zero step ends the walk with PB_ERR_READ, so callers see that code and not the
        // callback's own value. An empty table runs no step and gives PB_OK.
        for (int r = D4TOP(s.data); r == 0 && !D4EOF(s.data); r = D4SKIP(s.data, 1))
            if (step()) return PB_ERR_READ;
        return PB_OK;
    }
    if (tag) { // a foreign book is walked in record order
        for (int r = D4TOP(s.data); r == 0 && !D4EOF(s.data); r = D4SKIP(s.data, 1))
            if (step()) return PB_ERR_READ;
        return PB_OK;
    }
    // The count is taken once at the start, so records appended by a callback are not visited.
    for (LONG r = 1, n = D4RECCOUNT(s.data); r <= n; ++r) {
        if (D4GO(s.data, r) != 0) return PB_ERR_READ;
        if (step()) return PB_ERR_READ;
    }
    return PB_OK;
}

// A standard name goes through the read map, so PB_LNAME finds whatever column the book uses for
// it; another name is tried as the table's own column. Null comes back for a null name, an
// unmapped field or a column that is not found.
FIELD4* mapped_field(DATA4* data, LPCSTR name) {
    if (!name) return nullptr;
    int i = standard_index(name);
    std::string own = i >= 0 ? read_name(i) : std::string(name);
    return own.empty() ? nullptr : D4FIELD(data, own.c_str());
}

// The fax read: slots up to and including the first fax number.
void read_fax_entry(DATA4* data, PhoneBookEntry& e, int16_t field_set) {
    reset_entry(e);
    auto text_of = [&](int i) -> const char* {
        std::string name = read_name(i);
        FIELD4* f = name.empty() ? nullptr : D4FIELD(data, name.c_str());
        return f ? F4STR(f) : nullptr;
    };
    for (int i = 0; i < PB_NUM_FIELDS; ++i) {
        if (!in_field_set(i, field_set)) continue;
        // Field 11 handles all eight slots in one go. The index is then set to 34, the location of
        // the last slot, so the outer loop goes on at 35.
        if (i == slot_number_field(0)) {
            bool stop = false;
            for (int k = 0; k < 8 && !stop; ++k) {
                int n = slot_number_field(k);
                const char* number = text_of(n);
                // Slots with a missing or blank number are passed over, so their kind and location
                // keep the reset values and a fax number further on is still found.
                if (!number || trim_right(number).empty()) continue;
                read_member(e, n, number);
                const char* kind = text_of(n + 1);
                if (kind) read_member(e, n + 1, kind);
                // The first filled slot whose kind starts with F ends the scan before its location
                // is read; later slots stay as reset_entry left them.
                if (kind && kind[0] == 'F') {
                    stop = true;
                    break;
                }
                if (const char* loc = text_of(n + 2)) read_member(e, n + 2, loc);
            }
            i = slot_number_field(7) + 2;
            continue;
        }
        if (const char* t = text_of(i)) read_member(e, i, t);
    }
    finish_read(e);
}

} // namespace

int16_t enum_whole(LPCSTR book, LPCSTR tag,
                   const std::function<int16_t(PhoneBookEntry&, int16_t)>& fn) {
    Session s(book, Session::kAll);
    if (!s.opened()) return PB_ERR_OPEN;
    PhoneBookEntry& e = lib().shared;
    int16_t r = walk(s, book, tag, [&] {
        // The entry is shared library state, so it is refilled first; otherwise fields the book
        // lacks would keep whatever an earlier use or the callback left there.
        template_entry(e);
        read_entry(s.data, e, -1, PB_FIELDSET_ALL);
        return fn(e, int16_t(D4DELETED(s.data)));
    });
    return s.close(r);
}

} // namespace ksbookdb

using namespace ksbookdb;

EXPORT PhoneBookResult ENUMWHOLEENTRIES(LPCSTR book, PBENUMWHOLEPROC proc, LPCSTR tag) {
    return enum_whole(book, tag, [proc](PhoneBookEntry& e, int16_t deleted) -> int16_t {
        return proc ? proc(&e, deleted) : 0;
    });
}

EXPORT PhoneBookResult ENUMENTRIES(LPCSTR book, PBENUMFIELDPROC proc, LPCSTR field, LPCSTR tag) {
    Session s(book, Session::kAll);
    if (!s.opened()) return PB_ERR_OPEN;
    FIELD4* f = mapped_field(s.data, field);
    if (!f) return s.close(PB_ERR_REQUIRED_FIELDS);
    return s.close(walk(s, book, tag, [&]() -> int16_t {
        return proc ? proc(F4STR(f), int16_t(D4DELETED(s.data))) : 0;
    }));
}

EXPORT PhoneBookResult TARNELENUMENTRIES(LPCSTR book, PBTARNELENUMPROC proc, LPCSTR first,
                                         LPCSTR second, LPCSTR tag) {
    Session s(book, Session::kAll);
    if (!s.opened()) return PB_ERR_OPEN;
    FIELD4* f1 = mapped_field(s.data, first);
    FIELD4* f2 = second ? mapped_field(s.data, second) : nullptr;
    if (!f1 || (second && !f2)) return s.close(PB_ERR_REQUIRED_FIELDS);
    return s.close(walk(s, book, tag, [&]() -> int16_t {
        int16_t deleted = int16_t(D4DELETED(s.data));
        if (!proc) return 0;
        if (!f2) return proc(F4STR(f1), nullptr, deleted);
        // The first text is copied aside because the F4STR call for the second may overwrite it;
        // lstrcpyn cuts it to fit the buffer.
        lstrcpyn(lib().path, F4STR(f1), sizeof lib().path);
        return proc(lib().path, F4STR(f2), deleted);
    }));
}

EXPORT PhoneBookResult ENUMWHOLEFAXENTRIES(LPCSTR book, PBENUMFAXPROC proc, LPCSTR tag,
                                           WORD caller_word, LPVOID caller_data, LONG start,
                                           int16_t field_set) {
    Session s(book, Session::kAll);
    if (!s.opened()) return PB_ERR_OPEN;
    PhoneBookEntry& e = lib().shared;
    // Counts along with the entries handed out: with start 5 the fifth entry is reported as 5, the
    // next as 6.
    LONG position = start;
    auto step = [&]() -> int16_t {
        read_fax_entry(s.data, e, field_set);
        int16_t stop =
            proc ? proc(&e, int16_t(D4DELETED(s.data)), position, caller_word, caller_data) : 0;
        ++position;
        return stop;
    };
    if (tag) {
        // The tag is needed whatever the book: a missing index is a missing tag.
        if (!select_tag(s.data, s.index, tag)) return s.close(PB_ERR_NO_TAG);
        // A start past the last entry is not an error: the callback is not called and the result
        // is PB_OK.
        if (!go_rank(s.data, start < 1 ? 1 : start)) return s.close(PB_OK);
        // r starts at 0 because go_rank has already placed the table on the first entry; a D4TOP
        // here would lose the start.
        for (int r = 0; r == 0 && !D4EOF(s.data); r = D4SKIP(s.data, 1))
            if (step()) return s.close(PB_ERR_READ);
        return s.close(PB_OK);
    }
    for (LONG r = start < 1 ? 1 : start, n = D4RECCOUNT(s.data); r <= n; ++r) {
        if (D4GO(s.data, r) != 0) return s.close(PB_ERR_READ);
        if (step()) return s.close(PB_ERR_READ);
    }
    return s.close(PB_OK);
}

namespace {

// Halves the range of ranks in tag order, so compare must be negative for an entry before the
// sought one and positive for one after it. With 7 records the first probe is rank 4; a negative
// answer leaves 5 to 7 and probes 6. A search without a match also gives PB_OK, and position then
// keeps the 0 its callers set.
int16_t binary_search(Session& s, LPCSTR tag, LPLONG position,
                      const std::function<int16_t()>& compare) {
    if (!select_tag(s.data, s.index, tag)) return PB_ERR_NO_TAG;
    LONG low = 1, high = D4RECCOUNT(s.data);
    while (low <= high) {
        LONG middle = (low + high) / 2;
        if (!go_rank(s.data, middle)) break;
        int16_t c = compare();
        if (c < 0) {
            low = middle + 1;
        } else if (c == 0) {
            if (position) *position = middle;
            break;
        } else {
            high = middle - 1;
        }
    }
    return PB_OK;
}

} // namespace

EXPORT PhoneBookResult BINARYSEARCHWHOLEENTRIES(LPCSTR book, PBCOMPAREWHOLEPROC compare, LPCSTR tag,
                                                LPARAM key, LPLONG position) {
    if (position) *position = 0;
    Session s(book, Session::kAll);
    if (!s.opened()) return PB_ERR_OPEN;
    PhoneBookEntry& e = lib().shared;
    return s.close(binary_search(s, tag, position, [&]() -> int16_t {
        template_entry(e);
        read_entry(s.data, e, -1, PB_FIELDSET_ALL);
        return compare ? compare(&e, int16_t(D4DELETED(s.data)), key) : 0;
    }));
}

EXPORT PhoneBookResult BINARYSEARCHENTRIES(LPCSTR book, PBCOMPAREFIELDPROC compare, LPCSTR tag,
                                           LPCSTR field, LPARAM key, LPLONG position) {
    if (position) *position = 0;
    Session s(book, Session::kAll);
    if (!s.opened()) return PB_ERR_OPEN;
    // Only a standard book gets the standard tags; a foreign table is left as it is.
    if (!s.index && ISOURPHONEBOOK(book)) s.index = I4CREATE(s.data, nullptr, kStandardTags);
    FIELD4* f = mapped_field(s.data, field);
    if (!f) return s.close(PB_ERR_REQUIRED_FIELDS);
    // Declared outside the lambda so that one buffer serves all probes. Unlike in ENUMENTRIES, the
    // callback gets the text without its padding.
    std::string value;
    return s.close(binary_search(s, tag, position, [&]() -> int16_t {
        value = trim_right(F4STR(f));
        return compare ? compare(value.data(), int16_t(D4DELETED(s.data)), key) : 0;
    }));
}
