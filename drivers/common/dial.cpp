// Dial strings: the number filter, the prefix steps and the credit card sequences.
#include "ksmodem.h"

#include <cstring>

int16_t FilterDialNumber(std::string_view in, std::string& out) {
    out.clear();
    for (char c : in) {
        if (c == ' ' || c == '(' || c == ')' || c == '-') continue;
        if ((c >= '0' && c <= '9') || std::strchr("*#,WwPpTt@!", c)) {
            out += c;
            continue;
        }
        out.clear();
        return ModemErrorCode::BadNumber;
    }
    return 0;
}

namespace {

bool starts(const std::string& s, const std::string& p) {
    return s.compare(0, p.size(), p) == 0;
}

// One prefix step; false when the steps end.
bool apply_prefix(std::string& number, const std::string& prefix, const std::string& own,
                  bool flagged, bool international, WORD& flags) {
    if (!prefix.empty()) {
        if (!own.empty() && starts(number, prefix + own)) {
            number.erase(0, prefix.size() + own.size());
            return true;
        }
        if (starts(number, prefix)) return false;
        if (!own.empty() && starts(number, own)) {
            number.erase(0, own.size());
            if (international) flags |= ModemSessionFlags::LongDistance;
            return true;
        }
        if (flagged) {
            number = prefix + number;
            return false;
        }
        return true;
    }
    if (!own.empty() && starts(number, own)) number.erase(0, own.size());
    return true;
}

} // namespace

DialParts BuildDialStrings(const DialInputs& in) {
    DialParts d;
    d.flags = in.flags;
    std::string number;
    for (char c : in.number)
        if (c != ' ' && c != '(' && c != ')' && c != '-') number += c;
    const bool outside = in.flags & ModemSessionFlags::OutsideLine;
    if (in.flags & ModemSessionFlags::CreditCard) {
        std::string lead = outside ? in.outside_line : "";
        if (in.flags & ModemSessionFlags::LongDistance) lead += in.long_distance;
        const std::string& a = in.access_code;
        const std::string& c = in.credit_card;
        const std::string* order[6][3] = {{&a, &number, &c}, {&a, &c, &number}, {&c, &number, &a},
                                          {&c, &a, &number}, {&number, &a, &c}, {&number, &c, &a}};
        int seq = in.dial_sequence >= 0 && in.dial_sequence <= 5 ? in.dial_sequence : 0;
        d.part[0] = lead + *order[seq][0];
        d.part[1] = *order[seq][1];
        d.part[2] = *order[seq][2];
        return d;
    }
    if (number.size() > 5) {
        if (apply_prefix(number, in.international, in.country_code,
                         in.flags & ModemSessionFlags::International, true, d.flags))
            apply_prefix(number, in.long_distance, in.area_code,
                         d.flags & ModemSessionFlags::LongDistance, false, d.flags);
    }
    d.part[1] = (outside ? in.outside_line : "") + number;
    return d;
}

std::string MaskDialText(std::string text, const DialInputs& in) {
    for (const std::string* secret : {&in.credit_card, &in.access_code}) {
        if (secret->empty()) continue;
        for (size_t at = text.find(*secret); at != std::string::npos;
             at = text.find(*secret, at + secret->size()))
            for (size_t k = 0; k < secret->size(); ++k)
                text[at + k] = '*';
    }
    return text;
}
