// The job record and its table layout: fields, tags, row conversions, create and open, paths.
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.h"
#include "kernel.h"
#include "kscore.h"
#include "user.h"

namespace kestro::jobs {
namespace {

// Defines the columns and sort orders of the job and log tables and converts rows to and from
// FaxJobRecord. A field's number is its place in this list, counted from 1, and the offset tables,
// the switches in read_field and write_field and the shared read flags all go by it, so a new
// column must be added to each. OPENFAXJOBDBASE hands the two conversion functions to the database
// layer as callbacks. The rest builds file paths from profile directories and copies text within
// bounds.
const FIELD4INFO kFields[] = {
    {"JOB", 'C', 5, 0},        {"STATE", 'N', 5, 0},       {"TYPE", 'N', 5, 0},
    {"PRIORITY", 'N', 5, 0},   {"SCHDATE", 'C', 5, 0},     {"SCHTIME", 'C', 5, 0},
    {"CONTROL", 'N', 10, 0},   {"SETITEM", 'N', 5, 0},     {"SETNUM", 'N', 5, 0},
    {"SETID", 'N', 5, 0},      {"FILES", 'N', 5, 0},       {"PAGES", 'N', 5, 0},
    {"PAGE1", 'N', 5, 0},      {"PORT", 'N', 5, 0},        {"SPEED", 'N', 5, 0},
    {"RESOLUTION", 'N', 5, 0}, {"NAME", 'C', 40, 0},       {"PHONE", 'C', 40, 0},
    {"COMPANY", 'C', 50, 0},   {"COVERMESG", 'C', 80, 0},  {"COVERLOGO", 'C', 80, 0},
    {"COVERSIGN", 'C', 80, 0}, {"FILENAME", 'C', 80, 0},   {"APPL", 'C', 80, 0},
    {"STATUS", 'N', 5, 0},     {"DURATION", 'N', 5, 0},    {"PAGEDONE", 'N', 5, 0},
    {"RETRY", 'C', 5, 0},      {"DATE", 'C', 5, 0},        {"TIME", 'C', 5, 0},
    {"REMOTEID", 'C', 40, 0},  {"COMMENT", 'C', 100, 0},   {"WASVIEWED", 'L', 1, 0},
    {"FAXLABEL", 'N', 10, 0},  {"TEMPFLABEL", 'N', 10, 0}, {nullptr, 0, 0, 0},
};
// The one extra row is the null entry that ends the list.
static_assert(sizeof kFields / sizeof kFields[0] == FAXJOB_FIELD_COUNT + 1);

// Each order exists twice, rising with + and falling with -. Keys such as JOB+RETRY join character
// columns, which sort as text; that gives number order because write_field pads numbers on the
// left to five places: 42 becomes three blanks and 42 and comes before two blanks and 100.
const TAG4INFO kTags[] = {
    {"SDateTime+", "SCHDATE+SCHTIME", nullptr, 0, 0},
    {"DateTime+", "DATE+TIME", nullptr, 0, 0},
    {"Log+", "JOB+RETRY", nullptr, 0, 0},
    {"To+", "UPPER(NAME)", nullptr, 0, 0},
    {"Company+", "UPPER(COMPANY)", nullptr, 0, 0},
    {"Appl+", "UPPER(APPL)", nullptr, 0, 0},
    {"From+", "UPPER(REMOTEID)", nullptr, 0, 0},
    {"Status+", "STATUS", nullptr, 0, 0},
    {"SDateTime-", "SCHDATE+SCHTIME", nullptr, 0, r4descending},
    {"DateTime-", "DATE+TIME", nullptr, 0, r4descending},
    {"Log-", "JOB+RETRY", nullptr, 0, r4descending},
    {"To-", "UPPER(NAME)", nullptr, 0, r4descending},
    {"Company-", "UPPER(COMPANY)", nullptr, 0, r4descending},
    {"Appl-", "UPPER(APPL)", nullptr, 0, r4descending},
    {"From-", "UPPER(REMOTEID)", nullptr, 0, r4descending},
    {"Status-", "STATUS", nullptr, 0, r4descending},
    {nullptr, nullptr, nullptr, 0, 0},
};

// Where each 16-bit field of the record lies, by field number; -1 for the others.
constexpr int kWordOffset[FAXJOB_FIELD_COUNT + 1] = {
    -1,
    offsetof(FaxJobRecord, JOB),
    offsetof(FaxJobRecord, STATE),
    offsetof(FaxJobRecord, TYPE),
    offsetof(FaxJobRecord, PRIORITY),
    offsetof(FaxJobRecord, SCHDATE),
    offsetof(FaxJobRecord, SCHTIME),
    -1 /* CONTROL */,
    offsetof(FaxJobRecord, SETITEM),
    offsetof(FaxJobRecord, SETNUM),
    offsetof(FaxJobRecord, SETID),
    offsetof(FaxJobRecord, FILES),
    offsetof(FaxJobRecord, PAGES),
    offsetof(FaxJobRecord, PAGE1),
    offsetof(FaxJobRecord, PORT),
    offsetof(FaxJobRecord, SPEED),
    offsetof(FaxJobRecord, RESOLUTION),
    -1,
    -1,
    -1,
    -1,
    -1,
    -1,
    -1,
    -1, // NAME .. APPL
    offsetof(FaxJobRecord, STATUS),
    offsetof(FaxJobRecord, DURATION),
    offsetof(FaxJobRecord, PAGEDONE),
    offsetof(FaxJobRecord, RETRY),
    offsetof(FaxJobRecord, DATE),
    offsetof(FaxJobRecord, TIME),
    -1,
    -1,
    -1,
    -1,
    -1, // REMOTEID, COMMENT, WASVIEWED, FAXLABEL, TEMPFLABEL
};

// size is that of the array in the record with its terminator, one more than the column's width:
// NAME has 40 in the table and 41 here.
struct TextField {
    int field;
    size_t offset;
    size_t size;
};
constexpr TextField kTextFields[] = {
    {17, offsetof(FaxJobRecord, NAME), 41},      {18, offsetof(FaxJobRecord, PHONE), 41},
    {19, offsetof(FaxJobRecord, COMPANY), 51},   {20, offsetof(FaxJobRecord, COVERMESG), 81},
    {21, offsetof(FaxJobRecord, COVERLOGO), 81}, {22, offsetof(FaxJobRecord, COVERSIGN), 81},
    {23, offsetof(FaxJobRecord, FILENAME), 81},  {24, offsetof(FaxJobRecord, APPL), 81},
    {31, offsetof(FaxJobRecord, REMOTEID), 41},  {32, offsetof(FaxJobRecord, COMMENT), 101},
};

// Null tells the caller that the field is not text.
const TextField* text_field(int j) {
    for (const TextField& t : kTextFields)
        if (t.field == j) return &t;
    return nullptr;
}

// Valid just for fields whose offset is not -1, so callers test kWordOffset first.
WORD& word_at(FaxJobRecord* r, int j) {
    return *reinterpret_cast<WORD*>(reinterpret_cast<BYTE*>(r) + kWordOffset[j]);
}

// A column the table does not have is passed over without an error.
void put(DATA4* d, int j, const char* text) {
    if (FIELD4* f = D4FIELD_J(d, j)) F4ASSIGN(f, text);
}

// Tries the 16-bit fields, then text, then the few with a type of their own. A missing column
// leaves the record's value as it is.
void read_field(FaxJobRecord* r, int j, DATA4* d) {
    FIELD4* f = D4FIELD_J(d, j);
    if (!f) return;
    if (kWordOffset[j] >= 0) {
        word_at(r, j) = WORD(F4INT(f));
    } else if (const TextField* t = text_field(j)) {
        char* dest = reinterpret_cast<char*>(r) + t->offset;
        copy_text(dest, t->size, F4STR(f));
        // Character columns are filled up with blanks, so the blanks at the end are cut off again;
        // those inside the text stay.
        size_t n = std::strlen(dest);
        while (n && dest[n - 1] == ' ')
            dest[--n] = 0;
    } else if (j == 7) {
        r->CONTROL = WORD(F4LONG(f));
    } else if (j == 33) {
        r->WASVIEWED = WORD(F4TRUE(f) ? 1 : 0);
    } else if (j == 34) {
        r->FAXLABEL = DWORD(F4LONG(f));
    } else if (j == 35) {
        r->TEMPFLABEL = DWORD(F4LONG(f));
    }
}

void write_field(const FaxJobRecord* r, int j, DATA4* d) {
    char buf[24];
    if (kWordOffset[j] >= 0) {
        // Right-aligned in five places, as the sort keys need. 65535 just fits.
        std::snprintf(buf, sizeof buf, "%5u", unsigned(word_at(const_cast<FaxJobRecord*>(r), j)));
        put(d, j, buf);
    } else if (const TextField* t = text_field(j)) {
        // Fields are zero-terminated in the record; a full array is cut at its end.
        char text[102];
        copy_text(text, t->size, reinterpret_cast<const char*>(r) + t->offset);
        put(d, j, text);
    } else if (j == 33) {
        put(d, j, r->WASVIEWED ? "Y" : "N");
    } else {
        // Fields 7, 34 and 35 are what is left here. Ten places hold the largest 32-bit value,
        // 4294967295.
        const unsigned long v = j == 7 ? r->CONTROL : j == 34 ? r->FAXLABEL : r->TEMPFLABEL;
        std::snprintf(buf, sizeof buf, "%10lu", v);
        put(d, j, buf);
    }
}

// Cuts the extension, but just a dot after the last separator counts: KSTXL.DBF gives KSTXL, while
// C:\KS.1\LOG stays whole.
std::string base_of(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t sep = path.find_last_of("\\/:");
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
        return path.substr(0, dot);
    return path;
}

// No size is passed, so the buffer must hold a directory of up to 80 characters, the name and the
// terminator.
void list_file(LPSTR buffer, WORD item, const char* name) {
    if (!buffer) return;
    const std::string p = profile_file(item, name);
    std::memcpy(buffer, p.c_str(), p.size() + 1);
}

} // namespace

// size counts the terminator, so 41 keeps at most 40 characters. A null source gives an empty
// text, and the rest of the field is filled with zeros.
void copy_text(char* dest, size_t size, const char* src) {
    if (!dest || !size) return;
    std::strncpy(dest, src ? src : "", size - 1);
    dest[size - 1] = 0;
}

// Nothing is put between directory and name, so the profile's directory must come with its
// separator at the end.
std::string profile_file(WORD item, const char* name) {
    char dir[81] = "";
    GETKSPROFILEITEM(dir, item, 80);
    dir[80] = 0;
    return std::string(dir) + name;
}

// ext brings its own dot.
std::string with_extension(const std::string& path, const char* ext) {
    return base_of(path) + ext;
}

bool file_exists(const std::string& dos_path) {
    return kestro::dos::file_exists(dos_path);
}

void delete_file(const std::string& dos_path) {
    kestro::dos::delete_file(dos_path);
}

// A table still open is closed first, or its handle would be lost when the new one is stored.
int16_t JobTable::open(const std::string& path, HWND hwnd) {
    close(hwnd);
    return OPENFAXJOBDBASE(path.c_str(), &handle_, shared().instance, hwnd);
}

// Closing twice does no harm: the handle is cleared even when the close fails, and without one the
// result is 0.
int16_t JobTable::close(HWND hwnd) {
    if (!handle_) return 0;
    const int16_t rc = DCLOSEDATABASE(handle_, hwnd);
    handle_ = 0;
    return rc;
}

FaxJobHeader header_of(const FaxJobRecord& r) {
    FaxJobHeader h{};
    h.job = r.JOB;
    h.type = r.TYPE;
    h.state = r.STATE;
    h.priority = r.PRIORITY;
    h.setItem = r.SETITEM;
    h.setCount = r.SETNUM;
    // Date in the high word and time in the low one, so schedules compare by date first: date 2
    // and time 3 give 131075.
    h.schedule = DWORD(r.SCHDATE) << 16 | r.SCHTIME;
    h.retry = r.RETRY;
    return h;
}

} // namespace kestro::jobs

using namespace kestro::jobs;

EXPORT int16_t GETFAXJOBAPIVERSION(void) {
    return FAXJOB_API_VERSION;
}

EXPORT void GETJOBLISTFILE(LPSTR buffer) {
    list_file(buffer, kItemTxPath, "KSSCH.DBF");
}

EXPORT void GETTXLOGLISTFILE(LPSTR buffer) {
    list_file(buffer, kItemTxPath, "KSTXL.DBF");
}

EXPORT void GETRXLOGLISTFILE(LPSTR buffer) {
    list_file(buffer, kItemRxPath, "KSRXL.DBF");
}

// Makes the table without tags, then its index. The result of the index step is not returned;
// OPENFAXJOBDBASE creates an index when it cannot open one.
EXPORT int16_t CREATEFAXJOBDBASE(LPCSTR path) {
    CODE4 code;
    if (DINITCODEBASE(&code) != 0) return ERR_KSDATA_D4INIT;
    const std::string base = base_of(path ? path : "");
    DATA4* data = D4CREATE(&code, base.c_str(), kFields, nullptr);
    if (!data) return ERR_KSDATA_D4CREATE;
    I4CREATE(data, nullptr, kTags);
    if (D4CLOSE(data) != 0) return ERR_KSDATA_D4CLOSE;
    // Goes by path, so it comes after the table is closed.
    DSETDATABASEVERSION(path, FAXJOB_API_VERSION);
    return 0;
}

// out stays 0 unless everything worked, so a caller never holds the handle of a half-opened table.
EXPORT int16_t OPENFAXJOBDBASE(LPCSTR path, HGLOBAL* out, HINSTANCE instance, HWND hwnd) {
    if (!out) return ERR_KSDATA_NO_DATABASE;
    *out = 0;
    HGLOBAL h = 0;
    if (int16_t rc = kestro::ksdata::open_descriptor(
            path, "FaxJob", reinterpret_cast<FARPROC>(FAXJOBEXTRACTDBASERECORD),
            reinterpret_cast<FARPROC>(FAXJOBASSIGNDBASERECORD), instance, hwnd, &h))
        return rc;
    int16_t rc = 0;
    auto* db = static_cast<DatabaseDescriptor*>(GlobalLock(h));
    // A descriptor that already has an index keeps it. Otherwise the index named like the table is
    // opened, or built from kTags when that fails.
    if (!DGETINDEXHANDLE(db)) {
        DATA4* data = DGETTABLEHANDLE(db);
        const std::string base = base_of(path);
        INDEX4* index = I4OPEN(data, base.c_str());
        if (!index) {
            index = I4CREATE(data, base.c_str(), kTags);
            if (index) db->indexCreated = 1;
        }
        if (index)
            DSETINDEXHANDLE(db, index);
        else
            rc = ERR_KSDATA_I4CREATE;
    }
    GlobalUnlock(h);
    // The descriptor is unlocked before this point, so the close gets a handle that is no longer
    // in use here.
    if (rc) {
        DCLOSEDATABASE(h, hwnd);
        return rc;
    }
    *out = h;
    return 0;
}

EXPORT int16_t FAXJOBEXTRACTDBASERECORD(void* record, int16_t field, DATA4* d, const char*) {
    auto* r = static_cast<FaxJobRecord*>(record);
    if (!r || !d) return 0;
    // Clears the whole record even when one field is asked for, so reading a single field wipes
    // the others.
    std::memset(r, 0, sizeof *r);
    const auto& flags = shared().readFlags;
    for (int j = 1; j <= FAXJOB_FIELD_COUNT; ++j) {
        if (field != -1 && field != j) continue;
        // A field whose flag is off stays 0 or empty, whatever the row holds.
        if (flags[size_t(j - 1)]) read_field(r, j, d);
    }
    return 0;
}

// The read flags play no part here. Before a record is read, changed and written back with -1, all
// flags must be on, or the skipped fields go back as 0 or blank.
EXPORT int16_t FAXJOBASSIGNDBASERECORD(const void* record, int16_t field, DATA4* d) {
    const auto* r = static_cast<const FaxJobRecord*>(record);
    if (!r || !d) return 0;
    for (int j = 1; j <= FAXJOB_FIELD_COUNT; ++j)
        if (field == -1 || field == j) write_field(r, j, d);
    return 0;
}

// Affects reads of every table that uses these conversions, until the flags are set again.
EXPORT void SETALLFAXJOBFIELDS(int16_t flag) {
    shared().readFlags.fill(flag != 0);
}

EXPORT int16_t SETAFAXJOBFIELD(int16_t field, int16_t flag) {
    // A number outside 1..35 changes nothing rather than a byte beside the flags.
    if (field >= 1 && field <= FAXJOB_FIELD_COUNT)
        shared().readFlags[size_t(field - 1)] = flag != 0;
    // Gives the flag back as 1 or 0, also for a field number that was ignored.
    return flag ? 1 : 0;
}

EXPORT int16_t SETDATETODAY(LPSTR text) {
    return int16_t(A4TODAY(text));
}

EXPORT int16_t SETTIMENOW(LPSTR text) {
    return int16_t(A4TIME_NOW(text));
}

EXPORT void GETFAXCOVERPATH(LPSTR buffer) {
    list_file(buffer, kItemTxPath, "KESTRO.CVR");
}

// Job 42 gives CVR00042.TNV. The path is filled in even when there is no such file, which the
// result -1 tells; a null buffer makes it a mere test.
EXPORT int16_t GETFAXCOVERTNVPATH(LPSTR buffer, WORD job) {
    char name[16];
    std::snprintf(name, sizeof name, "CVR%05u.TNV", unsigned(job));
    const std::string p = profile_file(kItemDocPath, name);
    if (buffer) std::memcpy(buffer, p.c_str(), p.size() + 1);
    return file_exists(p) ? 0 : -1;
}

// 0 asks for the cover file, any other value for the record's FILENAME. Without a file name the
// buffer is left as it was, and the result is 0 in each case.
EXPORT int16_t GETFAXJOBFILE(int16_t, int16_t which, LPSTR buffer, const FaxJobRecord* record) {
    if (!buffer) return 0;
    if (which == 0)
        GETFAXCOVERPATH(buffer);
    else if (record && record->FILENAME[0])
        copy_text(buffer, sizeof record->FILENAME, record->FILENAME);
    return 0;
}
