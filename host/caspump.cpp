/*
 * Runs a resident task whose one-second timer calls cas::pump; without a timer the task ends at
 * once.
 */
#include "caspump.h"

#include "cas.h"
#include "user.h"

namespace kestro::host {

HTASK start_cas_pump() {
    return task::start("CASPUMP", [] {
        if (!SetTimer(0, 0, 1000, nullptr)) return;
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0))
            if (msg.message == WM_TIMER) cas::pump();
    });
}

} // namespace kestro::host
