// Run-time classes, the serializable class table and the exception classes.
#include "kestro/afx.h"

#include <algorithm>

namespace {

// Answers type questions by walking CRuntimeClass records through their base pointers, finds
// classes by name in a table, and maps DOS error numbers to CFileException causes. AFX_CLASSINIT
// fills the table. It is a function-local static, so it exists on first use even when a
// constructor registers a class during static initialization.
std::vector<const CRuntimeClass*>& serial_classes() {
    static std::vector<const CRuntimeClass*> classes;
    return classes;
}

} // namespace

const CRuntimeClass CObject::classCObject = {"CObject", int(sizeof(CObject)), 0xFFFF, nullptr,
                                             nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}

void CObject::Serialize(CArchive&) {}

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const {
    return GetRuntimeClass()->IsDerivedFrom(cls);
}

BOOL CObject::IsSerializable() const {
    // Schema 0xFFFF marks a class that cannot be serialized, as in classCObject.
    return GetRuntimeClass()->m_wSchema != 0xFFFF;
}

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    // The walk starts at the class itself, so a class counts as derived from itself. Records are
    // compared by address, and a null base gives FALSE.
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return TRUE;
    return FALSE;
}

const CRuntimeClass* CRuntimeClass::FromName(std::string_view name) {
    for (const CRuntimeClass* c : serial_classes())
        if (name == c->m_lpszClassName) return c;
    return nullptr;
}

AFX_CLASSINIT::AFX_CLASSINIT(const CRuntimeClass* cls) {
    auto& v = serial_classes();
    // The same record is kept once. Different records with equal names both stay, and FromName
    // returns the one added first.
    if (std::find(v.begin(), v.end(), cls) == v.end()) v.push_back(cls);
}

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)
IMPLEMENT_DYNAMIC(CUserException, CException)

int CFileException::OsErrorToException(LONG e) {
    switch (e) {
    case 0:
        return none;
    case 2:
        return fileNotFound;
    case 3:
        return badPath;
    case 4:
        return tooManyOpenFiles;
    case 5:
        return accessDenied;
    case 6:
        return invalidFile;
    case 16:
        return removeCurrentDir;
    case 18:
        return directoryFull;
    case 25:
        return badSeek;
    case 29:
    case 30:
        return hardIO;
    case 32:
        return sharingViolation;
    case 33:
        return lockViolation;
    case 39:
    case 112:
        return diskFull;
    default:
        return generic;
    }
}
