// KSTHUMBS helpers: thumbnail file names, property blocks, the assertion box, notifications.
#include "thumbs.h"

#include "task.h"

#include <cstdio>
#include <strings.h>

namespace ksthumbs {

Shared g_shared;

std::string tnv_name(const std::string& name) {
    if (name.size() >= 3 && strcasecmp(name.c_str() + name.size() - 3, "tnv") == 0) return name;
    size_t dot = name.find_last_of('.');
    size_t sep = name.find_last_of("\\/:");
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return name + ".tnv";
    return name.substr(0, dot + 1) + "tnv";
}

void free_prop_block(HWND h, const char* prop) {
    if (HANDLE g = RemoveProp(h, prop)) GlobalFree(HGLOBAL(g));
}

void assertion_failed(const char* expression, const char* file, int line) {
    char text[256];
    std::snprintf(text, sizeof text, "Expression %s, File %s, Line %d\n", expression, file, line);
    MessageBox(0, text, "ASSERTION FAILED", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    // Only the program whose control broke ends; the desktop goes on.
    kestro::task::kill(GetCurrentTask());
    for (;;)
        Yield();
}

void notify(HWND to, HWND control, WORD code) {
    if (to)
        SendMessage(to, WM_COMMAND, WPARAM(GetDlgCtrlID(control)), MAKELPARAM(WORD(control), code));
}

} // namespace ksthumbs
