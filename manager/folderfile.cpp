/*
 * Reads and writes folder files and the folder map as binary archives. The store and load
 * templates own the file, the archive and the error handling; the public functions pass them a
 * body that states the layout, a WORD count followed by that many items. A reading body must take
 * the items in exactly the order the writing body puts them. Readers fill local lists and hand
 * them to the caller only when the whole file was good.
 */
#include "folderfile.h"

#include <memory>

IMPLEMENT_SERIAL(CFax, CObject, 1)
IMPLEMENT_SERIAL(CFaxX, CFax, 1)

void CFax::Serialize(CArchive& ar) {
    if (ar.IsStoring())
        ar << m_label;
    else
        ar >> m_label;
}

void CFaxX::Serialize(CArchive& ar) {
    // Label first, caption second, in both directions: the order is the file format.
    CFax::Serialize(ar);
    if (ar.IsStoring())
        ar << m_caption;
    else
        ar >> m_caption;
}

namespace ksdesk {

namespace {

constexpr int kBufferSize = 512;

// Opens `path` for reading; false when it is not there (or not readable).
bool open_read(CFile& f, const std::string& path) {
    return f.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
}

template <typename Body> bool store(const std::string& path, Body body) {
    CFile f;
    if (!f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive))
        return false;
    try {
        CArchive ar(&f, CArchive::store, kBufferSize);
        body(ar);
        // Closing flushes what the archive still buffers, so a full disk throws here, inside the
        // try, and the caller gets false.
        ar.Close();
        f.Close();
        return true;
    } catch (CException&) {
    }
    f.Abort();
    return false;
}

template <typename Body> FileRead load(const std::string& path, Body body) {
    CFile f;
    if (!open_read(f, path)) return FileRead::missing;
    try {
        CArchive ar(&f, CArchive::load, kBufferSize);
        body(ar);
        // Bytes after the last item: not a file of ours.
        bool rest = ar.BytesLeft() != 0;
        ar.Close();
        f.Close();
        return rest ? FileRead::bad : FileRead::ok;
    } catch (CException&) {
    }
    f.Abort();
    return FileRead::bad;
}

} // namespace

bool write_folder_file(const std::string& path, const std::vector<FaxItem>& items, bool special) {
    // Every object stays alive until the archive is done: it tells objects by address.
    std::vector<std::unique_ptr<CFax>> faxes;
    faxes.reserve(items.size());
    for (const auto& item : items)
        faxes.push_back(special ? std::make_unique<CFaxX>(item.label, item.caption.c_str())
                                : std::make_unique<CFax>(item.label));
    return store(path, [&](CArchive& ar) {
        ar << WORD(faxes.size());
        // Each fax is preceded by the low 16 bits of its label: 70000 is written with key 4464.
        for (const auto& fax : faxes)
            ar << WORD(fax->m_label) << static_cast<const CObject*>(fax.get());
    });
}

FileRead read_folder_file(const std::string& path, std::vector<FaxItem>& out) {
    std::vector<FaxItem> items;
    std::vector<std::unique_ptr<CObject>> read;
    // The body cannot return a result through load, so it raises this flag, which also ends the
    // loop.
    bool bad = false;
    FileRead r = load(path, [&](CArchive& ar) {
        WORD n = 0;
        ar >> n;
        for (WORD i = 0; i < n && !bad; ++i) {
            WORD key = 0;
            ar >> key;
            // Throws for an object whose class is not CFax or derived from it, which makes the
            // static_cast below valid.
            CObject* obj = ar.ReadObject(RUNTIME_CLASS(CFax));
            if (!obj) continue; // an empty item
            // A second reference to one fax would put it under two keys.
            if (!ar.LastObjectWasNew())
                bad = true;
            else
                read.emplace_back(obj);
            auto* fax = static_cast<CFax*>(obj);
            // The key must repeat the low 16 bits of the label, and label 0 is refused.
            if (WORD(fax->m_label) != key || fax->m_label == 0) bad = true;
            FaxItem item{fax->m_label, {}};
            if (auto* x = dynamic_cast<CFaxX*>(fax)) item.caption = x->m_caption.str();
            items.push_back(std::move(item));
        }
    });
    // Tested apart from r: a fault in the last item leaves no bytes over, and load then says ok.
    if (bad) return FileRead::bad;
    if (r == FileRead::ok) out = std::move(items);
    return r;
}

bool write_folder_map(const std::string& path, const FolderList::Entries& entries) {
    return store(path, [&](CArchive& ar) {
        ar << WORD(entries.size());
        for (const auto& [title, base] : entries)
            ar << CString(title) << CString(base);
    });
}

FileRead read_folder_map(const std::string& path, FolderList::Entries& out) {
    FolderList::Entries entries;
    FileRead r = load(path, [&](CArchive& ar) {
        WORD n = 0;
        ar >> n;
        for (WORD i = 0; i < n; ++i) {
            CString title, base;
            ar >> title >> base;
            entries.emplace_back(title.str(), base.str());
        }
    });
    if (r == FileRead::ok) out = std::move(entries);
    return r;
}

} // namespace ksdesk
