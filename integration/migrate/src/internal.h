// Inside KSMIGRAT: the services it writes through, and the earlier version's logs read whole
// before anything is written.
#pragma once

#include "ksbookdb.h"
#include "ksdocdb.h"
#include "ksjobs.h"
#include "win16.h"

#include <string>
#include <vector>

namespace kestro::migrate {

// Every call that changes the new tables goes through this table, so that a test can make
// the n-th one fail.
struct Services {
    int16_t (*create_doc)(FaxDocRecord*, LPSTR, HWND);
    int16_t (*validate_doc)(FaxDocRecord*, HWND);
    int16_t (*set_status)(DWORD, WORD, int16_t, HWND);
    int16_t (*link_doc)(DWORD, HWND);
    int16_t (*add_file)(DWORD, int16_t, LPCSTR, int16_t, int16_t, HWND);
    int16_t (*zap_doc)(DWORD, HWND);
    WORD (*create_txlog)(WORD*);
    WORD (*create_rxlog)(WORD*);
    int16_t (*insert_txlog)(WORD, const FaxJobRecord*);
    int16_t (*insert_rxlog)(WORD, const FaxJobRecord*);
    int16_t (*delete_txlog)(WORD, WORD);
    int16_t (*delete_rxlog)(WORD);
    PhoneBookResult (*create_book)(LPCSTR);
    int16_t (*import_dbase)(LPCSTR, LPCSTR, PhoneBookTypeId, HGLOBAL);
};
Services& services();
void reset_services();

enum class Generation { Structured, WindowsText, DosText };
enum class LogKind { Transmit, Receive };

// The earlier installation's directories, each a full DOS path ending in a backslash.
struct OldDirs {
    std::string program, transmit, receive;
};

struct OldPage {
    std::string path;  // full DOS path
    int16_t type = -1; // FaxFileType; -1: cannot be converted
};

struct OldEntry {
    FaxJobRecord record{}; // JOB 0: numbered when written (text logs)
    bool make_doc = false;
    std::string label, correspond;
    std::vector<OldPage> pages;
};

struct OldLog {
    LogKind kind = LogKind::Transmit;
    std::string file; // the file read, for the messages
    WORD total = 0;   // entries the index announces
    WORD highest = 0; // highest log number read
    std::vector<OldEntry> entries;
};

// Why a log is refused: where in which file, and what is wrong.
struct Fault {
    std::string file, where, what;
    std::string text() const;
};

enum class ReadResult { Ok, Missing, Refused };

// Reading only; nothing is opened for writing.
ReadResult read_structured_log(const OldDirs& dirs, LogKind kind, OldLog& out, Fault& fault);
ReadResult read_text_log(const OldDirs& dirs, Generation g, LogKind kind, OldLog& out,
                         Fault& fault);

// Writes every entry, or, when a call fails, takes back what it wrote and says why.
bool write_log(const OldLog& log, HWND owner, Fault& fault);

// Pieces with rules of their own.
WORD status_of_text(Generation g, LogKind kind, const std::string& status);
int16_t page_type_of(const std::string& path);
bool parse_number16(const std::string& text, long& value);

} // namespace kestro::migrate
