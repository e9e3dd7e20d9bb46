// Start and exit entries of KSDIALOG.
#include "library.h"

#include <ksdialog.h>

#include <cstdio>

int KSDIALOGLIBMAIN(HINSTANCE instance, LPSTR) {
    ksdialog::set_instance(instance);
    // The validated edits of KSFIELDS are classes of our templates. The library loads even when
    // they cannot be registered; dialogs that need them then fail to open.
    auto install =
        ksdialog::entry<int16_t (*)(HINSTANCE, int16_t)>("KSFIELDS", "FVVALIDATEINSTALL");
    const int r = install ? install(instance, 0) : -1;
    if (r != 0)
        std::fprintf(stderr, "kestro: KSDIALOG: the validated edit classes are missing (%d)\n", r);
    return 1;
}

int KSDIALOGWEP(int) {
    return 1;
}
