// Dial strings: the number filter, the prefix steps and the credit card sequences.
#include "ksmodem.h"
#include "ksjobs.h"

#include <cstring>

// out is emptied first, so it stays empty on a refusal; in must not be a view of out.
int16_t FilterDialNumber(std::string_view in, std::string& out) {
    out.clear();
    // The job library's rule, the one every path to a modem follows.
    std::string number(in);
    std::string filtered(number.size() + 1, '\0');
    // The buffer size is passed as int16_t: 0x7FFE characters plus the NUL make 0x7FFF, the
    // largest value that fits. An embedded NUL would end c_str() early and leave the rest
    // unchecked.
    if (number.size() >= 0x7FFF || number.find('\0') != std::string::npos ||
        FILTERDIALSTRING(number.c_str(), filtered.data(), int16_t(filtered.size())) != 0)
        return ModemErrorCode::BadNumber;
    out = filtered.c_str();
    return 0;
}

// Each part is replaced as soon as it passes, so a refusal can leave earlier parts already
// filtered.
int16_t FilterDialParts(DialInputs& in) {
    for (std::string* part : {&in.outside_line, &in.long_distance, &in.international, &in.area_code,
                              &in.country_code, &in.access_code, &in.credit_card}) {
        std::string out;
        if (part->find('\0') != std::string::npos ||
            !kestro::jobs::filter_dial_part(part->c_str(), out))
            return ModemErrorCode::BadNumber;
        *part = out;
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
        // With prefix 011 and own code 1, 01112125550123 becomes 2125550123.
        if (!own.empty() && starts(number, prefix + own)) {
            number.erase(0, prefix.size() + own.size());
            return true;
        }
        // The prefix is there without the own code behind it, so the number is complete and no
        // further step may touch it.
        if (starts(number, prefix)) return false;
        if (!own.empty() && starts(number, own)) {
            number.erase(0, own.size());
            // The long distance step reads this flag. With country code 1 and long distance prefix
            // 1, 14155550123 becomes 4155550123 here and gets its 1 back there, unless 415 is the
            // own area code.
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
        // A sequence outside 0 to 5 falls back to access code, number, card. The lead always goes
        // before whichever text comes first.
        int seq = in.dial_sequence >= 0 && in.dial_sequence <= 5 ? in.dial_sequence : 0;
        d.part[0] = lead + *order[seq][0];
        d.part[1] = *order[seq][1];
        d.part[2] = *order[seq][2];
        return d;
    }
    // Numbers of five characters or fewer skip both prefix steps.
    if (number.size() > 5) {
        if (apply_prefix(number, in.international, in.country_code,
                         in.flags & ModemSessionFlags::International, true, d.flags))
            apply_prefix(number, in.long_distance, in.area_code,
                         d.flags & ModemSessionFlags::LongDistance, false, d.flags);
    }
    // The outside line goes on last because the prefix steps compare from the number's first
    // digit.
    d.part[1] = (outside ? in.outside_line : "") + number;
    return d;
}

std::string MaskDialText(std::string text, const DialInputs& in) {
    for (const std::string* secret : {&in.credit_card, &in.access_code}) {
        // An empty text would be found at the same place forever.
        if (secret->empty()) continue;
        for (size_t at = text.find(*secret); at != std::string::npos;
             at = text.find(*secret, at + secret->size()))
            for (size_t k = 0; k < secret->size(); ++k)
                text[at + k] = '*';
    }
    return text;
}
