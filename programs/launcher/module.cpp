// KESTRO in the desktop's module registry.
#include "launcher.h"
#include "task.h"

// Enters the launcher in the module registry during static initialisation, through the constructor
// of one global object, so that it can be started as KESTRO.EXE and its DDE callback found by
// name.
extern "C" int KESTROWINMAIN(HINSTANCE inst, HINSTANCE prev, LPSTR args, int show);

namespace {

struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KESTRO";
        b.file = "KESTRO.EXE";
        b.win_main = KESTROWINMAIN;
        b.imports = {"KSCORE", "KSJOBS"};
        b.description = "Launcher and DDE server";
        b.exports = {
            {"DDESERVERCALLBACK", 0, reinterpret_cast<FARPROC>(&kestro::launcher::dde_callback)}};
        kestro::modules::register_builtin(std::move(b));
    }
} registrar;

} // namespace
