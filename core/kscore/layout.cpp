/*
 * Maps table type numbers to profile section names and converts lists of 16-bit values to and from
 * text. split_values fills the whole span whatever the text holds, and join_values writes the same
 * separator, so non-negative values survive the round trip.
 */
#include "layout.h"

namespace kscore {

const char* layout_section(int table_type) {
    switch (table_type) {
    case 5:
        return "Transmit";
    case 6:
        return "TransmitLog";
    case 8:
        return "ReceiveLog";
    case 10:
        return "KsPrintr";
    default:
        return nullptr;
    }
}

void split_values(std::string_view text, std::span<int16_t> out) {
    for (int16_t& v : out) {
        unsigned value = 0;
        size_t i = 0;
        // The mask keeps long digit runs within 16 bits: 65537 becomes 1.
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = (value * 10 + unsigned(text[i] - '0')) & 0xFFFF;
        v = int16_t(value);
        // Only a comma with a space separates: "12, x, 7" gives 12, 0, 7, but "1,2" gives 1 and
        // then 0.
        const size_t next = text.find(", ");
        text = next == std::string_view::npos ? std::string_view() : text.substr(next + 2);
    }
}

std::string join_values(std::span<const int16_t> values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(values[i]);
    }
    return out;
}

} // namespace kscore
