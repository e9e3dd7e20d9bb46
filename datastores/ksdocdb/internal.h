// Shared data and helpers of KSDOCDB.
#pragma once

#include <functional>
#include <string>

#include "cache.h"
#include "ksdocdb.h"

namespace kestro::docdb {

// The fax document directory (DocPath of the profile store) and names joined to it.
std::string doc_dir();
std::string doc_file(const std::string& name);
std::string overflow_file(DWORD label);

inline DWORD label_of(const FaxDocRecord& r) {
    return r.FaxLabel;
}
inline DWORD label_of(const KsxDocRecord& r) {
    return r.dwLabel;
}
using DocCache = RecordCache<FaxDocRecord, label_of, FAXDOC_CACHE_SIZE>;
using KsxCache = RecordCache<KsxDocRecord, label_of, FAXDOC_CACHE_SIZE>;

// The library's shared data.
struct Shared {
    DocCache docs;
    KsxCache ksx;
    DWORD doc_counter = 0;
    DWORD ksx_counter = 0;
    bool install_mode = false;
    HINSTANCE instance = 0;
    bool loaded = false;
};
Shared& shared();
// Forgets caches and counters, as a new load of the library does.
void reset_shared();

enum class Op { Add = 0, Delete = 1, Read = 2, Write = 3 };
constexpr DWORD kPositional = 0xFFFFFFFF;

// One access to a table row through the cache. `removed` tells whether the row found is
// marked deleted (removed, not yet packed); such rows are never cached.
int16_t access_doc(Op op, FaxDocRecord* rec, DWORD label, LONG position, LPCSTR tag, HWND hwnd,
                   bool* removed = nullptr);
int16_t access_ksx(Op op, KsxDocRecord* rec, DWORD label, LONG position, LPCSTR tag, HWND hwnd,
                   bool* removed = nullptr);

// Opens a table; `out` is closed by the guard.
class Table {
  public:
    Table() = default;
    ~Table() { close(); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    HGLOBAL* out() { return &handle_; }
    HGLOBAL get() const { return handle_; }
    int16_t close(HWND hwnd = 0);

  private:
    HGLOBAL handle_ = 0;
};

int16_t open_doc_table(Table& t, HWND hwnd);
int16_t open_ksx_table(Table& t, HWND hwnd);

// Label counters.
int16_t next_doc_label(DWORD* label, HWND hwnd);
int16_t next_ksx_label(DWORD* label, HWND hwnd);

// Page-file records.
int16_t CREATEKSXDOC(KsxDocRecord* rec, HWND hwnd);
int16_t VALIDATEKSXDOC(KsxDocRecord* rec, HWND hwnd);
int16_t GETKSXDOC(DWORD label, KsxDocRecord* out, HWND hwnd);
int16_t LINKKSXDOC(DWORD label, HWND hwnd);
int16_t DELETEKSXDOC(DWORD label, HWND hwnd);
using KsxEnumProc = std::function<bool(const KsxDocRecord&, bool deleted)>; // false stops
int16_t ENUMKSXDOCS(const KsxEnumProc& proc, HWND hwnd);
// First live page-file row whose file name (or source path) equals the text, ignoring case.
bool find_ksx_by_name(const char* name, KsxDocRecord* out, HWND hwnd);
bool find_ksx_by_source(const char* path, KsxDocRecord* out, HWND hwnd);
int16_t PACKKSXDOCDATABASE(HINSTANCE instance, HWND hwnd);

// Doc tags of a document record; the caller writes the row afterwards.
int16_t get_doctag(const FaxDocRecord& doc, int n, DocTag* out, HWND hwnd);
int16_t set_doctag(FaxDocRecord& doc, int n, const DocTag& tag, HWND hwnd);
int16_t add_doctag(FaxDocRecord& doc, const DocTag& tag, HWND hwnd);
int16_t delete_doctag(FaxDocRecord& doc, int n, HWND hwnd);
// Page n of a document: doc-tag index, page inside its file and, when wanted, the file.
int16_t find_page(const FaxDocRecord& doc, int n, int16_t* page_in_file, KsxDocRecord* file,
                  HWND hwnd);
// Drops a link from the page file of every doc tag.
void unlink_page_files(const FaxDocRecord& doc, HWND hwnd);

// Overflow table of a document: row k (from 1) holds doc tag 9 + k.
int16_t overflow_append(DWORD label, const DocTag& tag, HWND hwnd);
int16_t overflow_read(DWORD label, LONG k, DocTag* out, HWND hwnd);
int16_t overflow_write(DWORD label, LONG k, const DocTag& tag, HWND hwnd);
int16_t overflow_remove(DWORD label, LONG k, HWND hwnd);
void overflow_remove_all(DWORD label);

// Ends the task with the assertion box when a bookkeeping check fails.
void check(bool ok, const char* expression, const char* file, int line);
#define DOCDB_CHECK(expr, file, line) ::kestro::docdb::check((expr), #expr, file, line)

// Image files, through KSIMGIO when it is linked; tests may replace them.
struct ImageOps {
    std::function<int(const std::string& dos_path, int16_t type)> page_count; // -1 fails
    std::function<int16_t(const std::string& image, const std::string& thumb, int16_t type)>
        make_thumbnail;
    std::function<int16_t(const std::string& path, int16_t implode)> compress;
};
ImageOps& image_ops();
ImageOps default_image_ops();

// Copies a file in 32000-byte blocks; false on a failed read or write.
bool copy_file(const std::string& from, const std::string& to);
bool file_readable(const std::string& path);

void copy_text(char* dest, size_t size, const char* src);

} // namespace kestro::docdb
