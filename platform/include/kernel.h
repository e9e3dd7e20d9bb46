// Kernel services of the classic desktop API: files, memory, strings, profiles, time.
// Functions keep their classic names and meanings; C++ helpers for other platform modules
// are in namespace kestro::dos and kestro::ansi below.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win16.h"

// ---- Files ----------------------------------------------------------------------------------
// HFILE values come from the platform's one 16-bit handle space, so a stale file handle is
// never mistaken for another object. HFILE_ERROR is 0xFFFF, a value that space never hands
// out; compare results against HFILE_ERROR (not against a negative int).
#define HFILE_ERROR ((HFILE)0xFFFF)

// Access modes of _lopen (the OF_SHARE_* flags may be added).
inline constexpr int READ = 0;
inline constexpr int WRITE = 1;
inline constexpr int READ_WRITE = 2;

#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040
#define OF_PARSE 0x0100
#define OF_DELETE 0x0200
#define OF_VERIFY 0x0400
#define OF_CANCEL 0x0800
#define OF_CREATE 0x1000
#define OF_PROMPT 0x2000
#define OF_EXIST 0x4000
#define OF_REOPEN 0x8000

#define OFS_MAXPATHNAME 128

#pragma pack(push, 1)
struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    BYTE reserved[4]; // DOS date (low word) and time of the file, for OF_VERIFY
    char szPathName[OFS_MAXPATHNAME];
};
#pragma pack(pop)
static_assert(sizeof(OFSTRUCT) == 136);
typedef OFSTRUCT* LPOFSTRUCT;

#define TF_FORCEDRIVE 0x80

EXPORT HFILE _lopen(LPCSTR path, int mode);
EXPORT HFILE _lcreat(LPCSTR path, int attribute);
EXPORT UINT _lread(HFILE file, LPVOID buffer, UINT count);
EXPORT UINT _lwrite(HFILE file, LPCVOID buffer, UINT count); // count 0 sets the file's end
EXPORT LONG _hread(HFILE file, LPVOID buffer, LONG count);
EXPORT LONG _hwrite(HFILE file, LPCVOID buffer, LONG count);
EXPORT LONG _llseek(HFILE file, LONG offset, int origin);
EXPORT HFILE _lclose(HFILE file);
// A bare name that does not exist in the current directory is looked for in the Windows and
// the system directory. OF_PROMPT and OF_CANCEL are ignored: there is no disk to insert.
EXPORT HFILE OpenFile(LPCSTR path, LPOFSTRUCT of, UINT style);
// Names "~PPPnnnn.TMP" in the directory of host setting TEMP (a DOS path, default
// C:\WINDOWS\TEMP, made on first use), or with TF_FORCEDRIVE in the root of that drive.
// unique 0: a free number is chosen and the file created; otherwise the name is only built.
EXPORT UINT GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR temp_file);
EXPORT BYTE GetTempDrive(char drive);
EXPORT UINT GetWindowsDirectory(LPSTR buffer, UINT size);
EXPORT UINT GetSystemDirectory(LPSTR buffer, UINT size);

// ---- Memory ---------------------------------------------------------------------------------
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_NOT_BANKED 0x1000
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GMEM_NOTIFY 0x4000
#define GMEM_LOWER GMEM_NOT_BANKED
#define GMEM_DISCARDED 0x4000
#define GMEM_LOCKCOUNT 0x00FF
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_NOCOMPACT 0x0010
#define LMEM_NODISCARD 0x0020
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LMEM_DISCARDABLE 0x0F00
#define LMEM_DISCARDED 0x4000
#define LMEM_LOCKCOUNT 0x00FF
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

EXPORT HGLOBAL GlobalAlloc(UINT flags, DWORD size);
EXPORT HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD size, UINT flags);
EXPORT HGLOBAL GlobalFree(HGLOBAL mem); // 0 on success, else mem
EXPORT LPVOID GlobalLock(HGLOBAL mem);
EXPORT BOOL GlobalUnlock(HGLOBAL mem); // nonzero while still locked
EXPORT DWORD GlobalSize(HGLOBAL mem);
EXPORT UINT GlobalFlags(HGLOBAL mem);
EXPORT HGLOBAL GlobalDiscard(HGLOBAL mem);
// Pointers are flat here, so GlobalHandle takes a pointer into a block (not a selector) and
// returns its handle in both words, as the classic result carries handle and selector.
EXPORT DWORD GlobalHandle(LPCVOID pointer);
inline HGLOBAL GlobalPtrHandle(LPCVOID p) {
    return LOWORD(GlobalHandle(p));
}
EXPORT DWORD GetFreeSpace(UINT flags);
// A library entry unlocks its data segment; here a no-op kept for the entries' sake.
EXPORT void UnlockData(int dummy);

EXPORT HLOCAL LocalAlloc(UINT flags, UINT size);
EXPORT HLOCAL LocalReAlloc(HLOCAL mem, UINT size, UINT flags);
EXPORT HLOCAL LocalFree(HLOCAL mem);
EXPORT LPSTR LocalLock(HLOCAL mem);
EXPORT BOOL LocalUnlock(HLOCAL mem);
EXPORT UINT LocalSize(HLOCAL mem);
EXPORT UINT LocalFlags(HLOCAL mem);
EXPORT HLOCAL LocalHandle(LPCVOID pointer);

// ---- Strings --------------------------------------------------------------------------------
EXPORT LPSTR lstrcpy(LPSTR dest, LPCSTR src);
EXPORT LPSTR lstrcpyn(LPSTR dest, LPCSTR src, int max); // max counts the terminating zero
EXPORT LPSTR lstrcat(LPSTR dest, LPCSTR src);
EXPORT int lstrlen(LPCSTR s);
EXPORT int lstrcmp(LPCSTR a, LPCSTR b);
EXPORT int lstrcmpi(LPCSTR a, LPCSTR b);

// The string form converts in place and returns its argument. A pointer whose high word is
// zero is a single character in the low byte; the converted character is returned the same way.
EXPORT LPSTR AnsiUpper(LPSTR s);
EXPORT LPSTR AnsiLower(LPSTR s);
EXPORT UINT AnsiUpperBuff(LPSTR s, UINT length); // length 0 converts nothing
EXPORT UINT AnsiLowerBuff(LPSTR s, UINT length);
EXPORT LPSTR AnsiNext(LPCSTR s);
EXPORT LPSTR AnsiPrev(LPCSTR start, LPCSTR s);
EXPORT BOOL IsCharAlpha(char c);
EXPORT BOOL IsCharAlphaNumeric(char c);
EXPORT BOOL IsCharUpper(char c);
EXPORT BOOL IsCharLower(char c);

// Output is cut at 1024 bytes including the terminating zero; returns the characters stored.
// wvsprintf takes a va_list: the arguments are host-sized, not a block of pushed words.
EXPORT int wsprintf(LPSTR out, LPCSTR format, ...);
EXPORT int wvsprintf(LPSTR out, LPCSTR format, va_list args);

// ---- Profiles -------------------------------------------------------------------------------
// Sections and keys compare ignoring case. A NULL section lists the section names, a NULL key
// the keys of the section, each name ending in a zero and the list in one more (too small a
// buffer: the last name is cut, the result is size - 2). A value is cut to size - 1 and the
// result is its length; a missing key gives the default, an empty one gives "". Writing with a
// NULL key deletes the section, with a NULL value the key; comments, order and line ends stay.
// A bare file name is in the Windows directory. The new file replaces the old one only once it
// is complete. Names or values with line breaks, a key with '=' and a section with ']' are
// refused (FALSE), since they would write other entries than the caller named.
// GetPrivateProfileInt: optional sign and decimal digits, 16 bits; an empty value gives 0.
EXPORT int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, int size);
EXPORT UINT GetProfileInt(LPCSTR section, LPCSTR key, int def);
EXPORT BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value);
EXPORT int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, int size,
                                   LPCSTR file);
EXPORT UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int def, LPCSTR file);
EXPORT BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

// ---- Resources ----------------------------------------------------------------------------
// The string of that id in the instance's module (see kestro/resources.h); at most max - 1
// characters and a zero; returns the characters copied, 0 when there is none.
EXPORT int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int max);

// ---- Time -----------------------------------------------------------------------------------
EXPORT DWORD GetTickCount();
EXPORT DWORD GetCurrentTime();

#pragma pack(push, 1)
struct dosdate_t {
    BYTE day;       // 1-31
    BYTE month;     // 1-12
    WORD year;      // 1980-2107
    BYTE dayofweek; // 0 = Sunday
};
struct dostime_t {
    BYTE hour, minute, second, hsecond;
};
struct diskfree_t {
    WORD total_clusters, avail_clusters, sectors_per_cluster, bytes_per_sector;
};
#pragma pack(pop)
EXPORT void _dos_getdate(dosdate_t* date);
EXPORT void _dos_gettime(dostime_t* time);
// drive: 0 = current, 1 = A ...; returns 0 or the DOS error (15 invalid drive).
EXPORT unsigned _dos_getdiskfree(unsigned drive, diskfree_t* out);

// ---- C++ helpers for the platform layer -----------------------------------------------------
namespace kestro::dos {

// DOS error numbers the file functions report.
enum Error : int {
    kOk = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kInvalidDrive = 15,
    kNotSameDevice = 17,
    kNoMoreFiles = 18,
    kSharingViolation = 32,
    kFileExists = 80,
};

// The DOS error of the last failing file call of this thread (0 after a success).
int last_error();

// Current drive (0 = A) and the current directory of a drive (0-25, or -1 for the current
// one): without drive and leading backslash, upper case, as DOS gives it.
int current_drive();
bool set_current_drive(int drive);
std::string current_dir(int drive = -1);
// The same with the DOS error: 15 for a drive that is not mapped.
int get_current_dir(int drive, std::string& out);
// Changes the current directory of the drive the path names (as DOS does, the current drive
// stays); 0 or the DOS error.
int set_current_dir(std::string_view dos_path);

// The full DOS form of a path ("C:\DIR\NAME.EXT", upper case) without touching the disk.
int full_path(std::string_view dos_path, std::string& out);

int delete_file(std::string_view dos_path);
int rename_file(std::string_view from, std::string_view to); // same drive only
// As rename_file, but an existing file `to` is replaced in one step (same drive only).
int replace_file(std::string_view from, std::string_view to);
// Writes the open file's data through to the disk.
int commit_file(HFILE file);
int make_dir(std::string_view dos_path);
int remove_dir(std::string_view dos_path);
bool file_exists(std::string_view dos_path);

// Drives that are mapped (0 = A).
std::vector<int> drives();
// Free and total bytes on a drive (0 = current, 1 = A ...); 0 or error.
int disk_space(int drive, uint64_t& free_bytes, uint64_t& total_bytes);

// DOS attributes.
enum Attr : uint8_t {
    kReadOnly = 0x01,
    kHidden = 0x02,
    kSystem = 0x04,
    kDirectory = 0x10,
    kArchive = 0x20,
};

struct DirEntry {
    std::string name; // upper case, as DOS lists it
    uint8_t attrib = 0;
    uint32_t size = 0;
    uint16_t date = 0; // DOS packed
    uint16_t time = 0;
};

// Lists a directory with a DOS wildcard pattern ("C:\DOC\*.TIF", "*.*", "DIR\A?C.*"), matched
// field by field on name and extension as DOS does ("*" alone matches names without an
// extension). Ordinary files are always listed; hidden, system and directory entries only when
// attribs asks for them ("." and ".." in a subdirectory count as directories). Sorted by name.
int find_files(std::string_view pattern, uint8_t attribs, std::vector<DirEntry>& out);
bool wildcard_match(std::string_view pattern, std::string_view name);

// DOS packed dates and times: date = (year - 1980) << 9 | month << 5 | day,
// time = hour << 11 | minute << 5 | second / 2.
struct DateTime {
    uint16_t date = 0;
    uint16_t time = 0;
    uint8_t weekday = 0; // 0 = Sunday
    uint8_t hundredths = 0;
};
// Now, from the kernel clock (kestro::clock), in local time.
DateTime now();

} // namespace kestro::dos

namespace kestro::memory {

// The task scheduler tells memory which task is running, so that blocks can be released with
// their task; blocks allocated with no query set belong to no task.
void set_task_query(HTASK (*current_task)());
// Frees every global and local block the task allocated (shared ones included: a block
// handed to another program stays valid until its owner ends or frees it).
void free_owned_by(HTASK task);
// For tests: global allocations and growth fail while the bytes of all live global blocks
// would exceed `bytes` (0 lifts the cap); global_bytes() is that total.
void set_global_cap(DWORD bytes);
DWORD global_bytes();

} // namespace kestro::memory

namespace kestro::ansi {

// Character classes and case mapping of the Windows ANSI character set (code page 1252).
char upper(char c);
char lower(char c);
std::string upper(std::string_view s);
bool is_alpha(char c);
bool is_upper(char c);
bool is_lower(char c);
// lstrcmp / lstrcmpi order: <0, 0, >0.
int compare(std::string_view a, std::string_view b, bool ignore_case);

} // namespace kestro::ansi
