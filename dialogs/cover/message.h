// Cover messages: the text files that the Cover Page dialog loads and writes.
#pragma once

#include <string>

namespace ksdialog {

constexpr size_t kMessageLimit = 4095;

struct LoadedMessage {
    bool opened = false;
    bool cut = false; // the file was longer than kMessageLimit
    std::string text; // line breaks as CR LF
};
// Reads at most kMessageLimit bytes; the CR CR LF of soft breaks in older files reads as CR LF.
LoadedMessage load_message(const std::string& dos_path);

enum MessageWrite { kWritten = 0, kCannotCreate = 1, kShortWrite = 2, kNoText = 3, kEmpty = 4 };
// The text as it is stored: soft breaks written as plain CR LF, one CR LF at the end.
std::string stored_message(std::string text);
// Creates the file and writes the text; an empty text leaves it created and empty.
MessageWrite write_message(const std::string& dos_path, const std::string& text);

} // namespace ksdialog
