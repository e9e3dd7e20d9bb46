// KSBOOKDB's shared data, its start entry and its place in the desktop's module registry.
#include "internal.h"

#include "kernel.h"
#include "kestro/resources.h"
#include "task.h"

namespace ksbookdb {

// Created on the first call, so it can be used at any point, static initialisation included. Later
// calls return the same object, which makes it the one place where the library keeps state between
// exported calls.
Library& lib() {
    static Library l;
    return l;
}

// The buffer holds 1024 characters and a terminator. A lookup that fails both ways gives n <= 0,
// which the max turns into an empty string.
std::string text(UINT id) {
    char buf[1025];
    int n = LoadString(lib().instance, id, buf, sizeof buf);
    // Until the desktop tells the kernel whose instance this is, find the texts by module.
    if (n <= 0) n = kestro::resources::load_string("KSBOOKDB", id, buf, sizeof buf);
    return std::string(buf, size_t(std::max(0, n)));
}

} // namespace ksbookdb

using namespace ksbookdb;

// The steps depend on their order: load_names asks profile_path for the ini file, and that is
// built from l.dir, so the directory must be stored first. The instance is stored early too,
// because text() loads strings through it.
EXPORT int KSBOOKDBLIBMAIN(HINSTANCE instance, LPSTR) {
    Library& l = lib();
    l.instance = instance;
    // Zero-filled, so a failed GetModuleFileName leaves an empty name and therefore an empty
    // directory.
    char file[260] = {};
    GetModuleFileName(instance, file, sizeof file);
    std::string dir(file);
    size_t slash = dir.rfind('\\');
    // The trailing backslash stays, because profile_path appends the file name directly. For
    // C:\APPS\KSBOOKDB.DLL the slash is at index 7, so 8 characters remain: C:\APPS\, lowered next
    // to c:\apps\. A name without a backslash gives an empty directory.
    dir.resize(slash == std::string::npos ? 0 : slash + 1);
    // Lowers A to Z only; other bytes, accented letters among them, stay as they are.
    for (auto& c : dir)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    l.dir = dir;
    // A new start forgets callbacks and dialogs left from an earlier one. announce would otherwise
    // still call them.
    l.callbacks.clear();
    l.dialogs.clear();
    load_names();
    return 1;
}

namespace {

// The # operator makes the exported name from the function's own spelling, so the two cannot drift
// apart. Pass the bare function name.
#define KSBOOKDB_EXPORT(name)                                                                      \
    kestro::modules::Export {                                                                      \
#name, 0, reinterpret_cast < FARPROC>(&name)                                               \
    }

// Does its work in the constructor; the object keeps no data of its own.
struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSBOOKDB";
        b.file = "KSBOOKDB.DLL";
        b.start = KSBOOKDBLIBMAIN; // the library's exit does nothing
        b.description = "Phone book library";
        // A function missing from this list is not part of the registered module, even if it is
        // marked EXPORT.
        b.exports = {
            KSBOOKDB_EXPORT(KSBOOKDBLIBMAIN),
            KSBOOKDB_EXPORT(OPENPHONEBOOKINTERFACE),
            KSBOOKDB_EXPORT(CLOSEPHONEBOOKINTERFACE),
            KSBOOKDB_EXPORT(SHOWPHONEBOOKERRORMESSAGE),
            KSBOOKDB_EXPORT(GETKSBOOKDBVERSION),
            KSBOOKDB_EXPORT(GETPHONEBOOKFIELD),
            KSBOOKDB_EXPORT(GETPHONEBOOKTAG),
            KSBOOKDB_EXPORT(INITPHONEBOOKPBENTRY),
            KSBOOKDB_EXPORT(CREATEPHONEBOOK),
            KSBOOKDB_EXPORT(ADDPHONEBOOKENTRY),
            KSBOOKDB_EXPORT(DELETEPHONEBOOKENTRY),
            KSBOOKDB_EXPORT(GETPHONEBOOKENTRY),
            KSBOOKDB_EXPORT(NEWGETPHONEBOOKENTRY),
            KSBOOKDB_EXPORT(SETPHONEBOOKENTRY),
            KSBOOKDB_EXPORT(FINDPHONEBOOKENTRYNAME),
            KSBOOKDB_EXPORT(SAVEPHONEBOOKENTRY),
            KSBOOKDB_EXPORT(GETNUMPHONEBOOKENTRIES),
            KSBOOKDB_EXPORT(GETDBTOTALENTRIES),
            KSBOOKDB_EXPORT(PACKPHONEBOOK),
            KSBOOKDB_EXPORT(ISTAGAVAILABLE),
            KSBOOKDB_EXPORT(ADDTAGS),
            KSBOOKDB_EXPORT(OPENPHONEBOOK),
            KSBOOKDB_EXPORT(CLOSEPHONEBOOK),
            KSBOOKDB_EXPORT(SETPHONEBOOKENTRYEXT),
            KSBOOKDB_EXPORT(NEWGETPHONEBOOKENTRYEXT),
            KSBOOKDB_EXPORT(NAMEEXISTSINPBMAP),
            KSBOOKDB_EXPORT(ADDPBMAP),
            KSBOOKDB_EXPORT(REMOVEPBMAP),
            KSBOOKDB_EXPORT(GETNUMOFPBMAPS),
            KSBOOKDB_EXPORT(SELECTPBMAP),
            KSBOOKDB_EXPORT(FREEPBMAP),
            KSBOOKDB_EXPORT(GETPBFILENAME),
            KSBOOKDB_EXPORT(GETFILENAMEMAPPING),
            KSBOOKDB_EXPORT(REGISTERPBMAPCALLBACK),
            KSBOOKDB_EXPORT(UNREGISTERPBMAPCALLBACK),
            KSBOOKDB_EXPORT(ENUMPBMAPS),
            KSBOOKDB_EXPORT(REREADPBMAPCONFIG),
            KSBOOKDB_EXPORT(CHECKIFFOREIGNPHONEBOOKDATABASE),
            KSBOOKDB_EXPORT(ISOURPHONEBOOK),
            KSBOOKDB_EXPORT(ISMAPPED),
            KSBOOKDB_EXPORT(ASSIGNFIELDDLG),
            KSBOOKDB_EXPORT(IMPORTASCII),
            KSBOOKDB_EXPORT(EXPORTASCII),
            KSBOOKDB_EXPORT(ENUMWHOLEENTRIES),
            KSBOOKDB_EXPORT(ENUMENTRIES),
            KSBOOKDB_EXPORT(TARNELENUMENTRIES),
            KSBOOKDB_EXPORT(ENUMWHOLEFAXENTRIES),
            KSBOOKDB_EXPORT(BINARYSEARCHWHOLEENTRIES),
            KSBOOKDB_EXPORT(BINARYSEARCHENTRIES),
            KSBOOKDB_EXPORT(IMPORTDBASE),
            KSBOOKDB_EXPORT(SLINIT),
            KSBOOKDB_EXPORT(SLOPENDBFILE),
            KSBOOKDB_EXPORT(SLENUMWHOLEENTRIES),
            KSBOOKDB_EXPORT(SLADDPHONEBOOKENTRY),
            KSBOOKDB_EXPORT(SLCLOSEDBFILE),
            KSBOOKDB_EXPORT(MANAGEPBDLG),
            KSBOOKDB_EXPORT(ASSIGNFLDDLGPROC),
            KSBOOKDB_EXPORT(SELECTDLGBOXPROC),
            KSBOOKDB_EXPORT(FILEDIALOG),
            KSBOOKDB_EXPORT(DLGBOXPROC),
        };
        kestro::modules::register_builtin(b);
    }
};

#undef KSBOOKDB_EXPORT

// Constructing this object during static initialisation registers the library, with no call from
// elsewhere. The order against statics of other source files is not fixed.
const Registrar registrar;

} // namespace
