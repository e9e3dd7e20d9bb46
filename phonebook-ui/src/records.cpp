// Edit Record (100) and Add Record (400), ADDPHONERECORDDIALOGBOX and the record ids of new
// entries.
#include "bookdlg.h"

#include "kernel.h"

#include <cstdio>
#include <cstring>

namespace ksbookui {

namespace {

// Control ids shared by the edit and add dialogs, except for the hidden control that receives a
// new group's name, which has its own id in each.
enum : int {
    kLast = 102,
    kFirst = 104,
    kCompany = 106,
    kTitle = 413,
    kFax = 108,
    kVoice = 410,
    kData = 405,
    kCell = 412,
    kAddress = 414,
    kCity = 416,
    kState = 418,
    kZip = 420,
    kCountry = 422,
    kComment = 110,
    kGroups = 401,
    kAddNext = 402,
    kAddGroup = 406,
    kEditHidden = 111,
    kAddHidden = 424,
};

// Ties a control to a text member of PhoneBookEntry. size bounds reads and writes of the array,
// while limit is the number of characters accepted from the user.
struct TextField {
    int id;
    size_t offset, size;
    int limit;
};
// Takes offset and size from the struct itself, so the table follows a change in a member's place
// or length; only the limit has to be kept in step by hand.
#define FIELD(id, member, limit)                                                                   \
    { id, offsetof(PhoneBookEntry, member), sizeof(PhoneBookEntry::member), limit }
const TextField kTextFields[] = {
    FIELD(kLast, lastName, 20),    FIELD(kFirst, firstName, 20), FIELD(kCompany, company, 50),
    FIELD(kTitle, title, 40),      FIELD(kAddress, address, 80), FIELD(kCity, city, 30),
    FIELD(kState, state, 30),      FIELD(kZip, zipCode, 16),     FIELD(kCountry, country, 30),
    FIELD(kComment, comment, 128),
};
#undef FIELD

struct PhoneField {
    int id;
    PhoneKind kind;
    uint16_t code;
};
// The order matters. slot_of and the numbers in collect use the same indexes: index 0 is the
// required fax number that becomes the selected slot, and index 2 is the data number, whose kind
// comes from data_kind.
const PhoneField kPhoneFields[] = {
    {kFax, PhoneKind::Fax, 100},
    {kVoice, PhoneKind::Voice, 200},
    {kData, PhoneKind::Data, 0},
    {kCell, PhoneKind::Cellular, 300},
};

char* field_of(PhoneBookEntry& e, const TextField& f) {
    return reinterpret_cast<char*>(&e) + f.offset;
}

// State of one open dialog. slot_of gives the entry slot shown in each phone field, with -1 for
// none. groups_changed and added outlive a single command, because they decide the result even
// when the dialog is cancelled later.
struct RecordDialog {
    bool add = false;
    int order = 1;
    HWND book_dlg = 0;
    int slot_of[4] = {-1, -1, -1, -1};
    uint16_t data_kind = 0;
    bool groups_changed = false;
    bool added = false;
    PhoneBookEntry entry{};
};

// Map references stay valid when other dialogs are added, so a handler may hold one across a
// nested dialog. The element is erased on WM_DESTROY.
std::map<HWND, RecordDialog>& records() {
    static std::map<HWND, RecordDialog> r;
    return r;
}

void limit_fields(HWND dlg) {
    for (const auto& f : kTextFields)
        item(dlg, f.id, EM_LIMITTEXT, WPARAM(f.limit));
    for (const auto& p : kPhoneFields)
        item(dlg, p.id, EM_LIMITTEXT, 40);
}

bool load_groups(HWND dlg) {
    const std::string section = group_section(lib().path);
    if (load_list(dlg, GetDlgItem(dlg, kGroups), LB_ADDSTRING, section.c_str(), nullptr, "GROUP",
                  PhoneGroupBits::kMaxGroup, 1, true)) {
        box(dlg, 1000, 0, MB_OK | MB_ICONSTOP);
        return false;
    }
    return true;
}

void show_groups(HWND dlg, const PhoneBookEntry& e) {
    HWND list = GetDlgItem(dlg, kGroups);
    for (int i = 0, n = int(SendMessage(list, LB_GETCOUNT, 0, 0)); i < n; ++i) {
        // The group number comes from the item data, since a row's position in the list need not
        // equal its group number.
        const int g = int(SendMessage(list, LB_GETITEMDATA, WPARAM(i), 0));
        SendMessage(list, LB_SETSEL, in_group(e.groups, g), LPARAM(i));
    }
}

void show_entry(HWND dlg, RecordDialog& r) {
    PhoneBookEntry& e = r.entry;
    for (const auto& f : kTextFields)
        SetDlgItemText(dlg, f.id,
                       std::string(field_of(e, f), strnlen(field_of(e, f), f.size)).c_str());
    for (int i = 0; i < 8; ++i) {
        if (!e.slots[i].number[0]) continue;
        const PhoneKind k = kind_of(e.slots[i].kind);
        for (int p = 0; p < 4; ++p) {
            // Only the first filled slot of each kind is shown. If slots 0 and 3 both hold fax
            // numbers, the field shows slot 0 and slot 3 stays untouched in the entry.
            if (kPhoneFields[p].kind != k || r.slot_of[p] >= 0) continue;
            r.slot_of[p] = i;
            if (k == PhoneKind::Data) r.data_kind = e.slots[i].kind;
            SetDlgItemText(dlg, kPhoneFields[p].id,
                           std::string(e.slots[i].number, strnlen(e.slots[i].number, 41)).c_str());
        }
    }
    show_groups(dlg, e);
}

// The proposal of a caller: names, company and each number in the first empty field of its kind.
void show_proposal(HWND dlg, const PhoneBookEntry& e) {
    SetDlgItemText(dlg, kLast, std::string(e.lastName, strnlen(e.lastName, 21)).c_str());
    SetDlgItemText(dlg, kFirst, std::string(e.firstName, strnlen(e.firstName, 21)).c_str());
    SetDlgItemText(dlg, kCompany, std::string(e.company, strnlen(e.company, 51)).c_str());
    for (int i = 0; i < 8; ++i) {
        if (!e.slots[i].number[0]) continue;
        const uint16_t code = e.slots[i].kind;
        // Any code other than 0, 200 and 300 goes to the fax field. A field that already has text
        // is left alone, so the first number of a kind wins.
        const int id = code == 0 ? kData : code == 200 ? kVoice : code == 300 ? kCell : kFax;
        if (GetWindowTextLength(GetDlgItem(dlg, id)) == 0)
            SetDlgItemText(dlg, id,
                           std::string(e.slots[i].number, strnlen(e.slots[i].number, 41)).c_str());
    }
}

void warn(HWND dlg, UINT id, int focus) {
    MessageBeep(0);
    box(dlg, id, kCaptionWarning, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    SetFocus(GetDlgItem(dlg, focus));
}

// The id "%s%05d" with the smallest free number; "" after box 1038 when the book cannot be
// searched or the numbers run out.
std::string new_record_id(HWND dlg, const char* last_name) {
    const std::string prefix =
        record_id_prefix(std::string_view(last_name, strnlen(last_name, 21)));
    // Tries the numbers in turn, where position 0 means the id was not found. If the prefix with
    // 00001 and 00002 exists, the third search finds nothing and 00003 is used. The buffer leaves
    // room for a prefix of ten characters; a longer one would push digits off the end.
    for (int n = 1; n <= 99999; ++n) {
        char id[16];
        std::snprintf(id, sizeof id, "%s%05d", prefix.c_str(), n);
        LONG position = 0;
        const PhoneBookResult r =
            BINARYSEARCHENTRIES(lib().path, MATCHRECORDID, "RecordId", "PB_RECID",
                                reinterpret_cast<LPARAM>(id), &position);
        if (r != PB_OK) break;
        if (position == 0) return id;
    }
    box(dlg, 1038, kCaptionError, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    return {};
}

// Reads the fields into the dialog's entry; false when something is missing (after its box).
bool collect(HWND dlg, RecordDialog& r) {
    PhoneBookEntry& e = r.entry;
    // Starts each added entry from the defaults, so nothing is carried over from the entry saved
    // before it by the add-next button.
    if (r.add) INITPHONEBOOKPBENTRY(&e);
    for (const auto& f : kTextFields)
        copy_text(field_of(e, f), f.size, item_text(dlg, f.id, f.limit));
    if (!e.lastName[0]) {
        warn(dlg, 1029, kLast);
        return false;
    }
    std::string numbers[4];
    for (int p = 0; p < 4; ++p)
        numbers[p] = item_text(dlg, kPhoneFields[p].id, 40);
    if (numbers[0].empty()) {
        warn(dlg, 1031, kFax);
        return false;
    }
    // Packs the numbers without gaps in table order. With only fax and cellular filled in, slot 0
    // gets kind 100, slot 1 gets kind 300 and numberCount is 2. The fax number is required, so it
    // is always in slot 0.
    if (r.add) {
        e.numberCount = 0;
        for (int p = 0; p < 4; ++p) {
            if (numbers[p].empty()) continue;
            PhoneSlot& s = e.slots[e.numberCount++];
            copy_text(s.number, numbers[p]);
            s.kind = kPhoneFields[p].code;
        }
        e.selectedSlot = 0;
    } else {
        // The slots are changed in copies and taken over at the end, so running out of slots
        // leaves the entry's numbers and slot_of as they were.
        PhoneBookEntry next = e;
        int slot_of[4];
        std::memcpy(slot_of, r.slot_of, sizeof slot_of);
        for (int p = 0; p < 4; ++p) {
            if (slot_of[p] >= 0) {
                // A number already in a slot is rewritten there and keeps its kind. Clearing the
                // field empties the slot but does not move the others or lower numberCount.
                copy_text(next.slots[slot_of[p]].number, numbers[p]);
                continue;
            }
            if (numbers[p].empty()) continue;
            // A new number takes the first empty slot.
            int free = -1;
            for (int i = 0; i < 8 && free < 0; ++i) {
                // A slot also counts as taken when a field owns it, even if that field was just
                // cleared. With fax in slot 0, voice in slot 1 now cleared and a new cellular
                // number, slot 1 is skipped and the number goes to slot 2.
                bool taken = next.slots[i].number[0] != 0;
                for (int q = 0; q < 4; ++q)
                    taken = taken || slot_of[q] == i;
                if (!taken) free = i;
            }
            if (free < 0) {
                box(dlg, 1069, kCaptionError, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
                return false;
            }
            copy_text(next.slots[free].number, numbers[p]);
            next.slots[free].kind = p == 2 ? r.data_kind : kPhoneFields[p].code;
            // numberCount reaches past the highest slot in use rather than counting filled ones: a
            // number put in slot 2 raises a count of 2 to 3.
            if (next.numberCount <= free) next.numberCount = int16_t(free + 1);
            slot_of[p] = free;
        }
        // The fax number was checked above, so its field has a slot by now and the index is not
        // negative.
        next.selectedSlot = int16_t(slot_of[0]);
        e = next;
        std::memcpy(r.slot_of, slot_of, sizeof slot_of);
    }
    // Clears all memberships first and then sets those selected in the list, so deselecting a
    // group removes the entry from it. The last byte terminates the array as a string.
    std::memset(e.groups, PhoneGroupBits::kBase, PhoneGroupBits::kLength);
    e.groups[PhoneGroupBits::kLength] = 0;
    HWND list = GetDlgItem(dlg, kGroups);
    for (int i = 0, n = int(SendMessage(list, LB_GETCOUNT, 0, 0)); i < n; ++i)
        if (SendMessage(list, LB_GETSEL, WPARAM(i), 0) > 0)
            set_group(e.groups, int(SendMessage(list, LB_GETITEMDATA, WPARAM(i), 0)), true);
    // Comes last so that the book is searched only once the required fields are present. An edited
    // entry does not get a new id here.
    if (r.add) copy_text(e.recordId, new_record_id(dlg, e.lastName));
    return true;
}

int first_free_group(HWND dlg, const std::string& section) {
    for (int g = 1; g <= PhoneGroupBits::kMaxGroup; ++g) {
        char key[16], value[64] = "";
        std::snprintf(key, sizeof key, "GROUP%d", g);
        // A key that cannot be read and one with an empty value both count as free. With GROUP1
        // and GROUP2 in use the result is 3; 0 means that no number is left.
        if (read_value(dlg, section.c_str(), key, value, sizeof value) || !value[0]) return g;
    }
    return 0;
}

void add_group(HWND dlg, RecordDialog& r) {
    const int hidden = r.add ? kAddHidden : kEditHidden;
    HWND list = GetDlgItem(dlg, kGroups);
    // The group dialog gets both window handles packed into one LPARAM, which relies on 16-bit
    // handles. On success it returns 1, and the new name is then read from the hidden control.
    if (run_dialog(dlg, 13000, CREATEPHONEGROUPPROC, MAKELPARAM(list, GetDlgItem(dlg, hidden))) !=
        1)
        return;
    const std::string section = group_section(lib().path);
    const int g = first_free_group(dlg, section);
    if (!g) {
        box(dlg, 1047, 0, MB_OK | MB_ICONSTOP);
        return;
    }
    const std::string name = item_text(dlg, hidden, 40);
    // The list reports the row where the name landed, and that row is used for both the group
    // number and the selection. Being selected, the new group is included when the entry is next
    // collected.
    const LRESULT at = SendMessage(list, LB_ADDSTRING, 0, str(name.c_str()));
    SendMessage(list, LB_SETITEMDATA, WPARAM(at), LPARAM(g));
    SendMessage(list, LB_SETSEL, TRUE, LPARAM(at));
    char key[16];
    std::snprintf(key, sizeof key, "GROUP%d", g);
    // The group is stored at once, not when the entry is saved. It therefore remains after a
    // cancel, which is why the dialog still reports groups_changed then.
    write_value(dlg, section.c_str(), key, name.c_str());
    r.groups_changed = true;
}

// Writes the edited entry over the old one at its place; false after the error box.
bool update(HWND dlg, RecordDialog& r, int* result) {
    Library& l = lib();
    BookDialog* book = book_dialog(r.book_dlg);
    const PhoneBookEntry before = l.kept;
    // Compares the controls with the entry as it was before editing, to learn which sorted lists
    // the edit can disturb.
    const bool names_changed =
        std::strncmp(before.lastName, item_text(dlg, kLast, 20).c_str(), 21) ||
        std::strncmp(before.firstName, item_text(dlg, kFirst, 20).c_str(), 21);
    const std::string company = item_text(dlg, kCompany, 50);
    const bool company_changed =
        company.empty() || std::strncmp(before.company, company.c_str(), 51);
    if (!collect(dlg, r)) return false;
    const LONG position = book && l.kept_index >= 0 && size_t(l.kept_index) < book->rows.size()
                              ? book->rows[size_t(l.kept_index)]
                              : 0;
    // The data-call settings the dialog does not show are kept as the book has them.
    PhoneBookEntry full;
    PhoneBookResult rc = read_entry(position, full, PB_FIELDSET_ALL);
    if (rc == PB_OK) {
        // Copies everything ahead of reserved1 from the dialog's entry, then the groups
        // separately. A dialog field whose member lies behind that point would need its own copy
        // here, or the edit would be lost.
        std::memcpy(&full, &r.entry, offsetof(PhoneBookEntry, reserved1));
        std::memcpy(full.groups, r.entry.groups, sizeof full.groups);
        rc = SETPHONEBOOKENTRY(l.path, position, &full, -1, current_tag());
    }
    if (rc != PB_OK) {
        SHOWPHONEBOOKERRORMESSAGE(dlg, rc);
        return false;
    }
    l.kept = r.entry;
    // Each changed key discards its own cache, but only the key of the order on display counts as
    // key_changed. A new company while sorting by name drops the company cache and gives 4, or 5
    // if groups changed too. A new last name in that order gives 1, or 3 with groups.
    bool key_changed = false;
    if (book && names_changed) {
        book->cache(SortOrder::Name).built = false;
        key_changed = key_changed || r.order == 1;
    }
    if (book && company_changed) {
        book->cache(SortOrder::Company).built = false;
        key_changed = key_changed || r.order == 2;
    }
    *result = key_changed ? (r.groups_changed ? 3 : 1) : (r.groups_changed ? 5 : 4);
    return true;
}

BOOL record_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, bool add) {
    switch (msg) {
    case WM_INITDIALOG: {
        RecordDialog& r = records()[dlg];
        // Window handles are reused, so the state is reset before anything is filled in.
        r = RecordDialog{};
        r.add = add;
        open_dialog(dlg, add ? 6908 : 6912);
        limit_fields(dlg);
        // The group list must be filled before show_entry, which selects the entry's groups among
        // its rows.
        load_groups(dlg);
        if (add) {
            INITPHONEBOOKPBENTRY(&r.entry);
            if (lp) {
                const auto* proposal = reinterpret_cast<const PhoneBookEntry*>(lp);
                char title[128] = "";
                GetWindowText(dlg, title, sizeof title);
                const std::string t =
                    std::string(title) + " - " + text(1068) + " \"" + lib().name + "\" ";
                SetWindowText(dlg, t.c_str());
                lib().kept = *proposal;
                show_proposal(dlg, *proposal);
            }
        } else {
            r.order = LOWORD(lp);
            // The low word carries the sort order and the high word the book dialog's handle, as
            // packed by run_edit_record.
            r.book_dlg = HWND(HIWORD(lp));
            r.entry = lib().kept;
            show_entry(dlg, r);
        }
        return TRUE;
    }
    case WM_COMMAND: {
        auto it = records().find(dlg);
        // Controls can send notifications before WM_INITDIALOG has created the state, and those
        // are left unhandled.
        if (it == records().end()) return FALSE;
        RecordDialog& r = it->second;
        // Result bits of the add dialog: 1 for an entry added, 2 for groups changed. Adding one
        // entry with the add-next button and then cancelling returns 1, so the caller still learns
        // of the new entry.
        const int add_result = (r.added ? 1 : 0) | (r.groups_changed ? 2 : 0);
        switch (wp) {
        case IDOK:
            if (add) {
                if (!collect(dlg, r)) return TRUE;
                ADDPHONEBOOKENTRY(lib().path, &r.entry);
                lib().kept = r.entry;
                r.added = true;
                EndDialog(dlg, 1 | (r.groups_changed ? 2 : 0));
            } else {
                int result = 0;
                if (update(dlg, r, &result)) EndDialog(dlg, result);
            }
            return TRUE;
        case kAddNext:
            // Saves the entry and empties the text and phone fields, but leaves the group
            // selection, so a series of entries can go into the same groups.
            if (!add || !collect(dlg, r)) return TRUE;
            ADDPHONEBOOKENTRY(lib().path, &r.entry);
            lib().kept = r.entry;
            r.added = true;
            for (const auto& f : kTextFields)
                SetDlgItemText(dlg, f.id, "");
            for (const auto& p : kPhoneFields)
                SetDlgItemText(dlg, p.id, "");
            SetFocus(GetDlgItem(dlg, kLast));
            return TRUE;
        case kAddGroup:
            add_group(dlg, r);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, add ? add_result : (r.groups_changed ? 2 : 0));
            return TRUE;
        }
        return FALSE;
    }
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command internally, so they are masked off before
        // comparing. Closing gives the same result as Cancel.
        if ((wp & 0xFFF0) == SC_CLOSE) {
            auto it = records().find(dlg);
            const bool g = it != records().end() && it->second.groups_changed;
            const bool a = it != records().end() && it->second.added;
            EndDialog(dlg, add ? ((a ? 1 : 0) | (g ? 2 : 0)) : (g ? 2 : 0));
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        close_dialog(dlg);
        // EndDialog does not destroy the window at once, so the reference held by the command
        // handler stays good until this message arrives.
        records().erase(dlg);
        return FALSE;
    }
    return FALSE;
}

} // namespace

// The dialog edits the entry in lib().kept and writes it to the row at kept_index, so both must be
// set before this call. The owner is also the book dialog whose caches are discarded.
int run_edit_record(HWND owner, SortOrder order) {
    return run_dialog(owner, 100, EDITRECORDPROC,
                      MAKELPARAM(order == SortOrder::Company ? 2 : 1, owner));
}

} // namespace ksbookui

using namespace ksbookui;

EXPORT BOOL CALLBACK EDITRECORDPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return record_proc(dlg, msg, wp, lp, false);
}

EXPORT BOOL CALLBACK ADDRECORDPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return record_proc(dlg, msg, wp, lp, true);
}

EXPORT LONG ADDPHONERECORDDIALOGBOX(HWND owner, LONG proposal) {
    Library& l = lib();
    // Only one add dialog may be open at a time. The flag holds the current task while the dialog
    // runs and is cleared as soon as it closes.
    if (l.add_busy) {
        MessageBeep(0);
        box(owner, 1011, 0, MB_OK | MB_ICONSTOP);
        return 0;
    }
    // With no book open, the last one selected is taken from the stored settings and becomes the
    // current book.
    if (!l.path[0]) {
        char name[41] = "", path[129] = "";
        read_value(owner, "Last Selected Phone Book", "pbName", name, sizeof name);
        read_value(owner, "Last Selected Phone Book", "pbFilename", path, sizeof path);
        copy_text(l.name, name);
        copy_text(l.path, path);
    }
    if (!l.name[0] || !l.path[0]) {
        box(owner, 1037, kCaptionError, MB_OK | MB_ICONSTOP);
        return 0;
    }
    // The check runs only while the book is not known to be foreign, and a positive answer is kept
    // in the library state. Foreign books are refused below, before the dialog opens.
    if (!l.foreign) {
        int16_t has_map = 0;
        if (CHECKIFFOREIGNPHONEBOOKDATABASE(l.path, &has_map) == 1) l.foreign = true;
    }
    if (l.foreign) {
        box_text(owner, "\"" + std::string(l.name) + "\" " + text(1039), kCaptionError,
                 MB_OK | MB_ICONSTOP);
        return 0;
    }
    l.add_busy = GetCurrentTask();
    const int result = run_dialog(owner, 400, ADDRECORDPROC, LPARAM(proposal));
    l.add_busy = 0;
    // A negative result means that the dialog could not be run. It becomes 0, so the caller sees
    // the same as when nothing was added.
    return LONG(result < 0 ? 0 : result);
}
