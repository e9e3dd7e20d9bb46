// KSDIALOG in the desktop's module registry.
#include <task.h>

namespace {

struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSDIALOG";
        b.file = "KSDIALOG.DLL";
        b.imports = {"KSCORE", "KSHELP"};
        b.description = "Shared dialogs";
        kestro::modules::register_builtin(std::move(b));
    }
} registrar;

} // namespace
