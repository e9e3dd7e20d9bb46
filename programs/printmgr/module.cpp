// KSPRINTR in the desktop's module registry.
#include "printmgr.h"
#include "task.h"

namespace {

// The constructor of one static object describes the program and hands the finished description to
// the registry during static initialization, so nothing has to call it.
struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSPRINTR";
        b.file = "KSPRINTR.EXE";
        b.win_main = KSPRINTRWINMAIN;
        b.imports = {"KSCORE", "KSDOCDB", "KSIMGIO", "KSPRTDOC",
                     "KSGRID", "KSCOMUI", "KSJOBS",  "KSDIALOG"};
        b.description = "Print Fax";
        // The table callback is exported under a shorter name than its function has.
        b.exports = {
            {"RXLOGMANAGERWNDPROC", 0, reinterpret_cast<FARPROC>(&RXLOGMANAGERWNDPROC)},
            {"TABLECALLBACK", 0, reinterpret_cast<FARPROC>(&PRINTMGRTABLECALLBACK)},
        };
        kestro::modules::register_builtin(std::move(b));
    }
} registrar;

} // namespace
