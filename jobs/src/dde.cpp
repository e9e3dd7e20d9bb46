// DDE support: recipients, resolution and schedule poked by other applications, the pause and
// resume commands, the new-fax count and the forwarding of received faxes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "kernel.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "seams.h"
#include "user.h"

namespace kestro::jobs {
namespace {

// Pokes from another application are parsed into quoted fields and kept in the shared DDE state or
// as tab-separated rows of a list box, until DDEPREPARETOFAX turns both into a job record.
// DDESETPHONELISTBOX has to come first, since the pokes return 1 without a list. DDEEXECUTECOMMAND
// moves queued jobs to ready or paused through an enumeration callback. FAXBACK works apart from
// the pokes: it gathers unviewed received faxes into new documents, queues a job for each, and
// repeats until a pass finds none.
constexpr UINT kJobQueueChangedCommand = 5100;
constexpr UINT kSendFaxJobCommand = 5900;
constexpr const char* kSendFaxClass = "KesSendFax";

DdeState& dde() {
    return shared().dde;
}

void warn(HWND owner, const std::string& text) {
    message_box(owner, text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

// An empty field may have been absent or quoted as empty; found and commas let a caller tell a
// text with no fields from one that left some out.
struct Poke {
    std::vector<std::string> fields;
    bool found = false;
    int commas = 0;
};

// The quoted fields of a poke, at most `maxes.size()`, each cut to its maximum; false (after
// the box) when a quote or a parenthesis is left open.
bool parse_poke(HWND hwnd, const char* text, const std::vector<size_t>& maxes, Poke& poke) {
    const size_t n = maxes.size();
    poke.fields.assign(n, "");
    bool in_field = false, in_parens = false;
    // opened counts quoted fields and slot counts commas outside quotes, so a skipped value keeps
    // its place: (,"Bob") puts Bob in fields[1] with opened at 1.
    size_t opened = 0, slot = 0;
    std::string current;
    for (const char* p = text ? text : ""; *p; ++p) {
        const char c = *p;
        if (in_field) {
            if (c == '"') {
                in_field = false;
                if (slot < n) poke.fields[slot] = current.substr(0, maxes[slot]);
                poke.found = true;
            } else {
                current += c;
            }
            continue;
        }
        if (c == '"') {
            if (opened == n) break;
            in_field = true;
            ++opened;
            current.clear();
        } else if (c == ',') {
            ++slot;
            ++poke.commas;
        } else if (c == '(') {
            in_parens = true;
        } else if (c == ')') {
            in_parens = false;
            break;
        }
    }
    if (in_field || in_parens) {
        warn(hwnd, std::string(string_text(9452)) + "\n" + (text ? text : ""));
        return false;
    }
    return true;
}

// A field may not carry the line's own separators.
std::string without_tabs(std::string s) {
    // Tabs part the columns that split_recipient reads back, so one inside a name would push the
    // rest of it into the company.
    for (char& c : s)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return s;
}

// Numbers separated by `sep`, read as far as their digits go.
std::vector<int> numbers(const std::string& s, char sep) {
    // There is one more entry than separators, which the callers' size checks rely on, and a part
    // without leading digits counts as 0: 12//5 gives 12, 0, 5.
    std::vector<int> out;
    size_t start = 0;
    while (true) {
        const size_t end = s.find(sep, start);
        const std::string part = s.substr(start, end == std::string::npos ? end : end - start);
        int v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') break;
            v = v * 10 + (c - '0');
            // Stopping past 100000 keeps v at 1000009 or less, so a long run of digits cannot
            // overflow the int.
            if (v > 100000) break;
        }
        out.push_back(v);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Reads back the row DDEADDRECIPIENT builds: name, company, phone. A missing tab leaves the later
// columns empty; with no tab at all, t2 takes npos from t1 and the whole line is the name.
void split_recipient(const std::string& line, FaxJobRecord* r) {
    const size_t t1 = line.find('\t');
    const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    copy_text(r->NAME, line.substr(0, t1).c_str());
    copy_text(r->COMPANY,
              t1 == std::string::npos
                  ? ""
                  : line.substr(t1 + 1, t2 == std::string::npos ? t2 : t2 - t1 - 1).c_str());
    copy_text(r->PHONE, t2 == std::string::npos ? "" : line.substr(t2 + 1).c_str());
}

int16_t profile_word(WORD item) {
    int16_t v = 0;
    GETKSPROFILEITEM(&v, item, sizeof v);
    return v;
}

struct Forwarding {
    DWORD label = 0;
    std::vector<WORD> logs;
    bool fine = false; // a forwarded fax came in at fine resolution
    HWND hwnd = 0;
    int16_t result = 0;
};

} // namespace
} // namespace kestro::jobs

using namespace kestro::jobs;

EXPORT int16_t DDECONNECTACLIENT(void) {
    dde().connected = true;
    dde().fine = 1;
    dde().date = dde().time = 0;
    return 0;
}

EXPORT int16_t DDEDISCONNECTACLIENT(void) {
    dde().connected = false;
    if (dde().list) list_box().reset(dde().list);
    return 0;
}

EXPORT int16_t DDESETPHONELISTBOX(HWND hwnd, HWND list) {
    if (!list) {
        warn(hwnd, string_text(9450));
        return 1;
    }
    dde().list = list;
    return 0;
}

EXPORT int16_t DDECONNECTIONEXISTS(void) {
    if (!dde().list) return 0;
    const int n = list_box().count(dde().list);
    return int16_t(n > 0 ? n : 0);
}

EXPORT int16_t DDEADDRECIPIENT(HWND hwnd, LPCSTR text) {
    if (!dde().list) return 1;
    Poke poke;
    if (!parse_poke(hwnd, text, {40, 40, 50}, poke)) return 1;
    // One comma is enough to pass, so a text may leave values out, but () or empty text is
    // refused.
    if (!poke.found && poke.commas == 0) {
        warn(hwnd, string_text(9451));
        return 1;
    }
    // The poke's order is phone, name, company, while the row starts with the name:
    // ("555","Bob","Sales") becomes Bob, Sales, 555 with tabs between.
    const std::string line = without_tabs(poke.fields[1]) + "\t" + without_tabs(poke.fields[2]) +
                             "\t" + without_tabs(poke.fields[0]);
    list_box().add(dde().list, line);
    return 0;
}

EXPORT int16_t DDESETRESOLUTION(HWND hwnd, LPCSTR text) {
    if (!dde().list) return 1;
    Poke poke;
    if (!parse_poke(hwnd, text, {6}, poke)) return 1;
    const std::string& v = poke.fields[0];
    if (kestro::ansi::compare(v, "FINE", true) == 0) {
        dde().fine = 1;
    } else if (kestro::ansi::compare(v, "NORMAL", true) == 0) {
        dde().fine = 0;
    } else {
        warn(hwnd, string_text(9453));
        return 1;
    }
    return 0;
}

EXPORT int16_t DDESETFAXSCHEDULE(HWND hwnd, LPCSTR text) {
    if (!dde().list) return 1;
    Poke poke;
    if (!parse_poke(hwnd, text, {8, 8}, poke)) return 1;
    WORD date = 0, time = 0;
    if (!poke.fields[0].empty()) {
        const std::vector<int> d = numbers(poke.fields[0], '/');
        if (d.size() != 3) {
            warn(hwnd, string_text(9454));
            return 1;
        }
        int month = d[0], day = d[1];
        // Two-digit years within the range of DOS dates: 80-99 are 1980-1999, 00-79 2000-2079.
        const int year = d[2] < 80 ? 2000 + d[2] : d[2] < 100 ? 1900 + d[2] : d[2];
        month = month == 0 ? 1 : month > 12 ? 12 : month;
        day = day == 0 ? 1 : day > 31 ? 31 : day;
        // DOS date: seven bits of years since 1980, four of month, five of day. 3/15/24 gives 44
        // << 9 | 3 << 5 | 15 = 0x586F; the cap at 127 keeps the year inside its bits.
        date = WORD((year > 1980 ? std::min(year - 1980, 127) : 0) << 9 | month << 5 | day);
    }
    if (!poke.fields[1].empty()) {
        const std::vector<int> t = numbers(poke.fields[1], ':');
        if (t.size() != 3) {
            warn(hwnd, string_text(9455));
            return 1;
        }
        const int hour = t[0] > 23 ? 0 : t[0];
        const int minute = t[1] > 59 ? 0 : t[1];
        const int second = t[2] > 59 ? 0 : t[2];
        // DOS time counts seconds in twos: 14:30:10 gives 14 << 11 | 30 << 5 | 5 = 0x73C5.
        time = WORD(hour << 11 | minute << 5 | second / 2);
    }
    // Stored after both parts have parsed, so a bad time does not leave a new date behind; an
    // empty part keeps the earlier value.
    if (!poke.fields[0].empty()) dde().date = date;
    if (!poke.fields[1].empty()) dde().time = time;
    return 0;
}

// Callback of DDEEXECUTECOMMAND. A job already in the wanted state is left alone, so changed tells
// whether anything had to move.
EXPORT int16_t CHANGEJOBSTATE(FaxJobRecord* record, LONG) {
    if (!record) return 0;
    const int16_t want = dde().active ? FAXJOB_READY : FAXJOB_PAUSED;
    if (record->STATE != want) {
        SETFAXJOBSTATE(record->JOB, want);
        dde().changed = true;
    }
    return 0;
}

EXPORT int16_t DDEEXECUTECOMMAND(HWND, LPCSTR text) {
    const std::string_view t(text ? text : "");
    auto begins = [&](std::string_view word) {
        return t.size() >= word.size() &&
               kestro::ansi::compare(t.substr(0, word.size()), word, true) == 0;
    };
    if (begins("PauseFaxes"))
        dde().active = 0;
    else if (begins("ActivateFaxes"))
        dde().active = 1;
    // The callback can only set this flag, so it is cleared before the walk. Text matching neither
    // command still applies the current active value to the jobs.
    dde().changed = false;
    FaxJobRecord buffer{};
    ENUMFAXJOBS(CHANGEJOBSTATE, &buffer);
    if (dde().changed)
        if (HWND w = windows().find(kSendFaxClass))
            windows().post(w, WM_COMMAND, kJobQueueChangedCommand, 0);
    return 0;
}

// record->JOB must be set beforehand: it becomes the set's id and is handed to the phone file.
// Returns 1 for a null record, an empty list or a phone file failure.
EXPORT int16_t DDEPREPARETOFAX(FaxJobRecord* record, int16_t* out) {
    if (!record) return 1;
    // The drivers take fine resolution from CONTROL 0x800: it follows the resolution poke.
    record->CONTROL = WORD((record->CONTROL & 0xF248) | FAXJOB_SUITE | (dde().fine ? 0x800 : 0));
    record->PAGE1 = 1;
    record->PORT = WORD(profile_word(kItemPort));
    record->SPEED = WORD(profile_word(kItemTxSpeed));
    record->SETITEM = 1;
    record->SETID = record->JOB;
    const int lines = dde().list ? list_box().count(dde().list) : 0;
    if (lines <= 0) return 1;
    record->SETNUM = WORD(lines);
    if (lines == 1) {
        split_recipient(list_box().text(dde().list, 0), record);
    } else {
        // Several recipients go to a phone file under this job's number, and its record 1 is then
        // fetched for this job. SETNUM is passed along, so it has to be set first.
        if (CREATEPHONEFILE(0, dde().list, nullptr, record->JOB, record->SETNUM, 0) == 0) return 1;
        if (GETPHONEFILERECORD(record, 1) != 0) return 1;
    }
    record->RESOLUTION = WORD(dde().fine);
    // Zero means no schedule was poked. The current date and time go into the shared state, so
    // they stay for later calls until DDEPREPARENEXTFAX or a new connection zeroes them.
    if (!dde().date) GETDATE(&dde().date);
    if (!dde().time) GETTIME(&dde().time);
    record->SCHDATE = dde().date;
    record->SCHTIME = dde().time;
    if (out) *out = dde().active;
    return 0;
}

EXPORT int16_t DDEPREPARENEXTFAX(void) {
    // Rows are dropped only while connected; the schedule goes either way, and the resolution
    // carries over.
    if (dde().connected && dde().list) list_box().reset(dde().list);
    dde().date = dde().time = 0;
    return 0;
}

EXPORT int16_t COUNTNEWFAXS(void* record, int16_t deleted, LPARAM data, LONG) {
    const auto* r = static_cast<const FaxJobRecord*>(record);
    if (r && !deleted && !r->WASVIEWED && r->FAXLABEL) ++*reinterpret_cast<int16_t*>(data);
    return 0;
}

EXPORT int16_t GETNEWFAXNUMBER(void) {
    int16_t count = 0;
    if (ENUMRXLOGS(COUNTNEWFAXS, reinterpret_cast<LPARAM>(&count)) != 0) return -1;
    return count;
}

EXPORT int16_t ADDFAXDOCPROC(void* record, int16_t deleted, LPARAM data, LONG) {
    const auto* r = static_cast<const FaxJobRecord*>(record);
    auto* f = reinterpret_cast<Forwarding*>(data);
    if (!r || deleted || r->WASVIEWED || !r->FAXLABEL) return 0;
    const int16_t pages = GETFAXPAGES(r->FAXLABEL, f->hwnd);
    // The target's page count before the copy is the insertion point: with 3 pages there, the new
    // ones go in after page 3.
    const int16_t end = GETFAXPAGES(f->label, f->hwnd);
    if (pages > 0) COPYFAXPAGES(f->label, end > 0 ? end : 0, r->FAXLABEL, 1, pages, f->hwnd);
    // Recorded even when no pages were copied, so FAXBACK marks the log viewed and does not meet
    // it again.
    f->logs.push_back(r->JOB);
    if (r->RESOLUTION) f->fine = true;
    // Ten logs fill a document, and the nonzero result asks the walk to stop. 23 new faxes take
    // passes of 10, 10 and 3, then an empty one.
    return f->logs.size() >= 10 ? 1 : 0;
}

EXPORT int16_t FAXBACK(HWND hwnd, LPCSTR number) {
    while (true) {
        Forwarding f;
        f.hwnd = hwnd;
        FaxDocRecord doc{};
        if (CREATEFAXDOC(&doc, nullptr, hwnd) != 0) return 1;
        char date[40] = "", time[40] = "";
        MAKEDATESTRING(GETDATE(nullptr), date);
        MAKETIMESTRING(GETTIME(nullptr), time);
        std::snprintf(doc.szName, sizeof doc.szName, "Tx - %s %s", date, time);
        if (VALIDATEFAXDOC(&doc, hwnd) != 0) return 1;
        f.label = doc.FaxLabel;
        ENUMRXLOGS(ADDFAXDOCPROC, reinterpret_cast<LPARAM>(&f));
        // Nothing left: the document made for this pass is removed, and the send window is told of
        // the last job, or its program is started if no window is found.
        if (f.logs.empty()) {
            DELETEFAXDOC(f.label, hwnd);
            if (HWND w = windows().find(kSendFaxClass))
                windows().post(w, WM_COMMAND, kSendFaxJobCommand, LPARAM(dde().lastForwarded));
            else
                INVOKEMODULE(hwnd, kSendFaxClass, nullptr, "KSSENDER.EXE", 7, nullptr);
            return 0;
        }
        // A row that cannot be marked viewed would be collected again by every further pass:
        // the first failure ends forwarding with its error, once this pass's pages are queued.
        int16_t failed = 0;
        for (WORD log : f.logs) {
            FaxJobRecord r{};
            LONG entry = 0;
            if (GETRXLOG(log, &r, &entry) == 0 && entry >= 0) {
                r.WASVIEWED = 1;
                if ((failed = UPDATERXLOG(log, &r)) != 0) break;
            }
        }
        FaxJobRecord job{};
        // Zero is the failure here, unlike the calls around it.
        if (CREATEFAXJOB(&job) == 0) return 1;
        job.FAXLABEL = f.label;
        job.WASVIEWED = 0;
        GETDATE(&job.SCHDATE);
        GETTIME(&job.SCHTIME);
        const int16_t control = profile_word(kItemTxControl);
        job.CONTROL =
            WORD(FAXJOB_SUITE | (control & 0x1) | (control & 0x10) | (f.fine ? 0x800 : 0));
        job.SETITEM = 1;
        job.SETNUM = 1;
        job.SETID = job.JOB;
        job.FILES = 1;
        const int16_t pages = GETFAXPAGES(f.label, hwnd);
        job.PAGES = WORD(pages > 0 ? pages : 0);
        job.PAGE1 = 1;
        job.PORT = WORD(profile_word(kItemPort));
        job.SPEED = WORD(profile_word(kItemTxSpeed));
        job.RESOLUTION = f.fine ? 1 : 0;
        copy_text(job.PHONE, number);
        copy_text(job.APPL, string_text(9500));
        if (INSERTFAXJOB(job.JOB, &job) != 0) return 1;
        dde().lastForwarded = job.JOB;
        if (VALIDATEFAXJOB(job.JOB, 1) != 0) return failed;
        if (failed) return failed;
    }
}
