// The fax logs without windows: the rows of the transmit and receive log tables, the list and
// its two modes, the record commands, the search, the automatic printing and deletion and their
// settings. The log store, the table, the documents, the CAS driver and the clock come in.
#pragma once

#include "ksjobs.h"
#include "win16.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestro::logs {

enum class Kind { tx = 1, rx = 2 };

#pragma pack(push, 1)
struct TxLogRow {
    char Status[10];
    char Log[10];
    char Date[10];
    char Time[10];
    char To[40];
    char Company[80];
    char Application[80];
    char Entry[10];
    char FaxLabel[10];
    char LogNumber[10];
};
struct RxLogRow {
    char Status[20];
    char Log[10];
    char Date[10];
    char Time[10];
    char Pages[10];
    char From[40];
    char Entry[10];
    char FaxLabel[10];
};
#pragma pack(pop)
static_assert(sizeof(TxLogRow) == 270 && offsetof(TxLogRow, Entry) == 240);
static_assert(offsetof(TxLogRow, LogNumber) == 260 && offsetof(TxLogRow, Company) == 80);
static_assert(sizeof(RxLogRow) == 120 && offsetof(RxLogRow, Entry) == 100);
static_assert(offsetof(RxLogRow, From) == 60 && offsetof(RxLogRow, FaxLabel) == 110);

constexpr WORD STATUS_OK = 0, STATUS_BUSY = 0x8111, STATUS_ABORTED = 0x8164,
               STATUS_NO_ANSWER = 0x8165;

// What differs between the two logs.
struct KindInfo {
    Kind kind;
    WORD row_size;
    LONG whole_max; // most records held whole: 60000 / row size
    const char* section;
    int16_t layout_type;
    int visible_columns;
    int columns; // with the hidden ones
};
const KindInfo& info(Kind k);

// A row's fields of a record; entry is the record's zero-based position in the tag order.
void format_tx_row(const FaxJobRecord& r, LONG entry, TxLogRow& row);
void format_rx_row(const FaxJobRecord& r, LONG entry, RxLogRow& row);
void format_row(Kind k, const FaxJobRecord& r, LONG entry, void* row);
// The hidden fields of a row.
struct RowKeys {
    LONG entry = -1;
    DWORD label = 0;
    WORD job = 0;
    WORD retry = 0;
};
RowKeys row_keys(Kind k, const void* row);
void set_row_entry(Kind k, void* row, LONG entry);
void set_row_label(Kind k, void* row, DWORD label);
// "%u.%u" of a log number and its attempt, "%u" for the first attempt.
std::string log_text(WORD job, WORD retry);
// The brief status words of the rows.
const char* tx_status_word(WORD status);
const char* rx_status_word(WORD status);

// One sort choice: the sort and direction menu ids and the index tag.
struct LogSortTag {
    WORD sort_id, direction_id;
    const char* tag;
};
// The tag of a sort choice; nullptr when the pair is not one of the kind's.
const char* sort_tag(Kind k, WORD sort_id, WORD direction_id);

// ---- the world ----------------------------------------------------------------------------

using RecordVisitor = std::function<int(const FaxJobRecord& r, bool deleted, LONG entry)>;

struct LogStore {
    virtual ~LogStore() = default;
    virtual int16_t total(LONG* count) = 0;
    virtual int16_t get_by_entry(LONG entry1, FaxJobRecord* out) = 0;
    // Walks the records in tag order; the visitor's non-zero answer stops.
    virtual int16_t enumerate(const RecordVisitor& visit) = 0;
    virtual int16_t delete_by_entry(LONG entry1) = 0;
    virtual int16_t set_label_by_entry(LONG entry1, DWORD label) = 0;
    virtual int16_t pack() = 0;
    virtual int16_t zap_and_create() = 0;
    // The entry of the record with the record's number (and attempt); false on a miss.
    virtual bool find(const FaxJobRecord& r, LONG* entry) = 0;
};
// KSJOBS' log of that kind.
std::unique_ptr<LogStore> suite_store(Kind k);

struct Documents {
    virtual ~Documents() = default;
    virtual int16_t remove(DWORD label) = 0;
    // Whether a queued job still uses the document.
    virtual bool queued(DWORD label) = 0;
    virtual void remove_cover_thumbnail(WORD job) = 0;
};
struct CasLink {
    virtual ~CasLink() = default;
    virtual bool present() = 0;
    virtual int16_t delete_one(WORD job) = 0;
    virtual int16_t delete_all() = 0;
};

// The rows the table holds (whole-list mode) and its selection.
struct RowTable {
    virtual ~RowTable() = default;
    virtual LONG count() = 0;
    virtual bool append(const void* row) = 0;
    virtual bool insert(LONG pos, const void* row) = 0;
    virtual bool remove(LONG pos) = 0;
    virtual bool read(LONG pos, void* row) = 0;
    virtual bool write(LONG pos, const void* row) = 0;
    virtual void clear() = 0;
    virtual std::vector<LONG> selected() = 0;
    virtual void clear_selection() = 0;
    virtual void select(LONG pos, bool add) = 0;
};

struct Clock {
    virtual ~Clock() = default;
    virtual WORD today() = 0; // DOS packed date
    virtual WORD now() = 0;   // DOS packed time
};

// DeleteLogChoice
enum : WORD { DELETE_CANCEL = 0, DELETE_LOG = 10, DELETE_FAX = 20, DELETE_BOTH = 30 };

// ---- the list --------------------------------------------------------------------------------

class LogList {
  public:
    LogList(Kind k, LogStore& store, RowTable& table, Documents& docs, CasLink& cas)
        : kind_(k), store_(store), table_(table), docs_(docs), cas_(cas) {}

    Kind kind() const { return kind_; }
    bool fetch_mode() const { return fetch_; }
    LONG deleted() const { return deleted_; }
    // Records of the log less the deleted ones (the transmit log's total).
    LONG live_total();

    // Start-up: chooses the mode from the count and, whole, fills the table. Deleted records
    // are counted in both modes; fetch mode packs them away so that rows are entries.
    int16_t load();
    // Refills the table of whole-list mode (a rebuild).
    int16_t refill();
    // The row of fetch mode.
    bool fetch_row(LONG row, void* out);

    // A record just inserted by another program. Returns true when the table must be rebuilt
    // (a miss, fetch mode or the switch to it); false when the row went into the table.
    struct Added {
        bool rebuild = false;
        bool table_error = false;
    };
    Added added(const FaxJobRecord& r);

    // The record of a row, read by its hidden entry; false (nothing read) when the row's log
    // number differs from the record's.
    bool record_of_row(LONG row, FaxJobRecord* out);
    // The row holding that entry; -1 when none (whole-list mode).
    LONG row_of_entry(LONG entry);

    struct DeleteResult {
        std::vector<std::string> errors; // "Error %04x: Unable to delete log %u."
        LONG select = -1;                // the row to select afterwards, -1 none
        bool rebuild = false;            // fetch mode: the cache is stale
        int refused = 0;                 // rows whose record did not match
    };
    // Delete of the given rows with a confirmed choice.
    DeleteResult delete_rows(std::vector<LONG> rows, WORD choice);
    // Delete All with a confirmed choice; the CAS copies only when the log goes too.
    DeleteResult delete_all(WORD choice);

    // Automatic deletion: chosen records (settings' type and age) get the content's treatment.
    struct AutoDeleteResult {
        int deleted = 0, cleared = 0;
        bool rebuild = false;
    };

    // Packs the deleted records (the end of the program, or fetch mode after deleting).
    void pack_if_needed();

    // Enumerates live records in entry order with their row positions.
    int16_t each_live(const std::function<int(const FaxJobRecord&, LONG entry, LONG row)>& f);

    // Entries of the rows counted once; for whole-list mode the deleted-record count rises by
    // one per deleted record.
    void count_deleted(LONG n) { deleted_ += n; }

  private:
    friend struct AutoRuns;
    void renumber_from(LONG pos, LONG delta);
    bool label_in_use(DWORD label);
    bool job_in_use(WORD job);
    void drop_documents(const std::set<DWORD>& labels);

    Kind kind_;
    LogStore& store_;
    RowTable& table_;
    Documents& docs_;
    CasLink& cas_;
    bool fetch_ = false;
    LONG deleted_ = 0;
};

// ---- search ----------------------------------------------------------------------------------

struct LogSearchCriteria {
    WORD to_date = 0, to_time = 0, from_date = 0, from_time = 0;
    std::string to, company, phone, application, comment, from, fax_document;
    bool case_sensitive = false;
    int status = 0; // 0 all, 1 successful, 2 unsuccessful
};
// The record matches (dates strictly between from and to); doc_name is its document's name.
bool matches(Kind k, const LogSearchCriteria& c, const FaxJobRecord& r,
             const std::string& doc_name);
// The date control's six values (seconds, minutes, hours, day, month 0-11, year - 1900) of a
// packed date and time, and back from the control's values with the full year.
struct DateControl {
    int16_t seconds, minutes, hours, day, month, year;
};
DateControl to_control(WORD date, WORD time);
void from_control(const DateControl& c, WORD* date, WORD* time);

// ---- automatic printing and deletion --------------------------------------------------------

struct AutoLogSettings {
    WORD Control = 0, PrintControl = 0, PrintDays = 1, PrintWhen = 0, PrintType = 0,
         LastPrintDate = 0, DeleteControl = 0, DeleteDays = 1, DeleteWhen = 0, DeleteType = 0,
         DeleteContent = 0, LastDeleteDate = 0;
    // The content confirmed in the automatic deletion setup.
    WORD AutoDeleteContent = 0;
};
AutoLogSettings read_settings(const std::string& profile, const char* section);
void write_settings(const AutoLogSettings& s, const std::string& profile, const char* section);

// Whether the run is due: bit of Control, days and When, the date of the last run.
bool due(WORD control_bit, WORD control, WORD days, WORD when, WORD last, WORD today, WORD now);
// Whether a record is old enough and of the type: the select rule of both runs.
bool chosen(WORD type, WORD days, const FaxJobRecord& r, WORD today, WORD now);

// The time list of the setup dialogs: "ASAP", the midnight text, "%u:00 am", noon, "%u:00 pm".
std::string when_text(int index, const std::string& midnight, const std::string& noon);

struct AutoRuns {
    LogList& list;
    Clock& clock;
    std::string profile;

    // The printer: PRINTLOG with the select callback; its result.
    std::function<int(const std::function<bool(const FaxJobRecord&)>& select)> print;

    // One idle pass: printing first, then deletion. Each writes the settings after its run.
    enum Ran { none = 0, printed = 1, print_failed = 2, deleted_some = 4 };
    int idle(AutoLogSettings& s);
    bool print_run(AutoLogSettings& s);
    LogList::AutoDeleteResult delete_run(AutoLogSettings& s);
};

// ---- commands ------------------------------------------------------------------------------

// The viewer's arguments: "-c<cover> <label>" or "<label>"; a cover path holding a blank or
// another separator is quoted.
std::string viewer_arguments(const std::string& cover, DWORD label);
// The document pages of Print Fax when its cover could not be made: [first, last] of the
// document's own pages for the dialog's from..to over cover + document; empty when to is 1.
struct PageRange {
    int from = 0, to = 0;
    bool empty() const { return from > to || to < 1; }
};
PageRange pages_without_cover(int from, int to);

// ---- faxes the CAS driver received while no program ran -------------------------------------

// The driver moves them to rx.dcx, or rxNNN.dcx, in the document directory; nothing else is
// taken.
bool offline_rx_file_ok(const std::string& filename, const std::string& doc_dir);
// A record with STATUS 0 becomes a fax document of its file (FAXLABEL set, true). On any failure
// the file stays where it is, under its own unique name, and the record keeps label 0.
bool take_offline_reception(FaxJobRecord& r, HWND hwnd);

} // namespace kestro::logs
