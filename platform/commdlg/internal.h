// Shared parts of the common dialogs: the error of the last call, templates, hooks, messages.
#pragma once

#include "commdlg.h"
#include "kernel.h"

#include <string>

namespace kestro::cdlg {

void set_error(DWORD e);

// A template for a dialog: the caller's (by module and name, or a template block) when the
// flags ask for it, else the COMMDLG one. 0 with the error set when it cannot be had.
HGLOBAL load_template(bool from_handle, HGLOBAL handle, bool from_module, HINSTANCE inst,
                      LPCSTR name, int own_id);

// Runs a modal common dialog on a template; the state pointer arrives in WM_INITDIALOG.
int run(HGLOBAL tpl, HWND owner, DLGPROC proc, void* state);

// The hook's answer to a message (0 when there is no hook).
inline UINT call_hook(LPCCHOOKPROC hook, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return hook ? hook(h, msg, wp, lp) : 0;
}

UINT help_message();
UINT fileok_message();
UINT lbselch_message();
UINT sharevi_message();

// A message box owned by the dialog, captioned with its title.
int message(HWND dlg, const std::string& text, UINT style);

bool size_ok(DWORD given, DWORD host, DWORD classic);

std::string item_text(HWND dlg, int id);
void show(HWND dlg, int id, bool on);

} // namespace kestro::cdlg
