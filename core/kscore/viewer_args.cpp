#include "viewer_args.h"

#include <kscore.h>

#include <cstdint>

namespace kscore {
namespace {

bool is_separator(char c) {
    return c == ' ' || c == '/' || c == '-' || c == ',' || c == '\t';
}

// Ends the token at *p at its next separator; a token in double quotes runs to the closing
// quote and may hold separators. Returns where scanning goes on; *p becomes the token's start.
char* end_token(char** start) {
    char* p = *start;
    if (*p == '"') {
        *start = ++p;
        while (*p && *p != '"')
            ++p;
        if (!*p) return p;
        *p++ = '\0';
        if (is_separator(*p)) ++p;
        return p;
    }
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
            if (*token == 'c' || *token == 'C') {
                char* name = token + 1;
                p = end_token(&name);
                emit({ViewerOpenFileOptionCCommand, LPARAM(name), true});
            } else {
                p = end_token(&token);
            }
            continue;
        }
        char* token = p;
        const bool quoted = *p == '"';
        p = end_token(&token);
        bool digits = !quoted;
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
