/*
 * Converts dialog templates between their packed byte form and DialogTemplate, in both directions.
 * parse_template draws each field through a Reader whose ok flag stays false after the first short
 * read, so most fields need no check and the verdict falls at the end. build_template pushes the
 * same fields in the same order through a Writer. That order is the format, so a change on one
 * side needs its match on the other. Both directions share the table of predefined class names.
 */
#include "kestro/dlgtemplate.h"

#include <strings.h>

namespace kestro::dlg {
namespace {

// The position is part of the format: entry i is stored as the byte 0x80 + i, from BUTTON at 0x80
// to COMBOBOX at 0x85.
const char* const kPredefined[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};

struct Reader {
    const uint8_t* p;
    size_t n, at = 0;
    bool ok = true;

    // Failure sticks, and later reads then give zeros or empty strings. The subtraction cannot
    // wrap, because at moves forward only after a successful check.
    bool need(size_t k) {
        if (!ok || n - at < k) ok = false;
        return ok;
    }
    uint8_t byte() { return need(1) ? p[at++] : 0; }
    WORD word() {
        if (!need(2)) return 0;
        WORD w = WORD(p[at] | (p[at + 1] << 8));
        at += 2;
        return w;
    }
    DWORD dword() {
        DWORD lo = word();
        return lo | (DWORD(word()) << 16);
    }
    std::string str() {
        std::string s;
        while (need(1)) {
            char c = char(p[at++]);
            if (!c) return s;
            s += c;
        }
        return s;
    }
    // The byte 0xFF announces a number in the next word; anything else starts a null-terminated
    // string, which may be empty.
    NameOrId name_or_id() {
        NameOrId r;
        if (need(1) && p[at] == 0xFF) {
            ++at;
            r.id = word();
        } else {
            r.name = str();
        }
        return r;
    }
};

struct Writer {
    std::vector<uint8_t> out;
    void byte(uint8_t b) { out.push_back(b); }
    void word(WORD w) {
        out.push_back(uint8_t(w));
        out.push_back(uint8_t(w >> 8));
    }
    void dword(DWORD d) {
        word(WORD(d));
        word(WORD(d >> 16));
    }
    void str(const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    void name_or_id(const NameOrId& n) {
        if (n.id) {
            byte(0xFF);
            word(*n.id);
        } else {
            str(n.name);
        }
    }
};

} // namespace

std::optional<DialogTemplate> parse_template(const uint8_t* data, size_t size) {
    if (!data) return std::nullopt;
    Reader r{data, size};
    DialogTemplate t;
    t.style = r.dword();
    int count = r.byte();
    t.x = int16_t(r.word());
    t.y = int16_t(r.word());
    t.cx = int16_t(r.word());
    t.cy = int16_t(r.word());
    t.menu = r.name_or_id();
    t.cls = r.str();
    t.caption = r.str();
    if (t.style & DS_SETFONT) {
        t.point_size = r.word();
        t.face = r.str();
    }
    // Testing ok here stops at the first damaged item instead of adding empty ones up to the
    // count.
    for (int i = 0; i < count && r.ok; ++i) {
        ItemTemplate it;
        it.x = int16_t(r.word());
        it.y = int16_t(r.word());
        it.cx = int16_t(r.word());
        it.cy = int16_t(r.word());
        it.id = r.word();
        it.style = r.dword();
        // A high bit marks a one-byte predefined class, so a class name cannot begin with such a
        // character.
        if (r.need(1) && (data[r.at] & 0x80)) {
            uint8_t c = r.byte();
            if (c < 0x80 || c > 0x85) return std::nullopt;
            it.cls = kPredefined[c - 0x80];
        } else {
            it.cls = r.str();
        }
        it.text = r.name_or_id();
        size_t extra = r.byte();
        if (r.need(extra)) {
            it.extra.assign(data + r.at, data + r.at + extra);
            r.at += extra;
        }
        t.items.push_back(std::move(it));
    }
    if (!r.ok) return std::nullopt;
    return t;
}

std::vector<uint8_t> build_template(const DialogTemplate& t) {
    Writer w;
    DWORD style = t.style;
    // The parser reads the font fields only under DS_SETFONT, so the flag is set whenever a face
    // or size is given.
    if (!t.face.empty() || t.point_size) style |= DS_SETFONT;
    w.dword(style);
    // The count is one byte, so a template can hold at most 255 items. The same limit applies to
    // each item's extra bytes.
    w.byte(uint8_t(t.items.size()));
    w.word(WORD(t.x));
    w.word(WORD(t.y));
    w.word(WORD(t.cx));
    w.word(WORD(t.cy));
    w.name_or_id(t.menu);
    w.str(t.cls);
    w.str(t.caption);
    if (style & DS_SETFONT) {
        w.word(t.point_size);
        w.str(t.face);
    }
    for (const ItemTemplate& it : t.items) {
        w.word(WORD(it.x));
        w.word(WORD(it.y));
        w.word(WORD(it.cx));
        w.word(WORD(it.cy));
        w.word(it.id);
        w.dword(it.style);
        int pre = -1;
        // Case is ignored, so "button" is also written as 0x80.
        for (int i = 0; i < 6; ++i)
            if (strcasecmp(it.cls.c_str(), kPredefined[i]) == 0) pre = i;
        if (pre >= 0)
            w.byte(uint8_t(0x80 + pre));
        else
            w.str(it.cls);
        w.name_or_id(it.text);
        w.byte(uint8_t(it.extra.size()));
        w.out.insert(w.out.end(), it.extra.begin(), it.extra.end());
    }
    return w.out;
}

} // namespace kestro::dlg
