// DETECT's entry, its detection call and its place in the module registry.
#include "internal.h"

#include <kernel.h>
#include <task.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace detect {

namespace {
HINSTANCE g_instance = 0;
} // namespace

HINSTANCE instance() {
    return g_instance;
}

} // namespace detect

using namespace detect;

namespace {

// Runs the probe to its end on a 2 ms tick; the found-port mask.
int16_t run_probe(ModemDetectResult* block, int16_t port, WORD flags) {
    if (!DETECTPROBESTART(block, port, flags, nullptr)) return -1;
    while (DETECTPROBETICK())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return DETECTPROBEFOUND();
}

// The entry the selection starts from: the first port with a modem, else COM1.
int first_found(const ModemDetectResult* block) {
    for (int i = 0; i < kDetectPorts; ++i)
        if (block[i].Port > 0) return i;
    return -1;
}

} // namespace

EXPORT DWORD DETECTMODEM(HWND, WORD flags, int16_t port, HGLOBAL handle) {
    if (port > kDetectPorts) return DWORD(flags) << 16;
    if (port < 0) return 0;
    const bool setup = flags & DETECT_SETUP;
    bool own = false;
    if (!handle) {
        if (!setup) return 0;
        handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kDetectBlockSize);
        if (!handle) return 0;
        own = true;
    }
    auto* block = static_cast<ModemDetectResult*>(GlobalLock(handle));
    if (!block) {
        if (own) GlobalFree(handle);
        return 0;
    }
    const int16_t found = run_probe(block, port, flags);
    if (!setup) {
        GlobalUnlock(handle);
        return 1; // the filled block stays the caller's
    }
    GlobalUnlock(handle);
    DWORD result = 0;
    if (found > 0) {
        HGLOBAL grown = GlobalReAlloc(handle, kSelectBlockSize, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (grown) {
            handle = grown;
            block = static_cast<ModemDetectResult*>(GlobalLock(handle));
            const int i = block ? first_found(block) : -1;
            if (i >= 0 && SAVEDETECTEDMODEM(&block[i])) result = 1;
            if (block) GlobalUnlock(handle);
        }
    }
    GlobalFree(handle);
    return result;
}

EXPORT int16_t DETECTWEP(int16_t) {
    return 1;
}

namespace {

int start(HINSTANCE instance, LPSTR) {
    detect::g_instance = instance;
    return 1;
}

struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "DETECT";
        b.file = "DETECT.DLL";
        b.start = start;
        b.exit = [](int type) -> int { return DETECTWEP(int16_t(type)); };
        b.imports = {"KSCORE"};
        b.description = "Modem detection";
        b.exports = {
            {"WEP", 1, reinterpret_cast<FARPROC>(&DETECTWEP)},
            {"DETECTMODEM", 10, reinterpret_cast<FARPROC>(&DETECTMODEM)},
            {"ENUMMODEMNAME", 12, reinterpret_cast<FARPROC>(&ENUMMODEMNAME)},
            {"WRITEMODEMPRIVATEINFO", 13, reinterpret_cast<FARPROC>(&WRITEMODEMPRIVATEINFO)},
            {"GETMODEMPROFILE", 14, reinterpret_cast<FARPROC>(&GETMODEMPROFILE)},
            {"SAVEDETECTEDMODEM", 0, reinterpret_cast<FARPROC>(&SAVEDETECTEDMODEM)},
            {"DETECTPROBESTART", 0, reinterpret_cast<FARPROC>(&DETECTPROBESTART)},
            {"DETECTPROBETICK", 0, reinterpret_cast<FARPROC>(&DETECTPROBETICK)},
            {"DETECTPROBECANCEL", 0, reinterpret_cast<FARPROC>(&DETECTPROBECANCEL)},
            {"DETECTPROBESTEP", 0, reinterpret_cast<FARPROC>(&DETECTPROBESTEP)},
            {"DETECTPROBEFOUND", 0, reinterpret_cast<FARPROC>(&DETECTPROBEFOUND)},
            {"DETECTPROBEERROR", 0, reinterpret_cast<FARPROC>(&DETECTPROBEERROR)},
        };
        kestro::modules::register_builtin(b);
    }
};

const Registrar registrar;

} // namespace
