// KSTWAIN in the desktop's module registry.
#include "kstwain.h"

#include "task.h"

namespace {

// Makes the library known to the desktop during static initialisation: the constructor of the one
// registrar object fills a Builtin record and passes it to register_builtin, so nothing has to
// call this code. The macro takes the exported text and the address from the same identifier, so a
// name cannot point at another function.
#define KSTWAIN_EXPORT(name)                                                                       \
    kestro::modules::Export {                                                                      \
#name, 0, reinterpret_cast < FARPROC>(&name)                                               \
    }

struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSTWAIN";
        b.file = "KSTWAIN.DLL";
        b.imports = {"KSDOCDB", "KSIMGIO"};
        b.description = "Scanning into fax documents";
        b.exports = {
            KSTWAIN_EXPORT(TWAINACQUIRE),       KSTWAIN_EXPORT(TWAINSELECTSOURCES),
            KSTWAIN_EXPORT(SAVEIMAGEFILE),      KSTWAIN_EXPORT(ASKSAVEFILENAME),
            KSTWAIN_EXPORT(DIBTODDB),           KSTWAIN_EXPORT(GETDIBPALLETTE),
            KSTWAIN_EXPORT(SAVEFAXINFODLGPROC),
        };
        kestro::modules::register_builtin(b);
    }
} registrar;

} // namespace
