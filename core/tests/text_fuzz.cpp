// Outside text that KSCORE parses: users profile values, argument texts, layout values,
// [Intl] formats and the data-communication program's Misc value.
#include "commport.h"
#include "intl.h"
#include "layout.h"
#include "scramble.h"
#include "viewer_args.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    // The first line serves as the key and the rest as the value. Input without a newline gets an
    // empty key, so that case is reached too.
    const size_t cut = in.find('\n');
    const std::string key = cut == std::string::npos ? std::string() : in.substr(0, cut);
    const std::string value = cut == std::string::npos ? in : in.substr(cut + 1);

    if (kscore::unscramble(kscore::scramble(value, key), key) != value) std::abort();
    (void)kscore::unscramble(value, key);

    // The text is cut at its first zero byte, where a C string reader would stop. Each lparam,
    // except for command 5011, is then treated as a pointer that must lie between begin and end;
    // end itself is allowed because an empty argument may point at the terminator.
    std::string args = in.substr(0, in.find('\0'));
    const char* begin = args.c_str();
    const char* end = begin + args.size();
    kscore::cut_viewer_args(args.data(), [&](const kscore::ViewerMessage& m) {
        if (m.command != 5011) {
            const char* p = reinterpret_cast<const char*>(m.lparam);
            if (p < begin || p > end) std::abort();
        }
    });

    int16_t values[4];
    kscore::split_values(value, values);
    std::string misc = value;
    kscore::put_port_digit(misc, 3);

    const kscore::IntlFormats f = kscore::make_intl(key, value, in);
    const WORD w = size >= 2 ? WORD(data[0] | data[1] << 8) : 0;
    (void)kscore::date_text(f, w);
    (void)kscore::time_text(f, w);
    (void)kscore::day_number(w);
    return 0;
}
