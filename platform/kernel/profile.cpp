// Initialisation files: the line model, the classic buffer rules and the profile functions.
#include "profile.h"

#include "internal.h"
#include "kernel.h"
#include "kestro/host.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro::profile {
namespace {

// The result is a view into the caller's text, so it lives no longer than that text. A line of
// blanks gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Compares without regard to case, using the ANSI upper-case mapping for section and key names.
bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ansi::upper(a[i]) != ansi::upper(b[i])) return false;
    return true;
}

// "[name]" with blanks allowed around the name and before the bracket.
bool section_name(std::string_view line, std::string_view& name) {
    line = trim(line);
    if (line.empty() || line[0] != '[') return false;
    line.remove_prefix(1);
    // Text after the bracket is ignored. Without a closing bracket the rest of the line is the
    // name, so "[boot" still opens section boot.
    name = trim(line.substr(0, line.find(']')));
    return true;
}

// "key=value"; comment lines start with ';'.
bool key_value(std::string_view line, std::string_view& key, std::string_view& value) {
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '[') return false;
    // The first equals sign splits the line, so "a=b=c" is key a with value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = trim(line.substr(0, eq));
    value = trim(line.substr(eq + 1));
    // A line such as "=x" is no entry. The output views have been set by then, so callers must go
    // by the result.
    return !key.empty();
}

} // namespace

// Splits the text without dropping a byte, so that text() gives back exactly what came in.
Ini::Ini(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find_first_of("\r\n", i);
        // Only text after the last line end gets here; a file that ends with a line end gains no
        // empty extra line.
        if (j == std::string_view::npos) {
            lines_.push_back({std::string(text.substr(i)), ""});
            break;
        }
        size_t k = j + 1;
        // CR LF counts as one line end, a lone CR or LF as one each. "a\r\nb" becomes "a" with CR
        // LF and "b" with none.
        if (text[j] == '\r' && k < text.size() && text[k] == '\n') ++k;
        lines_.push_back({std::string(text.substr(i, j - i)), std::string(text.substr(j, k - j))});
        i = k;
    }
}

std::string Ini::text() const {
    std::string r;
    for (const Line& l : lines_)
        r += l.text + l.eol;
    return r;
}

// Names come in file order, and a repeated header is listed again.
std::vector<std::string> Ini::sections() const {
    std::vector<std::string> r;
    std::string_view name;
    for (const Line& l : lines_)
        if (section_name(l.text, name)) r.emplace_back(name);
    return r;
}

// On failure end is left unset, so the result must be checked before either index is used.
bool Ini::find_section(std::string_view section, size_t& begin, size_t& end) const {
    std::string_view name;
    const std::string_view want = trim(section);
    for (begin = 0; begin < lines_.size(); ++begin)
        if (section_name(lines_[begin].text, name) && same(name, want)) break;
    if (begin == lines_.size()) return false;
    // The section stops at any next header, even one of the same name, so entries under a repeated
    // header are not seen by the lookups.
    for (end = begin + 1; end < lines_.size(); ++end)
        if (section_name(lines_[end].text, name)) break;
    return true;
}

std::optional<std::vector<std::string>> Ini::keys(std::string_view section) const {
    size_t b, e;
    if (!find_section(section, b, e)) return std::nullopt;
    std::vector<std::string> r;
    std::string_view k, v;
    for (size_t i = b + 1; i < e; ++i)
        if (key_value(lines_[i].text, k, v)) r.emplace_back(k);
    return r;
}

// The first matching key wins. "key=" gives an empty string, which differs from the nullopt of a
// missing key.
std::optional<std::string> Ini::get(std::string_view section, std::string_view key) const {
    size_t b, e;
    if (!find_section(section, b, e)) return std::nullopt;
    std::string_view k, v;
    const std::string_view want = trim(key);
    for (size_t i = b + 1; i < e; ++i)
        if (key_value(lines_[i].text, k, v) && same(k, want)) return std::string(v);
    return std::nullopt;
}

// Replaces the first matching entry, adds the key to an existing section, or appends a new
// section. Names are trimmed; the value is written as given.
void Ini::set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view sec = trim(section), want = trim(key);
    size_t b, e;
    if (!find_section(sec, b, e)) {
        // A new section goes at the end, after a blank line when the file has text.
        if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = "\r\n";
        if (!lines_.empty() && !trim(lines_.back().text).empty()) lines_.push_back({"", "\r\n"});
        lines_.push_back({"[" + std::string(sec) + "]", "\r\n"});
        lines_.push_back({std::string(want) + "=" + std::string(value), "\r\n"});
        return;
    }
    std::string_view k, v;
    size_t last = b; // the section's last entry: a new key goes right after it
    for (size_t i = b + 1; i < e; ++i) {
        if (!key_value(lines_[i].text, k, v)) continue;
        if (same(k, want)) {
            // The key keeps its spelling in the file, but blanks around it and the equals sign go:
            // " Width = 5" set to 7 becomes "Width=7". The line end is kept.
            lines_[i].text = std::string(k) + "=" + std::string(value);
            return;
        }
        // Comments and blank lines do not move this mark, so a new key lands above the blank line
        // that separates the next section.
        last = i;
    }
    // A last line without a line end would otherwise run together with the new entry.
    if (lines_[last].eol.empty()) lines_[last].eol = "\r\n";
    lines_.insert(lines_.begin() + long(last) + 1,
                  {std::string(want) + "=" + std::string(value), "\r\n"});
}

// Removes the first match only, together with its line end. The loop must stop there, as the erase
// shifts the lines and makes the end index stale.
void Ini::erase_key(std::string_view section, std::string_view key) {
    size_t b, e;
    if (!find_section(section, b, e)) return;
    std::string_view k, v;
    const std::string_view want = trim(key);
    for (size_t i = b + 1; i < e; ++i)
        if (key_value(lines_[i].text, k, v) && same(k, want)) {
            lines_.erase(lines_.begin() + long(i));
            return;
        }
}

// Everything from the header up to the next header goes, comments and blank lines included.
void Ini::erase_section(std::string_view section) {
    size_t b, e;
    if (!find_section(section, b, e)) return;
    lines_.erase(lines_.begin() + long(b), lines_.begin() + long(e));
}

int fill_list(const std::vector<std::string>& names, char* out, int size) {
    if (!out || size <= 0) return 0;
    // Starts at 1 for the zero that ends the list. "AB" and "C" need 3 + 2 + 1 = 6 bytes, and a
    // buffer of 6 returns 5.
    size_t need = 1;
    for (const auto& n : names)
        need += n.size() + 1;
    if (need <= size_t(size)) {
        size_t pos = 0;
        for (const auto& n : names) {
            std::memcpy(out + pos, n.data(), n.size());
            pos += n.size();
            out[pos++] = 0;
        }
        out[pos] = 0;
        // With no names the loop wrote nothing, so a second zero is added for readers that look
        // for a pair.
        if (names.empty() && size >= 2) out[1] = 0;
        return int(pos);
    }
    // Too small: as much as fits, the last name cut, two zeros at the end.
    if (size < 2) {
        out[0] = 0;
        return 0;
    }
    size_t pos = 0;
    // Two bytes are held back for the closing zeros. With "AB" and "C" in 5 bytes, room is 3: A, B
    // and a zero are stored, two zeros follow, and 3 is returned. This path is taken only when the
    // names overfill the buffer, so room is always filled before the zeros are written.
    const size_t room = size_t(size) - 2;
    for (const auto& n : names) {
        for (char c : n) {
            if (pos == room) break;
            out[pos++] = c;
        }
        if (pos == room) break;
        out[pos++] = 0;
        if (pos == room) break;
    }
    out[room] = 0;
    out[room + 1] = 0;
    return int(room);
}

// Always ends the text with a zero; a size of 1 stores just that zero and returns 0.
int fill_string(std::string_view value, char* out, int size) {
    if (!out || size <= 0) return 0;
    const size_t n = value.size() < size_t(size - 1) ? value.size() : size_t(size - 1);
    std::memcpy(out, value.data(), n);
    out[n] = 0;
    return int(n);
}

unsigned to_uint(std::string_view v) {
    v = trim(v);
    bool neg = false;
    if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
        neg = v[0] == '-';
        v.remove_prefix(1);
    }
    uint32_t r = 0;
    for (char c : v) {
        if (c < '0' || c > '9') break;
        // Masking at each digit keeps the sum from overflowing however long the number is: 65537
        // gives 1.
        r = (r * 10 + uint32_t(c - '0')) & 0xFFFF;
    }
    // A negative number becomes its 16-bit complement: "-1" gives 65535. The last mask turns "-0"
    // from 0x10000 back into 0.
    return (neg ? 0x10000 - r : r) & 0xFFFF;
}

} // namespace kestro::profile

using namespace kestro;

namespace {

// A bare file name lives in the Windows directory, as the classic functions look for it.
std::string profile_path(LPCSTR file) {
    std::string name = file ? file : "";
    // Any separator or colon counts as a path: "A.INI" becomes "C:\WINDOWS\A.INI", while
    // "SUB\A.INI" is left alone.
    if (name.find_first_of("\\/:") == std::string::npos) name = "C:\\WINDOWS\\" + name;
    return name;
}

// On failure ini is not changed, so callers that pass a new object can go on with an empty one.
bool read_ini(LPCSTR file, profile::Ini& ini) {
    std::string host;
    if (dos_to_host(profile_path(file), host) != 0) return false;
    // Binary mode keeps the line ends as they are, which the line model depends on.
    std::ifstream in(host, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    ini = profile::Ini(s.str());
    return true;
}

// The new text goes to a temporary file beside the old one, is flushed, and then replaces it,
// so a crash leaves either the old file or the new one.
bool write_ini(LPCSTR file, const profile::Ini& ini) {
    std::string host;
    if (dos_to_host(profile_path(file), host, true) != 0) return false;
    struct stat st {};
    mode_t mode = 0666;
    if (::stat(host.c_str(), &st) == 0) {
        // A rename needs write permission on the directory, not on the file, so a read-only file
        // has to be refused here. Anything but a regular file is refused too.
        if (!S_ISREG(st.st_mode) || ::access(host.c_str(), W_OK) != 0) return false;
        mode = st.st_mode & 07777;
    }
    note_file_write();
    // The same directory means the same file system, which rename requires. mkstemp replaces the X
    // characters in this string, so it then holds the real name.
    std::string tmp = host + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    const std::string text = ini.text();
    size_t put = 0;
    bool ok = true;
    // write may store only part of the text or be interrupted by a signal; both cases continue
    // from the bytes already stored.
    while (ok && put < text.size()) {
        const ssize_t n = ::write(fd, text.data() + put, text.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            put += size_t(n);
    }
    // mkstemp creates the file with owner-only access, so the mode is set here. The flush must
    // come before the rename, or the name could point to data not yet on disk.
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // close stands first so that it runs even after an earlier failure, and its own error also
    // counts.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(tmp.c_str(), host.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

// Null counts as having no break, so the null key and value that ask for erasing get through.
bool has_line_break(LPCSTR s) {
    return s && std::strpbrk(s, "\r\n");
}

} // namespace

// A null section lists the sections, a null key lists the keys, and otherwise one value is
// fetched. A file that cannot be read acts as an empty one, and def is used only for a single
// value.
int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, int size,
                            LPCSTR file) {
    if (!out || size <= 0) return 0;
    profile::Ini ini;
    const bool exists = read_ini(file, ini);
    if (!section)
        return profile::fill_list(exists ? ini.sections() : std::vector<std::string>{}, out, size);
    if (!key) {
        auto keys = exists ? ini.keys(section) : std::nullopt;
        return profile::fill_list(keys ? *keys : std::vector<std::string>{}, out, size);
    }
    auto v = exists ? ini.get(section, key) : std::nullopt;
    return profile::fill_string(v ? std::string_view(*v) : std::string_view(def ? def : ""), out,
                                size);
}

// Text from the file is reduced to 16 bits by to_uint; the default is returned without that
// reduction.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int def, LPCSTR file) {
    profile::Ini ini;
    if (!section || !key || !read_ini(file, ini)) return UINT(def);
    auto v = ini.get(section, key);
    return v ? UINT(profile::to_uint(*v)) : UINT(def);
}

// A null key erases the section and a null value erases the key; otherwise the entry is set, which
// also creates a file that does not exist yet.
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (!section) return key == nullptr && value == nullptr; // all NULL: a flush, nothing to do
    // A line break would write other sections or keys than the caller named.
    if (has_line_break(section) || has_line_break(key) || has_line_break(value)) return FALSE;
    // A closing bracket in a section or an equals sign in a key would cut the name short when read
    // back, and key_value does not accept an empty key.
    if (std::strchr(section, ']') || (key && (std::strchr(key, '=') || !*key))) return FALSE;
    profile::Ini ini;
    const bool exists = read_ini(file, ini);
    if (!key) {
        // Erasing from a file that could not be read succeeds without creating one.
        if (!exists) return TRUE;
        ini.erase_section(section);
    } else if (!value) {
        if (!exists) return TRUE;
        ini.erase_key(section, key);
    } else {
        ini.set(section, key, value);
    }
    return write_ini(file, ini);
}

// WIN.INI has no separator, so profile_path places it in C:\WINDOWS; the two functions below rely
// on the same rule.
int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, int size) {
    return GetPrivateProfileString(section, key, def, out, size, "WIN.INI");
}

UINT GetProfileInt(LPCSTR section, LPCSTR key, int def) {
    return GetPrivateProfileInt(section, key, def, "WIN.INI");
}

BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
    return WritePrivateProfileString(section, key, value, "WIN.INI");
}
