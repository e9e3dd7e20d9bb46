// A stand-in modem driver (or voice-answer library): each entry answers with a value that
// names the file it came from, so that a test sees which module took the call.
#include <cstring>

#include "win16.h"

namespace {

WORD id() {
    const char* name = DRIVER_NAME;
    return WORD(0x100 * (name[std::strlen(name) - 1] - '0' + 1));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) WORD FAXTXDATA(HWND, WORD job) {
    return WORD(id() + (job & 0xFF));
}
#ifndef NO_RX_ENTRY
__attribute__((visibility("default"))) WORD FAXRXDATA(HWND, int16_t flags, WORD, LPCSTR) {
    return WORD(id() + (flags & 0xFF));
}
#endif
__attribute__((visibility("default"))) WORD TXFAXCLOSEMAIN(int16_t arg) {
    return WORD(id() + 0x10 + arg);
}
__attribute__((visibility("default"))) WORD TXFAXCANCEL(int16_t arg) {
    return WORD(id() + 0x20 + arg);
}
__attribute__((visibility("default"))) WORD RXFAXCLOSEMAIN(int16_t arg) {
    return WORD(id() + 0x30 + arg);
}
__attribute__((visibility("default"))) WORD DODEDOUALRXGO(void) {
    return id();
}
__attribute__((visibility("default"))) WORD STARTVOICEANSWER(int16_t arg) {
    return WORD(0x700 + arg);
}
__attribute__((visibility("default"))) WORD CLOSEVOICEANSWER(int16_t arg) {
    return WORD(0x710 + arg);
}
__attribute__((visibility("default"))) WORD CANCELVOICEANSWER(int16_t arg) {
    return WORD(0x720 + arg);
}
}
