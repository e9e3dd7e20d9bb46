/*
 * Reads and writes message files with the Windows file calls, turning soft breaks into plain CR LF
 * in both directions. Loading stops at kMessageLimit and reports the cut; writing replaces the
 * file and tells an empty text from a failed or short write.
 */
#include "message.h"

#include <kernel.h>

namespace ksdialog {
namespace {

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement is not searched again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

} // namespace

LoadedMessage load_message(const std::string& dos_path) {
    LoadedMessage m;
    if (dos_path.empty() || dos_path.size() > 79) return m;
    HFILE f = _lopen(dos_path.c_str(), OF_READ);
    if (f == HFILE_ERROR) return m;
    m.opened = true;
    const LONG size = _llseek(f, 0, 2);
    _llseek(f, 0, 0);
    size_t want = size > 0 ? size_t(size) : 0;
    if (want > kMessageLimit) {
        want = kMessageLimit;
        m.cut = true;
    }
    m.text.resize(want);
    const UINT n = want ? _lread(f, m.text.data(), UINT(want)) : 0;
    // A failed read returns UINT(-1) and gives an empty text with opened still true.
    m.text.resize(n == UINT(-1) ? 0 : n);
    _lclose(f);
    replace_all(m.text, "\r\r\n", "\r\n");
    return m;
}

std::string stored_message(std::string text) {
    replace_all(text, "\r\r\n", "\r\n");
    // "Hi" is stored as "Hi" CR LF; a text already ending in CR LF gets no second one.
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
    return text;
}

MessageWrite write_message(const std::string& dos_path, const std::string& text) {
    if (dos_path.empty() || dos_path.size() > 79) return kCannotCreate;
    HFILE f = _lcreat(dos_path.c_str(), 0);
    if (f == HFILE_ERROR) return kCannotCreate;
    if (text.empty()) {
        _lclose(f);
        return kEmpty;
    }
    const std::string stored = stored_message(text);
    const UINT n = _lwrite(f, stored.data(), UINT(stored.size()));
    _lclose(f);
    return n == stored.size() ? kWritten : kShortWrite;
}

} // namespace ksdialog
