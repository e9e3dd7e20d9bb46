// KSHELP in the desktop's module registry.
#include <kshelp.h>
#include <task.h>

namespace {

// Constructing the single registrar object below adds the module to the registry during static
// initialisation, so no other code has to call a registration function.
struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSHELP";
        b.file = "KSHELP.DLL";
        // KSHELPLIBMAIN stores the instance that REGISTERHELP later hands to SetWindowsHookEx, and
        // KSHELPWEP removes a hook that is still registered at exit.
        b.start = KSHELPLIBMAIN;
        b.exit = KSHELPWEP;
        b.imports = {"KSCORE"};
        b.description = "F1 help hook";
        b.exports = {
            {"KSHELPLIBMAIN", 0, reinterpret_cast<FARPROC>(&KSHELPLIBMAIN)},
            {"KSHELPWEP", 0, reinterpret_cast<FARPROC>(&KSHELPWEP)},
            {"REGISTERHELP", 0, reinterpret_cast<FARPROC>(&REGISTERHELP)},
            {"UNREGISTERHELP", 0, reinterpret_cast<FARPROC>(&UNREGISTERHELP)},
            {"HELPMESSAGEFILTERHOOK", 0, reinterpret_cast<FARPROC>(&HELPMESSAGEFILTERHOOK)},
        };
        kestro::modules::register_builtin(b);
    }
};

const Registrar registrar;

} // namespace
