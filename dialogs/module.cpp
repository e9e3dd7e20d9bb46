// KSDIALOG in the desktop's module registry.
#include <ksdialog.h>
#include <task.h>

namespace {

// Announces the shared dialogs to the desktop's module registry under the name KSDIALOG. The macro
// turns a function into an export entry holding its name as text and its address, and the
// constructor of one static object gathers these entries with the start and exit functions and
// hands the record over. This happens during static initialisation, so nothing has to call it.
#define KSDIALOG_EXPORT(name)                                                                      \
    kestro::modules::Export {                                                                      \
#name, 0, reinterpret_cast < FARPROC>(&name)                                               \
    }

struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSDIALOG";
        b.file = "KSDIALOG.DLL";
        b.start = KSDIALOGLIBMAIN;
        b.exit = KSDIALOGWEP;
        b.imports = {"KSCORE", "KSHELP", "KSDOCDB", "KSIMGIO", "KSJOBS"};
        b.description = "Shared dialogs";
        // The macro takes name and address from one token, so an entry cannot pair a name with
        // another function.
        b.exports = {
            KSDIALOG_EXPORT(ADDTOPROFILELIST),        KSDIALOG_EXPORT(REMOVEFROMPROFILELIST),
            KSDIALOG_EXPORT(SCHEDULEDIALOGBOX),       KSDIALOG_EXPORT(SCHEDULEDLGPROC),
            KSDIALOG_EXPORT(OUTPUTFILEDLGPROC),       KSDIALOG_EXPORT(ENUMFAXDOCCBOUTFILE),
            KSDIALOG_EXPORT(DIALFAXDIALOGBOX),        KSDIALOG_EXPORT(DIALFAXDLGPROC),
            KSDIALOG_EXPORT(ATTACHFILEDLGPROC),       KSDIALOG_EXPORT(ENUMFAXDOCCB),
            KSDIALOG_EXPORT(SETUPCOVERPAGEDIALOGBOX), KSDIALOG_EXPORT(SETUPCOVERPAGEDLGPROC),
            KSDIALOG_EXPORT(COVEREDITPROC),           KSDIALOG_EXPORT(COVERPAGEMACRODLGPROC),
            KSDIALOG_EXPORT(FAXINFODIALOGBOX),        KSDIALOG_EXPORT(FAXINFODLGPROC),
            KSDIALOG_EXPORT(GETOPENFAXLABEL),         KSDIALOG_EXPORT(OPENFAXLABELPROC),
            KSDIALOG_EXPORT(FXDOCENUMPROC),
            KSDIALOG_EXPORT(SETUPDRIVERDIALOGBOX),    KSDIALOG_EXPORT(SETUPDRIVERDLGPROC),
        };
        kestro::modules::register_builtin(std::move(b));
    }
} registrar;

} // namespace
