// Entry access: the open-per-call operations and the handle interface.
#include "internal.h"

#include "kernel.h"
#include "user.h"

#include <cstring>
#include <vector>

using namespace ksbookdb;

// Serves phone book entries in two ways: by opening and closing the table within a call, or by
// keeping it open behind a global memory handle. The per-call functions that work on existing
// entries build a Session, stop with PB_ERR_OPEN when it did not open, and hand their result to
// its close, which may turn it into a close error. The handle functions lock a HandleBlock, work
// on the table and index in it and unlock it before they return. Both ways share get_entry_open
// and set_entry_open. A handle comes from OPENPHONEBOOK and is used up by CLOSEPHONEBOOK.
EXPORT int16_t OPENPHONEBOOKINTERFACE(DWORD flags) {
    lib().flags = flags;
    return 0;
}

// Drops the cached field maps and nothing else: a table held by a handle stays open until
// CLOSEPHONEBOOK gets that handle.
EXPORT int16_t CLOSEPHONEBOOKINTERFACE() {
    lib().maps.forget();
    return 0;
}

// Error codes map to string resources at an offset of 299, so code 1 shows string 300. The null
// caption gives the system's default error title.
EXPORT void SHOWPHONEBOOKERRORMESSAGE(HWND owner, int16_t code) {
    if (code == 0) return;
    std::string t = text(UINT(code + 299));
    MessageBox(owner, t.substr(0, 1024).c_str(), nullptr, MB_OK);
}

EXPORT int16_t GETKSBOOKDBVERSION() {
    return 256;
}

// The CODE4 lives on the stack, so the new table has to be closed before the function returns.
// PB_ERR_CLOSE means that creation worked but closing did not.
EXPORT PhoneBookResult CREATEPHONEBOOK(LPCSTR book) {
    CursorGuard cursor(true);
    if (!book) return PB_ERR_CREATE;
    CODE4 code;
    prepare_code(code);
    DATA4* data = D4CREATE(&code, book_base(book).c_str(), create_fields(), kStandardTags);
    if (!data) return PB_ERR_CREATE;
    return D4CLOSE(data) < 0 ? PB_ERR_CLOSE : PB_OK;
}

EXPORT PhoneBookResult ADDPHONEBOOKENTRY(LPCSTR book, const PhoneBookEntry* entry) {
    Session s(book, Session::kAll);
    if (!s.opened()) return PB_ERR_OPEN;
    if (!entry || D4APPEND_START(s.data, 0) != 0) return s.close(PB_ERR_APPEND);
    // The fields are filled between D4APPEND_START and D4APPEND; the new record joins the table
    // only with the second call.
    write_entry(s.data, *entry, -1);
    return s.close(D4APPEND(s.data) != 0 ? PB_ERR_APPEND : PB_OK);
}

EXPORT PhoneBookResult DELETEPHONEBOOKENTRY(LPCSTR book, LONG position, LPCSTR tag) {
    Session s(book, Session::kAll);
    if (!s.opened()) return PB_ERR_OPEN;
    // With a tag, position is a rank in that tag's order; without one it is a record number.
    // Position 3 is thus either the third entry in sorted order or record 3 of the table.
    if (tag) {
        if (!select_tag(s.data, s.index, tag) || !go_rank(s.data, position))
            return s.close(PB_ERR_NO_TAG);
    } else if (D4GO(s.data, position) != 0) {
        return s.close(PB_ERR_DELETE);
    }
    // This only marks the record as deleted. It keeps its place, and other record numbers stay the
    // same, until PACKPHONEBOOK runs.
    D4DELETE(s.data);
    return s.close(PB_OK);
}

EXPORT PhoneBookResult GETPHONEBOOKENTRY(LPCSTR book, LONG position, PhoneBookEntry* entry,
                                         LPCSTR tag) {
    Session s(book, Session::kAll);
    if (!s.opened()) return PB_ERR_OPEN;
    if (!entry) return s.close(PB_ERR_READ);
    // A foreign table is not read by tag: dropping the tag makes position a plain record number
    // for the D4GO below.
    if (tag && !ISOURPHONEBOOK(book)) tag = nullptr;
    template_entry(*entry);
    if (tag) {
        if (!select_tag(s.data, s.index, tag) || !go_rank(s.data, position))
            return s.close(PB_ERR_NO_TAG);
    } else if (D4GO(s.data, position) != 0) {
        return s.close(PB_ERR_READ);
    }
    read_entry(s.data, *entry, -1, PB_FIELDSET_ALL);
    return s.close(PB_OK);
}

EXPORT PhoneBookResult NEWGETPHONEBOOKENTRY(LPCSTR book, LONG position, PhoneBookEntry* entry,
                                            int16_t field, LPCSTR tag, int16_t field_set) {
    // The false turns the hourglass off, the same argument that count_records passes by name.
    Session s(book, Session::kAll, false);
    if (!s.opened()) return PB_ERR_OPEN;
    if (!entry) return s.close(PB_ERR_READ);
    return s.close(get_entry_open(s.data, s.index, position, *entry, field, tag, field_set));
}

EXPORT PhoneBookResult SETPHONEBOOKENTRY(LPCSTR book, LONG position, const PhoneBookEntry* entry,
                                         int16_t field, LPCSTR tag) {
    Session s(book, Session::kAll);
    if (!s.opened()) return PB_ERR_OPEN;
    if (!entry) return s.close(PB_ERR_WRITE);
    return s.close(set_entry_open(s.data, s.index, position, *entry, field, tag));
}

// A standard book is searched through its RecordId tag, a foreign one record by record. Both need
// an exact match, case included, for PB_OK. After a miss in a standard book, *record may still
// receive the last record looked at, so callers must test the result first.
EXPORT PhoneBookResult FINDPHONEBOOKENTRYNAME(LPCSTR book, LPCSTR record_id, LPLONG record) {
    Session s(book, Session::kAll);
    if (!s.opened()) return PB_ERR_OPEN;
    if (!record_id) return s.close(PB_ERR_SEEK);
    std::string id(record_id, strnlen(record_id, 1024));
    LONG found = 0;
    TagSet tags = rebuilt_tags();
    bool standard = ISOURPHONEBOOK(book);
    // A standard book without an index gets one here, because the seek below depends on the
    // RecordId tag.
    if (!s.index && standard) {
        auto info = tags.info();
        s.index = I4CREATE(s.data, nullptr, info.data());
    }
    int16_t result = PB_ERR_SEEK;
    if (standard) {
        if (!select_tag(s.data, s.index, "RecordId")) return s.close(PB_ERR_NO_TAG);
        std::string key = id;
        // The seek key is at least 8 characters long and upper case in its first 8: "ab1" becomes
        // "AB1" and five blanks. The padding also keeps AnsiUpperBuff, which is told to change 8
        // characters, inside the string.
        if (key.size() < 8) key.append(8 - key.size(), ' ');
        AnsiUpperBuff(key.data(), 8);
        FIELD4* f = D4FIELD(s.data, "PB_RECID");
        if (f && D4SEEK(s.data, key.c_str()) == 0) {
            // Ids that differ only in case share one key and stand next to each other. Looking for
            // "ab1" with "AB1" stored first, the loop passes "AB1" because it is equal apart from
            // case, and stops with PB_OK at "ab1". The first id that differs otherwise ends the
            // search.
            while (!D4EOF(s.data)) {
                found = D4RECNO(s.data);
                std::string stored = trim_right(F4STR(f));
                if (lstrcmpi(stored.c_str(), id.c_str()) != 0) break;
                if (stored == id) {
                    result = PB_OK;
                    break;
                }
                if (D4SKIP(s.data, 1) != 0) break;
            }
        }
    } else {
        // Field 0 is the record id; for a foreign table its real name comes from the field map.
        // Without a mapped name or such a field there is nothing to compare, hence PB_ERR_NO_TAG.
        std::string name = read_name(0);
        FIELD4* f = name.empty() ? nullptr : D4FIELD(s.data, name.c_str());
        if (!f) return s.close(PB_ERR_NO_TAG);
        // Record numbers start at 1. The first exact match wins.
        for (LONG r = 1, n = D4RECCOUNT(s.data); r <= n; ++r) {
            if (D4GO(s.data, r) != 0) break;
            if (trim_right(F4STR(f)) == id) {
                found = r;
                result = PB_OK;
                break;
            }
        }
    }
    if (record && (result == PB_OK || found)) *record = found;
    return s.close(result);
}

// Looks for the id, then overwrites the entry found or appends a new one after PB_ERR_SEEK. Other
// search errors go back to the caller without a message, while a failed write or append is also
// shown.
EXPORT PhoneBookResult SAVEPHONEBOOKENTRY(LPCSTR book, LPCSTR record_id,
                                          const PhoneBookEntry* entry, int16_t ask) {
    if (!book || !record_id || !entry) return PB_ERR_INVALID_PARAMETERS;
    // A message box lets other programs run: keep our own copies of what the call needs.
    std::string path(book, strnlen(book, 1024)), id(record_id, strnlen(record_id, 1024));
    PhoneBookEntry copy = *entry;
    LONG record = 0;
    int16_t r = FINDPHONEBOOKENTRYNAME(path.c_str(), id.c_str(), &record);
    if (r == PB_OK) {
        if (ask) {
            char question[1100];
            wsprintf(question, text(102).c_str(), id.c_str());
            // Answering No returns 0 and leaves the stored entry as it was.
            if (MessageBox(GetFocus(), question, text(200).c_str(), MB_YESNO) == IDNO) return 0;
        }
        // The search returned a record number, not a rank, so the tag has to be null here.
        r = SETPHONEBOOKENTRY(path.c_str(), record, &copy, -1, nullptr);
    } else if (r == PB_ERR_SEEK) {
        r = ADDPHONEBOOKENTRY(path.c_str(), &copy);
    } else {
        return r;
    }
    if (r) SHOWPHONEBOOKERRORMESSAGE(GetFocus(), r);
    return r;
}

namespace {

// The count includes records marked as deleted, until the book is packed. A null count pointer
// still opens and closes the table.
PhoneBookResult count_records(LPCSTR book, LPLONG count, bool hourglass) {
    Session s(book, Session::kTable, hourglass);
    if (!s.opened()) return PB_ERR_OPEN;
    if (count) *count = D4RECCOUNT(s.data);
    return s.close(PB_OK);
}

} // namespace

EXPORT PhoneBookResult GETNUMPHONEBOOKENTRIES(LPCSTR book, LPLONG count) {
    return count_records(book, count, false);
}

EXPORT PhoneBookResult GETDBTOTALENTRIES(LPCSTR book, LPLONG count) {
    return count_records(book, count, true);
}

EXPORT PhoneBookResult PACKPHONEBOOK(LPCSTR book) {
    Session s(book, Session::kAll);
    if (!s.opened()) return PB_ERR_OPEN;
    D4PACK(s.data);
    return s.close(PB_OK);
}

// A null tag asks for RecordId. The answer 0 also covers a table that did not open or did not
// close properly.
EXPORT int16_t ISTAGAVAILABLE(LPCSTR book, LPCSTR tag) {
    Session s(book, Session::kIndex);
    if (!s.opened()) return 0;
    int16_t found = s.index && D4TAG(s.data, tag ? tag : "RecordId") ? 1 : 0;
    return s.close(found) == PB_ERR_CLOSE ? 0 : found;
}

// Rebuilds the index with its present tags plus the standard ones it lacks: the definitions are
// collected, the old index is closed, and a new one is created from the joint list.
EXPORT PhoneBookResult ADDTAGS(LPCSTR book) {
    Session s(book, Session::kAll);
    if (!s.opened()) return PB_ERR_OPEN;
    TagSet rebuilt = rebuilt_tags();
    struct Tag {
        // These are copies on purpose: the tag's own strings belong to the open index, which is
        // closed before the new one is created.
        std::string name, expr, filter;
        int16_t unique;
        uint16_t descending;
    };
    std::vector<Tag> tags;
    if (s.index)
        for (TAG4* t = D4TAG_NEXT(s.data, nullptr); t; t = D4TAG_NEXT(s.data, t)) {
            EXPR4* filter = T4FILTER(t);
            tags.push_back({T4ALIAS(t), E4SOURCE(T4EXPR(t)), filter ? E4SOURCE(filter) : "",
                            int16_t(T4UNIQUE(t)), uint16_t(T4DESCENDING(t))});
        }
    // A tag of the standard names already held keeps its own definition.
    for (int i = 0; i < PB_NUM_TAGS; ++i) {
        bool held = false;
        for (auto& t : tags)
            held = held || lstrcmpi(t.name.c_str(), kStandardTags[i].name) == 0;
        if (!held)
            tags.push_back({kStandardTags[i].name, rebuilt.expressions[size_t(i)], "", 0, 0});
    }
    // The old index must be closed before I4CREATE makes the table's index again. Clearing the
    // pointer keeps the session from using a closed index.
    if (s.index) I4CLOSE(s.index);
    s.index = nullptr;
    if (!ISOURPHONEBOOK(book)) return s.close(PB_OK);
    std::vector<TAG4INFO> info;
    // The info entries point into the strings of tags, so tags must stay unchanged until I4CREATE
    // has returned.
    for (auto& t : tags)
        info.push_back({t.name.c_str(), t.expr.c_str(),
                        t.filter.empty() ? nullptr : t.filter.c_str(), t.unique, t.descending});
    // The entry of nulls marks the end of the list for I4CREATE.
    info.push_back({nullptr, nullptr, nullptr, 0, 0});
    s.index = I4CREATE(s.data, nullptr, info.data());
    return s.close(s.index ? PB_OK : PB_ERR_CREATE_INDEX);
}

// ---- the handle interface ----

namespace {

// The table is opened against the CODE4 in the same block, so the block may be freed only after
// the table is closed.
struct HandleBlock {
    CODE4 code;
    DATA4* data;
    INDEX4* index;
};

void memory_message(HWND owner, const char* what) {
    MessageBox(owner, what, nullptr, MB_OK);
}

// Locks the block of a handle; null after the lock message.
HandleBlock* lock_block(PhoneBookHandle h, HWND owner) {
    auto* b = static_cast<HandleBlock*>(h ? GlobalLock(h) : nullptr);
    if (!b) memory_message(owner, "GlobalLock Error");
    return b;
}

} // namespace

EXPORT uint16_t OPENPHONEBOOK(LPCSTR book, PhoneBookHandle* handle, HWND owner) {
    if (handle) *handle = 0;
    CursorGuard cursor(true);
    // GHND fills the block with zeros, so data and index are null before anything is opened.
    HGLOBAL h = GlobalAlloc(GHND, sizeof(HandleBlock));
    if (!h) {
        memory_message(owner, "GlobalAlloc Error");
        return PB_ERR_GLOBALALLOC;
    }
    auto* b = static_cast<HandleBlock*>(GlobalLock(h));
    if (!b) {
        memory_message(owner, "GlobalLock Error");
        GlobalFree(h);
        return PB_ERR_GLOBALLOCK;
    }
    prepare_code(b->code);
    std::string base = book ? book_base(book) : std::string();
    b->data = book ? D4OPEN(&b->code, base.c_str()) : nullptr;
    // Without a place to put the handle the caller could never close the table, so a null handle
    // is treated as a failed open and everything is released.
    if (!b->data || !handle) {
        if (b->data) D4CLOSE(b->data);
        GlobalUnlock(h);
        GlobalFree(h);
        return PB_ERR_OPEN;
    }
    // The index may be missing: a null pointer is accepted here and tested again in
    // CLOSEPHONEBOOK.
    b->index = I4OPEN(b->data, nullptr);
    load_maps(base, b->data);
    *handle = h;
    GlobalUnlock(h);
    return PB_OK;
}

EXPORT uint16_t CLOSEPHONEBOOK(PhoneBookHandle h, HWND owner) {
    HandleBlock* b = lock_block(h, owner);
    if (!b) return PB_ERR_GLOBALLOCK;
    // The order is index, table, then memory, since each depends on the next.
    if (b->index) I4CLOSE(b->index);
    int r = b->data ? D4CLOSE(b->data) : 0;
    GlobalUnlock(h);
    // GlobalFree returns 0 on success. If it fails, PB_ERR_GLOBALFREE takes precedence over a
    // failed table close.
    if (GlobalFree(h) != 0) {
        memory_message(owner, "GlobalFree Error");
        return PB_ERR_GLOBALFREE;
    }
    return r < 0 ? PB_ERR_CLOSE : PB_OK;
}

EXPORT uint16_t SETPHONEBOOKENTRYEXT(PhoneBookHandle h, LONG position, const PhoneBookEntry* entry,
                                     int16_t field, LPCSTR tag, HWND owner) {
    HandleBlock* b = lock_block(h, owner);
    if (!b) return PB_ERR_GLOBALLOCK;
    // A null entry gives PB_ERR_WRITE instead of returning early, so the block is unlocked on that
    // path too.
    uint16_t r = entry ? uint16_t(set_entry_open(b->data, b->index, position, *entry, field, tag))
                       : uint16_t(PB_ERR_WRITE);
    GlobalUnlock(h);
    return r;
}

EXPORT uint16_t NEWGETPHONEBOOKENTRYEXT(PhoneBookHandle h, LONG position, PhoneBookEntry* entry,
                                        int16_t field, LPCSTR tag, int16_t field_set, HWND owner) {
    HandleBlock* b = lock_block(h, owner);
    if (!b) return PB_ERR_GLOBALLOCK;
    uint16_t r =
        entry ? uint16_t(get_entry_open(b->data, b->index, position, *entry, field, tag, field_set))
              : uint16_t(PB_ERR_READ);
    GlobalUnlock(h);
    return r;
}
