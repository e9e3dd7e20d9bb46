/*
 * Keeps the rows of a transmit or receive log in step with the stored records, and runs deletes,
 * searches and timed print and delete runs on them. LogList works in two modes: a small log is
 * held whole as formatted text rows whose Entry text leads back to the record, while in fetch mode
 * nothing is held and a row number is itself the entry. Deletes only mark records, so fetch mode
 * needs a pack before rows and entries agree again; deleted_ counts the marks not yet packed.
 * load() picks the mode, and AutoRuns works on the same list and store.
 */
#include "logmodel.h"

#include "kernel.h"
#include "kscore.h"
#include "ksdocdb.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kestro::logs {
namespace {

// A log is held whole while its rows fit in 60000 bytes: 60000 / 270 is 222 transmit rows, 60000 /
// 120 is 500 receive rows. One record more and the list goes over to fetch mode.
constexpr KindInfo kTx{Kind::tx, 270, 60000 / 270, "TransmitLog", 6, 7, 10};
constexpr KindInfo kRx{Kind::rx, 120, 60000 / 120, "ReceiveLog", 8, 6, 8};

constexpr LogSortTag kTxTags[] = {
    {5300, 5350, "Log+"},      {5301, 5350, "DateTime+"}, {5302, 5350, "To+"},
    {5303, 5350, "Company+"},  {5304, 5350, "Appl+"},     {5300, 5351, "Log-"},
    {5301, 5351, "DateTime-"}, {5302, 5351, "To-"},       {5303, 5351, "Company-"},
    {5304, 5351, "Appl-"},
};
constexpr LogSortTag kRxTags[] = {
    {5300, 5350, "Log+"}, {5301, 5350, "DateTime+"}, {5302, 5350, "From+"},
    {5300, 5351, "Log-"}, {5301, 5351, "DateTime-"}, {5302, 5351, "From-"},
};

// A field of a row: the text cut to the field, with its terminator when there is room.
template <size_t N> void put(char (&field)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N);
    std::memcpy(field, text.data(), n);
    if (n < N) field[n] = 0;
}
template <size_t N> std::string get(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

std::string number(unsigned long v) {
    char b[24];
    std::snprintf(b, sizeof b, "%lu", v);
    return b;
}
std::string date_text(WORD d) {
    char b[40] = "";
    MAKEDATESTRING(d, b);
    return b;
}
std::string time_text(WORD t) {
    char b[40] = "";
    MAKETIMESTRING(t, b);
    return b;
}
std::string text_of(const char* field, size_t n) {
    return std::string(field, strnlen(field, n));
}
long parse(const std::string& s) {
    return std::strtol(s.c_str(), nullptr, 10);
}

std::string lowered(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
bool contains(const std::string& field, const std::string& what, bool case_sensitive) {
    if (what.empty()) return true;
    if (case_sensitive) return field.find(what) != std::string::npos;
    return lowered(field).find(lowered(what)) != std::string::npos;
}

// With the date in the upper half, one comparison orders by date first and then by time: 0x5A21
// and 0x7BC0 give 0x5A217BC0.
DWORD stamp(WORD date, WORD time) {
    return DWORD(date) << 16 | time;
}

} // namespace

// Job 12 gives 12, and its second retry 12.2; row_keys() splits the text at the dot again, so the
// two must change together.
std::string log_text(WORD job, WORD retry) {
    char b[24];
    if (retry)
        std::snprintf(b, sizeof b, "%u.%u", unsigned(job), unsigned(retry));
    else
        std::snprintf(b, sizeof b, "%u", unsigned(job));
    return b;
}

const KindInfo& info(Kind k) {
    return k == Kind::tx ? kTx : kRx;
}

const char* tx_status_word(WORD status) {
    switch (status) {
    case STATUS_OK:
        return "OK";
    case STATUS_BUSY:
        return "Busy";
    case STATUS_ABORTED:
        return "Aborted";
    case STATUS_NO_ANSWER:
        return "No Answer";
    default:
        return "Error";
    }
}
const char* rx_status_word(WORD status) {
    return status == STATUS_OK ? "OK" : status == STATUS_ABORTED ? "Aborted" : "Error";
}

void format_tx_row(const FaxJobRecord& r, LONG entry, TxLogRow& row) {
    // Blanks first, then texts, each ended by its own zero if there is room. The numbers put in
    // last are what row_keys() reads back to find the record.
    std::memset(&row, ' ', sizeof row);
    put(row.Status, tx_status_word(r.STATUS));
    put(row.Log, log_text(r.JOB, r.RETRY));
    put(row.Date, date_text(r.DATE));
    put(row.Time, time_text(r.TIME));
    put(row.To, text_of(r.NAME, sizeof r.NAME));
    put(row.Company, text_of(r.COMPANY, sizeof r.COMPANY));
    put(row.Application, text_of(r.APPL, sizeof r.APPL));
    put(row.Entry, number(static_cast<unsigned long>(entry)));
    put(row.FaxLabel, number(r.FAXLABEL));
    put(row.LogNumber, number(r.JOB));
}

void format_rx_row(const FaxJobRecord& r, LONG entry, RxLogRow& row) {
    std::memset(&row, ' ', sizeof row);
    std::string status = rx_status_word(r.STATUS);
    if (r.WASVIEWED) {
        // Padding to ten puts Viewed at the same offset after each word; the longest, Aborted, has
        // seven letters, so resize cuts none.
        status.resize(10, ' ');
        status += "Viewed";
    }
    put(row.Status, status);
    put(row.Log, number(r.JOB));
    put(row.Date, date_text(r.DATE));
    put(row.Time, time_text(r.TIME));
    put(row.Pages, number(r.PAGEDONE));
    put(row.From, text_of(r.REMOTEID, sizeof r.REMOTEID));
    put(row.Entry, number(static_cast<unsigned long>(entry)));
    put(row.FaxLabel, number(r.FAXLABEL));
}

void format_row(Kind k, const FaxJobRecord& r, LONG entry, void* row) {
    if (k == Kind::tx)
        format_tx_row(r, entry, *static_cast<TxLogRow*>(row));
    else
        format_rx_row(r, entry, *static_cast<RxLogRow*>(row));
}

RowKeys row_keys(Kind k, const void* row) {
    RowKeys keys;
    if (k == Kind::tx) {
        const auto& t = *static_cast<const TxLogRow*>(row);
        keys.entry = LONG(parse(get(t.Entry)));
        keys.label = DWORD(std::strtoul(get(t.FaxLabel).c_str(), nullptr, 10));
        keys.job = WORD(parse(get(t.LogNumber)));
        const std::string log = get(t.Log);
        const size_t dot = log.find('.');
        // A Log text without a dot is a first try, retry 0; 12.3 gives 3.
        keys.retry = dot == std::string::npos ? 0 : WORD(parse(log.substr(dot + 1)));
    } else {
        const auto& t = *static_cast<const RxLogRow*>(row);
        keys.entry = LONG(parse(get(t.Entry)));
        keys.label = DWORD(std::strtoul(get(t.FaxLabel).c_str(), nullptr, 10));
        keys.job = WORD(parse(get(t.Log)));
    }
    return keys;
}

void set_row_entry(Kind k, void* row, LONG entry) {
    const std::string s = number(static_cast<unsigned long>(entry));
    if (k == Kind::tx)
        put(static_cast<TxLogRow*>(row)->Entry, s);
    else
        put(static_cast<RxLogRow*>(row)->Entry, s);
}
void set_row_label(Kind k, void* row, DWORD label) {
    const std::string s = number(label);
    if (k == Kind::tx)
        put(static_cast<TxLogRow*>(row)->FaxLabel, s);
    else
        put(static_cast<RxLogRow*>(row)->FaxLabel, s);
}

// Null when the pair is unknown for this log: the receive log has no tag for 5303 or 5304.
// Direction 5350 goes with the plus tags and 5351 with the minus tags.
const char* sort_tag(Kind k, WORD sort_id, WORD direction_id) {
    const LogSortTag* first = k == Kind::tx ? std::begin(kTxTags) : std::begin(kRxTags);
    const LogSortTag* last = k == Kind::tx ? std::end(kTxTags) : std::end(kRxTags);
    for (const LogSortTag* t = first; t != last; ++t)
        if (t->sort_id == sort_id && t->direction_id == direction_id) return t->tag;
    return nullptr;
}

// ---- the suite's log ----------------------------------------------------------------------

namespace {

struct VisitData {
    const RecordVisitor* visit;
};
// The address of the visitor travels in the LPARAM. VisitData lives on the stack of enumerate(),
// so it is valid only until that call returns.
int16_t CALLBACK visit_record(void* record, int16_t deleted, LPARAM data, LONG index) {
    const auto* v = reinterpret_cast<VisitData*>(data);
    return int16_t((*v->visit)(*static_cast<const FaxJobRecord*>(record), deleted != 0, index));
}

// Entries count from 0 where the log reports them, in enumerate() and find(), but from 1 in the
// ByEntry calls; callers add the 1.
class SuiteStore : public LogStore {
  public:
    explicit SuiteStore(Kind k) : tx_(k == Kind::tx) {}
    int16_t total(LONG* count) override {
        return tx_ ? GETTXLOGTOTALENTRIES(count) : GETRXLOGTOTALENTRIES(count);
    }
    int16_t get_by_entry(LONG entry1, FaxJobRecord* out) override {
        return tx_ ? GETTXLOGBYENTRY(entry1, out) : GETRXLOGBYENTRY(entry1, out);
    }
    int16_t enumerate(const RecordVisitor& visit) override {
        VisitData d{&visit};
        return tx_ ? ENUMTXLOGS(visit_record, LPARAM(&d)) : ENUMRXLOGS(visit_record, LPARAM(&d));
    }
    int16_t delete_by_entry(LONG entry1) override {
        return tx_ ? DELETETXLOGBYENTRY(entry1) : DELETERXLOGBYENTRY(entry1);
    }
    int16_t set_label_by_entry(LONG entry1, DWORD label) override {
        return tx_ ? UPDATETXLOGFAXLABELBYENTRY(entry1, label)
                   : UPDATERXLOGFAXLABELBYENTRY(entry1, label);
    }
    int16_t pack() override { return tx_ ? PACKTXLOG(0) : PACKRXLOG(0); }
    int16_t zap_and_create() override {
        if (tx_) {
            ZAPTXLOGDATABASE();
            return CREATETXLOGDBIFNOTEXIST();
        }
        ZAPRXLOGDATABASE();
        return CREATERXLOGDBIFNOTEXIST();
    }
    bool find(const FaxJobRecord& r, LONG* entry) override {
        // One static buffer serves all calls, so find() must not run twice at a time. The caller's
        // entry is written only on success.
        alignas(8) static FaxJobRecord found;
        if (tx_) {
            // Entry 0 is also the first record: a miss shows in the record left untouched.
            std::memset(&found, 0, sizeof found);
            LONG e = 0;
            if (GETTXLOG(r.JOB, r.RETRY, &found, &e) != 0) return false;
            if (found.JOB != r.JOB || found.RETRY != r.RETRY) return false;
            *entry = e;
            return true;
        }
        LONG e = -1;
        if (GETRXLOG(r.JOB, &found, &e) != 0 || e < 0) return false;
        *entry = e;
        return true;
    }

  private:
    bool tx_;
};

} // namespace

std::unique_ptr<LogStore> suite_store(Kind k) {
    return std::make_unique<SuiteStore>(k);
}

// ---- the list --------------------------------------------------------------------------------

LONG LogList::live_total() {
    // Zero also stands for a failed count. Records marked as deleted are still in the store's
    // total until a pack, hence the subtraction.
    LONG n = 0;
    if (store_.total(&n) != 0) return 0;
    return n - deleted_;
}

int16_t LogList::load() {
    LONG n = 0;
    if (int16_t rc = store_.total(&n)) return rc;
    fetch_ = n > info(kind_).whole_max;
    deleted_ = 0;
    table_.clear();
    if (!fetch_) return refill();
    LONG dead = 0;
    store_.enumerate([&](const FaxJobRecord&, bool deleted, LONG) {
        if (deleted) ++dead;
        return 0;
    });
    // In fetch mode row n is read as entry n, so no dead record may lie between live ones.
    if (dead) store_.pack();
    return 0;
}

// In fetch mode there is nothing to hold, so the table just stays empty. In held mode deleted_ is
// counted afresh while the rows are read, and each row keeps its store entry, which differs from
// its row number once a deleted record lies before it.
int16_t LogList::refill() {
    table_.clear();
    deleted_ = 0;
    if (fetch_) return 0;
    std::vector<char> row(info(kind_).row_size);
    return store_.enumerate([&](const FaxJobRecord& r, bool deleted, LONG entry) {
        if (deleted) {
            ++deleted_;
            return 0;
        }
        format_row(kind_, r, entry, row.data());
        table_.append(row.data());
        return 0;
    });
}

bool LogList::fetch_row(LONG row, void* out) {
    alignas(8) FaxJobRecord r{};
    if (store_.get_by_entry(row + 1, &r) != 0) return false;
    format_row(kind_, r, row, out);
    return true;
}

// Binary search in held mode. A miss still tells the place: place 0 gives -2 and place 3 gives -5,
// and -pos - 2 turns either back. The offset of 2 keeps place 0 apart from a found row 0.
LONG LogList::row_of_entry(LONG entry) {
    if (fetch_) return entry;
    // Rows hold rising entries: the first row whose entry is not below the wanted one.
    std::vector<char> row(info(kind_).row_size);
    LONG lo = 0, hi = table_.count();
    while (lo < hi) {
        const LONG mid = lo + (hi - lo) / 2;
        table_.read(mid, row.data());
        if (row_keys(kind_, row.data()).entry < entry)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < table_.count()) {
        table_.read(lo, row.data());
        if (row_keys(kind_, row.data()).entry == entry) return lo;
    }
    return -lo - 2; // where it would go, encoded below -1
}

void LogList::renumber_from(LONG pos, LONG delta) {
    std::vector<char> row(info(kind_).row_size);
    const LONG n = table_.count();
    for (LONG i = pos; i < n; ++i) {
        table_.read(i, row.data());
        set_row_entry(kind_, row.data(), row_keys(kind_, row.data()).entry + delta);
        table_.write(i, row.data());
    }
}

// Takes in a record that is already in the store. With held entries 0, 1, 2 and a new record at
// entry 1, rows 1 and 2 become entries 2 and 3 and the new row goes in before them, which keeps
// the entries rising as row_of_entry() needs.
LogList::Added LogList::added(const FaxJobRecord& r) {
    Added a;
    LONG entry = 0;
    if (!store_.find(r, &entry)) {
        // Not where the number says: the list is read again rather than guessed.
        a.rebuild = true;
        if (!fetch_) refill();
        return a;
    }
    LONG count = 0;
    store_.total(&count);
    if (fetch_) {
        a.rebuild = true;
        return a;
    }
    std::vector<char> row(info(kind_).row_size);
    format_row(kind_, r, entry, row.data());
    LONG pos = row_of_entry(entry);
    if (pos >= 0) {
        // The record took the place of a held one: everything from there moves down.
        renumber_from(pos, 1);
    } else {
        pos = -pos - 2;
        renumber_from(pos, 1);
    }
    const bool ok =
        pos >= table_.count() ? table_.append(row.data()) : table_.insert(pos, row.data());
    if (!ok) {
        renumber_from(pos, -1);
        a.table_error = true;
    }
    // The log has outgrown the held table, for example with transmit record 223. Dead records are
    // packed away before rows are read by number.
    if (count > info(kind_).whole_max) {
        fetch_ = true;
        table_.clear();
        if (deleted_) {
            store_.pack();
            deleted_ = 0;
        }
        a.rebuild = true;
    }
    return a;
}

// In fetch mode the row is the entry. In held mode the row's text may be out of date, so the
// record is compared by job, and for transmit by retry, before out is written; a mismatch refuses
// the row instead of acting on another record.
bool LogList::record_of_row(LONG row, FaxJobRecord* out) {
    if (row < 0) return false;
    RowKeys keys;
    if (fetch_) {
        keys.entry = row;
        if (store_.get_by_entry(row + 1, out) != 0) return false;
        return true;
    }
    std::vector<char> buf(info(kind_).row_size);
    if (!table_.read(row, buf.data())) return false;
    keys = row_keys(kind_, buf.data());
    alignas(8) FaxJobRecord r{};
    if (store_.get_by_entry(keys.entry + 1, &r) != 0) return false;
    if (r.JOB != keys.job || (kind_ == Kind::tx && r.RETRY != keys.retry)) return false;
    *out = r;
    return true;
}

// The third argument is the row among live records: with entries 0, 1 and 2 and entry 1 deleted,
// entry 2 is passed as row 1. The dead are counted here and deleted_ is left alone.
int16_t LogList::each_live(const std::function<int(const FaxJobRecord&, LONG, LONG)>& f) {
    LONG dead = 0;
    return store_.enumerate([&](const FaxJobRecord& r, bool deleted, LONG entry) {
        if (deleted) {
            ++dead;
            return 0;
        }
        return f(r, entry, entry - dead);
    });
}

bool LogList::label_in_use(DWORD label) {
    bool used = false;
    store_.enumerate([&](const FaxJobRecord& r, bool deleted, LONG) {
        // used stays set once found, so the answer holds even if further records are visited.
        if (!deleted && r.FAXLABEL == label) used = true;
        return used ? 1 : 0;
    });
    return used;
}

bool LogList::job_in_use(WORD job) {
    bool used = false;
    store_.enumerate([&](const FaxJobRecord& r, bool deleted, LONG) {
        if (!deleted && r.JOB == job) used = true;
        return used ? 1 : 0;
    });
    return used;
}

// Must run after the records are deleted or their labels cleared, or label_in_use() would find
// those same records. Label 0 means no document, and one that a live record or the queue still
// uses is kept.
void LogList::drop_documents(const std::set<DWORD>& labels) {
    for (DWORD label : labels)
        if (label && !label_in_use(label) && !docs_.queued(label)) docs_.remove(label);
}

void LogList::pack_if_needed() {
    if (deleted_ == 0) return;
    store_.pack();
    deleted_ = 0;
}

LogList::DeleteResult LogList::delete_rows(std::vector<LONG> rows, WORD choice) {
    DeleteResult res;
    if (choice != DELETE_LOG && choice != DELETE_FAX && choice != DELETE_BOTH) return res;
    std::sort(rows.begin(), rows.end());
    // A row named twice would be handled twice, and after a removal the second time would hit the
    // row that moved up.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const bool log = choice != DELETE_FAX, fax = choice != DELETE_LOG;
    std::set<DWORD> labels;
    std::set<WORD> jobs;
    std::vector<char> buf(info(kind_).row_size);
    // From the bottom up, so that removing row 7 does not shift row 3 still to come.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const LONG row = *it;
        alignas(8) FaxJobRecord r{};
        if (!record_of_row(row, &r)) {
            ++res.refused;
            continue;
        }
        LONG entry = row;
        if (!fetch_) {
            table_.read(row, buf.data());
            entry = row_keys(kind_, buf.data()).entry;
        }
        if (log) {
            if (cas_.present() && cas_.delete_one(r.JOB) == 0) continue;
            // A failed delete leaves the row and skips the document below, which the record still
            // needs. The WORD cast keeps the code at four digits: without it a negative rc such as
            // 0x8A05 would print as ffff8a05.
            if (int16_t rc = store_.delete_by_entry(entry + 1)) {
                char m[80];
                std::snprintf(m, sizeof m, "Error %04x: Unable to delete log %u.",
                              unsigned(WORD(rc)), unsigned(r.JOB));
                res.errors.push_back(m);
                continue;
            }
            if (!fetch_) table_.remove(row);
            // The record is only marked, so the entries of the other held rows stay valid until a
            // pack.
            ++deleted_;
            jobs.insert(WORD(r.JOB));
        }
        if (fax && r.FAXLABEL) {
            labels.insert(DWORD(r.FAXLABEL));
            // When just the fax goes, the record stays and its label is set to 0 in the store and
            // in the held row.
            if (!log) {
                store_.set_label_by_entry(entry + 1, 0);
                if (!fetch_) {
                    set_row_label(kind_, buf.data(), 0);
                    table_.write(row, buf.data());
                }
            }
        }
    }
    if (fax) drop_documents(labels);
    // Retries share a job number, so the thumbnail stays until the last record of the job is gone.
    if (kind_ == Kind::tx && log)
        for (WORD job : jobs)
            if (!job_in_use(job)) docs_.remove_cover_thumbnail(job);
    // Rows and entries have drifted apart by the marked records, and the pack brings them together
    // again; in held mode it can wait.
    if (fetch_ && deleted_) {
        pack_if_needed();
        res.rebuild = true;
    }
    const LONG left = fetch_ ? live_total() : table_.count();
    // The selection stays at the first deleted row or falls back to the last one left: deleting
    // rows 3 and 4 of five leaves three, and the smaller of 3 and 2 is 2.
    if (left > 0 && !rows.empty()) res.select = std::min(rows.front(), left - 1);
    return res;
}

LogList::DeleteResult LogList::delete_all(WORD choice) {
    DeleteResult res;
    if (choice != DELETE_LOG && choice != DELETE_FAX && choice != DELETE_BOTH) return res;
    const bool log = choice != DELETE_FAX, fax = choice != DELETE_LOG;
    if (log && cas_.present() && cas_.delete_all() == 0) return res;
    std::set<DWORD> labels;
    std::set<WORD> jobs;
    std::vector<LONG> cleared;
    // The walk only collects; labels are cleared afterwards, so no record changes while the
    // enumeration is running.
    each_live([&](const FaxJobRecord& r, LONG entry, LONG) {
        if (fax && r.FAXLABEL) {
            labels.insert(DWORD(r.FAXLABEL));
            if (!log) cleared.push_back(entry);
        }
        jobs.insert(WORD(r.JOB));
        return 0;
    });
    for (LONG e : cleared)
        store_.set_label_by_entry(e + 1, 0);
    if (log) {
        store_.zap_and_create();
        deleted_ = 0;
        table_.clear();
    } else if (!fetch_) {
        refill();
    }
    if (fax)
        for (DWORD label : labels)
            if (!docs_.queued(label) && !label_in_use(label)) docs_.remove(label);
    if (kind_ == Kind::tx && (log || fax))
        for (WORD job : jobs)
            if (!job_in_use(job) || !log) docs_.remove_cover_thumbnail(job);
    res.rebuild = fetch_;
    return res;
}

// ---- search ----------------------------------------------------------------------------------

bool matches(Kind k, const LogSearchCriteria& c, const FaxJobRecord& r,
             const std::string& doc_name) {
    // Status 1 keeps successes and 2 keeps failures; other values keep both.
    if (c.status == 1 && r.STATUS != 0) return false;
    if (c.status == 2 && r.STATUS == 0) return false;
    const DWORD at = stamp(r.DATE, r.TIME);
    // Both limits are exclusive: a record stamped exactly at one of them is left out.
    if (!(at > stamp(c.from_date, c.from_time) && at < stamp(c.to_date, c.to_time))) return false;
    const bool cs = c.case_sensitive;
    auto field = [](const char* f, size_t n) { return std::string(f, strnlen(f, n)); };
    if (!contains(field(r.COMMENT, sizeof r.COMMENT), c.comment, cs)) return false;
    if (!contains(doc_name, c.fax_document, cs)) return false;
    if (k == Kind::rx) return contains(field(r.REMOTEID, sizeof r.REMOTEID), c.from, cs);
    return contains(field(r.NAME, sizeof r.NAME), c.to, cs) &&
           contains(field(r.COMPANY, sizeof r.COMPANY), c.company, cs) &&
           contains(field(r.PHONE, sizeof r.PHONE), c.phone, cs) &&
           contains(field(r.APPL, sizeof r.APPL), c.application, cs);
}

DateControl to_control(WORD date, WORD time) {
    DateControl c{};
    c.year = int16_t(1980 + (date >> 9) - 1900);
    c.month = int16_t(((date >> 5) & 15) - 1);
    c.day = int16_t(date & 31);
    c.hours = int16_t(time >> 11);
    c.minutes = int16_t((time >> 5) & 63);
    c.seconds = int16_t(time & 31);
    return c;
}

void from_control(const DateControl& c, WORD* date, WORD* time) {
    // The year field counts from 1980 in seven bits: 1980 to 2107.
    const int year = std::clamp(c.year - 1980, 0, 127);
    const int month = std::clamp(c.month + 1, 1, 12);
    const int day = std::clamp(int(c.day), 1, 31);
    *date = WORD(year << 9 | month << 5 | day);
    *time = WORD(std::clamp(int(c.hours), 0, 23) << 11 | std::clamp(int(c.minutes), 0, 59) << 5 |
                 (c.seconds & 31));
}

// ---- automatic runs --------------------------------------------------------------------------

namespace {

struct Key {
    const char* name;
    WORD AutoLogSettings::*field;
    WORD fallback;
};
constexpr Key kKeys[] = {
    {"Control", &AutoLogSettings::Control, 0},
    {"PrintControl", &AutoLogSettings::PrintControl, 0},
    {"PrintDays", &AutoLogSettings::PrintDays, 1},
    {"PrintWhen", &AutoLogSettings::PrintWhen, 0},
    {"PrintType", &AutoLogSettings::PrintType, 0},
    {"LastPrintDate", &AutoLogSettings::LastPrintDate, 0},
    {"DeleteControl", &AutoLogSettings::DeleteControl, 0},
    {"DeleteDays", &AutoLogSettings::DeleteDays, 1},
    {"DeleteWhen", &AutoLogSettings::DeleteWhen, 0},
    {"DeleteType", &AutoLogSettings::DeleteType, 0},
    {"DeleteContent", &AutoLogSettings::DeleteContent, 0},
    {"LastDeleteDate", &AutoLogSettings::LastDeleteDate, 0},
};

} // namespace

AutoLogSettings read_settings(const std::string& profile, const char* section) {
    AutoLogSettings s;
    for (const Key& k : kKeys)
        s.*k.field = WORD(GetPrivateProfileInt(section, k.name, k.fallback, profile.c_str()));
    if (s.PrintDays == 0) s.PrintDays = 1;
    if (s.DeleteDays == 0) s.DeleteDays = 1;
    // Without a key of its own it takes the value just read for DeleteContent, so it has to come
    // after the loop.
    s.AutoDeleteContent =
        WORD(GetPrivateProfileInt(section, "AutoDeleteContent", s.DeleteContent, profile.c_str()));
    return s;
}

void write_settings(const AutoLogSettings& s, const std::string& profile, const char* section) {
    for (const Key& k : kKeys)
        WritePrivateProfileString(section, k.name, std::to_string(s.*k.field).c_str(),
                                  profile.c_str());
    WritePrivateProfileString(section, "AutoDeleteContent",
                              std::to_string(s.AutoDeleteContent).c_str(), profile.c_str());
}

// On the exact day the run waits for its hour: with days 1 and when 15 it is due the next day from
// 14:00 to 14:59. A day later the hour no longer counts, so a missed run is caught up. A when of 0
// means any hour. A last date in the future wraps, 65534 for two days ahead, and is due at once.
bool due(WORD control_bit, WORD control, WORD days, WORD when, WORD last, WORD today, WORD now) {
    if (!(control & control_bit)) return false;
    if (days == 0) days = 1;
    const WORD d = WORD(GETDAYS(today) - GETDAYS(last));
    if (d > days) return true;
    if (d < days) return false;
    return when == 0 || (now >> 11) == when - 1;
}

// Age is counted in days and, on the last one, by time: with days 1, yesterday's record of 15:00
// is chosen at 15:00 today but not at 14:00. A record dated in the future has a negative age and
// is refused.
bool chosen(WORD type, WORD days, const FaxJobRecord& r, WORD today, WORD now) {
    if (type == 1 && r.STATUS != 0) return false;
    if (type == 2 && r.STATUS == 0) return false;
    if (days == 0) days = 1;
    const int a = int(GETDAYS(today)) - int(GETDAYS(r.DATE));
    if (a < days) return false;
    if (a == days && r.TIME > now) return false;
    return true;
}

// The index less one is the hour of day, as in due(): 2 is 1:00 am, 12 is 11:00 am and 14 is 1:00
// pm.
std::string when_text(int index, const std::string& midnight, const std::string& noon) {
    if (index == 0) return "ASAP";
    if (index == 1) return midnight;
    if (index == 13) return noon;
    char b[20];
    std::snprintf(b, sizeof b, "%u:00 %s", unsigned(index < 13 ? index - 1 : index - 13),
                  index < 13 ? "am" : "pm");
    return b;
}

bool AutoRuns::print_run(AutoLogSettings& s) {
    // Day and hour are taken once, so records are judged alike and the date written afterwards is
    // the day the run began, even if printing passes midnight.
    const WORD today = clock.today(), now = clock.now();
    if (list.kind() == Kind::tx) {
        LONG n = 0;
        if (list.store_.total(&n) != 0 || n == 0) return false;
    }
    const AutoLogSettings copy = s;
    const int rc = print ? print([&](const FaxJobRecord& r) {
        return chosen(copy.PrintType, copy.PrintDays, r, today, now);
    })
                         : 0;
    // A print that did not happen stays due.
    if (rc == 0) return false;
    s.LastPrintDate = today;
    write_settings(s, profile, info(list.kind()).section);
    return true;
}

LogList::AutoDeleteResult AutoRuns::delete_run(AutoLogSettings& s) {
    LogList::AutoDeleteResult res;
    LONG n = 0;
    // An empty log returns without writing the date, so the run stays due.
    if (list.store_.total(&n) != 0 || n == 0) return res;
    const WORD today = clock.today(), now = clock.now();
    const WORD content = s.AutoDeleteContent;
    const bool log = content == DELETE_LOG || content == DELETE_BOTH;
    const bool fax = content == DELETE_FAX || content == DELETE_BOTH;
    std::vector<LONG> entries, cleared;
    std::set<DWORD> labels;
    // Entries are gathered first and changed after the walk. A content value that names neither
    // log nor fax gathers nothing, but the run is still dated.
    if (log || fax)
        list.each_live([&](const FaxJobRecord& r, LONG entry, LONG) {
            if (!chosen(s.DeleteType, s.DeleteDays, r, today, now)) return 0;
            if (fax && r.FAXLABEL) {
                labels.insert(DWORD(r.FAXLABEL));
                if (!log) cleared.push_back(entry);
            }
            if (log) entries.push_back(entry);
            return 0;
        });
    std::vector<char> row(info(list.kind()).row_size);
    for (LONG e : cleared) {
        list.store_.set_label_by_entry(e + 1, 0);
        ++res.cleared;
        const LONG r = list.row_of_entry(e);
        if (!list.fetch_mode() && r >= 0 && list.table_.read(r, row.data())) {
            set_row_label(list.kind(), row.data(), 0);
            list.table_.write(r, row.data());
        }
    }
    // From the last entry down, so that the rows above keep their places.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // A record that could not be deleted keeps its row and is left out of the count. Its
        // document stays too, as its label is still in use.
        if (list.store_.delete_by_entry(*it + 1) != 0) continue;
        const LONG r = list.row_of_entry(*it);
        if (!list.fetch_mode() && r >= 0) list.table_.remove(r);
        ++list.deleted_;
        ++res.deleted;
    }
    if (fax) list.drop_documents(labels);
    // Fetch mode must end with no dead records; the receive log is packed here even when this run
    // deleted none.
    if (list.fetch_mode() && (list.deleted_ || list.kind() == Kind::rx)) {
        list.store_.pack();
        list.deleted_ = 0;
        res.rebuild = true;
    }
    s.LastDeleteDate = today;
    write_settings(s, profile, info(list.kind()).section);
    return res;
}

int AutoRuns::idle(AutoLogSettings& s) {
    int ran = none;
    const WORD today = clock.today(), now = clock.now();
    // Printing goes first, so a record due for both is still there to be printed. A failed print
    // does not hold back the delete run.
    if (due(0x1, s.Control, s.PrintDays, s.PrintWhen, s.LastPrintDate, today, now))
        ran |= print_run(s) ? printed : print_failed;
    if (due(0x2, s.Control, s.DeleteDays, s.DeleteWhen, s.LastDeleteDate, today, now)) {
        delete_run(s);
        ran |= deleted_some;
    }
    return ran;
}

// ---- commands ------------------------------------------------------------------------------

std::string viewer_arguments(const std::string& cover, DWORD label) {
    char n[16];
    std::snprintf(n, sizeof n, "%lu", static_cast<unsigned long>(label));
    if (cover.empty()) return n;
    // The label follows after a blank, so a path with blanks has to be quoted: C:\A B.CVR with
    // label 17 gives -c"C:\A B.CVR" 17.
    const bool quote = cover.find_first_of(" \t\"") != std::string::npos;
    std::string c = cover;
    if (quote) {
        // A quote inside the path cannot be passed on; it is not a DOS name character.
        std::erase(c, '"');
        c = "\"" + c + "\"";
    }
    return "-c" + c + " " + n;
}

bool offline_rx_file_ok(const std::string& filename, const std::string& doc_dir) {
    if (doc_dir.empty() || filename.size() <= doc_dir.size()) return false;
    if (lowered(filename.substr(0, doc_dir.size())) != lowered(doc_dir)) return false;
    const std::string name = lowered(filename.substr(doc_dir.size()));
    if (name == "rx.dcx") return true;
    return name.size() == 9 && name.starts_with("rx") && name.ends_with(".dcx") &&
           std::isdigit(static_cast<unsigned char>(name[2])) &&
           std::isdigit(static_cast<unsigned char>(name[3])) &&
           std::isdigit(static_cast<unsigned char>(name[4]));
}

bool take_offline_reception(FaxJobRecord& r, HWND hwnd) {
    // Cleared first, so each early return leaves the record without a document.
    r.FAXLABEL = 0;
    if (r.STATUS != 0) return false;
    char dir[81] = "";
    GETKSPROFILEITEM(dir, 442, 80);
    dir[80] = 0;
    std::string d = dir;
    if (!d.empty() && d.back() != '\\') d += '\\';
    const std::string file = text_of(r.FILENAME, sizeof r.FILENAME);
    fprintf(stderr, "DBG file=[%s] dir=[%s] ok=%d exists=%d\n", file.c_str(), d.c_str(),
            offline_rx_file_ok(file, d), kestro::dos::file_exists(file));
    if (!offline_rx_file_ok(file, d) || !kestro::dos::file_exists(file)) return false;
    FaxDocRecord doc{};
    doc.wType = ISCAS() ? 3 : 0;
    char page[145] = "";
    if (CREATEFAXDOC(&doc, page, hwnd) != 0 || !page[0]) return false;
    doc.wDocs = 1;
    doc.wPages = r.PAGEDONE;
    doc.DocTags[0].wFrom = 1;
    doc.DocTags[0].wTo = r.PAGEDONE;
    std::snprintf(doc.szName, sizeof doc.szName, "Rcv - %s %s", date_text(r.DATE).c_str(),
                  time_text(r.TIME).c_str());
    std::snprintf(doc.szCorrespond, sizeof doc.szCorrespond, "%s",
                  text_of(r.REMOTEID, sizeof r.REMOTEID).c_str());
    // The page file's name is reserved, not made: the received file becomes it.
    if (kestro::dos::file_exists(page)) kestro::dos::delete_file(page);
    if (RENAMEFILE(file.c_str(), page) != 0) return false;
    if (VALIDATEFAXDOC(&doc, hwnd) != 0) return false;
    // Given to the record last, once the file is in place and the document is validated.
    r.FAXLABEL = doc.FaxLabel;
    return true;
}

// With the cover as page 1, the pages after it are numbered one lower: 1 to 5 becomes 1 to 4, and
// 3 to 5 becomes 2 to 4. A range that holds no more than the cover gives 1 to 0, which is empty.
PageRange pages_without_cover(int from, int to) {
    if (to <= 1) return {1, 0};
    return {std::max(from - 1, 1), to - 1};
}

} // namespace kestro::logs
