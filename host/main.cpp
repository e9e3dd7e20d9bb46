// The desktop host: every program of the suite runs in this one process as a task.
#include "desktop.h"
#include "display.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESTRO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRO_ASAN 1
#endif
#endif
#ifdef KESTRO_ASAN
// The desktop closes its SDL window before it ends; what the window's libraries keep is theirs.
extern "C" const char* __lsan_default_suppressions() {
    return kestro::display::window_library_leaks();
}
#endif

int main(int argc, char** argv) {
    return kestro::host::run(argc, argv, stdout, stderr);
}
