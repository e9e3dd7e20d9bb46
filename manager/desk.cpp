/*
 * Does the document and folder work on small files and document database calls, and reports
 * trouble through the box callback. start() has to run first, because it fills the record cache,
 * and open() and add_fax() take a label the cache lacks as having no document. Folder files are
 * read into a Folder's fax map and written back whole from it. Two small files outlive a killed
 * run: ksdesk.lnk lists the linked documents and folder.jnl describes a move, and the next start()
 * settles both.
 */
#include "desk.h"

#include <algorithm>
#include <cstring>

#include "ids.h"
#include "kernel.h"
#include "kscore.h"
#include "ksjobs.h"
#include "user.h"

namespace ksdesk {

namespace {

// The enumeration hands the cache back through data. Deleted and hidden records stay out of it, so
// open() later drops their labels from the folders that list them.
int16_t CALLBACK store_fax_record(void* record, int16_t deleted, LPARAM data, LONG) {
    auto* cache = reinterpret_cast<FaxRecordCache*>(data);
    const auto* r = static_cast<const FaxDocRecord*>(record);
    if (!deleted && !(r->wStatus & FAXDOC_HIDDEN)) cache->put(*r);
    return 0;
}

int64_t record_time(const FaxDocRecord& r) {
    return dos_seconds(r.wDate, r.wTime);
}

// szName may fill its whole array without a closing zero, so the length is bounded by the array
// size. A null record gives an empty name.
std::string record_name(const FaxDocRecord* r) {
    return r ? std::string(r->szName, strnlen(r->szName, sizeof r->szName)) : std::string();
}

constexpr const char* kMapFile = "folder.map";
constexpr const char* kBadMapFile = "folder.bad";
constexpr const char* kJournalFile = "folder.jnl";
constexpr const char* kLinksFile = "ksdesk.lnk";

} // namespace

void FaxRecordCache::load() {
    records_.clear();
    ENUMFAXDOCSEXT(store_fax_record, "Label+", reinterpret_cast<LPARAM>(this), 0);
}

FaxDocRecord* FaxRecordCache::find(DWORD label) {
    auto it = records_.find(label);
    return it == records_.end() ? nullptr : &it->second;
}

const FaxDocRecord* FaxRecordCache::find(DWORD label) const {
    auto it = records_.find(label);
    return it == records_.end() ? nullptr : &it->second;
}

std::vector<DWORD> FaxRecordCache::labels() const {
    std::vector<DWORD> out;
    out.reserve(records_.size());
    for (const auto& e : records_)
        out.push_back(e.first);
    return out;
}

Desk::Desk(std::string doc_dir, BoxFn box) : doc_dir_(std::move(doc_dir)), box_(std::move(box)) {
    if (!doc_dir_.empty() && doc_dir_.back() != '\\') doc_dir_ += '\\';
}

// The order matters: recover_links() must read the old list before write_links() replaces that
// same file, and finish_journal() needs the loaded cache to look up its labels.
void Desk::start() {
    recover_links();
    cache_.load();
    // The list is written before the links: a killed run never leaves a link it did not list.
    linked_ = cache_.labels();
    write_links();
    for (DWORD l : linked_)
        LINKFAXDOC(l, 0);
    load_folder_map();
    finish_journal();
}

// The list file goes only after the unlinking, so a run killed in between still leaves the next
// start a list to work from.
void Desk::end() {
    for (DWORD l : linked_)
        UNLINKFAXDOC(l, 0);
    linked_.clear();
    remove_small_file(file(kLinksFile));
    cache_.clear();
    save_folder_map();
}

void Desk::recover_links() {
    auto text = read_small_file(file(kLinksFile));
    if (!text) return;
    // The list was written ahead of the linking, so it can name documents the killed run had not
    // linked yet.
    for (DWORD l : decode_links(*text))
        UNLINKFAXDOC(l, 0);
    remove_small_file(file(kLinksFile));
}

void Desk::write_links() {
    replace_small_file(file(kLinksFile), encode_links(linked_));
}

void Desk::load_folder_map() {
    FolderList::Entries entries;
    bool rebuilt = false;
    if (read_folder_map(file(kMapFile), entries) == FileRead::bad) {
        // Keep the damaged list for a look and rebuild one from the folder files.
        box(IDS_MAP_DAMAGED, kMapFile, kBadMapFile, MB_OK | MB_ICONEXCLAMATION);
        // An older folder.bad is cleared away first so that its name is free for the rename.
        kestro::dos::delete_file(file(kBadMapFile));
        kestro::dos::rename_file(file(kMapFile), file(kBadMapFile));
        std::vector<kestro::dos::DirEntry> found;
        // Only ordinary folder files are looked for; search results end in .flx and are not
        // brought back.
        kestro::dos::find_files(file("*.FLD"), 0, found);
        std::vector<std::string> bases;
        for (const auto& e : found)
            bases.push_back(title_of_path(e.name));
        entries = rebuild_entries(bases);
        rebuilt = true;
    }
    // load() hands back entries that need attention. One titled as the results folder loses its
    // leftover .flx file without a message, and its base name is checked before it becomes part of
    // a path to delete; the others are reported.
    for (const auto& [title, base] : folders_.load(entries)) {
        if (title != kFoundTitle)
            box(IDS_BAD_BASE, title, base, MB_OK | MB_ICONEXCLAMATION);
        else if (valid_base_name(base))
            kestro::dos::delete_file(folder_path(base, true));
    }
    // folder.map was renamed away above, so the rebuilt list is written now instead of waiting for
    // end().
    if (rebuilt) save_folder_map();
}

bool Desk::save_folder_map() {
    return write_folder_map(file(kMapFile), folders_.entries());
}

std::string Desk::folder_path(std::string_view base, bool special) const {
    return doc_dir_ + std::string(base) + (special ? ".flx" : ".fld");
}

// Only the name is settled here. The file itself appears when open() finds it missing and saves an
// empty folder.
std::optional<std::string> Desk::path_of(std::string_view title, bool create, bool special) {
    auto base = folders_.base_for(title, create);
    if (!base) return std::nullopt;
    return folder_path(*base, special);
}

// Labels without a cached record and repeated labels are dropped. That sets modified but does not
// write the file, except where a save follows below, so saving is otherwise left to the caller.
std::optional<Folder> Desk::open(const std::string& path) {
    Folder f;
    f.path = path;
    std::string base = title_of_path(path);
    f.title = folders_.title_of(base).value_or("");
    std::vector<FaxItem> items;
    FileRead read = read_folder_file(path, items);
    // Only a damaged main folder gets a message here; for other folders the caller learns of it
    // from the empty result.
    if (read == FileRead::bad) {
        if (base == kMainBase) box(IDS_MAIN_CORRUPT, {}, {}, MB_OK | MB_ICONSTOP);
        return std::nullopt;
    }
    for (auto& item : items) {
        const FaxDocRecord* r = cache_.find(item.label);
        if (!r || f.faxes.contains(item.label)) {
            f.modified = true; // its document is gone: the folder forgets it
            continue;
        }
        f.newest = std::max(f.newest, record_time(*r));
        f.faxes.insert(std::move(item));
    }
    // The last four characters are compared in upper case, so .flx and .FLX both mark a results
    // folder. The length test keeps the subtraction from wrapping on short paths.
    if (path.size() > 4 && kestro::ansi::upper(path.substr(path.size() - 4)) == ".FLX")
        f.flags |= kSpecial;
    // A wFolder value from 0 to 31 counts as main and 32 or more as filed elsewhere, so a document
    // with 0 that the file does not list is taken in.
    if (base == kMainBase) {
        // Every shown document filed nowhere else belongs here.
        for (const auto& [label, r] : cache_.records())
            if (r.wFolder < kFolderOther && !f.faxes.contains(label)) {
                f.faxes.insert({label, {}});
                f.newest = std::max(f.newest, record_time(r));
            }
        f.flags |= kMain;
        if (!save(f)) return std::nullopt;
    } else if (read == FileRead::missing) {
        if (!save(f)) return std::nullopt;
    }
    return f;
}

// modified is cleared only after a successful write, so a failed save leaves the folder marked for
// another try.
bool Desk::save(Folder& f) {
    if (!write_folder_file(f.path, f.faxes, f.special())) return false;
    f.modified = false;
    return true;
}

std::optional<DWORD> Desk::add_fax(Folder& f, DWORD label, bool copy) {
    WORD wanted = f.main() ? kFolderMain : kFolderOther;
    if (copy) {
        FaxDocRecord r{};
        if (DUPLICATEFAXDOC(label, &r, int16_t(wanted), 0) != 0) return std::nullopt;
        // The copy must have a label of its own: one equal to the source, or known to the cache or
        // folder, would overwrite a record or clash with a fax.
        if (r.FaxLabel == label || cache_.find(r.FaxLabel) || f.faxes.contains(r.FaxLabel))
            return std::nullopt;
        cache_.put(r);
        // As in start(), the label is on the written list before the document is linked. From here
        // on the copy is filed like any other fax.
        linked_.push_back(DWORD(r.FaxLabel));
        write_links();
        LINKFAXDOC(r.FaxLabel, 0);
        label = r.FaxLabel;
    } else if (f.faxes.contains(label)) {
        return std::nullopt;
    }
    FaxDocRecord* r = cache_.find(label);
    if (!r) return std::nullopt;
    f.faxes.insert({label, {}});
    f.modified = true;
    // The cached folder number changes only when the database accepted the new one, so the two
    // stay equal.
    if (r->wFolder != wanted && SETFAXFOLDER(label, wanted, 0) == 0) r->wFolder = wanted;
    f.newest = std::max(f.newest, record_time(*r));
    save(f);
    return label;
}

// Without del only the folder's own list changes, and the document, its record and its link stay.
// With del the document goes first, so a refused deletion leaves the folder as it was.
bool Desk::remove_fax(Folder& f, DWORD label, bool del, bool save_now) {
    if (!f.faxes.contains(label)) return false;
    if (del) {
        FaxDocRecord* cached = cache_.find(label);
        // The name is copied now because the message below may need it, and the status is read
        // before the deletion, after which there is no record to ask.
        std::string name = record_name(cached);
        // Another program may have logged the document since the cache was read.
        FaxDocRecord fresh{};
        // The cached status stands in when the fresh read fails, and 0 when there is no cached
        // record either.
        WORD control = cached ? cached->wStatus : 0;
        if (GETFAXDOC(label, &fresh, 0) == 0) control = fresh.wStatus;
        int16_t rc = ZAPFAXDOC(label, 0);
        if (rc != 0) {
            box(rc == FAXDOC_IN_USE_ERROR ? IDS_DOC_IN_USE : IDS_DELETE_FAILED, name, {},
                MB_OK | MB_ICONSTOP);
            return false;
        }
        // The two bits are tested separately, so a document marked both sent and received leaves
        // both logs.
        if (control & FAXDOC_SENT) REMOVEFAXDOCLINKINTXLOG(label);
        if (control & FAXDOC_RECEIVED) REMOVEFAXDOCLINKINRXLOG(label);
        cache_.erase(label);
        linked_.erase(std::remove(linked_.begin(), linked_.end(), label), linked_.end());
        // Rewriting the list keeps the next start from unlinking a label that no longer exists.
        write_links();
    }
    f.faxes.erase(label);
    f.modified = true;
    if (save_now) save(f);
    return true;
}

bool Desk::delete_folder(Folder& f, bool del) {
    int failed = 0;
    // order() returns a copy of the labels, so remove_fax() can take faxes out during the loop.
    // Its own save is turned off because the folder is written once, or deleted, afterwards.
    if (del)
        for (DWORD label : f.faxes.order())
            if (!remove_fax(f, label, true, false)) ++failed;
    // The main folder outlives its faxes, and a folder with a fax that could not be deleted stays
    // to hold it.
    if (f.main() || failed) {
        save(f);
        return false;
    }
    folders_.remove(f.title);
    kestro::dos::delete_file(f.path);
    return true;
}

bool Desk::compress(DWORD label, bool on) {
    FaxDocRecord* r = cache_.find(label);
    if (!r || COMPRESSFAX(0, label, on ? 1 : 0) != 0) return false;
    if (on)
        r->wStatus |= FAXDOC_IMPLODED;
    else
        r->wStatus &= WORD(~FAXDOC_IMPLODED);
    return true;
}

bool Desk::begin_move(const MoveJournal& j) {
    return replace_small_file(file(kJournalFile), encode_journal(j));
}

void Desk::end_move() {
    remove_small_file(file(kJournalFile));
}

// Reads the file without what open() adds: no labels dropped, no main folder intake, no message. A
// missing file is a success with an empty map and exists false.
bool Desk::read_raw(const std::string& base, FaxMap& out, bool& exists) {
    std::vector<FaxItem> items;
    FileRead read = read_folder_file(folder_path(base, false), items);
    exists = read == FileRead::ok;
    if (read == FileRead::bad) return false;
    for (auto& i : items)
        out.insert(std::move(i));
    return true;
}

// Each step first looks at what is already done, so the journal can be replayed from any point. If
// the run died after writing the target but before the source, the target already has the label
// and only the source changes.
void Desk::finish_journal() {
    auto text = read_small_file(file(kJournalFile));
    if (!text) return;
    if (auto j = decode_journal(*text)) {
        std::map<std::string, FaxMap> files;
        std::map<std::string, bool> readable;
        // Each folder file is read once, and an unreadable one gives null. The pointers stay good
        // while more folders are added, because std::map does not move its elements.
        auto folder = [&](const std::string& base) -> FaxMap* {
            if (!readable.count(base)) {
                bool exists = false;
                readable[base] = read_raw(base, files[base], exists);
            }
            return readable[base] ? &files[base] : nullptr;
        };
        std::map<std::string, bool> changed;
        for (const auto& e : *j) {
            FaxMap* from = folder(e.from);
            FaxMap* to = folder(e.to);
            const FaxDocRecord* r = cache_.find(e.label);
            // An entry naming the same folder twice must be skipped, or the erase below would take
            // the fax out of the folder meant to hold it.
            if (!from || !to || !r || e.from == e.to) continue;
            if (!to->contains(e.label)) {
                to->insert({e.label, {}});
                changed[e.to] = true;
            }
            WORD wanted = e.to == kMainBase ? kFolderMain : kFolderOther;
            if (r->wFolder != wanted && SETFAXFOLDER(e.label, wanted, 0) == 0)
                cache_.find(e.label)->wFolder = wanted;
            if (from->erase(e.label)) changed[e.from] = true;
        }
        // The target first, as the move itself wrote them.
        for (const auto& e : *j)
            if (changed[e.to] && write_folder_file(folder_path(e.to, false), files[e.to], false))
                changed[e.to] = false;
        // Targets written above are marked clean by now and are not written again.
        for (auto& [base, dirty] : changed)
            if (dirty) write_folder_file(folder_path(base, false), files[base], false);
    }
    // The journal goes after the folder writes, so a kill during the replay lets it run again. One
    // that cannot be decoded is removed too.
    end_move();
}

std::vector<FaxItem> Desk::search(const SearchCriteria& c) {
    std::vector<FaxItem> out;
    std::vector<std::pair<std::string, FaxMap>> held; // folder files read once per search
    bool read_all = false;
    for (const auto& [label, r] : cache_.records()) {
        if (!matches(r, c)) continue;
        // Folder files are opened at the first match, so a search without hits reads none. Opening
        // goes through open(), which can create a missing file or add new records to the main
        // folder.
        if (!read_all) {
            for (const auto& [title, base] : folders_.entries()) {
                // An earlier results folder must not be named as the holder of a fax.
                if (title == kFoundTitle) continue;
                if (auto f = open(folder_path(base, false)))
                    held.emplace_back(title, std::move(f->faxes));
            }
            read_all = true;
        }
        FaxItem item{label, {}};
        // The first folder in list order that has the fax gives the caption.
        for (const auto& [title, faxes] : held)
            if (faxes.contains(label)) {
                item.caption = title;
                break;
            }
        out.push_back(std::move(item));
    }
    return out;
}

} // namespace ksdesk
