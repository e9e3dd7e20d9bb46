// KSDESK in the desktop's module registry.
#include "ksdesk.h"
#include "task.h"

EXPORT int KSDESKWINMAIN(HINSTANCE instance, HINSTANCE prev, LPSTR cmd_line, int show);
EXPORT int KSDESKWINMAIN(HINSTANCE instance, HINSTANCE prev, LPSTR cmd_line, int show) {
    // The application object lives on this call's stack, so each start gets its own and it is gone
    // once AfxWinMain has returned.
    CKsDeskApp app;
    return AfxWinMain(&app, instance, prev, cmd_line, show);
}

namespace {

// Filling in and registering happen in the constructor of a namespace-scope object, so they run
// during static initialisation.
struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSDESK";
        b.file = "KSDESK.EXE";
        b.win_main = KSDESKWINMAIN;
        b.imports = {"KSCORE", "KSDOCDB", "KSJOBS", "KSPRTDOC", "KSTHUMBS", "KSFIELDS", "KSDIALOG"};
        b.description = "Fax Manager";
        kestro::modules::register_builtin(std::move(b));
    }
} registrar;

} // namespace
