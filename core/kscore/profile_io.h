// Reading and writing profile files through the kernel's profile functions.
#pragma once

#include "store.h"

#include <string>
#include <string_view>
#include <vector>

namespace kscore::io {

// A key's text, read into a buffer of size bytes (so at most size - 1 characters).
std::string read_text(const char* file, const char* section, const char* key, int size,
                      const char* fallback = "");
int16_t read_int(const char* file, const char* section, const char* key);
void write_text(const char* file, const char* section, const char* key, std::string_view value);
void write_int(const char* file, const char* section, const char* key, int16_t value);
void delete_key(const char* file, const char* section, const char* key);
void delete_section(const char* file, const char* section);
// The keys of a section, in file order, from a list of at most size bytes.
std::vector<std::string> keys(const char* file, const char* section, int size);

// WIN.INI.
std::string read_win(const char* section, const char* key, const char* fallback, int size);

// Reads every key of a record from its section.
void load_record(const RecordDesc& desc, void* record, const char* file);
// Brings the shared record up to date from src, writing only the keys that changed.
void update_record(const RecordDesc& desc, void* shared, const void* src, const char* file);

} // namespace kscore::io
