// The earlier version's transmit and receive logs: read and checked whole, then written as log
// records and fax documents of this version, all of one log or none of it.
#include "internal.h"

#include "kernel.h"
#include "ksbookui.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

namespace kestro::migrate {

namespace {

// Turns an earlier version's log into log records and fax documents in two phases.
// read_structured_log or read_text_log first parses and checks the complete log into an OldLog; a
// problem there comes back as a Fault before anything is written. write_log then enters it through
// the table of service functions, making each document before the log record that carries its
// label. Structured logs are a binary index whose chained records lead to one entry file each,
// while text logs are fixed 90-byte records. If a call fails, Undo deletes what was entered,
// newest first, and restores the number counter.
Services defaults() {
    return Services{CREATEFAXDOC, VALIDATEFAXDOC, SETFAXSTATUS,    LINKFAXDOC,  ADDFAXFILEEXT,
                    ZAPFAXDOC,    CREATETXLOG,    CREATERXLOG,     INSERTTXLOG, INSERTRXLOG,
                    DELETETXLOG,  DELETERXLOG,    CREATEPHONEBOOK, IMPORTDBASE};
}

Services g_services = defaults();

constexpr size_t kIndexHeader = 32;
constexpr size_t kIndexRecord = 32;
constexpr size_t kTextRecord = 90;
// Exactly 16,777,216 bytes are still accepted; read_whole gives up on anything longer.
constexpr long kLargestFile = 16L << 20;
constexpr const char* kPagesLeftOut = "One or more fax pages can't be converted.";

// The caller must make sure that both bytes exist. The BYTE casts keep a char above 127 from being
// sign-extended and setting the high bits: 34 12 gives 0x1234.
WORD le16(const std::string& b, size_t at) {
    return WORD(BYTE(b[at]) | BYTE(b[at + 1]) << 8);
}
// The low word comes first, so 78 56 34 12 gives 0x12345678.
DWORD le32(const std::string& b, size_t at) {
    return DWORD(le16(b, at)) | DWORD(le16(b, at + 2)) << 16;
}

std::string upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i);
}

std::string hex(size_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%zX", v);
    return b;
}

// The whole file, opened for reading only; false when it cannot be opened or read.
bool read_whole(const std::string& path, std::string& out, bool& missing) {
    // missing separates an absent file from an unreadable one: the log readers answer the first
    // with Missing and the second with Refused.
    missing = !kestro::dos::file_exists(path);
    if (missing) return false;
    // Other programs are kept from writing while the file is read, so the checks apply to one
    // consistent state.
    HFILE f = _lopen(path.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
    if (f == HFILE_ERROR) return false;
    out.clear();
    char buf[4096];
    for (;;) {
        const UINT n = _lread(f, buf, sizeof buf);
        // _lread reports an error as -1, which as a UINT is a huge length; it must be caught
        // before append uses it.
        if (n == UINT(-1)) {
            _lclose(f);
            return false;
        }
        if (n == 0) break;
        out.append(buf, n);
        if (long(out.size()) > kLargestFile) {
            _lclose(f);
            return false;
        }
    }
    _lclose(f);
    return true;
}

// size includes the terminating zero and must be at least 1: a size of 40 takes up to 39
// characters. Longer text is cut without a message.
void copy_text(char* dest, size_t size, const std::string& text) {
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(dest, text.data(), n);
    dest[n] = 0;
}

// dir must end in a backslash. That keeps C:\FAXOLD\A.PCX from counting as inside C:\FAX\, and the
// size test keeps out the directory itself.
bool inside(const std::string& full, const std::string& dir) {
    return full.size() > dir.size() &&
           kestro::ansi::compare(std::string_view(full).substr(0, dir.size()), dir, true) == 0;
}

// A page of the old installation: its full path, and its type when it can be converted (the
// path must stay inside the old directories).
OldPage old_page(const OldDirs& dirs, const std::string& path) {
    // The type starts at -1 and stays so for an empty path, one that cannot be resolved, one
    // outside the old directories and one with an unknown extension. None of these refuses the
    // log; write_document leaves the page out and notes it.
    OldPage p;
    if (path.empty() || kestro::dos::full_path(path, p.path) != 0) {
        p.path = path;
        return p;
    }
    if (!inside(p.path, dirs.program) && !inside(p.path, dirs.transmit) &&
        !inside(p.path, dirs.receive))
        return p;
    p.type = page_type_of(p.path);
    return p;
}

// ---- Structured logs -------------------------------------------------------------------------

struct EntryFile {
    // One section of an entry file, read through the profile functions. fault belongs to the
    // caller; number() fills in where and what, and the file name must already be there.
    std::string path, section;
    Fault* fault;

    bool has_section() const {
        char keys[64] = "";
        // With a null key the call returns the list of key names, so a section without keys counts
        // as missing. A list cut off at 64 bytes still gives a length above 0.
        return GetPrivateProfileString(section.c_str(), nullptr, "", keys, sizeof keys,
                                       path.c_str()) > 0;
    }
    std::string text(const char* key, size_t longest) const {
        // One character more leaves room for the terminating zero. A longer value is cut to
        // longest characters.
        std::string v(longest + 1, '\0');
        GetPrivateProfileString(section.c_str(), key, "", v.data(), int(v.size()), path.c_str());
        v.resize(std::strlen(v.c_str()));
        return v;
    }
    // A 16-bit number, 0 when the key is missing; false for bad digits or a wider number.
    bool number(const char* key, WORD& out) const {
        const std::string v = trim(text(key, 40));
        long n = 0;
        if (!v.empty() && !parse_number16(v, n)) {
            fault->where = std::string("key ") + key;
            fault->what = "\"" + v + "\" is not a 16-bit number";
            return false;
        }
        // Negative numbers keep their 16-bit pattern: "-1" is stored as 65535.
        out = WORD(n);
        return true;
    }
};

// Fills e from the entry file that belongs to one index record. On false, fault names that entry
// file and not the index, and the reader refuses the whole log.
bool read_entry(const OldDirs& dirs, LogKind kind, WORD number, WORD retry, OldEntry& e,
                Fault& fault) {
    const bool tx = kind == LogKind::Transmit;
    char name[32], section[16];
    std::snprintf(section, sizeof section, "%s%05u", tx ? "TX" : "RX", unsigned(number));
    // Log 12 of the transmit log is in TX00012.LOG, its retry 3 in TX00012.003, and both use the
    // section [TX00012]. Receive entries have no retry file.
    if (tx && retry != 0)
        std::snprintf(name, sizeof name, "%s.%03u", section, unsigned(retry));
    else
        std::snprintf(name, sizeof name, "%s.LOG", section);
    EntryFile f{(tx ? dirs.transmit : dirs.receive) + name, section, &fault};
    fault.file = f.path;
    if (!kestro::dos::file_exists(f.path)) {
        fault.where = "";
        fault.what = "the entry file is missing";
        return false;
    }
    if (!f.has_section()) {
        fault.where = "";
        fault.what = std::string("the section [") + section + "] is missing";
        return false;
    }
    FaxJobRecord& r = e.record;
    r = FaxJobRecord{};
    r.JOB = number;
    WORD v = 0;
    struct Field {
        const char* key;
        void* dest;
    };
    // Every destination must be a 16-bit field, because the loop below copies exactly two bytes
    // through an untyped pointer. A key that is missing gives 0.
    const Field numbers[] = {
        {"State", &r.STATE},        {"Priority", &r.PRIORITY},
        {"SchDate", &r.SCHDATE},    {"SchTime", &r.SCHTIME},
        {"Control", &r.CONTROL},    {"SetItem", &r.SETITEM},
        {"SetNum", &r.SETNUM},      {"SetId", &r.SETID},
        {"Files", &r.FILES},        {"Pages", &r.PAGES},
        {"Page1", &r.PAGE1},        {"Port", &r.PORT},
        {"Speed", &r.SPEED},        {"Resolution", &r.RESOLUTION},
        {"sStatus", &r.STATUS},     {"sDuration", &r.DURATION},
        {"sPageDone", &r.PAGEDONE}, {"sRetry", &r.RETRY},
        {"sDate", &r.DATE},         {"sTime", &r.TIME},
    };
    for (const Field& n : numbers) {
        if (!f.number(n.key, v)) return false;
        std::memcpy(n.dest, &v, sizeof v);
    }
    r.TYPE = 1;
    copy_text(r.NAME, sizeof r.NAME, f.text("Name", 39));
    copy_text(r.PHONE, sizeof r.PHONE, f.text("Phone", 39));
    copy_text(r.COMPANY, sizeof r.COMPANY, f.text("Company", 49));
    copy_text(r.COVERMESG, sizeof r.COVERMESG, f.text("CoverMesg", 79));
    copy_text(r.COVERLOGO, sizeof r.COVERLOGO, f.text("CoverLogo", 79));
    copy_text(r.APPL, sizeof r.APPL, f.text("Application", 79));
    copy_text(r.REMOTEID, sizeof r.REMOTEID, f.text("RemoteID", 39));
    copy_text(r.COMMENT, sizeof r.COMMENT, f.text("Comment", 99));
    // Unpacks the DOS date, which has 7 bits for the years since 1980, 4 for the month and 5 for
    // the day: 0x1E6F is 15, 3 and 15, shown as 03/15/95.
    const unsigned month = (r.DATE >> 5) & 15, day = r.DATE & 31,
                   year = (1980u + (r.DATE >> 9)) % 100;
    // DOS time keeps seconds in steps of two, hence the doubling: 0x73C5 is 14:30:10.
    const unsigned hour = r.TIME >> 11, minute = (r.TIME >> 5) & 63, second = (r.TIME & 31) * 2;
    char label[64];
    std::snprintf(label, sizeof label, "%s - %02u/%02u/%02u %02u:%02u:%02u", tx ? "Tx" : "Rcv",
                  month, day, year, hour, minute, second);
    e.label = label;
    if (tx) {
        e.correspond = r.NAME;
        // With no files the entry becomes a log record without a document. Otherwise the keys
        // File1 up to File<FILES> each give a page, even when the key is empty.
        e.make_doc = r.FILES != 0;
        for (unsigned i = 1; e.make_doc && i <= r.FILES; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "File%u", i);
            e.pages.push_back(old_page(dirs, trim(f.text(key, 79))));
        }
    } else {
        r.WASVIEWED = 1;
        e.correspond = r.REMOTEID;
        e.make_doc = true;
        // A received fax is a single file. If File1 is missing, the page gets type -1, and
        // write_document drops the document but still lets the log record be written.
        e.pages.push_back(old_page(dirs, trim(f.text("File1", 79))));
    }
    return true;
}

// ---- Text logs -------------------------------------------------------------------------------

struct TextLayout {
    // Each pair is a column's byte offset in the record and its length.
    size_t date, date_n, time, time_n, remote, remote_n, file, file_n, pages, pages_n, duration,
        duration_n, status, status_n;
};
// field() does not check bounds, so every column must end within the 90 bytes. The last one ends
// at 71 + 18 = 89 here and at 68 + 18 = 86 in the DOS layout.
constexpr TextLayout kWindowsLayout{0, 8, 10, 8, 20, 19, 42, 13, 56, 3, 62, 5, 71, 18};
constexpr TextLayout kDosLayout{0, 9, 10, 6, 17, 19, 39, 13, 53, 3, 59, 5, 68, 18};

// Takes n bytes and cuts them at the first zero byte. Padding blanks stay, so callers trim where
// they matter.
std::string field(const char* rec, size_t at, size_t n) {
    std::string s(rec + at, n);
    s.resize(std::strlen(s.c_str()));
    return s;
}

// A run of blanks counts as one separator, so "Mar  5 95" gives three parts. Other separators keep
// empty parts: "12::30" gives three parts with an empty middle, which digits() then refuses.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            if (!(sep == ' ' && cur.empty())) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty() || sep != ' ') out.push_back(cur);
    return out;
}

// Accepts plain digits only, with no sign or blank. Five digits at most keep the sum far from
// overflow, and out is unchanged on failure. There is no lower bound, so callers test for 0
// themselves.
bool digits(const std::string& s, unsigned& out, unsigned largest) {
    if (s.empty() || s.size() > 5) return false;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > largest) return false;
    out = v;
    return true;
}

// Two-digit years: 80 to 99 are 1980 to 1999, 00 to 79 are 2000 to 2079.
WORD dos_date(unsigned year, unsigned month, unsigned day) {
    // 95 becomes 15 and 05 becomes 25. The largest result, 99 for the year 79, fits the 7 bits
    // that the format has for it.
    const unsigned since_1980 = year >= 80 ? year - 80 : year + 20;
    return WORD(since_1980 << 9 | month << 5 | day);
}

// Converts one 90-byte record. e is changed only after the date, time, page count and duration
// have all passed; on false, what holds the reason and read_text_log adds the place.
bool parse_text_record(const OldDirs& dirs, Generation g, LogKind kind, const char* rec,
                       OldEntry& e, std::string& what) {
    const bool dos = g == Generation::DosText;
    const TextLayout& l = dos ? kDosLayout : kWindowsLayout;
    const std::string date = field(rec, l.date, l.date_n), time = field(rec, l.time, l.time_n);
    unsigned month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (dos) {
        // DOS dates have a month name and blanks, as in "Mar 15 95", and DOS times have no
        // seconds, so second stays 0.
        const auto p = split(trim(date), ' ');
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        if (p.size() == 3)
            for (unsigned m = 0; m < 12; ++m)
                if (kestro::ansi::compare(p[0], kMonths[m], true) == 0) month = m + 1;
        if (p.size() != 3 || month == 0) {
            what = "unknown month in the date \"" + date + "\"";
            return false;
        }
        if (!digits(p[1], day, 31) || day == 0 || !digits(p[2].substr(0, 2), year, 99)) {
            what = "bad digits in the date \"" + date + "\"";
            return false;
        }
        const auto t = split(trim(time), ':');
        if (t.size() != 2 || !digits(t[0], hour, 23) || !digits(t[1], minute, 59)) {
            what = "bad digits in the time \"" + time + "\"";
            return false;
        }
    } else {
        // Windows dates are numbers with dashes in the order month, day, year, as in "03-15-95",
        // and the time must have seconds.
        const auto p = split(trim(date), '-');
        if (p.size() != 3 || !digits(p[0], month, 12) || month == 0 || !digits(p[1], day, 31) ||
            day == 0 || !digits(p[2].substr(0, 2), year, 99)) {
            what = "bad digits in the date \"" + date + "\"";
            return false;
        }
        const auto t = split(trim(time), ':');
        if (t.size() != 3 || !digits(t[0], hour, 23) || !digits(t[1], minute, 59) ||
            !digits(t[2], second, 59)) {
            what = "bad digits in the time \"" + time + "\"";
            return false;
        }
    }
    unsigned pages = 0, minutes = 0, seconds = 0;
    const std::string pages_text = trim(field(rec, l.pages, l.pages_n));
    if (!digits(pages_text, pages, 999)) {
        what = "bad digits in the page count \"" + pages_text + "\"";
        return false;
    }
    const std::string duration = trim(field(rec, l.duration, l.duration_n));
    const auto d = split(duration, ':');
    // "12:34" is 12 minutes and 34 seconds, stored as 754. Even 999:59 gives 59999, which fits the
    // 16-bit field.
    if (d.size() != 2 || !digits(d[0], minutes, 999) || !digits(d[1], seconds, 59) ||
        minutes * 60 + seconds > 0xFFFF) {
        what = "bad digits in the duration \"" + duration + "\"";
        return false;
    }
    FaxJobRecord& r = e.record;
    // The reset leaves JOB at 0, which tells write_log to draw a new log number for this entry.
    r = FaxJobRecord{};
    r.STATUS = status_of_text(g, kind, field(rec, l.status, l.status_n));
    r.DURATION = WORD(minutes * 60 + seconds);
    r.PAGES = r.PAGEDONE = WORD(pages);
    r.RESOLUTION = 1;
    r.SETITEM = r.SETNUM = r.SETID = 1;
    r.DATE = dos_date(year, month, day);
    // Halving the seconds loses an odd one: 14:30:11 is stored as 14:30:10. The label below keeps
    // the time as the old log wrote it.
    r.TIME = WORD(hour << 11 | minute << 5 | second / 2);
    copy_text(r.PHONE, sizeof r.PHONE, field(rec, l.remote, l.remote_n));
    if (kind == LogKind::Receive) r.WASVIEWED = 1;
    e.label = std::string(kind == LogKind::Transmit ? "Tx" : "Rcv") + " - " + date + " " + time;
    e.make_doc = true;
    const std::string file = trim(field(rec, l.file, l.file_n));
    const std::string& dir = kind == LogKind::Transmit ? dirs.transmit : dirs.receive;
    // An empty file name is passed on as empty, not as the bare directory, and old_page gives it
    // type -1.
    e.pages.push_back(old_page(dirs, file.empty() ? std::string() : dir + file));
    return true;
}

// ---- Writing with an undo list ---------------------------------------------------------------

// The log's own number counter, as it was before the import.
struct SavedCounter {
    std::string path, bytes;
    bool existed = false;

    // Must run before the first new number is drawn, or the saved bytes would already include the
    // import.
    explicit SavedCounter(LogKind kind) {
        char table[200] = "";
        kind == LogKind::Transmit ? GETTXLOGLISTFILE(table) : GETRXLOGLISTFILE(table);
        path = table;
        // Searching for a dot or a backslash finds a dot only in the file name: C:\A.B\KSTXL keeps
        // its directory and becomes C:\A.B\KSTXL.cod, while C:\FAX\KSTXL.DBF becomes
        // C:\FAX\KSTXL.cod.
        const size_t dot = path.find_last_of(".\\");
        if (dot != std::string::npos && path[dot] == '.') path.resize(dot);
        path += ".cod";
        bool missing = false;
        existed = read_whole(path, bytes, missing);
    }
    void restore() const {
        if (!existed) {
            kestro::dos::delete_file(path);
            return;
        }
        // _lcreat empties the file first, so afterwards it holds just the saved bytes.
        HFILE f = _lcreat(path.c_str(), 0);
        if (f == HFILE_ERROR) return;
        _lwrite(f, bytes.data(), UINT(bytes.size()));
        _lclose(f);
    }
};

struct Undo {
    LogKind kind;
    HWND owner;
    SavedCounter counter;
    // Labels of the documents created so far, oldest first.
    std::vector<DWORD> docs;
    std::vector<std::pair<WORD, WORD>> logs; // number, attempt

    // Goes on even when a single deletion fails. Log records go before the documents whose labels
    // they carry, and the counter comes last, so that its saved bytes replace whatever the earlier
    // calls left there.
    void take_back() {
        const Services& s = services();
        for (auto it = logs.rbegin(); it != logs.rend(); ++it)
            kind == LogKind::Transmit ? s.delete_txlog(it->first, it->second)
                                      : s.delete_rxlog(it->first);
        for (auto it = docs.rbegin(); it != docs.rend(); ++it)
            s.zap_doc(*it, owner);
        logs.clear();
        docs.clear();
        counter.restore();
    }
};

// Returns false in every case, so a caller can report and fail in one statement. fault.file is
// left as write_log set it.
bool failed(Fault& fault, const std::string& where, const char* call, int rc) {
    fault.where = where;
    fault.what = std::string(call) + " failed (" + std::to_string(rc) + ")";
    return false;
}

// The fax document of one entry; label 0 when none of its pages could be added.
bool write_document(const OldEntry& e, LogKind kind, HWND owner, Undo& undo, FaxJobRecord& r,
                    const std::string& where, Fault& fault) {
    const Services& s = services();
    FaxDocRecord doc{};
    if (int16_t rc = s.create_doc(&doc, nullptr, owner))
        return failed(fault, where, "CREATEFAXDOC", rc);
    const DWORD label = doc.FaxLabel;
    // The label is noted at once, so a failure in any later step takes this document back too.
    undo.docs.push_back(label);
    copy_text(doc.szName, sizeof doc.szName, e.label);
    copy_text(doc.szCorrespond, sizeof doc.szCorrespond, e.correspond);
    if (int16_t rc = s.validate_doc(&doc, owner)) return failed(fault, where, "VALIDATEFAXDOC", rc);
    const WORD bit = kind == LogKind::Transmit ? FAXDOC_SENT : FAXDOC_RECEIVED;
    if (int16_t rc = s.set_status(label, bit, 1, owner))
        return failed(fault, where, "SETFAXSTATUS", rc);
    if (int16_t rc = s.link_doc(label, owner)) return failed(fault, where, "LINKFAXDOC", rc);
    bool left_out = false;
    for (const OldPage& p : e.pages)
        if (p.type < 0 || s.add_file(label, p.type, p.path.c_str(), 1, -1, owner) != 0)
            left_out = true;
    if (left_out) {
        copy_text(r.COMMENT, sizeof r.COMMENT, kPagesLeftOut);
        const int16_t pages = GETFAXPAGES(label, owner);
        // The page count from the old log is replaced only when something was left out; it then
        // states what the document really holds.
        r.PAGES = WORD(pages > 0 ? pages : 0);
        if (pages <= 0) {
            // A document without pages is none.
            s.zap_doc(label, owner);
            // The label just removed is the last one noted. Left in the list, it would be removed
            // a second time by take_back.
            undo.docs.pop_back();
            r.FAXLABEL = 0;
            return true;
        }
    }
    r.FAXLABEL = label;
    return true;
}

} // namespace

// Handing out a reference lets a caller replace single functions; the change holds for later
// imports until reset_services().
Services& services() {
    return g_services;
}

void reset_services() {
    g_services = defaults();
}

// The place is optional. With one, the text reads like: C:\FAX\TX00012.LOG, key State: "x" is not
// a 16-bit number.
std::string Fault::text() const {
    std::string s = file;
    if (!where.empty()) s += ", " + where;
    return s + ": " + what;
}

// Accepts the signed and the unsigned 16-bit range together, -32768 to 65535, so "-1" and "65535"
// pass and "70000" does not. The limit of six digits keeps v from overflowing. A sign alone is
// refused, and value is unchanged on failure.
bool parse_number16(const std::string& text, long& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size() || text.size() - i > 6) return false;
    long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    if (negative) v = -v;
    if (v < -32768 || v > 65535) return false;
    value = v;
    return true;
}

// The comparison uses the upper-case path, so page.pcx gives 4. The first match in table order
// decides, and -1 makes write_document leave the page out.
int16_t page_type_of(const std::string& path) {
    const std::string u = upper(path);
    static const std::pair<const char*, int16_t> kTypes[] = {
        {".KSX", 0}, {".DCX", 3}, {".PCX", 4}, {".BMP", 2}, {".TIF", 5}};
    for (const auto& [ext, type] : kTypes)
        if (u.find(ext) != std::string::npos) return type;
    return -1;
}

WORD status_of_text(Generation g, LogKind kind, const std::string& status) {
    // "OK" counts only as a word of its own: "NOK" or "OKAY" are not a success.
    auto word_ok = [&status] {
        // The search goes on after a rejected match: in "NOK OK" the one at 1 fails because of the
        // N, and the one at 4 counts.
        for (size_t at = status.find("OK"); at != std::string::npos;
             at = status.find("OK", at + 1)) {
            const bool before =
                at == 0 || !std::isalnum(static_cast<unsigned char>(status[at - 1]));
            const bool after = at + 2 >= status.size() ||
                               !std::isalnum(static_cast<unsigned char>(status[at + 2]));
            if (before && after) return true;
        }
        return false;
    };
    if (word_ok()) return 0;
    struct Match {
        const char* text;
        WORD code;
    };
    static const Match kWinTx[] = {{"Busy", 0x8111}, {"User Abort", 0x8164}};
    static const Match kWinRx[] = {
        {"Err_D", 0x8168}, {"Err_B", 0x8166}, {"Busy", 0x8111}, {"User Abort", 0x8164}};
    static const Match kDosTx[] = {{"Busy", 0x8111}, {"UserQuit", 0x8164}, {"No DT", 0x8113}};
    static const Match kDosRx[] = {{"Error -D", 0x8168}, {"Error -B", 0x8166}};
    const bool tx = kind == LogKind::Transmit;
    const bool dos = g == Generation::DosText;
    // The table and its length must be chosen by the same conditions, or the loop would run past
    // the end. Matching is case-sensitive, and a text that is in none of the rows gives 0x817B.
    const Match* begin = dos ? (tx ? kDosTx : kDosRx) : (tx ? kWinTx : kWinRx);
    const size_t n = dos ? (tx ? std::size(kDosTx) : std::size(kDosRx))
                         : (tx ? std::size(kWinTx) : std::size(kWinRx));
    for (size_t i = 0; i < n; ++i)
        if (status.find(begin[i].text) != std::string::npos) return begin[i].code;
    return 0x817B;
}

// Follows the index from record to record and reads the entry file for each. The first problem
// refuses the whole log, and out may then hold some entries, which the caller must not write. A
// missing index is Missing; a log without entries is Ok.
ReadResult read_structured_log(const OldDirs& dirs, LogKind kind, OldLog& out, Fault& fault) {
    const bool tx = kind == LogKind::Transmit;
    out = OldLog{};
    out.kind = kind;
    out.file = (tx ? dirs.transmit : dirs.receive) + (tx ? "KESTRO.TXL" : "KESTRO.RXL");
    fault = Fault{out.file, "", ""};
    std::string index;
    bool missing = false;
    if (!read_whole(out.file, index, missing)) {
        if (missing) return ReadResult::Missing;
        fault.what = "the file cannot be read";
        return ReadResult::Refused;
    }
    // This test makes the reads from the header valid and keeps index.size() - kIndexRecord below
    // from wrapping around.
    if (index.size() < kIndexHeader) {
        fault.what = "the index is " + std::to_string(index.size()) + " bytes long, under 32";
        return ReadResult::Refused;
    }
    // The header has the count at 0 and the first record's offset at 16. A record has its number
    // at 0, the next offset at 20 and, for transmit, the retry at 28; offset 0 ends the chain. The
    // count is for display and is not compared with the chain.
    out.total = le16(index, 0);
    DWORD at = le32(index, 16);
    std::set<DWORD> seen;
    std::set<std::pair<WORD, WORD>> numbers;
    const char* link = "first entry offset";
    for (bool first = true; at != 0; first = false) {
        // A whole record must fit: in an index of 96 bytes, the offsets 32 to 64 are accepted.
        if (at < kIndexHeader || at > index.size() - kIndexRecord) {
            fault.where = std::string("the ") + link + " " + hex(at);
            fault.what = at < kIndexHeader ? "it points into the header" : "it points past the end";
            return ReadResult::Refused;
        }
        // Without this a chain such as 32, 64, 32 would never end.
        if (!seen.insert(at).second) {
            fault.where = std::string("the ") + link + " " + hex(at);
            fault.what = "the record was read before (the chain has a loop)";
            return ReadResult::Refused;
        }
        const WORD number = le16(index, at);
        const WORD retry = tx ? le16(index, at + 28) : 0;
        const DWORD next = le32(index, at + 20);
        if (number == 0) {
            if (first) break; // an empty log
            fault.where = "the record at offset " + hex(at);
            fault.what = "its log number is 0";
            return ReadResult::Refused;
        }
        OldEntry e;
        Fault entry_fault;
        if (!read_entry(dirs, kind, number, retry, e, entry_fault)) {
            fault = entry_fault;
            return ReadResult::Refused;
        }
        // The attempt comes from the entry file's sRetry, as that is the value written to the new
        // log and used to delete it again. The retry in the index only selects the file name.
        const WORD attempt = tx ? e.record.RETRY : WORD(0);
        // One transmit number may occur with several attempts, such as 12 with 0 and 12 with 1.
        // For receive the attempt is fixed at 0, so the number alone must be unique.
        if (!numbers.insert({number, attempt}).second) {
            fault.where = "the record at offset " + hex(at);
            fault.what = "log " + std::to_string(number) + " appears twice";
            return ReadResult::Refused;
        }
        // An entry already in the new log would be entered twice, and taking back one could
        // remove the other.
        FaxJobRecord existing{};
        LONG entry = -1;
        const int16_t found =
            tx ? GETTXLOG(number, attempt, &existing, &entry) : GETRXLOG(number, &existing, &entry);
        if (found == 0 && existing.JOB == number) {
            fault.where = "the record at offset " + hex(at);
            fault.what = "log " + std::to_string(number) + " is already in the new log";
            return ReadResult::Refused;
        }
        // import_logs raises the new log's counter to this number.
        out.highest = std::max(out.highest, number);
        out.entries.push_back(std::move(e));
        at = next;
        link = "next entry offset";
    }
    return ReadResult::Ok;
}

// Reads records of fixed length in file order. They get new numbers when written, so there is no
// search for duplicates and highest stays 0. An empty file is Ok and gives no entries.
ReadResult read_text_log(const OldDirs& dirs, Generation g, LogKind kind, OldLog& out,
                         Fault& fault) {
    const bool tx = kind == LogKind::Transmit;
    out = OldLog{};
    out.kind = kind;
    out.file = dirs.program + (tx ? "kestroTx.log" : "kestroRx.log");
    fault = Fault{out.file, "", ""};
    std::string data;
    bool missing = false;
    if (!read_whole(out.file, data, missing)) {
        if (missing) return ReadResult::Missing;
        fault.what = "the file cannot be read";
        return ReadResult::Refused;
    }
    // Records are found by position alone, so a length that leaves a remainder means that the file
    // is not made of whole records.
    if (data.size() % kTextRecord != 0) {
        fault.what = "its length " + std::to_string(data.size()) + " is not a multiple of 90";
        return ReadResult::Refused;
    }
    // The cap only limits the figure for display, which is a WORD; the loop still reads every
    // record.
    out.total = WORD(std::min<size_t>(data.size() / kTextRecord, 0xFFFF));
    for (size_t i = 0; i * kTextRecord < data.size(); ++i) {
        OldEntry e;
        std::string what;
        if (!parse_text_record(dirs, g, kind, data.data() + i * kTextRecord, e, what)) {
            // Records are counted from 1 and offsets from 0, so the second one is reported as
            // record 2 at offset 90.
            fault.where =
                "record " + std::to_string(i + 1) + " at offset " + std::to_string(i * kTextRecord);
            fault.what = what;
            return ReadResult::Refused;
        }
        out.entries.push_back(std::move(e));
    }
    return ReadResult::Ok;
}

bool write_log(const OldLog& log, HWND owner, Fault& fault) {
    const Services& s = services();
    const bool tx = log.kind == LogKind::Transmit;
    // Building Undo saves the counter file, so it has to come before the first call that draws a
    // number.
    Undo undo{log.kind, owner, SavedCounter(log.kind), {}, {}};
    fault = Fault{log.file, "", ""};
    for (size_t i = 0; i < log.entries.size(); ++i) {
        const OldEntry& e = log.entries[i];
        // A copy, because the document's label, the comment, the page count and the new number are
        // filled in while the log itself stays unchanged.
        FaxJobRecord r = e.record;
        const std::string where = "entry " + std::to_string(i + 1);
        // The document comes first because the log record carries its label. Entries without files
        // skip this step.
        bool ok = !e.make_doc || write_document(e, log.kind, owner, undo, r, where, fault);
        if (ok && r.JOB == 0) {
            // Only text entries arrive with JOB 0; structured ones keep the number they had. A 0
            // from the service means that no number could be drawn.
            r.JOB = tx ? s.create_txlog(nullptr) : s.create_rxlog(nullptr);
            if (r.JOB == 0) ok = failed(fault, where, tx ? "CREATETXLOG" : "CREATERXLOG", 0);
        }
        if (ok) {
            const int16_t rc = tx ? s.insert_txlog(r.JOB, &r) : s.insert_rxlog(r.JOB, &r);
            // A record is noted only after it has been inserted, so take_back never deletes one
            // that this run did not enter.
            if (rc == 0)
                undo.logs.push_back({r.JOB, tx ? r.RETRY : WORD(0)});
            else
                ok = failed(fault, where, tx ? "INSERTTXLOG" : "INSERTRXLOG", rc);
        }
        if (!ok) {
            // This takes back the earlier entries as well, including a document just made for the
            // failing one, so the log is imported completely or not at all.
            undo.take_back();
            return false;
        }
    }
    return true;
}

} // namespace kestro::migrate
