// DOS files of the desktop, with create-for-write replacing the old file only once the new
// one is complete.
#include "kestro/afx.h"

#include <cstdio>

namespace {

// Wraps DOS file handles in CFile and turns system errors into CFileException. A file opened with
// modeCreate is written under a temporary name in the target's directory; Close commits it and
// then puts it in the target's place. Until then the old file keeps its content, and Abort, which
// the destructor runs on a file still open, deletes the temporary one. A writer must therefore
// call Close for its data to be kept. Open reports failure by its result and the optional error
// object, while reading, writing and seeking throw.
[[noreturn]] void throw_os(int dos_error) {
    throw CFileException(CFileException::OsErrorToException(dos_error), dos_error);
}

// "DIR\" of "DIR\NAME.EXT" (empty for a bare name).
std::string dir_of(const std::string& path) {
    // A colon ends the directory part as well: "C:A.TXT" gives "C:", which keeps the temporary
    // file on the target's drive.
    size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// A fresh temporary name beside path; the file is created empty.
bool make_temp(const std::string& path, std::string& temp, HFILE& h) {
    static unsigned counter = 0;
    const std::string dir = dir_of(path);
    for (int tries = 0; tries < 256; ++tries) {
        // The sum is cut to 16 bits, so the name fits the 8.3 form: 0x12345 gives "~AFX2345.TMP",
        // 12 characters and the terminator.
        char name[16];
        std::snprintf(name, sizeof name, "~AFX%04X.TMP",
                      (++counter + unsigned(GetTickCount())) & 0xFFFF);
        std::string candidate = dir + name;
        // _lcreat would empty an existing file, so a name in use is passed over; after 256 tries
        // the search gives up.
        if (kestro::dos::file_exists(candidate)) continue;
        h = _lcreat(candidate.c_str(), 0);
        if (h == HFILE_ERROR) return false;
        temp = candidate;
        return true;
    }
    return false;
}

} // namespace

IMPLEMENT_DYNAMIC(CFile, CObject)

CFile::~CFile() {
    // A file not closed by now was probably left by an exception, so its new content is dropped
    // and not put in place.
    if (m_hFile != hFileNull) Abort();
}

BOOL CFile::Open(const char* path, UINT flags, CFileException* error) {
    if (m_hFile != hFileNull) Abort();
    m_strFileName = path ? path : "";
    m_strTempName.Empty();
    auto failed = [&](int dos_error) {
        if (error) {
            error->m_cause = CFileException::OsErrorToException(dos_error);
            error->m_lOsError = dos_error;
        }
        return FALSE;
    };
    if (m_strFileName.IsEmpty()) return failed(3);
    if (flags & modeCreate) {
        // The target must be writable (or absent) before anything is written.
        if (kestro::dos::file_exists(m_strFileName.str())) {
            HFILE probe = _lopen(m_strFileName, OF_WRITE | OF_SHARE_DENY_NONE);
            if (probe == HFILE_ERROR) return failed(kestro::dos::last_error());
            _lclose(probe);
        }
        std::string temp;
        HFILE h = HFILE_ERROR;
        if (!make_temp(m_strFileName.str(), temp, h)) return failed(kestro::dos::last_error());
        m_hFile = h;
        m_strTempName = temp;
        return TRUE;
    }
    // Without modeCreate the file is opened in place and m_strTempName stays empty, which is how
    // Close tells the two modes apart.
    HFILE h = _lopen(m_strFileName, int(flags & 0x00F3));
    if (h == HFILE_ERROR) return failed(kestro::dos::last_error());
    m_hFile = h;
    return TRUE;
}

// At the end of the file the count returned is smaller than asked, down to 0; that is not an
// error, so the caller has to compare.
UINT CFile::Read(void* buffer, UINT count) {
    if (count == 0) return 0;
    LONG n = _hread(HFILE(m_hFile), buffer, LONG(count));
    if (n < 0) throw_os(kestro::dos::last_error());
    return UINT(n);
}

void CFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    LONG n = _hwrite(HFILE(m_hFile), buffer, LONG(count));
    // DOS reports a full disk as a short count without an error code, so a short write with code 0
    // is thrown as diskFull.
    if (n != LONG(count)) {
        int e = kestro::dos::last_error();
        throw CFileException(e ? CFileException::OsErrorToException(e) : CFileException::diskFull,
                             e);
    }
}

LONG CFile::Seek(LONG offset, UINT from) {
    LONG pos = _llseek(HFILE(m_hFile), offset, int(from));
    if (pos < 0) throw CFileException(CFileException::badSeek, kestro::dos::last_error());
    return pos;
}

DWORD CFile::GetPosition() const {
    LONG pos = _llseek(HFILE(m_hFile), 0, 1);
    if (pos < 0) throw CFileException(CFileException::badSeek, kestro::dos::last_error());
    return DWORD(pos);
}

// Measures by seeking to the end and back. The results are checked after the old position has been
// restored.
DWORD CFile::GetLength() const {
    LONG cur = _llseek(HFILE(m_hFile), 0, 1);
    LONG len = _llseek(HFILE(m_hFile), 0, 2);
    _llseek(HFILE(m_hFile), cur, 0);
    if (cur < 0 || len < 0)
        throw CFileException(CFileException::badSeek, kestro::dos::last_error());
    return DWORD(len);
}

void CFile::Flush() {
    if (m_hFile == hFileNull) return;
    if (int e = kestro::dos::commit_file(HFILE(m_hFile))) throw_os(e);
}

void CFile::Close() {
    if (m_hFile == hFileNull) return;
    if (m_strTempName.IsEmpty()) {
        _lclose(HFILE(m_hFile));
        m_hFile = hFileNull;
        return;
    }
    // Complete new content first; only then does it take the old file's place.
    int e = kestro::dos::commit_file(HFILE(m_hFile));
    _lclose(HFILE(m_hFile));
    // Reset before anything can throw, so that the destructor does not close the handle a second
    // time.
    m_hFile = hFileNull;
    // A failed commit skips the replacement, since the new content may not be complete on disk.
    if (!e) e = kestro::dos::replace_file(m_strTempName.str(), m_strFileName.str());
    if (e) {
        kestro::dos::delete_file(m_strTempName.str());
        m_strTempName.Empty();
        throw_os(e);
    }
    m_strTempName.Empty();
}

// Reports no error, so it can run in a destructor or a catch block. Both fields are cleared, which
// makes a second call harmless.
void CFile::Abort() {
    if (m_hFile != hFileNull) _lclose(HFILE(m_hFile));
    m_hFile = hFileNull;
    if (!m_strTempName.IsEmpty()) kestro::dos::delete_file(m_strTempName.str());
    m_strTempName.Empty();
}

void CFile::Remove(const char* path) {
    if (int e = kestro::dos::delete_file(path ? path : "")) throw_os(e);
}

void CFile::Rename(const char* old_path, const char* new_path) {
    if (int e = kestro::dos::rename_file(old_path ? old_path : "", new_path ? new_path : ""))
        throw_os(e);
}
