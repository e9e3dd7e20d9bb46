// The OCR settings: one record shared by every program of the library, read from and written
// to the private profile file that WIN.INI [Kestro Pro] KsOCRIni names.
#pragma once

#include <win16.h>

#include <string>
#include <vector>

namespace ksdialog::ocr {

// OcrControlBits
constexpr WORD kLaunch = 0x1;
constexpr WORD kRange = 0x2;
constexpr WORD kZones = 0x8;
constexpr WORD kPause = 0x10;

struct OcrSettings {
    WORD control = 0;
    WORD orientation = 0;
    WORD page_layout = 0;
    WORD doc_type = 0;
    WORD from = 1;
    WORD to = 1;
    WORD buff_size = 4096;
    WORD format_index = 2;
    std::string dictionary;   // 20
    std::string user_dict;    // 20
    std::string text_format;  // 80
    std::string languages;    // 16
    std::string out_dir;      // 80
    std::string out_file;     // 80
    std::string img_file;     // 80
    std::string application;  // 80
    std::string appl_command; // 160
    char reject = '~';
};

// The settings path read last and the shared record.
std::string& settings_path();
OcrSettings& shared();

// Reads the path from WIN.INI and the record from the file (defaults for missing keys).
void read_settings();
// Reads the record from a given file without touching the shared one.
OcrSettings load(const std::string& file);
void write_settings(const OcrSettings& s, const std::string& file);

// Keeps the image and output file the calling program set, for its next OCRFAXFILE.
void remember_prepared(const OcrSettings& s);

// The commands of one recognition; empty when a value cannot go into a command (a path off
// the drives or with quotes, brackets or control characters, languages not digits).
std::vector<std::string> commands(const OcrSettings& s);

// [TextFormat] values and [Languages] names, in key order up to the first missing key.
std::vector<std::string> text_formats(const std::string& file);
std::vector<std::string> languages(const std::string& file);
// The extension of a [TextFormat] value: up to three characters, cut at a blank.
std::string extension_of(const std::string& value);
// The output directory, or the document directory when it is empty.
std::string output_dir(const std::string& dir);
// The output file: directory, a backslash when it lacks one, and the image's name with the
// extension; "" when it would pass 79 characters.
std::string output_file(const std::string& dir, const std::string& image, const std::string& ext);

} // namespace ksdialog::ocr
