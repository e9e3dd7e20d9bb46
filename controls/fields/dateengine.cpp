/*
 * Turns a picture such as dd.mm.yyyy into a display layout and keeps a date and time value in step
 * with the text shown in it. set_picture builds what the rest relies on: a map with one letter per
 * display position, and a start, width and style for each field. Rendering goes from v_ to
 * display_; read and store go the other way, so the two can differ while a field is half typed,
 * until complete settles it. Stepping, choosing a name and set_record change v_ first and then
 * render, while typing and set_raw change display_ first and then read.
 */
#include "dateengine.h"

#include <algorithm>
#include <cctype>

namespace ksfields {

namespace {

// A letter's position here is its index in fields_, so the array needs as many entries as this
// string has letters.
constexpr std::string_view kLetters = "DWMYHTSE";

constexpr std::array<const char*, 12> kMonthShort = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Long names are padded to 9 characters, the width of a long name field, because read compares the
// whole field text with them.
constexpr std::array<const char*, 12> kMonthLong = {
    "January  ", "February ", "March    ", "April    ", "May      ", "June     ",
    "July     ", "August   ", "September", "October  ", "November ", "December "};
constexpr std::array<const char*, 7> kDayShort = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kDayLong = {"Sunday   ", "Monday   ", "Tuesday  ", "Wednesday",
                                                 "Thursday ", "Friday   ", "Saturday "};
constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// An unknown letter gives 0, the slot of D, so pass only letters from kLetters; field() is the
// lookup that can tell an unknown one.
size_t slot(char letter) {
    size_t i = kLetters.find(letter);
    return i == std::string_view::npos ? 0 : i;
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}
bool in(char c, char lo, char hi) {
    return c >= lo && c <= hi;
}
// A blank tens place counts as zero, so " 7" gives 7. The caller has already checked both
// characters.
int two_digits(char a, char b) {
    return (a == ' ' ? 0 : a - '0') * 10 + (b - '0');
}
char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

} // namespace

bool is_leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// A month outside 0..11, such as the -1 set_raw leaves when the picture has no date, gives 31 and
// keeps the table index in bounds.
int month_days(int m, int y) {
    if (m < 0 || m > 11) return 31;
    return m == 1 && is_leap(y) ? 29 : kDays[m];
}

int weekday_of(int year, int month0, int day) {
    auto leaps = [](long n) { return n / 4 - n / 100 + n / 400; }; // leap years in 1..n
    // Whole years before this one, plus their leap days since 1900. For 1 March 2024 that is 45260
    // + 490 - 460 = 45290; January and February add 60 and the day adds 1, giving 45351, which
    // modulo 7 is 5, a Friday.
    long days = 365L * (year - 1900) + leaps(year - 1L) - leaps(1899);
    for (int m = 0; m < month0 && m < 12; ++m)
        days += month_days(m, year);
    days += day;
    return static_cast<int>(((days % 7) + 7) % 7);
}

// A blank or unknown letter yields the shared empty field, whose start of -1 is what callers test
// for a field that is not in the picture.
const DateEngine::Field& DateEngine::field(char letter) const {
    static const Field none{};
    size_t i = kLetters.find(letter);
    return i == std::string_view::npos ? none : fields_[i];
}

bool DateEngine::set_picture(std::string_view p, std::string_view morning,
                             std::string_view evening) {
    // The layout is built in locals and copied to the members after the last check, so a refused
    // picture leaves the old one working.
    std::array<Field, 8> fields{};
    std::string empty, map;
    int limit = 0;
    // The field takes the longer of the two texts; with 2 and 4 characters it is 4 wide, and put
    // pads the shorter one.
    size_t e_width = std::max(morning.size(), evening.size());
    bool any = false;
    for (size_t i = 0; i < p.size();) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(p[i])));
        size_t n = 1;
        // A run of the same letter, in either case, makes one field, and its length n selects the
        // style.
        while (i + n < p.size() && std::tolower(static_cast<unsigned char>(p[i + n])) == c)
            ++n;
        char letter = 0;
        int width = 2, style = 0;
        switch (c) {
        case 'd':
            // One or two letters are the day number, where style 2 shows a leading zero. Three
            // give the short weekday name and four or more the long one.
            if (n <= 2)
                letter = 'D', style = int(n);
            else
                letter = 'W', style = n == 3 ? 1 : 2, width = n == 3 ? 3 : 9;
            break;
        case 'm':
            style = int(std::min<size_t>(n, 4));
            letter = 'M';
            width = n <= 2 ? 2 : n == 3 ? 3 : 9;
            break;
        case 'y':
            // Exactly two letters make a two-digit year; any other count makes a four-digit one.
            letter = 'Y', style = n == 2 ? 1 : 2, width = n == 2 ? 2 : 4;
            break;
        case 'h':
            // Styles 1 and 3 are 12-hour, 2 and 4 are 24-hour; 3 and 4 show a leading zero.
            letter = 'H', style = int(std::min<size_t>(n, 4));
            break;
        case 't':
            letter = 'T';
            break;
        case 's':
            letter = 'S';
            break;
        case 'e':
            letter = 'E', width = int(e_width);
            break;
        default:
            break;
        }
        // Any other character is a literal: it stands in the empty display as written and gets a
        // blank in the map, so dd.mm.yyyy maps to "DD MM YYYY" with a limit of 10.
        if (!letter) {
            empty += p[i];
            map += ' ';
            ++limit;
            ++i;
            continue;
        }
        any = true;
        fields[slot(letter)] = {int(empty.size()), width, style};
        empty.append(size_t(width), letter == 'E' ? 'E' : kFill);
        map.append(size_t(width), letter);
        limit += width + (letter == 'E' ? 1 : 0);
        i += n;
    }
    // Day, month and year must come all together or not at all, since each is checked against the
    // other two. A weekday name does not count here.
    int dmy = (fields[slot('D')].start >= 0) + (fields[slot('M')].start >= 0) +
              (fields[slot('Y')].start >= 0);
    if (!any || (dmy != 0 && dmy != 3)) return false;

    picture_ = std::string(p);
    morning_ = std::string(morning);
    evening_ = std::string(evening);
    fields_ = fields;
    empty_ = empty;
    map_ = map;
    // v_ is not touched, so the display stays empty until a field is rendered or typed.
    display_ = empty;
    limit_ = limit;
    int hs = fields[slot('H')].style;
    // 1 means the morning/afternoon field is live beside a 12-hour clock, -1 that it is blanked
    // beside a 24-hour one, and 0 that it is missing or has no hour field with it.
    clock_ = fields[slot('E')].start < 0 ? 0
             : (hs == 1 || hs == 3)      ? 1
             : (hs == 2 || hs == 4)      ? -1
                                         : 0;
    return true;
}

char DateEngine::letter_at(int pos) const {
    return pos >= 0 && pos < int(map_.size()) ? map_[size_t(pos)] : ' ';
}

char DateEngine::caret_field(int pos) const {
    for (int i = std::max(pos, 0); i < int(map_.size()); ++i) {
        char l = map_[size_t(i)];
        if (l != ' ' && l != 'E') return l;
    }
    return 0;
}

bool DateEngine::is_digit_field(char l) const {
    switch (l) {
    case 'D':
    case 'Y':
    case 'H':
    case 'T':
    case 'S':
        return true;
    // A month shown as a name is not typed digit by digit; choose_name picks it instead.
    case 'M':
        return field('M').style <= 2;
    default:
        return false;
    }
}

bool DateEngine::lead_zero(char l) const {
    switch (l) {
    case 'D':
    case 'M':
        return field(l).style == 2;
    case 'H':
        return field('H').style >= 3;
    default:
        return false;
    }
}

// Text shorter than the field is filled up with blanks, wiping what was there; longer text is cut
// at the field's width.
void DateEngine::put(const Field& f, std::string_view s) {
    for (int i = 0; i < f.width && f.start + i < int(display_.size()); ++i)
        display_[size_t(f.start + i)] = i < int(s.size()) ? s[size_t(i)] : kFill;
}

void DateEngine::render_two(int start, int n, bool zero) {
    if (start < 0 || start + 2 > int(display_.size())) return;
    // Clamping keeps the output to two digits whatever v_ holds, so the layout cannot shift.
    n = std::clamp(n, 0, 99);
    display_[size_t(start)] = n >= 10 ? char('0' + n / 10) : zero ? '0' : kFill;
    display_[size_t(start) + 1] = char('0' + n % 10);
}

void DateEngine::render(char l) {
    const Field& f = field(l);
    if (f.start < 0) return;
    switch (l) {
    case 'D':
        render_two(f.start, v_.day, f.style == 2);
        break;
    case 'T':
        render_two(f.start, v_.minute, true);
        break;
    case 'S':
        render_two(f.start, v_.second, true);
        break;
    case 'H': {
        int h = v_.hour;
        // Hour 0 shows as 12, 12 stays 12 and 13 shows as 1; read reverses this with the help of
        // v_.mark.
        if (f.style == 1 || f.style == 3) h = h == 0 ? 12 : h > 12 ? h - 12 : h;
        render_two(f.start, h, f.style >= 3);
        break;
    }
    case 'M':
        if (f.style <= 2)
            render_two(f.start, v_.month + 1, f.style == 2);
        else if (v_.month >= 0 && v_.month < 12)
            put(f, f.style == 3 ? kMonthShort[size_t(v_.month)] : kMonthLong[size_t(v_.month)]);
        break;
    case 'W':
        if (v_.weekday >= 0 && v_.weekday < 7)
            put(f, f.style == 1 ? kDayShort[size_t(v_.weekday)] : kDayLong[size_t(v_.weekday)]);
        break;
    case 'Y':
        if (f.style == 1) {
            render_two(f.start, ((v_.year % 100) + 100) % 100, true);
        } else {
            std::string s = std::to_string(std::clamp(v_.year, 0, 9999));
            // Zeros in front keep the text four characters wide, as read expects digits in every
            // place.
            s.insert(0, 4 - std::min<size_t>(4, s.size()), '0');
            put(f, s);
        }
        break;
    case 'E':
        if (clock_ == -1) {
            put(f, "");
        } else {
            // Rendering this field also sets v_.mark from the hour, and read needs that mark to
            // turn a 12-hour number back into 0..23.
            v_.mark = v_.hour < 12 ? 1 : 2;
            put(f, v_.mark == 1 ? morning_ : evening_);
        }
        break;
    default:
        break;
    }
}

void DateEngine::render_all() {
    for (char l : std::string_view("WMDYHTSE"))
        render(l);
}

void DateEngine::recompute_weekday() {
    if (!has_date()) return;
    v_.weekday = weekday_of(v_.year, v_.month, v_.day);
    render('W');
}

// Works on display_ alone and changes nothing. Checking mode compares the field with the other
// parts stored in v_, which suits a change to one field; set_raw replaces them all and turns it
// off.
std::optional<int> DateEngine::read(char l, bool checking) const {
    const Field& f = field(l);
    if (f.start < 0 || f.start + f.width > int(display_.size())) return std::nullopt;
    std::string_view s = std::string_view(display_).substr(size_t(f.start), size_t(f.width));
    auto two = [&]() -> std::optional<int> {
        if (s.size() != 2 || !(digit(s[0]) || s[0] == ' ') || !digit(s[1])) return std::nullopt;
        return two_digits(s[0], s[1]);
    };
    switch (l) {
    case 'D': {
        auto d = two();
        if (!d || (checking && (*d < 1 || *d > month_days(v_.month, v_.year)))) return std::nullopt;
        return d;
    }
    case 'H': {
        auto h = two();
        if (!h) return std::nullopt;
        if (f.style == 1 || f.style == 3) {
            if (*h < 1 || *h > 12) return std::nullopt;
            if (clock_ == 1) {
                // With the afternoon mark 3 becomes 15 and 12 stays 12; with the morning mark 12
                // becomes 0.
                if (v_.mark == 2 && *h < 12) return *h + 12;
                if (v_.mark == 1 && *h == 12) return 0;
            }
            return h;
        }
        if (*h > 23) return std::nullopt;
        return h;
    }
    case 'T':
    case 'S': {
        auto n = two();
        if (!n || *n > 59) return std::nullopt;
        return n;
    }
    case 'M': {
        int m = -1;
        if (f.style <= 2) {
            auto n = two();
            if (!n || *n < 1 || *n > 12) return std::nullopt;
            m = *n - 1;
        } else {
            for (int i = 0; i < 12 && m < 0; ++i)
                if (s == kMonthShort[size_t(i)] || s == kMonthLong[size_t(i)]) m = i;
            if (m < 0) return std::nullopt;
        }
        // A month too short for the stored day is refused: while the day is 31, "04" does not read
        // back.
        if (checking && v_.day > month_days(m, v_.year)) return std::nullopt;
        return m;
    }
    case 'W':
        for (int i = 0; i < 7; ++i)
            if (s == kDayShort[size_t(i)] || s == kDayLong[size_t(i)]) return i;
        return std::nullopt;
    case 'Y': {
        int y;
        if (f.style == 1) {
            if (!digit(s[0]) || !digit(s[1])) return std::nullopt;
            y = two_digits(s[0], s[1]);
            // 79 becomes 2079 and 80 becomes 1980, the same window that year_low and year_high
            // give for stepping.
            y += y < 80 ? 2000 : 1900; // the range of the suite's DOS dates
        } else {
            if (!std::all_of(s.begin(), s.end(), digit)) return std::nullopt;
            y = std::stoi(std::string(s));
            if (y < 1900) return std::nullopt;
        }
        if (checking && v_.month == 1 && v_.day == 29 && !is_leap(y)) return std::nullopt;
        return y;
    }
    default:
        return std::nullopt;
    }
}

bool DateEngine::store(char l) {
    auto n = read(l, true);
    if (!n) return false;
    switch (l) {
    case 'D':
        v_.day = *n;
        break;
    case 'M':
        v_.month = *n;
        break;
    case 'Y':
        v_.year = *n;
        break;
    case 'H':
        v_.hour = *n;
        break;
    case 'T':
        v_.minute = *n;
        break;
    case 'S':
        v_.second = *n;
        break;
    default:
        return true;
    }
    if (l == 'D' || l == 'M' || l == 'Y') recompute_weekday();
    // The hour may have crossed noon, so the mark and its text are brought up to date for the next
    // read.
    if (l == 'H' && clock_ == 1) render('E');
    return true;
}

// Fills the places that hold no digit so that the field can read back, then stores it. Name fields
// and the morning/afternoon field are left alone.
void DateEngine::complete(char l) {
    const Field& f = field(l);
    if (f.start < 0 || !is_digit_field(l)) return;
    char* p = display_.data() + f.start;
    switch (l) {
    case 'D':
    case 'M':
        // Day and month have no zero value, so " 0" becomes "10" and an empty field becomes 1,
        // while "2 " becomes "20". The first place must be settled before the second, which
        // depends on it.
        if (!digit(p[0])) p[0] = p[1] == '0' ? '1' : f.style == 2 ? '0' : kFill;
        if (!digit(p[1])) p[1] = (p[0] == '0' || p[0] == kFill) ? '1' : '0';
        break;
    case 'H':
        if (!digit(p[0])) p[0] = f.style >= 3 ? '0' : kFill;
        // A 12-hour clock has no hour 0, so an empty hour completes to 1 there and to 0 on a
        // 24-hour clock.
        if (!digit(p[1])) p[1] = (f.style == 1 || f.style == 3) ? '1' : '0';
        break;
    case 'Y':
        for (int i = 0; i < f.width; ++i)
            if (!digit(p[i])) p[i] = f.width == 4 ? (i == 0 ? '1' : i == 1 ? '9' : '0') : '0';
        break;
    default:
        for (int i = 0; i < f.width; ++i)
            if (!digit(p[i])) p[i] = '0';
        break;
    }
    // A field that does not read back shows the value it keeps.
    if (!store(l)) render(l);
    if (l == 'D' || l == 'M' || l == 'Y') recompute_weekday();
}

// Skips the same positions as set_raw, so its result can be handed back to set_raw under the same
// picture.
std::string DateEngine::raw_of(std::string_view display) const {
    std::string out;
    for (size_t i = 0; i < map_.size() && i < display.size(); ++i)
        if (map_[i] != ' ' && map_[i] != 'E') out += display[i];
    return out;
}

bool DateEngine::set_raw(std::string_view raw) {
    // The raw characters must go into display_ before read can parse them, so the old text is kept
    // for every refusal below.
    std::string saved = display_;
    size_t k = 0;
    for (size_t i = 0; i < map_.size(); ++i) {
        if (map_[i] == ' ' || map_[i] == 'E') continue;
        if (k >= raw.size()) {
            display_ = saved;
            return false;
        }
        display_[i] = raw[k++];
    }
    Value v = v_;
    // Parts with no field in the picture stay at -1. The mark is kept because raw text does not
    // carry it, and a 12-hour number is read with the mark already stored.
    v.month = v.day = v.year = v.hour = v.minute = v.second = -1;
    bool ok = true;
    for (char l : std::string_view("DMYHTSW")) {
        if (field(l).start < 0) continue;
        // Checking is off because v_ still holds the old date: with 10 February stored, a new 31
        // March would fail on its day. The complete date is checked once after the loop.
        auto n = read(l, false);
        if (!n) {
            ok = false;
            break;
        }
        switch (l) {
        case 'D':
            v.day = *n;
            break;
        case 'M':
            v.month = *n;
            break;
        case 'Y':
            v.year = *n;
            break;
        case 'H':
            v.hour = *n;
            break;
        case 'T':
            v.minute = *n;
            break;
        case 'S':
            v.second = *n;
            break;
        default:
            break;
        }
    }
    if (ok && has_date() && (v.day < 1 || v.day > month_days(v.month, v.year))) ok = false;
    if (!ok) {
        display_ = saved;
        return false;
    }
    v_ = v;
    // A weekday name in the raw text has to be a known one, but the date decides which is stored
    // and shown.
    if (has_date()) v_.weekday = weekday_of(v_.year, v_.month, v_.day);
    render('W');
    if (clock_ == 1) render('E');
    return true;
}

bool DateEngine::set_record(int sec, int min, int hour, int mday, int mon, int year1900) {
    int year = year1900 + 1900;
    // The month is tested before the day, so month_days gets a valid one. The hour is 0..23 even
    // when the picture has a 12-hour clock.
    if (sec < 0 || sec > 59 || min < 0 || min > 59 || hour < 0 || hour > 23 || mon < 0 ||
        mon > 11 || year < 1900 || year > 9999 || mday < 1 || mday > month_days(mon, year))
        return false;
    v_.second = sec, v_.minute = min, v_.hour = hour;
    v_.day = mday, v_.month = mon, v_.year = year;
    v_.weekday = weekday_of(year, mon, mday);
    if (clock_ == 1) v_.mark = hour < 12 ? 1 : 2;
    render_all();
    return true;
}

// Only an upward day step uses n, which choose_name needs to reach a weekday; a downward one moves
// a single day. Steps carry into month and year, so 31 December goes up to 1 January.
void DateEngine::step(char l, bool up, int n) {
    // Wraps only when a step crosses the top or the bottom of the field's range.
    auto year_wrap = [&](int y) {
        if (y == year_high() + 1) return year_low();
        if (y == year_low() - 1) return year_high();
        return y;
    };
    switch (l) {
    case 'D':
    case 'W':
        for (int i = 0; i < (up ? n : 1); ++i) {
            if (up) {
                if (++v_.day > month_days(v_.month, v_.year)) {
                    v_.day = 1;
                    if (++v_.month > 11) v_.month = 0, v_.year = year_wrap(v_.year + 1);
                }
            } else if (--v_.day < 1) {
                if (--v_.month < 0) v_.month = 11, v_.year = year_wrap(v_.year - 1);
                v_.day = month_days(v_.month, v_.year);
            }
        }
        break;
    case 'M':
        if (up && ++v_.month > 11) v_.month = 0, v_.year = year_wrap(v_.year + 1);
        if (!up && --v_.month < 0) v_.month = 11, v_.year = year_wrap(v_.year - 1);
        // The day is cut to the new month's length: 31 January goes up to 28 or 29 February, and
        // stepping back gives 28 or 29 January.
        v_.day = std::min(v_.day, month_days(v_.month, v_.year));
        break;
    case 'Y':
        v_.year = year_wrap(v_.year + (up ? 1 : -1));
        v_.day = std::min(v_.day, month_days(v_.month, v_.year));
        break;
    case 'H':
    case 'T':
    case 'S': {
        // Time is stepped as seconds of the day, so a minute up from 23:59:30 gives 00:00:30. The
        // second modulo brings a negative total back into the day: 00:00:00 less an hour is 82800,
        // or 23:00:00. The date does not move.
        int total = v_.hour * 3600 + v_.minute * 60 + v_.second;
        int unit = l == 'H' ? 3600 : l == 'T' ? 60 : 1;
        total = ((total + (up ? unit : -unit)) % 86400 + 86400) % 86400;
        v_.hour = total / 3600, v_.minute = total / 60 % 60, v_.second = total % 60;
        for (char t : std::string_view("HTSE"))
            render(t);
        return;
    }
    default:
        return;
    }
    recompute_weekday();
    for (char t : std::string_view("MDY"))
        render(t);
}

bool DateEngine::choose_name(char l, char c) {
    c = upper(c);
    if (l == 'M' && field('M').style >= 3) {
        // The search starts after the current month and comes back to it last, so pressing J
        // repeatedly goes from January to June, July and January again.
        for (int i = 1; i <= 12; ++i) {
            int m = (v_.month + i) % 12;
            const char* name =
                field('M').style == 3 ? kMonthShort[size_t(m)] : kMonthLong[size_t(m)];
            if (name[0] != c) continue;
            v_.month = m;
            v_.day = std::min(v_.day, month_days(m, v_.year));
            recompute_weekday();
            render('M');
            render('D');
            return true;
        }
        return false;
    }
    if (l == 'W') {
        for (int i = 1; i <= 7; ++i) {
            int w = (v_.weekday + i) % 7;
            if (kDayShort[size_t(w)][0] != c) continue;
            // Moves forward to the nearest such day: T on a Tuesday goes 2 days on to Thursday.
            // When the current day is the only match, ahead is 0 and the date stays.
            int ahead = (w - v_.weekday + 7) % 7;
            if (ahead) step('D', true, ahead);
            return true;
        }
    }
    return false;
}

// Judges one character by the neighbouring digit and the stored value, before display_ is changed.
// The field must exist, since p is taken from its start; type makes sure of that.
bool DateEngine::accepts(char l, int index, char c) const {
    const Field& f = field(l);
    const char* p = display_.data() + f.start;
    bool feb = v_.month == 1;
    bool empty = c == ' ' || (lead_zero(l) && c == '0');
    auto is_empty = [&](char x) { return x == ' ' || (lead_zero(l) && x == '0'); };
    switch (l) {
    case 'D':
        if (index == 0) {
            char b = p[1];
            if (b == ' ') return empty || c == '1' || c == '2' || (c == '3' && !feb);
            if (empty || c == '1') return true;
            // In February of a common year the tens digit 2 needs a second digit of 0 to 8, so 29
            // cannot be formed.
            if (c == '2') return !feb || is_leap(v_.year) || in(b, '0', '8');
            if (c == '3')
                return !feb && (b == '0' || (b == '1' && month_days(v_.month, v_.year) == 31));
            return false;
        } else {
            char a = p[0];
            if (!digit(c)) return false;
            if (is_empty(a) || a == '1' || (a == '2' && !feb)) return true;
            if (a == '2') return is_leap(v_.year) || in(c, '0', '8');
            if (a == '3') {
                bool short_month =
                    v_.month == 3 || v_.month == 5 || v_.month == 8 || v_.month == 10;
                return c == '0' || (c == '1' && !short_month);
            }
            return false;
        }
    case 'M':
        if (f.style > 2) return false;
        if (index == 0) {
            char b = p[1];
            if (b == ' ') return empty || c == '1';
            return empty || (c == '1' && in(b, '0', '2'));
        } else {
            char a = p[0];
            if (a == '1') return in(c, '0', '2');
            if (c == ' ') return true;
            // Here the first place is not 1, so a 2 means February, which is refused while the
            // stored day is 30 or 31.
            if (c == '2') return v_.day <= month_days(1, v_.year);
            return in(c, '1', '9');
        }
    case 'H': {
        bool twelve = f.style == 1 || f.style == 3;
        if (index == 0) {
            char b = p[1];
            if (twelve) {
                if (b == ' ') return empty || c == '1';
                return (empty && b != '0') || (c == '1' && in(b, '0', '2'));
            }
            if (b == ' ') return empty || c == '1' || c == '2';
            return empty || c == '1' || (c == '2' && in(b, '0', '3'));
        } else {
            char a = p[0];
            if (twelve) return a == '1' ? in(c, '0', '2') : in(c, '1', '9');
            if (is_empty(a) || a == '1') return digit(c);
            return in(c, '0', '3');
        }
    }
    case 'T':
    case 'S':
        return index == 0 ? in(c, '0', '5') : digit(c);
    case 'Y':
        if (f.style == 2) {
            if (index == 0) return in(c, '1', '9');
            // After a leading 1 the second digit must be 9, as years start at 1900.
            if (index == 1) return p[0] == '1' ? c == '9' : digit(c);
        }
        return digit(c);
    default:
        return false;
    }
}

bool DateEngine::type(int pos, char c) {
    char l = letter_at(pos);
    const Field& f = field(l);
    if (l == ' ' || l == 'E' || f.start < 0) return false;
    int index = pos - f.start;
    if (!accepts(l, index, c)) return false;
    char before = display_[size_t(pos)];
    display_[size_t(pos)] = c == ' ' ? kFill : c;
    // A stored 29 February is tested only at the year's last digit, because the earlier ones pass
    // through unfinished years. Changing 2024 to 2023 is refused and the old digit put back.
    if (l == 'Y' && index == f.width - 1 && v_.month == 1 && v_.day == 29) {
        auto y = read('Y', false);
        if (y && !is_leap(*y)) {
            display_[size_t(pos)] = before;
            return false;
        }
    }
    // The result is ignored on purpose: a half-typed field may not read back yet, and v_ then
    // keeps its old value until complete is called.
    store(l);
    return true;
}

int DateEngine::filled_count() const {
    return int(filled_chars().size());
}

std::string DateEngine::filled_chars() const {
    std::string out;
    for (size_t i = 0; i < map_.size() && i < display_.size(); ++i)
        if (map_[i] != ' ' && std::isalnum(static_cast<unsigned char>(display_[i])))
            out += display_[i];
    return out;
}

} // namespace ksfields
