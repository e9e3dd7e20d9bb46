// The add-in's entries: registration, the " Kestro" menu, and sending the current sheet through
// the fax printer driver.
#include "ksexcel.h"

#include "kernel.h"
#include "pool.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ksexcel {
namespace {

// A counted text: the length byte, then at most 255 characters.
std::string counted(std::string_view text) {
    // One byte holds the length, so a text of 300 characters is cut to its first 255.
    const size_t n = std::min<size_t>(text.size(), 255);
    std::string s(1, char(static_cast<unsigned char>(n)));
    s.append(text.substr(0, n));
    return s;
}

// Texts written with a leading blank that the start replaces by the length of the rest.
std::string from_blank(std::string_view text) {
    // " A" becomes the bytes 1, 'A'; a lone blank becomes a single zero byte, the empty counted
    // text.
    return counted(text.empty() ? text : text.substr(1));
}

// Each row of reg follows the argument order of xlfRegister after the file name: procedure, type,
// function name, argument names, macro type, category, shortcut. Row 0 of menu is the menu's
// title, the other two are its commands.
struct Texts {
    std::array<std::array<std::string, 7>, 2> reg;
    std::array<std::array<std::string, 5>, 3> menu;
    std::string menu_name, before, toolbar, loaded, removed, manager;
    Texts() {
        const char* const r[2][7] = {
            {" fKestroSend", " A", " fKestroSend", " ", " 2", " Kestro Add-In", " b"},
            {" fKestroRemove", " A", " fKestroRemove", " ", " 2", " Kestro Add-In", " r"}};
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 7; ++k)
                reg[size_t(i)][size_t(k)] = from_blank(r[i][k]);
        const char* const m[3][5] = {
            {" &Kestro", " ", " ", " The Kestro Pro XLL Add-In", " "},
            {" &Send", " fKestroSend", " ", " Send out current sheet as a fax", " "},
            {" &Remove", " fKestroRemove", " ", " Remove the Kestro Pro XLL add-in Menu", " "}};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 5; ++k)
                menu[size_t(i)][size_t(k)] = from_blank(m[i][k]);
        menu_name = from_blank(" Kestro");
        before = from_blank(" Help");
        toolbar = from_blank(" KestroTool");
        loaded = from_blank(" KSEXCEL.XLL has been loaded!");
        removed = from_blank(" KSEXCEL.XLL has been removed!");
        manager = from_blank(" Kestro Manager");
    }
};
// Built on the first call and kept from then on. Records point straight into these strings, so
// they must not move or change while the host can read them.
const Texts& texts() {
    static const Texts t;
    return t;
}

// One call to the host with records of the pool, which is emptied after it.
int call(int fn, XLOPER* result, std::vector<XLOPER*> args) {
    const int rc = Excel4v(fn, result, int(args.size()), args.data());
    release();
    return rc;
}

void free_result(XLOPER* x) {
    call(xlFree, nullptr, {x});
}

// The two ownership bits may be set beside the type, so they are masked out before comparing.
bool is_error(const XLOPER& x) {
    return (x.xltype & ~(xlbitXLFree | xlbitDLLFree)) == xltypeErr;
}

XLOPER file_name() {
    XLOPER name{};
    call(xlGetName, &name, {});
    return name;
}

std::vector<XLOPER*> registration(const XLOPER& file, int row) {
    std::vector<XLOPER*> args{record()};
    *args[0] = file;
    // The copy shares the name's text with the caller's record. Clearing the ownership bits leaves
    // that record as the one owner, which the caller frees after its last use.
    args[0]->xltype &= WORD(~(xlbitXLFree | xlbitDLLFree));
    for (const std::string& s : texts().reg[size_t(row)])
        args.push_back(str(s));
    return args;
}

bool menu_present() {
    XLOPER bar{};
    // Asks for the position of the menu on bar 1; an error result means it is not there.
    call(xlfGetBar, &bar, {integer(1), str(texts().menu_name), integer(0)});
    const bool present = !is_error(bar);
    free_result(&bar);
    return present;
}

// Results returned by pointer must outlive the function. XLAUTOREGISTER and XLADDINMANAGERINFO
// share this record, so a call to either overwrites the result of the one before.
XLOPER g_result;
XLOPER g_menu_cells[15];

} // namespace
} // namespace ksexcel

using namespace ksexcel;

EXPORT int16_t XLAUTOOPEN(void) {
    XLOPER file = file_name();
    for (int row = 0; row < 2; ++row) {
        XLOPER id{};
        call(xlfRegister, &id, registration(file, row));
    }
    if (!menu_present()) {
        // The 15 cells are the 3 by 5 table row by row: i = 7 is row 1, column 2. They are static,
        // outside the pool, and only the record describing the table comes from it.
        for (int i = 0; i < 15; ++i) {
            g_menu_cells[i] = XLOPER{};
            g_menu_cells[i].val.str = reinterpret_cast<unsigned char*>(
                const_cast<char*>(texts().menu[size_t(i / 5)][size_t(i % 5)].data()));
            g_menu_cells[i].xltype = xltypeStr;
        }
        XLOPER* table = record();
        table->val.array = {g_menu_cells, 3, 5};
        table->xltype = xltypeMulti;
        XLOPER added{};
        // The table was taken from the pool earlier but is still valid, since the release comes
        // after the host has returned.
        call(xlfAddMenu, &added, {number(1), table, str(texts().before)});
        free_result(&added);
    }
    free_result(&file);
    return 1;
}

EXPORT int16_t XLAUTOCLOSE(void) {
    for (int row = 0; row < 2; ++row)
        call(xlfSetName, nullptr, {str(texts().reg[size_t(row)][2])});
    if (menu_present()) call(xlfDeleteMenu, nullptr, {number(1), str(texts().menu_name)});
    XLOPER tool{};
    call(xlfGetToolbar, &tool, {integer(1), str(texts().toolbar)});
    // The toolbar is deleted only if the host knows it; an error record holds no memory to free.
    if (!is_error(tool)) {
        call(xlfDeleteToolbar, nullptr, {str(texts().toolbar)});
        free_result(&tool);
    }
    return 1;
}

EXPORT XLOPER* XLAUTOREGISTER(XLOPER* name) {
    // The #VALUE! error is set first, so a bad argument and an unknown name both return it without
    // further work.
    g_result = XLOPER{};
    g_result.val.err = xlerrValue;
    g_result.xltype = xltypeErr;
    if (!name || (name->xltype & ~(xlbitXLFree | xlbitDLLFree)) != xltypeStr || !name->val.str)
        return &g_result;
    const std::string wanted = kestro::xll::text_of(*name);
    for (int row = 0; row < 2; ++row) {
        const std::string& proc = texts().reg[size_t(row)][0];
        const std::string_view p(proc.data() + 1, proc.size() - 1);
        // Comparing the sizes first rules out longer and shorter names; the comparison of the text
        // ignores case, so "FKESTROSEND" finds "fKestroSend".
        if (p.size() != wanted.size() || lstrcmpi(std::string(p).c_str(), wanted.c_str()) != 0)
            continue;
        XLOPER file = file_name();
        call(xlfRegister, &g_result, registration(file, row));
        free_result(&file);
        break;
    }
    return &g_result;
}

EXPORT int16_t XLAUTOADD(void) {
    call(xlcAlert, nullptr, {str(texts().loaded), integer(2)});
    return 1;
}

EXPORT int16_t XLAUTOREMOVE(void) {
    call(xlcAlert, nullptr, {str(texts().removed), integer(2)});
    return 1;
}

EXPORT XLOPER* XLADDINMANAGERINFO(XLOPER* action) {
    g_result = XLOPER{};
    XLOPER as_int{};
    // Coercion lets 1, 1.0 and the text "1" all ask for the name. A null action skips the host and
    // takes the error branch.
    const int rc = action ? call(xlCoerce, &as_int, {action, integer(xltypeInt)}) : xlretFailed;
    if (rc == xlretSuccess && as_int.xltype == xltypeInt && as_int.val.w == 1) {
        g_result.val.str =
            reinterpret_cast<unsigned char*>(const_cast<char*>(texts().manager.data()));
        g_result.xltype = xltypeStr;
    } else {
        g_result.val.err = xlerrValue;
        g_result.xltype = xltypeErr;
    }
    return &g_result;
}

EXPORT int16_t FKESTROSEND(void) {
    char device[81] = "", driver[81] = "";
    GetProfileString("windows", "device", "", device, sizeof device);
    std::string restore;
    if (device[0]) {
        // The device line is name, driver, port, but the printer setup wants name and port:
        // "Laser,HPPCL,LPT1:" gives "Laser on LPT1:".
        const std::string d = device;
        const size_t first = d.find(','), second = first == std::string::npos
                                                       ? std::string::npos
                                                       : d.find(',', first + 1);
        const std::string name = d.substr(0, first);
        const std::string port = second == std::string::npos ? "" : d.substr(second + 1);
        restore = counted(name + " on " + port);
    }
    GetProfileString("devices", "Kestro Pro Driver", "", driver, sizeof driver);
    // Without an entry for the fax driver the function ends here, before the current printer has
    // been touched.
    if (!driver[0]) return 0;
    const std::string e = driver;
    const size_t comma = e.find(',');
    // The entry is driver, port, so "KSPRO,FAX:" gives "Kestro Pro Driver on FAX:".
    const std::string fax =
        counted("Kestro Pro Driver on " + (comma == std::string::npos ? "" : e.substr(comma + 1)));
    XLOPER done{};
    call(xlcPrinterSetup, &done, {str(fax)});
    XLOPER printed{};
    // Printing waits for a confirmed switch; otherwise the sheet would come out on the user's own
    // printer.
    if (done.xltype == xltypeBool && done.val.xbool)
        call(xlcPrint, &printed,
             {integer(1), missing(), missing(), integer(1), boolean(false), boolean(false),
              integer(1)});
    // Excel's printer goes back whether the sheet was printed or not.
    if (!restore.empty()) call(xlcPrinterSetup, nullptr, {str(restore)});
    // If printing was skipped, the record is still zeroed, its type is not Boolean, and the result
    // is 0.
    return printed.xltype == xltypeBool && printed.val.xbool ? 1 : 0;
}

EXPORT int16_t FKESTROREMOVE(void) {
    XLOPER file = file_name();
    for (int row = 0; row < 2; ++row) {
        XLOPER* name = record();
        *name = file;
        name->xltype &= WORD(~(xlbitXLFree | xlbitDLLFree));
        XLOPER id{};
        call(xlfRegisterId, &id, {name, str(texts().reg[size_t(row)][0])});
        // Only a function for which the host returns an id is unregistered. The names, menu and
        // toolbar are left to XLAUTOCLOSE at the end.
        if (!is_error(id)) call(xlfUnregister, nullptr, {&id});
    }
    free_result(&file);
    return XLAUTOCLOSE();
}
