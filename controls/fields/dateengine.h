// The date and time engine behind KS_ValidateDate: the picture, its layout, the stored value,
// rendering and reading fields, completion, stepping and the typing rules. No windows here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ksfields {

// Calendar rules of the whole range 1900..9999.
bool is_leap(int year);
int month_days(int month0, int year);
// 0 = Sunday; the count of days from 1 January 1900 (a Monday) modulo 7.
int weekday_of(int year, int month0, int day);

class DateEngine {
  public:
    static constexpr char kFill = ' ';

    // A field's map letter: D day, W weekday, M month, Y year, H hour, T minutes, S seconds,
    // E morning/afternoon; a blank for a literal.
    struct Field {
        int start = -1, width = 0, style = 0;
    };

    struct Value {
        int month = 0, day = 1, weekday = 1, year = 1900;
        int hour = 0, minute = 0, second = 0;
        int mark = 1; // 1 morning, 2 afternoon
    };

    // Builds the layout; false (nothing changed) for a refused picture.
    bool set_picture(std::string_view picture, std::string_view morning, std::string_view evening);

    const std::string& picture() const { return picture_; }
    const std::string& empty_display() const { return empty_; }
    const std::string& map() const { return map_; }
    std::string& display() { return display_; }
    const std::string& display() const { return display_; }
    int text_limit() const { return limit_; }
    int clock_mark() const { return clock_; }
    const Field& field(char letter) const;
    bool has_date() const { return field('D').start >= 0; }
    bool two_digit_year() const { return field('Y').start >= 0 && field('Y').style == 1; }
    int year_low() const { return two_digit_year() ? 1980 : 1900; }
    int year_high() const { return two_digit_year() ? 2079 : 9999; }

    Value& value() { return v_; }
    const Value& value() const { return v_; }

    // The field letter at a display position (blank for a literal or outside).
    char letter_at(int pos) const;
    // The field the caret belongs to: from pos forward the first position of a field other than
    // the morning/afternoon one; 0 when there is none.
    char caret_field(int pos) const;
    bool is_digit_field(char letter) const;

    // Rendering the stored value.
    void render(char letter);
    void render_all();
    void recompute_weekday();

    // Reading a field's display text back; checking mode also keeps the date valid.
    std::optional<int> read(char letter, bool checking) const;
    // Reads and stores a field in checking mode; false leaves the value as it was.
    bool store(char letter);
    // Completes a partly typed field and stores it when it reads back.
    void complete(char letter);

    // From raw text: one character per field position in display order (all fields but the
    // morning/afternoon one). False: refused, display restored, nothing stored.
    bool set_raw(std::string_view raw);
    // The field characters of a displayed text, as set_raw takes them.
    std::string raw_of(std::string_view display) const;
    // From a broken-down time with the year counted from 1900; false when a number is out of
    // range (nothing stored).
    bool set_record(int sec, int min, int hour, int mday, int mon, int year1900);

    void step(char letter, bool up, int n = 1);
    // A month or weekday name chosen by its first letter; false when none begins with it.
    bool choose_name(char letter, char c);

    // Typing a character at display position pos (inside a field). False: refused, nothing
    // changed. On success the display holds the character and the field was read back.
    bool type(int pos, char c);

    // Counting and fetching the letters and digits of the field positions.
    int filled_count() const;
    std::string filled_chars() const;

  private:
    bool accepts(char letter, int index, char c) const;
    bool lead_zero(char letter) const;
    void render_two(int start, int n, bool zero);
    void put(const Field& f, std::string_view s);

    std::string picture_, empty_, map_, display_;
    std::string morning_, evening_;
    std::array<Field, 8> fields_{};
    int limit_ = 0;
    int clock_ = 0;
    Value v_;
};

} // namespace ksfields
