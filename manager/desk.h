// The fax manager's documents and folders without windows: the record cache with its links,
// the folder list, folder content changes, moves with their journal, and searches.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "faxmap.h"
#include "folderfile.h"
#include "folderlist.h"
#include "journal.h"
#include "ksdocdb.h"
#include "search.h"

namespace ksdesk {

inline constexpr WORD kFolderMain = 0;   // FOLDER of a document in the main folder
inline constexpr WORD kFolderOther = 32; // in any other folder
inline constexpr unsigned kSpecial = 0x01;
inline constexpr unsigned kMain = 0x08;

// Every shown document's record, read once at start, by full label.
class FaxRecordCache {
  public:
    void load();
    FaxDocRecord* find(DWORD label);
    const FaxDocRecord* find(DWORD label) const;
    void put(const FaxDocRecord& r) { records_[DWORD(r.FaxLabel)] = r; }
    bool erase(DWORD label) { return records_.erase(label) == 1; }
    void clear() { records_.clear(); }
    const std::map<DWORD, FaxDocRecord>& records() const { return records_; }
    std::vector<DWORD> labels() const;

  private:
    std::map<DWORD, FaxDocRecord> records_;
};

// One folder as its file holds it.
struct Folder {
    std::string title, path;
    FaxMap faxes;
    int64_t newest = 0;
    unsigned flags = 0;
    bool modified = false;
    bool special() const { return flags & kSpecial; }
    bool main() const { return flags & kMain; }
};

// A message box of the program: string id, %1 and %2, MB_ style; returns the answer.
using BoxFn =
    std::function<int(UINT id, const std::string& arg1, const std::string& arg2, UINT style)>;

class Desk {
  public:
    Desk(std::string doc_dir, BoxFn box);

    const std::string& doc_dir() const { return doc_dir_; }
    FolderList& folders() { return folders_; }
    FaxRecordCache& cache() { return cache_; }
    const std::vector<DWORD>& linked() const { return linked_; }

    // Start: unlinks what a killed run left linked, loads and links the cache, loads folder.map
    // and finishes a move a killed run left unfinished.
    void start();
    // End: unlinks every document, writes folder.map.
    void end();

    void load_folder_map();
    bool save_folder_map();

    std::string folder_path(std::string_view base, bool special) const;
    // The folder file of a title, made when the title has none and `create`.
    std::optional<std::string> path_of(std::string_view title, bool create, bool special = false);

    // Opens a folder file as the program opens a document: a missing ordinary file is created
    // empty, the main folder takes in its new records. None when the file cannot be read.
    std::optional<Folder> open(const std::string& path);
    bool save(Folder& f);

    // Adds a fax (a new document when copying); the label added, or none.
    std::optional<DWORD> add_fax(Folder& f, DWORD label, bool copy);
    // Takes a fax out of the folder, deleting its document when `del`.
    bool remove_fax(Folder& f, DWORD label, bool del, bool save_now = true);
    // Deletes a folder with its faxes when `del`; true when the folder itself went.
    bool delete_folder(Folder& f, bool del);
    bool compress(DWORD label, bool on);

    // The move journal: written before the target takes the faxes, cleared after the source
    // gave them up.
    bool begin_move(const MoveJournal& j);
    void end_move();
    // What the search finds, each with the title of the folder holding it as caption (empty
    // when no folder holds it).
    std::vector<FaxItem> search(const SearchCriteria& prepared);

  private:
    void recover_links();
    void write_links();
    void finish_journal();
    bool read_raw(const std::string& base, FaxMap& out, bool& exists);
    int box(UINT id, const std::string& a1 = {}, const std::string& a2 = {}, UINT style = 0) {
        return box_ ? box_(id, a1, a2, style) : 0;
    }
    std::string file(std::string_view name) const { return doc_dir_ + std::string(name); }

    std::string doc_dir_;
    BoxFn box_;
    FolderList folders_;
    FaxRecordCache cache_;
    std::vector<DWORD> linked_;
};

} // namespace ksdesk
