// The UART FIFO test and the CAS presence check.
#include "internal.h"

#include <comm.h>
#include <kernel.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace detect {

namespace {

UartIo g_io;
CasCalls g_cas;

constexpr WORD kDefaultBase[kDetectPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int16_t kCasNotInstalled = 209;

} // namespace

void set_uart_io(UartIo io) {
    g_io = std::move(io);
}

void set_cas_calls(CasCalls calls) {
    g_cas = std::move(calls);
}

WORD uart_base(int index) {
    if (index < 0 || index >= kDetectPorts) return 0;
    char dir[256] = {};
    GetWindowsDirectory(dir, sizeof dir);
    std::string ini = dir;
    if (!ini.empty() && ini.back() != '\\') ini += '\\';
    ini += "SYSTEM.INI";
    char key[16], value[64] = {};
    std::snprintf(key, sizeof key, "COM%dBase", index + 1);
    GetPrivateProfileString("386Enh", key, "", value, sizeof value, ini.c_str());
    if (!value[0]) return kDefaultBase[index];
    unsigned long base = 0;
    for (const char* p = value; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        base = base * 16 + unsigned(std::isdigit(static_cast<unsigned char>(*p))
                                        ? *p - '0'
                                        : std::toupper(static_cast<unsigned char>(*p)) - 'A' + 10);
        if (base > 0xFFFF) return 0;
    }
    return WORD(base);
}

// A UART takes eight I/O addresses at a multiple of 8; anything else is no UART to write to.
// User space reaches no UART: the platform's port I/O reads 0, so the answer is "no FIFO".
int16_t test_uart_fifo(int index) {
    const WORD base = uart_base(index);
    if (base == 0 || base % 8 != 0 || base > 0xFFF8) return 0;
    const WORD fcr = WORD(base + 2);
    if (g_io.out)
        g_io.out(fcr, 7);
    else
        _outp(fcr, 7);
    const WORD iir = g_io.in ? g_io.in(fcr) : _inp(fcr);
    return (iir & 0xC0) ? 1 : 2;
}

bool cas_installed() {
    if (!g_cas.open) return false;
    const int16_t h = g_cas.open(instance(), 1);
    if (h == kCasNotInstalled) return false;
    const bool installed = g_cas.installed_state && g_cas.installed_state(h) == -1;
    if (g_cas.close) g_cas.close(h);
    return installed;
}

} // namespace detect
