// Control file records as bytes: every field at its offset, little-endian.
#include "cas.h"

#include <cstring>

namespace kestro::cas {
namespace {

// Turns control headers and file records into packed bytes and back, one field at a time, so
// struct padding and host byte order do not matter. Writer and Reader step a raw pointer without a
// bounds check, so the caller must pass a buffer of full record size. The order and width of the
// calls are the layout: each decode function has to mirror its encode function exactly.
struct Writer {
    BYTE* p;
    void u8(BYTE v) { *p++ = v; }
    void u16(uint16_t v) {
        u8(BYTE(v));
        u8(BYTE(v >> 8));
    }
    void u32(uint32_t v) {
        // The low half goes first: 0x12345678 is stored as 78 56 34 12.
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void bytes(const void* src, size_t n) {
        std::memcpy(p, src, n);
        p += n;
    }
};

struct Reader {
    const BYTE* p;
    BYTE u8() { return *p++; }
    uint16_t u16() {
        // Read in its own statement because C++ does not fix which operand of | is evaluated
        // first.
        uint16_t v = u8();
        return uint16_t(v | u8() << 8);
    }
    uint32_t u32() {
        uint32_t v = u16();
        return v | uint32_t(u16()) << 16;
    }
    void bytes(void* dst, size_t n) {
        std::memcpy(dst, p, n);
        p += n;
    }
};

} // namespace

void encode_header(const CasControlHeader& h, BYTE* out) {
    Writer w{out};
    w.u8(h.event_type);
    w.u8(h.transfer_type);
    // The signed status travels as its 16-bit pattern: -1 is stored as FF FF, and the int16_t cast
    // in decode_header gives -1 again.
    w.u16(uint16_t(h.event_status));
    w.u16(h.event_time);
    w.u16(h.event_date);
    w.u16(h.file_count);
    w.u16(h.file_offset);
    w.bytes(h.phone, sizeof h.phone);
    w.bytes(h.app_tag, sizeof h.app_tag);
    w.u8(h.reserved1);
    w.u8(h.connect_seconds);
    w.u8(h.connect_minutes);
    w.u8(h.connect_hours);
    w.u32(h.total_pages);
    w.u32(h.pages_done);
    w.u16(h.files_done);
    w.u8(h.cover_flag);
    w.u16(h.errors);
    w.bytes(h.reserved2, sizeof h.reserved2);
    w.u8(h.flag217);
    w.bytes(h.remote_csid, sizeof h.remote_csid);
    w.bytes(h.dest_name, sizeof h.dest_name);
    w.bytes(h.sender_name, sizeof h.sender_name);
    w.bytes(h.logo, sizeof h.logo);
}

// Text fields are copied as they stand, so a full one may have no closing zero.
CasControlHeader decode_header(const BYTE* in) {
    CasControlHeader h{};
    Reader r{in};
    h.event_type = r.u8();
    h.transfer_type = r.u8();
    h.event_status = int16_t(r.u16());
    h.event_time = r.u16();
    h.event_date = r.u16();
    h.file_count = r.u16();
    h.file_offset = r.u16();
    r.bytes(h.phone, sizeof h.phone);
    r.bytes(h.app_tag, sizeof h.app_tag);
    h.reserved1 = r.u8();
    h.connect_seconds = r.u8();
    h.connect_minutes = r.u8();
    h.connect_hours = r.u8();
    h.total_pages = r.u32();
    h.pages_done = r.u32();
    h.files_done = r.u16();
    h.cover_flag = r.u8();
    h.errors = r.u16();
    r.bytes(h.reserved2, sizeof h.reserved2);
    h.flag217 = r.u8();
    r.bytes(h.remote_csid, sizeof h.remote_csid);
    r.bytes(h.dest_name, sizeof h.dest_name);
    r.bytes(h.sender_name, sizeof h.sender_name);
    r.bytes(h.logo, sizeof h.logo);
    return h;
}

// The path takes its full fixed width whatever its length, which keeps the fields after it at
// constant offsets.
void encode_file_record(const CasFileRecord& f, BYTE* out) {
    Writer w{out};
    w.u8(f.file_type);
    w.u8(f.text_size);
    w.u8(f.status);
    w.u32(f.bytes_done);
    w.u32(f.file_size);
    w.u16(f.pages_done);
    w.u16(f.pages);
    w.bytes(f.path, sizeof f.path);
    w.u8(f.increments);
    w.u8(f.page_length);
    w.bytes(f.reserved, sizeof f.reserved);
}

// Nothing here checks that path holds a closing zero; CASSUBMITTASK looks for one before using it.
CasFileRecord decode_file_record(const BYTE* in) {
    CasFileRecord f{};
    Reader r{in};
    f.file_type = r.u8();
    f.text_size = r.u8();
    f.status = r.u8();
    f.bytes_done = r.u32();
    f.file_size = r.u32();
    f.pages_done = r.u16();
    f.pages = r.u16();
    r.bytes(f.path, sizeof f.path);
    f.increments = r.u8();
    f.page_length = r.u8();
    r.bytes(f.reserved, sizeof f.reserved);
    return f;
}

} // namespace kestro::cas
