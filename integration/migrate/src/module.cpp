// KSMIGRAT in the desktop's module registry.
#include "ksmigrat.h"

#include "task.h"

namespace {

// Registers KSMIGRAT as a built-in module: constructing the static registrar fills in its names,
// imports and exports and passes them to register_builtin. The macro takes an export's name and
// address from the same identifier, so the two cannot drift apart.
#define KSMIGRAT_EXPORT(name)                                                                      \
    kestro::modules::Export {                                                                      \
#name, 0, reinterpret_cast < FARPROC>(&name)                                               \
    }

struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSMIGRAT";
        b.file = "KSMIGRAT.DLL";
        b.imports = {"KSDOCDB", "KSJOBS", "KSBOOKDB", "KSBOOKUI"};
        b.description = "Data migration from an earlier version";
        b.exports = {
            KSMIGRAT_EXPORT(KSMIGRAT),
            KSMIGRAT_EXPORT(PROMPTCONVERTDLGPROC),
            KSMIGRAT_EXPORT(CONVERTNOTEDLGPROC),
        };
        kestro::modules::register_builtin(b);
    }
} registrar;

} // namespace
