// The page cache: uncompressed rows of edited or turned pages in a scratch file, so that a page
// left and shown again comes back as it was and Save can write it. The file lives in a private
// directory of its own that goes with the cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::viewer {

class PageCache {
  public:
    static constexpr const char* kFileName = "tmpfile9.tmp";
    static constexpr unsigned kHeaderSize = 2048;

    PageCache() = default;
    ~PageCache() { close(); }
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;
    // A moved cache owns the file; the one moved from is closed.
    PageCache& operator=(PageCache&& o) noexcept;

    // Makes a private directory (mode 0700) under base (the system's temporary directory when
    // empty) with the scratch file and its header. False when either cannot be made.
    bool create(unsigned pages, const std::string& base = "");
    // Closes and deletes the file and its directory.
    void close();
    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // write: 0, or -1 when the page is refused; read: the bytes stored, or -1 when the page is
    // refused, was never written or cannot be reached.
    int64_t begin(unsigned page, unsigned width, unsigned height, bool write);
    void end() { current_ = 0; }
    // Whole rows only: bytes read (0 on a short read or when not one row fits).
    uint32_t read(void* buffer, uint32_t size);
    // Bytes written, or 0 on a short write.
    uint32_t write(const void* buffer, uint32_t count);

    // Removes the directories that crashed viewers left behind under base.
    static void remove_stale(const std::string& base = "");

  private:
    struct Entry {
        uint32_t width = 0, height = 0, bytes = 0;
        uint64_t offset = 0;
    };
    unsigned row_length() const;

    int fd_ = -1;
    std::string dir_, path_;
    std::vector<Entry> pages_; // page n at n - 1
    unsigned current_ = 0, rows_done_ = 0;
};

} // namespace kestro::viewer
