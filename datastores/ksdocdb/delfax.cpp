// Removing a page range from a document.
#include <vector>

#include "internal.h"

using namespace kestro::docdb;

// Cuts pages first to last out of a document by rebuilding its tag list: tags outside the range
// are kept whole, those at its ends are shortened, and those inside are dropped. The old list,
// overflow included, is emptied before add_doctag fills it again. Links on page files change only
// after the row has been written, so a failed write leaves them as they were.
EXPORT int16_t DELETEFAXPAGES(DWORD label, int16_t first, int16_t last, HWND hwnd) {
    FaxDocRecord doc{};
    if (int16_t rc = GETFAXDOC(label, &doc, hwnd)) return rc;
    if (last == -1) last = int16_t(doc.wPages);
    if (first > last) return FAXDOC_NOT_FOUND;
    int16_t p1 = 0, p2 = 0;
    const int16_t t1 = find_page(doc, first, &p1, nullptr, hwnd);
    if (t1 < 0) return t1;
    const int16_t t2 = find_page(doc, last, &p2, nullptr, hwnd);
    if (t2 < 0) return t2;

    std::vector<DocTag> kept;
    std::vector<DWORD> unlinks, links;
    for (int i = 0; i < doc.wDocs; ++i) {
        DocTag t{};
        if (int16_t rc = get_doctag(doc, i, &t, hwnd)) return rc;
        if (i < t1 || i > t2) {
            kept.push_back(t);
            continue;
        }
        const bool head = i == t1 && p1 > t.wFrom; // pages before the range stay
        const bool tail = i == t2 && p2 < t.wTo;   // pages after it stay
        if (head) kept.push_back({t.wFrom, WORD(p1 - 1), t.dwLabel});
        if (tail) kept.push_back({WORD(p2 + 1), t.wTo, t.dwLabel});
        // Cutting pages 4-6 from a tag 1-10 leaves 1-3 and 7-10, two tags on one page file, which
        // therefore needs a second link.
        if (head && tail)
            links.push_back(t.dwLabel);
        else if (!head && !tail)
            unlinks.push_back(t.dwLabel);
    }
    DOCDB_CHECK(kept.size() + unlinks.size() == size_t(doc.wDocs) + links.size(), "delfax", 143);

    overflow_remove_all(doc.FaxLabel);
    doc.wDocs = 0;
    for (DocTag& t : doc.DocTags)
        t = DocTag{};
    for (const DocTag& t : kept)
        if (int16_t rc = add_doctag(doc, t, hwnd)) return rc;
    doc.wPages = WORD(doc.wPages - (last - first + 1));
    if (int16_t rc = access_doc(Op::Write, &doc, label, 0, "Label+", hwnd)) return rc;
    for (DWORD l : links)
        LINKKSXDOC(l, hwnd);
    for (DWORD l : unlinks)
        DELETEKSXDOC(l, hwnd);
    return 0;
}
