// Transmit, receive and voice logs on the job library.
#include <cstring>
#include <string>

#include "internal.h"
#include "kernel.h"
#include "kscore.h"

namespace kestro::jobs {
namespace {

// Reads, writes, counts and deletes rows of the transmit, receive and voice logs. The exported
// calls pick a path and a tag and hand over to shared helpers; voice calls get both from their
// caller. A lookup by number goes through the job library and gives a rank under a tag, which as a
// rule is then used on a separately opened JobTable, so both steps need the same tag. Ranks count
// from 1, while lookups and the voice walk report entries from 0.
constexpr WORD kItemVocPath = 522;

std::string tx_file() {
    char p[200];
    GETTXLOGLISTFILE(p);
    return p;
}

std::string rx_file() {
    char p[200];
    GETRXLOGLISTFILE(p);
    return p;
}

// Gives 0 when the open or the new number failed; out then keeps its old value.
WORD next_log(const std::string& path, WORD* out) {
    WORD n = 0;
    if (OPENLOGLIB(path.c_str(), nullptr) == 0) n = CREATEJOBHANDLE();
    QUITJOBLIB();
    if (n && out) *out = n;
    return n;
}

// Refuses number 0, a null record or JOB 0 before the library is opened. The header is built from
// the record, so type, state and schedule agree in both.
int16_t insert_log(const std::string& path, WORD number, const FaxJobRecord* record) {
    if (number == 0 || !record || record->JOB == 0) return JOBLIB_NO_NUMBER;
    const FaxJobHeader h = header_of(*record);
    LibGuard guard;
    if (int16_t rc = OPENLOGLIB(path.c_str(), nullptr)) return rc;
    return INSERTJOB(number, &h, record, nullptr);
}

// Rank of a row in the tag's order, found by number (and attempt); 0 when none.
int16_t find_rank(const std::string& path, WORD number, const WORD* retry, LPCSTR tag,
                  DWORD* rank) {
    *rank = 0;
    LibGuard guard;
    if (int16_t rc = OPENLOGLIB(path.c_str(), tag)) return rc;
    // Zeroed, so a lookup that sets no position leaves the rank at 0, the sign for no row.
    FaxJobHeader h{};
    // Transmit rows are told apart by number and attempt; receive and voice rows pass no attempt
    // and are found by number alone.
    const int16_t rc = retry ? GETTXJOB(number, *retry, &h, tag) : GETJOB(number, &h, tag);
    *rank = h.position;
    return rc;
}

// Reads all fields (-1) of the row with this rank. An error of the close is reported when the read
// itself went well.
int16_t read_entry(const std::string& path, LONG entry, FaxJobRecord* out, LPCSTR tag) {
    JobTable t;
    if (int16_t rc = t.open(path)) return rc;
    const int16_t rc = DGETDATABASEENTRY(t.get(), entry, out, -1, tag, 0);
    const int16_t rc2 = t.close();
    return rc ? rc : rc2;
}

// field is one column number or -1 for all. With a single number the rest of the record is not
// written, so set_comment and set_label can pass a work record with stale fields.
int16_t write_entry(const std::string& path, LONG entry, const FaxJobRecord* record, int16_t field,
                    LPCSTR tag) {
    JobTable t;
    if (int16_t rc = t.open(path)) return rc;
    const int16_t rc = DSETDATABASEENTRY(t.get(), entry, record, field, tag, 0);
    const int16_t rc2 = t.close();
    return rc ? rc : rc2;
}

int16_t delete_entry(const std::string& path, LONG entry, LPCSTR tag) {
    JobTable t;
    if (int16_t rc = t.open(path)) return rc;
    const int16_t rc = DDELETEDATABASEENTRY(t.get(), entry, tag, 0);
    const int16_t rc2 = t.close();
    return rc ? rc : rc2;
}

// find_rank turns the number into a rank, then read_entry opens the table again to fetch it. A row
// not found is no error: the result is 0, entry gets the missing value and out stays untouched.
int16_t get_log(const std::string& path, WORD number, const WORD* retry, LPCSTR tag,
                FaxJobRecord* out, LONG* entry, LONG missing) {
    DWORD rank = 0;
    if (int16_t rc = find_rank(path, number, retry, tag, &rank)) return rc;
    // Rank 5 is reported as entry 4; the calls by entry take the rank, so 1 must be added again.
    if (entry) *entry = rank ? LONG(rank) - 1 : missing;
    if (!rank || !out) return 0;
    return read_entry(path, LONG(rank), out, tag);
}

// Writes field 32 alone, by way of the shared work record. With no matching row nothing is written
// and the result is still 0.
int16_t set_comment(const std::string& path, WORD number, const WORD* retry, LPCSTR tag,
                    LPCSTR text) {
    FaxJobRecord& w = shared().work;
    copy_text(w.COMMENT, text); // 100 characters at most, the rest cut
    DWORD rank = 0;
    if (int16_t rc = find_rank(path, number, retry, tag, &rank)) return rc;
    if (!rank) return 0;
    return write_entry(path, LONG(rank), &w, 32, tag);
}

// Writes every column of the row, so the caller must fill the whole record, not just what changed.
int16_t update_log(const std::string& path, WORD number, const WORD* retry, LPCSTR tag,
                   const FaxJobRecord* record) {
    DWORD rank = 0;
    if (int16_t rc = find_rank(path, number, retry, tag, &rank)) return rc;
    return write_entry(path, LONG(rank), record, -1, tag);
}

// Takes the rank as given, without a lookup, and writes field 34 alone, so the rest of the row is
// kept.
int16_t set_label(const std::string& path, LONG entry, DWORD label, LPCSTR tag) {
    FaxJobRecord& w = shared().work;
    w.FAXLABEL = label;
    return write_entry(path, entry, &w, 34, tag);
}

int16_t enum_logs(const std::string& path, EnumDbaseRecordProc proc, LPARAM data, LPCSTR tag) {
    JobTable t;
    if (int16_t rc = t.open(path)) return rc;
    LONG count = 0;
    const int16_t rc = DENUMWHOLEENTRIES(t.get(), proc, tag, data, &count, 0);
    const int16_t rc2 = t.close();
    return rc ? rc : rc2;
}

// A failed open leaves count as it was; a failed count sets it to 0.
int16_t total_of(const std::string& path, LONG* count) {
    JobTable t;
    if (int16_t rc = t.open(path)) return rc;
    LONG n = 0;
    const int16_t rc = DGETDATABASETOTALENTRIES(t.get(), &n, 0);
    if (count) *count = rc ? 0 : n;
    const int16_t rc2 = t.close();
    return rc ? rc : rc2;
}

int16_t create_if_missing(const std::string& path) {
    const int16_t rc = OPENLOGLIB(path.c_str(), nullptr);
    QUITJOBLIB();
    return rc;
}

int16_t pack(const std::string& path, HWND hwnd) {
    JobTable t;
    if (int16_t rc = t.open(path, hwnd)) return rc;
    const int16_t rc = DPACKDATABASE(t.get(), hwnd);
    const int16_t rc2 = t.close(hwnd);
    return rc ? rc : rc2;
}

// The table and the index beside it go together, KSTXL.DBF and KSTXL.mdx for the transmit log,
// since an index left behind would describe rows that are gone.
int16_t zap(const std::string& path) {
    delete_file(path);
    delete_file(with_extension(path, ".mdx"));
    return 0;
}

// Walks ranks 1 to count without a tag and reads and writes the label column alone. The first
// error ends the walk, so later rows keep their label.
int16_t remove_link(const std::string& path, DWORD label) {
    JobTable t;
    if (int16_t rc = t.open(path)) return rc;
    LONG count = 0;
    int16_t rc = DGETDATABASETOTALENTRIES(t.get(), &count, 0);
    FaxJobRecord& w = shared().work;
    for (LONG n = 1; rc == 0 && n <= count; ++n) {
        rc = DGETDATABASEENTRY(t.get(), n, &w, 34, nullptr, 0);
        if (rc == 0 && w.FAXLABEL == label) {
            w.FAXLABEL = 0;
            rc = DSETDATABASEENTRY(t.get(), n, &w, 34, nullptr, 0);
        }
    }
    const int16_t rc2 = t.close();
    return rc ? rc : rc2;
}

// A voice message file is deleted only when it lies inside the voice directory.
void delete_voice_file(const char* name) {
    if (!name || !*name) return;
    char dir[81] = "";
    GETKSPROFILEITEM(dir, kItemVocPath, 80);
    dir[80] = 0;
    std::string full_dir, full;
    // Without a voice directory that can be resolved there is nothing to compare with, so no file
    // is deleted.
    if (!dir[0] || kestro::dos::full_path(dir, full_dir) != 0) return;
    if (full_dir.empty() || full_dir.back() != '\\') full_dir += '\\';
    const std::string_view n(name);
    // A name without separator or colon is placed in the voice directory, so M1.WAV becomes
    // C:\VOC\M1.WAV. Other names are resolved as they stand and must pass the same test.
    const bool bare = n.find_first_of("\\/:") == std::string_view::npos;
    if (kestro::dos::full_path(bare ? full_dir + name : std::string(name), full) != 0) return;
    if (full.size() <= full_dir.size() ||
        kestro::ansi::compare(std::string_view(full).substr(0, full_dir.size()), full_dir, true) !=
            0)
        return;
    delete_file(full);
}

} // namespace
} // namespace kestro::jobs

using namespace kestro::jobs;

EXPORT WORD CREATETXLOG(WORD* out) {
    return next_log(tx_file(), out);
}
EXPORT WORD CREATERXLOG(WORD* out) {
    return next_log(rx_file(), out);
}
EXPORT int16_t INSERTTXLOG(WORD number, const FaxJobRecord* record) {
    return insert_log(tx_file(), number, record);
}
EXPORT int16_t INSERTRXLOG(WORD number, const FaxJobRecord* record) {
    return insert_log(rx_file(), number, record);
}
// An attempt that is not found gives entry 0, where receive and voice logs give -1.
EXPORT int16_t GETTXLOG(WORD job, WORD retry, FaxJobRecord* out, LONG* entry) {
    return get_log(tx_file(), job, &retry, shared().txTag, out, entry, 0);
}
EXPORT int16_t GETRXLOG(WORD number, FaxJobRecord* out, LONG* entry) {
    return get_log(rx_file(), number, nullptr, shared().rxTag, out, entry, -1);
}
EXPORT int16_t SETTXLOGCOMMENT(WORD job, WORD retry, LPCSTR text) {
    return set_comment(tx_file(), job, &retry, shared().txTag, text);
}
EXPORT int16_t SETRXLOGCOMMENT(WORD number, LPCSTR text) {
    return set_comment(rx_file(), number, nullptr, shared().rxTag, text);
}
EXPORT int16_t UPDATETXLOG(WORD job, WORD retry, const FaxJobRecord* record) {
    return update_log(tx_file(), job, &retry, shared().txTag, record);
}
EXPORT int16_t UPDATERXLOG(WORD number, const FaxJobRecord* record) {
    return update_log(rx_file(), number, nullptr, shared().rxTag, record);
}
EXPORT int16_t UPDATETXLOGFAXLABELBYENTRY(LONG entry, DWORD label) {
    return set_label(tx_file(), entry, label, shared().txTag);
}
EXPORT int16_t UPDATERXLOGFAXLABELBYENTRY(LONG entry, DWORD label) {
    return set_label(rx_file(), entry, label, shared().rxTag);
}
EXPORT int16_t GETTXLOGBYENTRY(LONG entry, FaxJobRecord* out) {
    return read_entry(tx_file(), entry, out, shared().txTag);
}
EXPORT int16_t GETRXLOGBYENTRY(LONG entry, FaxJobRecord* out) {
    return read_entry(rx_file(), entry, out, shared().rxTag);
}
EXPORT int16_t ENUMTXLOGS(EnumDbaseRecordProc proc, LPARAM data) {
    return enum_logs(tx_file(), proc, data, shared().txTag);
}
EXPORT int16_t ENUMRXLOGS(EnumDbaseRecordProc proc, LPARAM data) {
    return enum_logs(rx_file(), proc, data, shared().rxTag);
}
// Finds and deletes within one opening of the library, on the library's own table. The position
// was counted under the same tag that the delete uses, so it names the same row.
EXPORT int16_t DELETETXLOG(WORD job, WORD retry) {
    const std::string path = tx_file();
    LibGuard guard;
    if (int16_t rc = OPENLOGLIB(path.c_str(), shared().txTag)) return rc;
    FaxJobHeader h{};
    if (int16_t rc = GETTXJOB(job, retry, &h, shared().txTag)) return rc;
    return DDELETEDATABASEENTRY(shared().lib.table, LONG(h.position), shared().txTag, 0);
}
// The null record makes GETRXLOG a pure lookup; its entry from 0 is then turned back into a rank
// from 1.
EXPORT int16_t DELETERXLOG(WORD number) {
    LONG entry = -1;
    if (int16_t rc = GETRXLOG(number, nullptr, &entry)) return rc;
    return delete_entry(rx_file(), entry + 1, shared().rxTag);
}
EXPORT int16_t DELETETXLOGBYENTRY(LONG entry) {
    return delete_entry(tx_file(), entry, shared().txTag);
}
EXPORT int16_t DELETERXLOGBYENTRY(LONG entry) {
    return delete_entry(rx_file(), entry, shared().rxTag);
}
EXPORT int16_t GETTXLOGTOTALENTRIES(LONG* count) {
    return total_of(tx_file(), count);
}
EXPORT int16_t GETRXLOGTOTALENTRIES(LONG* count) {
    return total_of(rx_file(), count);
}
// The tag sets the order in which entries are counted, so entries kept from before a change no
// longer name the same rows.
EXPORT void SETTXLOGTAG(LPCSTR tag) {
    copy_text(shared().txTag, tag);
}
EXPORT void SETRXLOGTAG(LPCSTR tag) {
    copy_text(shared().rxTag, tag);
}
// Copies the whole tag array, not just its text, so the buffer must have room for all of it.
EXPORT void GETTXLOGTAG(LPSTR buffer) {
    if (buffer) std::memcpy(buffer, shared().txTag, sizeof shared().txTag);
}
EXPORT void GETRXLOGTAG(LPSTR buffer) {
    if (buffer) std::memcpy(buffer, shared().rxTag, sizeof shared().rxTag);
}
EXPORT int16_t CREATETXLOGDBIFNOTEXIST(void) {
    return create_if_missing(tx_file());
}
EXPORT int16_t CREATERXLOGDBIFNOTEXIST(void) {
    return create_if_missing(rx_file());
}
EXPORT int16_t PACKTXLOG(HWND hwnd) {
    return pack(tx_file(), hwnd);
}
EXPORT int16_t PACKRXLOG(HWND hwnd) {
    return pack(rx_file(), hwnd);
}
EXPORT int16_t ZAPTXLOGDATABASE(void) {
    return zap(tx_file());
}
EXPORT int16_t ZAPRXLOGDATABASE(void) {
    return zap(rx_file());
}
EXPORT int16_t REMOVEFAXDOCLINKINTXLOG(DWORD label) {
    return remove_link(tx_file(), label);
}
EXPORT int16_t REMOVEFAXDOCLINKINRXLOG(DWORD label) {
    return remove_link(rx_file(), label);
}

// Voice logs.

EXPORT WORD CREATEVOICELOG(LPCSTR path, LPCSTR, WORD* out) {
    return path ? next_log(path, out) : 0;
}
EXPORT int16_t INSERTVOICELOG(LPCSTR path, WORD number, LPCSTR, const FaxJobRecord* record) {
    if (!path) return ERR_KSDATA_NO_DATABASE;
    return insert_log(path, number, record);
}
EXPORT int16_t GETVOICELOG(LPCSTR path, WORD number, LPCSTR tag, FaxJobRecord* out, LONG* entry) {
    if (!path) return ERR_KSDATA_NO_DATABASE;
    return get_log(path, number, nullptr, tag, out, entry, -1);
}
EXPORT int16_t SETVOICELOGCOMMENT(LPCSTR path, WORD number, LPCSTR tag, LPCSTR text) {
    if (!path) return ERR_KSDATA_NO_DATABASE;
    return set_comment(path, number, nullptr, tag, text);
}
EXPORT int16_t UPDATEVOICELOG(LPCSTR path, WORD number, LPCSTR tag, const FaxJobRecord* record) {
    if (!path) return ERR_KSDATA_NO_DATABASE;
    return update_log(path, number, nullptr, tag, record);
}
EXPORT int16_t GETVOICELOGBYENTRY(LPCSTR path, LONG entry, LPCSTR tag, FaxJobRecord* out) {
    if (!path) return ERR_KSDATA_NO_DATABASE;
    return read_entry(path, entry, out, tag);
}
// Each row overwrites the caller's buffer, so proc must copy what it wants to keep. Without a
// buffer no row is read.
EXPORT int16_t ENUMVOICELOGS(LPCSTR path, EnumFaxJobProc proc, FaxJobRecord* buffer, LPCSTR tag) {
    if (!path) return ERR_KSDATA_NO_DATABASE;
    JobTable t;
    if (int16_t rc = t.open(path)) return rc;
    LONG count = 0;
    if (int16_t rc = DGETDATABASETOTALENTRIES(t.get(), &count, 0)) return rc;
    for (LONG rank = 1; rank <= count && buffer; ++rank) {
        if (int16_t rc = DGETDATABASEENTRY(t.get(), rank, buffer, -1, tag, 0)) return rc;
        // proc gets the entry counted from 0. A result other than 0 ends the walk but is not an
        // error.
        if (proc && proc(buffer, rank - 1)) break;
    }
    return t.close();
}
// Reads the row and not just its rank, because the name of the message file is in it. A file
// outside the voice directory stays, but its row is deleted all the same.
EXPORT int16_t DELETEVOICELOG(LPCSTR path, WORD number, LPCSTR tag) {
    if (!path) return ERR_KSDATA_NO_DATABASE;
    FaxJobRecord r{};
    LONG entry = -1;
    if (int16_t rc = get_log(path, number, nullptr, tag, &r, &entry, -1)) return rc;
    if (entry >= 0) delete_voice_file(r.FILENAME);
    return delete_entry(path, entry + 1, tag);
}
// The entry is a rank from 1, and the tag comes before it, unlike in GETVOICELOGBYENTRY. A row
// that cannot be read stops the call before anything is deleted.
EXPORT int16_t DELETEVOICELOGBYENTRY(LPCSTR path, LPCSTR tag, LONG entry) {
    if (!path) return ERR_KSDATA_NO_DATABASE;
    FaxJobRecord r{};
    if (int16_t rc = read_entry(path, entry, &r, tag)) return rc;
    delete_voice_file(r.FILENAME);
    return delete_entry(path, entry, tag);
}
EXPORT int16_t GETVOICELOGTOTALENTRIES(LPCSTR path, LONG* count) {
    if (!path) return ERR_KSDATA_NO_DATABASE;
    return total_of(path, count);
}
EXPORT int16_t CREATEVOICELOGDBIFNOTEXIST(LPCSTR path) {
    if (!path) return ERR_KSDATA_NO_DATABASE;
    return create_if_missing(path);
}
EXPORT int16_t PACKVOICELOG(LPCSTR path, HWND hwnd) {
    if (!path) return ERR_KSDATA_NO_DATABASE;
    return pack(path, hwnd);
}
// No path means nothing to delete and gives 0, not ERR_KSDATA_NO_DATABASE.
EXPORT int16_t ZAPVOICELOGDATABASE(LPCSTR path) {
    if (!path) return 0;
    return zap(path);
}
