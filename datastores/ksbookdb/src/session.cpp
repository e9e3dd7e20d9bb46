// The open-per-call pattern: kit context, open table and index, field maps, close.
#include "internal.h"

#include "user.h"

#include <cstring>

namespace ksbookdb {

// D4INIT sets the defaults, so the changes must follow it. With autoOpen off, D4OPEN leaves the
// index alone and Session opens it on request. With safety off, creating a file may replace an old
// one. The err settings make failures come back as results instead of library messages.
void prepare_code(CODE4& code) {
    D4INIT(&code);
    code.autoOpen = 0;
    code.safety = 0;
    code.errOpen = 0;
    code.errCreate = 0;
    code.errFieldName = 0;
    code.errTagName = 0;
    code.errGo = 0;
    code.errSkip = 0;
}

// Bit 0 of the library flags suppresses the hourglass. shown_ records whether the cursor was
// changed, so the destructor restores only what this object replaced.
CursorGuard::CursorGuard(bool show) {
    if (!show || (lib().flags & 1)) return;
    shown_ = true;
    previous_ = SetCursor(LoadCursor(0, IDC_WAIT));
}

CursorGuard::~CursorGuard() {
    if (shown_) SetCursor(previous_);
}

// A null book or a failed open leaves data null, so callers must test data before use. The path is
// stored in the shared state before the open and stays there even if the open fails.
Session::Session(LPCSTR book, int steps, bool hourglass) : cursor_(hourglass) {
    prepare_code(code);
    if (!book) return;
    base = book_base(book);
    std::strncpy(lib().path, base.c_str(), sizeof lib().path - 1);
    data = D4OPEN(&code, base.c_str());
    if (!data) return;
    // A failed index open leaves index null without failing the session; select_tag then refuses,
    // while access by record number still works.
    if (steps & kIndex) index = I4OPEN(data, nullptr);
    if (steps & kMaps) load_maps(base, data);
}

// Closes on early returns, where the close result is lost. Call close directly when a failure must
// be reported.
Session::~Session() {
    if (data) close(0);
}

// The index goes before its table. A failed close replaces the result passed in, and a second call
// just returns its argument.
int16_t Session::close(int16_t result) {
    if (!data) return result;
    if (index) I4CLOSE(index);
    index = nullptr;
    int r = D4CLOSE(data);
    data = nullptr;
    return r < 0 ? int16_t(PB_ERR_CLOSE) : result;
}

// Moves to the 1-based place in the currently selected order. Place 3 is the top plus a skip of 2;
// place 1 needs no skip. An empty table or a place past the end gives false.
bool go_rank(DATA4* data, LONG position) {
    if (D4TOP(data) != 0 || D4EOF(data)) return false;
    if (position != 1 && D4SKIP(data, position - 1) != 0) return false;
    return !D4EOF(data);
}

// Leaves the current order untouched when it returns false.
bool select_tag(DATA4* data, INDEX4* index, LPCSTR tag) {
    if (!index || !tag) return false;
    TAG4* t = D4TAG(data, tag);
    if (!t) return false;
    D4TAG_SELECT(data, t);
    return true;
}

// A field of -1 reads the whole set; another value reads that member alone. Members without a
// mapped name or a matching table field keep their value, which is why get_entry_open resets the
// entry first.
void read_entry(DATA4* data, PhoneBookEntry& e, int16_t field, int16_t field_set) {
    for (int i = 0; i < PB_NUM_FIELDS; ++i) {
        if (field != -1 && i != field) continue;
        if (!in_field_set(i, field_set)) continue;
        std::string name = read_name(i);
        if (name.empty()) continue;
        FIELD4* f = D4FIELD(data, name.c_str());
        if (!f) continue;
        read_member(e, i, F4STR(f));
    }
    finish_read(e);
}

// Walks the table's columns, not the members, so columns that map to no member are left as they
// are. Column numbers start at 1.
void write_entry(DATA4* data, const PhoneBookEntry& e, int16_t field) {
    int n = D4NUM_FIELDS(data);
    for (int j = 1; j <= n; ++j) {
        int target = write_target(data, j);
        if (target < 0 || (field != -1 && target != field)) continue;
        F4ASSIGN(D4FIELD_J(data, j), write_member(e, target).c_str());
    }
}

// With a tag, position is a place in that tag's order; without one it is a record number. The
// entry is reset first, so a failed read does not leave old data in it.
int16_t get_entry_open(DATA4* data, INDEX4* index, LONG position, PhoneBookEntry& e, int16_t field,
                       LPCSTR tag, int16_t field_set) {
    reset_entry(e);
    if (tag) {
        if (!select_tag(data, index, tag)) return PB_ERR_NO_TAG;
        if (!go_rank(data, position)) return PB_ERR_NO_TAG;
    } else if (D4GO(data, position) != 0) {
        return PB_ERR_READ;
    }
    read_entry(data, e, field, field_set);
    return PB_OK;
}

int16_t set_entry_open(DATA4* data, INDEX4* index, LONG position, const PhoneBookEntry& e,
                       int16_t field, LPCSTR tag) {
    if (tag) {
        if (!select_tag(data, index, tag)) return PB_ERR_NO_TAG;
        // A place past the end is PB_ERR_WRITE here, whereas get_entry_open answers PB_ERR_NO_TAG
        // for the same position.
        if (!go_rank(data, position)) return PB_ERR_WRITE;
    } else if (D4GO(data, position) != 0) {
        return PB_ERR_WRITE;
    }
    write_entry(data, e, field);
    return PB_OK;
}

} // namespace ksbookdb
