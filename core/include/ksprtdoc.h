// KSPRTDOC: print documents, blocks of shareable global memory that list fax documents and
// image files for the print manager. The block is passed by handle; only the print manager
// frees it (FREEPRINTDOC, with control bit PRINTDOC_FREE_AFTER_USE set).
#pragma once

#include <cstddef>
#include <win16.h>

#pragma pack(push, 1)

struct PrintDocItem {
    char PageFile[80];  // empty in a fax document item
    char CoverFile[80]; // empty when there is none
    LONG FaxLabel;      // 0: the item is a plain image file
    int16_t FromPage;
    int16_t ToPage;
    int16_t Type; // FaxFileType of the page file; 29 in fax document items
};

struct PrintDocHeader {
    WORD Control; // PRINTDOC_FREE_AFTER_USE
    WORD Unused;
    int16_t ItemCount;
    int16_t TotalPages; // sum of (to - from + 1) over the items set so far
    int16_t Copies;
    char Source[80];
    // PrintDocItem Items[ItemCount + 1] follow (one spare).
};

#pragma pack(pop)

static_assert(sizeof(PrintDocItem) == 170);
static_assert(offsetof(PrintDocItem, CoverFile) == 80 && offsetof(PrintDocItem, FaxLabel) == 160);
static_assert(offsetof(PrintDocItem, FromPage) == 164 && offsetof(PrintDocItem, Type) == 168);
static_assert(sizeof(PrintDocHeader) == 90);
static_assert(offsetof(PrintDocHeader, ItemCount) == 4 && offsetof(PrintDocHeader, Copies) == 8);
static_assert(offsetof(PrintDocHeader, Source) == 10);

constexpr WORD PRINTDOC_FREE_AFTER_USE = 2;
constexpr int16_t PRINTDOC_FAX_DOCUMENT_TYPE = 29;

// Bytes of a print document for n items: the header and n + 1 items.
constexpr DWORD PrintDocSize(int n) {
    return DWORD(sizeof(PrintDocHeader) + sizeof(PrintDocItem) * (n + 1));
}
static_assert(PrintDocSize(3) == 770);

EXPORT HGLOBAL CREATEPRINTDOC(int16_t items);
EXPORT int16_t SETPRINTITEM(HGLOBAL doc, int16_t index, LONG label, LPCSTR cover_file,
                            LPCSTR page_file, int16_t from_page, int16_t to_page, int16_t type);
EXPORT int16_t SETPRINTDOCCONTROL(HGLOBAL doc, WORD control);
EXPORT int16_t SETPRINTDOCCOPIES(HGLOBAL doc, int16_t copies);
EXPORT int16_t SETPRINTDOCSOURCE(HGLOBAL doc, LPCSTR source);
EXPORT int16_t QUERYPRINTITEM(HGLOBAL doc, int16_t index, LONG* label, LPSTR cover_file,
                              LPSTR page_file, int16_t buffer_size, int16_t* from_page,
                              int16_t* to_page, int16_t* type);
EXPORT int16_t QUERYPRINTDOCCOPIES(HGLOBAL doc);
EXPORT int16_t QUERYPRINTDOCPAGE(HGLOBAL doc);
EXPORT WORD QUERYPRINTDOCCONTROL(HGLOBAL doc);
EXPORT int16_t QUERYPRINTDOCSOURCE(HGLOBAL doc, LPSTR out, int16_t size);
EXPORT HGLOBAL FREEPRINTDOC(HGLOBAL doc);
