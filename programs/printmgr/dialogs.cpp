// The dialog library's Print Setup, Open Fax Document and About, reached by name so that a
// library without one of them still lets the print manager run.
#include "commdlg.h"
#include "ksdialog.h"
#include "printmgr.h"
#include "task.h"

#include <cstdio>

namespace kestro::printmgr {
namespace {

FARPROC dialog_entry(const char* name) {
    HMODULE m = GetModuleHandle("KSDIALOG");
    FARPROC p = m ? GetProcAddress(m, name) : nullptr;
    if (!p) {
        char msg[160];
        std::snprintf(msg, sizeof msg, text(IDS_NO_MODULE).c_str(), name);
        MessageBox(state().main, msg, text(IDS_TITLE).c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    return p;
}

} // namespace

bool setup_printer(HWND owner, PRINTDLG* pd, DWORD flags) {
    using Proc = decltype(&SETUPPRINTER);
    auto p = reinterpret_cast<Proc>(dialog_entry("SETUPPRINTER"));
    return p && p(owner, pd, WORD(flags)) != 0;
}

bool open_fax_label(OpenFaxRequest* request) {
    using Proc = decltype(&GETOPENFAXLABEL);
    auto p = reinterpret_cast<Proc>(dialog_entry("GETOPENFAXLABEL"));
    return p && p(request) != 0;
}

void about_box(HWND owner) {
    using Proc = decltype(&ABOUTDIALOGBOX);
    if (auto p = reinterpret_cast<Proc>(dialog_entry("ABOUTDIALOGBOX"))) p(owner, 10);
}

} // namespace kestro::printmgr
