// KSCOMUI in the desktop's module registry.
#include "kscomui.h"
#include "task.h"

namespace {

// Registers KSCOMUI during static initialization, so that LoadLibrary can find it later. The start
// hook stores the instance the builders need, and KSGRID, on which the tables depend, is named as
// an import.
struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSCOMUI";
        b.file = "KSCOMUI.DLL";
        b.start = KSCOMUILIBMAIN;
        b.exit = KSCOMUIWEP;
        b.imports = {"KSGRID"};
        b.description = "Table and control-row builders";
        b.exports = {
            {"CREATETABLE", 0, reinterpret_cast<FARPROC>(&CREATETABLE)},
            {"CREATEROWCOLUMN", 0, reinterpret_cast<FARPROC>(&CREATEROWCOLUMN)},
            {"WEP", 0, reinterpret_cast<FARPROC>(&KSCOMUIWEP)},
        };
        kestro::modules::register_builtin(b);
    }
};

const Registrar registrar;

} // namespace
