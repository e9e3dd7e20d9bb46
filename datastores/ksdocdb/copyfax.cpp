// Copying a page range of one document into another by page-file references.
#include <vector>

#include "internal.h"

using namespace kestro::docdb;

// Inserts pages first to last of the source behind page after of the destination by copying
// document tags, so the page files are shared, not duplicated. find_page turns the page numbers
// into tag indexes, the source tags are trimmed in memory, and the list is then appended to the
// destination or worked into its middle. Each copied tag takes one link on its page file, and the
// destination's row is written last, with the new page total.
EXPORT int16_t COPYFAXPAGES(DWORD dest, int16_t after, DWORD source, int16_t first, int16_t last,
                            HWND hwnd) {
    FaxDocRecord fxdD{}, fxdS{};
    if (int16_t rc = GETFAXDOC(dest, &fxdD, hwnd)) return rc;
    if (int16_t rc = GETFAXDOC(source, &fxdS, hwnd)) return rc;
    if (after == -1) after = int16_t(fxdD.wPages);
    if (first == 0) first = 1;
    if (last == 0 || last == -1) last = int16_t(fxdS.wPages);
    if (last < first || first < 1 || last > fxdS.wPages) return FAXDOC_NOT_FOUND;

    int n1stDocD = 0;
    if (fxdD.wDocs != 0 && after != 0) {
        const int16_t t = find_page(fxdD, after, nullptr, nullptr, hwnd);
        if (t < 0) return FAXDOC_NOT_FOUND;
        n1stDocD = t + 1;
    }
    int16_t p1 = 0, p2 = 0;
    const int16_t n1stDocS = find_page(fxdS, first, &p1, nullptr, hwnd);
    const int16_t nLastDocS = find_page(fxdS, last, &p2, nullptr, hwnd);
    if (n1stDocS < 0 || nLastDocS < 0) return FAXDOC_NOT_FOUND;
    DOCDB_CHECK((fxdD.wDocs == 0 && n1stDocD == 0) || (WORD)n1stDocD <= fxdD.wDocs, "copyfax", 78);
    DOCDB_CHECK((WORD)n1stDocS < fxdS.wDocs, "copyfax", 79);
    DOCDB_CHECK((WORD)nLastDocS < fxdS.wDocs, "copyfax", 80);

    // The source's tags are taken first: source and destination may be one document.
    const int nCnt = nLastDocS - n1stDocS + 1;
    std::vector<DocTag> tags(static_cast<size_t>(nCnt));
    for (int j = 0; j < nCnt; ++j)
        if (int16_t rc = get_doctag(fxdS, n1stDocS + j, &tags[size_t(j)], hwnd)) return rc;
    // Source tags 1-10 and 1-5 with pages 4 to 12 wanted become 4-10 and 1-2. When one tag covers
    // the range, both lines trim the same element.
    tags.front().wFrom = WORD(p1);
    tags.back().wTo = WORD(p2);

    const WORD wDocsOld = fxdD.wDocs;
    if (fxdD.wDocs != 0 && n1stDocD != fxdD.wDocs) {
        for (const DocTag& t : tags)
            if (int16_t rc = add_doctag(fxdD, t, hwnd)) return rc;
        DOCDB_CHECK(fxdD.wDocs == wDocsOld + nCnt, "copyfax", 102);
        // Runs downwards so that no tag is overwritten before it has moved: with 5 old tags and 2
        // new ones at index 3, 4 goes to 6 and 3 to 5.
        for (int j = wDocsOld - 1; j >= n1stDocD; --j) {
            DocTag t{};
            if (int16_t rc = get_doctag(fxdD, j, &t, hwnd)) return rc;
            if (int16_t rc = set_doctag(fxdD, j + nCnt, t, hwnd)) return rc;
        }
        for (int j = 0; j < nCnt; ++j) {
            DOCDB_CHECK((WORD)(n1stDocD + j) <= fxdD.wDocs, "copyfax", 126);
            if (int16_t rc = set_doctag(fxdD, n1stDocD + j, tags[size_t(j)], hwnd)) return rc;
            LINKKSXDOC(tags[size_t(j)].dwLabel, hwnd);
        }
    } else {
        for (const DocTag& t : tags) {
            if (int16_t rc = add_doctag(fxdD, t, hwnd)) return rc;
            LINKKSXDOC(t.dwLabel, hwnd);
        }
    }
    fxdD.wPages = WORD(fxdD.wPages + (last - first + 1));
    return access_doc(Op::Write, &fxdD, dest, 0, "Label+", hwnd);
}
