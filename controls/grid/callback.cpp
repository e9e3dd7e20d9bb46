// Calls of the program's TABLECALLBACK.
#include "table.h"

namespace ksgrid {

LONG notify(Table& t, WORD code, LPARAM a, LPARAM b, LPARAM c) {
    const TABLECALLBACK cb = t.config.Callback;
    if (!cb) return 0;
    const bool always = code == TCB_STORENEW || code == TCB_FETCH || code == TCB_TOTEXT ||
                        code == TCB_FROMTEXT || code == TCB_FETCHBEGIN || code == TCB_FETCHEND;
    if (!always && t.busy) return 0;
    if (t.suspended &&
        (code == TCB_BEFOREMOVE || code == TCB_AFTERMOVE || code == TCB_BEFOREVSCROLL))
        return 0;
    const HWND hwnd = t.hwnd;
    ++t.busy;
    const LONG r = cb(hwnd, code, a, b, c);
    // The program may have destroyed the table inside its callback.
    if (table_of(hwnd) == &t) --t.busy;
    return r;
}

} // namespace ksgrid
