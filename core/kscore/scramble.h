// The reversible scrambling of users' private data in the users profile.
#pragma once

#include <string>
#include <string_view>

namespace kscore {

// Each byte rotated, mixed with the key and written as two upper-case hex digits.
std::string scramble(std::string_view plain, std::string_view key);
// The reverse; stops at the first pair that is not two upper-case hex digits.
std::string unscramble(std::string_view text, std::string_view key);

} // namespace kscore
