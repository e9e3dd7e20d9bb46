// Page-file records: labels, commit with thumbnail, links, lookups by name and source.
#include <cstring>

#include "internal.h"
#include "kernel.h"
#include "user.h"

namespace kestro::docdb {

// Keeps the page-file records that documents link to, from numbering to the removal of their
// files. CREATEKSXDOC draws a label and prepares the record, and VALIDATEKSXDOC later makes the
// thumbnail and adds the row. Linking and deleting move the wAccess count up and down, and the
// files go when no link is left. Lookups by name or source walk the table in label order and stop
// at the first live match.
int16_t next_ksx_label(DWORD* label, HWND hwnd) {
    Shared& s = shared();
    const std::string path = doc_file("ksxdoc.dbf");
    if (!file_readable(path)) {
        if (int16_t rc = CREATEKSXDOCDBASE(path.c_str())) {
            s.ksx_counter = 0;
            return rc;
        }
        *label = s.ksx_counter = 1;
        return 0;
    }
    // A counter of 0 means that the last label is still unknown and must be read from the table;
    // after that, labels are handed out from memory.
    if (s.ksx_counter != 0) {
        *label = ++s.ksx_counter;
        return 0;
    }
    Table t;
    if (int16_t rc = open_ksx_table(t, hwnd)) return rc;
    LONG n = 0;
    if (int16_t rc = DGETDATABASETOTALENTRIES(t.get(), &n, hwnd)) return rc;
    DWORD next = 1;
    if (n > 0) {
        KsxDocRecord last{};
        // The last row in Label+ order has the highest label, so 17 there gives 18. An empty table
        // starts at 1.
        if (int16_t rc = DGETDATABASEENTRY(t.get(), n, &last, 1, "Label+", hwnd)) return rc;
        next = last.dwLabel + 1;
    }
    // The counter is set only after a clean close; on an error it stays 0 and the next call reads
    // the table again.
    if (int16_t rc = t.close(hwnd)) return rc;
    *label = s.ksx_counter = next;
    return 0;
}

// Takes only wType from the caller and clears everything else. The name is made last, once type
// and label are in place.
int16_t CREATEKSXDOC(KsxDocRecord* rec, HWND hwnd) {
    const WORD type = rec->wType;
    std::memset(rec, 0, sizeof *rec);
    rec->wType = type;
    DWORD label = 0;
    if (int16_t rc = next_ksx_label(&label, hwnd)) return rc;
    rec->dwLabel = label;
    MAKEKSXNAME(rec);
    return 0;
}

int16_t VALIDATEKSXDOC(KsxDocRecord* rec, HWND hwnd) {
    const WORD type = rec->wType;
    // Types 0 and 2 to 5 get a thumbnail; type 1 and those from 6 up are added without one.
    if (type == 0 || (type >= 2 && type <= 5)) {
        if (shared().install_mode) {
            // An empty name tells DELETEKSXDOC that there is no thumbnail file to remove.
            rec->szTnvName[0] = 0;
        } else {
            const std::string image = doc_file(rec->szKsxName);
            // Without a readable image the thumbnail is skipped, but the row is still added.
            if (file_readable(image)) {
                HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
                const int16_t rc =
                    image_ops().make_thumbnail(image, doc_file(rec->szTnvName), int16_t(type));
                SetCursor(old);
                // The row is not added yet, so a failed thumbnail leaves the table unchanged.
                if (rc != 0) return rc;
            }
        }
    }
    return access_ksx(Op::Add, rec, rec->dwLabel, 0, nullptr, hwnd);
}

int16_t GETKSXDOC(DWORD label, KsxDocRecord* out, HWND hwnd) {
    return access_ksx(Op::Read, out, label, 0, "Label+", hwnd);
}

int16_t LINKKSXDOC(DWORD label, HWND hwnd) {
    KsxDocRecord rec{};
    bool removed = false;
    if (int16_t rc = access_ksx(Op::Read, &rec, label, 0, "Label+", hwnd, &removed)) return rc;
    if (removed) return FAXDOC_NOT_FOUND; // its file is gone
    ++rec.wAccess;
    return access_ksx(Op::Write, &rec, label, 0, "Label+", hwnd);
}

int16_t DELETEKSXDOC(DWORD label, HWND hwnd) {
    KsxDocRecord rec{};
    bool removed = false;
    if (int16_t rc = access_ksx(Op::Read, &rec, label, 0, "Label+", hwnd, &removed)) return rc;
    // Deleting a record that is already removed counts as success and touches no file.
    if (removed) return 0;
    // Counts of 0 and 1 both end at 0 and remove the files and the row, while 3 becomes 2 and is
    // just written back.
    if (rec.wAccess > 0) --rec.wAccess;
    if (rec.wAccess > 0) return access_ksx(Op::Write, &rec, label, 0, "Label+", hwnd);
    kestro::dos::delete_file(doc_file(rec.szKsxName));
    if (rec.szTnvName[0]) kestro::dos::delete_file(doc_file(rec.szTnvName));
    return access_ksx(Op::Delete, &rec, label, 0, "Label+", hwnd);
}

namespace {

// Turns the caller's true (go on) into 0 and false (stop) into 1. The data pointer refers to the
// caller's function object, which must outlive the enumeration.
int16_t CALLBACK enum_proc(void* record, int16_t deleted, LPARAM data, LONG) {
    const auto* proc = reinterpret_cast<const KsxEnumProc*>(data);
    return (*proc)(*static_cast<const KsxDocRecord*>(record), deleted != 0) ? 0 : 1;
}

bool find_ksx(const char* wanted, bool by_source, KsxDocRecord* out, HWND hwnd) {
    bool found = false;
    const KsxEnumProc proc = [&](const KsxDocRecord& r, bool deleted) {
        if (deleted) return true; // a removed page file is never reused
        const char* value = by_source ? r.szSrcFile : r.szKsxName;
        if (lstrcmpi(value, wanted) == 0) {
            *out = r;
            found = true;
            return false;
        }
        return true;
    };
    // An enumeration that fails before a match gives false, the same as no match.
    ENUMKSXDOCS(proc, hwnd);
    return found;
}

} // namespace

int16_t ENUMKSXDOCS(const KsxEnumProc& proc, HWND hwnd) {
    Table t;
    if (int16_t rc = open_ksx_table(t, hwnd)) return rc;
    LONG count = 0;
    if (int16_t rc = DENUMWHOLEENTRIES(t.get(), enum_proc, "Label+",
                                       reinterpret_cast<LPARAM>(&proc), &count, hwnd))
        return rc;
    // Closing here hands a close error to the caller; on the early returns the guard closes the
    // table.
    return t.close(hwnd);
}

bool find_ksx_by_name(const char* name, KsxDocRecord* out, HWND hwnd) {
    return find_ksx(name, false, out, hwnd);
}

bool find_ksx_by_source(const char* path, KsxDocRecord* out, HWND hwnd) {
    return find_ksx(path, true, out, hwnd);
}

int16_t PACKKSXDOCDATABASE(HINSTANCE, HWND hwnd) {
    Table t;
    if (int16_t rc = open_ksx_table(t, hwnd)) return rc;
    if (int16_t rc = DPACKDATABASE(t.get(), hwnd)) return rc;
    return t.close(hwnd);
}

} // namespace kestro::docdb
