// KSJOBS's single data segment and its start entry.
#include "internal.h"

namespace kestro::jobs {

Shared& shared() {
    static Shared s = [] {
        Shared fresh;
        fresh.readFlags.fill(true);
        return fresh;
    }();
    return s;
}

// Ends an open job library and unloads driver kinds 0 to 2 before the assignment below wipes the
// state they are tracked in. The instance handle is carried across, and readFlags must be set to
// true again.
void reset_shared() {
    Shared& s = shared();
    if (s.lib.table || s.lib.counter != HFILE_ERROR) QUITJOBLIB();
    for (int kind = 0; kind < 3; ++kind)
        UNLOADDRIVER(int16_t(kind));
    const HINSTANCE instance = s.instance;
    s = Shared{};
    s.instance = instance;
    s.readFlags.fill(true);
}

} // namespace kestro::jobs

EXPORT int KSJOBSLIBMAIN(HINSTANCE instance, LPSTR) {
    kestro::jobs::reset_shared();
    kestro::jobs::shared().instance = instance;
    kestro::jobs::cas_presence() = kestro::jobs::cas_manager_presence;
    return 1;
}
