// KSGRID in the desktop's module registry: its entries and exports.
#include "ksgrid.h"
#include "task.h"

namespace {

// The cast drops each procedure's own signature so that entries of different types fit one export
// table. Code that calls through the FARPROC must cast back to the real type first.
template <class F> kestro::modules::Export entry(const char* name, F* f) {
    return {name, 0, reinterpret_cast<FARPROC>(f)};
}

// The constructor does the registering, so it takes effect while this file's static objects are
// initialized and needs no explicit call.
struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSGRID";
        b.file = "KSGRID.DLL";
        b.start = KSGRIDLIBMAIN;
        b.exit = KSGRIDWEP;
        b.description = "Table control";
        b.exports = {
            entry("TABLEINSTALL", &TABLEINSTALL),
            entry("TABLEUNINSTALL", &TABLEUNINSTALL),
            entry("TABLEWNDPROC", &TABLEWNDPROC),
            entry("TABLESUBEDITWNDPROC", &TABLESUBEDITWNDPROC),
            entry("TABLESUBLISTBOXWNDPROC", &TABLESUBLISTBOXWNDPROC),
            entry("TVALIDWNDPROC", &TVALIDWNDPROC),
            entry("WEP", &KSGRIDWEP),
        };
        kestro::modules::register_builtin(b);
    }
};

const Registrar registrar;

} // namespace
