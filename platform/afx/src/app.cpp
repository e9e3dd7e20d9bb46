// The application object, the program's start and loop, help, boxes and internal checks.
#include "kestro/afx.h"
#include "task.h"

namespace {
thread_local CWinApp* t_app = nullptr;
} // namespace

CWinApp* AfxGetApp() {
    return t_app;
}
CWnd* AfxGetMainWnd() {
    return t_app ? t_app->m_pMainWnd : nullptr;
}
HINSTANCE AfxGetInstanceHandle() {
    return t_app ? t_app->m_hInstance : kestro::task::instance_of(GetCurrentTask());
}
HINSTANCE AfxGetResourceHandle() {
    return AfxGetInstanceHandle();
}
const char* AfxGetAppName() {
    return t_app ? t_app->m_strAppName.c_str() : nullptr;
}
