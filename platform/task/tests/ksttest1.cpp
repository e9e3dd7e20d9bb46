// A run-time library for the loader tests. KSTFAIL builds the variant whose start entry fails.
#include "win16.h"

static int started = 0;

EXPORT int LibMain(HINSTANCE, LPSTR) {
#ifdef KSTFAIL
    return 0;
#else
    ++started;
    return 1;
#endif
}

EXPORT int WEP(int) {
    return 1;
}

EXPORT int KSTSTARTS() {
    return started;
}
EXPORT int KstAdd(int a, int b) {
    return a + b;
}
