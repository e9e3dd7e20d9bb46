#include "folderfile.h"

#include <cstring>

#include "journal.h"
#include "kernel.h"

namespace ksdesk {

namespace {

constexpr WORD kNewClass = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
constexpr WORD kSchema = 1;
constexpr size_t kMaxClassName = 64;

void put16(std::string& out, WORD v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
void put32(std::string& out, DWORD v) {
    put16(out, WORD(v));
    put16(out, WORD(v >> 16));
}
void put_string(std::string& out, std::string_view s) {
    if (s.size() < 255) {
        out.push_back(char(s.size()));
    } else {
        out.push_back(char(0xFF));
        put16(out, WORD(s.size()));
    }
    out.append(s);
}

struct Reader {
    std::string_view in;
    size_t pos = 0;
    bool ok = true;
    bool take(void* dst, size_t n) {
        if (!ok || in.size() - pos < n) return ok = false;
        std::memcpy(dst, in.data() + pos, n);
        pos += n;
        return true;
    }
    WORD u16() {
        BYTE b[2] = {};
        take(b, 2);
        return WORD(b[0] | b[1] << 8);
    }
    DWORD u32() {
        WORD lo = u16();
        return lo | DWORD(u16()) << 16;
    }
    std::string str() {
        BYTE n = 0;
        take(&n, 1);
        size_t len = n;
        if (n == 0xFF) len = u16();
        if (!ok || in.size() - pos < len) {
            ok = false;
            return {};
        }
        std::string s(in.substr(pos, len));
        pos += len;
        return s;
    }
    bool done() const { return ok && pos == in.size(); }
};

} // namespace

std::string encode_folder(const std::vector<FaxItem>& items, bool special) {
    std::string out;
    put16(out, WORD(items.size()));
    bool first = true;
    for (const auto& item : items) {
        put16(out, WORD(item.label));
        if (first) {
            std::string_view name = special ? "CFaxX" : "CFax";
            put16(out, kNewClass);
            put16(out, kSchema);
            put16(out, WORD(name.size()));
            out.append(name);
            first = false;
        } else {
            put16(out, WORD(kClassTag | 1));
        }
        put32(out, item.label);
        if (special) put_string(out, item.caption);
    }
    return out;
}

std::optional<std::vector<FaxItem>> decode_folder(std::string_view bytes) {
    Reader r{bytes};
    WORD n = r.u16();
    // Classes and objects share one numbering from 1, in the order read.
    std::vector<int> kinds{-1}; // index -> 0 CFax class, 1 CFaxX class, 2 object
    std::vector<FaxItem> items;
    for (WORD i = 0; i < n && r.ok; ++i) {
        WORD key = r.u16();
        WORD tag = r.u16();
        int cls = -1;
        if (tag == kNewClass) {
            WORD schema = r.u16();
            WORD len = r.u16();
            if (!r.ok || len >= kMaxClassName) return std::nullopt;
            std::string name(len, '\0');
            if (!r.take(name.data(), len)) return std::nullopt;
            if (name == "CFax")
                cls = 0;
            else if (name == "CFaxX")
                cls = 1;
            else
                return std::nullopt;
            if (schema != kSchema) return std::nullopt;
            kinds.push_back(cls);
        } else if (tag == 0) {
            continue; // an empty item
        } else if (tag & kClassTag) {
            size_t index = tag & ~kClassTag;
            if (index >= kinds.size() || kinds[index] > 1) return std::nullopt;
            cls = kinds[index];
        } else {
            // A second reference to an object read before: one fax under two keys.
            return std::nullopt;
        }
        FaxItem item;
        item.label = r.u32();
        if (cls == 1) item.caption = r.str();
        if (!r.ok || WORD(item.label) != key) return std::nullopt;
        kinds.push_back(2);
        items.push_back(std::move(item));
    }
    if (!r.done()) return std::nullopt;
    return items;
}

std::string encode_folder_map(const FolderList::Entries& entries) {
    std::string out;
    put16(out, WORD(entries.size()));
    for (const auto& [title, base] : entries) {
        put_string(out, title);
        put_string(out, base);
    }
    return out;
}

std::optional<FolderList::Entries> decode_folder_map(std::string_view bytes) {
    Reader r{bytes};
    WORD n = r.u16();
    FolderList::Entries out;
    for (WORD i = 0; i < n && r.ok; ++i) {
        std::string title = r.str();
        std::string base = r.str();
        out.emplace_back(std::move(title), std::move(base));
    }
    if (!r.done()) return std::nullopt;
    return out;
}

FileRead read_folder_file(const std::string& dos_path, std::vector<FaxItem>& out) {
    auto bytes = read_small_file(dos_path);
    if (!bytes) return FileRead::missing;
    auto items = decode_folder(*bytes);
    if (!items) return FileRead::bad;
    out = std::move(*items);
    return FileRead::ok;
}

bool write_folder_file(const std::string& dos_path, const FaxMap& faxes, bool special) {
    return replace_small_file(dos_path, encode_folder(faxes.items(), special));
}

} // namespace ksdesk
