// The add-in host: answers an add-in's calls with its model of registrations, menus and tool
// bars, and prints the current sheet through the session's printer.
#include "xlcall.h"

#include "kernel.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <set>
#include <string>

namespace kestro::xll {

namespace {

Session g_session;
// Filled by load_model() in begin(), changed by call(), and written back by save_model() in end().
// Pointers into its vectors go stale as soon as an entry is inserted or erased.
Model g_model;
std::set<void*> g_allocated; // results of ours that xlFree gives back

constexpr size_t kLongestMulti = 4096;

// Builds the key used to compare menu, procedure and tool bar names. Ampersands go first, so a
// space behind one counts as leading too: "& File" and "&File" both give "file". Trailing spaces
// stay and do count.
std::string folded(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '&'), s.end());
    while (!s.empty() && s.front() == ' ')
        s.erase(s.begin());
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Builds a counted string: one length byte, then the text, with no terminating zero. One byte can
// count no further than 255, so longer text is cut there. The buffer stays in g_allocated until
// xlFree or end() deletes it.
void set_str(XLOPER* r, const std::string& s) {
    const size_t n = std::min<size_t>(s.size(), 255);
    auto* p = new unsigned char[n + 1];
    p[0] = static_cast<unsigned char>(n);
    std::memcpy(p + 1, s.data(), n);
    g_allocated.insert(p);
    r->val.str = p;
    r->xltype = xltypeStr | xlbitXLFree;
}
void set_err(XLOPER* r, WORD e = xlerrValue) {
    r->val.err = e;
    r->xltype = xltypeErr;
}
void set_num(XLOPER* r, double v) {
    r->val.num = v;
    r->xltype = xltypeNum;
}
void set_bool(XLOPER* r, bool v) {
    r->val.xbool = v ? 1 : 0;
    r->xltype = xltypeBool;
}
void set_int(XLOPER* r, int16_t v) {
    r->val.w = v;
    r->xltype = xltypeInt;
}

// Ownership flags share the type word, so a string made by set_str would not equal xltypeStr
// unless they were masked off first.
WORD base_type(const XLOPER& x) {
    return WORD(x.xltype & ~(xlbitXLFree | xlbitDLLFree));
}

// A record the add-in handed in: a known type, strings and arrays that can be read.
bool valid(const XLOPER* x, int depth = 0) {
    if (!x) return false;
    switch (base_type(*x)) {
    case xltypeNum:
    case xltypeBool:
    case xltypeErr:
    case xltypeMissing:
    case xltypeNil:
    case xltypeInt:
    case xltypeRef:
    case xltypeSRef:
        return true;
    case xltypeStr:
        return x->val.str != nullptr;
    case xltypeMulti: {
        const XLMULTI& m = x->val.array;
        const size_t n = size_t(m.rows) * m.columns;
        // Arrays may not nest, hence the depth test. The cell count is capped as well: 64 by 64
        // makes 4096 and passes, 64 by 65 is refused.
        if (depth > 0 || !m.lparray || n == 0 || n > kLongestMulti) return false;
        for (size_t i = 0; i < n; ++i)
            if (!valid(&m.lparray[i], 1) || base_type(m.lparray[i]) == xltypeMulti) return false;
        return true;
    }
    }
    return false;
}

// Accepts whatever can be read as a 16-bit integer. On failure out keeps its old value, which lets
// a caller preset a default.
bool as_int(const XLOPER& x, int& out) {
    switch (base_type(x)) {
    case xltypeInt:
        out = x.val.w;
        return true;
    case xltypeNum:
        // The range is tested before the cast, because converting a double that does not fit is
        // undefined. Fractions are dropped: 3.9 gives 3.
        if (x.val.num < -32768 || x.val.num > 32767) return false;
        out = int(x.val.num);
        return true;
    case xltypeBool:
        out = x.val.xbool ? 1 : 0;
        return true;
    case xltypeStr: {
        const std::string s = text_of(x);
        // strtol would turn empty text into 0 and leave end on the terminating zero, so the test
        // below would let it through.
        if (s.empty()) return false;
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 10);
        // The whole text must be a number: "12" is taken, "12a" is not, as end stops at the "a".
        if (*end || v < -32768 || v > 32767) return false;
        out = int(v);
        return true;
    }
    }
    return false;
}

// Returns a pointer into bar1, or null. Use it before the next insert or erase on that vector.
Menu* find_menu(const std::string& name) {
    for (Menu& m : g_model.bar1)
        if (folded(m.name) == folded(name)) return &m;
    return nullptr;
}

Registration* find_registration(const std::string& procedure) {
    for (Registration& r : g_model.registered)
        if (folded(r.procedure) == folded(procedure)) return &r;
    return nullptr;
}

// Expects bar 1 and an array: the first cell of row 0 is the menu's name, and each later row
// becomes one item with a text per column. A 3 by 2 array therefore gives a name and two items of
// two texts. Cells that are not strings become empty text. Refusals are reported as an error value
// in the result, while the call itself still returns xlretSuccess.
int add_menu(XLOPER* result, XLOPER** a, int n) {
    int bar = 0;
    if (n < 2 || !as_int(*a[0], bar) || bar != 1 || base_type(*a[1]) != xltypeMulti)
        return set_err(result), xlretSuccess;
    const XLMULTI& m = a[1]->val.array;
    Menu menu;
    for (WORD r = 0; r < m.rows; ++r) {
        std::vector<std::string> row;
        for (WORD c = 0; c < m.columns; ++c)
            row.push_back(text_of(m.lparray[size_t(r) * m.columns + c]));
        if (r == 0)
            menu.name = row.empty() ? "" : row[0];
        else
            menu.items.push_back(row);
    }
    // Names are compared folded, so "&Tools" is refused while "Tools" is on the bar.
    if (menu.name.empty() || find_menu(menu.name)) return set_err(result), xlretSuccess;
    // The new menu goes in front of the one named by the optional third argument, or at the end
    // when that is absent or matches nothing.
    auto at = g_model.bar1.end();
    if (n >= 3 && base_type(*a[2]) == xltypeStr)
        for (auto it = g_model.bar1.begin(); it != g_model.bar1.end(); ++it)
            if (folded(it->name) == folded(text_of(*a[2]))) at = it;
    g_model.bar1.insert(at, menu);
    set_str(result, menu.name);
    return xlretSuccess;
}

// "NAME on PORT": the device of WIN.INI [devices] becomes [windows] device.
bool printer_setup(const std::string& text) {
    // The last " on " separates the two parts, so a printer name may contain the word: "Laser on 2
    // on LPT1:" gives "Laser on 2" and "LPT1:".
    const size_t on = text.rfind(" on ");
    if (on == std::string::npos) return false;
    const std::string name = text.substr(0, on), port = text.substr(on + 4);
    char entry[128] = "";
    GetProfileString("devices", name.c_str(), "", entry, sizeof entry);
    const std::string e = entry;
    if (e.empty()) return false;
    // The entry's text up to its first comma is the driver. With an entry of "winspool,Ne00:" the
    // line written is NAME,winspool,PORT, where the port comes from the caller's text and not from
    // the entry.
    const std::string driver = e.substr(0, e.find(','));
    return WriteProfileString("windows", "device", (name + "," + driver + "," + port).c_str());
}

// Reports on two levels. The return code says whether the call was well formed: argument count,
// readable records, known function. A well-formed request that cannot be met returns xlretSuccess
// with an error or false in the result.
int call(int fn, XLOPER* result, int n, XLOPER** a) {
    XLOPER dummy{};
    // Callers may pass no result; the dummy lets the cases below write without testing for null.
    if (!result) result = &dummy;
    // Old contents are overwritten, not freed, so a string held in a reused record must go through
    // xlFree first. This also happens before the arguments are read, so the result must not be one
    // of them.
    std::memset(result, 0, sizeof *result);
    result->xltype = xltypeNil;
    if (n < 0 || n > 30) return xlretInvCount;
    for (int i = 0; i < n; ++i)
        if (!valid(a[i])) return xlretInvXloper;
    // An argument that is absent or not a string reads as empty text.
    auto str = [&](int i) { return i < n ? text_of(*a[i]) : std::string(); };
    switch (fn) {
    case xlGetName:
        set_str(result, g_session.addin_path);
        return xlretSuccess;
    case xlFree:
        for (int i = 0; i < n; ++i) {
            // Erasing from g_allocated doubles as the ownership test: it succeeds just once for
            // each buffer set_str made. Strings the add-in allocated itself are left alone.
            if (base_type(*a[i]) == xltypeStr && g_allocated.erase(a[i]->val.str)) {
                delete[] a[i]->val.str;
                a[i]->val.str = nullptr;
                a[i]->xltype = xltypeNil;
            }
        }
        return xlretSuccess;
    case xlCoerce: {
        int v = 0;
        if (n < 1 || !as_int(*a[0], v)) return set_err(result), xlretSuccess;
        set_int(result, int16_t(v));
        return xlretSuccess;
    }
    case xlSheetId:
        result->val.sheet = 1;
        result->xltype = xltypeRef;
        return xlretSuccess;
    case xlfRegister: {
        if (n < 8) return xlretInvCount;
        Registration r;
        r.procedure = str(1);
        r.type = str(2);
        r.function = str(3);
        int macro = 0;
        // When as_int fails, for instance on a missing argument, macro stays 0.
        as_int(*a[5], macro);
        r.macro_type = macro;
        r.category = str(6);
        r.shortcut = str(7);
        if (r.procedure.empty()) return set_err(result), xlretSuccess;
        // Registering a known procedure again replaces its details but keeps its id, so an id the
        // add-in already holds still finds it.
        if (Registration* old = find_registration(r.procedure)) {
            r.id = old->id;
            *old = r;
        } else {
            // The first id is 1000, later ones are one above the highest present: 1000 and 1003
            // lead to 1004. Entries loaded from the settings count too, so a new id does not clash
            // with theirs.
            double id = 1000;
            for (const Registration& e : g_model.registered)
                id = std::max(id, e.id + 1);
            r.id = id;
            g_model.registered.push_back(r);
        }
        if (!r.function.empty() && std::find(g_model.names.begin(), g_model.names.end(),
                                             r.function) == g_model.names.end())
            g_model.names.push_back(r.function);
        set_num(result, r.id);
        return xlretSuccess;
    }
    case xlfRegisterId: {
        const Registration* r = find_registration(str(1));
        r ? set_num(result, r->id) : set_err(result);
        return xlretSuccess;
    }
    case xlfUnregister: {
        // Ids are handed out from 1000 upwards, so -1 stands for an argument that is absent or not
        // a number. They are whole numbers, which makes the exact comparison below sound.
        const double id = n >= 1 && base_type(*a[0]) == xltypeNum ? a[0]->val.num : -1;
        auto it = std::find_if(g_model.registered.begin(), g_model.registered.end(),
                               [id](const Registration& r) { return r.id == id; });
        const bool found = it != g_model.registered.end();
        if (found) g_model.registered.erase(it);
        set_bool(result, found);
        return xlretSuccess;
    }
    case xlfSetName: {
        const std::string name = str(0);
        auto it = std::find(g_model.names.begin(), g_model.names.end(), name);
        // A name alone deletes it; with a further argument the name is added unless present. Just
        // the name is kept, and the answer is true even if nothing changed.
        if (n == 1) {
            if (it != g_model.names.end()) g_model.names.erase(it);
        } else if (it == g_model.names.end()) {
            g_model.names.push_back(name);
        }
        set_bool(result, true);
        return xlretSuccess;
    }
    case xlfGetBar: {
        const Menu* m = n >= 2 ? find_menu(str(1)) : nullptr;
        // Answers with the stored spelling, ampersand included, whatever spelling was asked for.
        m ? set_str(result, m->name) : set_err(result);
        return xlretSuccess;
    }
    case xlfAddMenu:
        return add_menu(result, a, n);
    case xlfDeleteMenu: {
        const Menu* m = n >= 2 ? find_menu(str(1)) : nullptr;
        // The pointer's distance from the start of the vector gives the position to erase.
        // Afterwards m is compared with null but no longer dereferenced.
        if (m) g_model.bar1.erase(g_model.bar1.begin() + (m - g_model.bar1.data()));
        set_bool(result, m != nullptr);
        return xlretSuccess;
    }
    case xlfGetToolbar: {
        const std::string name = str(1);
        auto it = std::find_if(g_model.toolbars.begin(), g_model.toolbars.end(),
                               [&](const std::string& t) { return folded(t) == folded(name); });
        it != g_model.toolbars.end() ? set_str(result, *it) : set_err(result);
        return xlretSuccess;
    }
    case xlfDeleteToolbar: {
        const std::string name = str(0);
        auto it = std::find_if(g_model.toolbars.begin(), g_model.toolbars.end(),
                               [&](const std::string& t) { return folded(t) == folded(name); });
        const bool found = it != g_model.toolbars.end();
        if (found) g_model.toolbars.erase(it);
        set_bool(result, found);
        return xlretSuccess;
    }
    case xlcAlert:
        g_model.alerts.push_back(str(0));
        set_bool(result, true);
        return xlretSuccess;
    case xlcPrinterSetup:
        set_bool(result, printer_setup(str(0)));
        return xlretSuccess;
    case xlcPrint:
        set_bool(result, g_session.print && g_session.print(g_session));
        return xlretSuccess;
    }
    return xlretInvXlfn;
}

// Reverses split() as long as no part contains a bar itself.
std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i)
        s += (i ? "|" : "") + parts[i];
    return s;
}

// Empty fields are kept, so positions hold: "a||b" gives three parts, and empty text gives one
// empty part.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out(1);
    for (char c : s)
        if (c == '|')
            out.emplace_back();
        else
            out.back().push_back(c);
    return out;
}

} // namespace

std::string text_of(const XLOPER& x) {
    if (base_type(x) != xltypeStr || !x.val.str) return "";
    // The length byte says how long the text is: no terminating zero is looked for.
    return std::string(reinterpret_cast<const char*>(x.val.str) + 1, x.val.str[0]);
}

void begin(Session s) {
    g_session = std::move(s);
    // load_model() appends to the lists, so they must start empty, and it reads the settings path
    // from g_session, which must be set before it runs.
    g_model = Model{};
    load_model();
}

void end() {
    // Saving comes first, since it needs both the model and the settings path that are cleared
    // below. Strings handed to the add-in and not yet freed become invalid here.
    save_model();
    for (void* p : g_allocated)
        delete[] static_cast<unsigned char*>(p);
    g_allocated.clear();
    g_model = Model{};
    g_session = Session{};
}

Model& model() {
    return g_model;
}

const Session& session() {
    return g_session;
}

// Each list is read from keys numbered from 1 and ends at the first key that is missing or empty,
// so the numbering must have no gaps.
void load_model() {
    if (g_session.settings.empty()) return;
    const char* f = g_session.settings.c_str();
    char v[1024];
    for (int i = 1;; ++i) {
        const std::string key = std::to_string(i);
        if (GetPrivateProfileString("Registered", key.c_str(), "", v, sizeof v, f) <= 0) break;
        const auto p = split(v);
        // An entry with too few fields is skipped without ending the list.
        if (p.size() < 7) continue;
        g_model.registered.push_back(
            {p[0], p[1], p[2], p[3], p[4], std::atoi(p[5].c_str()), std::atof(p[6].c_str())});
    }
    for (int i = 1;; ++i) {
        if (GetPrivateProfileString("Names", std::to_string(i).c_str(), "", v, sizeof v, f) <= 0)
            break;
        g_model.names.push_back(v);
    }
    for (int i = 1;; ++i) {
        const std::string key = "Menu" + std::to_string(i);
        if (GetPrivateProfileString("Menu Bar 1", key.c_str(), "", v, sizeof v, f) <= 0) break;
        Menu m;
        // The name must be copied now, because reading the items reuses v.
        m.name = v;
        for (int k = 1;; ++k) {
            const std::string item = key + "Item" + std::to_string(k);
            if (GetPrivateProfileString("Menu Bar 1", item.c_str(), "", v, sizeof v, f) <= 0) break;
            m.items.push_back(split(v));
        }
        g_model.bar1.push_back(m);
    }
    for (int i = 1;; ++i) {
        if (GetPrivateProfileString("Toolbars", std::to_string(i).c_str(), "", v, sizeof v, f) <= 0)
            break;
        g_model.toolbars.push_back(v);
    }
}

void save_model() {
    if (g_session.settings.empty()) return;
    const char* f = g_session.settings.c_str();
    // A null key deletes the whole section. Otherwise, after a list shrinks from three entries to
    // two, the old key 3 would remain and be loaded again.
    for (const char* s : {"Registered", "Names", "Menu Bar 1", "Toolbars"})
        WritePrivateProfileString(s, nullptr, nullptr, f);
    int i = 0;
    // The field order must match what load_model() reads, for example "Proc|II|Func|Cat||1|1000",
    // where the shortcut is empty. The id is written as an integer to avoid a decimal tail.
    for (const Registration& r : g_model.registered)
        WritePrivateProfileString("Registered", std::to_string(++i).c_str(),
                                  joined({r.procedure, r.type, r.function, r.category, r.shortcut,
                                          std::to_string(r.macro_type), std::to_string(int(r.id))})
                                      .c_str(),
                                  f);
    i = 0;
    for (const std::string& n : g_model.names)
        WritePrivateProfileString("Names", std::to_string(++i).c_str(), n.c_str(), f);
    i = 0;
    for (const Menu& m : g_model.bar1) {
        // Items carry their menu's key as a prefix, such as Menu2Item1, and count from 1 again for
        // each menu.
        const std::string key = "Menu" + std::to_string(++i);
        WritePrivateProfileString("Menu Bar 1", key.c_str(), m.name.c_str(), f);
        int k = 0;
        for (const auto& item : m.items)
            WritePrivateProfileString("Menu Bar 1", (key + "Item" + std::to_string(++k)).c_str(),
                                      joined(item).c_str(), f);
    }
    i = 0;
    for (const std::string& t : g_model.toolbars)
        WritePrivateProfileString("Toolbars", std::to_string(++i).c_str(), t.c_str(), f);
}

} // namespace kestro::xll

EXPORT int Excel4v(int function, XLOPER* result, int count, XLOPER** args) {
    if (count > 0 && !args) return xlretInvXloper;
    return kestro::xll::call(function, result, count, args);
}

EXPORT int Excel4(int function, XLOPER* result, int count, ...) {
    // Checked before the arguments are collected, because args has room for 30. call() tests the
    // same limit for those who enter through Excel4v.
    if (count < 0 || count > 30) return xlretInvCount;
    XLOPER* args[30];
    va_list ap;
    va_start(ap, count);
    for (int i = 0; i < count; ++i)
        args[i] = va_arg(ap, XLOPER*);
    va_end(ap);
    return Excel4v(function, result, count, args);
}
