// Doc tags of a document (ten in the record, the rest in its overflow table) and the mapping
// from a document page to a page file.
#include <cstring>

#include "internal.h"

namespace kestro::docdb {

// Presents a document's doc tags as one list counted from 0, with the first ones in the record and
// the rest in the overflow table. Page lookup walks this list and adds up page ranges until it
// reaches the wanted page, and the exported functions load a document and report file, type and
// path on top of that. Changes to the record stay in memory while overflow rows change on disk at
// once, so the caller must write the record afterwards to keep the two in agreement.
int16_t get_doctag(const FaxDocRecord& doc, int n, DocTag* out, HWND hwnd) {
    if (n < 0 || n >= doc.wDocs) return FAXDOC_BAD_DOCTAG;
    if (n < FAXDOC_RECORD_TAGS) {
        *out = doc.DocTags[n];
        return 0;
    }
    return overflow_read(doc.FaxLabel, n - 9, out, hwnd);
}

int16_t set_doctag(FaxDocRecord& doc, int n, const DocTag& tag, HWND hwnd) {
    if (n < 0 || n >= doc.wDocs) return FAXDOC_NOT_FOUND;
    if (n < FAXDOC_RECORD_TAGS) {
        doc.DocTags[n] = tag;
        return 0;
    }
    // Index 10 is the first one outside the record and maps to overflow row 1.
    return overflow_write(doc.FaxLabel, n - 9, tag, hwnd);
}

int16_t add_doctag(FaxDocRecord& doc, const DocTag& tag, HWND hwnd) {
    if (doc.wDocs < FAXDOC_RECORD_TAGS) {
        doc.DocTags[doc.wDocs] = tag;
    } else if (int16_t rc = overflow_append(doc.FaxLabel, tag, hwnd)) {
        return rc;
    }
    // The count goes up only after the tag is stored, so a failed append leaves the document as it
    // was.
    ++doc.wDocs;
    return 0;
}

int16_t delete_doctag(FaxDocRecord& doc, int n, HWND hwnd) {
    if (n < 0 || n >= doc.wDocs) return FAXDOC_NOT_FOUND;
    if (n < FAXDOC_RECORD_TAGS) {
        // Closes the gap inside the record: deleting index 3 moves the six tags 4 to 9 down, and
        // deleting index 9 moves none.
        std::memmove(&doc.DocTags[n], &doc.DocTags[n + 1],
                     sizeof(DocTag) * size_t(FAXDOC_RECORD_TAGS - 1 - n));
        doc.DocTags[FAXDOC_RECORD_TAGS - 1] = DocTag{};
        // The slot freed at the end must be refilled from overflow row 1, or the list would have a
        // hole at index 9.
        if (doc.wDocs > FAXDOC_RECORD_TAGS) {
            DocTag first{};
            if (int16_t rc = overflow_read(doc.FaxLabel, 1, &first, hwnd)) return rc;
            doc.DocTags[FAXDOC_RECORD_TAGS - 1] = first;
            // With eleven tags, the one just moved up was the only overflow row, so the whole
            // table goes; otherwise row 1 is removed and the others move forward.
            if (doc.wDocs == FAXDOC_RECORD_TAGS + 1)
                overflow_remove_all(doc.FaxLabel);
            else if (int16_t rc = overflow_remove(doc.FaxLabel, 1, hwnd))
                return rc;
        }
    } else {
        if (doc.wDocs == FAXDOC_RECORD_TAGS + 1)
            overflow_remove_all(doc.FaxLabel);
        else if (int16_t rc = overflow_remove(doc.FaxLabel, n - 9, hwnd))
            return rc;
    }
    --doc.wDocs;
    return 0;
}

// Returns the index of the tag that holds page n, counted from 1, or a negative code. Both outputs
// may be null, and the file record is read only when asked for.
int16_t find_page(const FaxDocRecord& doc, int n, int16_t* page_in_file, KsxDocRecord* file,
                  HWND hwnd) {
    if (n < 1) return FAXDOC_NOT_FOUND;
    int total = 0;
    DocTag dt{};
    for (int i = 0; get_doctag(doc, i, &dt, hwnd) == 0; ++i) {
        // An inverted range would count as zero or fewer pages and upset the running total.
        DOCDB_CHECK(dt.wTo >= dt.wFrom, "xfaxdoc", 198);
        const int c = dt.wTo - dt.wFrom + 1;
        if (total + c >= n) {
            // With ranges 1-3 and 5-8, document page 5 falls in the second tag: total is 3, so the
            // page in the file is 5 - 3 + 5 - 1 = 6.
            if (page_in_file) *page_in_file = int16_t(n - total + dt.wFrom - 1);
            if (file && GETKSXDOC(dt.dwLabel, file, hwnd) != 0) return FAXDOC_NO_PAGE_FILE;
            return int16_t(i);
        }
        total += c;
    }
    return FAXDOC_NOT_FOUND;
}

} // namespace kestro::docdb

using namespace kestro::docdb;

EXPORT int16_t GETFAXPAGEFILE(DWORD label, int16_t page, int16_t* page_in_file, int16_t* type,
                              LPSTR path, HWND hwnd) {
    FaxDocRecord doc{};
    if (int16_t rc = GETFAXDOC(label, &doc, hwnd)) return rc;
    // Stops pages past the end; find_page refuses those below 1.
    if (page > doc.wPages) return FAXDOC_NOT_FOUND;
    KsxDocRecord file{};
    int16_t in_file = 0;
    if (find_page(doc, page, &in_file, &file, hwnd) < 0) return FAXDOC_NOT_FOUND;
    if (page_in_file) *page_in_file = in_file;
    if (type) *type = int16_t(file.wType);
    // The caller's buffer must hold 81 bytes, terminator included.
    if (path) copy_text(path, 81, doc_file(file.szKsxName).c_str());
    return 0;
}

// The index counts from 0. Each output may be null, and none is written until all lookups have
// succeeded.
EXPORT int16_t GETFAXDOCTAG(DWORD label, int16_t index, int16_t* from, int16_t* to, int16_t* type,
                            LPSTR path, HWND hwnd) {
    FaxDocRecord doc{};
    if (int16_t rc = GETFAXDOC(label, &doc, hwnd)) return rc;
    DocTag dt{};
    if (int16_t rc = get_doctag(doc, index, &dt, hwnd)) return rc;
    KsxDocRecord file{};
    if (GETKSXDOC(dt.dwLabel, &file, hwnd) != 0) return FAXDOC_NOT_FOUND;
    if (from) *from = int16_t(dt.wFrom);
    if (to) *to = int16_t(dt.wTo);
    if (type) *type = int16_t(file.wType);
    if (path) copy_text(path, 81, doc_file(file.szKsxName).c_str());
    return 0;
}
