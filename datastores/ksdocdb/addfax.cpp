// Adding image files to a document: copied into the document directory unless already there.
#include <cstring>

#include "internal.h"
#include "kernel.h"

namespace kestro::docdb {
namespace {

std::string file_name_part(const std::string& path) {
    const size_t sep = path.find_last_of("\\:");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

int16_t type_of_name(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    const std::string ext = dot == std::string::npos ? "" : kestro::ansi::upper(name.substr(dot));
    if (ext == ".BMP") return 2;
    if (ext == ".DCX") return 3;
    if (ext == ".PCX") return 4;
    if (ext == ".TIF") return 5;
    return 0;
}

// The page file that holds the image: an existing live row, or a new one (file copied in).
int16_t page_file_for(const std::string& path, int16_t type, KsxDocRecord* ksx, HWND hwnd) {
    const std::string name = file_name_part(path);
    if (lstrcmpi(doc_file(name).c_str(), path.c_str()) != 0) {
        if (find_ksx_by_source(path.c_str(), ksx, hwnd)) return 0;
        ksx->wType = WORD(type);
        if (CREATEKSXDOC(ksx, hwnd) != 0) return FAXDOC_NOT_FOUND;
        if (!copy_file(path, doc_file(ksx->szKsxName))) return FAXDOC_NOT_FOUND;
        copy_text(ksx->szSrcFile, sizeof ksx->szSrcFile, path.c_str());
    } else {
        if (find_ksx_by_name(name.c_str(), ksx, hwnd)) return 0;
        ksx->wType = WORD(type);
        if (CREATEKSXDOC(ksx, hwnd) != 0) return FAXDOC_NOT_FOUND;
        copy_text(ksx->szKsxName, sizeof ksx->szKsxName, name.c_str());
        ksx->wType = WORD(type);
    }
    return VALIDATEKSXDOC(ksx, hwnd) == 0 ? 0 : FAXDOC_NOT_FOUND;
}

} // namespace
} // namespace kestro::docdb

using namespace kestro::docdb;

EXPORT int16_t ADDFAXFILEEXT(DWORD label, int16_t type, LPCSTR file, int16_t from, int16_t to,
                             HWND hwnd) {
    FaxDocRecord doc{};
    if (int16_t rc = GETFAXDOC(label, &doc, hwnd)) return rc;
    if (!file) return FAXDOC_NOT_FOUND;
    const std::string path = file;
    const int count = image_ops().page_count(path, type);
    if (count <= 0) return FAXDOC_NOT_FOUND;
    if (from <= 0) from = 1;
    if (to <= 0 || to > count) to = int16_t(count);
    // A range that starts after its end (or after the file's last page) adds nothing.
    if (from > to) return FAXDOC_NOT_FOUND;
    KsxDocRecord ksx{};
    if (page_file_for(path, type, &ksx, hwnd) != 0) return FAXDOC_NOT_FOUND;
    if (LINKKSXDOC(ksx.dwLabel, hwnd) != 0) return FAXDOC_NOT_FOUND;
    const DocTag tag{WORD(from), WORD(to), ksx.dwLabel};
    if (int16_t rc = add_doctag(doc, tag, hwnd)) {
        DELETEKSXDOC(ksx.dwLabel, hwnd);
        return rc;
    }
    doc.wPages = WORD(doc.wPages + (to - from + 1));
    return access_doc(Op::Write, &doc, label, 0, "Label+", hwnd);
}

// The older form: a file inside the document directory, all of its pages.
EXPORT int16_t ADDFAXFILE(DWORD label, LPCSTR name, HWND hwnd) {
    if (!name) return FAXDOC_NOT_FOUND;
    const std::string file = file_name_part(name);
    return ADDFAXFILEEXT(label, type_of_name(file), doc_file(file).c_str(), 0, 0, hwnd);
}
