// Folder files (.fld, .flx) and folder.map, through the framework's archive.
#pragma once

#include <string>
#include <vector>

#include "faxmap.h"
#include "folderlist.h"
#include "kestro/afx.h"

// One fax in a folder file: its label.
class CFax : public CObject {
    DECLARE_SERIAL(CFax)
  public:
    CFax() = default;
    explicit CFax(DWORD label) : m_label(label) {}
    void Serialize(CArchive& ar) override;
    DWORD m_label = 0;
};

// One fax in a search result: the label and the title of the folder holding it.
class CFaxX : public CFax {
    DECLARE_SERIAL(CFaxX)
  public:
    CFaxX() = default;
    CFaxX(DWORD label, const CString& caption) : CFax(label), m_caption(caption) {}
    void Serialize(CArchive& ar) override;
    CString m_caption;
};

namespace ksdesk {

enum class FileRead { ok, missing, bad };

// A folder file holds CFaxX objects when `special`, else CFax; the file is replaced whole.
bool write_folder_file(const std::string& dos_path, const std::vector<FaxItem>& items,
                       bool special);
inline bool write_folder_file(const std::string& dos_path, const FaxMap& faxes, bool special) {
    return write_folder_file(dos_path, faxes.items(), special);
}
FileRead read_folder_file(const std::string& dos_path, std::vector<FaxItem>& out);

bool write_folder_map(const std::string& dos_path, const FolderList::Entries& entries);
FileRead read_folder_map(const std::string& dos_path, FolderList::Entries& out);

} // namespace ksdesk
