// The log program in the desktop's module registry.
#include "kslogprt.h"
#include "logwin.h"
#include "task.h"

// Enters the log program into the desktop's module registry during static initialization. The
// constructor of one file-scope object fills a Builtin with the name, entry point, imports and
// exported procedures, then hands it over, so linking this object in is enough and no call is
// needed. kRx is fixed at compile time and picks the names, so one build registers either the
// receive or the transmit log.
extern "C" int LOG_WINMAIN(HINSTANCE inst, HINSTANCE prev, LPSTR args, int show);

namespace {

// The cast to FARPROC drops the signature, so a caller must cast back to the procedure's real type
// before calling it.
#define LOG_EXPORT(name, fn)                                                                       \
    kestro::modules::Export {                                                                      \
        name, 0, reinterpret_cast<FARPROC>(&fn)                                                    \
    }

struct Registrar {
    Registrar() {
        using namespace kestro::logwin;
        kestro::modules::Builtin b;
        b.name = kRx ? "KSINLOG" : "KSOUTLOG";
        b.file = kRx ? "KSINLOG.EXE" : "KSOUTLOG.EXE";
        b.win_main = LOG_WINMAIN;
        b.imports = {"KSCORE",   "KSJOBS",   "KSDOCDB",  "KSGRID",  "KSCOMUI",
                     "KSTHUMBS", "KSFIELDS", "KSDIALOG", "KSLOGPRT"};
        b.description = kRx ? "Receive Log" : "Transmit Log";
        // Some names depend on the log, but the functions behind them do not.
        b.exports = {
            LOG_EXPORT(kRx ? "RXLOGMANAGERWNDPROC" : "TXLOGMANAGERWNDPROC", main_proc),
            LOG_EXPORT("TABLECALLBACK", LOGTABLECALLBACK),
            LOG_EXPORT("SELECTLOGDLGPROC", SELECTLOGDLGPROC),
            LOG_EXPORT(kRx ? "SETUPRXPRINTLOGDLGPROC" : "SETUPTXPRINTLOGDLGPROC",
                       SETUPPRINTLOGDLGPROC),
            LOG_EXPORT(kRx ? "SETUPRXDELETELOGDLGPROC" : "SETUPTXDELETELOGDLGPROC",
                       SETUPDELETELOGDLGPROC),
            // Both logs filter their automatic prints through it.
            LOG_EXPORT("PRINTLOGSELECTPROC", LOGPRINTSELECTPROC),
        };
        kestro::modules::register_builtin(std::move(b));
    }
} registrar;

} // namespace
