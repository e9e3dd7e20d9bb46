// Cutting an argument text into the tokens that a running viewer is sent.
#pragma once

#include <win16.h>

#include <functional>

namespace kscore {

struct ViewerMessage {
    WORD command;  // ViewerOpenNumberCommand, ViewerOpenFileCommand, ViewerOpenFileOptionCCommand
    LPARAM lparam; // a number, or a pointer into the argument text
    bool sent;     // sent (the cover option) rather than posted
};

// Cuts text in place (each separator that ends a token becomes a zero byte) and hands out one
// message per token, in order.
void cut_viewer_args(char* text, const std::function<void(const ViewerMessage&)>& emit);

} // namespace kscore
