// KSLOGPRT in the desktop's module registry.
#include "kslogprt.h"
#include "task.h"

namespace kestro::logprt {
// Defined with the print code; start sets the handle through this reference.
HINSTANCE& instance();
}

namespace {

// Keeps the module handle, from which PRINTLOG loads its dialog templates.
int start(HINSTANCE inst, LPSTR) {
    kestro::logprt::instance() = inst;
    return 1;
}

// Takes name and address from one token, so the exported name can't drift from the function.
#define KSLOGPRT_EXPORT(name)                                                                      \
    kestro::modules::Export {                                                                      \
#name, 0, reinterpret_cast < FARPROC>(&name)                                               \
    }

// Its constructor runs during static initialisation, so no explicit registration call is needed.
struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSLOGPRT";
        b.file = "KSLOGPRT.DLL";
        b.start = start;
        b.imports = {"KSCORE", "KSHELP", "KSJOBS", "KSDOCDB", "KSDIALOG"};
        b.description = "Log printing";
        // The abort procedure is listed under two names with one address.
        b.exports = {
            KSLOGPRT_EXPORT(PRINTLOG),
            KSLOGPRT_EXPORT(GETPRINTLOGOPTIONPROC),
            KSLOGPRT_EXPORT(ABORTDLG),
            {"ABORTPROC", 0, reinterpret_cast<FARPROC>(&PRINTLOGABORTPROC)},
            KSLOGPRT_EXPORT(PRINTLOGABORTPROC),
            KSLOGPRT_EXPORT(ENUMBRIEFLOGCALLBACKPROC),
            KSLOGPRT_EXPORT(ENUMDETAILLOGCALLBACKPROC),
            KSLOGPRT_EXPORT(SELECTFONTPROC),
        };
        kestro::modules::register_builtin(std::move(b));
    }
} registrar;

} // namespace
