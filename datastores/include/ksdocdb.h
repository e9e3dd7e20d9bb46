// KSDOCDB: the fax document database. Documents (faxdoc.dbf) list page ranges (doc tags) of
// page files (ksxdoc.dbf) in the fax document directory; ranges beyond the tenth live in one
// overflow table per document ("<label>.dbf").
#pragma once

#include <cstddef>

#include "ksdata.h"
#include "win16.h"

constexpr WORD FAXDOC_API_VERSION = 768;
// A document with 14 ranges keeps ten in its record and four in its overflow table. Changing this
// number changes the record layout asserted below.
constexpr int FAXDOC_RECORD_TAGS = 10;
constexpr int FAXDOC_CACHE_SIZE = 50;

// FaxDocStatusBits
constexpr WORD FAXDOC_VIEWED = 0x01;
constexpr WORD FAXDOC_IMPLODED = 0x02;
constexpr WORD FAXDOC_DELETE_PENDING = 0x04;
constexpr WORD FAXDOC_HIDDEN = 0x08;
constexpr WORD FAXDOC_SENT = 0x10;
constexpr WORD FAXDOC_RECEIVED = 0x20;
constexpr WORD FAXDOC_IN_USE = 0x80;

// Results beyond the table layer's.
enum : int16_t {
    // Negative, so that they cannot collide with 0 or with the table layer's codes, 1000 to 1019
    // and 20000 to 20002.
    FAXDOC_NOT_FOUND = -1,
    FAXDOC_BAD_DOCTAG = -2,
    FAXDOC_NO_PAGE_FILE = -3,
    FAXDOC_IN_USE_ERROR = -4,
};

#pragma pack(push, 1)
// Both ends count, so a range holds wTo - wFrom + 1 pages. In a document made of pages 3 to 5 of
// one file and then 1 to 2 of another, the first range covers document pages 1 to 3, and document
// page 4 is page 1 of the second file.
struct DocTag {
    WORD wFrom;    // first page inside the page file, from 1
    WORD wTo;      // last page, inclusive
    DWORD dwLabel; // page-file label
};
static_assert(sizeof(DocTag) == 8);

struct FaxDocRecord {
    DWORD FaxLabel;
    WORD wAccess;
    WORD wPages;
    WORD wDocs;
    // Years since 1980, month and day from the top bit down, so later dates compare greater while
    // the word stays unsigned: 14 March 1995 is 15 * 512 + 3 * 32 + 14 = 7790.
    WORD wDate;   // DOS date
    WORD wTime;   // DOS time
    WORD wType;   // FaxFileType
    WORD wStatus; // FaxDocStatusBits
    WORD wFolder;
    char szCorrespond[41];
    char szName[41];
    char szComment[41];
    DocTag DocTags[FAXDOC_RECORD_TAGS];
};
// Twenty bytes of numbers, three texts of 41 and ten tags of 8 make 223. Without the packing
// DocTags would move from the odd offset 143 to 144.
static_assert(sizeof(FaxDocRecord) == 223);
static_assert(offsetof(FaxDocRecord, wStatus) == 16);
static_assert(offsetof(FaxDocRecord, szCorrespond) == 20);
static_assert(offsetof(FaxDocRecord, szName) == 61);
static_assert(offsetof(FaxDocRecord, DocTags) == 143);

struct KsxDocRecord {
    DWORD dwLabel;
    char szLabelName[15];
    WORD wControl;
    WORD wAccess;
    WORD wPages; // not stored
    WORD wDate;
    WORD wTime;
    WORD wType;
    char szKsxName[15];
    char szTnvName[15];
    char szSrcFile[81];
    char szNotes[101];
};
static_assert(sizeof(KsxDocRecord) == 243);
static_assert(offsetof(KsxDocRecord, wAccess) == 21);
static_assert(offsetof(KsxDocRecord, szKsxName) == 31);
static_assert(offsetof(KsxDocRecord, szSrcFile) == 61);
static_assert(offsetof(KsxDocRecord, szNotes) == 142);
#pragma pack(pop)

// Tables.
EXPORT int16_t CREATEFAXDOCDBASE(LPCSTR path);
EXPORT int16_t CREATEKSXDOCDBASE(LPCSTR path);
EXPORT int16_t CREATEOVERFLOWDBASE(LPCSTR path);
EXPORT int16_t OPENFAXDOCDBASE(LPCSTR path, HGLOBAL* out, HINSTANCE instance, HWND hwnd);
EXPORT int16_t OPENKSXDOCDBASE(LPCSTR path, HGLOBAL* out, HINSTANCE instance, HWND hwnd);
EXPORT int16_t OPENOVERFLOWDBASE(LPCSTR path, HGLOBAL* out, HINSTANCE instance, HWND hwnd);
EXPORT int16_t FAXDOCEXTRACTDBASERECORD(void* record, int16_t field, DATA4* table,
                                        const char* text);
// Since record is a void pointer, the caller must pass the type that belongs to the table.
// KSDATA's open_descriptor takes row callbacks as plain FARPROC, so the compiler won't notice a
// signature that drifts from AssignDbaseRecordProc.
EXPORT int16_t FAXDOCASSIGNDBASERECORD(const void* record, int16_t field, DATA4* table);
EXPORT int16_t KSXDOCEXTRACTDBASERECORD(void* record, int16_t field, DATA4* table,
                                        const char* text);
EXPORT int16_t KSXDOCASSIGNDBASERECORD(const void* record, int16_t field, DATA4* table);
EXPORT int16_t OVERFLOWEXTRACTDBASERECORD(void* record, int16_t field, DATA4* table,
                                          const char* text);
EXPORT int16_t OVERFLOWASSIGNDBASERECORD(const void* record, int16_t field, DATA4* table);
// Fits CompareDbaseFieldProc, the callback of DBINARYSEARCHENTRIES. A binary search finds its row
// only if the tag sorts rows in the order the comparison assumes.
EXPORT int16_t BINARYSEARCHFINDLABEL(const char* text, int16_t deleted, LPARAM key, LONG rank);
EXPORT int16_t GETFAXDOCAPIVERSION(void);
EXPORT int16_t CHECKFAXDOCDATABASEVERSION(void);
EXPORT void MAKEKSXNAME(KsxDocRecord* record);

// Documents.
EXPORT int16_t CREATEFAXDOC(FaxDocRecord* record, LPSTR path, HWND hwnd);
EXPORT int16_t VALIDATEFAXDOC(FaxDocRecord* record, HWND hwnd);
EXPORT int16_t GETFAXDOC(DWORD label, FaxDocRecord* out, HWND hwnd);
// A position has meaning only together with the tag that orders the rows, and it can shift when
// rows are added or deleted.
EXPORT int16_t GETFAXDOCEXT(FaxDocRecord* out, LONG position, LPCSTR tag, HWND hwnd);
EXPORT int16_t DUPLICATEFAXDOC(DWORD label, FaxDocRecord* out, int16_t folder, HWND hwnd);
EXPORT int16_t GETFAXACCESSCOUNT(DWORD label, HWND hwnd);
EXPORT int16_t GETFAXPAGES(DWORD label, HWND hwnd);
EXPORT int16_t GETTOTALFAXDOCTAGS(DWORD label, HWND hwnd);
EXPORT int16_t GETFAXDATE(DWORD label, HWND hwnd);
EXPORT int16_t GETFAXTIME(DWORD label, HWND hwnd);
EXPORT int16_t GETFAXSTATUS(DWORD label, HWND hwnd);
EXPORT int16_t GETFAXNAME(DWORD label, LPSTR out, HWND hwnd);
EXPORT int16_t GETTOTALNUMBEROFFAXDOCS(LONG* count, HWND hwnd);
EXPORT int16_t ENUMFAXDOCSEXT(EnumDbaseRecordProc proc, LPCSTR tag, LPARAM data, HWND hwnd);
EXPORT int16_t ENUMFAXDOCS(EnumDbaseRecordProc proc, LPARAM data, HWND hwnd);
EXPORT int16_t LINKFAXDOC(DWORD label, HWND hwnd);
EXPORT int16_t UNLINKFAXDOC(DWORD label, HWND hwnd);
EXPORT int16_t DELETEFAXDOC(DWORD label, HWND hwnd);
EXPORT int16_t ZAPFAXDOC(DWORD label, HWND hwnd);
EXPORT int16_t DELETEFAXDOCEXT(LONG position, LPCSTR tag, HWND hwnd);
EXPORT int16_t SETFAXSTATUS(DWORD label, WORD bits, int16_t set, HWND hwnd);
EXPORT int16_t SETFAXNAME(DWORD label, LPCSTR text, HWND hwnd);
EXPORT int16_t SETFAXCORRESPOND(DWORD label, LPCSTR text, HWND hwnd);
EXPORT int16_t SETFAXCOMMENT(DWORD label, LPCSTR text, HWND hwnd);
EXPORT int16_t SETFAXFOLDER(DWORD label, WORD folder, HWND hwnd);
// Packing a dBASE table drops the rows marked deleted and renumbers the rest, so record numbers
// kept from before no longer hold.
EXPORT int16_t PACKFAXDOCDATABASE(HWND hwnd);

// Pages.
EXPORT int16_t GETFAXPAGEFILE(DWORD label, int16_t page, int16_t* page_in_file, int16_t* type,
                              LPSTR path, HWND hwnd);
// No buffer size is passed for path, so the caller must provide room for the whole path.
EXPORT int16_t GETFAXDOCTAG(DWORD label, int16_t index, int16_t* from, int16_t* to, int16_t* type,
                            LPSTR path, HWND hwnd);
EXPORT int16_t ADDFAXFILEEXT(DWORD label, int16_t type, LPCSTR file, int16_t from, int16_t to,
                             HWND hwnd);
EXPORT int16_t ADDFAXFILE(DWORD label, LPCSTR name, HWND hwnd);
EXPORT int16_t COPYFAXPAGES(DWORD dest, int16_t after, DWORD source, int16_t first, int16_t last,
                            HWND hwnd);
// Taking pages from the middle of a range leaves two ranges: 1 to 10 without 4 and 5 is 1 to 3 and
// 6 to 10. A document can thus need more tags after losing pages.
EXPORT int16_t DELETEFAXPAGES(DWORD label, int16_t first, int16_t last, HWND hwnd);
// The window comes first here; the calls above take it last.
EXPORT int16_t COMPRESSFAX(HWND hwnd, DWORD label, int16_t compress);
EXPORT int16_t SETINSTALLFLAG(int16_t flag);

// Library start and exit; the host registers them as the module's entries.
EXPORT int KSDOCDBLIBMAIN(HINSTANCE instance, LPSTR cmdline);
EXPORT int KSDOCDBWEP(int code);
