// dBASE expressions of index keys and filters: fields, literals, + and -, comparisons,
// .AND./.OR./.NOT. and the common string, number and date functions.
#include "engine.h"

#include "kernel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xbase {

// Turns the text of a dBASE expression into a typed node tree and evaluates that tree against raw
// table records. Expr::parse runs a recursive-descent Parser, which checks operand types and works
// out character widths while it builds, so key lengths are known before a record is read.
// eval_node then walks the tree once per record and writes one Value. Expr::segments offers a
// shortcut for expressions that are just joined character fields, whose bytes can be copied
// without evaluation. The date helpers at the end convert between YYYYMMDD text and Julian day
// numbers, the form in which dates are calculated and compared.
enum class Op : uint8_t {
    Field,
    Str,
    Num,
    Bool,
    Concat,
    ConcatTrim,
    Add,
    Sub,
    Mul,
    Div,
    Neg,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Contains,
    And,
    Or,
    Not,
    Upper,
    Lower,
    Trim,
    Ltrim,
    Substr,
    Left,
    Right,
    StrFn,
    Val,
    Dtos,
    Deleted,
    Recno,
    Iif
};

struct Node {
    Op op;
    VType type = VType::C;
    int len = 0; // width of a character result
    // Points into the field vector given to Expr::parse. That vector must outlive the tree and
    // must not be reallocated, or field nodes read freed memory.
    const FieldDef* field = nullptr;
    // Carries the value of Str, Num and Bool nodes; eval_node copies it out whole.
    Value lit;
    // Operands in source order. For Iif, index 0 is the condition, 1 the true branch and 2 the
    // false one.
    std::vector<std::unique_ptr<Node>> args;
};

namespace {

// Strips spaces alone, so tabs and zero bytes stay; a text of blanks becomes empty.
void rtrim(std::string& s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
}

// One method per precedence level, each calling the next tighter one: or, and, not, comparison,
// sum, product, unary, primary. A type error is recorded in err_ while a node may still be
// returned, so err_, not the pointer, tells whether parsing succeeded.
class Parser {
  public:
    // The source is viewed, not copied, so the text has to live as long as the parser.
    Parser(std::string_view src, const std::vector<FieldDef>& fields) : s_(src), fields_(fields) {}

    // Requires the whole text to be used up. For a known field A, "A B" stops after A and skips
    // the blank, so the message names position 3, counted from one. A tree built alongside an
    // error is dropped here.
    std::unique_ptr<Node> parse(std::string* err) {
        auto n = parse_or();
        skip_ws();
        if (n && pos_ != s_.size()) fail("unexpected text at " + std::to_string(pos_ + 1));
        if (!err_.empty()) {
            if (err) *err = err_;
            return nullptr;
        }
        return n;
    }

  private:
    void fail(const std::string& why) {
        // Keeps the first message, since later ones tend to be consequences of it.
        if (err_.empty()) err_ = why;
    }
    void skip_ws() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t'))
            ++pos_;
    }
    // Matches without regard to case, but t itself must be in capitals because only the source
    // side is converted. On a mismatch the position has moved past blanks at most, so callers can
    // try one token after another.
    bool eat(std::string_view t) {
        skip_ws();
        if (s_.size() - pos_ < t.size()) return false;
        for (size_t i = 0; i < t.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(s_[pos_ + i])) != t[i]) return false;
        pos_ += t.size();
        return true;
    }

    std::unique_ptr<Node> make(Op op, VType t, int len = 0) {
        auto n = std::make_unique<Node>();
        n->op = op;
        n->type = t;
        n->len = len;
        return n;
    }
    std::unique_ptr<Node> binary(Op op, VType t, std::unique_ptr<Node> a, std::unique_ptr<Node> b,
                                 int len = 0) {
        auto n = make(op, t, len);
        n->args.push_back(std::move(a));
        n->args.push_back(std::move(b));
        return n;
    }

    // Builds to the left and lets .AND. bind tighter: A .OR. B .AND. C becomes A .OR. (B .AND. C).
    // A wrong operand type still yields a node, and the err_ test in the loop condition then ends
    // the loop.
    std::unique_ptr<Node> parse_or() {
        auto a = parse_and();
        while (a && err_.empty() && eat(".OR.")) {
            auto b = parse_and();
            if (!b) return nullptr;
            if (a->type != VType::L || b->type != VType::L) fail(".OR. needs logical operands");
            a = binary(Op::Or, VType::L, std::move(a), std::move(b));
        }
        return a;
    }
    std::unique_ptr<Node> parse_and() {
        auto a = parse_not();
        while (a && err_.empty() && eat(".AND.")) {
            auto b = parse_not();
            if (!b) return nullptr;
            if (a->type != VType::L || b->type != VType::L) fail(".AND. needs logical operands");
            a = binary(Op::And, VType::L, std::move(a), std::move(b));
        }
        return a;
    }
    // Recurses to accept repeated negation and hands over to parse_cmp otherwise, so .NOT. A = B
    // negates the comparison, not A.
    std::unique_ptr<Node> parse_not() {
        if (eat(".NOT.") || eat("!")) {
            auto a = parse_not();
            if (!a) return nullptr;
            if (a->type != VType::L) fail(".NOT. needs a logical operand");
            auto n = make(Op::Not, VType::L);
            n->args.push_back(std::move(a));
            return n;
        }
        return parse_cmp();
    }
    // Accepts one comparison per level. In A = B = C the second "=" is left over and parse()
    // reports it as unexpected text; parentheses are needed to go on.
    std::unique_ptr<Node> parse_cmp() {
        auto a = parse_sum();
        if (!a) return nullptr;
        static const struct {
            const char* text;
            Op op;
        } ops[] = {{"<>", Op::Ne}, {"<=", Op::Le}, {">=", Op::Ge}, {"=", Op::Eq},
                   {"#", Op::Ne},  {"<", Op::Lt},  {">", Op::Gt},  {"$", Op::Contains}};
        // The table order matters: two-character operators come before their first characters. If
        // "<" were tried before "<>", it would match and leave a stray ">" for parse_sum.
        for (auto& o : ops) {
            if (eat(o.text)) {
                auto b = parse_sum();
                if (!b) return nullptr;
                if (a->type != b->type) fail("comparison of different types");
                if (o.op == Op::Contains && a->type != VType::C) fail("$ needs character operands");
                return binary(o.op, VType::L, std::move(a), std::move(b));
            }
        }
        return a;
    }
    // Types decide the operation: two texts join, two numbers calculate, a date plus or minus a
    // number gives a date, and a date minus a date gives a number of days. A number followed by a
    // date is refused.
    std::unique_ptr<Node> parse_sum() {
        auto a = parse_product();
        while (a && err_.empty()) {
            bool plus = eat("+");
            if (!plus && !eat("-")) break;
            auto b = parse_product();
            if (!b) return nullptr;
            if (a->type == VType::C && b->type == VType::C) {
                // Taken before the call, because a and b are moved into binary's parameters. Both
                // joins have the sum as width, since "-" moves blanks to the end and drops none:
                // widths 5 and 3 give 8.
                int len = a->len + b->len;
                a = binary(plus ? Op::Concat : Op::ConcatTrim, VType::C, std::move(a), std::move(b),
                           len);
            } else if (a->type == VType::N && b->type == VType::N)
                a = binary(plus ? Op::Add : Op::Sub, VType::N, std::move(a), std::move(b));
            else if (a->type == VType::D && b->type == VType::N)
                a = binary(plus ? Op::Add : Op::Sub, VType::D, std::move(a), std::move(b));
            else if (a->type == VType::D && b->type == VType::D && !plus)
                a = binary(Op::Sub, VType::N, std::move(a), std::move(b));
            else
                fail("operands of + or - do not match");
        }
        return a;
    }
    std::unique_ptr<Node> parse_product() {
        auto a = parse_unary();
        while (a && err_.empty()) {
            bool mul = eat("*");
            if (!mul && !eat("/")) break;
            auto b = parse_unary();
            if (!b) return nullptr;
            if (a->type != VType::N || b->type != VType::N) fail("* and / need numbers");
            a = binary(mul ? Op::Mul : Op::Div, VType::N, std::move(a), std::move(b));
        }
        return a;
    }
    // Sees a minus sign only where an operand is due, so in A - -B the first sign belongs to
    // parse_sum and the second lands here. It binds tighter than * and /.
    std::unique_ptr<Node> parse_unary() {
        if (eat("-")) {
            auto a = parse_unary();
            if (!a) return nullptr;
            if (a->type != VType::N) fail("unary - needs a number");
            auto n = make(Op::Neg, VType::N);
            n->args.push_back(std::move(a));
            return n;
        }
        return parse_primary();
    }

    std::unique_ptr<Node> parse_primary() {
        skip_ws();
        if (pos_ >= s_.size()) {
            fail("expression ends early");
            return nullptr;
        }
        char c = s_[pos_];
        if (c == '(') {
            ++pos_;
            auto n = parse_or();
            if (!eat(")")) fail("missing )");
            return n;
        }
        if (c == '"' || c == '\'' || c == '[') {
            // There is no escape character: the text runs to the first matching closer. A quote
            // inside a text needs one of the other delimiters around it.
            char close = c == '[' ? ']' : c;
            size_t end = s_.find(close, pos_ + 1);
            if (end == std::string_view::npos) {
                fail("unterminated string");
                return nullptr;
            }
            auto n = make(Op::Str, VType::C, int(end - pos_ - 1));
            n->lit.s = std::string(s_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
            return n;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            // Logical literals must be tried before numbers, since both can start with a point.
            // Otherwise .T. would be read as the number "." with "T." left behind.
            if (eat(".T.") || eat(".Y.")) {
                auto n = make(Op::Bool, VType::L);
                n->lit.b = true;
                return n;
            }
            if (eat(".F.") || eat(".N.")) return make(Op::Bool, VType::L);
            size_t start = pos_;
            while (pos_ < s_.size() &&
                   (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.'))
                ++pos_;
            auto n = make(Op::Num, VType::N);
            n->lit.n = std::atof(std::string(s_.substr(start, pos_ - start)).c_str());
            return n;
        }
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '_') {
            fail(std::string("unexpected character '") + c + "'");
            return nullptr;
        }
        size_t start = pos_;
        while (pos_ < s_.size() &&
               (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
            ++pos_;
        std::string name(s_.substr(start, pos_ - start));
        for (auto& ch : name)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (eat("->")) return parse_primary(); // alias->FIELD: the alias is this table
        skip_ws();
        // A name followed by "(" is taken as a function even if a field has the same name, because
        // this test comes before the field search.
        if (pos_ < s_.size() && s_[pos_] == '(') {
            ++pos_;
            return parse_call(name);
        }
        for (auto& f : fields_) {
            // The name was converted to capitals above, so field names have to be stored in
            // capitals to be found.
            if (f.name != name) continue;
            // Evaluation sees just the record bytes, and a memo's text is kept outside the record.
            if (f.type == 'M') {
                fail("memo field " + name + " in an expression");
                return nullptr;
            }
            // Field types other than N, F, D and L are treated as character.
            VType t = f.type == 'N' || f.type == 'F' ? VType::N
                      : f.type == 'D'                ? VType::D
                      : f.type == 'L'                ? VType::L
                                                     : VType::C;
            auto n = make(Op::Field, t, f.len);
            n->field = &f;
            return n;
        }
        fail("unknown field " + name);
        return nullptr;
    }

    // Parses the arguments, checks their number and types, and derives the width of the result.
    // The arguments move into the node last, because the width rules still read them.
    std::unique_ptr<Node> parse_call(const std::string& name) {
        std::vector<std::unique_ptr<Node>> args;
        if (!eat(")")) {
            do {
                auto a = parse_or();
                if (!a) return nullptr;
                args.push_back(std::move(a));
            } while (eat(","));
            if (!eat(")")) {
                fail("missing ) after arguments of " + name);
                return nullptr;
            }
        }
        auto want = [&](size_t lo, size_t hi) {
            if (args.size() < lo || args.size() > hi) fail("wrong number of arguments to " + name);
            return err_.empty();
        };
        // A missing argument passes, so optional ones can be checked without counting first.
        auto is = [&](size_t i, VType t) {
            if (i < args.size() && args[i]->type != t) fail("wrong argument type to " + name);
            return err_.empty();
        };
        // Widths must be known at parse time, so only a plain number literal will do: 1+2 or -1
        // arrives as an Add or Neg node and is refused. A fraction is cut off, so 10.7 counts as
        // 10.
        auto constant = [&](size_t i, int fallback) {
            if (i >= args.size()) return fallback;
            if (args[i]->op != Op::Num) {
                fail(name + " needs a constant width");
                return fallback;
            }
            return int(args[i]->lit.n);
        };
        std::unique_ptr<Node> n;
        if (name == "UPPER" || name == "LOWER" || name == "TRIM" || name == "RTRIM" ||
            name == "LTRIM") {
            if (!want(1, 1) || !is(0, VType::C)) return nullptr;
            Op op = name == "UPPER"   ? Op::Upper
                    : name == "LOWER" ? Op::Lower
                    : name == "LTRIM" ? Op::Ltrim
                                      : Op::Trim;
            n = make(op, VType::C, args[0]->len);
        } else if (name == "SUBSTR") {
            if (!want(2, 3) || !is(0, VType::C) || !is(1, VType::N) || !is(2, VType::N))
                return nullptr;
            int start = constant(1, 1);
            // Without a third argument the width is what remains from the start position:
            // SUBSTR(NAME,3) on a field of 10 gives 10 - 3 + 1 = 8.
            n = make(Op::Substr, VType::C, constant(2, args[0]->len - start + 1));
        } else if (name == "LEFT" || name == "RIGHT") {
            if (!want(2, 2) || !is(0, VType::C) || !is(1, VType::N)) return nullptr;
            n = make(name == "LEFT" ? Op::Left : Op::Right, VType::C, constant(1, 0));
        } else if (name == "STR") {
            if (!want(1, 3) || !is(0, VType::N) || !is(1, VType::N) || !is(2, VType::N))
                return nullptr;
            n = make(Op::StrFn, VType::C, constant(1, 10));
            // Called for its check alone, so that the number of decimals is a literal too. The
            // value itself is read from the argument during evaluation.
            constant(2, 0);
        } else if (name == "VAL") {
            if (!want(1, 1) || !is(0, VType::C)) return nullptr;
            n = make(Op::Val, VType::N);
        } else if (name == "DTOS") {
            if (!want(1, 1) || !is(0, VType::D)) return nullptr;
            n = make(Op::Dtos, VType::C, 8);
        } else if (name == "DELETED") {
            if (!want(0, 0)) return nullptr;
            n = make(Op::Deleted, VType::L);
        } else if (name == "RECNO") {
            if (!want(0, 0)) return nullptr;
            n = make(Op::Recno, VType::N);
        } else if (name == "IIF") {
            if (!want(3, 3) || !is(0, VType::L)) return nullptr;
            if (args[1]->type != args[2]->type) fail("IIF branches differ in type");
            // Takes the wider branch, so that keys have one width whichever branch is chosen:
            // widths 3 and 5 give 5, and eval_node pads the shorter text.
            n = make(Op::Iif, args[1]->type, std::max(args[1]->len, args[2]->len));
        } else {
            fail("unknown function " + name);
        }
        // Has to come before n is used, as an unknown function leaves it null. It also catches
        // errors recorded by constant().
        if (!err_.empty()) return nullptr;
        // 254 is the widest dBASE character field. The lower bound catches a start position beyond
        // the text, such as SUBSTR(X,9) on a width of 5, which works out at -3.
        if (n->type == VType::C && (n->len < 0 || n->len > 254)) {
            fail("result of " + name + " has no usable width");
            return nullptr;
        }
        n->args = std::move(args);
        return n;
    }

    std::string_view s_;
    const std::vector<FieldDef>& fields_;
    size_t pos_ = 0;
    std::string err_;
};

// Cuts or pads with blanks to exactly len, which must not be negative; parse_call checks that for
// function results.
void fit(std::string& s, int len) {
    if (int(s.size()) > len)
        s.resize(size_t(len));
    else
        s.append(size_t(len - int(s.size())), ' ');
}

// Operands are evaluated recursively into local values and combined into out. Only the member that
// suits the node's type is meaningful afterwards, since a reused Value may keep old contents in
// the others. Character results leave with the width fixed by the parser, except those of Trim and
// Ltrim.
void eval_node(const Node& n, const uint8_t* rec, uint32_t recno, Value& out) {
    out.type = n.type;
    switch (n.op) {
    case Op::Field: {
        const char* p = reinterpret_cast<const char*>(rec) + n.field->offset;
        switch (n.type) {
        case VType::C:
            out.s.assign(p, n.field->len);
            break;
        case VType::N: {
            char buf[64];
            // Fields have no terminator, so the digits are copied and closed with a zero byte;
            // atof on the record itself would run on into the next field. A blank field gives 0.
            size_t l = std::min<size_t>(n.field->len, sizeof buf - 1);
            std::memcpy(buf, p, l);
            buf[l] = 0;
            out.n = std::atof(buf);
            break;
        }
        case VType::D:
            // A blank or malformed date becomes 0 and so sorts before real dates.
            out.n = double(julian_from_dbf(p));
            break;
        case VType::L:
            out.b = *p == 'T' || *p == 't' || *p == 'Y' || *p == 'y';
            break;
        }
        return;
    }
    case Op::Str:
    case Op::Num:
    case Op::Bool:
        out = n.lit;
        // The copy above also replaced the type, so it is set once more.
        out.type = n.type;
        return;
    default:
        break;
    }

    Value a, b, c;
    // Handled before the general operands so that just the chosen branch is evaluated.
    if (n.op == Op::Iif) {
        eval_node(*n.args[0], rec, recno, a);
        eval_node(*n.args[a.b ? 1 : 2], rec, recno, out);
        if (out.type == VType::C) fit(out.s, n.len);
        return;
    }
    // Both sides of And and Or are evaluated, with no short cut; evaluation changes nothing in the
    // tree or the record.
    if (!n.args.empty()) eval_node(*n.args[0], rec, recno, a);
    if (n.args.size() > 1) eval_node(*n.args[1], rec, recno, b);
    if (n.args.size() > 2) eval_node(*n.args[2], rec, recno, c);
    switch (n.op) {
    case Op::Concat:
        out.s = a.s + b.s;
        break;
    case Op::ConcatTrim: {
        size_t blanks = a.s.size();
        // Moves the left text's trailing blanks to the end: "AB  " - "CD " gives "ABCD" followed
        // by three blanks, 7 characters as before.
        rtrim(a.s);
        blanks -= a.s.size();
        out.s = a.s + b.s + std::string(blanks, ' ');
        break;
    }
    case Op::Add:
        out.n = a.n + b.n;
        break;
    case Op::Sub:
        out.n = a.n - b.n;
        break;
    case Op::Mul:
        out.n = a.n * b.n;
        break;
    case Op::Div:
        // Division by zero yields 0, which keeps infinities out of keys.
        out.n = b.n == 0 ? 0 : a.n / b.n;
        break;
    case Op::Neg:
        out.n = -a.n;
        break;
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge: {
        int cmp;
        if (a.type == VType::C) {
            // dBASE compares up to the length of the right operand.
            std::string l =
                a.s.substr(0, n.op == Op::Eq || n.op == Op::Ne ? b.s.size() : a.s.size());
            // For = and <> the left text was first cut to the right one's length, so "SMITH" =
            // "SM" is true while "SM" = "SMITH" is false. The ordering operators compare the full
            // texts.
            cmp = l.compare(b.s);
        } else if (a.type == VType::L) {
            cmp = int(a.b) - int(b.b);
        } else {
            // Dates are held in n as day numbers, so they share this branch with numbers.
            cmp = a.n < b.n ? -1 : a.n > b.n ? 1 : 0;
        }
        out.b = n.op == Op::Eq   ? cmp == 0
                : n.op == Op::Ne ? cmp != 0
                : n.op == Op::Lt ? cmp < 0
                : n.op == Op::Le ? cmp <= 0
                : n.op == Op::Gt ? cmp > 0
                                 : cmp >= 0;
        break;
    }
    case Op::Contains:
        // Asks whether the left text occurs inside the right one: "BC" $ "ABCD" is true.
        out.b = b.s.find(a.s) != std::string::npos;
        break;
    case Op::And:
        out.b = a.b && b.b;
        break;
    case Op::Or:
        out.b = a.b || b.b;
        break;
    case Op::Not:
        out.b = !a.b;
        break;
    case Op::Upper:
        out.s = a.s;
        ansi_upper(out.s.data(), out.s.size());
        break;
    case Op::Lower:
        out.s = a.s;
        // Changes A to Z alone; accented letters stay as they are, whereas Upper goes through the
        // ANSI conversion.
        for (auto& ch : out.s)
            if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        break;
    case Op::Trim:
        out.s = a.s;
        rtrim(out.s);
        break;
    case Op::Ltrim: {
        size_t i = a.s.find_first_not_of(' ');
        out.s = i == std::string::npos ? std::string() : a.s.substr(i);
        break;
    }
    case Op::Substr: {
        // Positions count from one: SUBSTR("ABCDEF",3,2) starts at offset 2 and gives "CD". A
        // start below one is moved to the beginning, and one past the end gives an empty text,
        // which is padded below.
        long start = long(b.n) - 1;
        if (start < 0) start = 0;
        long len = n.args.size() > 2 ? long(c.n) : long(a.s.size()) - start;
        out.s = size_t(start) < a.s.size() ? a.s.substr(size_t(start), size_t(std::max(0L, len)))
                                           : std::string();
        break;
    }
    case Op::Left:
        out.s = a.s.substr(0, size_t(std::max(0.0, b.n)));
        break;
    case Op::Right: {
        // A trimmed operand can be shorter than the requested count; the limit keeps the
        // subtraction on the next line from wrapping.
        size_t k = std::min(a.s.size(), size_t(std::max(0.0, b.n)));
        out.s = a.s.substr(a.s.size() - k);
        break;
    }
    case Op::StrFn: {
        int width = n.len, dec = n.args.size() > 2 ? int(c.n) : 0;
        char buf[64];
        // snprintf reports the length it needed, so a number too wide for its column shows up as l
        // > width and becomes asterisks: STR(12345,4) gives "****". With the defaults, STR(3.7)
        // gives "4" right-aligned in 10 characters.
        int l = std::snprintf(buf, sizeof buf, "%*.*f", width, dec, a.n);
        out.s = l > width ? std::string(size_t(width), '*') : std::string(buf);
        break;
    }
    case Op::Val:
        out.n = std::atof(a.s.c_str());
        break;
    case Op::Dtos: {
        // Nine bytes, because dbf_from_julian also writes a terminator.
        char buf[9];
        dbf_from_julian(long(a.n), buf);
        out.s.assign(buf, 8);
        break;
    }
    case Op::Deleted:
        // Byte 0 of a record is its delete flag, which is why rec must point at the flag and not
        // at the first field.
        out.b = rec[0] == '*';
        break;
    case Op::Recno:
        out.n = double(recno);
        break;
    default:
        break;
    }
    // Trimmed texts keep their own length; the expression around them pads.
    if (n.type == VType::C && n.op != Op::Trim && n.op != Op::Ltrim) fit(out.s, n.len);
}

} // namespace

// Returns null and fills err on failure. The result refers to fields but no longer to source,
// whose text has been copied where needed.
std::unique_ptr<Expr> Expr::parse(std::string_view source, const std::vector<FieldDef>& fields,
                                  std::string* err) {
    Parser p(source, fields);
    auto root = p.parse(err);
    if (!root) return nullptr;
    std::unique_ptr<Expr> e(new Expr());
    e->root_ = std::move(root);
    return e;
}

// Defined here because destroying the tree needs the complete Node type.
Expr::~Expr() = default;
VType Expr::type() const {
    return root_->type;
}
// Meaningful for character results; for a number or date it is the field's width or 0, so
// tag_define uses fixed key sizes for those.
int Expr::length() const {
    return root_->len;
}
void Expr::eval(const uint8_t* record, uint32_t recno, Value& out) const {
    eval_node(*root_, record, recno, out);
}

namespace {
// Gathers the pieces from left to right and accepts character fields, UPPER of such a field, and
// "+" between accepted parts. NAME+UPPER(CITY) gives two segments, while UPPER(A+B), literals and
// "-" are refused. A refusal can leave earlier pieces in out.
bool collect(const Node& n, std::vector<Segment>& out) {
    if (n.op == Op::Field && n.type == VType::C) {
        out.push_back({n.field->offset, n.field->len, false});
        return true;
    }
    if (n.op == Op::Upper && n.args[0]->op == Op::Field && n.args[0]->type == VType::C) {
        out.push_back({n.args[0]->field->offset, n.args[0]->field->len, true});
        return true;
    }
    return n.op == Op::Concat && collect(*n.args[0], out) && collect(*n.args[1], out);
}
} // namespace

// Empties out on refusal, because make_key takes a non-empty list as permission to copy bytes
// directly.
bool Expr::segments(std::vector<Segment>& out) const {
    out.clear();
    if (collect(*root_, out)) return true;
    out.clear();
    return false;
}

// The desktop's ANSI upper-casing, so that keys sort as the suite's own comparisons do.
void ansi_upper(char* text, size_t len) {
    while (len > 0) {
        // Works in pieces of at most 65535 characters: 70000 are converted as 65535 and then 4465.
        UINT n = UINT(std::min<size_t>(len, 0xFFFF));
        AnsiUpperBuff(text, n);
        text += n;
        len -= n;
    }
}

// Gives 0 unless there are eight digits with a month of 1 to 12 and a day of 1 to 31. Reading
// stops at the first non-digit. 19700101 gives 2440588.
long julian_from_dbf(const char* p) {
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (p[i] < '0' || p[i] > '9') return 0;
        v[i] = p[i] - '0';
    }
    long y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    long m = v[4] * 10 + v[5], d = v[6] * 10 + v[7];
    if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
    // Lets the year begin in March, which puts the leap day last: a is 1 for January and February,
    // moving them to the year before, and mm runs from 0 for March to 11 for February.
    long a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    // (153 * mm + 2) / 5 is the number of days before the month: 0 for March, 31 for April, 61 for
    // May. The yy terms add the Gregorian leap days.
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// Writes nine bytes, terminator included. Day numbers of 0 or less become eight blanks, which
// julian_from_dbf turns back into 0.
void dbf_from_julian(long jd, char* out) {
    if (jd <= 0) {
        std::memset(out, ' ', 8);
        out[8] = 0;
        return;
    }
    // Reverses the March-based count by splitting off centuries, then years, then months. For
    // 2440588, b is 67, d is 69, e is 306 and m is 10, which gives 1 January 1970.
    long a = jd + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4;
    long d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
    long day = e - (153 * m + 2) / 5 + 1, month = m + 3 - 12 * (m / 10);
    long year = 100 * b + d - 4800 + m / 10;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04ld%02ld%02ld", year % 10000, month % 100, day % 100);
    std::memcpy(out, buf, 9);
}

} // namespace xbase
