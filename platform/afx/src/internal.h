// Shared inside the framework only.
#pragma once

#include "kestro/afx.h"

namespace afx {

// Temporary window objects of FromHandle, freed at idle time.
void delete_temp_map();
// The object to attach to the next framework window that gets its first message.
void set_creating(CWnd* w);
CWnd* creating();
// Calls w's WindowProc as the current message (for Default) and ends the object's tie to the
// window after WM_NCDESTROY.
LRESULT call_wnd_proc(CWnd* w, HWND h, UINT msg, WPARAM wp, LPARAM lp);
void attach_permanent(CWnd* w, HWND h);
// The framework's own prompt of a standard command id, or nullptr.
const char* standard_prompt(UINT id);
// Whether a menu or accelerator command is enabled by its update handler.
bool command_enabled(CCmdTarget* target, UINT id);

} // namespace afx

namespace afx {
// Ties of a task's windows to their objects end (the task is stopping on an internal check).
void forget_task_windows(HTASK task);
} // namespace afx

namespace afx {
// Whether a window object was deleted (in PostNcDestroy) while it was being created.
void watch(CWnd* w);
bool watched_deleted();
void note_deleted(CWnd* w);
} // namespace afx
