/*
 * Wraps the Windows profile functions, so that callers deal in strings, 16-bit numbers and lists
 * instead of raw buffers. The record functions at the end build on these wrappers: they walk a
 * RecordDesc and use each field's offset and width to move values between a plain struct and its
 * section. Nothing is kept here between calls; the caller names the file, except for read_win.
 */
#include "profile_io.h"

#include <kernel.h>

#include <cstring>

namespace kscore::io {

std::string read_text(const char* file, const char* section, const char* key, int size,
                      const char* fallback) {
    // One byte more than the kernel is told of, so a zero follows the text even when it fills the
    // buffer. The count is then held to 0..size before it is used as a length.
    std::string buf(size_t(size) + 1, '\0');
    const int n = GetPrivateProfileString(section, key, fallback, buf.data(), size, file);
    buf.resize(size_t(std::max(0, std::min(n, size))));
    buf.resize(strnlen(buf.c_str(), buf.size()));
    return buf;
}

// A missing key reads as 0. The value is narrowed to 16 bits, so 65535 in the file comes back as
// -1.
int16_t read_int(const char* file, const char* section, const char* key) {
    return int16_t(GetPrivateProfileInt(section, key, 0, file));
}

void write_text(const char* file, const char* section, const char* key, std::string_view value) {
    // A string_view need not end in a zero, which the kernel call requires, hence the copy.
    const std::string v(value);
    WritePrivateProfileString(section, key, v.c_str(), file);
}

void write_int(const char* file, const char* section, const char* key, int16_t value) {
    write_text(file, section, key, std::to_string(value));
}

// A null value removes the key; in delete_section a null key removes the whole section.
void delete_key(const char* file, const char* section, const char* key) {
    WritePrivateProfileString(section, key, nullptr, file);
}

void delete_section(const char* file, const char* section) {
    WritePrivateProfileString(section, nullptr, nullptr, file);
}

// A null key asks for the section's key names, each ended by a zero. For ANN and BOB the buffer
// holds ANN, zero, BOB, zero, and i goes 0, 4, 8, where the loop ends. The two spare bytes keep a
// zero after the last name.
std::vector<std::string> keys(const char* file, const char* section, int size) {
    std::string buf(size_t(size) + 2, '\0');
    const int n = GetPrivateProfileString(section, nullptr, "", buf.data(), size, file);
    std::vector<std::string> out;
    for (size_t i = 0; i < size_t(std::max(0, n)) && buf[i];) {
        const size_t len = strnlen(buf.data() + i, buf.size() - i);
        out.emplace_back(buf.data() + i, len);
        i += len + 1;
    }
    return out;
}

std::string read_win(const char* section, const char* key, const char* fallback, int size) {
    std::string buf(size_t(size) + 1, '\0');
    const int n = GetProfileString(section, key, fallback, buf.data(), size);
    buf.resize(size_t(std::max(0, std::min(n, size))));
    buf.resize(strnlen(buf.c_str(), buf.size()));
    return buf;
}

void load_record(const RecordDesc& desc, void* record, const char* file) {
    auto* base = static_cast<uint8_t*>(record);
    for (const Field& f : desc.fields) {
        if (f.width == 0) {
            const int16_t v = read_int(file, desc.section, f.key);
            std::memcpy(base + f.offset, &v, sizeof v);
        } else {
            copy_text({reinterpret_cast<char*>(base + f.offset), f.width},
                      read_text(file, desc.section, f.key, f.width));
        }
    }
}

// Compares field by field with the shared record, which serves as the picture of the file. If just
// Port goes from 1 to 2, one key is written.
void update_record(const RecordDesc& desc, void* shared, const void* src, const char* file) {
    auto* dst = static_cast<uint8_t*>(shared);
    const auto* from = static_cast<const uint8_t*>(src);
    for (const Field& f : desc.fields) {
        if (f.width == 0) {
            int16_t now, next;
            std::memcpy(&now, dst + f.offset, sizeof now);
            std::memcpy(&next, from + f.offset, sizeof next);
            if (now == next) continue;
            std::memcpy(dst + f.offset, &next, sizeof next);
            write_int(file, desc.section, f.key, next);
        } else {
            std::span<char> field{reinterpret_cast<char*>(dst + f.offset), f.width};
            // The caller's text may lack its terminator; it is cut to the field's width.
            std::string_view next =
                field_text({reinterpret_cast<const char*>(from + f.offset), f.width});
            // A 40-byte field keeps 39 characters. Without this cut, a caller's 40 characters
            // would differ from the stored 39 on each call and be written again.
            next = next.substr(0, f.width - 1u);
            if (field_text(field) == next) continue;
            copy_text(field, next);
            write_text(file, desc.section, f.key, next);
        }
    }
}

} // namespace kscore::io
