#include "migrate.h"

#include "kernel.h"
#include "task.h"
#include "user.h"

#include <cstring>
#include <vector>

namespace kestro::host {

namespace {

std::string as_dir(std::string d) {
    if (!d.empty() && d.back() != '\\') d += '\\';
    return d;
}

std::string sub_dir(const std::string& dir, const char* name) {
    std::vector<kestro::dos::DirEntry> found;
    kestro::dos::find_files(dir + name, kestro::dos::kDirectory, found);
    for (const auto& e : found)
        if (e.attrib & kestro::dos::kDirectory) return dir + e.name + "\\";
    return dir;
}

} // namespace

std::string migration_words(const std::string& dir, const std::string& tag,
                            const std::string& new_book_dir) {
    const std::string d = as_dir(dir);
    std::vector<kestro::dos::DirEntry> tables;
    kestro::dos::find_files(d + "*.DBF", 0, tables);
    const std::string book = d + (tables.empty() ? "PHONE.DBF" : tables.front().name);
    return as_dir(new_book_dir) + " " + d + " " + sub_dir(d, "TX") + " " + sub_dir(d, "RX") + " " +
           book + " " + tag;
}

int migrate_installation(const std::string& dir, const std::string& tag, std::FILE* out,
                         std::FILE* err) {
    HINSTANCE migrat = LoadLibrary("KSMIGRAT.DLL");
    HINSTANCE bookdb = LoadLibrary("KSBOOKDB.DLL");
    auto entry = reinterpret_cast<int16_t (*)(HWND, LPCSTR)>(
        migrat >= 32 ? GetProcAddress(migrat, "KSMIGRAT") : nullptr);
    auto add_map = reinterpret_cast<int16_t (*)(LPCSTR, LPCSTR, uint16_t)>(
        bookdb >= 32 ? GetProcAddress(bookdb, "ADDPBMAP") : nullptr);
    if (!entry || !add_map) {
        std::fprintf(err, "kestro: the data migration library is missing\n");
        return -2;
    }
    char ini[81] = "", ks_path[81] = "";
    GetProfileString("Kestro Pro", "KestroIni", "", ini, sizeof ini);
    GetPrivateProfileString("Program", "KsPath", "C:\\KESTRO\\", ks_path, sizeof ks_path, ini);
    const std::string words = migration_words(dir, tag, ks_path);
    int result = -1;
    HTASK t = task::start("INSTALL", [&] { result = entry(0, words.c_str()); });
    task::wait_until([t] {
        for (HTASK other : task::all())
            if (other == t) return false;
        return true;
    });
    if (result > 0) {
        char book[120], name[40];
        std::snprintf(book, sizeof book, "%sconvph%d.dbf", as_dir(ks_path).c_str(), result);
        std::snprintf(name, sizeof name, "Converted phone book %d", result);
        add_map(name, book, 0);
        std::fprintf(out, "kestro: the earlier version's phone book is now \"%s\" (%s)\n", name,
                     book);
    } else if (result == 0) {
        std::fprintf(out, "kestro: finished; no new phone book was made\n");
    } else {
        std::fprintf(out, "kestro: nothing was taken over\n");
    }
    FreeLibrary(bookdb);
    FreeLibrary(migrat);
    return result;
}

} // namespace kestro::host
