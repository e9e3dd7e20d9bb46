// Modules and tasks: the built-in module registry, run-time loaded libraries and the
// cooperative scheduler. Only one task runs at a time; the baton passes at yield points only.
#pragma once

#include "win16.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Parameter block of LoadModule. lpszCmdLine is a counted string (length byte, then text);
// lpShow points to two words: 2, then the show command.
struct LOADPARMS {
    WORD segEnv;
    LPSTR lpszCmdLine;
    LPWORD lpShow;
    LPWORD lpReserved;
};

#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)(WORD)(i))
inline bool IS_INTRESOURCE(LPCSTR p) {
    return (uintptr_t(p) >> 16) == 0;
}

EXPORT HINSTANCE LoadLibrary(LPCSTR lpLibFileName);
EXPORT void FreeLibrary(HINSTANCE hLib);
// lpProcName is a name (ignoring case) or MAKEINTRESOURCE(ordinal).
EXPORT FARPROC GetProcAddress(HINSTANCE hModule, LPCSTR lpProcName);
EXPORT HMODULE GetModuleHandle(LPCSTR lpModuleName);
EXPORT int GetModuleUsage(HINSTANCE hModule);
EXPORT int GetModuleFileName(HINSTANCE hModule, LPSTR lpFilename, int nSize);
EXPORT HINSTANCE LoadModule(LPCSTR lpModuleName, LPVOID lpParameterBlock);
EXPORT UINT WinExec(LPCSTR lpCmdLine, UINT nCmdShow);
EXPORT HTASK GetCurrentTask();
EXPORT BOOL IsTask(HTASK hTask);
EXPORT void Yield();

namespace kestro::modules {

typedef int (*WinMainProc)(HINSTANCE, HINSTANCE, LPSTR, int);
// Start entry of a library: nonzero on success. A failing start entry fails every program
// that imports the library.
typedef int (*LibStartProc)(HINSTANCE, LPSTR);
typedef int (*LibExitProc)(int);

struct Export {
    std::string name;
    WORD ordinal = 0;
    FARPROC proc = nullptr;
};
// An entry of a module's export table under the function's own name.
#define KESTRO_MODULE_EXPORT(fn)                                                                   \
    ::kestro::modules::Export {                                                                    \
#fn, 0, reinterpret_cast < FARPROC>(&fn)                                                   \
    }

// A module linked into the host. Programs have a WinMain, libraries a start and exit entry.
struct Builtin {
    std::string name; // module name, e.g. "KSCORE"
    std::string file; // file name in the program directory, e.g. "KSCORE.DLL"
    WinMainProc win_main = nullptr;
    LibStartProc start = nullptr;
    LibExitProc exit = nullptr;
    std::vector<std::string> imports; // module names of the libraries it links
    std::vector<Export> exports;
    std::string resources; // resource set name (defaults to the module name)
    std::string description;
};

// Adds (or replaces) a built-in module. Lookup by name ignores case.
void register_builtin(Builtin m);
// For a module's own source: `static kestro::modules::AutoRegister reg{make_builtin()};`
// registers it when its library is loaded into the host.
struct AutoRegister {
    explicit AutoRegister(Builtin m) { register_builtin(std::move(m)); }
};
void unregister_builtin(const std::string& name);
std::vector<Builtin> builtins();

// Host directory of run-time loaded libraries: set_program_dir, else KESTRO_BIN_DIR, else the
// host setting PROGRAM_DIR, else the directory of the host executable.
std::string program_dir();
void set_program_dir(const std::string& host_dir);
// DOS directory that GetModuleFileName reports for modules (default "C:\KESTRO").
void set_dos_program_dir(const std::string& dos_dir);

// Called when a module is unloaded (its last user ended or freed it), before its exit entry.
void on_unload(std::function<void(HMODULE)> fn);

// WinExec passes a command line whose program is not a suite program to this hook (the shell
// installs one that runs host programs); it returns a WinExec code. Without one it fails with 2.
using HostExec = UINT (*)(const std::string& command_line);
void set_host_exec(HostExec fn);

// Module name and resource set of an instance or module handle, "" when unknown.
std::string module_name(HINSTANCE h);
std::string resource_set(HINSTANCE h);
HMODULE module_of(HINSTANCE h);

} // namespace kestro::modules

namespace kestro::task {

struct Killed {}; // thrown at a yield point of a task being ended; caught by its entry

HTASK current();
HINSTANCE instance_of(HTASK t);
std::string name_of(HTASK t);
std::vector<HTASK> all();

// Makes the calling thread a task (the desktop's own or a test's); returns once it holds the baton.
HTASK attach(const std::string& name);
// Ends the calling attached task: its resources are released, the baton passes on.
void detach();
// Starts a task running body. With wait_first_yield the caller yields until the new task has
// yielded once (or ended). Returns 0 when the task cannot be created.
HTASK start(const std::string& name, std::function<void()> body, HINSTANCE inst = 0,
            bool wait_first_yield = true);
// Ends a task at its next yield point.
void kill(HTASK t);

// Yield points. Each returns with the baton held again.
void yield(); // others that can run go first
// Blocks until ready() is true. ready() is evaluated by whichever task holds the baton, so it
// reads shared state only; of this header it may call all() and instance_of()/name_of().
void wait_until(const std::function<bool()>& ready);
// The same for a ready() that turns true with time alone: it is asked again at the latest
// after ask_within_ms (a sleeping desktop wakes only for timers and wakes from outside).
void wait_until(const std::function<bool()>& ready, uint32_t ask_within_ms);
// Polling yield: returns when ready() is true, or when this task gets its idle turn.
void poll(const std::function<bool()>& ready);
// Lets every other task run until all are blocked or idle-polling (the test host's step).
void run_until_idle();
// The same, returning early when wake() is true (e.g. a message was sent to the caller).
void run_until_idle(const std::function<bool()>& wake);

// Runs fn with the baton: at once when the calling thread holds it, else queued for the next
// switch (input threads, the socket listener). Wakes a sleeping desktop. Queued ones run one at
// a time in the order they came. fn should not yield (no message loop; a SendMessage to another
// task, as a mouse hit test does, holds back the ones after it): it runs inside another task's
// switch.
void run_with_baton(std::function<void()> fn);
bool holds_baton();
// From any thread: something a ready() reads has changed; a sleeping desktop asks again.
void wake();

// While one lives, global and local blocks allocated belong to `owner` instead of the running
// task (a block made for another program's window). Must not span a yield.
class AllocateFor {
  public:
    explicit AllocateFor(HTASK owner);
    ~AllocateFor();
    AllocateFor(const AllocateFor&) = delete;
    AllocateFor& operator=(const AllocateFor&) = delete;

  private:
    HTASK prev_;
};

// Called with the baton when a task ends (windows, timers, memory are released there).
void on_task_exit(std::function<void(HTASK)> fn);
// Milliseconds until something becomes due (a timer), for the idle sleep; nullopt: nothing.
void set_next_due(std::function<std::optional<uint32_t>()> fn);

} // namespace kestro::task
