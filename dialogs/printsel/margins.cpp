/*
 * Margins travel through here as text, are converted between inches and centimetres with one
 * shared limit, and return as short text.
 */
#include "margins.h"

#include <cstdio>
#include <cstdlib>

namespace ksdialog::printsel {

namespace {
constexpr double kCmPerInch = 2.54, kMostInches = 2.0;
double limited(double inches, bool top) {
    return inches > kMostInches ? (top ? 1.0 : 0.5) : inches;
}
} // namespace

double read_margin(const std::string& text) {
    return std::strtod(text.substr(0, 10).c_str(), nullptr);
}

double to_inches(double shown, Unit unit, bool top) {
    // The conversion comes before the limit: 5 cm is 1.97 inches and stays, 6 cm is 2.36 and
    // becomes 0.5, or 1.0 at the top.
    return limited(unit == Unit::Centimetres ? shown / kCmPerInch : shown, top);
}

double to_centimetres(double inches, bool top) {
    return limited(inches, top) * kCmPerInch;
}

std::string margin_text(double v) {
    char buf[32];
    // '#' keeps the point and zeros even for whole values, so 1 prints as "1.00" and is trimmed to
    // "1.".
    std::snprintf(buf, sizeof buf, "%#.3g", v);
    std::string s = buf;
    const size_t e = s.find_first_of("eE");
    // The exponent is set aside so that its own zeros survive the trimming.
    std::string tail = e == std::string::npos ? std::string() : s.substr(e);
    if (e != std::string::npos) s.resize(e);
    if (s.find('.') != std::string::npos)
        while (!s.empty() && s.back() == '0')
            s.pop_back();
    return s + tail;
}

} // namespace ksdialog::printsel
