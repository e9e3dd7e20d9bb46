// The dBASE engine: .dbf tables with .mdx production indexes, reached through the classic
// database kit calls (D4..., F4..., I4..., E4..., T4..., A4...). Records are 1-based.
//
// Paths are DOS paths (C:\KESTRO\DOC\FAXDOC); a table name without extension gets ".dbf",
// an index name ".mdx". A null index name means the production index (the table's base name).
//
// Every handle on one file shares its rows and keys. A changed row is written when the cursor
// moves, at D4UNLOCK_ALL and at D4CLOSE; new rows at D4APPEND. Index files are written whole at
// I4CLOSE/D4CLOSE, D4UNLOCK_ALL, I4CREATE and D4PACK. While a call reads or writes the table file
// it holds a POSIX write lock on the whole file. Errors are reported on stderr unless errOff or
// the matching err... switch is 0; the result is the same either way.
#pragma once

#include "win16.h"

// Results. Non-negative values are outcomes, negative ones are errors.
enum : int {
    r4success = 0,
    r4found = 1, // D4SEEK found the key (also returned as 0 by D4SEEK, as the kit does)
    r4after = 2, // D4SEEK: not found, positioned on the next greater key
    r4eof = 3,   // end of file or of the tag
    r4bof = 4,   // skipped before the first row
    r4entry = 5, // record number out of range
    r4descending = 10,
    r4unique = 20,
    r4uniqueContinue = 25,
    r4locked = 50,   // the table is locked by another program
    r4noCreate = 60, // the file exists and safety is on
    r4noOpen = 70,   // the file does not exist or cannot be opened
    r4noTag = 80,

    e4close = -10,
    e4create = -20,
    e4lock = -50,
    e4open = -60,
    e4read = -70,
    e4remove = -80,
    e4rename = -90,
    e4seek = -100,
    e4write = -120,
    e4data = -200,      // malformed table file
    e4fieldName = -210, // unknown field name
    e4fieldType = -220,
    e4recordLen = -230,
    e4append = -240,
    e4entry = -250,
    e4index = -260,   // malformed index file
    e4tagName = -270, // unknown tag name
    e4unique = -280,
    e4tagInfo = -290,
    e4expr = -400, // key or filter expression we cannot evaluate
    e4info = -910, // call not valid in this state
    e4memory = -920,
    e4parm = -930, // bad argument
};

// CODE4::lockAttempts: try once, or wait until the lock is granted.
enum : int { WAIT4EVER = -1 };

// The kit settings. D4INIT fills the defaults; callers change fields before opening tables.
// A CODE4 holds no open objects and may be copied; tables opened on it keep a pointer to it,
// so it must stay where it is while they are open.
struct CODE4 {
    int16_t autoOpen;     // D4OPEN also opens the production index when the header flags one (1)
    int16_t safety;       // D4CREATE/I4CREATE refuse to overwrite an existing file (1)
    int16_t readLock;     // rows are read under a lock (1); kept for callers, the calls lock anyway
    int16_t lockAttempts; // tries for a lock held by another program, or WAIT4EVER (WAIT4EVER)
    int16_t errOff;       // no error reports at all (0)
    int16_t errOpen;      // report files that cannot be opened (1)
    int16_t errCreate;    // report files that cannot be created (1)
    int16_t errFieldName; // report unknown field names (1)
    int16_t errTagName;   // report unknown tag names (1)
    int16_t errGo;        // report record numbers out of range (1)
    int16_t errSkip;      // report skips without a current row (1)
    int16_t errExpr;      // report expressions that cannot be evaluated (1)
    int16_t errorCode;    // last error or failure result (0 none)
    int16_t reserved;
    uint32_t initialized; // set by D4INIT
};
static_assert(sizeof(CODE4) == 32);

// Opaque handles.
struct DATA4;
struct FIELD4;
struct INDEX4;
struct TAG4;
struct EXPR4;

// Field list of D4CREATE, ended by an entry with a null name. type is 'C', 'N', 'F', 'L', 'D', 'M'.
struct FIELD4INFO {
    const char* name;
    int16_t type;
    uint16_t len;
    uint16_t dec;
};

// Tag list of D4CREATE/I4CREATE, ended by an entry with a null name.
// unique: 0, r4unique, r4uniqueContinue or e4unique (a unique tag keeps the first row of a key);
// descending: 0 or r4descending.
struct TAG4INFO {
    const char* name;
    const char* expression;
    const char* filter; // null or empty: no filter
    int16_t unique;
    uint16_t descending;
};

// Settings and tables.
EXPORT int D4INIT(CODE4* code);
EXPORT DATA4* D4OPEN(CODE4* code, const char* name);
EXPORT DATA4* D4CREATE(CODE4* code, const char* name, const FIELD4INFO* fields,
                       const TAG4INFO* tags);
EXPORT int D4CLOSE(DATA4* data);

// Indexes and tags.
EXPORT INDEX4* I4OPEN(DATA4* data, const char* name);
EXPORT INDEX4* I4CREATE(DATA4* data, const char* name, const TAG4INFO* tags);
EXPORT int I4CLOSE(INDEX4* index);
EXPORT TAG4* D4TAG(DATA4* data, const char* name);
EXPORT void D4TAG_SELECT(DATA4* data, TAG4* tag); // null: record number order
EXPORT TAG4* D4TAG_NEXT(DATA4* data, TAG4* tag);  // null: the first tag; null after the last
EXPORT const char* T4ALIAS(TAG4* tag);
EXPORT EXPR4* T4EXPR(TAG4* tag);
EXPORT EXPR4* T4FILTER(TAG4* tag);  // null when the tag has no filter
EXPORT int T4UNIQUE(TAG4* tag);     // 0 or r4uniqueContinue
EXPORT int T4DESCENDING(TAG4* tag); // 0 or r4descending
EXPORT const char* E4SOURCE(EXPR4* expr);

// Positioning, in the selected tag's order or in record order.
EXPORT int D4TOP(DATA4* data);
EXPORT int D4SKIP(DATA4* data, LONG n);
EXPORT int D4GO(DATA4* data, LONG record);
EXPORT int D4SEEK(DATA4* data, const char* key); // 0 found, r4after, r4eof
EXPORT int D4EOF(DATA4* data);
EXPORT LONG D4RECCOUNT(DATA4* data); // rows marked deleted included
EXPORT LONG D4RECNO(DATA4* data);    // 0 when no row is current, count + 1 at end of file

// Rows.
EXPORT int D4DELETED(DATA4* data);
EXPORT void D4DELETE(DATA4* data);
EXPORT void D4RECALL(DATA4* data);
// Starts a new row: a blank, undeleted record buffer (use_memo_entries is ignored).
EXPORT int D4APPEND_START(DATA4* data, int use_memo_entries);
EXPORT int D4APPEND(DATA4* data);
EXPORT int D4PACK(DATA4* data); // removes deleted rows, writes a new file, rebuilds open indexes
// Writes the changed row, brings the index files up to date and releases locks.
EXPORT int D4UNLOCK_ALL(DATA4* data);

// Fields (numbered from 1).
EXPORT FIELD4* D4FIELD(DATA4* data, const char* name);
EXPORT int D4FIELD_NUMBER(DATA4* data, const char* name); // -1 when missing
EXPORT FIELD4* D4FIELD_J(DATA4* data, int j);
EXPORT int D4NUM_FIELDS(DATA4* data);
EXPORT const char* F4NAME(FIELD4* field);
EXPORT int F4TYPE(FIELD4* field);
EXPORT int F4LEN(FIELD4* field);
EXPORT int F4DECIMALS(FIELD4* field);
// The field's whole content, blanks kept, zero-terminated; valid until the next F4STR of the field.
EXPORT char* F4STR(FIELD4* field);
// Copies the text into the field, cut to or blank-padded on the right to its width.
EXPORT void F4ASSIGN(FIELD4* field, const char* text);
EXPORT int F4INT(FIELD4* field);
EXPORT LONG F4LONG(FIELD4* field);
EXPORT int F4TRUE(FIELD4* field); // 1 for T, t, Y, y

// Today as "CCYYMMDD" and the time as "HH:MM:SS" (9 bytes each with the terminator); return 0.
EXPORT int A4TODAY(char* date);
EXPORT int A4TIME_NOW(char* time);
