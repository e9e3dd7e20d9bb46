// Library data of KSDOCDB: the document directory, caches and counters, the record access
// routines, the library start and the assertion box.
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.h"
#include "kernel.h"
#include "kscore.h"
#include "task.h"
#include "user.h"

#include "ksimgio.h"

namespace kestro::docdb {
namespace {

// Routes single-row access to the document and page-file tables through one template, which
// answers labelled reads from a record cache where it can. Otherwise it opens the table, turns the
// label into a row position, carries out the operation and brings the cache into line. Caches,
// label counters and the load flag share one static object. The library start creates missing
// tables and fills both caches with the last rows, and the exit function resets that object so
// that a later start reads the tables again.
Shared& shared_data() {
    static Shared s;
    return s;
}

// Takes the search text to the callback and brings back the deleted mark of the row that matched.
// Ten digits and the terminator fit any 32-bit label.
struct LabelKey {
    char text[12];
    int16_t deleted;
};

int16_t CALLBACK find_label(const char* text, int16_t deleted, LPARAM key, LONG rank) {
    auto* k = reinterpret_cast<LabelKey*>(key);
    const int16_t c = BINARYSEARCHFINDLABEL(text, deleted, reinterpret_cast<LPARAM>(k->text), rank);
    if (c == 0) k->deleted = deleted;
    return c;
}

// Position of the label's row in "Label+" order (0: none) and whether it is marked deleted.
int16_t search_label(const Table& t, DWORD label, LONG* found, bool* deleted, HWND hwnd) {
    LabelKey key{};
    // Padding to ten characters makes text order equal number order: 42 gets eight leading spaces
    // and so sorts before 100, which gets seven.
    std::snprintf(key.text, sizeof key.text, "%10lu", static_cast<unsigned long>(label));
    const int16_t rc = DBINARYSEARCHENTRIES(t.get(), find_label, "Label+", "LABEL",
                                            reinterpret_cast<LPARAM>(&key), found, hwnd);
    *deleted = key.deleted != 0;
    return rc;
}

// Looks at the row the table stands on, so it has to follow directly after the read of that row.
// If the descriptor cannot be locked, the row counts as live.
bool current_row_deleted(const Table& t) {
    auto* db = static_cast<DatabaseDescriptor*>(GlobalLock(t.get()));
    if (!db) return false;
    DATA4* d = DGETTABLEHANDLE(db);
    const bool deleted = d && D4DELETED(d);
    GlobalUnlock(t.get());
    return deleted;
}

// The label selects the row unless it is kPositional; then position and tag do. With
// search_on_add, Add first looks for the label and refuses it if a row is found, even one marked
// deleted.
template <typename Record, typename Cache>
int16_t access(Op op, Record* rec, DWORD label, LONG position, LPCSTR tag, HWND hwnd, bool* removed,
               Cache& cache, int16_t (*open)(Table&, HWND), bool search_on_add) {
    // Set before the cache lookup, because a hit returns without opening the table.
    if (removed) *removed = false;
    const bool labelled = label != kPositional;
    if (labelled && op == Op::Read)
        if (const Record* c = cache.find(label)) {
            *rec = *c;
            return 0;
        }
    Table t;
    if (int16_t rc = open(t, hwnd)) return rc;
    LONG found = position;
    bool deleted = false;
    if (labelled && (op != Op::Add || search_on_add)) {
        // The position found is a rank in Label+ order, so the operation must use that tag
        // whatever the caller passed.
        tag = "Label+";
        if (int16_t rc = search_label(t, label, &found, &deleted, hwnd)) return rc;
    }
    int16_t result = FAXDOC_NOT_FOUND;
    switch (op) {
    case Op::Add:
        if (labelled && search_on_add && found != 0) break; // the label has a row already
        result = DADDDATABASEENTRY(t.get(), rec, hwnd);
        if (result == 0) cache.put(*rec);
        break;
    case Op::Delete:
        if (found == 0) break;
        result = DDELETEDATABASEENTRY(t.get(), found, tag, hwnd);
        // A positional delete learns the label only from rec, so the caller must pass the record
        // of that very row or a stale copy stays cached.
        if (result == 0) cache.remove(labelled ? label : label_of(*rec));
        break;
    case Op::Read:
        if (found == 0) break;
        result = DGETDATABASEENTRY(t.get(), found, rec, -1, tag, hwnd);
        if (result == 0) {
            // A labelled read got the mark from the search; a positional one has to ask the row
            // just read.
            if (!labelled) deleted = current_row_deleted(t);
            // Rows of removed records are not cached, so that their state is always read.
            if (!deleted) cache.put_unless_cached(*rec);
        }
        break;
    case Op::Write:
        if (found == 0) break;
        result = DSETDATABASEENTRY(t.get(), found, rec, -1, tag, hwnd);
        // Updates a copy that is already cached and adds none, so writing a row outside the cache
        // pushes nothing out.
        if (result == 0) cache.refresh(*rec);
        break;
    }
    if (removed) *removed = deleted;
    // An error of the operation outranks one of the close, but a failed close still turns success
    // into an error.
    const int16_t close_rc = t.close(hwnd);
    return result == 0 ? close_rc : result;
}

} // namespace

Shared& shared() {
    return shared_data();
}

// Replaces the whole object, so install mode and the loaded flag are reset along with the caches
// and counters.
void reset_shared() {
    shared_data() = Shared{};
}

std::string doc_dir() {
    char buf[80] = {};
    GETKSPROFILEITEM(buf, ProfileItemId(offsetof(ProgramProfile, DocPath)), sizeof buf);
    // Ends the text even when the item fills the whole buffer.
    buf[sizeof buf - 1] = 0;
    return buf;
}

std::string doc_file(const std::string& name) {
    std::string dir = doc_dir();
    while (!dir.empty() && dir.back() == '\\')
        dir.pop_back();
    return dir + "\\" + name;
}

std::string overflow_file(DWORD label) {
    return doc_file(std::to_string(label) + ".dbf");
}

void check(bool ok, const char* expression, const char* file, int line) {
    if (ok) return;
    char text[512];
    std::snprintf(text, sizeof text, "Expression %s, File %s, Line %d\n", expression, file, line);
    kestro::ksdata::message_box(0, text, "ASSERTION FAILED", MB_TASKMODAL | MB_ICONSTOP);
    // Ends the calling program's task; the desktop goes on.
    throw kestro::task::Killed{};
}

// Filled with the defaults on first use. Callers get a reference, so functions assigned to it stay
// in force for later calls.
ImageOps& image_ops() {
    static ImageOps ops = default_image_ops();
    return ops;
}

ImageOps default_image_ops() {
    ImageOps o;
    o.page_count = [](const std::string& path, int16_t type) {
        FaxFileInfo info{};
        FAXFILEHANDLE h = OPENFAXFILE(path.c_str(), FAXOPEN_READ, &info, type);
        if (!h) return -1;
        CLOSEFAXFILE(h, type);
        return int(info.page_count);
    };
    o.make_thumbnail = [](const std::string& image, const std::string& thumb, int16_t type) {
        return FAX2TNVFILE(image.c_str(), thumb.c_str(), type);
    };
    o.compress = [](const std::string& path, int16_t implode) {
        return COMPRESSFAXFILE(path.c_str(), nullptr, implode);
    };
    return o;
}

// Tests by opening, so a file that exists but cannot be opened for reading counts as missing.
bool file_readable(const std::string& path) {
    HFILE f = _lopen(path.c_str(), READ);
    if (f == HFILE_ERROR) return false;
    _lclose(f);
    return true;
}

// An existing target is truncated. After a failed read or write the target may be left partly
// written.
bool copy_file(const std::string& from, const std::string& to) {
    HFILE in = _lopen(from.c_str(), READ);
    if (in == HFILE_ERROR) return false;
    HFILE out = _lcreat(to.c_str(), 0);
    if (out == HFILE_ERROR) {
        _lclose(in);
        return false;
    }
    // Static storage keeps the 32000 bytes off the stack; the buffer is shared by all calls, so
    // two copies must not overlap.
    static char block[32000];
    bool ok = true;
    for (;;) {
        const UINT n = _lread(in, block, sizeof block);
        if (n == UINT(-1)) {
            ok = false;
            break;
        }
        if (n == 0) break;
        // A short write, as on a full disk, counts as a failure.
        if (_lwrite(out, block, n) != n) {
            ok = false;
            break;
        }
    }
    _lclose(in);
    _lclose(out);
    return ok;
}

// Adds without searching for the label first, so the caller has to supply a fresh one.
int16_t access_doc(Op op, FaxDocRecord* rec, DWORD label, LONG position, LPCSTR tag, HWND hwnd,
                   bool* removed) {
    return access(op, rec, label, position, tag, hwnd, removed, shared().docs, open_doc_table,
                  false);
}

// Adds only if the label has no row yet; otherwise the result is FAXDOC_NOT_FOUND and the table
// stays as it was.
int16_t access_ksx(Op op, KsxDocRecord* rec, DWORD label, LONG position, LPCSTR tag, HWND hwnd,
                   bool* removed) {
    return access(op, rec, label, position, tag, hwnd, removed, shared().ksx, open_ksx_table, true);
}

namespace {

template <typename Record, typename Cache>
int16_t fill_cache(Cache& cache, int16_t (*open)(Table&, HWND)) {
    Table t;
    if (int16_t rc = open(t, 0)) return rc;
    LONG n = 0;
    if (int16_t rc = DGETDATABASETOTALENTRIES(t.get(), &n, 0)) return rc;
    // Reads only as many rows from the end as the cache holds: with a size of 10 and 25 rows,
    // positions 16 to 25. Going upwards leaves the highest labels as the newest entries.
    for (LONG pos = (n > FAXDOC_CACHE_SIZE ? n - FAXDOC_CACHE_SIZE : 0) + 1; pos <= n; ++pos) {
        Record r{};
        if (int16_t rc = DGETDATABASEENTRY(t.get(), pos, &r, -1, "Label+", 0)) return rc;
        if (!current_row_deleted(t)) cache.put(r);
    }
    return t.close();
}

} // namespace

} // namespace kestro::docdb

using namespace kestro::docdb;

EXPORT int KSDOCDBLIBMAIN(HINSTANCE instance, LPSTR) {
    Shared& s = shared();
    // A repeated start keeps the caches and counters already in use.
    if (s.loaded) return 1;
    int16_t rc = 0;
    const std::string ksx = doc_file("ksxdoc.dbf");
    const std::string fax = doc_file("faxdoc.dbf");
    if (!file_readable(ksx)) rc = CREATEKSXDOCDBASE(ksx.c_str());
    if (rc == 0 && !file_readable(fax)) CREATEFAXDOCDBASE(fax.c_str());
    if (rc == 0) rc = fill_cache<FaxDocRecord>(s.docs, open_doc_table);
    if (rc == 0) rc = fill_cache<KsxDocRecord>(s.ksx, open_ksx_table);
    if (rc != 0) {
        // The first cache may be full when the second fill fails, so both are emptied. The loaded
        // flag stays false, and the next start tries again.
        s.docs.clear();
        s.ksx.clear();
        kestro::ksdata::message_box(0, "Fax system error, please check doc path.", "Error",
                                    MB_ICONSTOP | MB_OK);
        return 0;
    }
    s.instance = instance;
    s.loaded = true;
    return 1;
}

EXPORT int KSDOCDBWEP(int) {
    // The library's data lives as long as it is loaded: the next load reads the tables afresh.
    reset_shared();
    return 1;
}

// While the flag is set, VALIDATEKSXDOC stores page files without a thumbnail. The argument is
// handed back unchanged.
EXPORT int16_t SETINSTALLFLAG(int16_t flag) {
    shared().install_mode = flag != 0;
    return flag;
}
