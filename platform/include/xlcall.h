// The spreadsheet add-in interface: value records (XLOPER) and the two calls an add-in makes to
// its host, Excel4 (arguments listed) and Excel4v (arguments as an array). platform/xll is the
// host: it keeps the registrations, menus and tool bars, and prints the current sheet.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "win16.h"

#pragma pack(push, 1)
struct XLOPER;
struct XLMULTI {
    XLOPER* lparray;
    WORD rows;
    WORD columns;
};
// The value is pointer-sized here: a multi needs its array pointer and its size.
struct XLOPER {
    union {
        double num;
        unsigned char* str; // counted: the first byte is the length
        WORD xbool;
        WORD err;
        int16_t w;
        XLMULTI array;
        DWORD sheet;
    } val;
    WORD xltype;
};
#pragma pack(pop)
static_assert(sizeof(XLOPER) == 14 && offsetof(XLOPER, xltype) == 12);

constexpr WORD xltypeNum = 0x0001, xltypeStr = 0x0002, xltypeBool = 0x0004, xltypeRef = 0x0008,
               xltypeErr = 0x0010, xltypeFlow = 0x0020, xltypeMulti = 0x0040,
               xltypeMissing = 0x0080, xltypeNil = 0x0100, xltypeSRef = 0x0400, xltypeInt = 0x0800;
constexpr WORD xlbitXLFree = 0x1000, xlbitDLLFree = 0x4000;
constexpr WORD xlerrValue = 15;

// Results of the calls.
constexpr int xlretSuccess = 0, xlretAbort = 1, xlretInvXlfn = 2, xlretInvCount = 4,
              xlretInvXloper = 8, xlretFailed = 32;

// Function numbers the host answers.
constexpr int xlFree = 0x4000, xlCoerce = 0x4002, xlSheetId = 0x4004, xlGetName = 0x4009;
constexpr int xlfSetName = 88, xlfRegister = 149, xlfAddMenu = 152, xlfDeleteMenu = 158,
              xlfGetBar = 182, xlfUnregister = 201, xlfDeleteToolbar = 254, xlfGetToolbar = 258,
              xlfRegisterId = 267;
constexpr int xlcAlert = 0x8076, xlcPrinterSetup = 0x8009, xlcPrint = 0x9008;

EXPORT int Excel4(int function, XLOPER* result, int count, ...);
EXPORT int Excel4v(int function, XLOPER* result, int count, XLOPER** args);

namespace kestro::xll {

// What the host keeps of an add-in, in its settings file between sessions.
struct Registration {
    std::string procedure, type, function, category, shortcut;
    int macro_type = 0;
    double id = 0;
};
struct Menu {
    std::string name;
    std::vector<std::vector<std::string>> items; // rows of item text, command, ..., help
};
struct Model {
    std::vector<Registration> registered;
    std::vector<std::string> names; // defined names (the command texts)
    std::vector<Menu> bar1;         // menus added to the worksheet menu bar, in order
    std::vector<std::string> toolbars;
    std::vector<std::string> alerts;
};

// One add-in session: the add-in file, the sheet Print works on, and the host's model read from
// and written back to settings (a profile file, DOS path).
struct Session {
    std::string addin_path; // as the add-in's own name (xlGetName)
    std::string sheet_file, sheet_name;
    std::string settings;
    // Prints the current sheet on the current device ([windows] device); true when printed.
    std::function<bool(const Session&)> print;
};
void begin(Session s);
void end();
Model& model();
const Session& session();
// Reads and writes the model in the session's settings file.
void load_model();
void save_model();
// Counted string of an XLOPER, or "" when it is not a valid one.
std::string text_of(const XLOPER& x);

} // namespace kestro::xll
