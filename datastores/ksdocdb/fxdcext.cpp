// Imploding or expanding a document's KSX page files in place.
#include <algorithm>
#include <string>
#include <vector>

#include "internal.h"
#include "kernel.h"

using namespace kestro::docdb;

// Gathers the type 0 page files behind a document's pages, passes each distinct path to the
// compress operation once, and then sets or clears FAXDOC_IMPLODED in the stored record to match.
EXPORT int16_t COMPRESSFAX(HWND hwnd, DWORD label, int16_t compress) {
    FaxDocRecord doc{};
    if (GETFAXDOC(label, &doc, hwnd) != 0) return FAXDOC_NOT_FOUND;
    std::vector<std::string> files;
    for (int page = 1; page <= doc.wPages; ++page) {
        KsxDocRecord file{};
        if (find_page(doc, page, nullptr, &file, hwnd) < 0 || file.wType != 0) continue;
        const std::string path = doc_file(file.szKsxName);
        // Several pages can share one file, so a path is queued once, ignoring case: three pages
        // from one file lead to a single compress call.
        if (std::none_of(files.begin(), files.end(), [&](const std::string& f) {
                return lstrcmpi(f.c_str(), path.c_str()) == 0;
            }))
            files.push_back(path);
    }
    for (const std::string& f : files)
        image_ops().compress(f, compress);
    if (compress)
        doc.wStatus |= FAXDOC_IMPLODED;
    else
        doc.wStatus &= WORD(~FAXDOC_IMPLODED);
    return access_doc(Op::Write, &doc, label, 0, "Label+", hwnd);
}
