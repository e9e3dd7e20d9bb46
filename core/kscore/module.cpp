// KSCORE in the desktop's module registry: its start entry and its exports.
#include <kscore.h>
#include <task.h>

namespace {

// The name string is made from the identifier itself, so the registered name and the function
// cannot drift apart. The cast drops the signature, so whoever calls through the FARPROC must
// convert it back to the right type first.
#define KSCORE_EXPORT(name)                                                                        \
    kestro::modules::Export {                                                                      \
#name, 0, reinterpret_cast < FARPROC>(&name)                                               \
    }

// Holds no data; it exists so that its constructor does the registration.
struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSCORE";
        b.file = "KSCORE.DLL";
        // Only the function's address is stored here; the constructor does not call it.
        b.start = KSCORELIBMAIN; // the library's exit does nothing
        b.description = "Shared support library";
        // A new library function must be added to this list to be registered, and its declaration
        // must be visible here or the entry does not compile.
        b.exports = {
            KSCORE_EXPORT(KSCORELIBMAIN),
            KSCORE_EXPORT(INITPROFILELIB),
            KSCORE_EXPORT(GETKSPROFILEITEM),
            KSCORE_EXPORT(GETPROGRAMPROFILE),
            KSCORE_EXPORT(GETSTATIONPROFILE),
            KSCORE_EXPORT(GETHARDWAREPROFILE),
            KSCORE_EXPORT(GETTRANSMITPROFILE),
            KSCORE_EXPORT(GETRECEIVEPROFILE),
            KSCORE_EXPORT(GETQPHONESPROFILE),
            KSCORE_EXPORT(GETDRIVERPROFILE),
            KSCORE_EXPORT(GETCOVERPROFILE),
            KSCORE_EXPORT(GETFORWARDPROFILE),
            KSCORE_EXPORT(GETPRINTERPROFILE),
            KSCORE_EXPORT(ISCAS),
            KSCORE_EXPORT(SETPROGRAMPROFILE),
            KSCORE_EXPORT(SETSTATIONPROFILE),
            KSCORE_EXPORT(SETHARDWAREPROFILE),
            KSCORE_EXPORT(SETTRANSMITPROFILE),
            KSCORE_EXPORT(SETRECEIVEPROFILE),
            KSCORE_EXPORT(SETQPHONESPROFILE),
            KSCORE_EXPORT(SETDRIVERPROFILE),
            KSCORE_EXPORT(SETCOVERPROFILE),
            KSCORE_EXPORT(SETPRINTERPROFILE),
            KSCORE_EXPORT(SETFORWARDPROFILE),
            KSCORE_EXPORT(ENUMUSERNAME),
            KSCORE_EXPORT(LOADUSERDATA),
            KSCORE_EXPORT(WRITEUSERDATA),
            KSCORE_EXPORT(REMOVEUSERDATA),
            KSCORE_EXPORT(INITINTERNATIONALLIB),
            KSCORE_EXPORT(GETDATE),
            KSCORE_EXPORT(GETTIME),
            KSCORE_EXPORT(MAKEDATESTRING),
            KSCORE_EXPORT(GETDATESTRING),
            KSCORE_EXPORT(MAKETIMESTRING),
            KSCORE_EXPORT(GETTIMESTRING),
            KSCORE_EXPORT(MAKEDATE),
            KSCORE_EXPORT(MAKETIME),
            KSCORE_EXPORT(GETDAYS),
            KSCORE_EXPORT(GETTIMEDATEFILENAME),
            KSCORE_EXPORT(SAMECOMMPORT),
            KSCORE_EXPORT(WRITETARNELPORT),
            KSCORE_EXPORT(GETSETTING),
            KSCORE_EXPORT(SETSETTING),
            KSCORE_EXPORT(COPYBYTES),
            KSCORE_EXPORT(SETBYTES),
            KSCORE_EXPORT(SETWORDS),
            KSCORE_EXPORT(RENAMEFILE),
            KSCORE_EXPORT(GETCURRENTDIRECTORY),
            KSCORE_EXPORT(INVOKEPREVIOUSINSTANCE),
            KSCORE_EXPORT(INVOKEMODULE),
            KSCORE_EXPORT(NOTIMPLEMENTDIALOGBOX),
            KSCORE_EXPORT(RELEASECOMM),
            KSCORE_EXPORT(RESTORECOMM),
        };
        // The description is a local that ends with the constructor, so each field must be filled
        // in before this call.
        kestro::modules::register_builtin(b);
    }
};

#undef KSCORE_EXPORT

// Constructing this object during static initialisation registers the library without an explicit
// call. The order against such objects in other source files is not fixed, so the constructor must
// not depend on their having run. Nothing refers to the object by name, so a linker taking this
// code from a static archive may leave it out unless told to keep it.
const Registrar registrar;

} // namespace
