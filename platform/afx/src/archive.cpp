// Archives: values, strings, counts and objects with class records and back-references.
#include "kestro/afx.h"

#include <cstring>
#include <memory>

// Moves data between memory and a CFile through one buffer, in a direction fixed at construction.
// When loading, the bytes from pos_ to end_ are read but not yet consumed; when storing, the bytes
// below pos_ wait to be written. The typed operators, strings and counts all end in Read or Write.
// Objects depend on both sides numbering classes and objects in the same order, through
// next_index_ and stored_ when writing and the position in loaded_ when reading. A storing caller
// that must learn of a failed last write calls Close, because the destructor drops the exception.
CArchive::CArchive(CFile* file, UINT mode, int buffer_size)
    : file_(file), loading_((mode & load) != 0),
      no_flush_on_delete_((mode & bNoFlushOnDelete) != 0),
      buf_(size_t(buffer_size < 128 ? 128 : buffer_size)) {
    // An empty entry takes index 0, so the first class read gets index 1.
    loaded_.push_back({nullptr, nullptr});
}

CArchive::~CArchive() {
    if (closed_) return;
    if (!loading_ && !no_flush_on_delete_) {
        try {
            flush_buffer();
        } catch (CException&) {
        }
    }
}

void CArchive::fail(int cause) const {
    throw CArchiveException(cause);
}

// Moves the unread bytes to the front, then reads until need bytes are there or the file gives
// none. It may stop short, so the caller checks pos_ against end_ again.
void CArchive::fill(UINT need) {
    if (end_ - pos_ >= need) return;
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (end_ < need) {
        UINT got = file_->Read(buf_.data() + end_, UINT(buf_.size() - end_));
        if (got == 0) break;
        end_ += got;
    }
}

UINT CArchive::Read(void* buffer, UINT count) {
    if (!loading_) fail(CArchiveException::writeOnly);
    auto* out = static_cast<BYTE*>(buffer);
    UINT done = 0;
    while (done < count) {
        if (pos_ == end_) {
            fill(1);
            if (pos_ == end_) break;
        }
        UINT n = UINT(std::min<size_t>(end_ - pos_, count - done));
        std::memcpy(out + done, buf_.data() + pos_, n);
        pos_ += n;
        done += n;
    }
    return done;
}

void CArchive::ReadExact(void* buffer, UINT count) {
    if (Read(buffer, count) != count) fail(CArchiveException::endOfFile);
}

void CArchive::flush_buffer() {
    if (loading_ || pos_ == 0) return;
    size_t n = pos_;
    // Reset before the write: if Write throws, a later flush or the destructor does not send the
    // same bytes again.
    pos_ = 0;
    file_->Write(buf_.data(), UINT(n));
}

void CArchive::Write(const void* buffer, UINT count) {
    if (loading_) fail(CArchiveException::readOnly);
    const auto* in = static_cast<const BYTE*>(buffer);
    while (count > 0) {
        // A full buffer is flushed only when more bytes follow. With an empty 128-byte buffer, 300
        // bytes are copied as 128, 128 and 44, with two flushes between them.
        if (pos_ == buf_.size()) flush_buffer();
        UINT n = UINT(std::min<size_t>(buf_.size() - pos_, count));
        std::memcpy(buf_.data() + pos_, in, n);
        pos_ += n;
        in += n;
        count -= n;
    }
}

void CArchive::Flush() {
    if (!loading_) flush_buffer();
}

void CArchive::Close() {
    if (closed_) return;
    if (!loading_) flush_buffer();
    closed_ = true;
}

void CArchive::Abort() {
    pos_ = end_ = 0;
    closed_ = true;
}

DWORD CArchive::BytesLeft() const {
    if (!loading_) return 0;
    // The file position is already past the buffered bytes. With 1000 bytes in the file, 512
    // buffered and 100 of them consumed, 488 + 412 = 900 are left.
    DWORD in_file = file_->GetLength() - file_->GetPosition();
    return in_file + DWORD(end_ - pos_);
}

namespace {
// Writes the low byte first whatever the byte order of the machine: the WORD 0x1234 becomes 34 12.
template <class T> void put_le(CArchive& ar, T v) {
    BYTE b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        b[i] = BYTE(uint64_t(v) >> (8 * i));
    ar.Write(b, sizeof b);
}
template <class T> T get_le(CArchive& ar) {
    BYTE b[sizeof(T)];
    ar.ReadExact(b, sizeof b);
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= uint64_t(b[i]) << (8 * i);
    return T(v);
}
} // namespace

CArchive& CArchive::operator<<(BYTE v) {
    Write(&v, 1);
    return *this;
}
CArchive& CArchive::operator<<(WORD v) {
    put_le(*this, v);
    return *this;
}
CArchive& CArchive::operator<<(int16_t v) {
    put_le(*this, uint16_t(v));
    return *this;
}
CArchive& CArchive::operator<<(LONG v) {
    put_le(*this, uint32_t(v));
    return *this;
}
CArchive& CArchive::operator<<(DWORD v) {
    put_le(*this, v);
    return *this;
}
CArchive& CArchive::operator<<(const CString& s) {
    WriteString(s);
    return *this;
}
CArchive& CArchive::operator>>(BYTE& v) {
    ReadExact(&v, 1);
    return *this;
}
CArchive& CArchive::operator>>(WORD& v) {
    v = get_le<uint16_t>(*this);
    return *this;
}
CArchive& CArchive::operator>>(int16_t& v) {
    v = int16_t(get_le<uint16_t>(*this));
    return *this;
}
CArchive& CArchive::operator>>(LONG& v) {
    v = LONG(get_le<uint32_t>(*this));
    return *this;
}
CArchive& CArchive::operator>>(DWORD& v) {
    v = get_le<uint32_t>(*this);
    return *this;
}
CArchive& CArchive::operator>>(CString& s) {
    s = ReadString();
    return *this;
}

// Lengths below 255 take one byte; longer ones take the marker 0xFF and a WORD, so 300 is written
// as FF 2C 01. A length above 0xFFFE fails before anything is written.
void CArchive::WriteString(const CString& s) {
    const size_t n = size_t(s.GetLength());
    if (n > 0xFFFE) fail(CArchiveException::generic);
    if (n < 255) {
        *this << BYTE(n);
    } else {
        *this << BYTE(0xFF) << WORD(n);
    }
    Write(s.c_str(), UINT(n));
}

CString CArchive::ReadString() {
    BYTE b;
    *this >> b;
    UINT n = b;
    if (b == 0xFF) {
        WORD w;
        *this >> w;
        n = w;
    }
    // Checked before the string is allocated, so a length beyond the remaining data fails at once.
    if (n > BytesLeft()) fail(CArchiveException::endOfFile);
    std::string s(n, '\0');
    ReadExact(s.data(), n);
    return CString(std::move(s));
}

// 0xFFFF marks a DWORD that follows, so 65534 takes two bytes and 65535 takes six.
void CArchive::WriteCount(DWORD n) {
    if (n < 0xFFFF) {
        *this << WORD(n);
    } else {
        *this << WORD(0xFFFF) << n;
    }
}

DWORD CArchive::ReadCount(UINT min_item_bytes) {
    WORD w;
    *this >> w;
    DWORD n = w;
    if (w == 0xFFFF) *this >> n;
    // Refuses a count whose items could not fit in the remaining data. The product is taken in 64
    // bits because it can exceed a DWORD; a min_item_bytes of 0 turns the check off.
    if (min_item_bytes && uint64_t(n) * min_item_bytes > BytesLeft())
        fail(CArchiveException::badIndex);
    return n;
}

void CArchive::WriteObject(const CObject* obj) {
    if (!obj) {
        *this << WORD(wNullTag);
        return;
    }
    if (auto it = stored_.find(obj); it != stored_.end()) {
        *this << it->second;
        return;
    }
    const CRuntimeClass* cls = obj->GetRuntimeClass();
    if (cls->m_wSchema == 0xFFFF) fail(CArchiveException::badClass);
    // Numbers stay below 0x7FFF, so they fit the 15 bits that ReadObject keeps of a class tag.
    if (next_index_ >= 0x7FFF) fail(CArchiveException::badIndex);
    if (auto it = stored_.find(cls); it != stored_.end()) {
        *this << WORD(wClassTag | it->second);
    } else {
        const size_t len = std::strlen(cls->m_lpszClassName);
        if (len >= nMaxClassName) fail(CArchiveException::badClass);
        *this << WORD(wNewClassTag) << WORD(cls->m_wSchema) << WORD(len);
        Write(cls->m_lpszClassName, UINT(len));
        stored_[cls] = next_index_++;
        // Tested again because the class has just used a number and the object needs one more.
        if (next_index_ >= 0x7FFF) fail(CArchiveException::badIndex);
    }
    // Numbered before Serialize, so nested objects get later numbers, as in ReadObject, and a
    // reference back to this object does not recurse.
    stored_[obj] = next_index_++;
    const_cast<CObject*>(obj)->Serialize(*this);
}

// A new object belongs to the caller, while a back-reference returns a pointer that was handed out
// before; last_new_ tells the two apart. loaded_ keeps plain pointers, so loaded objects must live
// as long as later reads may refer to them. A null wanted accepts any class.
CObject* CArchive::ReadObject(const CRuntimeClass* wanted) {
    last_new_ = false;
    WORD tag;
    *this >> tag;
    if (tag == wNullTag) return nullptr;
    const CRuntimeClass* cls = nullptr;
    if (tag == wNewClassTag) {
        WORD schema, len;
        *this >> schema >> len;
        if (len >= nMaxClassName) fail(CArchiveException::badClass);
        char name[nMaxClassName];
        ReadExact(name, len);
        cls = CRuntimeClass::FromName(std::string_view(name, len));
        if (!cls) fail(CArchiveException::badClass);
        if (cls->m_wSchema != schema) fail(CArchiveException::badSchema);
        if (loaded_.size() >= 0x7FFF) fail(CArchiveException::badIndex);
        loaded_.push_back({cls, nullptr});
    } else if (tag & wClassTag) {
        const size_t index = tag & 0x7FFF;
        // The index must name a class entry. An entry with obj set is a finished object, and one
        // with neither pointer is index 0 or an object still being read.
        if (index == 0 || index >= loaded_.size() || loaded_[index].obj || !loaded_[index].cls)
            fail(CArchiveException::badIndex);
        cls = loaded_[index].cls;
    } else {
        // A back-reference: only to an object read completely before.
        if (tag >= loaded_.size() || !loaded_[tag].obj) fail(CArchiveException::badIndex);
        CObject* obj = loaded_[tag].obj;
        if (wanted && !obj->IsKindOf(wanted)) fail(CArchiveException::badClass);
        return obj;
    }
    if (wanted && !cls->IsDerivedFrom(wanted)) fail(CArchiveException::badClass);
    // Held here so that the object is deleted if Serialize throws.
    std::unique_ptr<CObject> obj(cls->CreateObject());
    if (!obj) fail(CArchiveException::badClass);
    if (loaded_.size() >= 0x7FFF) fail(CArchiveException::badIndex);
    // Numbered before its data is read; referable only once complete.
    const size_t index = loaded_.size();
    loaded_.push_back({nullptr, nullptr});
    obj->Serialize(*this);
    // Set by index, since nested reads may have grown loaded_ and moved its entries.
    loaded_[index] = {cls, obj.get()};
    // Set after Serialize, because nested ReadObject calls change the same flag.
    last_new_ = true;
    return obj.release();
}
