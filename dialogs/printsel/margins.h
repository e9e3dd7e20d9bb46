// Page margins of the print options: shown in inches or centimetres, always stored in inches.
#pragma once

#include <string>

namespace ksdialog::printsel {

enum class Unit { Inches = 8, Centimetres = 9 };

// A margin text read as a decimal number as far as it goes (0 when it does not start with one).
double read_margin(const std::string& text);
// The inches a shown value stands for; past 2 inches (5.08 cm) the top margin becomes 1 inch,
// the others half an inch.
double to_inches(double shown, Unit unit, bool top);
// The centimetres of a shown inch value, limited as to_inches.
double to_centimetres(double inches, bool top);
// Three significant digits, trailing zeros dropped, the point kept ("1.", "0.5", "1.27").
std::string margin_text(double v);

} // namespace ksdialog::printsel
