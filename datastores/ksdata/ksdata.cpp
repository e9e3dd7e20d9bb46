// The table layer: descriptors, positioning, walks and binary searches over the dBASE kit.
#include "ksdata.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel.h"
#include "user.h"

namespace kestro::ksdata {
namespace {

// While set, it receives the message boxes of this layer in place of the system call.
MessageBoxHook g_hook;

// Far pointers of descriptors: 32-bit slot numbers (1-based) for host pointers.
std::vector<void*> g_slots;

// Takes the first empty slot before growing the table, so with slot 2 of 3 freed the next pointer
// gets number 2. A null pointer gets 0, which get_slot turns back into null. The same pointer
// stored twice gets two numbers, each to be freed by itself.
DFARPTR put_slot(void* p) {
    if (!p) return 0;
    for (size_t i = 0; i < g_slots.size(); ++i)
        if (!g_slots[i]) {
            g_slots[i] = p;
            return DFARPTR(i + 1);
        }
    g_slots.push_back(p);
    return DFARPTR(g_slots.size());
}

// Slots carry no type, so the caller must cast back to the type that was stored. Zero, freed and
// out-of-range numbers all give null.
void* get_slot(DFARPTR id) {
    return id && id <= g_slots.size() ? g_slots[id - 1] : nullptr;
}

// Only forgets the pointer; what it points to is left alone. The vector does not shrink, so the
// other numbers stay valid.
void free_slot(DFARPTR id) {
    if (id && id <= g_slots.size()) g_slots[id - 1] = nullptr;
}

// Kit settings filled once by DINITCODEBASE and then copied into each descriptor.
CODE4 g_template;
bool g_template_ready = false;
HINSTANCE g_instance = 0;

constexpr const char* kIndexCloseText =
    "A corrupted database index file is detected. A new index file will be generated when you "
    "perform the operation again.\n\nERR_KSDATA_I4CLOSE";

// The order is fixed: entry i is the text of message id 1000 + i, so index 14 belongs to id 1014.
// A new text goes at the end, together with a wider range in message_text.
constexpr const char* kTexts[] = {
    "ERR_KSDATA_D4APPEND",     "ERR_KSDATA_D4APPEND_START",
    "ERR_KSDATA_D4CLOSE",      "ERR_KSDATA_D4CREATE",
    "ERR_KSDATA_D4FIELD",      "ERR_KSDATA_D4GO",
    "ERR_KSDATA_D4OPEN",       "ERR_KSDATA_D4PACK",
    "ERR_KSDATA_D4READ",       "ERR_KSDATA_D4SKIP",
    "ERR_KSDATA_D4TAG",        "ERR_KSDATA_D4TOP",
    "ERR_KSDATA_D4UNLOCK_ALL", "ERR_KSDATA_I4OPEN",
    kIndexCloseText,           "ERR_KSDATA_I4CREATE",
    "ERR_KSDATA_NO_DATABASE",  "ERR_KSDATA_NO_INDEX_FILE",
    "ERR_KSDATA_D4INIT",       "CODEBASE was not initialized",
};

// The default reporter, used when a descriptor has none of its own. The kit's result is added only
// when it is not zero: id 1005 with result 5 reads "ERR_KSDATA_D4GO: Error Code 5".
int16_t CALLBACK error_proc(int16_t message, int16_t result, HINSTANCE, HWND owner) {
    std::string text = message_text(message);
    if (result != 0) {
        char code[32];
        std::snprintf(code, sizeof code, ": Error Code %d", result);
        text += code;
    }
    if (text.size() > 1023) text.resize(1023);
    message_box(owner, text.c_str(), nullptr, MB_ICONSTOP | MB_OK);
    return 0;
}

// Locks a descriptor for the length of one call, with the optional wait cursor.
class Frame {
  public:
    // A failed lock is shown directly, because the error reporter is stored in the descriptor that
    // could not be reached. Callers must test ok() before they use any other accessor.
    Frame(HGLOBAL handle, HWND owner) : handle_(handle), owner_(owner) {
        db_ = handle ? static_cast<DatabaseDescriptor*>(GlobalLock(handle)) : nullptr;
        if (!db_) {
            message_box(owner, "GlobalLock Error", nullptr, MB_OK);
            return;
        }
        if (db_->options & DBOPT_HOURGLASS) {
            old_cursor_ = SetCursor(LoadCursor(0, IDC_WAIT));
            cursor_set_ = true;
        }
    }
    ~Frame() { release(); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    bool ok() const { return db_ != nullptr; }
    DatabaseDescriptor* operator->() const { return db_; }
    DatabaseDescriptor* get() const { return db_; }
    DATA4* data() const { return static_cast<DATA4*>(get_slot(db_->table)); }
    INDEX4* index() const { return static_cast<INDEX4*>(get_slot(db_->index)); }

    // Reports a failure through the descriptor's error reporter and returns its id.
    int16_t fail(int16_t id, int kit_result) const {
        // The reporter's return value is ignored; the caller gets the id, so an export can report
        // and return in one statement.
        auto proc = reinterpret_cast<DbaseErrorProc>(get_slot(db_->errorProc));
        if (!proc) proc = error_proc;
        proc(id, int16_t(kit_result), g_instance, owner_);
        return id;
    }

    // Can be called early, as DCLOSEDATABASE does before it frees the block. Clearing db_ turns
    // the destructor's later call into a no-op, and the descriptor must not be touched through
    // this frame afterwards.
    void release() {
        if (!db_) return;
        if (cursor_set_) SetCursor(old_cursor_);
        GlobalUnlock(handle_);
        db_ = nullptr;
    }

  private:
    HGLOBAL handle_;
    HWND owner_;
    DatabaseDescriptor* db_ = nullptr;
    HCURSOR old_cursor_ = 0;
    bool cursor_set_ = false;
};

// The kit's settings live inside the descriptor itself, so the descriptor must outlast the table
// opened with them.
CODE4* settings_of(DatabaseDescriptor* db) {
    return reinterpret_cast<CODE4*>(db->kitSettings);
}

// Null when no callback was given; callers then skip the extraction and leave the target buffer as
// it was.
ExtractDbaseRecordProc extract_of(const Frame& f) {
    return reinterpret_cast<ExtractDbaseRecordProc>(get_slot(f->extractProc));
}
AssignDbaseRecordProc assign_of(const Frame& f) {
    return reinterpret_cast<AssignDbaseRecordProc>(get_slot(f->assignProc));
}

// Selects a tag by name; 0 or the reported failure.
int16_t select_tag(const Frame& f, LPCSTR tag) {
    // The index handle is only checked for presence. The tag itself is looked up through the
    // table.
    if (!f.index()) return f.fail(ERR_KSDATA_NO_INDEX_FILE, 0);
    TAG4* t = D4TAG(f.data(), tag);
    if (!t) return f.fail(ERR_KSDATA_D4TAG, 0);
    D4TAG_SELECT(f.data(), t);
    return 0;
}

// With a tag, pos is a rank in tag order counted from 1: rank 3 goes to the top and skips 2 rows.
// Without a tag it is the physical record number. Any non-zero kit result is reported as a
// failure, and callers touch the row only after a 0 from here.
int16_t position(const Frame& f, LONG pos, LPCSTR tag) {
    if (!f.data()) return f.fail(ERR_KSDATA_NO_DATABASE, 0);
    if (tag) {
        if (int16_t rc = select_tag(f, tag)) return rc;
        if (int rc = D4TOP(f.data())) return f.fail(ERR_KSDATA_D4TOP, rc);
        if (int rc = D4SKIP(f.data(), pos - 1)) return f.fail(ERR_KSDATA_D4SKIP, rc);
        return 0;
    }
    if (int rc = D4GO(f.data(), pos)) return f.fail(ERR_KSDATA_D4GO, rc);
    return 0;
}

// The field's text without trailing blanks, copied into the descriptor's record buffer.
const char* trimmed_field(const Frame& f, FIELD4* field) {
    char* out = reinterpret_cast<char*>(f->recordBuffer);
    const char* text = F4STR(field);
    // At most one byte less than the buffer is taken, which leaves room for the terminator. "SMITH
    // " becomes "SMITH" and an all-blank field becomes an empty string. The result points into the
    // shared buffer, so the next row overwrites it.
    size_t n = strnlen(text, sizeof f->recordBuffer - 1);
    while (n > 0 && text[n - 1] == ' ')
        --n;
    std::memcpy(out, text, n); // not padded to the buffer's end: a search copies many fields
    out[n] = 0;
    return out;
}

// Field number -1 asks for the whole record, the same convention DADDDATABASEENTRY uses with the
// assign callback.
void fill_buffer(const Frame& f) {
    if (auto extract = extract_of(f)) extract(f->recordBuffer, -1, f.data(), f->callbackText);
}

// One walk over all rows, in tag order or record order; `visit` returns non-zero to stop.
template <typename Visit> int16_t walk(const Frame& f, LPCSTR tag, LONG* count, Visit visit) {
    DATA4* d = f.data();
    // Visitors see n counted from 0, but it is raised before the loop ends, so a stop on the third
    // row gives a count of 3. A walk that is never stopped gives 0, which lets callers tell the
    // two apart.
    LONG n = 0;
    bool stopped = false;
    if (tag) {
        // The tag must be selected before D4TOP, which goes to the first row of the selected
        // order.
        if (int16_t rc = select_tag(f, tag)) return rc;
        D4TOP(d);
        while (!stopped && !D4EOF(d)) {
            stopped = visit(int16_t(D4DELETED(d) ? 1 : 0), n) != 0;
            ++n;
            // A non-zero skip ends the walk without a report, since running past the last row is
            // the normal way out. After a stop no skip is made, so the table stays on the row the
            // visitor chose.
            if (!stopped && D4SKIP(d, 1) != 0) break;
        }
    } else {
        // The total is read once, so rows appended by a visitor are not visited. Deleted rows are
        // visited too, with their flag set to 1.
        const LONG total = D4RECCOUNT(d);
        for (LONG rec = 1; rec <= total && !stopped; ++rec) {
            if (int rc = D4GO(d, rec)) {
                *count = 0;
                return f.fail(ERR_KSDATA_D4GO, rc);
            }
            stopped = visit(int16_t(D4DELETED(d) ? 1 : 0), n) != 0;
            ++n;
        }
    }
    *count = stopped ? n : 0;
    return 0;
}

// Needs the tag selected and its order to agree with the probe. A negative probe result means the
// key lies in a later row, a positive one in an earlier row. On a miss rank is left alone, so
// callers zero it first. Among equal rows the one hit first is returned, not necessarily the first
// in order.
template <typename Probe> int16_t bsearch_rows(const Frame& f, LONG* rank, Probe probe) {
    DATA4* d = f.data();
    // An empty table gives high 0 and the loop does not start. With 7 rows and the key at rank 6,
    // mid is 4, low becomes 5, and the next mid is 5 + (7 - 5) / 2 = 6.
    uint32_t low = 1, high = uint32_t(D4RECCOUNT(d));
    while (low <= high) {
        const uint32_t mid = low + (high - low) / 2;
        // A rank cannot be addressed directly, so each probe starts from the top and skips mid - 1
        // rows. This also makes it independent of where the previous probe left the table.
        D4TOP(d);
        if (mid > 1) D4SKIP(d, LONG(mid - 1));
        const int16_t c = probe(int16_t(D4DELETED(d) ? 1 : 0), LONG(mid));
        if (c < 0)
            low = mid + 1;
        else if (c > 0)
            high = mid - 1;
        else {
            *rank = LONG(mid);
            break;
        }
    }
    return 0;
}

} // namespace

void set_message_box_hook(MessageBoxHook hook) {
    g_hook = std::move(hook);
}

int message_box(HWND owner, const char* text, const char* caption, UINT style) {
    if (g_hook) return g_hook(owner, text, caption, style);
    return MessageBox(owner, text, caption, style);
}

const char* message_text(int16_t id) {
    // The bounds must match the 20 entries of kTexts. Other ids give an empty text instead of
    // reading outside the table.
    if (id >= 1000 && id <= 1019) return kTexts[id - 1000];
    return "";
}

} // namespace kestro::ksdata

using namespace kestro::ksdata;

// Callbacks are stored in descriptors as slot numbers, not addresses. Each number made here takes
// a slot until DFREEPROCINSTANCE gives it back.
EXPORT DFARPTR DMAKEPROCINSTANCE(FARPROC proc) {
    return put_slot(reinterpret_cast<void*>(proc));
}

// Free a number only once: after that the slot may already belong to another pointer.
EXPORT void DFREEPROCINSTANCE(DFARPTR proc) {
    free_slot(proc);
}

EXPORT DATA4* DGETTABLEHANDLE(const DatabaseDescriptor* db) {
    return db ? static_cast<DATA4*>(get_slot(db->table)) : nullptr;
}

EXPORT INDEX4* DGETINDEXHANDLE(const DatabaseDescriptor* db) {
    return db ? static_cast<INDEX4*>(get_slot(db->index)) : nullptr;
}

// Replaces only the slot. The old index is not closed here, so the caller must do that first if it
// is still open. A null index stores 0, and calls that name a tag then fail with
// ERR_KSDATA_NO_INDEX_FILE.
EXPORT void DSETINDEXHANDLE(DatabaseDescriptor* db, INDEX4* index) {
    if (!db) return;
    free_slot(db->index);
    db->index = put_slot(index);
}

// The template is set up on the first call only; each call then overwrites the caller's settings
// with a byte copy, so the target must hold a full CODE4.
EXPORT int16_t DINITCODEBASE(CODE4* settings) {
    if (!g_template_ready) {
        D4INIT(&g_template);
        // With the err flags off the kit returns these failures as results, and Frame::fail does
        // the reporting.
        g_template.errFieldName = 0;
        g_template.errGo = 0;
        g_template.errOpen = 0;
        g_template.errCreate = 0;
        g_template.errTagName = 0;
        g_template.readLock = 1;
        g_template.safety = 0;
        // One attempt means that a lock held by someone else fails at once instead of being waited
        // for.
        g_template.lockAttempts = 1;
        // Opening a table does not bring its index along, so the index is attached separately
        // through DSETINDEXHANDLE.
        g_template.autoOpen = 0;
        g_template.errSkip = 0;
        g_template_ready = true;
    }
    std::memcpy(settings, &g_template, sizeof(CODE4));
    return 0;
}

EXPORT int16_t DOPENDATABASE(LPCSTR path, HGLOBAL handle, HWND hwnd) {
    Frame f(handle, hwnd);
    if (!f.ok()) return ERR_GLOBALLOCK;
    // Any reporter set earlier is replaced by the default one, so a custom reporter has to be
    // installed after the open. In a new descriptor the number is 0 and nothing is freed.
    free_slot(f->errorProc);
    f->errorProc = put_slot(reinterpret_cast<void*>(&error_proc));
    DINITCODEBASE(settings_of(f.get()));
    std::string name = path ? path : "";
    const size_t dot = name.find_last_of('.');
    const size_t sep = name.find_last_of("\\/:");
    // Only a dot after the last separator starts an extension: C:\PB\DEF.DBF is opened as
    // C:\PB\DEF, while C:\PB.OLD\DEF stays whole.
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) name.resize(dot);
    DATA4* data = D4OPEN(settings_of(f.get()), name.c_str());
    if (!data) return f.fail(ERR_KSDATA_NO_DATABASE, 0);
    f->table = put_slot(data);
    return 0;
}

// Closes in a fixed order: pack, index, table, callback slots, memory. A kit failure returns
// before the memory is freed, so the handle still exists then.
EXPORT int16_t DCLOSEDATABASE(HGLOBAL handle, HWND hwnd) {
    Frame f(handle, hwnd);
    if (!f.ok()) return ERR_GLOBALLOCK;
    DATA4* data = f.data();
    if (f->packOnClose && data) {
        if (int rc = D4PACK(data)) return f.fail(ERR_KSDATA_D4PACK, rc);
    }
    if (INDEX4* index = f.index()) {
        // The kit lets go of the index handle whether or not it could write the file.
        const int rc = I4CLOSE(index);
        // Cleared before the result is checked, so a second close after a failure does not use the
        // released index handle again.
        free_slot(f->index);
        f->index = 0;
        if (rc != 0) {
            // The next open builds the index anew.
            std::string mdx = f->tablePath;
            // Only the three letters after the dot are replaced, so C:\pb\def.dbf leads to
            // C:\pb\def.mdx.
            const size_t dot = mdx.find_last_of('.');
            if (mdx.size() >= 4 && dot == mdx.size() - 4 &&
                kestro::ansi::compare(mdx.substr(dot + 1), "dbf", true) == 0)
                mdx.replace(dot + 1, 3, "mdx");
            else
                mdx += "mdx";
            kestro::dos::delete_file(mdx);
            return f.fail(ERR_KSDATA_I4CLOSE, rc);
        }
    }
    if (data) {
        if (int rc = D4CLOSE(data)) return f.fail(ERR_KSDATA_D4CLOSE, rc);
        free_slot(f->table);
        f->table = 0;
    }
    // The slot numbers are stored in the descriptor, so they must be given back while it is still
    // locked.
    free_slot(f->errorProc);
    free_slot(f->extractProc);
    free_slot(f->assignProc);
    // The block has to be unlocked before it is freed, and the frame's destructor would come too
    // late for that.
    f.release();
    // GlobalFree returns 0 on success and the handle on failure.
    if (GlobalFree(handle) != 0) {
        message_box(hwnd, "GlobalFree Error", nullptr, MB_OK);
        return ERR_GLOBALFREE;
    }
    return 0;
}

EXPORT int16_t DADDDATABASEENTRY(HGLOBAL handle, const void* record, HWND hwnd) {
    Frame f(handle, hwnd);
    if (!f.ok()) return ERR_GLOBALLOCK;
    DATA4* d = f.data();
    if (!d) return f.fail(ERR_KSDATA_NO_DATABASE, 0);
    if (D4APPEND_START(d, 0) != 0) return f.fail(ERR_KSDATA_D4APPEND_START, 1);
    // The assign callback must run between the start and the end of the append, while the new row
    // is being built.
    if (auto assign = assign_of(f)) assign(record, -1, d);
    if (int rc = D4APPEND(d)) return f.fail(ERR_KSDATA_D4APPEND, rc);
    // The added entry must count as live, so a deleted mark on the new row is taken off.
    if (D4DELETED(d)) D4RECALL(d);
    return 0;
}

EXPORT int16_t DDELETEDATABASEENTRY(HGLOBAL handle, LONG pos, LPCSTR tag, HWND hwnd) {
    Frame f(handle, hwnd);
    if (!f.ok()) return ERR_GLOBALLOCK;
    if (int16_t rc = position(f, pos, tag)) return rc;
    // Only marks the row. It keeps its record number and stays in the count until a pack; a row
    // already marked is a success as well.
    if (!D4DELETED(f.data())) D4DELETE(f.data());
    return 0;
}

// Field and record go to the extract callback unchanged, so their meaning is agreed between it and
// the caller. Without a callback the call succeeds and leaves record as it was.
EXPORT int16_t DGETDATABASEENTRY(HGLOBAL handle, LONG pos, void* record, int16_t field, LPCSTR tag,
                                 HWND hwnd) {
    Frame f(handle, hwnd);
    if (!f.ok()) return ERR_GLOBALLOCK;
    if (int16_t rc = position(f, pos, tag)) return rc;
    if (auto extract = extract_of(f)) extract(record, field, f.data(), f->callbackText);
    return 0;
}

EXPORT int16_t DSETDATABASEENTRY(HGLOBAL handle, LONG pos, const void* record, int16_t field,
                                 LPCSTR tag, HWND hwnd) {
    Frame f(handle, hwnd);
    if (!f.ok()) return ERR_GLOBALLOCK;
    if (int16_t rc = position(f, pos, tag)) return rc;
    // The callback changes the current row through the table handle; this call makes no write or
    // flush of its own.
    if (auto assign = assign_of(f)) assign(record, field, f.data());
    return 0;
}

// The pack's own result is returned (a failed pack is not success).
EXPORT int16_t DPACKDATABASE(HGLOBAL handle, HWND hwnd) {
    Frame f(handle, hwnd);
    if (!f.ok()) return ERR_GLOBALLOCK;
    if (!f.data()) return f.fail(ERR_KSDATA_NO_DATABASE, 0);
    const int rc = D4PACK(f.data());
    // Cleared even when the pack failed, so closing does not try it again.
    f->packOnClose = 0;
    if (rc != 0) return f.fail(ERR_KSDATA_D4PACK, rc);
    return 0;
}

EXPORT int16_t DGETDATABASETOTALENTRIES(HGLOBAL handle, LONG* count, HWND hwnd) {
    Frame f(handle, hwnd);
    if (!f.ok()) return ERR_GLOBALLOCK;
    if (!f.data()) return f.fail(ERR_KSDATA_NO_DATABASE, 0);
    *count = D4RECCOUNT(f.data());
    return 0;
}

EXPORT int16_t DUNLOCKALL(HGLOBAL handle, HWND hwnd) {
    Frame f(handle, hwnd);
    if (!f.ok()) return ERR_GLOBALLOCK;
    if (!f.data()) return f.fail(ERR_KSDATA_NO_DATABASE, 0);
    if (int rc = D4UNLOCK_ALL(f.data())) return f.fail(ERR_KSDATA_D4UNLOCK_ALL, rc);
    return 0;
}

EXPORT int16_t DSETCALLBACKDATA(HGLOBAL handle, LPCSTR text, HWND hwnd) {
    Frame f(handle, hwnd);
    if (!f.ok()) return ERR_GLOBALLOCK;
    std::strncpy(f->callbackText, text ? text : "", sizeof f->callbackText - 1);
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
    // Longer texts are cut.
    f->callbackText[sizeof f->callbackText - 1] = 0;
    return 0;
}

EXPORT int16_t DENUMWHOLEENTRIES(HGLOBAL handle, EnumDbaseRecordProc proc, LPCSTR tag, LPARAM data,
                                 LONG* count, HWND hwnd) {
    LONG dummy = 0;
    if (!count) count = &dummy;
    *count = 0;
    Frame f(handle, hwnd);
    if (!f.ok()) return ERR_GLOBALLOCK;
    if (!f.data()) return f.fail(ERR_KSDATA_NO_DATABASE, 0);
    // An empty table or a missing callback is a success, decided before the tag is selected, so a
    // bad tag goes unreported here.
    if (D4RECCOUNT(f.data()) == 0 || !proc) return 0;
    return walk(f, tag, count, [&](int16_t deleted, LONG n) {
        // The same buffer is filled again for each row, so a callback that wants to keep a record
        // must copy it.
        fill_buffer(f);
        return proc(f->recordBuffer, deleted, data, n);
    });
}

EXPORT int16_t DENUMENTRIES(HGLOBAL handle, EnumDbaseFieldProc proc, LPCSTR tag, LPCSTR field_name,
                            LPARAM data, LONG* count, HWND hwnd) {
    LONG dummy = 0;
    if (!count) count = &dummy;
    *count = 0;
    Frame f(handle, hwnd);
    if (!f.ok()) return ERR_GLOBALLOCK;
    if (!f.data()) return f.fail(ERR_KSDATA_NO_DATABASE, 0);
    // Looked up once for all rows, and before the empty-table test, so a wrong field name is
    // reported even when there are no rows.
    FIELD4* field = D4FIELD(f.data(), field_name);
    if (!field) return f.fail(ERR_KSDATA_D4FIELD, 0);
    if (D4RECCOUNT(f.data()) == 0 || !proc) return 0;
    return walk(f, tag, count, [&](int16_t deleted, LONG n) {
        return proc(trimmed_field(f, field), deleted, data, n);
    });
}

EXPORT int16_t DBINARYSEARCHWHOLEENTRIES(HGLOBAL handle, CompareDbaseRecordProc proc, LPCSTR tag,
                                         LPARAM key, LONG* rank, HWND hwnd) {
    *rank = 0;
    Frame f(handle, hwnd);
    if (!f.ok()) return ERR_GLOBALLOCK;
    if (!f.data()) return f.fail(ERR_KSDATA_NO_DATABASE, 0);
    // Looks like a key that was not found: result 0 with rank 0. Callers must read the rank, not
    // just the result.
    if (!tag || !proc) return 0;
    if (int16_t rc = select_tag(f, tag)) return rc;
    return bsearch_rows(f, rank, [&](int16_t deleted, LONG mid) {
        fill_buffer(f);
        return proc(f->recordBuffer, deleted, key, mid);
    });
}

// The rank counts from 1 in tag order, so it can be passed as pos to DGETDATABASEENTRY with the
// same tag.
EXPORT int16_t DBINARYSEARCHENTRIES(HGLOBAL handle, CompareDbaseFieldProc proc, LPCSTR tag,
                                    LPCSTR field_name, LPARAM key, LONG* rank, HWND hwnd) {
    *rank = 0;
    Frame f(handle, hwnd);
    if (!f.ok()) return ERR_GLOBALLOCK;
    if (!f.data()) return f.fail(ERR_KSDATA_NO_DATABASE, 0);
    if (!tag || !proc) return 0;
    FIELD4* field = D4FIELD(f.data(), field_name);
    if (!field) return f.fail(ERR_KSDATA_D4FIELD, 0);
    if (int16_t rc = select_tag(f, tag)) return rc;
    return bsearch_rows(f, rank, [&](int16_t deleted, LONG mid) {
        return proc(trimmed_field(f, field), deleted, key, mid);
    });
}

EXPORT int16_t DGETKSDATAVERSION(void) {
    return int16_t(KSDATA_VERSION);
}

namespace kestro::ksdata {

// Sets out only on success. The caller then owns the handle and gives it back through
// DCLOSEDATABASE.
int16_t open_descriptor(LPCSTR path, LPCSTR callback_text, FARPROC extract, FARPROC assign,
                        HINSTANCE instance, HWND hwnd, HGLOBAL* out) {
    *out = 0;
    // Fixed memory keeps its address between locks, which matters because the kit is given a
    // pointer to the settings inside it. Zeroed memory makes all slot numbers 0, meaning no
    // pointer.
    HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(DatabaseDescriptor));
    if (!h) {
        message_box(hwnd, "GlobalAlloc Error", nullptr, MB_OK);
        return ERR_GLOBALALLOC;
    }
    auto* db = static_cast<DatabaseDescriptor*>(GlobalLock(h));
    if (!db) {
        message_box(hwnd, "GlobalLock Error", nullptr, MB_OK);
        GlobalFree(h);
        return ERR_GLOBALLOCK;
    }
    db->instance = instance;
    lstrcpyn(db->callbackText, callback_text ? callback_text : "", sizeof db->callbackText);
    // DCLOSEDATABASE later derives the index file name from this copy.
    lstrcpyn(db->tablePath, path ? path : "", sizeof db->tablePath);
    db->packOnClose = 0;
    db->extractProc = DMAKEPROCINSTANCE(extract);
    db->assignProc = DMAKEPROCINSTANCE(assign);
    GlobalUnlock(h);
    if (int16_t rc = DOPENDATABASE(path, h, hwnd)) {
        // Not handed out: give its memory and slots back.
        db = static_cast<DatabaseDescriptor*>(GlobalLock(h));
        // The error slot was filled by DOPENDATABASE and must go back as well; if it was never
        // reached, its number is 0 and the call does nothing.
        DFREEPROCINSTANCE(db->extractProc);
        DFREEPROCINSTANCE(db->assignProc);
        DFREEPROCINSTANCE(db->errorProc);
        GlobalUnlock(h);
        GlobalFree(h);
        return rc;
    }
    *out = h;
    return 0;
}

} // namespace kestro::ksdata
