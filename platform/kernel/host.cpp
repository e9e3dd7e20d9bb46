// Host services: the home directory, host settings, drive mapping of DOS paths, the clock.
#include "kestro/host.h"

#include "internal.h"
#include "kernel.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {
namespace {

struct HostState {
    std::mutex lock;
    std::string home; // the home the state below belongs to
    std::string from; // the absolute setting it was worked out from; empty: look again
    // The host settings, read again whenever kestro.conf changes.
    std::map<std::string, std::string> settings; // keys upper case
    std::string settings_path;                   // <home>/kestro.conf
    std::array<long, 6> settings_stamp{};        // of the file as read; all -1 when it is missing
    bool settings_read = false;
    int drive = 2;
    std::array<std::vector<std::string>, 26> cwd; // host names below each drive root
    std::set<std::string> prepared;               // drive roots made ready
};

HostState& state() {
    static auto* s = new HostState; // never destroyed: used from destructors at exit
    return *s;
}

std::string compute_home() {
    std::string h;
    if (const char* e = std::getenv("KESTRO_HOME"); e && *e) {
        h = e;
    } else {
        const char* user = std::getenv("HOME");
        h = std::string(user && *user ? user : "/tmp") + "/.kestro";
    }
    if (h[0] != '/') { // a relative home is taken from the directory the host started in
        std::error_code ec;
        const auto abs = std::filesystem::absolute(h, ec);
        if (!ec) h = abs.lexically_normal().string();
    }
    while (h.size() > 1 && h.back() == '/')
        h.pop_back();
    return h;
}

std::string trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        --b;
    return std::string(s.substr(a, b - a));
}

std::string ascii_upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}

bool mkdirs(const std::string& path) {
    std::string cur;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        cur = path.substr(0, j);
        if (!cur.empty() && ::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return false;
        i = j + 1;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_dir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name of an entry of dir that equals name ignoring case; exact matches win. scanned is set
// when the answer came from reading the folder, so that another entry could change it.
std::optional<std::string> find_entry(const std::string& dir, const std::string& name,
                                      bool* scanned = nullptr) {
    struct stat st {};
    if (::lstat((dir + "/" + name).c_str(), &st) == 0) return name;
    if (scanned) *scanned = true;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    const std::string want = ansi::upper(name);
    std::optional<std::string> best;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (ansi::upper(n) == want && (!best || n < *best)) best = n;
    }
    ::closedir(d);
    return best;
}

bool valid_name(const std::string& n) {
    if (n.find_first_not_of('.') == std::string::npos) return false; // "..." and the like
    for (unsigned char c : n)
        if (c < 0x20 || c == '<' || c == '>' || c == '|' || c == '"' || c == ':' || c == '*' ||
            c == '?')
            return false;
    return true;
}

} // namespace

// Called with the lock held: a changed KESTRO_HOME starts from a fresh state.
void follow_home(HostState& s) {
    // An absolute setting seen before needs no new string; a relative one follows the current
    // directory and is worked out every time.
    const char* e = std::getenv("KESTRO_HOME");
    if (e && *e == '/' && !s.from.empty() && s.from == e) return;
    std::string h = compute_home();
    s.from = e && *e == '/' ? e : "";
    if (h == s.home) return;
    s.home = std::move(h);
    s.settings.clear();
    s.settings_path = s.home + "/kestro.conf";
    s.settings_read = false;
    s.drive = 2;
    for (auto& c : s.cwd)
        c.clear();
    s.prepared.clear();
}

std::string home() {
    HostState& s = state();
    std::lock_guard g(s.lock);
    follow_home(s);
    return s.home;
}

std::string host_setting(std::string_view key, std::string_view fallback) {
    HostState& s = state();
    std::lock_guard g(s.lock);
    follow_home(s);
    const std::string& path = s.settings_path;
    struct stat st {};
    std::array<long, 6> stamp;
    stamp.fill(-1);
    if (::stat(path.c_str(), &st) == 0)
        stamp = {long(st.st_ino),          long(st.st_size),        long(st.st_mtim.tv_sec),
                 long(st.st_mtim.tv_nsec), long(st.st_ctim.tv_sec), long(st.st_ctim.tv_nsec)};
    if (!s.settings_read || stamp != s.settings_stamp) {
        s.settings.clear();
        s.settings_stamp = stamp;
        s.settings_read = true;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            const std::string t = trim(line);
            if (t.empty() || t[0] == '#' || t[0] == ';') continue;
            const size_t eq = t.find('=');
            if (eq == std::string::npos) continue;
            s.settings.emplace(ascii_upper(trim(t.substr(0, eq))), trim(t.substr(eq + 1)));
        }
    }
    auto it = s.settings.find(ascii_upper(key));
    return it != s.settings.end() ? it->second : std::string(fallback);
}

void reset_for_tests() {
    {
        HostState& s = state();
        std::lock_guard g(s.lock);
        s.home = "\n"; // no real home: the next call starts afresh
        s.from.clear();
        follow_home(s);
    }
    clock::simulate(false);
}

namespace detail {

int parse_dos_path(std::string_view dos, DosPath& out) {
    if (dos.find('\0') != std::string_view::npos) return dos::kAccessDenied;
    if (dos.empty()) return dos::kFileNotFound;
    // A leading '/' is a host path, never a DOS one; "\\server\share" names are not ours.
    if (dos[0] == '/') return dos::kAccessDenied;
    std::string s(dos);
    for (char& c : s)
        if (c == '/') c = '\\';
    if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') return dos::kAccessDenied;

    std::string_view rest = s;
    HostState& st = state();
    int drive;
    {
        std::lock_guard g(st.lock);
        follow_home(st);
        drive = st.drive;
    }
    if (rest.size() >= 2 && rest[1] == ':') {
        const char d = ansi::upper(rest[0]);
        if (d < 'A' || d > 'Z') return dos::kPathNotFound;
        drive = d - 'A';
        rest.remove_prefix(2);
    }
    out.drive = drive;
    out.parts.clear();
    if (rest.empty() || rest[0] != '\\') {
        std::lock_guard g(st.lock);
        out.parts = st.cwd[drive];
    }
    size_t i = 0;
    std::vector<std::string> names;
    while (i <= rest.size()) {
        size_t j = rest.find('\\', i);
        if (j == std::string_view::npos) j = rest.size();
        names.emplace_back(rest.substr(i, j - i));
        i = j + 1;
    }
    for (size_t k = 0; k < names.size(); ++k) {
        const std::string& n = names[k];
        const bool last = k + 1 == names.size();
        if (n.empty() || n == ".") continue;
        if (n == "..") {
            if (out.parts.empty()) return dos::kAccessDenied;
            out.parts.pop_back();
            continue;
        }
        if (!valid_name(n)) return last ? dos::kFileNotFound : dos::kPathNotFound;
        // DOS drops trailing dots and blanks: "NAME." is "NAME".
        out.parts.push_back(n.substr(0, n.find_last_not_of(". ") + 1));
    }
    return 0;
}

std::string dos_string(const DosPath& p) {
    std::string r;
    r += char('A' + p.drive);
    r += ":\\";
    for (size_t i = 0; i < p.parts.size(); ++i) {
        if (i) r += '\\';
        r += p.parts[i];
    }
    return ansi::upper(r);
}

int drive_root(int drive, std::string& root) {
    if (drive < 0 || drive > 25) return dos::kPathNotFound;
    const std::string letter(1, char('A' + drive));
    std::string mapped = host_setting("DRIVE_" + letter);
    const bool is_c = drive == 2;
    if (mapped.empty() && is_c) mapped = home() + "/c";
    if (mapped.empty() || mapped[0] != '/') return dos::kPathNotFound;
    while (mapped.size() > 1 && mapped.back() == '/')
        mapped.pop_back();
    HostState& s = state();
    bool prepared;
    {
        std::lock_guard g(s.lock);
        prepared = s.prepared.count(mapped) != 0;
    }
    if (!prepared) {
        // The default installation: drive C with its Windows tree, so WIN.INI can be written.
        if (is_c && !(mkdirs(mapped + "/WINDOWS/SYSTEM"))) return dos::kPathNotFound;
        if (!is_dir(mapped)) return dos::kPathNotFound;
        std::lock_guard g(s.lock);
        s.prepared.insert(mapped);
    }
    root = mapped;
    return 0;
}

namespace {

// What a folder looked like: a mapping read from it holds while the folder keeps this stamp.
struct FolderStamp {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    long mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
    bool same(const struct stat& st) const {
        return st.st_dev == dev && st.st_ino == ino && long(st.st_mtim.tv_sec) == mtime_s &&
               st.st_mtim.tv_nsec == mtime_ns && long(st.st_ctim.tv_sec) == ctime_s &&
               st.st_ctim.tv_nsec == ctime_ns;
    }
};

FolderStamp folder_stamp(const std::string& path, const struct stat& st) {
    return {path,
            st.st_dev,
            st.st_ino,
            long(st.st_mtim.tv_sec),
            st.st_mtim.tv_nsec,
            long(st.st_ctim.tv_sec),
            st.st_ctim.tv_nsec};
}

// True when a later change of the folder is sure to give it other times: they lie before the
// current tick of the clock the file system stamps with.
bool settled(const struct stat& st) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    auto before = [&](const struct timespec& t) {
        return t.tv_sec < now.tv_sec || (t.tv_sec == now.tv_sec && t.tv_nsec < now.tv_nsec);
    };
    return before(st.st_mtim) && before(st.st_ctim);
}

// A mapping done before. It holds while the folder of the last name keeps its stamp (the path
// to it still reaches the same folder, and no entry in it came, went or was renamed), and so
// does every folder where a name was found by a case-blind scan, where a new entry could win.
struct Mapped {
    int result = 0;
    std::string host;
    std::vector<FolderStamp> checks;
    bool last_is_folder = false; // the last check is the folder of the last name
};

struct MapCache {
    std::mutex lock;
    std::map<std::string, Mapped> entries;
};

MapCache& map_cache() {
    static auto* c = new MapCache; // used from destructors at exit
    return *c;
}

constexpr size_t kMapCacheMax = 512;

// Maps p below root. When checks is given, it is filled with what proves the answer later, and
// *keep tells whether the answer may be kept at all.
int map_uncached(const std::string& root, const DosPath& p, std::string& host, bool for_create,
                 std::vector<FolderStamp>* checks, bool* keep, struct stat* folder) {
    if (keep) *keep = false;
    std::string cur = root;
    struct stat st {};
    // Each folder is stamped before it is read, so that a change while we read it shows.
    bool stamped = ::stat(cur.c_str(), &st) == 0;
    bool sound = checks != nullptr;
    for (size_t i = 0; i < p.parts.size(); ++i) {
        const bool last = i + 1 == p.parts.size();
        bool scanned = false;
        auto found = find_entry(cur, p.parts[i], &scanned);
        if (last && folder && stamped) *folder = st;
        if (sound && (last || scanned)) {
            sound = stamped && settled(st);
            if (sound) checks->push_back(folder_stamp(cur, st));
        }
        if (!found) {
            if (last && for_create) {
                cur += "/" + p.parts[i];
                break;
            }
            if (keep) *keep = sound;
            return last ? dos::kFileNotFound : dos::kPathNotFound;
        }
        cur += "/" + *found;
        if (!last) {
            stamped = ::stat(cur.c_str(), &st) == 0;
            if (!stamped || !S_ISDIR(st.st_mode)) return dos::kPathNotFound;
        }
    }
    if (keep) *keep = sound;
    host = cur;
    return 0;
}

} // namespace

int map_to_host(const DosPath& p, std::string& host, bool for_create, struct stat* folder) {
    if (folder) *folder = {};
    std::string root;
    if (int e = drive_root(p.drive, root)) return e;
    if (p.parts.empty()) {
        host = root;
        return 0;
    }
    std::string key = root;
    key += for_create ? '+' : '=';
    for (const auto& part : p.parts) {
        key += '/';
        key += part;
    }
    MapCache& cache = map_cache();
    {
        std::unique_lock g(cache.lock);
        auto it = cache.entries.find(key);
        if (it != cache.entries.end()) {
            Mapped m = it->second;
            g.unlock();
            bool valid = true;
            struct stat st {};
            for (const auto& c : m.checks)
                valid = valid && ::stat(c.path.c_str(), &st) == 0 && c.same(st);
            if (valid) {
                if (folder && m.last_is_folder) *folder = st;
                if (m.result == 0) host = m.host;
                return m.result;
            }
        }
    }
    std::vector<FolderStamp> checks;
    std::string found;
    bool keep = false;
    struct stat last {};
    const int result = map_uncached(root, p, found, for_create, &checks, &keep, &last);
    if (result == 0) host = found;
    if (folder) *folder = last;
    if (keep) {
        const bool last_is_folder = last.st_ino != 0 && checks.back().ino == last.st_ino &&
                                    checks.back().dev == last.st_dev;
        std::lock_guard g(cache.lock);
        if (cache.entries.size() >= kMapCacheMax) cache.entries.clear();
        cache.entries[key] = Mapped{result, found, std::move(checks), last_is_folder};
    } else {
        std::lock_guard g(cache.lock);
        cache.entries.erase(key);
    }
    return result;
}

} // namespace detail

int dos_to_host(std::string_view dos_path, std::string& host_path, bool for_create) {
    return dos_to_host(dos_path, host_path, for_create, nullptr);
}

int dos_to_host(std::string_view dos_path, std::string& host_path, bool for_create,
                struct stat* folder) {
    if (folder) *folder = {};
    detail::DosPath p;
    if (int e = detail::parse_dos_path(dos_path, p)) return e;
    return detail::map_to_host(p, host_path, for_create, folder);
}

namespace dos {

int current_drive() {
    HostState& s = state();
    std::lock_guard g(s.lock);
    follow_home(s);
    return s.drive;
}

bool set_current_drive(int drive) {
    std::string root;
    if (detail::drive_root(drive, root)) return false;
    HostState& s = state();
    std::lock_guard g(s.lock);
    s.drive = drive;
    return true;
}

std::string current_dir(int drive) {
    HostState& s = state();
    std::lock_guard g(s.lock);
    follow_home(s);
    if (drive < 0 || drive > 25) drive = s.drive;
    std::string r;
    for (const auto& part : s.cwd[drive]) {
        if (!r.empty()) r += '\\';
        r += part;
    }
    return ansi::upper(r);
}

int get_current_dir(int drive, std::string& out) {
    std::string root;
    if (detail::drive_root(drive < 0 ? current_drive() : drive, root) != 0) return kInvalidDrive;
    out = current_dir(drive);
    return 0;
}

int set_current_dir(std::string_view dos_path) {
    detail::DosPath p;
    std::string host;
    int e = detail::parse_dos_path(dos_path, p);
    if (!e) e = detail::map_to_host(p, host, false);
    if (e == kFileNotFound) e = kPathNotFound;
    if (!e && !is_dir(host)) e = kPathNotFound;
    if (e) {
        detail::set_error(e);
        return e;
    }
    // Keep the names as they are on the host so later lookups find them directly.
    std::string root;
    detail::drive_root(p.drive, root);
    std::vector<std::string> parts;
    std::string rel = host.substr(root.size());
    size_t i = 0;
    while (i < rel.size()) {
        size_t j = rel.find('/', i + 1);
        if (j == std::string::npos) j = rel.size();
        if (j > i + 1) parts.push_back(rel.substr(i + 1, j - i - 1));
        i = j;
    }
    HostState& s = state();
    std::lock_guard g(s.lock);
    s.cwd[p.drive] = std::move(parts);
    detail::set_error(0);
    return 0;
}

std::vector<int> drives() {
    std::vector<int> r;
    for (int d = 0; d < 26; ++d) {
        std::string root;
        if (d == 2 || !host_setting(std::string("DRIVE_") + char('A' + d)).empty())
            if (detail::drive_root(d, root) == 0) r.push_back(d);
    }
    return r;
}

} // namespace dos

namespace clock {
namespace {
std::atomic<bool> g_sim{false};
std::atomic<uint32_t> g_sim_ms{0};
std::atomic<int64_t> g_sim_wall_ms{0};

uint32_t real_ms() {
    static const auto start = std::chrono::steady_clock::now();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count());
}

int64_t real_local_seconds() {
    const time_t t = ::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return int64_t(t) + tm.tm_gmtoff;
}
} // namespace

uint32_t now_ms() {
    return g_sim ? g_sim_ms.load() : real_ms();
}

void simulate(bool on) {
    if (on == g_sim) return;
    if (on) {
        g_sim_ms = real_ms();
        g_sim_wall_ms = real_local_seconds() * 1000;
    }
    g_sim = on;
}

bool simulated() {
    return g_sim;
}

void advance(uint32_t ms) {
    if (!g_sim) return;
    g_sim_ms += ms;
    g_sim_wall_ms += ms;
}

int64_t local_seconds() {
    return g_sim ? g_sim_wall_ms / 1000 : real_local_seconds();
}

void set_wall(int64_t seconds) {
    g_sim_wall_ms = seconds * 1000;
}

} // namespace clock
} // namespace kestro
