/*
 * Lays text out by a mask and formats short dates and times. A mask is expanded once into parallel
 * arrays with one entry per displayed position, and the editing verbs work on these. Each verb
 * gathers the characters that are to stand from some position on, tries them with match, and only
 * then writes them with merge, so a refused edit leaves the text as it was. The date and time
 * functions are independent of the engine: settings are read, a picture is parsed into pieces, and
 * the pieces are filled with numbers.
 */
#include "ksmask.h"

#include "kernel.h"

#include <algorithm>

namespace kestro::mask {

namespace {

constexpr char kEscape = '^';

std::string_view chars_of(Dialect d) {
    return d == Dialect::Table ? kTableChars : kFieldsChars;
}
// The tables share one layout, so index 7 is the "any" kind and index 9 the placeholder in both
// dialects; reordering a table breaks these lookups.
char any_kind(Dialect d) {
    return chars_of(d)[7];
}
bool is_input_kind(char c, Dialect d) {
    return c != 0 && chars_of(d).substr(0, 8).find(c) != std::string_view::npos;
}
bool printable(char c) {
    return c >= 32 && c <= 126;
}
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Walks a mask as display positions: calls f(kind, shown) for each; kind is 0 for a literal.
template <class F> void for_each_position(std::string_view mask, Dialect d, F&& f) {
    for (size_t i = 0; i < mask.size(); ++i) {
        char c = mask[i];
        if (c == kEscape) {
            if (++i < mask.size()) f(char(0), mask[i]);
        } else if (is_input_kind(c, d)) {
            f(c, chars_of(d)[9]);
        } else {
            f(char(0), c);
        }
    }
}

} // namespace

int count_input_positions(std::string_view mask, Dialect d) {
    int n = 0;
    for_each_position(mask, d, [&](char kind, char) { n += kind != 0; });
    return n;
}

std::string make_template(std::string_view mask, Dialect d) {
    std::string out;
    for_each_position(mask, d, [&](char, char shown) { out += shown; });
    return out;
}

bool is_format_char(char c, Dialect d) {
    return c != 0 && chars_of(d).find(c) != std::string_view::npos;
}

// The case-folding kinds accept a letter by the system's character tables but fold only A to Z, so
// other letters pass with their case kept. c is left alone when it is refused.
bool char_fits(char& c, char k, Dialect d) {
    if (k == any_kind(d)) return true;
    switch (k) {
    case '#':
        return c >= '0' && c <= '9';
    case '@':
        return IsCharAlpha(c);
    case '$':
        if (!IsCharAlpha(c)) return false;
        c = ascii_lower(c);
        return true;
    case '!':
        if (!IsCharAlpha(c)) return false;
        c = ascii_upper(c);
        return true;
    case '%':
        return IsCharAlphaNumeric(c);
    case '|':
        if (!IsCharAlphaNumeric(c)) return false;
        c = ascii_lower(c);
        return true;
    case '?':
        if (!IsCharAlphaNumeric(c)) return false;
        c = ascii_upper(c);
        return true;
    default:
        return false;
    }
}

char MaskEdit::placeholder() const {
    return chars_of(dialect_)[9];
}

bool MaskEdit::set_mask(std::string_view mask) {
    int n = count_input_positions(mask, dialect_);
    // Checked before any member is assigned, which is what keeps a refused mask without effect: 79
    // inputs pass, 80 do not.
    if (n > kMaxInputPositions) return false;
    inputs_ = n;
    mask_ = std::string(mask);
    template_ = make_template(mask, dialect_);
    kinds_.clear();
    for_each_position(mask, dialect_, [&](char kind, char) { kinds_.push_back(kind); });
    // kinds_, input_, template_ and text_ now have equal length. The other methods index them with
    // the same position and rely on that.
    input_.assign(kinds_.size(), 0);
    text_ = template_;
    return true;
}

// Takes any position, also one outside the text, and answers false there; callers lean on this
// instead of checking bounds.
bool MaskEdit::is_input(int pos) const {
    return pos >= 0 && pos < display_length() && kinds_[pos] != 0;
}

// Differs from is_filled in the table dialect: an entered "_" counts here, so the caret does not
// jump back to it, but it is neither counted nor fetched.
bool MaskEdit::caret_filled(int pos) const {
    return is_input(pos) && printable(input_[pos]);
}

bool MaskEdit::is_filled(int pos) const {
    return caret_filled(pos) && !(dialect_ == Dialect::Table && input_[pos] == '_');
}

int MaskEdit::filled_in(int from, int to) const {
    int n = 0;
    for (int i = std::max(from, 0); i < std::min(to, display_length()); ++i)
        n += is_filled(i);
    return n;
}

int MaskEdit::filled_count() const {
    return filled_in(0, display_length());
}

std::string MaskEdit::filled_chars(int from, size_t max) const {
    std::string out;
    for (int i = std::max(from, 0); i < display_length() && out.size() < max; ++i)
        if (is_filled(i)) out += input_[i];
    return out;
}

int MaskEdit::first_input() const {
    for (int i = 0; i < display_length(); ++i)
        if (is_input(i)) return i;
    return 0;
}

// Finds the earliest gap left of pos, so that typed or pasted input closes up instead of leaving
// holes. With "1_-__" under "##-##" and pos 4 it gives 1; with no gap it gives pos itself.
int MaskEdit::first_empty_before(int pos) const {
    for (int i = 0; i < std::min(pos, display_length()); ++i)
        if (is_input(i) && !caret_filled(i)) return i;
    return pos;
}

// Surplus characters beyond the last input position are accepted and ignored. Since case is
// converted in raw, the same string must go on to merge; after a false return it may be partly
// converted.
bool MaskEdit::match(std::string& raw, int from) const {
    size_t k = 0;
    for (int i = std::max(from, 0); i < display_length() && k < raw.size(); ++i)
        if (kinds_[i] != 0 && !char_fits(raw[k++], kinds_[i], dialect_)) return false;
    return true;
}

// Checks nothing, so match has to come first. Everything from `from` on is replaced and inputs
// beyond the end of raw are emptied; a caller must therefore pass the whole tail, not only the new
// characters.
void MaskEdit::merge(std::string_view raw, int from) {
    size_t k = 0;
    for (int i = std::max(from, 0); i < display_length(); ++i) {
        if (kinds_[i] == 0) {
            text_[i] = template_[i];
        } else if (k < raw.size()) {
            input_[i] = text_[i] = raw[k++];
        } else {
            input_[i] = 0;
            text_[i] = placeholder();
        }
    }
}

bool MaskEdit::set_raw(std::string_view raw) {
    // A copy, because match changes the case of what it is given.
    std::string chars(raw);
    if (!match(chars, 0)) return false;
    merge(chars, 0);
    return true;
}

void MaskEdit::clear() {
    input_.assign(kinds_.size(), 0);
    text_ = template_;
}

void MaskEdit::set_text_by_position(std::string_view display) {
    clear();
    bool failed = false;
    size_t n = std::min(display.size(), kinds_.size());
    for (size_t i = 0; i < n; ++i) {
        if (kinds_[i] == 0) continue;
        char c = display[i];
        // After the first misfit all later inputs become "_", even where the character would fit:
        // "1a3" under "###" becomes "1__". Positions beyond the end of a shorter text stay empty
        // from clear.
        if (!failed && char_fits(c, kinds_[i], dialect_)) {
            input_[i] = text_[i] = c;
        } else {
            failed = true;
            input_[i] = text_[i] = '_';
        }
    }
}

// Placeholders are printable and are returned too: "1_-__" under "##-##" gives "1___".
std::string MaskEdit::input_chars_of(std::string_view display) const {
    std::string out;
    size_t n = std::min(display.size(), kinds_.size());
    for (size_t i = 0; i < n && out.size() < kMaxPaste; ++i)
        if (kinds_[i] != 0 && printable(display[i])) out += display[i];
    return out;
}

// Replaces the selection by c and shifts the tail. In insert mode, 9 typed at position 1 of
// "12-3_" under "##-##" makes the raw text "923", giving "19-23" with the caret at 2. If the tail
// cannot fit its new positions, the key is refused.
MaskEdit::Result MaskEdit::type_char(char c, int start, int end) {
    int len = display_length();
    start = std::clamp(start, 0, len);
    start = first_empty_before(start);
    // A caret standing on a literal moves on to the next input position.
    while (start < len && !is_input(start))
        ++start;
    end = std::clamp(end, start, len);
    // Overtype is done by treating the character under the caret as selected.
    if (!insert_ && end == start && end < len) ++end;

    std::string raw = std::string(1, c) + filled_chars(end, kMaxInputPositions);
    bool fits = match(raw, start);
    if (fits && insert_) {
        int before = filled_in(0, start);
        int fetched = static_cast<int>(raw.size()) - 1;
        // match ignores surplus characters, so a full mask needs this count or its last character
        // would be lost. Typing at position 1 of "12-34" needs 1 + 3 + 1 = 5 inputs where there
        // are 4, and beeps. A selection holding a counted character always leaves room.
        fits = inputs_ >= before + fetched - filled_in(start, end) + 1;
    }
    if (!fits) return {Outcome::Beep, start};
    merge(raw, start);
    return {Outcome::Changed, std::min(start + 1, len)};
}

// Pulls the tail left over the erased part: Delete at position 1 of "12-34" gives "13-4_". Without
// a selection the nearest entered character is taken, to the left for Backspace and otherwise to
// the right, so literals are stepped over.
MaskEdit::Result MaskEdit::erase(bool backspace, int start, int end) {
    int len = display_length();
    start = std::clamp(start, 0, len);
    end = std::clamp(end, start, len);
    if (start == end) {
        int found = -1;
        if (backspace) {
            for (int i = start - 1; i >= 0 && found < 0; --i)
                if (caret_filled(i)) found = i;
        } else {
            for (int i = start; i < len && found < 0; ++i)
                if (caret_filled(i)) found = i;
        }
        if (found < 0) return {Outcome::Unchanged, start};
        start = found;
        end = found + 1;
    }
    // The position at the selection's end is counted with it.
    if (filled_in(start, end + 1) == 0) return {Outcome::Unchanged, start};
    std::string rest = filled_chars(end, kMaxInputPositions);
    // The tail may not fit where it would land, as the letter of "1a" under "#@" when the digit is
    // deleted; then nothing changes, without a beep.
    if (!match(rest, start)) return {Outcome::Unchanged, start};
    merge(rest, start);
    return {Outcome::Changed, start};
}

bool MaskEdit::cut_fits(int start, int end) const {
    if (start < 0 || end <= start || start >= display_length()) return false;
    std::string rest = filled_chars(end, kMaxInputPositions);
    return match(rest, start);
}

// The engine still holds the text from before the cut, so this repeats the fetch and check of
// cut_fits. It relies on a range that cut_fits has accepted and does not clamp it.
MaskEdit::Result MaskEdit::finish_cut(int start, int end) {
    std::string rest = filled_chars(end, kMaxInputPositions);
    if (!match(rest, start)) return {Outcome::Unchanged, start};
    merge(rest, start);
    return {Outcome::Changed, start};
}

// Puts the clip in front of the characters from the insertion point on. Unlike typing it makes no
// room test: "78" pasted at 1 into "12-3_" gives "17-82", the 3 drops off, and the caret goes to
// 4. The clip is read as raw input, so "12-34" does not fit "##-##" because its "-" meets a digit
// position.
MaskEdit::Result MaskEdit::paste(std::string_view clip, int start) {
    int len = display_length();
    clip = clip.substr(0, std::min(clip.size(), kMaxPaste));
    int at = first_empty_before(std::clamp(start, 0, len));
    std::string raw = std::string(clip) + filled_chars(at);
    if (!match(raw, at)) return {Outcome::Beep, at};
    merge(raw, at);
    int caret = at;
    size_t placed = 0;
    for (int i = at; i < len && placed < clip.size(); ++i)
        if (is_input(i)) {
            ++placed;
            caret = i + 1;
        }
    // Part of the clip found no position, so the caret goes to the very end.
    if (placed < clip.size()) caret = len;
    return {Outcome::Changed, caret};
}

// --- [Intl] date and time texts ---

namespace {

// size includes the terminator, so a value keeps at most size - 1 characters: nine for the AM and
// PM texts, one for the time separator.
std::string profile_text(const char* key, const char* def, int size) {
    std::vector<char> buf(static_cast<size_t>(size), 0);
    GetProfileString("Intl", key, def, buf.data(), size);
    return std::string(buf.data());
}

// The sign is not counted in min_digits: -5 with two digits gives "-05".
void append_number(std::string& out, long value, int min_digits) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) out += '-';
    if (static_cast<int>(digits.size()) < min_digits)
        out.append(static_cast<size_t>(min_digits) - digits.size(), '0');
    out += digits;
}

char fold(char c) {
    return ascii_lower(c);
}

} // namespace

IntlSettings read_intl_settings() {
    IntlSettings s;
    s.clock24 = GetProfileInt("Intl", "iTime", 0) != 0;
    s.hour_lead_zero = GetProfileInt("Intl", "iTLZero", 0) != 0;
    s.am = profile_text("s1159", "AM", 10);
    s.pm = profile_text("s2359", "PM", 10);
    s.time_sep = profile_text("sTime", ":", 2);
    s.short_date = profile_text("sShortDate", "MM/dd/yy", 17);
    return s;
}

ShortDateFormat parse_short_date(std::string_view p) {
    ShortDateFormat f;
    if (!p.empty()) {
        char first = fold(p[0]);
        f.order = first == 'd'   ? ShortDateFormat::Order::DayFirst
                  : first == 'y' ? ShortDateFormat::Order::YearFirst
                                 : ShortDateFormat::Order::MonthFirst;
    }
    for (size_t i = 0; i < p.size();) {
        char c = fold(p[i]);
        if (c == 'd' || c == 'm') {
            bool two = i + 1 < p.size() && fold(p[i + 1]) == c;
            f.pieces.push_back({true, two, 0});
            i += two ? 2 : 1;
        } else if (c == 'y') {
            bool four = i + 3 < p.size() && fold(p[i + 1]) == 'y' && fold(p[i + 2]) == 'y' &&
                        fold(p[i + 3]) == 'y';
            // The width of a year is settled in format_date_short from four_digit_year, so
            // two_digits stays false here.
            f.pieces.push_back({true, false, 0});
            if (four) {
                f.four_digit_year = true;
                i += 4;
            } else {
                i += 2; // the y and whatever follows it
            }
        } else {
            f.pieces.push_back({false, false, p[i]});
            ++i;
        }
    }
    return f;
}

// Fields take day, month and year purely by their place in the order, not by their letter.
// "d.M.yyyy" with mday 5, mon 2 and year 124 is day first and gives "5.3.2024".
std::string format_date_short(const ShortDateFormat& f, int mday, int mon, int year) {
    struct Arg {
        long value;
        bool year;
    };
    Arg m{mon + 1L, false}, d{mday, false};
    // Adding 100 before the second remainder keeps a year before 1900 from going negative: -1
    // gives 99.
    Arg y{f.four_digit_year ? year + 1900L : ((year % 100) + 100) % 100, true};
    Arg args[3] = {m, d, y};
    if (f.order == ShortDateFormat::Order::DayFirst) args[0] = d, args[1] = m;
    if (f.order == ShortDateFormat::Order::YearFirst) args[0] = y, args[1] = m, args[2] = d;

    std::string out;
    size_t next = 0;
    for (const auto& piece : f.pieces) {
        if (!piece.field) {
            out += piece.literal;
            continue;
        }
        if (next >= 3) continue; // a picture with more than three fields has nothing to show
        const Arg& a = args[next++];
        // A two-digit year is always padded, so year 105 shows as "05".
        int digits = piece.two_digits || (a.year && !f.four_digit_year) ? 2 : 1;
        append_number(out, a.value, digits);
    }
    return out;
}

// With the 24-hour clock the suffix is the pm text at every hour and the hour is shown as given.
// Otherwise 15, 4 and 9 give "3:04:09 PM" with the default settings. An empty suffix still leaves
// the blank before it.
std::string format_time(const IntlSettings& intl, int sec, int min, int hour) {
    const std::string* suffix = &intl.pm;
    int shown = hour;
    if (!intl.clock24) {
        if (hour < 12) suffix = &intl.am;
        if (hour > 12) shown = hour - 12;
    }
    std::string out;
    append_number(out, shown, intl.hour_lead_zero ? 2 : 1);
    out += intl.time_sep;
    append_number(out, min, 2);
    out += intl.time_sep;
    append_number(out, sec, 2);
    out += ' ';
    out += *suffix;
    return out;
}

} // namespace kestro::mask
