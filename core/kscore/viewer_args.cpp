#include "viewer_args.h"

#include <kscore.h>

#include <cstdint>

namespace kscore {
namespace {

bool is_separator(char c) {
    return c == ' ' || c == '/' || c == '-' || c == ',' || c == '\t';
}

// Ends the token at p at its next separator; returns where scanning goes on.
char* end_token(char* p) {
    while (*p && !is_separator(*p))
        ++p;
    if (*p) *p++ = '\0';
    return p;
}

} // namespace

void cut_viewer_args(char* text, const std::function<void(const ViewerMessage&)>& emit) {
    char* p = text;
    while (*p) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        if (*p == '/' || *p == '-') {
            char* token = p + 1;
            p = end_token(token);
            if (*token == 'c' || *token == 'C')
                emit({ViewerOpenFileOptionCCommand, LPARAM(token + 1), true});
            continue;
        }
        char* token = p;
        p = end_token(token);
        bool digits = true;
        uint32_t value = 0;
        for (const char* q = token; *q; ++q) {
            if (*q < '0' || *q > '9') {
                digits = false;
                break;
            }
            value = value * 10 + uint32_t(*q - '0');
        }
        if (digits)
            emit({ViewerOpenNumberCommand, LPARAM(value), false});
        else
            emit({ViewerOpenFileCommand, LPARAM(token), false});
    }
}

} // namespace kscore
