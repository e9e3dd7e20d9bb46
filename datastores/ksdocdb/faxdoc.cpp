// Fax document life cycle: create, commit, read, duplicate, link, unlink, delete, change.
#include <cstdio>
#include <cstring>

#include "internal.h"
#include "kernel.h"

namespace kestro::docdb {

// Runs a fax document from its label to its removal, mostly by reading the row into a
// FaxDocRecord, changing it in memory and writing it back through access_doc. CREATEFAXDOC only
// fills a record and draws a label here; the row exists once VALIDATEFAXDOC has added it. wAccess
// counts the document's links, and a delete with links left marks the row for a later one to
// finish. Labels come from the shared counter, which starts at 1 for a new table or, while still
// 0, is seeded from the last row in Label+ order: 41 there gives 42.
int16_t next_doc_label(DWORD* label, HWND hwnd) {
    Shared& s = shared();
    const std::string path = doc_file("faxdoc.dbf");
    if (!file_readable(path)) {
        if (int16_t rc = CREATEFAXDOCDBASE(path.c_str())) {
            s.doc_counter = 0;
            return rc;
        }
        *label = s.doc_counter = 1;
        return 0;
    }
    if (s.doc_counter != 0) {
        *label = ++s.doc_counter;
        return 0;
    }
    Table t;
    if (int16_t rc = open_doc_table(t, hwnd)) return rc;
    LONG n = 0;
    if (int16_t rc = DGETDATABASETOTALENTRIES(t.get(), &n, hwnd)) return rc;
    DWORD next = 1;
    if (n > 0) {
        FaxDocRecord last{};
        if (int16_t rc = DGETDATABASEENTRY(t.get(), n, &last, 1, "Label+", hwnd)) return rc;
        next = last.FaxLabel + 1;
    }
    if (int16_t rc = t.close(hwnd)) return rc;
    *label = s.doc_counter = next;
    return 0;
}

namespace {

int16_t read_doc(DWORD label, FaxDocRecord* doc, HWND hwnd, bool* removed = nullptr) {
    return access_doc(Op::Read, doc, label, 0, "Label+", hwnd, removed);
}

// Works on a copy because access_doc takes a pointer it may write through, while the caller's
// record is const.
int16_t write_doc(const FaxDocRecord& doc, HWND hwnd) {
    FaxDocRecord copy = doc;
    return access_doc(Op::Write, &copy, doc.FaxLabel, 0, "Label+", hwnd);
}

// Removes a document whose links are all gone: page files, overflow table, row.
int16_t remove_doc(FaxDocRecord& doc, HWND hwnd) {
    // The row is marked before its page files go. If that write fails, the page files still lose
    // their links, but the overflow tags and the row stay.
    doc.wStatus |= FAXDOC_DELETE_PENDING | FAXDOC_HIDDEN;
    const int16_t rc = write_doc(doc, hwnd);
    unlink_page_files(doc, hwnd);
    if (rc != 0) return rc;
    // Has to follow unlink_page_files, which still needs to read tags kept beyond the record's own
    // slots.
    overflow_remove_all(doc.FaxLabel);
    return access_doc(Op::Delete, &doc, doc.FaxLabel, 0, "Label+", hwnd);
}

// The field shares its int16_t with the error code of a failed read, and a WORD above 32767 comes
// out negative: 40000 is returned as -25536.
template <typename Get> int16_t get_field(DWORD label, HWND hwnd, Get get) {
    FaxDocRecord doc{};
    if (int16_t rc = read_doc(label, &doc, hwnd)) return rc;
    return int16_t(get(doc));
}

// Read, modify, write for the setters and LINKFAXDOC. When the read fails, apply is not run and
// nothing is written.
template <typename Change> int16_t change(DWORD label, HWND hwnd, Change apply) {
    FaxDocRecord doc{};
    if (int16_t rc = read_doc(label, &doc, hwnd)) return rc;
    apply(doc);
    return write_doc(doc, hwnd);
}

} // namespace

// Drops one link per tag, the counterpart of the one link per tag taken when tags are copied. A
// page file named by two tags thus loses two. The loop ends at the first tag that can't be read.
void unlink_page_files(const FaxDocRecord& doc, HWND hwnd) {
    for (int n = 0; n < doc.wDocs; ++n) {
        DocTag t{};
        if (get_doctag(doc, n, &t, hwnd) != 0) break;
        DELETEKSXDOC(t.dwLabel, hwnd);
    }
}

} // namespace kestro::docdb

using namespace kestro::docdb;

EXPORT int16_t CREATEFAXDOC(FaxDocRecord* record, LPSTR path, HWND hwnd) {
    const WORD type = record->wType;
    // Of the caller's input only wType survives.
    std::memset(record, 0, sizeof *record);
    record->wType = type;
    if (path) {
        KsxDocRecord ksx{};
        ksx.wType = type;
        if (int16_t rc = CREATEKSXDOC(&ksx, hwnd)) return rc;
        // The caller's buffer must hold 81 bytes, terminator included. It receives the full path
        // of the new page file.
        copy_text(path, 81, doc_file(ksx.szKsxName).c_str());
        record->wDocs = 1;
        // The tag's page range is still zero here; the caller sets it before VALIDATEFAXDOC, which
        // takes the page count from wTo.
        record->DocTags[0].dwLabel = ksx.dwLabel;
    }
    const kestro::dos::DateTime now = kestro::dos::now();
    record->wDate = now.date;
    record->wTime = now.time;
    DWORD label = 0;
    if (int16_t rc = next_doc_label(&label, hwnd)) return rc;
    record->FaxLabel = label;
    std::snprintf(record->szName, sizeof record->szName, "FaxDoc %lu",
                  static_cast<unsigned long>(label));
    return 0;
}

EXPORT int16_t VALIDATEFAXDOC(FaxDocRecord* record, HWND hwnd) {
    int16_t rc = 0;
    if (record->wDocs != 0) {
        // The page-file row is rebuilt from the first tag alone. Label and type are enough for
        // MAKEKSXNAME to arrive at the same file names again, and the access count of 1 stands for
        // this document's tag.
        KsxDocRecord ksx{};
        ksx.dwLabel = record->DocTags[0].dwLabel;
        ksx.wAccess = 1;
        ksx.wPages = record->DocTags[0].wTo;
        ksx.wType = record->wType;
        MAKEKSXNAME(&ksx);
        rc = VALIDATEKSXDOC(&ksx, hwnd);
    }
    // Reset even when the page file was refused, so the record never keeps a link count from the
    // caller.
    record->wAccess = 0;
    if (rc != 0) return rc;
    return access_doc(Op::Add, record, record->FaxLabel, 0, nullptr, hwnd);
}

EXPORT int16_t GETFAXDOC(DWORD label, FaxDocRecord* out, HWND hwnd) {
    return read_doc(label, out, hwnd);
}

// kPositional takes the place of a label, so the row is found by its position in the order of the
// given tag.
EXPORT int16_t GETFAXDOCEXT(FaxDocRecord* out, LONG position, LPCSTR tag, HWND hwnd) {
    return access_doc(Op::Read, out, kPositional, position, tag, hwnd);
}

// Makes a second document on the same page files. An empty one is created and added first, which
// yields its label; the source's fields are then laid over it, and its tags are added one by one
// with a link for each.
EXPORT int16_t DUPLICATEFAXDOC(DWORD label, FaxDocRecord* out, int16_t folder, HWND hwnd) {
    FaxDocRecord src{};
    if (int16_t rc = read_doc(label, &src, hwnd)) return rc;
    out->wType = src.wType;
    if (int16_t rc = CREATEFAXDOC(out, nullptr, hwnd)) return rc;
    if (int16_t rc = VALIDATEFAXDOC(out, hwnd)) return rc;
    const DWORD new_label = out->FaxLabel;
    const WORD date = out->wDate, time = out->wTime;
    *out = src;
    // Must be restored before add_doctag runs, because overflow tags belong to a document's label;
    // with the source's label they would be mixed up with the source's own.
    out->FaxLabel = new_label;
    out->wDate = date;
    out->wTime = time;
    // add_doctag counts up from here; starting at the copied count would append behind the
    // source's tags.
    out->wDocs = 0;
    for (int n = 0; n < src.wDocs; ++n) {
        DocTag t{};
        if (int16_t rc = get_doctag(src, n, &t, hwnd)) return rc;
        if (int16_t rc = add_doctag(*out, t, hwnd)) return rc;
        LINKKSXDOC(t.dwLabel, hwnd);
    }
    out->wFolder = WORD(folder);
    out->wAccess = 0;
    // Only the imploded bit is inherited. A pending delete, a hidden mark or an in-use mark of the
    // source doesn't pass to the copy.
    out->wStatus = src.wStatus & FAXDOC_IMPLODED;
    DOCDB_CHECK(out->wDocs == src.wDocs, "faxdoc", 316);
    DOCDB_CHECK(out->FaxLabel != src.FaxLabel, "faxdoc", 317);
    return write_doc(*out, hwnd);
}

EXPORT int16_t GETFAXACCESSCOUNT(DWORD label, HWND hwnd) {
    return get_field(label, hwnd, [](const FaxDocRecord& d) { return d.wAccess; });
}
EXPORT int16_t GETFAXPAGES(DWORD label, HWND hwnd) {
    return get_field(label, hwnd, [](const FaxDocRecord& d) { return d.wPages; });
}
EXPORT int16_t GETTOTALFAXDOCTAGS(DWORD label, HWND hwnd) {
    return get_field(label, hwnd, [](const FaxDocRecord& d) { return d.wDocs; });
}
EXPORT int16_t GETFAXDATE(DWORD label, HWND hwnd) {
    return get_field(label, hwnd, [](const FaxDocRecord& d) { return d.wDate; });
}
EXPORT int16_t GETFAXTIME(DWORD label, HWND hwnd) {
    return get_field(label, hwnd, [](const FaxDocRecord& d) { return d.wTime; });
}
EXPORT int16_t GETFAXSTATUS(DWORD label, HWND hwnd) {
    return get_field(label, hwnd, [](const FaxDocRecord& d) { return d.wStatus; });
}

EXPORT int16_t GETFAXNAME(DWORD label, LPSTR out, HWND hwnd) {
    FaxDocRecord doc{};
    if (int16_t rc = read_doc(label, &doc, hwnd)) return rc;
    // The bound is the size of szName, so the caller's buffer must be at least that large.
    copy_text(out, sizeof doc.szName, doc.szName);
    return 0;
}

EXPORT int16_t GETTOTALNUMBEROFFAXDOCS(LONG* count, HWND hwnd) {
    Table t;
    if (int16_t rc = open_doc_table(t, hwnd)) return rc;
    if (int16_t rc = DGETDATABASETOTALENTRIES(t.get(), count, hwnd)) return rc;
    return t.close(hwnd);
}

EXPORT int16_t ENUMFAXDOCSEXT(EnumDbaseRecordProc proc, LPCSTR tag, LPARAM data, HWND hwnd) {
    Table t;
    if (int16_t rc = open_doc_table(t, hwnd)) return rc;
    LONG count = 0;
    if (int16_t rc = DENUMWHOLEENTRIES(t.get(), proc, tag, data, &count, hwnd)) return rc;
    return t.close(hwnd);
}

EXPORT int16_t ENUMFAXDOCS(EnumDbaseRecordProc proc, LPARAM data, HWND hwnd) {
    return ENUMFAXDOCSEXT(proc, "Label+", data, hwnd);
}

EXPORT int16_t LINKFAXDOC(DWORD label, HWND hwnd) {
    return change(label, hwnd, [](FaxDocRecord& d) { ++d.wAccess; });
}

EXPORT int16_t UNLINKFAXDOC(DWORD label, HWND hwnd) {
    FaxDocRecord doc{};
    bool removed = false;
    if (int16_t rc = read_doc(label, &doc, hwnd, &removed)) return rc;
    if (removed) return 0; // already removed: its page files lost their links then
    // Handed over before the count is touched, since DELETEFAXDOC takes off the link itself; doing
    // both would drop two.
    if (doc.wStatus & FAXDOC_DELETE_PENDING) return DELETEFAXDOC(label, hwnd);
    // The test keeps an unsigned 0 from wrapping to 65535.
    if (doc.wAccess > 0) --doc.wAccess;
    return write_doc(doc, hwnd);
}

// Gives up one link and removes the document when none is left. A count of 0 or 1 removes it at
// once; 3 becomes 2 and the row stays, marked so that later unlinks come back here.
EXPORT int16_t DELETEFAXDOC(DWORD label, HWND hwnd) {
    FaxDocRecord doc{};
    bool removed = false;
    if (int16_t rc = read_doc(label, &doc, hwnd, &removed)) return rc;
    if (removed) return 0;
    if (doc.wAccess > 0) --doc.wAccess;
    doc.wStatus |= FAXDOC_DELETE_PENDING;
    if (doc.wAccess > 0) return write_doc(doc, hwnd);
    return remove_doc(doc, hwnd);
}

// Removes the document whatever its link count; only the in-use bit holds it back.
EXPORT int16_t ZAPFAXDOC(DWORD label, HWND hwnd) {
    FaxDocRecord doc{};
    bool removed = false;
    if (int16_t rc = read_doc(label, &doc, hwnd, &removed)) return rc;
    if (doc.wStatus & FAXDOC_IN_USE) return FAXDOC_IN_USE_ERROR;
    if (removed) return 0;
    doc.wStatus |= FAXDOC_HIDDEN;
    const int16_t rc = write_doc(doc, hwnd);
    unlink_page_files(doc, hwnd);
    if (rc != 0) return rc;
    overflow_remove_all(doc.FaxLabel);
    return access_doc(Op::Delete, &doc, doc.FaxLabel, 0, "Label+", hwnd);
}

EXPORT int16_t DELETEFAXDOCEXT(LONG position, LPCSTR tag, HWND hwnd) {
    FaxDocRecord doc{};
    bool removed = false;
    if (int16_t rc = access_doc(Op::Read, &doc, kPositional, position, tag, hwnd, &removed))
        return rc;
    if (removed) return 0;
    if (doc.wAccess > 0) --doc.wAccess;
    // Unlike DELETEFAXDOC, this leaves no pending mark, so a later UNLINKFAXDOC only lowers the
    // count.
    if (doc.wAccess > 0) return write_doc(doc, hwnd);
    unlink_page_files(doc, hwnd);
    overflow_remove_all(doc.FaxLabel);
    return access_doc(Op::Delete, &doc, kPositional, position, tag, hwnd);
}

// Other bits keep their value: status 5 with bits 4 and set 0 becomes 1.
EXPORT int16_t SETFAXSTATUS(DWORD label, WORD bits, int16_t set, HWND hwnd) {
    return change(label, hwnd, [&](FaxDocRecord& d) {
        if (set)
            d.wStatus |= bits;
        else
            d.wStatus &= WORD(~bits);
    });
}

// Text too long for the field is cut, and a null pointer empties it, both through copy_text; the
// two setters below behave alike.
EXPORT int16_t SETFAXNAME(DWORD label, LPCSTR text, HWND hwnd) {
    return change(label, hwnd,
                  [&](FaxDocRecord& d) { copy_text(d.szName, sizeof d.szName, text); });
}

EXPORT int16_t SETFAXCORRESPOND(DWORD label, LPCSTR text, HWND hwnd) {
    return change(label, hwnd,
                  [&](FaxDocRecord& d) { copy_text(d.szCorrespond, sizeof d.szCorrespond, text); });
}

EXPORT int16_t SETFAXCOMMENT(DWORD label, LPCSTR text, HWND hwnd) {
    return change(label, hwnd,
                  [&](FaxDocRecord& d) { copy_text(d.szComment, sizeof d.szComment, text); });
}

EXPORT int16_t SETFAXFOLDER(DWORD label, WORD folder, HWND hwnd) {
    return change(label, hwnd, [&](FaxDocRecord& d) { d.wFolder = folder; });
}

// Both packs report their failures.
EXPORT int16_t PACKFAXDOCDATABASE(HWND hwnd) {
    {
        // The inner block closes the document table before the page-file pack begins. An error up
        // to that point leaves the page-file table unpacked.
        Table t;
        if (int16_t rc = open_doc_table(t, hwnd)) return rc;
        if (int16_t rc = DPACKDATABASE(t.get(), hwnd)) return rc;
        if (int16_t rc = t.close(hwnd)) return rc;
    }
    return PACKKSXDOCDATABASE(shared().instance, hwnd);
}
