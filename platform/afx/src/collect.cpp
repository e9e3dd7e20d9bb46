// Serialization of the maps, and the string hash.
#include "kestro/afx.h"

#include <unordered_set>

// Hashes string keys and stores two kinds of map as a count followed by key and value pairs. The
// hash multiplies by 33 and adds each byte, wrapping on overflow: "ab" gives 97 * 33 + 98 = 3299.
// Loading adds to what a map already holds. The object map refuses repeated keys and objects,
// while the string map lets a later value replace an earlier one.
UINT afx::hash_string(const CString& key) {
    UINT h = 0;
    for (const char* p = key.c_str(); *p; ++p)
        h = UINT((h << 5) + h + BYTE(*p));
    return h;
}

IMPLEMENT_SERIAL(CMapWordToOb, CObject, 0)
IMPLEMENT_DYNAMIC(CMapWordToPtr, CObject)
IMPLEMENT_DYNAMIC(CMapDWordToOb, CObject)
IMPLEMENT_DYNAMIC(CMapDWordToPtr, CObject)
IMPLEMENT_SERIAL(CMapStringToString, CObject, 0)
IMPLEMENT_DYNAMIC(CMapStringToOb, CObject)
IMPLEMENT_DYNAMIC(CMapStringToPtr, CObject)
IMPLEMENT_DYNAMIC(CObList, CObject)
IMPLEMENT_DYNAMIC(CPtrList, CObject)
IMPLEMENT_DYNAMIC(CStringList, CObject)
IMPLEMENT_DYNAMIC(CDWordArray, CObject)
IMPLEMENT_DYNAMIC(CWordArray, CObject)
IMPLEMENT_DYNAMIC(CPtrArray, CObject)
IMPLEMENT_DYNAMIC(CObArray, CObject)
IMPLEMENT_DYNAMIC(CStringArray, CObject)

void CMapWordToOb::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(DWORD(GetCount()));
        WORD key;
        CObject* value;
        for (POSITION p = GetStartPosition(); p;) {
            GetNextAssoc(p, key, value);
            ar << key << value;
        }
        return;
    }
    // Each item takes at least its key and a tag.
    DWORD n = ar.ReadCount(4);
    // Starts with the objects already in the map, so the archive cannot add one of them again.
    // Null values are left out and may stand under several keys.
    std::unordered_set<const CObject*> held;
    WORD key;
    CObject* value;
    for (POSITION p = GetStartPosition(); p;) {
        GetNextAssoc(p, key, value);
        if (value) held.insert(value);
    }
    while (n--) {
        ar >> key;
        value = ar.ReadObject(nullptr);
        CObject* existing;
        // A key twice, or one object under two keys, would leave an object with no owner or
        // with two: the archive is refused instead.
        if (Lookup(key, existing) || (value && held.count(value))) {
            // Only an object created by this read is deleted; a back-reference points to one that
            // was handed out earlier. Pairs added before the failure stay in the map.
            if (ar.LastObjectWasNew()) delete value;
            throw CArchiveException(CArchiveException::badIndex);
        }
        if (value) held.insert(value);
        SetAt(key, value);
    }
}

void CMapStringToString::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(DWORD(GetCount()));
        CString key, value;
        for (POSITION p = GetStartPosition(); p;) {
            GetNextAssoc(p, key, value);
            ar << key << value;
        }
        return;
    }
    // Two empty strings still take a length byte each, so a pair needs at least 2 bytes.
    DWORD n = ar.ReadCount(2);
    while (n--) {
        CString key, value;
        ar >> key >> value;
        SetAt(key, value);
    }
}
