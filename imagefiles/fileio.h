// Helpers shared by the image file families: handle blocks, DOS file transfers, byte order.
#pragma once

#include "kernel.h"
#include "ksimgio.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ksimgio {

// Each family's block starts with its tag, so a handle of another family is refused.
enum BlockTag : uint32_t {
    kKsxTag = 0x4B53581A,
    kDcxTag = 0x4443581A,
    kPcxTag = 0x5043581A,
    kBmpTag = 0x424D501A,
    kTiffTag = 0x5449461A,
};

// Allocates a zero-initialised moveable block for a family's state.
template <class Block> HGLOBAL new_block() {
    HGLOBAL h = GlobalAlloc(GHND, sizeof(Block));
    if (!h) return 0;
    void* p = GlobalLock(h);
    if (!p) {
        GlobalFree(h);
        return 0;
    }
    auto* b = new (p) Block{};
    b->tag = Block::kTag;
    GlobalUnlock(h);
    return h;
}

// Locks a handle's block for the duration of one call.
template <class Block> class Locked {
  public:
    explicit Locked(HGLOBAL h) : h_(h) {
        if (!h || GlobalSize(h) < sizeof(Block)) return;
        auto* p = static_cast<Block*>(GlobalLock(h));
        if (p && p->tag != Block::kTag) {
            GlobalUnlock(h);
            p = nullptr;
        }
        p_ = p;
    }
    ~Locked() {
        if (p_) GlobalUnlock(h_);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    explicit operator bool() const { return p_ != nullptr; }
    Block* operator->() const { return p_; }
    Block& operator*() const { return *p_; }

  private:
    HGLOBAL h_;
    Block* p_ = nullptr;
};

// A temporary buffer from global memory, freed on scope exit.
class GlobalBuffer {
  public:
    explicit GlobalBuffer(DWORD size) {
        h_ = GlobalAlloc(GHND, size ? size : 1);
        if (h_) p_ = static_cast<BYTE*>(GlobalLock(h_));
    }
    ~GlobalBuffer() {
        if (h_) {
            if (p_) GlobalUnlock(h_);
            GlobalFree(h_);
        }
    }
    GlobalBuffer(const GlobalBuffer&) = delete;
    GlobalBuffer& operator=(const GlobalBuffer&) = delete;
    explicit operator bool() const { return p_ != nullptr; }
    BYTE* get() const { return p_; }

  private:
    HGLOBAL h_ = 0;
    BYTE* p_ = nullptr;
};

inline constexpr HFILE kNoFile = HFILE_ERROR;
inline constexpr LONG kMaxTransfer = 32768;

inline bool read_exact(HFILE f, void* buf, UINT n) {
    return _lread(f, buf, n) == n;
}
inline bool write_exact(HFILE f, const void* buf, UINT n) {
    return _lwrite(f, buf, n) == n;
}
inline bool seek_to(HFILE f, LONG pos) {
    return _llseek(f, pos, 0) == pos;
}
LONG file_size(HFILE f); // keeps the file position; -1 on failure

// Reads or writes count bytes in transfers of at most 32768; false on a short transfer.
bool read_all(HFILE f, BYTE* buf, LONG count);
bool write_all(HFILE f, const BYTE* buf, LONG count);

bool delete_file(LPCSTR name);
// Renames through DOS; 0 or the DOS error.
int rename_file(LPCSTR from, LPCSTR to);

// Copies a zero-terminated name into a fixed field, always terminated.
void copy_name(char* field, size_t size, LPCSTR name);

inline WORD get16(const BYTE* p) {
    return WORD(p[0] | (p[1] << 8));
}
inline DWORD get32(const BYTE* p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}
inline void put16(BYTE* p, unsigned v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
inline void put32(BYTE* p, DWORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

// Largest usable band: results are 16-bit signed byte counts.
inline WORD usable_band(WORD band_bytes) {
    return band_bytes > 32767 ? 32767 : band_bytes;
}

// ---- T.4 bands shared by the KSX and TIFF families ----

struct T4BandState {
    BYTE carry[2]; // decoder: state byte, pending bits; coder: free bits, pending byte
    WORD page_mode;
};

// Decodes whole 1728-pixel rows from the next `remaining` stored bytes at the file position.
// `page_start` marks the first read of the page; `close_last_line` adds an EOL after the
// stored bytes (for data that ends without one); `lsb_first` data is bit-reversed before
// decoding. Sets `consumed`; rows produced or -1.
int t4_read_band(HFILE f, DWORD remaining, bool page_start, bool close_last_line, bool lsb_first,
                 T4BandState& st, BYTE* band, int max_rows, DWORD& consumed);

// Codes the band's whole 216-byte rows and writes them; bytes written or -1.
LONG t4_write_band(HFILE f, const BYTE* band, WORD band_bytes, WORD min_bytes, T4BandState& st);

// Writes the coder's pending partial byte, if any; bytes written (0 or 1) or -1.
LONG t4_flush_pending(HFILE f, T4BandState& st);

// ---- Implode and explode between two open files ----
// Result: bytes written to `to`, or -1.
LONG dcl_transfer(HFILE from, HFILE to, DWORD from_count, bool implode);

} // namespace ksimgio
