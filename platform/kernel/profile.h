// The text model behind the profile functions: an initialisation file as its lines, so that a
// change touches only the lines it must and comments, order and line ends stay as they were.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::profile {

class Ini {
  public:
    explicit Ini(std::string_view text = {});
    std::string text() const;

    std::vector<std::string> sections() const;
    // Keys of the first section of that name; nullopt when there is no such section.
    std::optional<std::vector<std::string>> keys(std::string_view section) const;
    // The value (blanks around it removed); nullopt for a missing section or key.
    std::optional<std::string> get(std::string_view section, std::string_view key) const;

    void set(std::string_view section, std::string_view key, std::string_view value);
    void erase_key(std::string_view section, std::string_view key);
    void erase_section(std::string_view section);

  private:
    struct Line {
        std::string text; // without its line end
        std::string eol;  // "\r\n", "\n", "\r" or "" for a last line without one
    };
    // [begin, end) of the lines of the first section of that name (begin is its header).
    bool find_section(std::string_view section, size_t& begin, size_t& end) const;
    std::vector<Line> lines_;
};

// Section and key names, cut and listed as the classic functions fill a buffer: each name
// ends with a zero and the list with one more; when the buffer is too small the last name is
// cut so that two zeros still fit, and the result is size - 2. Returns the characters stored
// without the final zero.
int fill_list(const std::vector<std::string>& names, char* out, int size);
// A single value or default, cut to size - 1 characters; returns the characters stored.
int fill_string(std::string_view value, char* out, int size);
// The classic integer reading of a value: optional sign, decimal digits up to the first other
// character, 16 bits wrapped; no digits gives 0.
unsigned to_uint(std::string_view value);

} // namespace kestro::profile
