// Every export a suite library's public header declares is found by GetProcAddress in that
// library, whether the library is linked into the desktop or loaded from the program directory.
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "task.h"

#include <dlfcn.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kestro;

struct Entry {
    const char* module;
    const char* name;
};

const Entry kExports[] = {
#define KESTRO_EXPORT(module, name) {#module, #name},
#include "exports_table.inc"
#undef KESTRO_EXPORT
};

std::string upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(Exports, EveryDeclaredExportIsFoundByName) {
    test::TempHome home;
    testkit::Desktop desktop;
    modules::set_program_dir(KESTRO_BIN_DIR);
    std::set<std::string> linked;
    for (const modules::Builtin& b : modules::builtins())
        linked.insert(upper(b.name));
    std::map<std::string, HINSTANCE> libraries;
    std::vector<std::string> missing, elsewhere;
    for (const Entry& e : kExports) {
        HINSTANCE& h = libraries[e.module];
        if (!h) {
            h = LoadLibrary(e.module);
            ASSERT_GE(uintptr_t(h), 32u) << e.module;
        }
        const std::string what = std::string(e.module) + "." + e.name;
        FARPROC p = GetProcAddress(h, e.name);
        if (!p) {
            missing.push_back(what);
            continue;
        }
        // A library linked into the desktop answers with the function itself.
        if (linked.count(e.module) && reinterpret_cast<void*>(p) != dlsym(RTLD_DEFAULT, e.name))
            elsewhere.push_back(what);
    }
    EXPECT_FALSE(libraries.empty());
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(elsewhere, std::vector<std::string>{});
    for (auto& [name, h] : libraries)
        FreeLibrary(h);
}

} // namespace
