// Outside text (message file lines, DDE pokes, fax numbers) through the parsers of KSJOBS.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ksjobs.h"
#include "seams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        static std::vector<std::string> lines;
        auto& lb = kestro::jobs::list_box();
        lb.count = [](HWND) { return int(lines.size()); };
        lb.text = [](HWND, int i) { return lines.at(size_t(i)); };
        lb.add = [](HWND, const std::string& s) {
            // The list outlives each input, so it is emptied once it passes 64 lines; otherwise it
            // would grow for the whole run.
            if (lines.size() > 64) lines.clear();
            lines.push_back(s);
            return int(lines.size() - 1);
        };
        lb.reset = [](HWND) { lines.clear(); };
        kestro::jobs::set_message_box_hook([](HWND, const char*, const char*, UINT) { return 1; });
        DDESETPHONELISTBOX(0, 1);
        return true;
    }();
    (void)ready;
    // May hold zero bytes; the parsers take c_str() and so see the text only up to the first one.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const LineMacroEntry table[] = {
        {"rn", "Ann"}, {"pt", "12"}, {"x", text.c_str()}, {nullptr, nullptr}};
    const WORD tab = size ? WORD(data[0] % 17) : 8;
    // Room for 256 characters, the widest tab of 16 (data[0] % 17 gives 0 to 16) and the
    // terminator, plus one guard byte that must stay 0x55.
    std::vector<char> out(256 + 16 + 1 + 1, '\x55');
    PREPROCESSALINE(out.data(), text.c_str(), table, tab);
    if (out.back() != '\x55') __builtin_trap(); // past the caller's buffer
    char number[41];
    FILTERDIALSTRING(text.c_str(), number, sizeof number);
    DDEADDRECIPIENT(0, text.c_str());
    DDESETRESOLUTION(0, text.c_str());
    DDESETFAXSCHEDULE(0, text.c_str());
    char error[300];
    // The code needs two bytes, low one first: 0x79 0x81 makes 0x8179.
    if (size >= 2) GETSENDFAXERRORSTRING(WORD(data[0] | data[1] << 8), error);
    return 0;
}
