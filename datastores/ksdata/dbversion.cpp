// The schema version stamp: a 16-bit word between the dBASE header and the first row, hidden
// from the kit by a header length 2 larger than the kit wrote.
#include "ksdata.h"

#include "kernel.h"

namespace {

BYTE g_header[32]; // shared header buffer

// Reads and checks the file header; leaves the file at offset 0.
bool read_header(HFILE file) {
    if (_lread(file, g_header, sizeof g_header) != sizeof g_header) return false;
    if (g_header[0] != 0x03 && g_header[0] != 0x83) return false;
    return _llseek(file, 0, 0) == 0;
}

WORD header_length() {
    return WORD(g_header[8] | g_header[9] << 8);
}

class StampFile {
  public:
    explicit StampFile(LPCSTR path) : file_(path ? _lopen(path, READ_WRITE) : HFILE_ERROR) {}
    ~StampFile() {
        if (ok()) _lclose(file_);
    }
    StampFile(const StampFile&) = delete;
    StampFile& operator=(const StampFile&) = delete;
    bool ok() const { return file_ != HFILE_ERROR; }
    HFILE get() const { return file_; }

  private:
    HFILE file_;
};

} // namespace

EXPORT int16_t DSETDATABASEVERSION(LPCSTR path, WORD version) {
    StampFile file(path);
    if (!file.ok() || !read_header(file.get())) return 1;
    const WORD old_length = header_length();
    const WORD new_length = WORD(old_length + 2);
    g_header[8] = BYTE(new_length);
    g_header[9] = BYTE(new_length >> 8);
    if (_lwrite(file.get(), g_header, sizeof g_header) != sizeof g_header) return 1;
    if (_llseek(file.get(), old_length, 0) != old_length) return 1;
    const BYTE tail[3] = {BYTE(version), BYTE(version >> 8), 0x1A};
    if (_lwrite(file.get(), tail, sizeof tail) != sizeof tail) return 1;
    return 0;
}

EXPORT int16_t DCHECKDATABASEVERSION(LPCSTR path, WORD version) {
    StampFile file(path);
    if (!file.ok() || !read_header(file.get())) return 1;
    const WORD length = header_length();
    if (length < 2 || _llseek(file.get(), length - 2, 0) != length - 2) return 1;
    BYTE stamp[2];
    if (_lread(file.get(), stamp, sizeof stamp) != sizeof stamp) return 1;
    const WORD stored = WORD(stamp[0] | stamp[1] << 8);
    return stored == version ? 0 : int16_t(stored);
}
