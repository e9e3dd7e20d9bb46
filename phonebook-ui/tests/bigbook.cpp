// A large standard book built in one pass, for tests and the benchmark.
#include "bigbook.h"

#include "kernel.h"
#include "ksbookdb.h"
#include "xbase.h"

#include <cstdio>
#include <cstring>
#include <vector>

std::string make_big_book(const char* name, int n) {
    const std::string path = std::string("C:\\PB\\") + name + ".DBF";
    if (CREATEPHONEBOOK(path.c_str()) != PB_OK) return {};
    // The first row goes through the library's own entry call, so that every field it sets can
    // serve as the pattern for the rows below.
    PhoneBookEntry first;
    INITPHONEBOOKPBENTRY(&first);
    std::strcpy(first.recordId, "Nam00001");
    std::strcpy(first.lastName, "Name00001");
    std::strcpy(first.firstName, "First");
    std::strcpy(first.company, "Company 1");
    std::strcpy(first.slots[0].number, "555-00001");
    first.slots[0].kind = 100;
    first.numberCount = 1;
    first.selectedSlot = 0;
    if (ADDPHONEBOOKENTRY(path.c_str(), &first) != PB_OK) return {};
    // The rows are appended to the table alone, like the first, and the index is built once.
    std::string mdx = path.substr(0, path.size() - 4) + ".MDX";
    // With the index gone, the appends do not have to maintain it; ADDTAGS rebuilds it at the end.
    kestro::dos::delete_file(mdx);
    CODE4 code;
    D4INIT(&code);
    // Stops the table from opening its index along with it, as the file has just been deleted.
    code.autoOpen = 0;
    DATA4* data = D4OPEN(&code, path.c_str());
    if (!data) return {};
    D4GO(data, 1);
    std::vector<std::string> values;
    // The text is copied because F4STR returns a buffer that later calls reuse. Fields count from
    // 1, the vector from 0.
    for (int f = 1; f <= D4NUM_FIELDS(data); ++f)
        values.push_back(F4STR(D4FIELD_J(data, f)));
    for (int i = 2; i <= n; ++i) {
        char id[16], last[24], company[32], fax[24];
        std::snprintf(id, sizeof id, "Nam%05d", i);
        // Five digits with leading zeros make text order equal number order up to 99999.
        std::snprintf(last, sizeof last, "Name%05d", i);
        // Companies repeat every 97 rows: row 97 gets "Company 0" and row 98 "Company 1" again.
        std::snprintf(company, sizeof company, "Company %d", i % 97);
        std::snprintf(fax, sizeof fax, "555-%05d", i);
        D4APPEND_START(data, 0);
        for (int f = 1; f <= D4NUM_FIELDS(data); ++f) {
            FIELD4* fld = D4FIELD_J(data, f);
            const std::string field = F4NAME(fld);
            const char* v = field == "PB_RECID"     ? id
                            : field == "PB_LNAME"   ? last
                            : field == "PB_COMPANY" ? company
                            : field == "PB_PHNUM1"  ? fax
                                                    : values[size_t(f - 1)].c_str();
            F4ASSIGN(fld, v);
        }
        D4APPEND(data);
    }
    D4CLOSE(data);
    // A failed index build also gives an empty path, though the table is then left on disk.
    return ADDTAGS(path.c_str()) == PB_OK ? path : std::string();
}
