// The tables of the fax document database: fields, tags, row readers and writers, openers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "internal.h"
#include "kernel.h"
#include "user.h"

namespace kestro::docdb {
namespace {

// Defines the layouts of the three tables and moves rows between them and the C structs. An OPEN
// function hands a table's extract and assign callbacks to open_descriptor, so later reads and
// writes through that handle convert rows with them. The callbacks address fields by their 1-based
// position in these lists, so moving or inserting an entry means changing the matching case
// numbers in both. Numbers are stored as right-aligned text, which lets the label index and
// BINARYSEARCHFINDLABEL compare plain strings in numeric order.
const FIELD4INFO kFaxDocFields[] = {
    {"LABEL", 'C', 10, 0},  {"ACCESS", 'N', 5, 0},      {"NUMPAGES", 'N', 5, 0},
    {"NUMDOCS", 'N', 5, 0}, {"DATE", 'C', 5, 0},        {"TIME", 'C', 5, 0},
    {"TYPE", 'N', 5, 0},    {"CONTROL", 'N', 10, 0},    {"LABELNAME", 'C', 40, 0},
    {"FOLDER", 'N', 5, 0},  {"CORRESPOND", 'C', 40, 0}, {"COMMENT", 'C', 40, 0},
    {"START1", 'N', 5, 0},  {"END1", 'N', 5, 0},        {"DOCLABEL1", 'C', 10, 0},
    {"START2", 'N', 5, 0},  {"END2", 'N', 5, 0},        {"DOCLABEL2", 'C', 10, 0},
    {"START3", 'N', 5, 0},  {"END3", 'N', 5, 0},        {"DOCLABEL3", 'C', 10, 0},
    {"START4", 'N', 5, 0},  {"END4", 'N', 5, 0},        {"DOCLABEL4", 'C', 10, 0},
    {"START5", 'N', 5, 0},  {"END5", 'N', 5, 0},        {"DOCLABEL5", 'C', 10, 0},
    {"START6", 'N', 5, 0},  {"END6", 'N', 5, 0},        {"DOCLABEL6", 'C', 10, 0},
    {"START7", 'N', 5, 0},  {"END7", 'N', 5, 0},        {"DOCLABEL7", 'C', 10, 0},
    {"START8", 'N', 5, 0},  {"END8", 'N', 5, 0},        {"DOCLABEL8", 'C', 10, 0},
    {"START9", 'N', 5, 0},  {"END9", 'N', 5, 0},        {"DOCLABEL9", 'C', 10, 0},
    {"START10", 'N', 5, 0}, {"END10", 'N', 5, 0},       {"DOCLABEL10", 'C', 10, 0},
    {nullptr, 0, 0, 0},
};
// Twelve single fields and ten tags of three fields each: 12 + 10 * 3 = 42. The terminating null
// entry isn't counted.
constexpr int kFaxDocFieldCount = 42;
static_assert(sizeof kFaxDocFields / sizeof kFaxDocFields[0] == kFaxDocFieldCount + 1);

// LABEL needs no conversion to sort by number because its text is padded to ten places. LabelStr+
// ignores case, as its key is upper-cased.
const TAG4INFO kFaxDocTags[] = {
    {"Label+", "LABEL", nullptr, 0, 0},
    {"LabelStr+", "UPPER(LABELNAME)", nullptr, 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

// TYPE is a character field here and numeric in the document table; field_number parses the text
// of either. No field holds wPages, so a record read whole from this table has 0 there.
const FIELD4INFO kKsxDocFields[] = {
    {"LABEL", 'C', 10, 0},   {"LABELNAME", 'C', 14, 0}, {"CONTROL", 'N', 5, 0},
    {"ACCESS", 'N', 5, 0},   {"DATE", 'C', 5, 0},       {"TIME", 'C', 5, 0},
    {"TYPE", 'C', 5, 0},     {"KSXNAME", 'C', 14, 0},   {"TNVNAME", 'C', 14, 0},
    {"SRCFILE", 'C', 80, 0}, {"NOTES", 'C', 100, 0},    {nullptr, 0, 0, 0},
};
// Entries without the terminator; the loops of both KSXDOC callbacks run up to it, so it has to
// follow the list.
constexpr int kKsxDocFieldCount = 11;

const TAG4INFO kKsxDocTags[] = {
    {"Label+", "UPPER(LABEL)", nullptr, 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

// The label comes first here, whereas the tags in the document row end with it. No column tells
// which document a row belongs to.
const FIELD4INFO kOverflowFields[] = {
    {"DOCLABEL", 'C', 10, 0},
    {"STARTPAGE", 'N', 5, 0},
    {"ENDPAGE", 'N', 5, 0},
    {nullptr, 0, 0, 0},
};
constexpr int kOverflowFieldCount = 3;

// The field's text up to a NUL, without trailing blanks; good until the field is read again.
std::string_view field_text(DATA4* d, int j) {
    FIELD4* f = D4FIELD_J(d, j);
    if (!f) return {};
    const char* p = F4STR(f);
    // A negative length is taken as an empty field.
    size_t n = size_t(std::max(0, F4LEN(f)));
    for (size_t i = 0; i < n; ++i)
        if (p[i] == 0) {
            n = i;
            break;
        }
    // Character fields are filled up with blanks: "FaxDoc 7" in the 40 places of LABELNAME comes
    // back as 8 characters. Leading blanks stay, and field_number skips them.
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return {p, n};
}

// The blank and the codes 9 to 13, whatever the locale.
bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The number at the start of the field, read as strtoul reads it.
DWORD field_number(DATA4* d, int j) {
    // Parsed by hand because the view isn't NUL-terminated where blanks were cut off. "   42"
    // gives 42, and a blank or absent field gives 0.
    const std::string_view s = field_text(d, j);
    size_t i = 0;
    while (i < s.size() && is_space(s[i]))
        ++i;
    const bool minus = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    unsigned long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = v * 10 + unsigned(s[i] - '0');
    // A minus sign negates in unsigned arithmetic, so "-1" becomes 0xFFFFFFFF.
    return DWORD(minus ? 0 - v : v);
}

// Copies at most size - 1 characters, so the result is terminated even when the field is longer
// than the array.
void get_text(DATA4* d, int j, char* out, size_t size) {
    if (!size) return;
    const std::string_view s = field_text(d, j);
    const size_t n = std::min(s.size(), size - 1);
    std::memcpy(out, s.data(), n);
    std::memset(out + n, 0, size - n); // as strncpy leaves it
}

// A position without a field is passed over silently.
void put(DATA4* d, int j, const char* text) {
    if (FIELD4* f = D4FIELD_J(d, j)) F4ASSIGN(f, text);
}

void put_number(DATA4* d, int j, const char* format, unsigned long v) {
    // Room for the 20 digits of a 64-bit value and the terminator; the width in the format is a
    // minimum and doesn't cut.
    char buf[24];
    std::snprintf(buf, sizeof buf, format, v);
    put(d, j, buf);
}

std::string base_of(LPCSTR path) {
    std::string name = path ? path : "";
    const size_t dot = name.find_last_of('.');
    const size_t sep = name.find_last_of("\\/:");
    // Only a dot behind the last separator starts an extension: DATA.DIR\FAXDOC stays whole, while
    // DATA\FAXDOC.DBF loses its ending.
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) name.resize(dot);
    return name;
}

// Creates the table, then its index, closes it and stamps the version. The first step to fail
// decides the code returned; an index that can't be made isn't counted as a failure.
int16_t create_table(LPCSTR path, const FIELD4INFO* fields, const TAG4INFO* tags) {
    CODE4 code;
    if (DINITCODEBASE(&code) != 0) return ERR_KSDATA_D4INIT;
    const std::string base = base_of(path);
    DATA4* data = D4CREATE(&code, base.c_str(), fields, nullptr);
    if (!data) return ERR_KSDATA_D4CREATE;
    if (tags) I4CREATE(data, nullptr, tags); // a missing index is made again at the next open
    // The table is closed first because the stamp is written by file name, not through this
    // handle.
    if (D4CLOSE(data) != 0) return ERR_KSDATA_D4CLOSE;
    // A table without its stamp would refuse every program's start later.
    if (DSETDATABASEVERSION((base + ".dbf").c_str(), FAXDOC_API_VERSION) != 0)
        return ERR_KSDATA_D4CREATE;
    return 0;
}

int16_t open_table(LPCSTR path, HGLOBAL* out, HINSTANCE instance, HWND hwnd,
                   ExtractDbaseRecordProc extract, AssignDbaseRecordProc assign,
                   const TAG4INFO* tags) {
    HGLOBAL h = 0;
    if (int16_t rc =
            kestro::ksdata::open_descriptor(path, "MM/DD/YY", reinterpret_cast<FARPROC>(extract),
                                            reinterpret_cast<FARPROC>(assign), instance, hwnd, &h))
        return rc;
    *out = h;
    // The caller already has the handle at this point. It stays set when an index step below
    // fails, so the caller still has to close the table.
    if (!tags) return 0;
    auto* db = static_cast<DatabaseDescriptor*>(GlobalLock(h));
    if (!db) {
        kestro::ksdata::message_box(hwnd, "GlobalLock Error", nullptr, MB_OK);
        return ERR_GLOBALLOCK;
    }
    int16_t rc = 0;
    // An index already attached is used as it is. Otherwise the index file beside the table is
    // opened, and only if that fails is a new one built from tags and noted in indexCreated.
    if (!DGETINDEXHANDLE(db)) {
        DATA4* data = DGETTABLEHANDLE(db);
        const std::string base = base_of(path);
        INDEX4* index = I4OPEN(data, base.c_str());
        if (!index) {
            index = I4CREATE(data, base.c_str(), tags);
            if (index) db->indexCreated = 1;
        }
        if (index)
            DSETINDEXHANDLE(db, index);
        else
            rc = ERR_KSDATA_I4CREATE;
    }
    // Reached with and without an index, so the lock taken above is released in both cases.
    GlobalUnlock(h);
    return rc;
}

} // namespace

// size is that of the whole array, so size - 1 characters fit. A null source gives an empty
// string, and the unused rest is zeroed by strncpy.
void copy_text(char* dest, size_t size, const char* src) {
    if (!size) return;
    std::strncpy(dest, src ? src : "", size - 1);
    dest[size - 1] = 0;
}

// The handle is forgotten even when closing fails, so a second call does nothing and returns 0.
// Callers that care about the close error must take it from the first call.
int16_t Table::close(HWND hwnd) {
    if (!handle_) return 0;
    const int16_t rc = DCLOSEDATABASE(handle_, hwnd);
    handle_ = 0;
    return rc;
}

int16_t open_doc_table(Table& t, HWND hwnd) {
    return OPENFAXDOCDBASE(doc_file("faxdoc.dbf").c_str(), t.out(), shared().instance, hwnd);
}

int16_t open_ksx_table(Table& t, HWND hwnd) {
    return OPENKSXDOCDBASE(doc_file("ksxdoc.dbf").c_str(), t.out(), shared().instance, hwnd);
}

} // namespace kestro::docdb

using namespace kestro::docdb;

EXPORT int16_t CREATEFAXDOCDBASE(LPCSTR path) {
    return create_table(path, kFaxDocFields, kFaxDocTags);
}

EXPORT int16_t CREATEKSXDOCDBASE(LPCSTR path) {
    return create_table(path, kKsxDocFields, kKsxDocTags);
}

// Without tags no index is made, and OPENOVERFLOWDBASE passes none either, so these rows have no
// key order.
EXPORT int16_t CREATEOVERFLOWDBASE(LPCSTR path) {
    return create_table(path, kOverflowFields, nullptr);
}

// The two callbacks fix the record type of the handle: reads and writes through it must be given a
// FaxDocRecord.
EXPORT int16_t OPENFAXDOCDBASE(LPCSTR path, HGLOBAL* out, HINSTANCE instance, HWND hwnd) {
    return open_table(path, out, instance, hwnd, FAXDOCEXTRACTDBASERECORD, FAXDOCASSIGNDBASERECORD,
                      kFaxDocTags);
}

EXPORT int16_t OPENKSXDOCDBASE(LPCSTR path, HGLOBAL* out, HINSTANCE instance, HWND hwnd) {
    return open_table(path, out, instance, hwnd, KSXDOCEXTRACTDBASERECORD, KSXDOCASSIGNDBASERECORD,
                      kKsxDocTags);
}

EXPORT int16_t OPENOVERFLOWDBASE(LPCSTR path, HGLOBAL* out, HINSTANCE instance, HWND hwnd) {
    return open_table(path, out, instance, hwnd, OVERFLOWEXTRACTDBASERECORD,
                      OVERFLOWASSIGNDBASERECORD, nullptr);
}

// With field -1 the record is cleared and filled whole; with 1 to 42 only that member changes and
// the rest keeps its value. Another number matches no case and still returns 0.
EXPORT int16_t FAXDOCEXTRACTDBASERECORD(void* record, int16_t field, DATA4* d, const char*) {
    auto* r = static_cast<FaxDocRecord*>(record);
    if (field == -1) std::memset(r, 0, sizeof *r);
    for (int j = 1; j <= kFaxDocFieldCount; ++j) {
        if (field != -1 && field != j) continue;
        switch (j) {
        case 1:
            r->FaxLabel = field_number(d, j);
            break;
        case 2:
            r->wAccess = WORD(field_number(d, j));
            break;
        case 3:
            r->wPages = WORD(field_number(d, j));
            break;
        case 4:
            r->wDocs = WORD(field_number(d, j));
            break;
        case 5:
            r->wDate = WORD(field_number(d, j));
            break;
        case 6:
            r->wTime = WORD(field_number(d, j));
            break;
        case 7:
            r->wType = WORD(field_number(d, j));
            break;
        case 8:
            // The column is ten places wide, but only the low 16 bits reach wStatus.
            r->wStatus = WORD(field_number(d, j));
            break;
        case 9:
            get_text(d, j, r->szName, sizeof r->szName);
            break;
        case 10:
            r->wFolder = WORD(field_number(d, j));
            break;
        case 11:
            get_text(d, j, r->szCorrespond, sizeof r->szCorrespond);
            break;
        case 12:
            get_text(d, j, r->szComment, sizeof r->szComment);
            break;
        default: {
            // From field 13 on, the quotient picks the tag and the remainder its member: field 18
            // is 5 past 13, so tag 1 and remainder 2, which is DOCLABEL2. Field 42 ends at tag 9.
            DocTag& t = r->DocTags[(j - 13) / 3];
            switch ((j - 13) % 3) {
            case 0:
                t.wFrom = WORD(field_number(d, j));
                break;
            case 1:
                t.wTo = WORD(field_number(d, j));
                break;
            default:
                t.dwLabel = field_number(d, j);
                break;
            }
        }
        }
    }
    return 0;
}

// The mirror of the extract callback, with the same numbering and the same meaning of -1. A member
// added to one must be added to the other, or it is lost on the way to or from the table.
EXPORT int16_t FAXDOCASSIGNDBASERECORD(const void* record, int16_t field, DATA4* d) {
    const auto* r = static_cast<const FaxDocRecord*>(record);
    for (int j = 1; j <= kFaxDocFieldCount; ++j) {
        if (field != -1 && field != j) continue;
        switch (j) {
        case 1:
            // Padding to ten places makes text order numeric: 9 is stored with nine blanks before
            // it and sorts ahead of 10. Ten digits also hold the largest DWORD, 4294967295.
            put_number(d, j, "%10lu", r->FaxLabel);
            break;
        case 2:
            put_number(d, j, "%5lu", r->wAccess);
            break;
        case 3:
            put_number(d, j, "%5lu", r->wPages);
            break;
        case 4:
            put_number(d, j, "%5lu", r->wDocs);
            break;
        case 5:
            // Five places hold any WORD, up to 65535.
            put_number(d, j, "%5lu", r->wDate);
            break;
        case 6:
            put_number(d, j, "%5lu", r->wTime);
            break;
        case 7:
            put_number(d, j, "%5lu", r->wType);
            break;
        case 8:
            put_number(d, j, "%10lu", r->wStatus);
            break;
        case 9:
            put(d, j, r->szName);
            break;
        case 10:
            put_number(d, j, "%5lu", r->wFolder);
            break;
        case 11:
            put(d, j, r->szCorrespond);
            break;
        case 12:
            put(d, j, r->szComment);
            break;
        default: {
            // All ten slots are written, whatever wDocs says, so a slot no longer used must be
            // cleared by the caller, as DELETEFAXPAGES does, or its old tag stays in the row.
            const DocTag& t = r->DocTags[(j - 13) / 3];
            switch ((j - 13) % 3) {
            case 0:
                put_number(d, j, "%5lu", t.wFrom);
                break;
            case 1:
                put_number(d, j, "%5lu", t.wTo);
                break;
            default:
                put_number(d, j, "%10lu", t.dwLabel);
                break;
            }
        }
        }
    }
    return 0;
}

// Works like the document callback, with numbers for the label, control, access, date, time and
// type and text for the rest.
EXPORT int16_t KSXDOCEXTRACTDBASERECORD(void* record, int16_t field, DATA4* d, const char*) {
    auto* r = static_cast<KsxDocRecord*>(record);
    if (field == -1) std::memset(r, 0, sizeof *r);
    for (int j = 1; j <= kKsxDocFieldCount; ++j) {
        if (field != -1 && field != j) continue;
        switch (j) {
        case 1:
            r->dwLabel = field_number(d, j);
            break;
        case 2:
            get_text(d, j, r->szLabelName, sizeof r->szLabelName);
            break;
        case 3:
            r->wControl = WORD(field_number(d, j));
            break;
        case 4:
            r->wAccess = WORD(field_number(d, j));
            break;
        case 5:
            r->wDate = WORD(field_number(d, j));
            break;
        case 6:
            r->wTime = WORD(field_number(d, j));
            break;
        case 7:
            r->wType = WORD(field_number(d, j));
            break;
        case 8:
            get_text(d, j, r->szKsxName, sizeof r->szKsxName);
            break;
        case 9:
            get_text(d, j, r->szTnvName, sizeof r->szTnvName);
            break;
        case 10:
            get_text(d, j, r->szSrcFile, sizeof r->szSrcFile);
            break;
        // Only field 11, NOTES, gets here, since the loop stops at the field count.
        default:
            get_text(d, j, r->szNotes, sizeof r->szNotes);
            break;
        }
    }
    return 0;
}

// Names are written as they stand in the record, so MAKEKSXNAME has to have run before a new row
// is stored.
EXPORT int16_t KSXDOCASSIGNDBASERECORD(const void* record, int16_t field, DATA4* d) {
    const auto* r = static_cast<const KsxDocRecord*>(record);
    for (int j = 1; j <= kKsxDocFieldCount; ++j) {
        if (field != -1 && field != j) continue;
        switch (j) {
        case 1:
            put_number(d, j, "%10lu", r->dwLabel);
            break;
        case 2:
            put(d, j, r->szLabelName);
            break;
        case 3:
            put_number(d, j, "%5lu", r->wControl);
            break;
        case 4:
            put_number(d, j, "%5lu", r->wAccess);
            break;
        case 5:
            put_number(d, j, "%5lu", r->wDate);
            break;
        case 6:
            put_number(d, j, "%5lu", r->wTime);
            break;
        case 7:
            put_number(d, j, "%5lu", r->wType);
            break;
        case 8:
            put(d, j, r->szKsxName);
            break;
        case 9:
            put(d, j, r->szTnvName);
            break;
        case 10:
            put(d, j, r->szSrcFile);
            break;
        default:
            put(d, j, r->szNotes);
            break;
        }
    }
    return 0;
}

// Fills a bare DocTag, the same struct as the ten slots in the document row, so a tag looks alike
// wherever it was kept.
EXPORT int16_t OVERFLOWEXTRACTDBASERECORD(void* record, int16_t field, DATA4* d, const char*) {
    auto* t = static_cast<DocTag*>(record);
    if (field == -1) std::memset(t, 0, sizeof *t);
    for (int j = 1; j <= kOverflowFieldCount; ++j) {
        if (field != -1 && field != j) continue;
        if (j == 1)
            t->dwLabel = field_number(d, j);
        else if (j == 2)
            t->wFrom = WORD(field_number(d, j));
        else
            t->wTo = WORD(field_number(d, j));
    }
    return 0;
}

// The label goes to field 1 and the pages to 2 and 3, the order of the overflow table and not that
// of the struct's use in the document row.
EXPORT int16_t OVERFLOWASSIGNDBASERECORD(const void* record, int16_t field, DATA4* d) {
    const auto* t = static_cast<const DocTag*>(record);
    for (int j = 1; j <= kOverflowFieldCount; ++j) {
        if (field != -1 && field != j) continue;
        if (j == 1)
            put_number(d, j, "%10lu", t->dwLabel);
        else if (j == 2)
            put_number(d, j, "%5lu", t->wFrom);
        else
            put_number(d, j, "%5lu", t->wTo);
    }
    return 0;
}

// Exact comparison of the key text with the row's (both "%10lu" texts, so numeric order).
EXPORT int16_t BINARYSEARCHFINDLABEL(const char* text, int16_t, LPARAM key, LONG) {
    // The LPARAM carries a pointer to the wanted text, which must be padded as the stored label
    // is.
    const char* wanted = reinterpret_cast<const char*>(key);
    const int c = std::strcmp(wanted ? wanted : "", text ? text : "");
    // The sign is turned round: 1 means the wanted label lies before this row and -1 behind it.
    // Looking for 5 at a row with 9 returns 1.
    return int16_t(c < 0 ? 1 : c > 0 ? -1 : 0);
}

EXPORT int16_t GETFAXDOCAPIVERSION(void) {
    return int16_t(FAXDOC_API_VERSION);
}

// Compares against the same constant that create_table stamps into a new table.
EXPORT int16_t CHECKFAXDOCDATABASEVERSION(void) {
    return DCHECKDATABASEVERSION(doc_file("faxdoc.dbf").c_str(), FAXDOC_API_VERSION);
}

// Derives the three names from label and type alone, so calling it again gives the same result.
// Label 123 with type 5 yields 00000123, 00000123.tif and 00000123.tnv.
EXPORT void MAKEKSXNAME(KsxDocRecord* r) {
    const unsigned long l = r->dwLabel;
    std::snprintf(r->szLabelName, sizeof r->szLabelName, "%08lu", l);
    // Stays in force for types other than 2 to 5.
    const char* ext = "ksx";
    switch (r->wType) {
    case 2:
        ext = "bmp";
        break;
    case 3:
        ext = "dcx";
        break;
    case 4:
        ext = "pcx";
        break;
    case 5:
        ext = "tif";
        break;
    default:
        break;
    }
    std::snprintf(r->szKsxName, sizeof r->szKsxName, "%08lu.%s", l, ext);
    std::snprintf(r->szTnvName, sizeof r->szTnvName, "%08lu.tnv", l);
}
