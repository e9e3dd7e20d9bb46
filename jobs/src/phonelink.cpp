// Phone book link and recipient files TX%05u.PHN.
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.h"
#include "kernel.h"
#include "seams.h"
#include "user.h"

namespace kestro::jobs {
namespace {

// Writes and reads recipient files, and passes phone book calls on to the book's own interface. A
// recipient file is a 16-byte header followed by records of one fixed size, so a record is reached
// by arithmetic from its number. Both ways of creating a file share one writer and differ in the
// function that supplies each line: the list box text, or a phone book entry found through the
// list's item data. Reading takes the set number from the job record and fills in its name,
// company and number.
constexpr LONG kHeaderSize = 16;

// Set 7 gives TX00007.PHN. The largest WORD, 65535, still has five digits, so the name fits its
// buffer.
std::string phone_file(WORD set) {
    char name[16];
    std::snprintf(name, sizeof name, "TX%05u.PHN", unsigned(set));
    return profile_file(kItemTxPath, name);
}

void warn(HWND owner, const std::string& text, UINT caption) {
    message_box(owner, text.c_str(), string_text(caption), MB_OK | MB_ICONEXCLAMATION);
}

// Rewrites the header; true when it failed (after its box).
bool write_header(HFILE f, WORD set, WORD count) {
    // The header is written twice, so the file pointer must go back to the start each time. After
    // the write it stands at 16, where the first record belongs.
    if (_llseek(f, 0, 0) != 0) {
        warn(GetFocus(), string_text(9100), 9401);
        return true;
    }
    // Set and count are stored low byte first: set 300 gives the bytes 44 and 1. Bytes not set
    // here stay 0.
    BYTE h[kHeaderSize] = {};
    h[0] = BYTE(set);
    h[1] = BYTE(set >> 8);
    h[2] = 1;
    h[4] = BYTE(count);
    h[5] = BYTE(count >> 8);
    if (_lwrite(f, h, kHeaderSize) != kHeaderSize) {
        warn(GetFocus(), string_text(9102), 9401);
        return true;
    }
    return false;
}

// A list line: name, tab, company, tab, fax number. Parts that do not fit are cut.
PhoneFileRecord split_line(const std::string& line) {
    PhoneFileRecord r{};
    // For A, tab, BC, tab, 5 the tabs are at 1 and 4, so the company is the 2 characters from 2.
    // Without any tab the whole line is the name and the other parts are empty.
    const size_t t1 = line.find('\t');
    const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    const std::string name = line.substr(0, t1);
    const std::string company =
        t1 == std::string::npos ? ""
                                : line.substr(t1 + 1, t2 == std::string::npos ? t2 : t2 - t1 - 1);
    const std::string phone = t2 == std::string::npos ? "" : line.substr(t2 + 1);
    copy_text(r.name, name.c_str());
    copy_text(r.company, company.c_str());
    // A number of 41 characters fills its field; its terminator lies in the next byte.
    std::memcpy(r.phone, phone.data(),
                phone.size() < sizeof r.phone ? phone.size() : sizeof r.phone);
    return r;
}

using LineSource = std::string (*)(HWND list, int i, const char* book, const char* tag);

std::string line_of_list(HWND list, int i, const char*, const char*) {
    return list_box().text(list, i);
}

// The item data of the list line is the entry's position in the book. An entry that cannot be read
// gives an empty line, which still becomes a record, so the count matches the lines taken.
std::string line_of_book(HWND list, int i, const char* book, const char* tag) {
    static PhoneBookEntry entry;
    std::memset(&entry, 0, sizeof entry);
    const LONG position = list_box().item_data(list, i);
    // An empty tag name (a foreign book) means record order.
    if (NEWGETPHONEBOOKENTRY(book, position, &entry, -1, tag && *tag ? tag : nullptr, 2) != 0)
        return {};
    char line[512] = "";
    book_ui().squash_entry(line, &entry, 0);
    line[sizeof line - 1] = 0;
    return line;
}

// Returns the number of records written, or 0 for an empty list and for every failure.
int16_t write_phone_file(HWND hwnd, HWND list, WORD set, WORD maximum, LineSource source,
                         const char* book, const char* tag) {
    if (!list) return 0;
    const int lines = list_box().count(list);
    if (lines <= 0) return 0;
    const std::string path = phone_file(set);
    HFILE f = _lcreat(path.c_str(), 0);
    if (f == HFILE_ERROR) {
        warn(hwnd, path, 9105);
        return 0;
    }
    // A header with count 0 holds the place until the records are written; the true count follows
    // after the last one.
    if (write_header(f, set, 0)) {
        _lclose(f);
        return 0;
    }
    const int n = lines < maximum ? lines : maximum;
    for (int i = 0; i < n; ++i) {
        const PhoneFileRecord r = split_line(source(list, i, book, tag));
        if (_lwrite(f, &r, sizeof r) != sizeof r) {
            warn(hwnd, path, 9106);
            _lclose(f);
            delete_file(path);
            return 0;
        }
    }
    WORD count = WORD(n > 0 ? n : 0);
    if (count && write_header(f, set, count)) count = 0;
    _lclose(f);
    // Reached with 0 when maximum is 0 or the second header failed; a file without a valid count
    // is not kept.
    if (count == 0) delete_file(path);
    return int16_t(count);
}

} // namespace
} // namespace kestro::jobs

using namespace kestro::jobs;

EXPORT int16_t PHONEBOOKDIALOGBOX(HWND hwnd, LONG param) {
    return book_ui().setup_phone_book(hwnd, param) == 1 ? 1 : 0;
}

EXPORT int16_t LOCKPHONEBOOK(LPSTR buffer) {
    return book_ui().lock(buffer);
}

EXPORT int16_t UNLOCKPHONEBOOK(LPSTR buffer) {
    const int16_t rc = book_ui().unlock(buffer);
    // Emptied after the unlock, which gets the buffer first, and whatever its result.
    if (buffer) buffer[0] = 0;
    return rc;
}

EXPORT int16_t GETSINGLEFAXPHONE(FaxJobRecord* record) {
    static PhoneBookEntry entry;
    std::memset(&entry, 0, sizeof entry);
    if (!record || book_ui().get_single_record(&entry) != 0) return 1;
    record->SETNUM = 0;
    std::string name = entry.firstName[0] ? std::string(entry.firstName) + " " + entry.lastName
                                          : std::string(entry.lastName);
    copy_text(record->NAME, name.c_str());
    copy_text(record->COMPANY, entry.company);
    // Emptied first, so an entry without a fax number gives an empty PHONE and still the result 0.
    record->PHONE[0] = 0;
    const int slots = entry.numberCount < 8 ? entry.numberCount : 8;
    for (int i = 0; i < slots; ++i) {
        // Fax kinds are 100 to 199; 200 is the first voice kind.
        if (entry.slots[i].kind >= 100 && entry.slots[i].kind < 200) {
            copy_text(record->PHONE, entry.slots[i].number);
            break;
        }
    }
    return 0;
}

EXPORT int16_t CREATEPHONEFILE(HWND hwnd, HWND list, LPVOID, WORD set, WORD maximum, int16_t) {
    return write_phone_file(hwnd, list, set, maximum, line_of_list, nullptr, nullptr);
}

EXPORT int16_t CREATEPHONEFILEFROMPHONEBOOK(HWND hwnd, HWND list, LPVOID, LPCSTR book, LPCSTR tag,
                                            WORD set, WORD maximum, int16_t) {
    return write_phone_file(hwnd, list, set, maximum, line_of_book, book, tag);
}

// Records count from 1: record 1 starts at byte 16, right after the header.
EXPORT int16_t GETPHONEFILERECORD(FaxJobRecord* record, WORD n) {
    if (!record) return 1;
    const std::string path = phone_file(record->SETID);
    HFILE f = _lopen(path.c_str(), READ);
    if (f == HFILE_ERROR) {
        warn(GetFocus(), path, 9103);
        return 1;
    }
    PhoneFileRecord r{};
    const LONG at = kHeaderSize + LONG(sizeof r) * (LONG(n) - 1);
    // Number 0 is refused before the seek. A number past the last record shows up as a short read.
    if (n == 0 || _llseek(f, at, 0) != at || _lread(f, &r, sizeof r) != sizeof r) {
        warn(GetFocus(), path, 9104);
        _lclose(f);
        return 1;
    }
    _lclose(f);
    // One byte longer than the stored field and zeroed, so a number that fills all 41 characters
    // still ends in a zero.
    char phone[42] = "";
    std::memcpy(phone, r.phone, sizeof r.phone);
    r.name[40] = 0;
    r.company[50] = 0;
    // The sizes include the terminator, so at most 39 characters of name and number and 49 of
    // company are copied.
    copy_text(record->NAME, 40, r.name);
    copy_text(record->PHONE, 40, phone);
    copy_text(record->COMPANY, 50, r.company);
    return 0;
}
