// Starting the program of a document, host programs without a shell, icons of programs.
#include "shellapi.h"

#include "kernel.h"
#include "kestro/handles.h"
#include "kestro/host.h"
#include "kestro/resources.h"
#include "toolhelp.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Opens a document with the program its extension is tied to in WIN.INI, starts host programs as
// child processes and fetches icons from built-in modules. ShellExecute passes built-in programs
// to WinExec with DOS paths, and others to exec_host with host paths. exec_host records each child
// in one shared list, which is cleared of ended processes before every start and every listing.
// Hooks set during static initialisation feed that list to toolhelp and give modules a way to run
// host command lines.
extern char** environ;

namespace kestro::shell {
namespace {

struct Running {
    HostProcess info;
};
std::vector<Running>& running() {
    static std::vector<Running> r;
    return r;
}

// Forgets the processes that have ended.
void reap() {
    auto& r = running();
    for (size_t i = 0; i < r.size();) {
        int status = 0;
        pid_t got = waitpid(r[i].info.pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, so the entry is dropped as if it
        // had just ended. WNOHANG makes waitpid give 0 for a child still running, which keeps its
        // entry.
        if (got == r[i].info.pid || (got < 0 && errno == ECHILD)) {
            handles::free(handles::Kind::Other, r[i].info.task);
            handles::free(handles::Kind::Instance, r[i].info.instance);
            // The next entry moves into slot i, so i must not advance here.
            r.erase(r.begin() + long(i));
        } else {
            ++i;
        }
    }
}

std::vector<toolhelp::Entry> task_list_entries() {
    std::vector<toolhelp::Entry> out;
    for (const HostProcess& p : host_processes())
        out.push_back({p.task, p.instance, 0, p.module});
    return out;
}

// The initialiser runs for its side effects; the bool only gives it something to initialise.
[[maybe_unused]] const bool g_listed = [] {
    toolhelp::set_extra_entries(task_list_entries);
    modules::set_host_exec(win_exec_host);
    return true;
}();

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
std::string upper(std::string s) {
    for (char& c : s)
        c = ascii_upper(c);
    return s;
}
bool same(const std::string& a, const std::string& b) {
    return upper(a) == upper(b);
}

std::string base_name(const std::string& path) {
    // The colon counts as a separator too, so "C:A.EXE" gives "A.EXE".
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}
std::string extension(const std::string& name) {
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}
std::string without_extension(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t sep = path.find_last_of("\\/");
    // A dot before the last separator belongs to a directory: "C:\A.B\README" comes back
    // unchanged.
    return dot == std::string::npos || (sep != std::string::npos && dot < sep)
               ? path
               : path.substr(0, dot);
}

// Splits at blanks; "..." keeps blanks inside one argument.
std::vector<std::string> split_args(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : s) {
        if (c == '"') {
            quoted = !quoted;
            // Quotes alone make an argument, so "" yields an empty one instead of vanishing.
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) out.push_back(cur);
    return out;
}

const modules::Builtin* suite_program(const std::string& program) {
    // The result points into this static list, which the next call refills, so use it before
    // calling again. Directories are ignored in the match, and so are case and a missing or extra
    // extension when compared with the entry's name.
    static std::vector<modules::Builtin> list;
    list = modules::builtins();
    const std::string name = base_name(program);
    for (const auto& b : list)
        if (same(b.file, name) || same(b.name, name) || same(b.name, without_extension(name)))
            return &b;
    return nullptr;
}

// The arguments of an association with "^" replaced by the document (without extension; the
// document's own extension after it gives its exact name). Without "^" the document goes last.
std::vector<std::string> expand(const std::vector<std::string>& args, const std::string& doc,
                                const std::string& doc_ext) {
    std::vector<std::string> out;
    bool used = false;
    for (const std::string& a : args) {
        size_t caret = a.find('^');
        if (caret == std::string::npos) {
            out.push_back(a);
            continue;
        }
        used = true;
        std::string rest = a.substr(caret + 1);
        std::string head = a.substr(0, caret);
        // With document C:\A.TXT, "^.txt" gives C:\A.TXT and "^.bak" gives C:\A.bak. The
        // document's own spelling is kept in the first case, which matters for host paths where
        // case can count.
        if (!doc_ext.empty() && same(rest, "." + doc_ext))
            out.push_back(head + doc);
        else
            out.push_back(head + without_extension(doc) + rest);
    }
    if (!used) out.push_back(doc);
    return out;
}

// The CUPS queue of WIN.INI [windows] device ("device,CUPS,CUPS:"), or "".
std::string default_queue() {
    char value[300] = {};
    GetProfileString("windows", "device", "", value, sizeof value);
    const std::string v = value;
    // Both commas are required: "lp,CUPS,CUPS:" gives device "lp" and driver "CUPS", while
    // "lp,CUPS" gives no queue.
    size_t c1 = v.find(','), c2 = c1 == std::string::npos ? c1 : v.find(',', c1 + 1);
    if (c2 == std::string::npos) return "";
    std::string device = v.substr(0, c1), driver = v.substr(c1 + 1, c2 - c1 - 1);
    if (!same(driver, "CUPS") || device.empty() || device.size() > 40) return "";
    // One character outside letters, digits, "-", "_" and "." rejects the whole name, so a device
    // with a blank in it gives "".
    for (char ch : device)
        if (!isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '_' && ch != '.')
            return "";
    return device;
}

// Turns an errno value into a WinExec style result; those below 32 tell the caller that the start
// failed.
UINT spawn_error(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
        return SE_ERR_FNF;
    case EACCES:
    case EPERM:
        return SE_ERR_ACCESSDENIED;
    case ENOMEM:
    case EAGAIN:
        return SE_ERR_OOM;
    default:
        return 11; // not a program that can run
    }
}

} // namespace

UINT exec_host(const std::vector<std::string>& argv, const std::string& host_dir,
               const std::vector<std::string>& extra_env) {
    reap();
    if (argv.empty() || argv[0].empty()) return SE_ERR_FNF;
    std::vector<char*> args;
    // Only pointers are stored, so the strings of argv must stay unchanged until the spawn call
    // returns.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The directory changes in the child only; this process keeps its own.
    if (!host_dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, host_dir.c_str());
    pid_t pid = -1;
    std::vector<char*> env;
    for (const std::string& v : extra_env)
        env.push_back(const_cast<char*>(v.c_str()));
    for (char** v = environ; *v; ++v) {
        const std::string_view var = *v;
        bool replaced = false;
        // Names are compared up to and including "=", so an extra "PRINTER=lp" replaces an
        // inherited "PRINTER=x" but leaves "PRINTER2=x" alone.
        for (const std::string& x : extra_env)
            replaced = replaced || var.substr(0, var.find('=') + 1) == x.substr(0, x.find('=') + 1);
        if (!replaced) env.push_back(*v);
    }
    env.push_back(nullptr);
    // The error comes back as the return value, not through errno. A name without a slash is
    // searched for in PATH.
    int e = posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) return spawn_error(e);
    HostProcess p;
    p.pid = pid;
    // For example, "/usr/bin/longprogram" becomes "LONGPROG".
    p.module = upper(without_extension(base_name(argv[0]))).substr(0, 8);
    p.task = handles::alloc(handles::Kind::Other, nullptr);
    p.instance = handles::alloc(handles::Kind::Instance, nullptr);
    if (!p.task || !p.instance) {
        // Still running, but it cannot be waited for: it is reaped as soon as it ends.
        if (p.task) handles::free(handles::Kind::Other, p.task);
        if (p.instance) handles::free(handles::Kind::Instance, p.instance);
        p.task = p.instance = 0;
    }
    running().push_back({p});
    // Without a handle, 33 still reports success, being above the range of error codes.
    return p.instance ? p.instance : 33;
}

UINT win_exec_host(const std::string& command_line) {
    return exec_host(split_args(command_line));
}

std::vector<HostProcess> host_processes() {
    reap();
    std::vector<HostProcess> out;
    for (const Running& r : running())
        if (r.info.instance) out.push_back(r.info);
    return out;
}

} // namespace kestro::shell

EXPORT HINSTANCE ShellExecute(HWND, LPCSTR op, LPCSTR file, LPCSTR params, LPCSTR dir, int show) {
    using namespace kestro::shell;
    namespace dos = kestro::dos;
    const std::string verb = op && *op ? op : "open";
    if (!file || !*file) return SE_ERR_FNF;
    if (!same(verb, "open") && !same(verb, "print")) return SE_ERR_NOASSOC;
    std::string path = file;
    // With dir "C:\DOC", "A.TXT" becomes "C:\DOC\A.TXT"; "C:A.TXT" and "\A.TXT" are left as they
    // are.
    const bool relative = !(path.size() >= 2 && path[1] == ':') &&
                          !(path.size() >= 1 && (path[0] == '\\' || path[0] == '/'));
    if (dir && *dir && relative) path = std::string(dir) + "\\" + path;
    std::string full;
    if (dos::full_path(path, full) != 0) return SE_ERR_PNF;
    std::string host;
    if (int e = kestro::dos_to_host(full, host)) return HINSTANCE(e == 5 ? SE_ERR_ACCESSDENIED : e);
    std::string host_dir;
    if (dir && *dir && kestro::dos_to_host(dir, host_dir) != 0) return SE_ERR_PNF;
    const std::string ext = upper(extension(base_name(full)));
    const std::string arguments = params ? params : "";

    if (ext == "EXE" || ext == "COM" || ext == "BAT" || ext == "PIF") {
        if (!same(verb, "open")) return SE_ERR_NOASSOC;
        // Program files are run only if they match a built-in module; others get 11 even when the
        // file exists.
        if (!suite_program(full)) return 11;
        std::string cmd = full + (arguments.empty() ? "" : " " + arguments);
        return HINSTANCE(WinExec(cmd.c_str(), UINT(show)));
    }
    char assoc[256] = {};
    // Printing has its own entries: "A.TXT" is looked up as "TXT.print" for print and as "TXT" for
    // open.
    std::string key = same(verb, "print") ? ext + ".print" : ext;
    if (ext.empty() || GetProfileString("extensions", key.c_str(), "", assoc, sizeof assoc) <= 0)
        return SE_ERR_NOASSOC;
    std::vector<std::string> words = split_args(assoc);
    if (words.empty()) return SE_ERR_NOASSOC;
    const std::string program = words[0];
    words.erase(words.begin());
    if (suite_program(program)) {
        std::string cmd = program;
        for (const std::string& a : expand(words, full, extension(full)))
            cmd += " " + a;
        return HINSTANCE(WinExec(cmd.c_str(), UINT(show)));
    }
    // The arguments stay separate strings here, so blanks in the document's path do not split it.
    std::vector<std::string> argv{program};
    for (std::string& a : expand(words, host, extension(host)))
        argv.push_back(std::move(a));
    std::vector<std::string> env;
    if (same(verb, "print")) {
        // Host programs print to the queue of the Windows default printer; a default printer
        // that is no queue (the PDF printer) has none for them.
        const std::string queue = default_queue();
        if (queue.empty()) return SE_ERR_NOASSOC;
        env = {"PRINTER=" + queue, "LPDEST=" + queue};
    }
    return HINSTANCE(exec_host(argv, host_dir, env));
}

EXPORT HICON ExtractIcon(HINSTANCE, LPCSTR file, UINT index) {
    using namespace kestro;
    if (!file || !*file) return 1;
    const std::string name = shell::upper(shell::base_name(file));
    const modules::Builtin* b = shell::suite_program(name);
    if (!b) return 1;
    const std::string set = b->resources.empty() ? b->name : b->resources;
    std::vector<WORD> ids;
    // Ids are gathered in rising order and index is a position among them: with icons 2 and 5,
    // index 1 means id 5.
    for (uint32_t id = 1; id < 0x8000; ++id)
        if (resources::find(set, resources::kIcon, WORD(id))) ids.push_back(WORD(id));
    // This index asks for the number of icons instead of an icon.
    if (index == 0xFFFF) return HICON(ids.size());
    if (index >= ids.size()) return 0;
    // The icon is read through the module; a library not loaded yet is loaded for the time.
    HMODULE m = GetModuleHandle(b->name.c_str());
    HINSTANCE loaded = 0;
    // An entry with win_main is not loaded just for its icon, so the result is 0 unless its module
    // is already present.
    if (!m && !b->win_main) {
        loaded = LoadLibrary(b->file.c_str());
        if (loaded >= 32) m = loaded;
    }
    if (!m) return 0;
    HICON icon = LoadIcon(m, MAKEINTRESOURCE(ids[index]));
    // Undoes only the load made above; a module found by GetModuleHandle is left alone.
    if (loaded >= 32) FreeLibrary(loaded);
    return icon;
}
