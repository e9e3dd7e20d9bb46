// KSVIEWER in the desktop's module registry.
#include "task.h"
#include "thumbgrid.h"
#include "tools.h"
#include "viewer.h"

namespace {

// Registers the viewer from the constructor of one file-level object, so it happens during static
// initialisation and nothing has to call it. The constructor must therefore not rely on objects
// set up in other source files, whose order of construction is not fixed.
struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSVIEWER";
        b.file = "KSVIEWER.EXE";
        b.win_main = KSVIEWERWINMAIN;
        b.imports = {"KSCORE", "KSDOCDB", "KSIMGIO", "KSJOBS", "KSDIALOG", "KSPRTDOC"};
        b.description = "View Fax";
        // Procedures are listed by name with their addresses cast to FARPROC, so a caller has to
        // cast back to the right signature before calling one.
        b.exports = {
            {"MAINWNDPROC", 0, reinterpret_cast<FARPROC>(&MAINWNDPROC)},
            {"VIEWBOXWNDPROC", 0, reinterpret_cast<FARPROC>(&VIEWBOXWNDPROC)},
            {"CONTROLWNDPROC", 0, reinterpret_cast<FARPROC>(&CONTROLWNDPROC)},
            {"STATUSWNDPROC", 0, reinterpret_cast<FARPROC>(&STATUSWNDPROC)},
            {"PAGEXDLGPROC", 0, reinterpret_cast<FARPROC>(&PAGEXDLGPROC)},
            {"SAVEFILEDLGPROC", 0, reinterpret_cast<FARPROC>(&SAVEFILEDLGPROC)},
            {"FILLPATPROC", 0, reinterpret_cast<FARPROC>(&FILLPATPROC)},
            {"TNVVIEWPROC", 0, reinterpret_cast<FARPROC>(&TNVVIEWPROC)},
        };
        kestro::modules::register_builtin(std::move(b));
    }
} registrar;

} // namespace
