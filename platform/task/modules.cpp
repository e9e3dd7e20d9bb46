// The module registry: built-in programs and libraries linked into the host, and real shared
// objects loaded from the program directory. Names compare ignoring case.
#include "task.h"

#include "kernel.h"
#include "kestro/handles.h"
#include "kestro/host.h"
#include "kestro/resources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace kestro::modules {
namespace {

// Changes only a to z, independent of the locale; bytes above 127 stay as they are.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

// Base name without directory and extension, upper case: "c:\kestro\ksmodem1.dll" -> "KSMODEM1".
std::string base_name(std::string_view path) {
    size_t slash = path.find_last_of("\\/:");
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    // Cuts at the first dot, not the last, so "a.b.dll" gives "A".
    size_t dot = path.find('.');
    if (dot != std::string_view::npos) path = path.substr(0, dot);
    return upper(path);
}

// Keeps case and extension, unlike base_name, because the result is used to search the directory.
std::string file_part(std::string_view path) {
    size_t slash = path.find_last_of("\\/:");
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    return std::string(path);
}

// A loaded module. The registry's loaded map refers to it until unload deletes it.
struct Module {
    HMODULE h = 0;
    Builtin info;
    void* so = nullptr; // dlopen handle of a run-time loaded library
    // One use for each load, each importing module and each running instance; at zero the module
    // is unloaded.
    int usage = 0;
    bool started = false;
    bool program() const { return info.win_main != nullptr; }
};

// A running copy of a program.
struct Instance {
    HINSTANCE h = 0;
    // Holds one use of the module, given back by the task exit hook.
    Module* mod = nullptr;
};

struct Registry {
    std::map<std::string, Builtin> builtins; // by upper-case module name
    std::map<std::string, Module*> loaded;   // by upper-case module name
    std::string program_dir;
    std::string dos_dir = "C:\\KESTRO";
};

HostExec g_host_exec = nullptr;
// While not 0, new memory is charged to this task instead of the current one; set through
// AllocateFor.
HTASK g_allocate_for = 0;

HTASK allocation_owner() {
    return g_allocate_for ? g_allocate_for : task::current();
}

// Built on first use, so static initializers can register modules whatever order they run in.
Registry& reg() {
    static Registry r;
    return r;
}

// Module and instance handles double as results where values below 32 are errors.
uint16_t alloc_high(handles::Kind kind, void* obj) {
    // Handles below 32 are kept allocated while trying again, since freeing them at once could
    // bring the same value back. They are freed only when the search ends. 0 means no handle was
    // left.
    std::vector<uint16_t> low;
    uint16_t h = handles::alloc(kind, obj);
    while (h != 0 && h < 32) {
        low.push_back(h);
        h = handles::alloc(kind, obj);
    }
    for (uint16_t l : low)
        handles::free(kind, l);
    return h;
}

// Accepts a module handle or the handle of a running instance, so the calls built on it take
// either.
Module* module_from(HANDLE h) {
    if (auto* m = handles::get_as<Module>(handles::Kind::Module, h)) return m;
    if (auto* i = handles::get_as<Instance>(handles::Kind::Instance, h)) return i->mod;
    return nullptr;
}

void unload(Module* m);

void release(Module* m) {
    // Null is accepted. The caller's use is gone after this, and m may already be deleted.
    if (!m || --m->usage > 0) return;
    unload(m);
}

std::vector<std::function<void(HMODULE)>>& unload_hooks() {
    static std::vector<std::function<void(HMODULE)>> v;
    return v;
}

// The order matters: hooks and the exit procedure run while the handle, the code and the imports
// are still there. Then the imports lose the use taken in acquire, which can unload them in turn,
// and only after that are the shared object and the record dropped.
void unload(Module* m) {
    for (auto& fn : unload_hooks())
        fn(m->h);
    if (m->started && m->info.exit) m->info.exit(0);
    for (auto& imp : m->info.imports) {
        auto it = reg().loaded.find(upper(imp));
        if (it != reg().loaded.end()) release(it->second);
    }
    if (m->so) dlclose(m->so);
    reg().loaded.erase(upper(m->info.name));
    handles::free(handles::Kind::Module, m->h);
    delete m;
}

std::string find_in_dir(const std::string& dir, const std::string& file) {
    DIR* d = opendir(dir.c_str());
    if (!d) return {};
    std::string want = upper(file), found;
    while (dirent* e = readdir(d)) {
        // Compares ignoring case but returns the name as the disk spells it, which dlopen needs on
        // a case-sensitive file system.
        if (upper(e->d_name) == want) {
            found = dir + "/" + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// Loads (or adds a use to) the named module. Returns the module, or sets err (< 32).
Module* acquire(const std::string& spec, UINT& err, int depth = 0) {
    // A module enters loaded only after its imports, so two that import each other would recurse
    // for ever. The limit stops this with 11, which the importer above turns into 20.
    if (depth > 16) {
        err = 11;
        return nullptr;
    }
    std::string key = base_name(spec);
    if (key.empty()) {
        err = 2;
        return nullptr;
    }
    Registry& r = reg();
    if (auto it = r.loaded.find(key); it != r.loaded.end()) {
        ++it->second->usage;
        return it->second;
    }
    auto m = std::make_unique<Module>();
    // The record is copied, so registering or unregistering the name later does not change a
    // module already loaded. Built-ins win over files in the program directory.
    if (auto it = r.builtins.find(key); it != r.builtins.end()) {
        m->info = it->second;
    } else {
        // A run-time library: a real shared object in the program directory.
        std::string file = file_part(spec);
        if (file.find('.') == std::string::npos) file += ".DLL";
        std::string path = find_in_dir(program_dir(), file);
        if (path.empty()) {
            err = 2;
            return nullptr;
        }
        m->so = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m->so) {
            err = 11;
            return nullptr;
        }
        m->info.name = key;
        m->info.file = upper(file);
        m->info.start = reinterpret_cast<LibStartProc>(dlsym(m->so, "LibMain"));
        m->info.exit = reinterpret_cast<LibExitProc>(dlsym(m->so, "WEP"));
    }
    // A built-in KESTRO without a file name becomes KESTRO.EXE when it has a win_main, otherwise
    // KESTRO.DLL.
    if (m->info.file.empty()) m->info.file = key + (m->info.win_main ? ".EXE" : ".DLL");
    if (m->info.resources.empty()) m->info.resources = m->info.name;
    m->h = alloc_high(handles::Kind::Module, m.get());
    if (!m->h) {
        if (m->so) dlclose(m->so);
        err = 8;
        return nullptr;
    }
    // Imports first; any failure fails this module.
    std::vector<Module*> got;
    for (auto& imp : m->info.imports) {
        Module* dep = acquire(imp, err, depth + 1);
        // Only libraries can be imported. On failure each import gathered so far gives back its
        // use, or it would stay loaded for ever.
        if (!dep || dep->program()) {
            if (dep) release(dep);
            for (Module* g : got)
                release(g);
            if (m->so) dlclose(m->so);
            handles::free(handles::Kind::Module, m->h);
            err = dep ? 11 : 20;
            return nullptr;
        }
        got.push_back(dep);
    }
    // Programs skip this; their win_main runs in a task of its own. A library's start returning 0
    // fails the load, and everything taken so far is undone.
    if (!m->program() && m->info.start && !m->info.start(m->h, const_cast<LPSTR>(""))) {
        for (Module* g : got)
            release(g);
        if (m->so) dlclose(m->so);
        handles::free(handles::Kind::Module, m->h);
        err = 20;
        return nullptr;
    }
    m->started = true;
    m->usage = 1;
    Module* raw = m.release();
    // Entered only now, so a failed load leaves no entry behind.
    r.loaded[key] = raw;
    return raw;
}

FARPROC find_export(Module* m, LPCSTR name) {
    if (IS_INTRESOURCE(name)) {
        // A pointer value that fits in 16 bits is an ordinal, not a string, and must not be read
        // as one. Ordinals are looked up only in the export table.
        WORD ord = WORD(uintptr_t(name));
        for (auto& e : m->info.exports)
            if (e.ordinal == ord) return e.proc;
        return nullptr;
    }
    std::string want = upper(name);
    for (auto& e : m->info.exports)
        if (upper(e.name) == want) return e.proc;
    if (m->so) {
        // dlsym is case-sensitive, so the name is tried as given and then in upper case.
        if (void* p = dlsym(m->so, name)) return reinterpret_cast<FARPROC>(p);
        if (void* p = dlsym(m->so, want.c_str())) return reinterpret_cast<FARPROC>(p);
    }
    return nullptr;
}

// Splits "PROG.EXE args" into program and arguments.
void split_command(std::string_view cmd, std::string& prog, std::string& args) {
    while (!cmd.empty() && cmd.front() == ' ')
        cmd.remove_prefix(1);
    // Only spaces separate and quotes have no special meaning: " A.EXE  x y" gives "A.EXE" and "x
    // y". Without a space the arguments are empty.
    size_t sp = cmd.find(' ');
    prog = std::string(cmd.substr(0, sp));
    args.clear();
    if (sp != std::string_view::npos) {
        cmd.remove_prefix(sp + 1);
        while (!cmd.empty() && cmd.front() == ' ')
            cmd.remove_prefix(1);
        args = std::string(cmd);
    }
}

UINT start_program(const std::string& prog, const std::string& args, int show) {
    UINT err = 0;
    Module* m = acquire(prog, err);
    if (!m) return err;
    if (!m->program()) {
        release(m);
        return 11;
    }
    HINSTANCE prev = 0;
    for (HTASK t : task::all()) {
        HINSTANCE i = task::instance_of(t);
        // Searched before the new instance exists. With several copies running, the last one in
        // task order becomes prev.
        if (module_from(i) == m) prev = i;
    }
    auto* inst = new Instance{0, m};
    inst->h = alloc_high(handles::Kind::Instance, inst);
    if (!inst->h) {
        delete inst;
        release(m);
        return 8;
    }
    // Copied because start waits for the task's first yield; a program that ends before then has
    // its instance deleted by the exit hook.
    HINSTANCE hi = inst->h;
    auto body = [inst, prev, args, show] {
        // win_main gets a writable command line, which has to live as long as it runs.
        std::string cmd = args;
        inst->mod->info.win_main(inst->h, prev, cmd.data(), show);
    };
    HTASK t = task::start(m->info.name, body, hi, true);
    if (!t) {
        handles::free(handles::Kind::Instance, hi);
        delete inst;
        release(m);
        return 8;
    }
    return hi;
}

struct ExitHook {
    ExitHook() {
        // Registered in this order, run in the reverse: the program's module, then its memory.
        memory::set_task_query(allocation_owner);
        resources::set_instance_resolver(resource_set);
        task::on_task_exit([](HTASK t) { memory::free_owned_by(t); });
        task::on_task_exit([](HTASK t) {
            HINSTANCE hi = task::instance_of(t);
            auto* inst = handles::get_as<Instance>(handles::Kind::Instance, hi);
            // Tasks that are not programs have no instance and leave nothing to clean up here.
            if (!inst) return;
            handles::free(handles::Kind::Instance, hi);
            release(inst->mod);
            delete inst;
        });
    }
};

ExitHook exit_hook;

} // namespace

void on_unload(std::function<void(HMODULE)> fn) {
    unload_hooks().push_back(std::move(fn));
}

// Registering the same name again replaces the earlier entry.
void register_builtin(Builtin m) {
    std::string key = upper(m.name);
    m.name = key;
    reg().builtins[key] = std::move(m);
}

void unregister_builtin(const std::string& name) {
    reg().builtins.erase(upper(name));
}

std::vector<Builtin> builtins() {
    std::vector<Builtin> v;
    for (auto& [k, b] : reg().builtins)
        v.push_back(b);
    return v;
}

std::string program_dir() {
    // First match wins: the directory set by the host, the environment, the host setting, then the
    // directory of the running executable.
    if (!reg().program_dir.empty()) return reg().program_dir;
    if (const char* e = std::getenv("KESTRO_BIN_DIR"); e && *e) return e;
    if (std::string s = host_setting("PROGRAM_DIR"); !s.empty()) return s;
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink writes no closing zero, so the length comes from n.
    std::string exe(buf, size_t(n));
    return exe.substr(0, exe.find_last_of('/'));
}

void set_host_exec(HostExec fn) {
    g_host_exec = fn;
}

void set_program_dir(const std::string& dir) {
    reg().program_dir = dir;
}
void set_dos_program_dir(const std::string& dir) {
    reg().dos_dir = dir;
}

std::string module_name(HINSTANCE h) {
    Module* m = module_from(h);
    return m ? m->info.name : std::string();
}

// Gives the name under which LoadString looks up resources, by default the module's own name.
std::string resource_set(HINSTANCE h) {
    Module* m = module_from(h);
    return m ? m->info.resources : std::string();
}

HMODULE module_of(HINSTANCE h) {
    Module* m = module_from(h);
    return m ? m->h : 0;
}

} // namespace kestro::modules

using namespace kestro;
using namespace kestro::modules;

EXPORT HINSTANCE LoadLibrary(LPCSTR name) {
    if (!name || !*name) return 2;
    UINT err = 0;
    Module* m = acquire(name, err);
    if (!m) return err;
    if (m->program()) {
        release(m);
        return 11;
    }
    // Real handles are 32 or more, so callers can tell them from the error codes returned above.
    return m->h;
}

EXPORT void FreeLibrary(HINSTANCE h) {
    if (auto* m = handles::get_as<Module>(handles::Kind::Module, h)) release(m);
}

EXPORT FARPROC GetProcAddress(HINSTANCE h, LPCSTR name) {
    Module* m = module_from(h);
    if (!m || !name) return nullptr;
    return find_export(m, name);
}

// Adds no use, so the handle lasts only as long as someone else keeps the module loaded.
EXPORT HMODULE GetModuleHandle(LPCSTR name) {
    if (!name) return 0;
    auto it = reg().loaded.find(base_name(name));
    return it == reg().loaded.end() ? 0 : it->second->h;
}

EXPORT int GetModuleUsage(HINSTANCE h) {
    Module* m = module_from(h);
    return m ? m->usage : 0;
}

EXPORT int GetModuleFileName(HINSTANCE h, LPSTR buf, int size) {
    Module* m = module_from(h);
    if (!m || !buf || size <= 0) return 0;
    std::string full = reg().dos_dir + "\\" + m->info.file;
    // One byte is kept for the closing zero: "C:\KESTRO\KSMODEM1.DLL" with size 10 yields the 9
    // characters "C:\KESTRO".
    int n = std::min<int>(int(full.size()), size - 1);
    std::memcpy(buf, full.data(), size_t(n));
    buf[n] = 0;
    return n;
}

EXPORT HINSTANCE LoadModule(LPCSTR name, LPVOID params) {
    if (!name || !*name) return 2;
    std::string args;
    int show = 1; // SW_SHOWNORMAL
    if (auto* p = static_cast<LOADPARMS*>(params)) {
        if (p->lpszCmdLine) {
            // The first byte is the length of the text after it; strnlen also stops at an earlier
            // zero.
            auto len = size_t(static_cast<unsigned char>(p->lpszCmdLine[0]));
            args.assign(p->lpszCmdLine + 1, strnlen(p->lpszCmdLine + 1, len));
        }
        // The first word counts the words, so the second is read only when it is at least 2.
        if (p->lpShow && p->lpShow[0] >= 2) show = p->lpShow[1];
    }
    return start_program(name, args, show);
}

EXPORT UINT WinExec(LPCSTR cmd, UINT show) {
    if (!cmd) return 2;
    std::string prog, args;
    split_command(cmd, prog, args);
    if (prog.empty()) return 2;
    UINT r = start_program(prog, args, show);
    // Not found among the suite's modules: perhaps a host program.
    if (r == 2 && g_host_exec && !reg().builtins.count(base_name(prog))) return g_host_exec(cmd);
    return r;
}

namespace kestro::task {

// Saves the previous owner so that nested scopes restore it in turn.
AllocateFor::AllocateFor(HTASK owner) : prev_(modules::g_allocate_for) {
    modules::g_allocate_for = owner;
}

AllocateFor::~AllocateFor() {
    modules::g_allocate_for = prev_;
}

} // namespace kestro::task
