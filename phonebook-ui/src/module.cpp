// KSBOOKUI in the desktop's module registry.
#include "internal.h"

#include "task.h"

namespace {

// The macro turns the function's own identifier into the export name, so renaming a function also
// renames its export.
#define KSBOOKUI_EXPORT(name)                                                                      \
    kestro::modules::Export {                                                                      \
#name, 0, reinterpret_cast < FARPROC>(&name)                                               \
    }

// Registers the library as a side effect of construction: the object declared with this type is
// built during static initialization, and its constructor fills in one module description and
// passes it to register_builtin. Nothing has to call in here, but the order against static objects
// of other source files is not defined, so code added to the constructor cannot count on those
// being built.
struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSBOOKUI";
        b.file = "KSBOOKUI.DLL";
        b.start = KSBOOKUILIBMAIN;
        b.imports = {"KSCORE", "KSHELP", "KSBOOKDB"};
        b.description = "Phone book user interface";
        // ABORTPROC is spelled out in the list because its function is called KSBOOKUI_ABORTPROC;
        // the macro would publish that longer name.
        b.exports = {
            KSBOOKUI_EXPORT(SETUPPHONEBOOK),
            KSBOOKUI_EXPORT(LOCKPHONEDB),
            KSBOOKUI_EXPORT(UNLOCKPHONEDB),
            KSBOOKUI_EXPORT(GETPHONEDBTAG),
            KSBOOKUI_EXPORT(GETSINGLERECORD),
            KSBOOKUI_EXPORT(ADDPHONERECORDDIALOGBOX),
            KSBOOKUI_EXPORT(SQUASHENTRY),
            KSBOOKUI_EXPORT(UPDATEPHGROUP),
            KSBOOKUI_EXPORT(MATCHRECORDID),
            KSBOOKUI_EXPORT(PHONEBKDLGPROC),
            KSBOOKUI_EXPORT(EDITRECORDPROC),
            KSBOOKUI_EXPORT(ADDRECORDPROC),
            KSBOOKUI_EXPORT(PHONEGROUPDLGPROC),
            KSBOOKUI_EXPORT(CREATEPHONEGROUPPROC),
            KSBOOKUI_EXPORT(RENAMEPHONEGROUPPROC),
            KSBOOKUI_EXPORT(PHONELISTPROC),
            KSBOOKUI_EXPORT(PHONELISTADDDLGPROC),
            KSBOOKUI_EXPORT(PHONELISTLINKDLGPROC),
            KSBOOKUI_EXPORT(IMPORTDLGPROC),
            KSBOOKUI_EXPORT(EXPORTDLGPROC),
            KSBOOKUI_EXPORT(IMPORTASCMAPPINGDLGPROC),
            KSBOOKUI_EXPORT(ABORTDLG),
            kestro::modules::Export{"ABORTPROC", 0, reinterpret_cast<FARPROC>(&KSBOOKUI_ABORTPROC)},
            KSBOOKUI_EXPORT(CARDKEYBUTTONWNDPROC),
            KSBOOKUI_EXPORT(ENUMSEARCHMATCHINGRECORDS),
            KSBOOKUI_EXPORT(ENUMCARDBTNSELECTION),
            KSBOOKUI_EXPORT(ENUMBUILDSORTBYGROUP),
            KSBOOKUI_EXPORT(PRINTPHONEBOOKRECORD),
        };
        kestro::modules::register_builtin(b);
    }
} registrar;

} // namespace
