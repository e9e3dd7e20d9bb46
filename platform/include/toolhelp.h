// The task list: every task of the desktop, and the host programs the shell started.
#pragma once

#include "task.h"

#include <functional>
#include <string>
#include <vector>

constexpr int MAX_MODULE_NAME = 9;

#pragma pack(push, 1)
struct TASKENTRY {
    DWORD dwSize; // sizeof(TASKENTRY), set by the caller
    HTASK hTask;
    HTASK hTaskParent;
    HINSTANCE hInst;
    HMODULE hModule;
    WORD wSS;
    WORD wSP;
    WORD wStackTop;
    WORD wStackMinimum;
    WORD wStackBottom;
    WORD wcEvents;
    HGLOBAL hQueue;
    char szModule[MAX_MODULE_NAME + 1];
    WORD wPSPOffset;
    HANDLE hNext; // the next entry (0 after the last)
};
#pragma pack(pop)
static_assert(sizeof(TASKENTRY) == 40 && offsetof(TASKENTRY, szModule) == 26);
typedef TASKENTRY* LPTASKENTRY;

// FALSE for a NULL record, a wrong dwSize, or when there is no (further) task.
EXPORT BOOL TaskFirst(LPTASKENTRY lpte);
EXPORT BOOL TaskNext(LPTASKENTRY lpte);

namespace kestro::toolhelp {

struct Entry {
    HTASK task = 0;
    HINSTANCE instance = 0;
    HMODULE module = 0;
    std::string name;
};
// Entries that are not tasks of the scheduler (host programs), listed after the tasks.
void set_extra_entries(std::function<std::vector<Entry>()> fn);

} // namespace kestro::toolhelp
