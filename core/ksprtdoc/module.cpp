// KSPRTDOC in the desktop's module registry.
#include <ksprtdoc.h>
#include <task.h>

namespace {

// Builds the name and the address of an export from one token, so the registered text cannot
// differ from the function it stands for. The name must be a function declared at this point, or
// the address does not compile.
#define PRTDOC_EXPORT(name)                                                                        \
    kestro::modules::Export {                                                                      \
#name, 0, reinterpret_cast < FARPROC>(&name)                                               \
    }

struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSPRTDOC";
        b.file = "KSPRTDOC.DLL";
        b.description = "Print documents";
        b.exports = {
            PRTDOC_EXPORT(CREATEPRINTDOC),       PRTDOC_EXPORT(SETPRINTITEM),
            PRTDOC_EXPORT(SETPRINTDOCCONTROL),   PRTDOC_EXPORT(SETPRINTDOCCOPIES),
            PRTDOC_EXPORT(SETPRINTDOCSOURCE),    PRTDOC_EXPORT(QUERYPRINTITEM),
            PRTDOC_EXPORT(QUERYPRINTDOCCOPIES),  PRTDOC_EXPORT(QUERYPRINTDOCPAGE),
            PRTDOC_EXPORT(QUERYPRINTDOCCONTROL), PRTDOC_EXPORT(QUERYPRINTDOCSOURCE),
            PRTDOC_EXPORT(FREEPRINTDOC),
        };
        kestro::modules::register_builtin(b);
    }
};

#undef PRTDOC_EXPORT

// The constructor does its work before main when the module is linked in; the object itself holds
// no data.
const Registrar registrar;

} // namespace
