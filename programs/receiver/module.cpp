// KSRECVER in the desktop's module registry.
#include "receiver.h"
#include "task.h"

extern "C" int KSRECVERWINMAIN(HINSTANCE inst, HINSTANCE prev, LPSTR args, int show);

namespace {

// Building the one object at namespace scope does the registration during static initialization,
// so the constructor must not rely on static objects of other source files being ready.
struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSRECVER";
        b.file = "KSRECVER.EXE";
        b.win_main = KSRECVERWINMAIN;
        b.imports = {"KSCORE", "KSJOBS", "KSDOCDB", "KSCOMUI"};
        b.description = "Receive Fax";
        b.exports = {
            {"RECEIVENOTICEDLGPROC", 0, reinterpret_cast<FARPROC>(&RECEIVENOTICEDLGPROC)},
        };
        // b is moved from here, so every field has to be filled above this call.
        kestro::modules::register_builtin(std::move(b));
    }
} registrar;

} // namespace
