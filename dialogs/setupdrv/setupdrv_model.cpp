// The paper length of the fax printer's settings in millimetres, inches and scan lines.
#include "setupdrv_model.h"

#include <cstdio>

namespace ksdialog::setupdrv {

// Converts a paper length between its 16-bit value in tenths of a millimetre and the text of the
// field in millimetres, inches or scan lines. Formatting and parsing use the same factors, 254
// tenths to an inch and 77 scan lines to 100 or 200 tenths, so they have to change together. Both
// cut fractions off instead of rounding, so a length that is shown and read back can come out
// slightly smaller.
std::string length_text(WORD v, WORD unit, WORD resolution) {
    char buf[24];
    switch (unit) {
    case kMillimetres:
        if (v % 10)
            std::snprintf(buf, sizeof buf, "%u.%u", unsigned(v / 10), unsigned(v % 10));
        else
            std::snprintf(buf, sizeof buf, "%u", unsigned(v / 10));
        break;
    case kInches:
        // The remainder is cut to hundredths: 300 leaves 46, 46 * 100 / 254 is 18, and the text is
        // 1.18. A remainder of 1 or 2 gives 0 and shows whole inches.
        if (unsigned hundredths = unsigned(v % 254) * 100 / 254)
            std::snprintf(buf, sizeof buf, "%u.%02u", unsigned(v / 254), hundredths);
        else
            std::snprintf(buf, sizeof buf, "%u", unsigned(v / 254));
        break;
    default:
        std::snprintf(buf, sizeof buf, "%lu",
                      static_cast<unsigned long>(v) * 77 / (resolution == 100 ? 200 : 100));
        break;
    }
    return buf;
}

bool read_length(const std::string& text, WORD unit, WORD resolution, WORD& v) {
    const int decimals = unit == kMillimetres ? 1 : unit == kInches ? 2 : 0;
    unsigned long whole = 0, fraction = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] != '.'; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        whole = whole * 10 + unsigned(text[i] - '0');
        // Checked after each digit, so a long row of digits cannot overflow whole.
        if (whole > 0xFFFF) return false;
    }
    if (i < text.size() && decimals > 0) {
        // The allowed decimals; missing ones count as 0, later characters are not read.
        for (int d = 0; d < decimals; ++d) {
            const size_t at = i + 1 + size_t(d);
            int digit = 0;
            if (at < text.size()) {
                if (text[at] < '0' || text[at] > '9') return false;
                digit = text[at] - '0';
            }
            fraction = fraction * 10 + unsigned(digit);
        }
    }
    unsigned long length;
    switch (unit) {
    case kMillimetres:
        length = whole * 10 + fraction;
        break;
    case kInches:
        length = whole * 254 + fraction * 254 / 100;
        break;
    default:
        length = whole * (resolution == 100 ? 200 : 100) / 77;
        break;
    }
    // Empty text ends here with length 0. v is written only after this check, so the caller keeps
    // its old value on failure.
    if (length == 0 || length > 0xFFFF) return false;
    v = WORD(length);
    return true;
}

} // namespace ksdialog::setupdrv
