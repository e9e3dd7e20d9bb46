// The paper length of the fax printer's settings in the units of its setup dialog.
#pragma once

#include "win16.h"

#include <string>

namespace ksdialog::setupdrv {

// Units of the length field, named by their string ids.
constexpr WORD kMillimetres = 9206, kInches = 9207, kScanLines = 9208;

// Length v (tenths of a millimetre) as the field shows it in unit; resolution 100 or 200
// counts the scan lines of normal or fine pages.
std::string length_text(WORD v, WORD unit, WORD resolution);
// The field's text read in unit: false when it is not a length (the dialog beeps and keeps the
// old one). Lengths of 0 and lengths that do not fit 16 bits are refused as well.
bool read_length(const std::string& text, WORD unit, WORD resolution, WORD& v);

} // namespace ksdialog::setupdrv
