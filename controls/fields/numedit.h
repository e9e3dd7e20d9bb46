// The number engine behind KS_ValidateNum: template, display layout, currency decoration,
// typing, deleting, pasting, the normal form and the values. No windows here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ksfields {

struct NumFormats {
    bool currency = false;
    bool separators = true;
    int currency_position = 0; // 0..3
    int negative_format = 2;   // 0..7
    char symbol = '$';
    char thousand = ',';
};

// The formats of an option word; `intl` supplies the [Intl] values when 0x1000 is not set.
NumFormats num_formats(uint16_t options, const NumFormats& intl);
// [Intl] iCurrency, iNegCurr, sCurrency, sThousand (read each time a template is set).
NumFormats read_num_intl();

class NumEdit {
  public:
    static constexpr char kFill = ' ';
    enum class Outcome { Unchanged, Beep, Changed };
    struct Result {
        Outcome outcome = Outcome::Unchanged;
        int caret = 0;
    };

    // False (nothing changed) for a refused template.
    bool set_template(std::string_view templ, const NumFormats& formats);

    const std::string& templ() const { return templ_; }
    const std::string& empty_display() const { return empty_; }
    const std::string& display() const { return display_; }
    int text_limit() const { return int(empty_.size()); }
    int first_place() const { return f_.currency ? 2 : 1; }
    int last_digit() const { return last_; }
    bool negative() const { return negative_; }
    bool modified() const { return modified_; }

    Result type(char c, int start, int end);
    Result backspace(int start, int end);
    Result erase(int start, int end);
    // The cut of [start, end) after the edit has put the text on the clipboard; false when
    // the selection holds none of the number's places.
    bool cut_range(int& start, int& end) const;
    void finish_cut(int start, int end);
    Result paste(std::string_view clip, int start);

    // The normal form; false when the integer part holds more digits than it has places (the
    // display is then left as typed).
    bool normalize();
    // Raw text: digits, one point, "-", "(" and ")". False: refused, nothing changed.
    bool set_raw(std::string_view raw);
    // The raw text WM_SETTEXT takes from a displayed text.
    std::string raw_of(std::string_view text) const;

    int count() const { return int(chars().size()); }
    std::string chars() const;
    double as_double() const;
    int32_t as_long() const;
    int16_t as_int() const;

  private:
    bool is_point(int pos) const { return point_ > 0 && pos == point_; }
    void decorate(bool negative);
    bool display_negative() const;
    void blank(int start, int end);

    std::string templ_, empty_, display_;
    NumFormats f_;
    bool negative_ = false, modified_ = false;
    int point_ = 0, int_places_ = 0, dec_places_ = 0, last_ = 0;
};

} // namespace ksfields
