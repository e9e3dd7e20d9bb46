// The masked edit engine shared by the table's cell editor and the validated text edit, and the
// short date and time texts in the user's [Intl] formats. No windows here: the window procedures
// read the selection and the clipboard, call these verbs and show what they leave in text().
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestro::mask {

// The two mask languages: the table editor's ("&" any character, "_" placeholder, a "_" in an
// input position is not counted as input) and the validated edit's (">" any, blank placeholder).
enum class Dialect { Table, Fields };

// Mask characters in their fixed order: eight input kinds, the escape, the placeholder.
inline constexpr std::string_view kTableChars = "#@$!%|?&^_";
inline constexpr std::string_view kFieldsChars = "#@$!%|?>^ ";

inline constexpr int kMaxInputPositions = 79;
inline constexpr size_t kMaxPaste = 80;

// Counts the input positions of a mask.
int count_input_positions(std::string_view mask, Dialect dialect);
// The displayed text of an empty control under the mask.
std::string make_template(std::string_view mask, Dialect dialect);
// Whether c is one of the dialect's mask characters (input kinds, escape, placeholder).
bool is_format_char(char c, Dialect dialect);
// Whether c fits the input kind k; converts the case of c in place for the case-folding kinds.
bool char_fits(char& c, char k, Dialect dialect);

class MaskEdit {
  public:
    // What a verb did: nothing, nothing and the user is told (MessageBeep), or a new text.
    enum class Outcome { Unchanged, Beep, Changed };
    struct Result {
        Outcome outcome = Outcome::Unchanged;
        int caret = 0;
    };

    explicit MaskEdit(Dialect dialect) : dialect_(dialect) {}

    // Replaces the mask and empties the input; false (nothing changed) with 80 or more input
    // positions. The insert mode is kept.
    bool set_mask(std::string_view mask);

    Dialect dialect() const { return dialect_; }
    const std::string& mask() const { return mask_; }
    const std::string& template_text() const { return template_; }
    // The text the control shows.
    const std::string& text() const { return text_; }
    int display_length() const { return static_cast<int>(kinds_.size()); }
    int input_positions() const { return inputs_; }
    char placeholder() const;

    bool insert_mode() const { return insert_; }
    void toggle_insert_mode() { insert_ = !insert_; }

    bool is_input(int pos) const;
    // Filled for counting and fetching (the table excludes "_").
    bool is_filled(int pos) const;
    int filled_count() const;
    // The filled input characters from display position `from` on, in order, at most max.
    std::string filled_chars(int from = 0, size_t max = std::string::npos) const;
    int first_input() const;

    // Lays raw characters onto the input positions from display position `from`: true when each
    // fits (or the mask ends first); converts case in `raw`.
    bool match(std::string& raw, int from) const;
    // Rewrites input and text from display position `from` to the end with raw characters.
    void merge(std::string_view raw, int from);

    // Raw input from the first input position (the rest emptied); false when it does not fit.
    bool set_raw(std::string_view raw);
    // The table editor's WM_SETTEXT: characters taken by position until the first misfit.
    void set_text_by_position(std::string_view display);
    // The characters of a displayed text that stand at input positions and are printable.
    std::string input_chars_of(std::string_view display) const;
    // Empties every input position.
    void clear();

    // Editing verbs on the selection [start, end).
    Result type_char(char c, int start, int end);
    Result erase(bool backspace, int start, int end);
    // A cut: cut_fits says whether it may be done; finish_cut closes the gap after the edit has
    // put the selected text on the clipboard.
    bool cut_fits(int start, int end) const;
    Result finish_cut(int start, int end);
    Result paste(std::string_view clip, int start);

  private:
    bool caret_filled(int pos) const;
    int filled_in(int from, int to) const;
    int first_empty_before(int pos) const;

    Dialect dialect_;
    bool insert_ = true;
    int inputs_ = 0;
    std::string mask_, template_, text_;
    std::vector<char> kinds_; // the input kind of each display position, 0 for a literal
    std::vector<char> input_; // per display position: the character entered, 0 when empty
};

// [Intl] settings of the table's date and time texts.
struct IntlSettings {
    bool clock24 = false;
    bool hour_lead_zero = false;
    std::string am = "AM", pm = "PM";
    std::string time_sep = ":";
    std::string short_date = "MM/dd/yy";
};

// The short date picture read once into a format: fields in picture order, and the order in
// which day, month and year are handed to them (from the picture's first letter).
struct ShortDateFormat {
    enum class Order { MonthFirst, DayFirst, YearFirst };
    struct Piece {
        bool field = false;
        bool two_digits = false;
        char literal = 0;
    };
    Order order = Order::MonthFirst;
    bool four_digit_year = false;
    std::vector<Piece> pieces;
};

// Reads WIN.INI [Intl] (iTime, iTLZero, s1159, s2359, sTime, sShortDate) with the table's
// defaults; overlong values are cut at their buffers.
IntlSettings read_intl_settings();
ShortDateFormat parse_short_date(std::string_view picture);
// mday 1..31, mon 0..11, year counted from 1900.
std::string format_date_short(const ShortDateFormat& format, int mday, int mon, int year);
std::string format_time(const IntlSettings& intl, int sec, int min, int hour);

} // namespace kestro::mask
