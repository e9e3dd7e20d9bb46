// The receive file of a session: a KSX file whose header is written when it is closed.
#include "kernel.h"
#include "ksmodem.h"

#include <cstdio>
#include <cstring>

int16_t CreateReceiveFile(ModemSessionRecord& s, ModemReceiveFile& f) {
    f.table = KsxPageTable{};
    f.file = _lcreat(s.file_name, 0);
    if (f.file == HFILE_ERROR) return ModemErrorCode::CreateRxFile;
    s.file = int16_t(f.file);
    std::snprintf(f.table.file_name, sizeof f.table.file_name, "%s", s.file_name);
    // a place holder for the header, so that the pages start behind it
    static const BYTE kBlank[KSX_HEADER_SIZE] = {};
    f.pos = KSX_HEADER_SIZE;
    if (_lwrite(f.file, kBlank, KSX_HEADER_SIZE) != KSX_HEADER_SIZE)
        return ModemErrorCode::WriteFaxFile;
    return 0;
}

bool CloseReceiveFile(ModemSessionRecord& s, ModemReceiveFile& f) {
    if (f.file == HFILE_ERROR) return true;
    // the file ends where its last page ends
    bool ok = _llseek(f.file, f.pos, 0) == f.pos && _lwrite(f.file, "", 0) == 0;
    _lclose(f.file);
    f.file = HFILE_ERROR;
    s.file = -1;
    return SETKSXPAGEINFO(&f.table, nullptr) == PAGEINFO_OK && ok;
}
