// The OCR engine of the platform: one link at a time, bracketed commands, recognition over
// Tesseract. OCRCOMMAND returns when the command is carried out, with 0 or an error below 0.
#pragma once

#include "win16.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

EXPORT int16_t OCRINITIATELINK();
EXPORT int16_t OCRCOMMAND(LPCSTR command);
EXPORT int16_t OCRCLOSELINK();

namespace kestro::ocr {

// Results of the link and its commands.
enum Result : int16_t {
    kOk = 0,
    kNoServer = -2,
    kLinkExists = -3,
    kNoLink = -4,
    kTimeOut = -8,
    kFileOpen = -9,
    kCancelled = -11,
    kSyntax = -17,
    kUnknownCommand = -101,
    kBadArgument = -102,
    kOutOfOrder = -103,
    kDiskFull = -115,
    kImageOpen = -119,
    kImageRead = -120,
    kLanguageData = -121,
};

// One page of a fax image: rows of (width + 15) / 16 * 2 bytes, most significant bit first,
// 1 = white. A page that is not fine has every row once (it is doubled for recognition).
struct Page {
    int width = 0;
    int height = 0;
    bool fine = true;
    std::vector<uint8_t> rows;
};

// Reads every page of a fax image (a DOS path). 0, kImageOpen or kImageRead. Installed by the
// library that knows the image formats; called with the baton.
using PageReader = int (*)(const std::string& dos_path, std::vector<Page>& pages);
void set_page_reader(PageReader reader);

// A zone the user marked on a page, in the page's pixels and rows (right and bottom exclusive).
struct Zone {
    int left = 0, top = 0, right = 0, bottom = 0;
};
// Lets the user mark the zones of one page (numbered from 1) for multiplezones(1): 1 to go on,
// 0 to cancel. Installed by the library that has the window; called with the baton. Without
// one, or with no zone marked, the whole page is recognized.
using ZonePicker = int (*)(int page, const Page& p, std::vector<Zone>& zones);
void set_zone_picker(ZonePicker picker);

// A parsed command: its name and its arguments as written (quotes removed from strings).
struct Command {
    std::string name;
    std::vector<std::string> args;
    bool quoted = false; // the argument was one quoted string
};
// Checks the form of one command; 0 or kSyntax.
int parse_command(std::string_view text, Command& out);

// The language code of a [Languages] entry: the text in its last parentheses ("eng" of
// "English (eng)"), else the whole entry; "" when it holds anything but letters, digits, '_'.
std::string language_code(std::string_view entry);
// True when the engine loads every one of the codes ("eng", "eng+deu").
bool engine_loads(const std::string& codes);

// The languages whose data is installed, as [Languages] entries ("English (eng)").
std::vector<std::string> installed_languages();

// The time one page may take (120 s unless changed); for tests.
void set_page_time_limit(int milliseconds);
// A parameter of the engine as the last recognition loaded it ("" before one); for tests.
std::string engine_parameter(const char* name);

} // namespace kestro::ocr
