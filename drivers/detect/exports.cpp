// DETECT's entry, its detection call and its place in the module registry.
#include "internal.h"

#include <cas.h>
#include <kernel.h>
#include <task.h>

namespace detect {

namespace {
// Zero until start() stores the handle it is given. cas_installed() passes it to the open call
// through instance(), so start() has to run before that check.
HINSTANCE g_instance = 0;
} // namespace

HINSTANCE instance() {
    return g_instance;
}

} // namespace detect

using namespace detect;

EXPORT int16_t DETECTWEP(int16_t) {
    return 1;
}

namespace {

int start(HINSTANCE instance, LPSTR) {
    detect::g_instance = instance;
    // Until this runs the call set is empty and cas_installed() answers false. The cast to int16_t
    // matters: a 16-bit 0xFFFF becomes -1, the value cas_installed() compares with.
    detect::set_cas_calls(
        {CASOPEN, [](int16_t h) { return int16_t(CASGETINSTALLEDSTATE(h)); }, CASCLOSE});
    return 1;
}

struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "DETECT";
        b.file = "DETECT.DLL";
        b.start = start;
        // DETECTWEP ignores its argument, so narrowing the exit type loses nothing.
        b.exit = [](int type) -> int { return DETECTWEP(int16_t(type)); };
        b.imports = {"KSCORE"};
        b.description = "Modem detection";
        // The casts drop each function's signature, so a caller has to cast the address back to
        // the type declared in detect.h before calling it.
        b.exports = {
            {"WEP", 1, reinterpret_cast<FARPROC>(&DETECTWEP)},
            {"DETECTWEP", 0, reinterpret_cast<FARPROC>(&DETECTWEP)},
            {"DETECTMODEM", 10, reinterpret_cast<FARPROC>(&DETECTMODEM)},
            {"ENUMMODEMNAME", 12, reinterpret_cast<FARPROC>(&ENUMMODEMNAME)},
            {"WRITEMODEMPRIVATEINFO", 13, reinterpret_cast<FARPROC>(&WRITEMODEMPRIVATEINFO)},
            {"GETMODEMPROFILE", 14, reinterpret_cast<FARPROC>(&GETMODEMPROFILE)},
            {"DISPLAYMODEMINFO", 11, reinterpret_cast<FARPROC>(&DISPLAYMODEMINFO)},
            {"DETECTMODEMDLG", 15, reinterpret_cast<FARPROC>(&DETECTMODEMDLG)},
            {"SELECTMODEMDLG", 16, reinterpret_cast<FARPROC>(&SELECTMODEMDLG)},
            {"MODEMERRORDLG", 17, reinterpret_cast<FARPROC>(&MODEMERRORDLG)},
            {"MODEMINFODLG", 2, reinterpret_cast<FARPROC>(&MODEMINFODLG)},
            {"SAVEDETECTEDMODEM", 0, reinterpret_cast<FARPROC>(&SAVEDETECTEDMODEM)},
            {"DETECTPROBESTART", 0, reinterpret_cast<FARPROC>(&DETECTPROBESTART)},
            {"DETECTPROBETICK", 0, reinterpret_cast<FARPROC>(&DETECTPROBETICK)},
            {"DETECTPROBECANCEL", 0, reinterpret_cast<FARPROC>(&DETECTPROBECANCEL)},
            {"DETECTPROBESTEP", 0, reinterpret_cast<FARPROC>(&DETECTPROBESTEP)},
            {"DETECTPROBEFOUND", 0, reinterpret_cast<FARPROC>(&DETECTPROBEFOUND)},
            {"DETECTPROBEERROR", 0, reinterpret_cast<FARPROC>(&DETECTPROBEERROR)},
        };
        kestro::modules::register_builtin(b);
    }
};

// Constructing this object does the registration, during static initialization. Nothing refers to
// it by name, yet removing it would leave DETECT unregistered.
const Registrar registrar;

} // namespace
