// KSSENDER in the desktop's module registry.
#include "sender.h"
#include "task.h"

extern "C" int KSSENDERWINMAIN(HINSTANCE inst, HINSTANCE prev, LPSTR args, int show);

namespace {

// Registration is a side effect of constructing the one static object below, so it happens during
// static initialisation, with no call from elsewhere.
struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSSENDER";
        b.file = "KSSENDER.EXE";
        b.win_main = KSSENDERWINMAIN;
        b.imports = {"KSCORE", "KSJOBS", "KSDOCDB", "KSGRID", "KSCOMUI", "KSTHUMBS", "KSDIALOG"};
        b.description = "Transmit Fax";
        // SENDERTABLECALLBACK goes out under the name TABLECALLBACK. The casts drop the
        // signatures, so the compiler will not notice a changed parameter list.
        b.exports = {
            {"TABLECALLBACK", 0, reinterpret_cast<FARPROC>(&SENDERTABLECALLBACK)},
            {"FAXSTATUSDLGPROC", 0, reinterpret_cast<FARPROC>(&FAXSTATUSDLGPROC)},
            {"RESETFAXJOBSTATE", 0, reinterpret_cast<FARPROC>(&RESETFAXJOBSTATE)},
            {"INSERTFAXLISTITEM", 0, reinterpret_cast<FARPROC>(&INSERTFAXLISTITEM)},
        };
        kestro::modules::register_builtin(std::move(b));
    }
} registrar;

} // namespace
