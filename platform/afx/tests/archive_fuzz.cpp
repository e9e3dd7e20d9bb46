// Folder files from arbitrary bytes: read through an archive into a map, never past the
// data, never leaving an object without an owner.
#include "kestro/afx.h"
#include "kestro/testenv.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace {

class CFax : public CObject {
    DECLARE_SERIAL(CFax)
  public:
    DWORD label = 0;
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << label;
        } else {
            ar >> label;
        }
    }
};
IMPLEMENT_SERIAL(CFax, CObject, 1)

class CFaxX : public CFax {
    DECLARE_SERIAL(CFaxX)
  public:
    CString caption;
    void Serialize(CArchive& ar) override {
        CFax::Serialize(ar);
        if (ar.IsStoring()) {
            ar << caption;
        } else {
            ar >> caption;
        }
    }
};
IMPLEMENT_SERIAL(CFaxX, CFax, 1)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kestro::test::TempHome home;
    // The || true keeps the initializer true when the directory already exists, where
    // create_directories returns false.
    static const bool made = std::filesystem::create_directories(home.c()) || true;
    (void)made;
    {
        // The stream is a temporary, so the file is flushed and closed before it is opened below.
        std::ofstream(home.c() + "/FUZZ.FLD", std::ios::binary)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    // Declared outside the try: objects read before an exception stay reachable for the loop that
    // deletes them.
    CMapWordToOb map;
    CFile file;
    if (!file.Open("C:\\FUZZ.FLD", CFile::modeRead)) return 0;
    try {
        CArchive ar(&file, CArchive::load);
        map.Serialize(ar);
    } catch (CException&) {
    }
    WORD key;
    CObject* value;
    for (POSITION p = map.GetStartPosition(); p;) {
        map.GetNextAssoc(p, key, value);
        // GetNextAssoc has already moved p on. The map holds bare pointers, so the values have to
        // be deleted here.
        delete value;
    }
    return 0;
}
