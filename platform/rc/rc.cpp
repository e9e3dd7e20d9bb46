#include "rc.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace kestro::rc {
namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

std::string dir_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// ---- Preprocessing: #define, #include, #if(n)def/#if/#else/#endif ----------------------------

struct Where {
    std::string file;
    int line;
};

struct Source {
    std::string text;         // what the parser reads, one line per entry of `where`
    std::vector<Where> where; // origin of each line of text
};

class Preprocessor {
  public:
    Preprocessor(const std::vector<std::string>& dirs, std::vector<std::string>& files)
        : dirs_(dirs), files_(files) {}

    std::map<std::string, std::string> defines;

    void run(std::string_view text, const std::string& file, bool declarations_only, Source& out,
             int depth = 0) {
        if (depth > 16) throw Failure(file + ":1: includes nest too deeply");
        std::vector<bool> active; // one entry per open #if
        auto on = [&] {
            return std::all_of(active.begin(), active.end(), [](bool b) { return b; });
        };
        std::vector<bool> taken;
        int line_no = 0;
        size_t i = 0;
        while (i <= text.size()) {
            size_t j = text.find('\n', i);
            if (j == std::string_view::npos) j = text.size();
            std::string line(text.substr(i, j - i));
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ++line_no;
            const std::string where = file + ":" + std::to_string(line_no) + ": ";
            // Backslash continuations of directives.
            size_t first = line.find_first_not_of(" \t");
            if (first != std::string::npos && line[first] == '#') {
                while (!line.empty() && line.back() == '\\' && j < text.size()) {
                    line.pop_back();
                    i = j + 1;
                    j = text.find('\n', i);
                    if (j == std::string_view::npos) j = text.size();
                    line += std::string(text.substr(i, j - i));
                    ++line_no;
                }
                std::istringstream d(line.substr(first + 1));
                std::string word;
                d >> word;
                std::string rest;
                std::getline(d, rest);
                rest = strip_comment(rest);
                if (word == "ifdef" || word == "ifndef") {
                    const bool has = defines.count(trim(rest)) != 0;
                    active.push_back(word == "ifdef" ? has : !has);
                    taken.push_back(active.back());
                } else if (word == "if") {
                    active.push_back(on() ? eval_condition(rest, where) : false);
                    taken.push_back(active.back());
                } else if (word == "elif") {
                    if (active.empty()) throw Failure(where + "#elif without #if");
                    const bool now = !taken.back() && eval_condition(rest, where);
                    active.back() = now;
                    taken.back() = taken.back() || now;
                } else if (word == "else") {
                    if (active.empty()) throw Failure(where + "#else without #if");
                    active.back() = !taken.back();
                    taken.back() = true;
                } else if (word == "endif") {
                    if (active.empty()) throw Failure(where + "#endif without #if");
                    active.pop_back();
                    taken.pop_back();
                } else if (!on()) {
                } else if (word == "define") {
                    std::istringstream r(rest);
                    std::string name;
                    r >> name;
                    if (name.empty() || name.find('(') != std::string::npos) {
                        // Function-like macros do not name resources; skip them.
                    } else {
                        std::string value;
                        std::getline(r, value);
                        defines[name] = trim(value);
                    }
                } else if (word == "undef") {
                    defines.erase(trim(rest));
                } else if (word == "include") {
                    include(trim(rest), file, where, out, depth);
                } else if (word == "pragma" || word == "error" || word == "line") {
                    if (word == "error") throw Failure(where + "#error " + trim(rest));
                } else {
                    throw Failure(where + "unknown directive #" + word);
                }
                out.text += "\n";
                out.where.push_back({file, line_no});
            } else {
                out.text += (on() && !declarations_only) ? line + "\n" : "\n";
                out.where.push_back({file, line_no});
            }
            i = j + 1;
        }
        if (!active.empty())
            throw Failure(file + ":" + std::to_string(line_no) + ": missing #endif");
    }

    static std::string trim(std::string s) {
        const size_t a = s.find_first_not_of(" \t");
        if (a == std::string::npos) return "";
        const size_t b = s.find_last_not_of(" \t");
        return s.substr(a, b - a + 1);
    }

  private:
    static std::string strip_comment(std::string s) {
        if (size_t c = s.find("//"); c != std::string::npos) s.resize(c);
        if (size_t c = s.find("/*"); c != std::string::npos) s.resize(c);
        return s;
    }

    bool eval_condition(const std::string& expr, const std::string& where);

    void include(const std::string& spec, const std::string& from, const std::string& where,
                 Source& out, int depth) {
        if (spec.size() < 2 || !((spec.front() == '"' && spec.back() == '"') ||
                                 (spec.front() == '<' && spec.back() == '>')))
            throw Failure(where + "bad #include " + spec);
        const std::string name = spec.substr(1, spec.size() - 2);
        std::vector<std::string> tries{dir_of(from) + "/" + name};
        for (const auto& d : dirs_)
            tries.push_back(d + "/" + name);
        for (const auto& path : tries) {
            std::string text;
            if (!read_file(path, text)) continue;
            files_.push_back(path);
            // Headers only lend their #defines; other included files are resource text.
            const std::string ext = upper(name.substr(name.find_last_of('.') + 1));
            const bool header = ext == "H" || ext == "HH" || ext == "HPP";
            Source sub;
            run(text, path, header, sub, depth + 1);
            out.text += sub.text;
            out.where.insert(out.where.end(), sub.where.begin(), sub.where.end());
            return;
        }
        throw Failure(where + "cannot open include file " + name);
    }

    const std::vector<std::string>& dirs_;
    std::vector<std::string>& files_;
};

// ---- Tokens ---------------------------------------------------------------------------------

enum class Tok { End, Word, Number, String, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text; // a word, the punctuation, or a string's bytes
    long value = 0;
    size_t line = 0; // index into Source::where
};

class Lexer {
  public:
    explicit Lexer(const std::string& text) : s_(text) {}

    std::vector<Token> all() {
        std::vector<Token> r;
        for (;;) {
            Token t = next();
            r.push_back(t);
            if (t.kind == Tok::End) return r;
        }
    }

    std::string error;
    size_t error_line = 0;

  private:
    Token next() {
        skip();
        Token t;
        t.line = line_;
        if (p_ >= s_.size()) return t;
        const char c = s_[p_];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const size_t b = p_;
            while (p_ < s_.size() &&
                   (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_'))
                ++p_;
            t.kind = Tok::Word;
            t.text = s_.substr(b, p_ - b);
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            const size_t b = p_;
            while (p_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[p_])))
                ++p_;
            t.kind = Tok::Number;
            t.text = s_.substr(b, p_ - b);
            t.value = number(t.text);
        } else if (c == '"') {
            t.kind = Tok::String;
            t.text = string_literal();
        } else {
            t.kind = Tok::Punct;
            t.text = std::string(1, c);
            ++p_;
        }
        return t;
    }

    long number(std::string text) {
        while (!text.empty() && (text.back() == 'L' || text.back() == 'l' || text.back() == 'U' ||
                                 text.back() == 'u'))
            text.pop_back();
        size_t used = 0;
        long v = 0;
        try {
            v = std::stol(text, &used, 0);
        } catch (...) {
            used = 0;
        }
        if (text.empty() || used != text.size()) fail("bad number " + text);
        return v;
    }

    std::string string_literal() {
        std::string r;
        ++p_;
        for (;;) {
            if (p_ >= s_.size() || s_[p_] == '\n') {
                fail("unterminated string");
                return r;
            }
            char c = s_[p_++];
            if (c == '"') {
                if (p_ < s_.size() && s_[p_] == '"') { // "" is a quote
                    r += '"';
                    ++p_;
                    continue;
                }
                return r;
            }
            if (c != '\\' || p_ >= s_.size()) {
                r += c;
                continue;
            }
            c = s_[p_++];
            switch (c) {
            case 'n':
                r += '\n';
                break;
            case 't':
                r += '\t';
                break;
            case 'r':
                r += '\r';
                break;
            case 'a':
                r += '\b';
                break; // the right-aligned tab of menu texts
            case '\\':
                r += '\\';
                break;
            case '"':
                r += '"';
                break;
            case 'x':
            case 'X': {
                int v = 0, n = 0;
                while (n < 2 && p_ < s_.size() &&
                       std::isxdigit(static_cast<unsigned char>(s_[p_]))) {
                    const char h = s_[p_++];
                    v = v * 16 + (std::isdigit(static_cast<unsigned char>(h))
                                      ? h - '0'
                                      : (std::toupper(h) - 'A' + 10));
                    ++n;
                }
                r += char(v);
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    int v = c - '0', n = 1;
                    while (n < 3 && p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '7') {
                        v = v * 8 + (s_[p_++] - '0');
                        ++n;
                    }
                    r += char(v);
                } else {
                    r += '\\';
                    r += c;
                }
            }
        }
    }

    void skip() {
        for (;;) {
            while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) {
                if (s_[p_] == '\n') ++line_;
                ++p_;
            }
            if (s_.compare(p_, 2, "//") == 0) {
                while (p_ < s_.size() && s_[p_] != '\n')
                    ++p_;
            } else if (s_.compare(p_, 2, "/*") == 0) {
                p_ += 2;
                while (p_ < s_.size() && s_.compare(p_, 2, "*/") != 0) {
                    if (s_[p_] == '\n') ++line_;
                    ++p_;
                }
                p_ = std::min(s_.size(), p_ + 2);
            } else {
                return;
            }
        }
    }

    void fail(const std::string& m) {
        if (error.empty()) {
            error = m;
            error_line = line_;
        }
    }

    const std::string& s_;
    size_t p_ = 0;
    size_t line_ = 0;
};

// ---- Parser ---------------------------------------------------------------------------------

class Parser {
  public:
    Parser(std::vector<Token> toks, const Source& src,
           const std::map<std::string, std::string>& defs,
           std::vector<std::string>* files = nullptr)
        : t_(std::move(toks)), src_(src), defs_(defs), files_(files) {}

    // Statements: each resource kind adds its handler here. Top-level keywords stand alone
    // (STRINGTABLE); the others follow a name or number ("100 DIALOG ...", "APP ICON ...").
    void run(std::vector<Item>& items) {
        const std::map<std::string, std::function<void()>> top = {
            {"STRINGTABLE", [&] { stringtable(items); }},
        };
        const std::map<std::string, std::function<void(const Item&)>> typed = {
            {"DIALOG", [&](const Item& h) { dialog(h, items); }},
            {"MENU", [&](const Item& h) { menu(h, items); }},
            {"ACCELERATORS", [&](const Item& h) { accelerators(h, items); }},
            {"BITMAP", [&](const Item& h) { file_resource(h, 2, items); }},
            {"ICON", [&](const Item& h) { file_resource(h, 3, items); }},
            {"CURSOR", [&](const Item& h) { file_resource(h, 1, items); }},
        };
        while (peek().kind != Tok::End) {
            const Token& t = peek();
            if (t.kind == Tok::Word) {
                auto it = top.find(upper(t.text));
                if (it != top.end()) {
                    take();
                    it->second();
                    continue;
                }
                if (upper(t.text) == "LANGUAGE") { // LANGUAGE x, y: one language only here
                    take();
                    expr();
                    expect(",");
                    expr();
                    continue;
                }
            }
            // "id TYPE ..."
            Item head;
            const Token id = take();
            long builtin = 0;
            if (id.kind == Tok::Word && !defs_.count(id.text) && !standard_name(id.text, builtin))
                head.name = id.text;
            else if (id.kind == Tok::String && !id.text.empty() &&
                     id.text.find_first_of("\"\\") == std::string::npos)
                head.name = id.text; // a name that is no identifier ("TAB-HResize")
            else if (id.kind == Tok::Word || id.kind == Tok::Number)
                head.id = uint16_t(id.kind == Tok::Number ? id.value : define_value(id));
            else
                fail(id, "resource statement expected");
            const Token type = take();
            auto it = typed.find(upper(type.text));
            if (type.kind != Tok::Word || it == typed.end())
                fail(type, "resource type " + type.text + " is not supported");
            it->second(head);
        }
    }

  private:
    const Token& peek() const { return t_[std::min(pos_, t_.size() - 1)]; }
    Token take() {
        Token t = peek();
        if (pos_ < t_.size() - 1) ++pos_;
        return t;
    }
    bool accept(const char* punct) {
        if (peek().kind == Tok::Punct && peek().text == punct) {
            take();
            return true;
        }
        return false;
    }
    bool accept_word(const char* word) {
        if (peek().kind == Tok::Word && upper(peek().text) == word) {
            take();
            return true;
        }
        return false;
    }
    void expect(const char* punct) {
        if (!accept(punct)) fail(peek(), std::string("'") + punct + "' expected");
    }

    [[noreturn]] void fail(const Token& at, const std::string& message) const {
        const Where& w = src_.where[std::min(at.line, src_.where.size() - 1)];
        throw Failure(w.file + ":" + std::to_string(w.line) + ": " + message);
    }

    long define_value(const Token& t) {
        auto it = defs_.find(t.text);
        long builtin = 0;
        if (it == defs_.end() && standard_name(t.text, builtin)) return builtin;
        if (it == defs_.end()) fail(t, "undefined name " + t.text);
        if (++depth_ > 32) fail(t, "definition of " + t.text + " refers to itself");
        Source one{it->second + "\n", {src_.where[std::min(t.line, src_.where.size() - 1)]}};
        Lexer lex(one.text);
        Parser sub(lex.all(), src_, defs_);
        sub.depth_ = depth_;
        for (auto& tok : sub.t_)
            tok.line = t.line;
        if (!lex.error.empty()) fail(t, lex.error);
        const long v = sub.expr();
        if (sub.peek().kind != Tok::End) fail(t, "definition of " + t.text + " is no number");
        --depth_;
        return v;
    }

    long term() {
        const Token t = take();
        if (t.kind == Tok::Number) return t.value;
        if (t.kind == Tok::Word) return define_value(t);
        if (t.kind == Tok::Punct && t.text == "(") {
            const long v = expr();
            expect(")");
            return v;
        }
        if (t.kind == Tok::Punct && t.text == "-") return -term();
        if (t.kind == Tok::Punct && t.text == "~") return ~term();
        if (t.kind == Tok::Punct && t.text == "+") return term();
        fail(t, "number expected");
    }

  public:
    long expr() {
        long v = term();
        for (;;) {
            if (accept("+"))
                v += term();
            else if (accept("-"))
                v -= term();
            else if (accept("|"))
                v |= term();
            else if (accept("&"))
                v &= term();
            else
                return v;
        }
    }

  private:
    void begin_block() {
        if (!accept("{") && !accept_word("BEGIN")) fail(peek(), "BEGIN expected");
    }
    bool end_block() { return accept("}") || accept_word("END"); }

    void memory_options() {
        static const std::set<std::string> opts = {"DISCARDABLE", "MOVEABLE", "FIXED",     "PURE",
                                                   "IMPURE",      "PRELOAD",  "LOADONCALL"};
        while (peek().kind == Tok::Word && opts.count(upper(peek().text)))
            take();
    }

    // Strings of the classic tables carry a length byte: at most 255 characters each.
    void stringtable(std::vector<Item>& items) {
        memory_options();
        begin_block();
        while (!end_block()) {
            if (peek().kind == Tok::End) fail(peek(), "END expected");
            const Token at = peek();
            const long id = expr();
            if (id < 0 || id > 0xFFFF) fail(at, "string id out of range");
            accept(",");
            if (peek().kind != Tok::String) fail(peek(), "string expected");
            std::string text;
            while (peek().kind == Tok::String)
                text += take().text;
            if (text.size() > 255) fail(at, "string " + std::to_string(id) + " is longer than 255");
            for (const Item& it : items)
                if (it.type == 6 && it.name.empty() && it.id == id)
                    fail(at, "string " + std::to_string(id) + " is defined twice");
            Item item;
            item.type = 6;
            item.id = uint16_t(id);
            item.data.assign(text.begin(), text.end());
            items.push_back(std::move(item));
        }
    }

    // ---- dialogs, menus, accelerators and image files

    struct Bytes {
        std::vector<uint8_t> v;
        void byte(long b) { v.push_back(uint8_t(b)); }
        void word(long w) {
            v.push_back(uint8_t(w));
            v.push_back(uint8_t(w >> 8));
        }
        void dword(long d) {
            word(d & 0xFFFF);
            word((d >> 16) & 0xFFFF);
        }
        void str(const std::string& s) {
            v.insert(v.end(), s.begin(), s.end());
            v.push_back(0);
        }
    };

    // A style: terms joined by '|', each may be "NOT x" to clear bits from what is before.
    long style_expr(long base) {
        long v = base;
        bool first = true;
        do {
            if (accept_word("NOT")) {
                v &= ~term();
            } else {
                long t = term();
                v = first && base == 0 ? t : (v | t);
            }
            first = false;
        } while (accept("|"));
        return v;
    }

    std::string text_arg() {
        if (peek().kind != Tok::String) fail(peek(), "string expected");
        std::string s;
        while (peek().kind == Tok::String)
            s += take().text;
        return s;
    }

    long number_arg() {
        const Token at = peek();
        long v = expr();
        if (v < -32768 || v > 65535) fail(at, "number out of range");
        return v;
    }

    void add(const Item& head, uint16_t type, std::vector<uint8_t> data, std::vector<Item>& items) {
        for (const Item& it : items)
            if (it.type == type && it.name == head.name && it.id == head.id)
                fail(peek(), "resource " +
                                 (head.name.empty() ? std::to_string(head.id) : head.name) +
                                 " is defined twice");
        Item item = head;
        item.type = type;
        item.data = std::move(data);
        items.push_back(std::move(item));
    }

    struct Control {
        std::string text; // or an id in text_id
        long text_id = -1;
        long id = 0, x = 0, y = 0, cx = 0, cy = 0;
        long style = 0;
        std::string cls;
    };

    void dialog(const Item& head, std::vector<Item>& items) {
        memory_options();
        long x = number_arg();
        expect(",");
        long y = number_arg();
        expect(",");
        long cx = number_arg();
        expect(",");
        long cy = number_arg();
        long style = 0x80000000L | 0x00800000L | 0x00080000L; // WS_POPUP | WS_BORDER | WS_SYSMENU
        bool style_given = false;
        std::string caption, cls, face;
        long point_size = 0;
        bool has_font = false;
        std::string menu_name;
        long menu_id = -1;
        for (;;) {
            if (accept_word("STYLE")) {
                style = style_expr(0);
                style_given = true;
            } else if (accept_word("CAPTION")) {
                caption = text_arg();
                if (!style_given) style |= 0x00C00000L; // WS_CAPTION
            } else if (accept_word("FONT")) {
                point_size = number_arg();
                expect(",");
                face = text_arg();
                has_font = true;
            } else if (accept_word("CLASS")) {
                if (peek().kind == Tok::String)
                    cls = text_arg();
                else
                    cls = take().text;
            } else if (accept_word("MENU")) {
                const Token m = take();
                if (m.kind == Tok::Number)
                    menu_id = m.value;
                else if (m.kind == Tok::Word && defs_.count(m.text))
                    menu_id = define_value(m);
                else if (m.kind == Tok::Word || m.kind == Tok::String)
                    menu_name = m.text;
                else
                    fail(m, "menu name expected");
            } else if (accept_word("LANGUAGE")) {
                expr();
                expect(",");
                expr();
            } else {
                break;
            }
        }
        if (has_font) style |= 0x40L; // DS_SETFONT
        std::vector<Control> controls;
        begin_block();
        while (!end_block()) {
            if (peek().kind == Tok::End) fail(peek(), "END expected");
            controls.push_back(control());
            if (controls.size() > 255) fail(peek(), "more than 255 controls in a dialog");
        }
        Bytes b;
        b.dword(style);
        b.byte(long(controls.size()));
        b.word(x);
        b.word(y);
        b.word(cx);
        b.word(cy);
        if (menu_id >= 0) {
            b.byte(0xFF);
            b.word(menu_id);
        } else {
            b.str(menu_name);
        }
        b.str(cls);
        b.str(caption);
        if (has_font) {
            b.word(point_size);
            b.str(face);
        }
        static const char* const predefined[] = {"BUTTON",  "EDIT",      "STATIC",
                                                 "LISTBOX", "SCROLLBAR", "COMBOBOX"};
        for (const Control& c : controls) {
            b.word(c.x);
            b.word(c.y);
            b.word(c.cx);
            b.word(c.cy);
            b.word(c.id);
            b.dword(c.style);
            int pre = -1;
            for (int i = 0; i < 6; ++i)
                if (upper(c.cls) == predefined[i]) pre = i;
            if (pre >= 0)
                b.byte(0x80 + pre);
            else
                b.str(c.cls);
            if (c.text_id >= 0) {
                b.byte(0xFF);
                b.word(c.text_id);
            } else {
                b.str(c.text);
            }
            b.byte(0);
        }
        add(head, 5, std::move(b.v), items);
    }

    // One control statement of a dialog, with the classic default styles of each keyword.
    Control control() {
        struct Kind {
            const char* cls;
            long style;
            bool has_text;
        };
        constexpr long kChild = 0x40000000L | 0x10000000L; // WS_CHILD | WS_VISIBLE
        constexpr long kTab = 0x00010000L, kGroup = 0x00020000L, kBorder = 0x00800000L;
        static const std::map<std::string, Kind> kinds = {
            {"LTEXT", {"STATIC", 0x00L | kGroup, true}},
            {"RTEXT", {"STATIC", 0x02L | kGroup, true}},
            {"CTEXT", {"STATIC", 0x01L | kGroup, true}},
            {"PUSHBUTTON", {"BUTTON", 0x00L | kTab, true}},
            {"DEFPUSHBUTTON", {"BUTTON", 0x01L | kTab, true}},
            {"CHECKBOX", {"BUTTON", 0x02L | kTab, true}},
            {"AUTOCHECKBOX", {"BUTTON", 0x03L | kTab, true}},
            {"RADIOBUTTON", {"BUTTON", 0x04L, true}},
            {"STATE3", {"BUTTON", 0x05L | kTab, true}},
            {"AUTO3STATE", {"BUTTON", 0x06L | kTab, true}},
            {"GROUPBOX", {"BUTTON", 0x07L, true}},
            {"AUTORADIOBUTTON", {"BUTTON", 0x09L, true}},
            {"EDITTEXT", {"EDIT", 0x00L | kBorder | kTab, false}},
            {"LISTBOX", {"LISTBOX", 0x01L | kBorder, false}},
            {"COMBOBOX", {"COMBOBOX", 0x01L | kTab, false}},
            {"SCROLLBAR", {"SCROLLBAR", 0x00L, false}},
            {"ICON", {"STATIC", 0x03L, true}},
        };
        const Token kw = take();
        if (kw.kind != Tok::Word) fail(kw, "control statement expected");
        Control c;
        const std::string k = upper(kw.text);
        if (k == "CONTROL") {
            text_or_id(c);
            expect(",");
            c.id = number_arg();
            expect(",");
            if (peek().kind == Tok::String)
                c.cls = text_arg();
            else
                c.cls = take().text;
            expect(",");
            c.style = kChild | style_expr(0);
            expect(",");
            position(c, true);
            return c;
        }
        auto it = kinds.find(k);
        if (it == kinds.end()) fail(kw, "unknown control statement " + kw.text);
        c.cls = it->second.cls;
        if (it->second.has_text) {
            text_or_id(c);
            expect(",");
        }
        c.id = number_arg();
        expect(",");
        position(c, k != "ICON");
        c.style = kChild | it->second.style;
        if (accept(",")) c.style = style_expr(c.style);
        return c;
    }

    void text_or_id(Control& c) {
        if (peek().kind == Tok::String) {
            c.text = text_arg();
        } else if (peek().kind == Tok::Number ||
                   (peek().kind == Tok::Word && defs_.count(peek().text))) {
            c.text_id = number_arg();
        } else if (peek().kind == Tok::Word) {
            c.text = take().text; // an icon by name
        } else {
            fail(peek(), "text expected");
        }
    }

    // x, y, cx, cy; an icon's size may be left out.
    void position(Control& c, bool size_required) {
        c.x = number_arg();
        expect(",");
        c.y = number_arg();
        if (!size_required) {
            if (peek().kind == Tok::Punct && peek().text == "," && t_.size() > pos_ + 1 &&
                t_[pos_ + 1].kind == Tok::Number) {
                take();
                c.cx = number_arg();
                expect(",");
                c.cy = number_arg();
            }
            return;
        }
        expect(",");
        c.cx = number_arg();
        expect(",");
        c.cy = number_arg();
    }

    // Menus: the classic template (a version word and an offset, then the items; a popup's
    // items follow it; the last item of each level has MF_END).
    void menu(const Item& head, std::vector<Item>& items) {
        memory_options();
        Bytes b;
        b.word(0);
        b.word(0);
        menu_items(b, 0);
        add(head, 4, std::move(b.v), items);
    }

    void menu_items(Bytes& b, int depth) {
        if (depth > 8) fail(peek(), "menus nest too deeply");
        begin_block();
        std::vector<size_t> starts; // where each item's flags are, to mark the last
        while (!end_block()) {
            if (peek().kind == Tok::End) fail(peek(), "END expected");
            const Token kw = take();
            const std::string k = upper(kw.text);
            long flags = 0;
            starts.push_back(b.v.size());
            if (k == "MENUITEM") {
                if (accept_word("SEPARATOR")) {
                    b.word(0);
                    b.word(0);
                    b.str("");
                    continue;
                }
                std::string text = text_arg();
                expect(",");
                long id = number_arg();
                flags = menu_options();
                b.word(flags);
                b.word(id);
                b.str(text);
            } else if (k == "POPUP") {
                std::string text = text_arg();
                flags = menu_options() | 0x10; // MF_POPUP
                b.word(flags);
                b.str(text);
                menu_items(b, depth + 1);
            } else {
                fail(kw, "MENUITEM or POPUP expected");
            }
        }
        if (starts.empty()) fail(peek(), "empty menu");
        b.v[starts.back()] |= 0x80; // MF_END
    }

    long menu_options() {
        long f = 0;
        for (;;) {
            accept(",");
            if (accept_word("GRAYED"))
                f |= 0x01;
            else if (accept_word("INACTIVE"))
                f |= 0x02;
            else if (accept_word("CHECKED"))
                f |= 0x08;
            else if (accept_word("MENUBARBREAK"))
                f |= 0x20;
            else if (accept_word("MENUBREAK"))
                f |= 0x40;
            else if (accept_word("HELP"))
                f |= 0x4000;
            else
                return f;
        }
    }

    // Accelerators: BYTE flags (FVIRTKEY 1, FNOINVERT 2, FSHIFT 4, FCONTROL 8, FALT 0x10, last
    // 0x80), WORD key, WORD command. "^A" is Ctrl+A.
    void accelerators(const Item& head, std::vector<Item>& items) {
        memory_options();
        begin_block();
        Bytes b;
        size_t last = 0;
        while (!end_block()) {
            if (peek().kind == Tok::End) fail(peek(), "END expected");
            long key = 0, flags = 0;
            const Token at = peek();
            if (peek().kind == Tok::String) {
                std::string s = take().text;
                if (s.size() == 2 && s[0] == '^')
                    key = std::toupper(static_cast<unsigned char>(s[1])) - 'A' + 1;
                else if (s.size() == 1)
                    key = static_cast<unsigned char>(s[0]);
                else
                    fail(at, "bad accelerator key");
            } else {
                key = number_arg();
            }
            expect(",");
            long cmd = number_arg();
            while (accept(",")) {
                if (accept_word("VIRTKEY"))
                    flags |= 0x01;
                else if (accept_word("ASCII"))
                    flags &= ~0x01;
                else if (accept_word("NOINVERT"))
                    flags |= 0x02;
                else if (accept_word("SHIFT"))
                    flags |= 0x04;
                else if (accept_word("CONTROL"))
                    flags |= 0x08;
                else if (accept_word("ALT"))
                    flags |= 0x10;
                else
                    fail(peek(), "accelerator option expected");
            }
            last = b.v.size();
            b.byte(flags);
            b.word(key);
            b.word(cmd);
        }
        if (b.v.empty()) fail(peek(), "empty accelerator table");
        b.v[last] |= 0x80;
        add(head, 9, std::move(b.v), items);
    }

    // BITMAP, ICON and CURSOR name a file beside the .rc file. A bitmap is stored as the DIB
    // (without the file header); icons and cursors as their file.
    void file_resource(const Item& head, uint16_t type, std::vector<Item>& items) {
        memory_options();
        const Token f = take();
        if (f.kind != Tok::String && f.kind != Tok::Word) fail(f, "file name expected");
        std::string name = f.text;
        const Where& w = src_.where[std::min(f.line, src_.where.size() - 1)];
        std::string path = name;
        if (!name.empty() && name[0] != '/') path = dir_of(w.file) + "/" + name;
        std::string data;
        if (!read_file(path, data)) fail(f, "cannot open " + name);
        if (files_) files_->push_back(path);
        std::vector<uint8_t> bytes(data.begin(), data.end());
        if (type == 2) {
            if (bytes.size() < 14 + 12 || bytes[0] != 'B' || bytes[1] != 'M')
                fail(f, name + " is not a bitmap file");
            bytes.erase(bytes.begin(), bytes.begin() + 14);
        }
        add(head, type, std::move(bytes), items);
    }

    std::vector<Token> t_;
    size_t pos_ = 0;
    const Source& src_;
    const std::map<std::string, std::string>& defs_;
    std::vector<std::string>* files_ = nullptr;
    int depth_ = 0;
};

bool Preprocessor::eval_condition(const std::string& expr, const std::string& where) {
    std::string e = expr;
    // defined(NAME) / defined NAME become 1 or 0 before evaluation.
    for (size_t p; (p = e.find("defined")) != std::string::npos;) {
        size_t q = p + 7;
        while (q < e.size() && (e[q] == ' ' || e[q] == '('))
            ++q;
        size_t r = q;
        while (r < e.size() && (std::isalnum(static_cast<unsigned char>(e[r])) || e[r] == '_'))
            ++r;
        const bool has = defines.count(e.substr(q, r - q)) != 0;
        while (r < e.size() && (e[r] == ' ' || e[r] == ')'))
            ++r;
        e.replace(p, r - p, has ? " 1 " : " 0 ");
    }
    Source one{e + "\n", {{where, 0}}};
    Lexer lex(one.text);
    auto toks = lex.all();
    if (!lex.error.empty()) throw Failure(where + lex.error);
    // Names left undefined count as 0, as the C preprocessor has it.
    std::map<std::string, std::string> defs = defines;
    for (const auto& t : toks)
        if (t.kind == Tok::Word && !defs.count(t.text)) defs[t.text] = "0";
    try {
        Parser p(toks, one, defs);
        return p.expr() != 0;
    } catch (const Failure&) {
        throw Failure(where + "bad #if expression");
    }
}

} // namespace

bool compile_text(std::string_view text, const std::string& file_name,
                  const std::vector<std::string>& include_dirs, Result& out) {
    out = Result{};
    out.files.push_back(file_name);
    try {
        Preprocessor pre(include_dirs, out.files);
        Source src;
        pre.run(text, file_name, false, src);
        if (src.where.empty()) src.where.push_back({file_name, 1});
        Lexer lex(src.text);
        auto toks = lex.all();
        if (!lex.error.empty()) {
            const Where& w = src.where[std::min(lex.error_line, src.where.size() - 1)];
            throw Failure(w.file + ":" + std::to_string(w.line) + ": " + lex.error);
        }
        Parser(std::move(toks), src, pre.defines, &out.files).run(out.items);
    } catch (const Failure& f) {
        out.error = f.what();
        out.items.clear();
        return false;
    }
    return true;
}

bool compile_file(const std::string& path, const std::vector<std::string>& include_dirs,
                  Result& out) {
    std::string text;
    if (!read_file(path, text)) {
        out = Result{};
        out.error = path + ": cannot open";
        return false;
    }
    return compile_text(text, path, include_dirs, out);
}

std::string generate_cpp(const std::string& module, const std::vector<Item>& items) {
    std::string ident;
    for (char c : module)
        ident += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    std::ostringstream o;
    o << "// Generated from the module's .rc file by kestro_rc. Do not edit.\n"
      << "#include \"kestro/resources.h\"\n\nnamespace {\n";
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].data.empty()) continue;
        o << "const uint8_t d" << i << "[] = {";
        for (size_t k = 0; k < items[i].data.size(); ++k) {
            if (k % 16 == 0) o << "\n   ";
            o << ' ' << unsigned(items[i].data[k]) << ',';
        }
        o << "\n};\n";
    }
    o << "const kestro::resources::Resource items[] = {\n";
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        o << "    {" << it.type << ", " << it.id << ", ";
        if (it.name.empty())
            o << "nullptr";
        else
            o << '"' << it.name << '"'; // names are identifiers
        o << ", " << (it.data.empty() ? "nullptr" : "d" + std::to_string(i)) << ", "
          << it.data.size() << "},\n";
    }
    if (items.empty()) o << "    {0, 0, nullptr, nullptr, 0},\n";
    o << "};\n"
      << "constexpr size_t count = " << items.size() << ";\n"
      << "struct Registration {\n"
      << "    Registration() { kestro::resources::register_module(\"" << module
      << "\", items, count); }\n"
      << "    ~Registration() { kestro::resources::unregister_module(\"" << module << "\"); }\n"
      << "} registration;\n"
      << "}  // namespace\n\n"
      << "extern \"C\" void kestro_resources_" << ident << "() {\n"
      << "    kestro::resources::register_module(\"" << module << "\", items, count);\n"
      << "}\n";
    return o.str();
}

} // namespace kestro::rc
