// Overflow tables: doc tags beyond the tenth, one table per document, rows without gaps.
#include "internal.h"
#include "kernel.h"

namespace kestro::docdb {
namespace {

// Opens the document's overflow table; -1 on failure. Only an append creates a missing one,
// so that reading a damaged record leaves no empty tables behind.
int16_t open_overflow(DWORD label, Table& t, HWND hwnd, bool create) {
    const std::string path = overflow_file(label);
    // The create call is reached only when the file is missing and create is set; if it fails, the
    // caller sees the same result as for a missing table.
    if (!file_readable(path) && (!create || CREATEOVERFLOWDBASE(path.c_str()) != 0))
        return FAXDOC_NOT_FOUND;
    if (OPENOVERFLOWDBASE(path.c_str(), t.out(), shared().instance, hwnd) != 0)
        return FAXDOC_NOT_FOUND;
    return 0;
}

// Opens the table for one operation and closes it again. An error from the body outranks one from
// the close.
template <typename Body>
int16_t with_overflow(DWORD label, HWND hwnd, Body body, bool create = false) {
    Table t;
    if (int16_t rc = open_overflow(label, t, hwnd, create)) return rc;
    const int16_t rc = body(t);
    const int16_t close_rc = t.close(hwnd);
    return rc ? rc : close_rc;
}

} // namespace

// The first tag beyond the record finds no table yet, so this call alone passes create as true.
int16_t overflow_append(DWORD label, const DocTag& tag, HWND hwnd) {
    return with_overflow(
        label, hwnd, [&](Table& t) { return DADDDATABASEENTRY(t.get(), &tag, hwnd); }, true);
}

int16_t overflow_read(DWORD label, LONG k, DocTag* out, HWND hwnd) {
    return with_overflow(label, hwnd, [&](Table& t) {
        return DGETDATABASEENTRY(t.get(), k, out, -1, nullptr, hwnd);
    });
}

int16_t overflow_write(DWORD label, LONG k, const DocTag& tag, HWND hwnd) {
    return with_overflow(label, hwnd, [&](Table& t) {
        return DSETDATABASEENTRY(t.get(), k, &tag, -1, nullptr, hwnd);
    });
}

int16_t overflow_remove(DWORD label, LONG k, HWND hwnd) {
    return with_overflow(label, hwnd, [&](Table& t) -> int16_t {
        LONG n = 0;
        if (int16_t rc = DGETDATABASETOTALENTRIES(t.get(), &n, hwnd)) return rc;
        // The range is checked before a row is moved, so a bad k leaves the table unchanged.
        if (k < 1 || k > n) return FAXDOC_NOT_FOUND;
        // Copies each later row one place forward: removing row 2 of A B C D gives A C D D, and
        // the spare last row is deleted afterwards.
        for (LONG i = k; i < n; ++i) {
            DocTag next{};
            if (int16_t rc = DGETDATABASEENTRY(t.get(), i + 1, &next, -1, nullptr, hwnd)) return rc;
            if (int16_t rc = DSETDATABASEENTRY(t.get(), i, &next, -1, nullptr, hwnd)) return rc;
        }
        if (int16_t rc = DDELETEDATABASEENTRY(t.get(), n, nullptr, hwnd)) return rc;
        // A deleted row stays in the file until it is packed. Packing at once keeps row numbers
        // and the total in step with the tag indexes.
        return DPACKDATABASE(t.get(), hwnd);
    });
}

void overflow_remove_all(DWORD label) {
    kestro::dos::delete_file(overflow_file(label));
}

} // namespace kestro::docdb
