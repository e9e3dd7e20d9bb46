// KSTHUMBS in the desktop: its classes registered when it loads, and its exports.
#include "thumbs.h"

#include "task.h"

using namespace ksthumbs;

// Post-increment: the first caller gets 0 if the count starts there.
EXPORT int16_t TNVREGISTER() {
    return g_shared.uses++;
}

namespace {

// Returns 1 for success and 0 for failure.
int KSTHUMBSLIBMAIN(HINSTANCE instance, LPSTR) {
    WNDCLASS wc{};
    // Registering a class name twice fails, so finding the view class already there counts as
    // success and skips the registration.
    if (GetClassInfo(0, "KS_ThumbNailView", &wc)) return 1;
    return register_classes(instance) ? 1 : 0;
}

// Builds the export's name and address from one token, so the two cannot drift apart.
#define KSTHUMBS_EXPORT(name)                                                                      \
    { #name, 0, reinterpret_cast < FARPROC>(&name) }

// The lambda is called on the spot while this static object is initialised, so the module is
// described without an explicit call.
const kestro::modules::AutoRegister registrar{[] {
    kestro::modules::Builtin b;
    b.name = "KSTHUMBS";
    b.file = "KSTHUMBS.DLL";
    b.start = KSTHUMBSLIBMAIN;
    b.imports = {"KSIMGIO", "KSDOCDB", "WCONTROL"};
    b.description = "Thumbnail view";
    b.exports = {
        KSTHUMBS_EXPORT(OPENTNVCONTEXT),
        KSTHUMBS_EXPORT(OPENFAXDOCTNVCONTEXT),
        KSTHUMBS_EXPORT(CLOSETNVCONTEXT),
        KSTHUMBS_EXPORT(SETPAGETNVCONTEXT),
        KSTHUMBS_EXPORT(SETRELATIVEPAGETNVCONTEXT),
        KSTHUMBS_EXPORT(GETCURRENTPAGETNVCONTEXT),
        KSTHUMBS_EXPORT(GETTOTALPAGESTNVCONTEXT),
        KSTHUMBS_EXPORT(UPDATEDISPLAYTNVCONTEXT),
        KSTHUMBS_EXPORT(REPLACEFILEPAGETNVCONTEXT),
        KSTHUMBS_EXPORT(REPLACEFAXPAGETNVCONTEXT),
        KSTHUMBS_EXPORT(ADDFAXDOCKSTHUMBS),
        KSTHUMBS_EXPORT(ADDFAXFILEKSTHUMBS),
        KSTHUMBS_EXPORT(REPLACEFAXPAGEKSTHUMBS),
        KSTHUMBS_EXPORT(REPLACEFILEPAGEKSTHUMBS),
        KSTHUMBS_EXPORT(TNVREGISTER),
    };
    return b;
}()};

} // namespace
