/*
 * Keeps a number as fixed-width text laid out from a template of '#' and '.', and edits it in
 * place. A prefix of one place, or two with currency, comes before the integer places, point and
 * decimals; currency adds two suffix places. set_template() has to succeed first, because it sets
 * the positions the other methods index with. Typing, deleting and pasting work loosely, and
 * digits may sit on separator places until normalize() repacks them. The sign lives in the display
 * until normalize() copies it to negative_, which the value getters read.
 */
#include "numedit.h"

#include "kernel.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace ksfields {

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Prefix and suffix places (P Q … A B) for each negative format and positive position.
constexpr const char* kNegative[8] = {"($) ", "-$  ", "$-  ", " $- ",
                                      " ($)", " -$ ", "  -$", "  $-"};
constexpr const char* kPositive[4] = {" $  ", "  $ ", "$   ", "   $"};

// The buffer holds one character and its terminator, so a longer setting is cut to its first
// character. An entry that is present but empty yields def, which keeps a zero byte out of the
// display.
char profile_char(const char* key, char def) {
    char buf[2] = {0, 0};
    char d[2] = {def, 0};
    GetProfileString("Intl", key, d, buf, sizeof buf);
    return buf[0] ? buf[0] : def;
}

} // namespace

// The casts turn a value such as 65535 into -1. Neither number is range-checked here, since
// decorate() skips a format outside its table.
NumFormats read_num_intl() {
    NumFormats f;
    f.currency_position = int(int16_t(GetProfileInt("Intl", "iCurrency", 0)));
    f.negative_format = int(int16_t(GetProfileInt("Intl", "iNegCurr", 2)));
    f.symbol = profile_char("sCurrency", '$');
    f.thousand = profile_char("sThousand", ',');
    return f;
}

NumFormats num_formats(uint16_t o, const NumFormats& intl) {
    NumFormats f;
    f.currency = o & 0x8000;
    f.separators = !(o & 0x4000);
    if (o & 0x1000) {
        f.currency_position = (o & 0x80) ? 3 : (o & 0x40) ? 2 : (o & 0x20) ? 1 : 0;
        // The first matching bit wins: 0x9006 has 0x2 and 0x4 but not 0x1, so it gives format 1.
        // With none of the four bits the format is 2.
        f.negative_format = (o & 0x1) ? 0 : (o & 0x2) ? 1 : (o & 0x4) ? 3 : (o & 0x8) ? 7 : 2;
    } else {
        f.currency_position = intl.currency_position;
        f.negative_format = intl.negative_format;
        f.symbol = intl.symbol;
        f.thousand = intl.thousand;
    }
    return f;
}

bool NumEdit::set_template(std::string_view t, const NumFormats& f) {
    // From here on a '#' stands on each side of a point, so type() and backspace() land on a digit
    // place when they step over it.
    if (t.empty() || t.front() == '.' || t.back() == '.') return false;
    if (std::count(t.begin(), t.end(), '.') > 1) return false;
    if (!std::all_of(t.begin(), t.end(), [](char c) { return c == '#' || c == '.'; })) return false;
    size_t dot = t.find('.');
    int i = int(dot == std::string_view::npos ? t.size() : dot);
    int d = dot == std::string_view::npos ? 0 : int(t.size() - dot - 1);
    // Three integer digits need no separator, four to six need one, seven need two. With these and
    // the prefix and suffix the display must stay under 80 characters.
    int s = f.separators ? (i - 1) / 3 : 0;
    int x = f.currency ? s + 4 : s + 1;
    if (int(t.size()) >= 80 - x) return false;

    templ_ = std::string(t);
    // Has to come before first_place() is called below, which reads f_.currency.
    f_ = f;
    int_places_ = i;
    dec_places_ = d;
    empty_.assign(size_t(first_place()), kFill);
    for (int k = 0; k < i; ++k) {
        if (k > 0 && (i - k) % 3 == 0 && f.separators) empty_ += f.thousand;
        empty_ += kFill;
    }
    // 0 means no point; it can't be a real position, as place 0 belongs to the prefix.
    point_ = 0;
    if (dot != std::string_view::npos) {
        point_ = int(empty_.size());
        empty_ += '.';
        empty_.append(size_t(d), kFill);
    }
    // Taken before the suffix is added, so last_ is the last digit place and decorate() finds the
    // suffix right behind it.
    last_ = int(empty_.size()) - 1;
    if (f.currency) empty_.append(2, kFill);
    display_ = empty_;
    negative_ = modified_ = false;
    if (f.currency) decorate(false);
    return true;
}

void NumEdit::decorate(bool negative) {
    if (!f_.currency) {
        display_[0] = negative ? '-' : kFill;
        return;
    }
    const char* shape = nullptr;
    if (negative && f_.negative_format >= 0 && f_.negative_format < 8)
        shape = kNegative[f_.negative_format];
    if (!negative && f_.currency_position >= 0 && f_.currency_position < 4)
        shape = kPositive[f_.currency_position];
    if (!shape) return;
    const int places[4] = {0, 1, last_ + 1, last_ + 2};
    for (int k = 0; k < 4; ++k)
        display_[size_t(places[k])] = shape[k] == '$' ? f_.symbol : shape[k];
}

// A minus counts on both sides, a parenthesis on one. "-5" and "(5)" give 1 and 1 and are
// negative, "--5" gives 2 and 2 and is not, and a lone "(" gives a minimum of 0.
bool NumEdit::display_negative() const {
    auto l = std::count_if(display_.begin(), display_.end(),
                           [](char c) { return c == '-' || c == '('; });
    auto r = std::count_if(display_.begin(), display_.end(),
                           [](char c) { return c == '-' || c == ')'; });
    return std::min(l, r) % 2 == 1;
}

void NumEdit::blank(int start, int end) {
    for (int p = start; p < end; ++p)
        if (!is_point(p)) display_[size_t(p)] = kFill;
}

NumEdit::Result NumEdit::type(char c, int start, int end) {
    if (c == '.') {
        if (!point_) return {Outcome::Beep, start};
        return {Outcome::Changed, point_ + 1};
    }
    if (!digit(c) && c != ' ' && c != '-') return {Outcome::Beep, start};
    if (start > last_) return {Outcome::Beep, start};
    start = std::max(start, first_place());
    if (is_point(start)) ++start;
    // One place is overtyped even without a selection, and the range stops before the suffix.
    end = std::clamp(end, start + 1, last_ + 1);
    blank(start, end);
    display_[size_t(start)] = c;
    modified_ = true;
    return {Outcome::Changed, start + 1};
}

NumEdit::Result NumEdit::backspace(int start, int end) {
    start = std::clamp(start, first_place(), last_ + 1);
    end = std::clamp(end, start, last_ + 1);
    if (start == end) {
        if (start <= first_place()) return {Outcome::Unchanged, start};
        // With the caret just behind the point, the last integer digit is blanked. Characters to
        // the right stay where they are, unlike in erase().
        start = is_point(start - 1) ? start - 2 : start - 1;
        end = start + 1;
    }
    blank(start, end);
    return {Outcome::Changed, start};
}

NumEdit::Result NumEdit::erase(int start, int end) {
    start = std::clamp(start, first_place(), last_ + 1);
    end = std::clamp(end, start, last_ + 1);
    if (start == end) {
        if (is_point(start)) ++start;
        if (start > last_) return {Outcome::Unchanged, start};
        end = start + 1;
    }
    // The places of the number but the point, and the characters left once [start, end) is out.
    std::string kept;
    for (int p = first_place(); p <= last_; ++p)
        if (!is_point(p) && (p < start || p >= end)) kept += display_[size_t(p)];
    // What is left closes up to the left across the point, which keeps its place, and blanks fill
    // the end: " 12,345" without its 1 becomes " 2,345 ".
    size_t k = 0;
    for (int p = first_place(); p <= last_; ++p)
        if (!is_point(p)) display_[size_t(p)] = k < kept.size() ? kept[k++] : kFill;
    return {Outcome::Changed, start};
}

bool NumEdit::cut_range(int& start, int& end) const {
    start = std::max(start, first_place());
    end = std::min(end, last_ + 1);
    return start < end;
}

// Expects a range clipped by cut_range(), as it indexes without a check. The sign has to be looked
// for before blank() wipes it; decorate(false) then also replaces a closing parenthesis left
// outside the range.
void NumEdit::finish_cut(int start, int end) {
    bool sign = false;
    for (int p = start; p < end; ++p) {
        char c = display_[size_t(p)];
        sign = sign || c == '-' || c == '(' || c == ')';
    }
    blank(start, end);
    if (sign) {
        negative_ = false;
        decorate(false);
    }
}

NumEdit::Result NumEdit::paste(std::string_view clip, int start) {
    std::string digits;
    bool open = false, negative = false;
    for (char c : clip) {
        if (digit(c)) {
            digits += c;
        } else if (c == '(') {
            open = true;
        } else if (c == '-' || (c == ')' && open)) {
            negative = true;
        } else if (c != ' ' && c != '\t' && c != '\n') {
            return {Outcome::Beep, start};
        }
    }
    if (clip.empty()) return {Outcome::Beep, start};
    int p = std::max(start, first_place());
    // Digits go into a copy, so a clip that runs past last_ leaves the display untouched.
    std::string next = display_;
    for (char d : digits) {
        if (is_point(p)) ++p;
        if (p > last_) return {Outcome::Unchanged, start};
        next[size_t(p++)] = d;
    }
    display_ = next;
    // A second minus beside an existing one would make the count even and turn the number
    // positive.
    if (negative && !display_negative()) decorate(true);
    modified_ = true;
    return {Outcome::Changed, p};
}

bool NumEdit::normalize() {
    bool negative = display_negative();
    int first = first_place();
    int int_end = point_ ? point_ : last_ + 1;
    std::string ints, decs;
    for (int p = first; p < int_end; ++p)
        if (digit(display_[size_t(p)])) ints += display_[size_t(p)];
    if (point_)
        for (int p = point_ + 1; p <= last_; ++p)
            if (digit(display_[size_t(p)])) decs += display_[size_t(p)];
    size_t lead = ints.find_first_not_of('0');
    ints = lead == std::string::npos ? std::string("0") : ints.substr(lead);
    // Digits typed over separator places can outnumber the integer places, so this is tested while
    // the display is still untouched.
    if (int(ints.size()) > int_places_) return false;

    // Integer digits packed to the right, separators before each group of three.
    std::string packed;
    for (size_t k = 0; k < ints.size(); ++k) {
        if (k > 0 && (ints.size() - k) % 3 == 0 && f_.separators) packed += f_.thousand;
        packed += ints[k];
    }
    std::fill(display_.begin(), display_.end(), kFill);
    for (int p = 0; p < int(empty_.size()); ++p)
        if (is_point(p)) display_[size_t(p)] = '.';
    std::copy(packed.begin(), packed.end(), display_.begin() + (int_end - int(packed.size())));
    if (point_) {
        decs.resize(size_t(dec_places_), '0');
        std::copy(decs.begin(), decs.end(), display_.begin() + point_ + 1);
    }
    negative_ = negative;
    decorate(negative);

    // The prefix moves next to the first digit.
    int first_digit = int_end - int(packed.size());
    if (!f_.currency) {
        display_[0] = kFill;
        if (negative) display_[size_t(first_digit - 1)] = '-';
    } else {
        char p0 = display_[0], p1 = display_[1];
        display_[0] = display_[1] = kFill;
        if (p0 != kFill) display_[size_t(first_digit - 2)] = p0;
        if (p1 != kFill) display_[size_t(first_digit - 1)] = p1;
    }
    return true;
}

bool NumEdit::set_raw(std::string_view raw) {
    std::string ints, decs;
    int points = 0, minus = 0, open = 0, close = 0;
    for (char c : raw) {
        if (digit(c)) {
            (points ? decs : ints) += c;
        } else if (c == '.') {
            ++points;
        } else if (c == '-') {
            ++minus;
        } else if (c == '(') {
            ++open;
        } else if (c == ')') {
            ++close;
        } else {
            return false;
        }
    }
    if (points > 1 || (points && !point_)) return false;
    if (int(ints.size()) > int_places_ || int(decs.size()) > dec_places_) return false;
    // A minus and a matched pair cancel out: "-(5)" is positive, "-5" and "(5)" are negative.
    bool negative = (minus % 2 == 1) != (std::min(open, close) % 2 == 1);

    display_ = empty_;
    int int_end = point_ ? point_ : last_ + 1;
    int p = int_end - 1;
    for (size_t k = ints.size(); k-- > 0;) {
        while (display_[size_t(p)] != kFill)
            --p; // over the separators
        display_[size_t(p--)] = ints[k];
    }
    if (point_) {
        decs.resize(size_t(dec_places_), '0');
        std::copy(decs.begin(), decs.end(), display_.begin() + point_ + 1);
    }
    modified_ = true;
    // normalize() takes the sign from the display, so it has to be written there first. Empty raw
    // text ends as zero, 0.00 with two decimals.
    decorate(negative);
    normalize();
    return true;
}

std::string NumEdit::raw_of(std::string_view text) const {
    size_t from = size_t(first_place());
    if (from >= text.size()) return {};
    return std::string(text.substr(from, size_t(last_) + 1 - from));
}

std::string NumEdit::chars() const {
    std::string out;
    for (int p = 0; p <= last_ && p < int(display_.size()); ++p) {
        char c = display_[size_t(p)];
        if (digit(c) || c == '.' || c == '-') out += c;
    }
    return out;
}

// The is_point() test keeps a '.' used as separator out of the parsed text. A minus just typed
// takes effect once normalize() has run.
double NumEdit::as_double() const {
    std::string s;
    for (int p = first_place(); p <= last_; ++p) {
        char c = display_[size_t(p)];
        if (digit(c) || (c == '.' && is_point(p))) s += c;
    }
    double v = s.empty() ? 0.0 : std::strtod(s.c_str(), nullptr);
    return negative_ ? -v : v;
}

int32_t NumEdit::as_long() const {
    int int_end = point_ ? point_ : last_ + 1;
    long long v = 0;
    for (int p = first_place(); p < int_end; ++p) {
        char c = display_[size_t(p)];
        // The cap leaves room for another multiplication by ten without overflow, yet lies far
        // above INT32_MAX, so the clamp below still saturates. Decimals are dropped: -1234.50
        // gives -1234.
        if (digit(c)) v = std::min<long long>(v * 10 + (c - '0'), LLONG_MAX / 20);
    }
    if (negative_) v = -v;
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

int16_t NumEdit::as_int() const {
    return int16_t(std::clamp<int32_t>(as_long(), INT16_MIN, INT16_MAX));
}

} // namespace ksfields
