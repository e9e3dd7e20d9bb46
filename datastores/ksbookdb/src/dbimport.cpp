// Import of dBase phone books of other programs through the bulk-copy interface.
#include "internal.h"

#include "kernel.h"

#include <cstdio>
#include <cstring>

namespace ksbookdb {

namespace {

// Copies a dBase phone book into another table, record by record, with both tables open at once.
// SLOPENDBFILE opens a table and installs the field map for its type; SLENUMWHOLEENTRIES reads
// each record into a shared entry and passes it to copy_record, which adapts groups and numbers
// and appends through SLADDPHONEBOOKENTRY. The tables share the CODE4 in lib().bulk, which SLINIT
// must prepare first. IMPORTDBASE runs the whole sequence and then rebuilds the destination's
// index.
struct BulkBlock {
    DATA4* data;
    INDEX4* index;
};

using FixedMap = std::vector<std::pair<int, const char*>>;

// Each pair links a standard field number to the field's name in the source table. FAX_DESCP goes
// to field 3 here but to field 10 in kMapB, where FAX_COMP takes field 3.
const FixedMap kMapA = {{1, "FAXNAME"}, {11, "FAXTEL"}, {3, "FAX_DESCP"}, {53, "FAX_GROUP"}};
const FixedMap kMapB = {
    {1, "FAXNAME"}, {11, "FAXTEL"}, {10, "FAX_DESCP"}, {53, "FAX_GROUP"}, {3, "FAX_COMP"}};
// Fields 11 to 32, in steps of 3, receive the two numbers in four parts each. They land in slots 0
// to 3 and 4 to 7, where join_number puts them together again.
const FixedMap kMapC = {
    {1, "LASTNAME"},    {2, "FIRSTNAME"},  {10, "NOTES"},     {3, "COMPANY"},
    {11, "FCOUNTRYCD"}, {14, "FAREACODE"}, {17, "FLOCALNUM"}, {20, "FEXTENSION"},
    {23, "VCOUNTRYCD"}, {26, "VAREACODE"}, {29, "VLOCALNUM"}, {32, "VEXTENSION"},
    {48, "MISC"},
};
// These tables use the standard names, so the map is built from kFields, without field 0 and
// fields 4 to 9.
FixedMap map_d() {
    FixedMap m;
    for (int i = 1; i < PB_NUM_FIELDS; ++i)
        if (i < 4 || i > 9) m.push_back({i, kFields[size_t(i)].name});
    return m;
}

BulkBlock* lock(HGLOBAL h) {
    return static_cast<BulkBlock*>(h ? GlobalLock(h) : nullptr);
}

// The id of an entry appended now to a book of count records: month, day, count.
std::string new_record_id(LONG count) {
    dosdate_t d{};
    _dos_getdate(&d);
    char id[16];
    // On 3 March with 12 records this gives "CD00012". The remainder keeps the count to five
    // digits: 100005 becomes 00005.
    std::snprintf(id, sizeof id, "%c%c%05lu", char('A' + d.month - 1), char('A' + d.day),
                  static_cast<unsigned long>(count) % 100000UL);
    return id;
}

// Blanks replace the terminator and what follows it, so that merge_groups can use the full length.
void pad_groups(PhoneBookEntry& e) {
    size_t n = strnlen(e.groups, PhoneGroupBits::kLength);
    std::memset(e.groups + n, ' ', PhoneGroupBits::kLength - n);
    e.groups[PhoneGroupBits::kLength] = 0;
}

// Adds the entry's group bits to the caller's block, which gathers them over all copied records.
// Without a block nothing is collected.
void merge_groups(const PhoneBookEntry& e, HGLOBAL block) {
    auto* bits = static_cast<uint8_t*>(block ? GlobalLock(block) : nullptr);
    if (!bits) return;
    for (int i = 0; i < PhoneGroupBits::kLength; ++i)
        bits[i] |= uint8_t(e.groups[i]);
    GlobalUnlock(block);
}

// The parts of a number joined: hyphens before the second and third part, a comma before the
// fourth, empty parts left out; at most 38 characters.
std::string join_number(const PhoneBookEntry& e, int first) {
    std::string out;
    for (int k = 0; k < 4; ++k) {
        std::string_view part = e.slots[first + k].number;
        if (part.empty()) continue;
        // A separator is added only after earlier text: with an empty first part, "22" and "333"
        // give "22-333".
        if (!out.empty()) out += k == 3 ? ',' : '-';
        out += part;
    }
    return out.substr(0, 38);
}

// Holds what copy_record needs beyond its one WORD argument; IMPORTDBASE sets it before the walk.
struct ImportState {
    PhoneBookTypeId type = 0;
    HGLOBAL groups = 0;
};
ImportState g_import;

int16_t CALLBACK copy_record(PhoneBookEntry* entry, int16_t deleted, WORD destination) {
    if (deleted) return 0;
    PhoneBookEntry& e = *entry;
    PhoneBookTypeId t = g_import.type;
    if (t == PBTYPE_EARLIER_DIGIT_GROUPS) {
        pad_groups(e);
        char first = ' ';
        const uint8_t masks[5] = {0x10, 0x08, 0x04, 0x02, 0x01};
        // A digit counts only at its own position. Groups "1 3" set 0x10 and 0x04, which with the
        // blank's 0x20 make 0x34.
        for (int k = 0; k < 5; ++k)
            if (e.groups[k] == char('1' + k)) first = char(first | masks[k]);
        std::memset(e.groups, ' ', PhoneGroupBits::kLength);
        e.groups[0] = first;
        merge_groups(e, g_import.groups);
    } else if (t == PBTYPE_WINFAX) {
        // Both numbers are joined before the slots are cleared, since the parts lie in those same
        // slots.
        std::string fax = join_number(e, 0), voice = join_number(e, 4);
        for (auto& s : e.slots)
            s.number[0] = 0;
        lstrcpyn(e.slots[0].number, fax.c_str(), sizeof e.slots[0].number);
        lstrcpyn(e.slots[1].number, voice.c_str(), sizeof e.slots[1].number);
        e.slots[1].kind = 200; // a voice number, as in every other voice slot
    } else if ((t >= PBTYPE_EARLIER_FIRST && t <= PBTYPE_EARLIER_LAST) || t == PBTYPE_TARNEL) {
        pad_groups(e);
        merge_groups(e, g_import.groups);
    } else {
        std::memset(e.groups, ' ', PhoneGroupBits::kLength);
        e.groups[PhoneGroupBits::kLength] = 0;
    }
    return SLADDPHONEBOOKENTRY(HGLOBAL(destination), &e);
}

} // namespace

} // namespace ksbookdb

using namespace ksbookdb;

EXPORT int16_t SLINIT() {
    prepare_code(lib().bulk);
    return 0;
}

EXPORT HGLOBAL SLOPENDBFILE(LPCSTR table, PhoneBookTypeId type, int16_t with_index) {
    if (!table) return 0;
    // Opening a table works without a prior SLINIT call, because the shared CODE4 is prepared on
    // first use.
    if (lib().bulk.initialized == 0) SLINIT();
    HGLOBAL h = GlobalAlloc(GHND, sizeof(BulkBlock));
    BulkBlock* b = lock(h);
    if (!b) {
        if (h) GlobalFree(h);
        return 0;
    }
    std::string base = book_base(table);
    b->data = D4OPEN(&lib().bulk, base.c_str());
    if (!b->data) {
        GlobalUnlock(h);
        GlobalFree(h);
        return 0;
    }
    if (with_index) {
        b->index = I4OPEN(b->data, nullptr);
        // A missing index is created with the standard tags; IMPORTDBASE relies on this to rebuild
        // one it has deleted.
        if (!b->index) b->index = I4CREATE(b->data, nullptr, kStandardTags);
    }
    bool ok = true;
    if (type == PBTYPE_DBASE) {
        lib().maps.forget();
        load_maps(base, b->data);
    } else if (type >= PBTYPE_EARLIER_FIRST && type <= PBTYPE_TARNEL) {
        // kMapB names FAX_COMP, so a table without that field is switched to type 1001. Only the
        // local type changes; g_import keeps the type given to IMPORTDBASE.
        if (type == PBTYPE_EARLIER_DIGIT_GROUPS && D4FIELD_NUMBER(b->data, "FAX_COMP") == -1)
            type = 1001;
        if (type == PBTYPE_EARLIER_DIGIT_GROUPS)
            install_fixed_map(kMapB);
        else if (type == PBTYPE_WINFAX)
            install_fixed_map(kMapC);
        else if (type == PBTYPE_TARNEL)
            install_fixed_map(map_d());
        else
            install_fixed_map(kMapA);
    } else {
        // A type outside the handled ones is refused, and the table just opened is closed again.
        ok = false;
    }
    if (!ok) {
        if (b->index) I4CLOSE(b->index);
        D4CLOSE(b->data);
        GlobalUnlock(h);
        GlobalFree(h);
        return 0;
    }
    GlobalUnlock(h);
    return h;
}

EXPORT int16_t SLENUMWHOLEENTRIES(HGLOBAL h, PBSLENUMPROC proc, WORD word) {
    BulkBlock* b = lock(h);
    if (!b) return PB_ERR_READ;
    DATA4* data = b->data;
    GlobalUnlock(h);
    // One shared entry serves the whole walk, so the callback must copy what it wants to keep
    // before it returns.
    PhoneBookEntry& e = lib().shared;
    for (LONG r = 1, n = D4RECCOUNT(data); r <= n; ++r) {
        if (D4GO(data, r) != 0) return PB_ERR_READ;
        reset_entry(e);
        read_entry(data, e, -1, PB_FIELDSET_ALL);
        // Deleted records are passed on too, with their flag, and the callback decides. Its
        // nonzero return ends the walk with PB_ERR_READ, whatever the value was.
        if (proc && proc(&e, int16_t(D4DELETED(data)), word)) return PB_ERR_READ;
    }
    return 0;
}

EXPORT int16_t SLADDPHONEBOOKENTRY(HGLOBAL h, const PhoneBookEntry* entry) {
    BulkBlock* b = lock(h);
    if (!b) return PB_ERR_APPEND;
    DATA4* data = b->data;
    GlobalUnlock(h);
    if (!entry) return PB_ERR_APPEND;
    // The count is taken before the append starts, so the new id is built from the number of
    // records already there.
    LONG count = D4RECCOUNT(data);
    if (D4APPEND_START(data, 0) != 0) return PB_ERR_APPEND;
    for (int j = 1, n = D4NUM_FIELDS(data); j <= n; ++j) {
        FIELD4* f = D4FIELD_J(data, j);
        // Fields are matched by their standard names; a field with another name gets no value
        // here. Field 0 gets a fresh id instead of the one in the entry.
        int i = standard_index(F4NAME(f));
        if (i == 0)
            F4ASSIGN(f, new_record_id(count).c_str());
        else if (i > 0)
            F4ASSIGN(f, write_member(*entry, i).c_str());
    }
    return D4APPEND(data) != 0 ? PB_ERR_APPEND : PB_OK;
}

EXPORT int16_t SLCLOSEDBFILE(HGLOBAL h) {
    BulkBlock* b = lock(h);
    if (!b) return PB_ERR_CLOSE;
    if (b->index) I4CLOSE(b->index);
    int r = D4CLOSE(b->data);
    GlobalUnlock(h);
    GlobalFree(h);
    return r < 0 ? PB_ERR_CLOSE : PB_OK;
}

EXPORT int16_t IMPORTDBASE(LPCSTR source, LPCSTR destination, PhoneBookTypeId type,
                           HGLOBAL group_block) {
    SLINIT();
    if (!source || !destination) return 2;
    HGLOBAL dst = SLOPENDBFILE(destination, type, 1);
    if (!dst) return 2;
    // The source is opened second, so its field map is the one installed last when reading begins.
    HGLOBAL src = SLOPENDBFILE(source, type, 0);
    if (!src) {
        SLCLOSEDBFILE(dst);
        return 1;
    }
    g_import = {type, group_block};
    // The destination handle travels as a WORD, which copy_record turns back into a handle for the
    // append.
    int16_t result = SLENUMWHOLEENTRIES(src, copy_record, WORD(dst));
    SLCLOSEDBFILE(src);
    // A destination that did not close cleanly may not hold what was copied.
    if (SLCLOSEDBFILE(dst) != PB_OK && result == PB_OK) result = PB_ERR_CLOSE;
    std::string index = with_extension(destination, ExtRule::LastDot, ".mdx");
    OFSTRUCT of{};
    // Both tables are closed by now, so the index file is free to be deleted. The next open finds
    // none and creates it from the copied records.
    OpenFile(index.c_str(), &of, OF_DELETE);
    HGLOBAL again = SLOPENDBFILE(destination, type, 1);
    if (!again) return 2;
    if (SLCLOSEDBFILE(again) != PB_OK && result == PB_OK) result = PB_ERR_CLOSE;
    return result;
}
