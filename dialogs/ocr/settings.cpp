// Reading and writing the OCR settings file.
#include "settings.h"

#include <kernel.h>
#include <kscore.h>

#include <cstdio>
#include <cstdlib>

namespace ksdialog::ocr {

// The static is built on the first call, so the path is usable even from another file's static
// initializer. It is empty until read_settings() assigns it.
std::string& settings_path() {
    static std::string p;
    return p;
}

OcrSettings& shared() {
    static OcrSettings s;
    return s;
}

namespace {

// A missing key gives def. The cast keeps only the low 16 bits of the number read.
WORD number(const std::string& file, const char* key, WORD def) {
    return WORD(GetPrivateProfileInt("Options", key, def, file.c_str()));
}

// size counts the terminating zero, so at most size - 1 characters come back: 20 gives 19, and the
// 2 used for Reject gives exactly one.
std::string string(const std::string& file, const char* key, int size) {
    std::vector<char> buf(size_t(size) + 1, 0);
    GetPrivateProfileString("Options", key, "", buf.data(), size, file.c_str());
    return buf.data();
}

// Collects numbered keys, counting from 1, until one is missing or max is reached. With
// "Text%03u", i = 7 asks for "Text007".
std::vector<std::string> list(const std::string& file, const char* section, const char* fmt,
                              unsigned max) {
    std::vector<std::string> out;
    for (unsigned i = 1; i <= max; ++i) {
        char key[16], value[81] = {};
        std::snprintf(key, sizeof key, fmt, i);
        // The default "\x01" marks a missing key. A key that exists but is empty returns length 0,
        // so it stays in the list as an empty string and the numbering goes on.
        if (GetPrivateProfileString(section, key, "\x01", value, sizeof value - 1, file.c_str()) ==
                1 &&
            value[0] == '\x01')
            break;
        out.push_back(value);
    }
    return out;
}

} // namespace

OcrSettings load(const std::string& file) {
    OcrSettings s;
    s.control = number(file, "Control", 0);
    s.orientation = number(file, "Orientation", 0);
    s.page_layout = number(file, "PageLayout", 0);
    s.doc_type = number(file, "DocType", 0);
    s.from = number(file, "From", 1);
    s.to = number(file, "To", 1);
    s.buff_size = number(file, "BuffSize", 4096);
    s.format_index = number(file, "FormatIdx", 2);
    s.dictionary = string(file, "Dictionary", 20);
    s.user_dict = string(file, "UserDict", 20);
    s.text_format = string(file, "TextFormat", 80);
    // An empty value and a missing key look the same here, so both become ASCII.
    if (s.text_format.empty()) s.text_format = "ASCII";
    s.languages = string(file, "Languages", 16);
    s.out_dir = string(file, "OutDir", 80);
    s.out_file = string(file, "OutFile", 80);
    s.img_file = string(file, "ImgFile", 80);
    s.application = string(file, "Application", 80);
    s.appl_command = string(file, "ApplCommand", 160);
    const std::string reject = string(file, "Reject", 2);
    s.reject = reject.empty() ? '~' : reject[0];
    return s;
}

// The path must be stored first, since the record is loaded from it. The whole shared record is
// replaced, including values set only in memory.
void read_settings() {
    char path[80] = {};
    GetProfileString("Kestro Pro", "KsOCRIni", "", path, sizeof path);
    settings_path() = path;
    shared() = load(settings_path());
}

// Writes every field under the key that load() reads, so a new field needs a line in both. The
// shared record and path stay as they are.
void write_settings(const OcrSettings& s, const std::string& file) {
    auto put = [&](const char* key, const std::string& v) {
        WritePrivateProfileString("Options", key, v.c_str(), file.c_str());
    };
    auto num = [&](const char* key, WORD v) { put(key, std::to_string(unsigned(v))); };
    num("Control", s.control);
    num("Orientation", s.orientation);
    num("PageLayout", s.page_layout);
    num("DocType", s.doc_type);
    num("From", s.from);
    num("To", s.to);
    num("BuffSize", s.buff_size);
    num("FormatIdx", s.format_index);
    put("Dictionary", s.dictionary);
    put("UserDict", s.user_dict);
    put("TextFormat", s.text_format);
    put("Languages", s.languages);
    put("OutDir", s.out_dir);
    put("OutFile", s.out_file);
    put("ImgFile", s.img_file);
    put("Application", s.application);
    put("ApplCommand", s.appl_command);
    put("Reject", std::string(1, s.reject));
}

std::vector<std::string> text_formats(const std::string& file) {
    return list(file, "TextFormat", "Text%03u", 999);
}

std::vector<std::string> languages(const std::string& file) {
    return list(file, "Languages", "Lang%u", 15);
}

// "TXT Plain" gives "TXT", and "C source" gives "C" because the blank is the second character.
std::string extension_of(const std::string& value) {
    std::string ext = value.substr(0, 3);
    const size_t blank = ext.find(' ');
    return blank == std::string::npos ? ext : ext.substr(0, blank);
}

std::string output_dir(const std::string& dir) {
    if (!dir.empty()) return dir;
    // One zeroed byte beyond the 80 passed keeps the text terminated even when all 80 are filled.
    char doc[81] = {};
    GETKSPROFILEITEM(doc, 442, 80);
    return doc;
}

// "C:\OUT", "C:\FAX\PAGE.KSX" and "TXT" give "C:\OUT\PAGE.TXT".
std::string output_file(const std::string& dir, const std::string& image, const std::string& ext) {
    const size_t slash = image.find_last_of('\\');
    std::string name = slash == std::string::npos ? std::string() : image.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    name = dot == std::string::npos ? ext : name.substr(0, dot + 1) + ext;
    std::string out = dir;
    // The empty test comes first because back() must not be called on an empty string.
    if (out.empty() || out.back() != '\\') out += '\\';
    out += name;
    // 79 characters and the zero fill the 80 bytes load() reads for OutFile, so a longer path
    // would come back cut.
    return out.size() > 79 ? std::string() : out;
}

} // namespace ksdialog::ocr
