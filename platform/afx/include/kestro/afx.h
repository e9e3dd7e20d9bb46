// The application framework of the MDI programs: run-time classes and archives, collections,
// the application object, documents and views, frames and bars, message maps, command routing
// and modal dialogs with data exchange. Classic names; modern C++ underneath.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gdi.h"
#include "kernel.h"
#include "user.h"

class CObject;
class CArchive;
class CCmdTarget;
class CCmdUI;
class CWnd;
class CFrameWnd;
class CMDIFrameWnd;
class CMDIChildWnd;
class CView;
class CDocument;
class CDocTemplate;
class CWinApp;
class CControlBar;
class CDataExchange;
struct CCreateContext;

// ---- Run-time classes ------------------------------------------------------------------------

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema; // 0xFFFF: not serializable
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    CObject* CreateObject() const; // nullptr without dynamic creation
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
    // A serializable class by name (as an archive finds it), or nullptr.
    static const CRuntimeClass* FromName(std::string_view name);
};

// Enters a serializable class in the table that archives read class records against.
struct AFX_CLASSINIT {
    explicit AFX_CLASSINIT(const CRuntimeClass* cls);
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                                                                \
  public:                                                                                          \
    static const CRuntimeClass class##class_name;                                                  \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                              \
    DECLARE_DYNAMIC(class_name)                                                                    \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name) DECLARE_DYNCREATE(class_name)

#define AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_name, schema, create)                          \
    const CRuntimeClass class_name::class##class_name = {                                          \
        #class_name, int(sizeof(class_name)), UINT(schema), create, RUNTIME_CLASS(base_name)};     \
    const CRuntimeClass* class_name::GetRuntimeClass() const {                                     \
        return RUNTIME_CLASS(class_name);                                                          \
    }

#define IMPLEMENT_DYNAMIC(class_name, base_name)                                                   \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_name)                                                 \
    CObject* class_name::CreateObject() {                                                          \
        return new class_name;                                                                     \
    }                                                                                              \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_name, 0xFFFF, class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_name, schema)                                            \
    CObject* class_name::CreateObject() {                                                          \
        return new class_name;                                                                     \
    }                                                                                              \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_name, schema, class_name::CreateObject)            \
    static const AFX_CLASSINIT afx_init_##class_name(RUNTIME_CLASS(class_name));

class CObject {
  public:
    static const CRuntimeClass classCObject;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(CArchive& ar);

    BOOL IsKindOf(const CRuntimeClass* cls) const;
    BOOL IsSerializable() const;

  protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

// ---- Internal checks -------------------------------------------------------------------------

// Shows the system-modal "Assertion Failed!" box and ends the calling task (the application's
// OnAssertFailed runs first); the desktop and other programs run on.
[[noreturn]] void AfxAssertFailedLine(const char* file, int line);

#define ASSERT(f) ((f) ? (void)0 : AfxAssertFailedLine(__FILE__, __LINE__))
#define VERIFY(f) ASSERT(f)
#define ASSERT_KINDOF(class_name, object) ASSERT((object)->IsKindOf(RUNTIME_CLASS(class_name)))

// ---- Strings and times -----------------------------------------------------------------------

class CString {
  public:
    CString() = default;
    CString(const char* s) : s_(s ? s : "") {}
    CString(const char* s, int length) : s_(s ? std::string(s, size_t(length)) : std::string()) {}
    CString(const std::string& s) : s_(s) {}
    CString(std::string&& s) : s_(std::move(s)) {}
    CString(char ch, int repeat = 1) : s_(size_t(repeat), ch) {}

    int GetLength() const { return int(s_.size()); }
    BOOL IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    char GetAt(int i) const { return s_[size_t(i)]; }
    void SetAt(int i, char ch) { s_[size_t(i)] = ch; }
    char operator[](int i) const { return s_[size_t(i)]; }
    operator const char*() const { return s_.c_str(); }
    const char* c_str() const { return s_.c_str(); }
    const std::string& str() const { return s_; }
    std::string& str() { return s_; }

    CString& operator=(const char* s) {
        s_ = s ? s : "";
        return *this;
    }
    CString& operator+=(const CString& s) {
        s_ += s.s_;
        return *this;
    }
    CString& operator+=(const char* s) {
        if (s) s_ += s;
        return *this;
    }
    CString& operator+=(char ch) {
        s_ += ch;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString& a, const char* b) {
        return CString(a.s_ + (b ? b : ""));
    }
    friend CString operator+(const char* a, const CString& b) {
        return CString((a ? a : "") + b.s_);
    }
    friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
    friend bool operator==(const char* a, const CString& b) { return b == a; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const CString& b) { return !(b == a); }
    friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

    int Compare(const char* s) const;       // lstrcmp order
    int CompareNoCase(const char* s) const; // lstrcmpi order
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    void MakeUpper(); // ANSI character set
    void MakeLower();
    int Find(char ch) const; // -1 when absent
    int Find(const char* sub) const;
    int ReverseFind(char ch) const;
    // The string resource of that id in the application's resources; FALSE when there is none.
    BOOL LoadString(UINT id);
    // printf formatting (not cut at 1024 bytes as wsprintf is).
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A buffer of at least min_length characters; ReleaseBuffer(-1) takes the length up to
    // the first zero.
    char* GetBuffer(int min_length);
    void ReleaseBuffer(int new_length = -1);

  private:
    std::string s_;
};

// A calendar time: seconds since 1970 on the desktop's local clock (the clock the DOS date
// and time services read), so broken-down values are local without a zone conversion.
class CTime {
  public:
    CTime() = default;
    CTime(time_t t) : t_(t) {}
    // Local date and time; month 1-12.
    CTime(int year, int month, int day, int hour, int minute, int second);
    // DOS packed date and time.
    CTime(WORD dos_date, WORD dos_time);

    static CTime GetCurrentTime();
    time_t GetTime() const { return t_; }
    int GetYear() const;
    int GetMonth() const; // 1-12
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const; // 1 = Sunday
    // Broken-down local time (tm_year from 1900, tm_mon 0-11).
    struct tm* GetLocalTm(struct tm* out) const;

    friend bool operator==(CTime a, CTime b) { return a.t_ == b.t_; }
    friend bool operator!=(CTime a, CTime b) { return a.t_ != b.t_; }
    friend bool operator<(CTime a, CTime b) { return a.t_ < b.t_; }
    friend bool operator>(CTime a, CTime b) { return a.t_ > b.t_; }
    friend bool operator<=(CTime a, CTime b) { return a.t_ <= b.t_; }
    friend bool operator>=(CTime a, CTime b) { return a.t_ >= b.t_; }

  private:
    time_t t_ = 0;
};

// Geometry helpers over the 16-bit records.
struct CPoint : POINT {
    CPoint() : POINT{0, 0} {}
    CPoint(int x_, int y_) : POINT{int16_t(x_), int16_t(y_)} {}
    CPoint(POINT p) : POINT(p) {}
};
struct CSize : SIZE {
    CSize() : SIZE{0, 0} {}
    CSize(int cx_, int cy_) : SIZE{int16_t(cx_), int16_t(cy_)} {}
    CSize(SIZE s) : SIZE(s) {}
    friend bool operator==(const CSize& a, const CSize& b) { return a.cx == b.cx && a.cy == b.cy; }
};
struct CRect : RECT {
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{int16_t(l), int16_t(t), int16_t(r), int16_t(b)} {}
    CRect(RECT r) : RECT(r) {}
    CRect(POINT p, SIZE s) : CRect(p.x, p.y, p.x + s.cx, p.y + s.cy) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    friend bool operator==(const CRect& a, const CRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

// ---- Exceptions ------------------------------------------------------------------------------

class CException : public CObject {
    DECLARE_DYNAMIC(CException)
  public:
    CException() = default;
    CException(const CException&) = default;
};

class CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
  public:
    enum {
        none,
        generic,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };
    explicit CFileException(int cause = none, LONG os_error = -1)
        : m_cause(cause), m_lOsError(os_error) {}
    // The cause of a DOS error number.
    static int OsErrorToException(LONG dos_error);
    int m_cause;
    LONG m_lOsError;
};

class CArchiveException : public CException {
    DECLARE_DYNAMIC(CArchiveException)
  public:
    enum { none, generic, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
    explicit CArchiveException(int cause = none) : m_cause(cause) {}
    int m_cause;
};

// Thrown by a failed data exchange after its message; the dialog stays open.
class CUserException : public CException {
    DECLARE_DYNAMIC(CUserException)
};

// ---- Files -----------------------------------------------------------------------------------

// A DOS file of the desktop. Opened with modeCreate, the new content goes to a temporary file
// beside the target; Close flushes it and replaces the target in one step, so a failure (or
// Abort, or destruction without Close) leaves the old file as it was.
class CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
  public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };
    static constexpr UINT hFileNull = HFILE_ERROR;

    CFile() = default;
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE with the cause in error (when given) on failure.
    virtual BOOL Open(const char* path, UINT flags, CFileException* error = nullptr);
    // These throw CFileException on failure; Read returns fewer bytes only at the end.
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual LONG Seek(LONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    DWORD SeekToEnd() { return DWORD(Seek(0, end)); }
    virtual DWORD GetLength() const;
    virtual DWORD GetPosition() const;
    virtual void Flush();
    virtual void Close();
    // Closes without throwing; a pending replacement is dropped.
    virtual void Abort();

    const CString& GetFilePath() const { return m_strFileName; }
    BOOL IsOpen() const { return m_hFile != hFileNull; }

    static void Remove(const char* path);
    static void Rename(const char* old_path, const char* new_path);

    UINT m_hFile = hFileNull;

  protected:
    CString m_strFileName;
    CString m_strTempName; // the temporary of a create-for-write, until Close
};

// ---- Archives --------------------------------------------------------------------------------

// Reads or writes objects and values through a buffer on a file, little-endian. Objects are
// preceded by a 16-bit tag: 0 no object, 0xFFFF a new class record (schema, name length,
// name), 0x8000 | n a class read before, n an object read before (classes and objects numbered
// together from 1). Every length and count read is checked against what the file holds; a bad
// archive throws CArchiveException, a short one endOfFile.
class CArchive {
  public:
    enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2 };
    static constexpr WORD wNullTag = 0, wNewClassTag = 0xFFFF, wClassTag = 0x8000;
    static constexpr UINT nMaxClassName = 64;

    CArchive(CFile* file, UINT mode, int buffer_size = 512);
    ~CArchive(); // a storing archive not closed is flushed (errors are dropped)
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return loading_; }
    BOOL IsStoring() const { return !loading_; }
    CFile* GetFile() const { return file_; }

    UINT Read(void* buffer, UINT count); // fewer only at the end of the file
    void Write(const void* buffer, UINT count);
    void Flush();
    void Close();
    void Abort(); // no flush, no throw
    // Bytes still to be read (buffered and in the file).
    DWORD BytesLeft() const;

    // Reads exactly count bytes or throws endOfFile.
    void ReadExact(void* buffer, UINT count);

    CArchive& operator<<(BYTE v);
    CArchive& operator<<(WORD v);
    CArchive& operator<<(int16_t v);
    CArchive& operator<<(LONG v);
    CArchive& operator<<(DWORD v);
    CArchive& operator<<(const CString& s);
    CArchive& operator<<(const CObject* obj) {
        WriteObject(obj);
        return *this;
    }
    CArchive& operator>>(BYTE& v);
    CArchive& operator>>(WORD& v);
    CArchive& operator>>(int16_t& v);
    CArchive& operator>>(LONG& v);
    CArchive& operator>>(DWORD& v);
    CArchive& operator>>(CString& s);
    CArchive& operator>>(CObject*& obj) {
        obj = ReadObject(nullptr);
        return *this;
    }

    // A string: its length in one byte below 255, else 0xFF and a 16-bit length; then the
    // characters without a terminator.
    void WriteString(const CString& s);
    CString ReadString();
    // A 16-bit count (0xFFFF and a 32-bit count above that).
    void WriteCount(DWORD n);
    // The count is refused (badIndex) when the file cannot hold that many items of
    // min_item_bytes each.
    DWORD ReadCount(UINT min_item_bytes = 1);

    void WriteObject(const CObject* obj);
    // An object of the class wanted (or any with nullptr); a new one is created dynamically and
    // read by its Serialize. Back-references return the object read before.
    CObject* ReadObject(const CRuntimeClass* wanted);
    // Whether the last ReadObject created its object (FALSE: null or a back-reference).
    BOOL LastObjectWasNew() const { return last_new_; }

    CDocument* m_pDocument = nullptr;

  private:
    void fill(UINT need);
    void flush_buffer();
    [[noreturn]] void fail(int cause) const;

    CFile* file_;
    bool loading_;
    bool closed_ = false;
    bool no_flush_on_delete_ = false;
    bool last_new_ = false;
    std::vector<BYTE> buf_;
    size_t pos_ = 0, end_ = 0; // read: [pos_, end_) buffered; write: pos_ bytes pending
    // Load: index -> class or object (entry 0 is the null tag).
    struct Loaded {
        const CRuntimeClass* cls;
        CObject* obj;
    };
    std::vector<Loaded> loaded_;
    // Store: class or object address -> index.
    std::unordered_map<const void*, WORD> stored_;
    WORD next_index_ = 1;
};

// ---- Collections -----------------------------------------------------------------------------

struct AfxPosition;
typedef AfxPosition* POSITION;

namespace afx {

// The engine of the hash maps: buckets of singly linked entries, a new entry at its bucket's
// head; iteration goes bucket by bucket from 0 and along each bucket. The order is part of
// the maps' contract: views and files follow it.
template <class Key, class Value, UINT (*Hash)(const Key&)> class HashMap {
  public:
    explicit HashMap(UINT buckets = 17) : size_(buckets ? buckets : 17) {}
    ~HashMap() { RemoveAll(); }
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;

    int GetCount() const { return count_; }
    BOOL IsEmpty() const { return count_ == 0; }
    BOOL Lookup(const Key& key, Value& value) const {
        if (const Node* n = find(key)) {
            value = n->value;
            return TRUE;
        }
        return FALSE;
    }
    Value& operator[](const Key& key) {
        if (Node* n = const_cast<Node*>(find(key))) return n->value;
        if (table_.empty()) table_.assign(size_, nullptr);
        Node*& head = table_[Hash(key) % size_];
        head = new Node{head, key, Value()};
        ++count_;
        return head->value;
    }
    void SetAt(const Key& key, const Value& value) { (*this)[key] = value; }
    BOOL RemoveKey(const Key& key) {
        if (table_.empty()) return FALSE;
        for (Node** p = &table_[Hash(key) % size_]; *p; p = &(*p)->next) {
            if ((*p)->key == key) {
                Node* gone = *p;
                *p = gone->next;
                delete gone;
                --count_;
                return TRUE;
            }
        }
        return FALSE;
    }
    void RemoveAll() {
        for (Node*& head : table_) {
            while (head) {
                Node* next = head->next;
                delete head;
                head = next;
            }
        }
        table_.clear();
        count_ = 0;
    }
    // Only while the map is empty.
    void InitHashTable(UINT buckets) {
        if (count_ == 0 && buckets) {
            table_.clear();
            size_ = buckets;
        }
    }
    UINT GetHashTableSize() const { return size_; }

    POSITION GetStartPosition() const { return pos(first_from(0)); }
    void GetNextAssoc(POSITION& position, Key& key, Value& value) const {
        const Node* n = reinterpret_cast<const Node*>(position);
        key = n->key;
        value = n->value;
        const Node* next = n->next ? n->next : first_from(Hash(n->key) % size_ + 1);
        position = pos(next);
    }

  private:
    struct Node {
        Node* next;
        Key key;
        Value value;
    };
    static POSITION pos(const Node* n) { return reinterpret_cast<POSITION>(const_cast<Node*>(n)); }
    const Node* find(const Key& key) const {
        if (table_.empty()) return nullptr;
        for (const Node* n = table_[Hash(key) % size_]; n; n = n->next)
            if (n->key == key) return n;
        return nullptr;
    }
    const Node* first_from(size_t bucket) const {
        for (size_t b = bucket; b < table_.size(); ++b)
            if (table_[b]) return table_[b];
        return nullptr;
    }
    std::vector<Node*> table_;
    UINT size_;
    int count_ = 0;
};

inline UINT hash_word(const WORD& key) {
    return UINT(key >> 4);
}
inline UINT hash_dword(const DWORD& key) {
    return UINT(key >> 4);
}
UINT hash_string(const CString& key);

// The engine of the lists: doubly linked nodes.
template <class T> class List {
  public:
    List() = default;
    ~List() { RemoveAll(); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    int GetCount() const { return count_; }
    BOOL IsEmpty() const { return count_ == 0; }
    T& GetHead() { return head_->value; }
    T& GetTail() { return tail_->value; }
    const T& GetHead() const { return head_->value; }
    const T& GetTail() const { return tail_->value; }
    POSITION AddHead(const T& v) { return InsertBefore(pos(head_), v); }
    POSITION AddTail(const T& v) { return InsertAfter(pos(tail_), v); }
    T RemoveHead() {
        T v = head_->value;
        RemoveAt(pos(head_));
        return v;
    }
    T RemoveTail() {
        T v = tail_->value;
        RemoveAt(pos(tail_));
        return v;
    }
    void RemoveAll() {
        while (head_) {
            Node* n = head_->next;
            delete head_;
            head_ = n;
        }
        tail_ = nullptr;
        count_ = 0;
    }
    POSITION GetHeadPosition() const { return pos(head_); }
    POSITION GetTailPosition() const { return pos(tail_); }
    T& GetNext(POSITION& p) {
        Node* n = node(p);
        p = pos(n->next);
        return n->value;
    }
    T& GetPrev(POSITION& p) {
        Node* n = node(p);
        p = pos(n->prev);
        return n->value;
    }
    T& GetAt(POSITION p) { return node(p)->value; }
    void SetAt(POSITION p, const T& v) { node(p)->value = v; }
    // A null position inserts at the head (InsertBefore) or the tail (InsertAfter).
    POSITION InsertBefore(POSITION p, const T& v) {
        Node* at = node(p);
        Node* n = new Node{v, at ? at->prev : nullptr, at};
        if (!at) {
            n->next = head_;
            n->prev = nullptr;
        }
        link(n);
        return pos(n);
    }
    POSITION InsertAfter(POSITION p, const T& v) {
        Node* at = node(p);
        Node* n = new Node{v, at, at ? at->next : nullptr};
        if (!at) {
            n->prev = tail_;
            n->next = nullptr;
        }
        link(n);
        return pos(n);
    }
    void RemoveAt(POSITION p) {
        Node* n = node(p);
        (n->prev ? n->prev->next : head_) = n->next;
        (n->next ? n->next->prev : tail_) = n->prev;
        delete n;
        --count_;
    }
    POSITION Find(const T& v, POSITION after = nullptr) const {
        for (Node* n = after ? node(after)->next : head_; n; n = n->next)
            if (n->value == v) return pos(n);
        return nullptr;
    }
    POSITION FindIndex(int index) const {
        Node* n = head_;
        for (int i = 0; n && i < index; ++i)
            n = n->next;
        return index < 0 ? nullptr : pos(n);
    }

  private:
    struct Node {
        T value;
        Node* prev;
        Node* next;
    };
    static POSITION pos(Node* n) { return reinterpret_cast<POSITION>(n); }
    static Node* node(POSITION p) { return reinterpret_cast<Node*>(p); }
    void link(Node* n) {
        (n->prev ? n->prev->next : head_) = n;
        (n->next ? n->next->prev : tail_) = n;
        ++count_;
    }
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    int count_ = 0;
};

// The engine of the arrays.
template <class T> class Array {
  public:
    int GetSize() const { return int(v_.size()); }
    int GetUpperBound() const { return int(v_.size()) - 1; }
    void SetSize(int n, int grow_by = -1) {
        (void)grow_by;
        v_.resize(size_t(n < 0 ? 0 : n));
    }
    void RemoveAll() { v_.clear(); }
    T GetAt(int i) const { return v_.at(size_t(i)); }
    void SetAt(int i, const T& x) { v_.at(size_t(i)) = x; }
    T& ElementAt(int i) { return v_.at(size_t(i)); }
    T& operator[](int i) { return v_.at(size_t(i)); }
    T operator[](int i) const { return v_.at(size_t(i)); }
    // Sets at i, growing the array when i is past its end.
    void SetAtGrow(int i, const T& x) {
        if (size_t(i) >= v_.size()) v_.resize(size_t(i) + 1);
        v_[size_t(i)] = x;
    }
    int Add(const T& x) {
        v_.push_back(x);
        return int(v_.size()) - 1;
    }
    void InsertAt(int i, const T& x, int count = 1) {
        if (size_t(i) > v_.size()) v_.resize(size_t(i));
        v_.insert(v_.begin() + i, size_t(count), x);
    }
    void RemoveAt(int i, int count = 1) { v_.erase(v_.begin() + i, v_.begin() + i + count); }
    T* GetData() { return v_.data(); }
    const T* GetData() const { return v_.data(); }

  private:
    std::vector<T> v_;
};

} // namespace afx

// WORD keys to objects; its Serialize is the folder file layout: the count, then each entry
// as the 16-bit key and the object. The map does not own its objects.
class CMapWordToOb : public CObject, public afx::HashMap<WORD, CObject*, afx::hash_word> {
    DECLARE_SERIAL(CMapWordToOb)
  public:
    explicit CMapWordToOb(UINT buckets = 17) : HashMap(buckets) {}
    // Loading refuses a key or an object that the map already holds (badIndex).
    void Serialize(CArchive& ar) override;
};
class CMapWordToPtr : public CObject, public afx::HashMap<WORD, void*, afx::hash_word> {
    DECLARE_DYNAMIC(CMapWordToPtr)
  public:
    explicit CMapWordToPtr(UINT buckets = 17) : HashMap(buckets) {}
};
class CMapDWordToOb : public CObject, public afx::HashMap<DWORD, CObject*, afx::hash_dword> {
    DECLARE_DYNAMIC(CMapDWordToOb)
  public:
    explicit CMapDWordToOb(UINT buckets = 17) : HashMap(buckets) {}
};
class CMapDWordToPtr : public CObject, public afx::HashMap<DWORD, void*, afx::hash_dword> {
    DECLARE_DYNAMIC(CMapDWordToPtr)
  public:
    explicit CMapDWordToPtr(UINT buckets = 17) : HashMap(buckets) {}
};
// String keys to strings; its Serialize is the count, then each key and value string.
class CMapStringToString : public CObject, public afx::HashMap<CString, CString, afx::hash_string> {
    DECLARE_SERIAL(CMapStringToString)
  public:
    explicit CMapStringToString(UINT buckets = 17) : HashMap(buckets) {}
    void Serialize(CArchive& ar) override;
};
class CMapStringToOb : public CObject, public afx::HashMap<CString, CObject*, afx::hash_string> {
    DECLARE_DYNAMIC(CMapStringToOb)
  public:
    explicit CMapStringToOb(UINT buckets = 17) : HashMap(buckets) {}
};
class CMapStringToPtr : public CObject, public afx::HashMap<CString, void*, afx::hash_string> {
    DECLARE_DYNAMIC(CMapStringToPtr)
  public:
    explicit CMapStringToPtr(UINT buckets = 17) : HashMap(buckets) {}
};

class CObList : public CObject, public afx::List<CObject*> {
    DECLARE_DYNAMIC(CObList)
};
class CPtrList : public CObject, public afx::List<void*> {
    DECLARE_DYNAMIC(CPtrList)
};
class CStringList : public CObject, public afx::List<CString> {
    DECLARE_DYNAMIC(CStringList)
};

class CDWordArray : public CObject, public afx::Array<DWORD> {
    DECLARE_DYNAMIC(CDWordArray)
};
class CWordArray : public CObject, public afx::Array<WORD> {
    DECLARE_DYNAMIC(CWordArray)
};
class CPtrArray : public CObject, public afx::Array<void*> {
    DECLARE_DYNAMIC(CPtrArray)
};
class CObArray : public CObject, public afx::Array<CObject*> {
    DECLARE_DYNAMIC(CObArray)
};
class CStringArray : public CObject, public afx::Array<CString> {
    DECLARE_DYNAMIC(CStringArray)
};

// ---- Message maps ----------------------------------------------------------------------------

// Command notification codes of the routing (besides the controls' own).
constexpr int CN_COMMAND = 0;
constexpr int CN_UPDATE_COMMAND_UI = -1;

// One message as a handler gets it.
struct AFX_MSG {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    void* pExtra; // the CCmdUI of an update handler
};
typedef LRESULT (*AFX_PMSG)(CCmdTarget* target, const AFX_MSG& msg);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // WM_COMMAND for commands, update handlers and control notifications
    int nCode;     // CN_COMMAND, CN_UPDATE_COMMAND_UI or the control's notification code
    UINT nID;
    UINT nLastID;
    AFX_PMSG pfn; // nullptr ends the table
};
struct AFX_MSGMAP {
    const AFX_MSGMAP* pBaseMap;
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Filled by a handler look-up that only asks whether a command has a handler.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
};

#define DECLARE_MESSAGE_MAP()                                                                      \
  protected:                                                                                       \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;                                              \
                                                                                                   \
  public:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass = theClass;                                                                \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0, 0, nullptr }                                                                        \
    }                                                                                              \
    ;                                                                                              \
    (void)sizeof(ThisClass);                                                                       \
    static const AFX_MSGMAP map = {TheBaseClass::GetThisMessageMap(), entries};                    \
    return &map;                                                                                   \
    }

namespace afx {

template <class> struct member_of;
template <class C, class R, class... A> struct member_of<R (C::*)(A...)> { using type = C; };
template <auto F> using owner_t = typename member_of<decltype(F)>::type;
template <auto F> owner_t<F>* self(CCmdTarget* t) {
    return static_cast<owner_t<F>*>(t);
}

CWnd* wnd_from(HWND h);

template <auto F> LRESULT on_command(CCmdTarget* t, const AFX_MSG&) {
    (self<F>(t)->*F)();
    return 1;
}
template <auto F> LRESULT on_command_range(CCmdTarget* t, const AFX_MSG& m) {
    (self<F>(t)->*F)(UINT(m.wParam));
    return 1;
}
template <auto F> LRESULT on_command_ex(CCmdTarget* t, const AFX_MSG& m) {
    return (self<F>(t)->*F)(UINT(m.wParam)) ? 1 : 0;
}
template <auto F> LRESULT on_update_ui(CCmdTarget* t, const AFX_MSG& m) {
    (self<F>(t)->*F)(static_cast<CCmdUI*>(m.pExtra));
    return 1;
}
template <auto F> LRESULT on_message(CCmdTarget* t, const AFX_MSG& m) {
    return (self<F>(t)->*F)(m.wParam, m.lParam);
}
template <auto F> LRESULT on_void(CCmdTarget* t, const AFX_MSG&) {
    (self<F>(t)->*F)();
    return 0;
}
template <auto F> LRESULT on_create(CCmdTarget* t, const AFX_MSG& m) {
    return (self<F>(t)->*F)(reinterpret_cast<LPCREATESTRUCT>(m.lParam));
}
template <auto F> LRESULT on_size(CCmdTarget* t, const AFX_MSG& m) {
    (self<F>(t)->*F)(UINT(m.wParam), int16_t(LOWORD(m.lParam)), int16_t(HIWORD(m.lParam)));
    return 0;
}
template <auto F> LRESULT on_scroll(CCmdTarget* t, const AFX_MSG& m) {
    (self<F>(t)->*F)(UINT(m.wParam), UINT(LOWORD(m.lParam)), wnd_from(HWND(HIWORD(m.lParam))));
    return 0;
}
template <auto F> LRESULT on_timer(CCmdTarget* t, const AFX_MSG& m) {
    (self<F>(t)->*F)(UINT(m.wParam));
    return 0;
}
template <auto F> LRESULT on_key(CCmdTarget* t, const AFX_MSG& m) {
    (self<F>(t)->*F)(UINT(m.wParam), UINT(LOWORD(m.lParam)), UINT(HIWORD(m.lParam)));
    return 0;
}
template <auto F> LRESULT on_mouse(CCmdTarget* t, const AFX_MSG& m) {
    (self<F>(t)->*F)(UINT(m.wParam), CPoint(int16_t(LOWORD(m.lParam)), int16_t(HIWORD(m.lParam))));
    return 0;
}
template <auto F> LRESULT on_focus(CCmdTarget* t, const AFX_MSG& m) {
    (self<F>(t)->*F)(wnd_from(HWND(m.wParam)));
    return 0;
}
template <auto F> LRESULT on_erase(CCmdTarget* t, const AFX_MSG& m) {
    return (self<F>(t)->*F)(HDC(m.wParam));
}
template <auto F> LRESULT on_ctlcolor(CCmdTarget* t, const AFX_MSG& m) {
    return (self<F>(t)->*F)(HDC(m.wParam), wnd_from(HWND(LOWORD(m.lParam))),
                            UINT(HIWORD(m.lParam)));
}
template <auto F> LRESULT on_mdiactivate(CCmdTarget* t, const AFX_MSG& m) {
    (self<F>(t)->*F)(BOOL(m.wParam != 0), wnd_from(HWND(LOWORD(m.lParam))),
                     wnd_from(HWND(HIWORD(m.lParam))));
    return 0;
}
template <auto F> LRESULT on_menuselect(CCmdTarget* t, const AFX_MSG& m) {
    (self<F>(t)->*F)(UINT(m.wParam), UINT(LOWORD(m.lParam)), HMENU(HIWORD(m.lParam)));
    return 0;
}
template <auto F> LRESULT on_initmenupopup(CCmdTarget* t, const AFX_MSG& m) {
    (self<F>(t)->*F)(HMENU(m.wParam), UINT(LOWORD(m.lParam)), BOOL(HIWORD(m.lParam)));
    return 0;
}

} // namespace afx

#define ON_COMMAND(id, fn)                                                                         \
    {WM_COMMAND, CN_COMMAND, UINT(id), UINT(id), &afx::on_command<&ThisClass::fn>},
#define ON_COMMAND_RANGE(id, last, fn)                                                             \
    {WM_COMMAND, CN_COMMAND, UINT(id), UINT(last), &afx::on_command_range<&ThisClass::fn>},
// BOOL fn(UINT id): FALSE lets the command go on to the next target.
#define ON_COMMAND_EX(id, fn)                                                                      \
    {WM_COMMAND, CN_COMMAND, UINT(id), UINT(id), &afx::on_command_ex<&ThisClass::fn>},
#define ON_COMMAND_EX_RANGE(id, last, fn)                                                          \
    {WM_COMMAND, CN_COMMAND, UINT(id), UINT(last), &afx::on_command_ex<&ThisClass::fn>},
#define ON_UPDATE_COMMAND_UI(id, fn)                                                               \
    {WM_COMMAND, CN_UPDATE_COMMAND_UI, UINT(id), UINT(id), &afx::on_update_ui<&ThisClass::fn>},
#define ON_UPDATE_COMMAND_UI_RANGE(id, last, fn)                                                   \
    {WM_COMMAND, CN_UPDATE_COMMAND_UI, UINT(id), UINT(last), &afx::on_update_ui<&ThisClass::fn>},
#define ON_CONTROL(code, id, fn)                                                                   \
    {WM_COMMAND, int(code), UINT(id), UINT(id), &afx::on_command<&ThisClass::fn>},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_CBN_DBLCLK(id, fn) ON_CONTROL(CBN_DBLCLK, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
// LRESULT fn(WPARAM, LPARAM)
#define ON_MESSAGE(msg, fn) {UINT(msg), 0, 0, 0, &afx::on_message<&ThisClass::fn>},

#define ON_WM_CREATE() {WM_CREATE, 0, 0, 0, &afx::on_create<&ThisClass::OnCreate>},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, &afx::on_void<&ThisClass::OnDestroy>},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, &afx::on_void<&ThisClass::OnClose>},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, &afx::on_void<&ThisClass::OnPaint>},
#define ON_WM_SIZE() {WM_SIZE, 0, 0, 0, &afx::on_size<&ThisClass::OnSize>},
#define ON_WM_SYSCOLORCHANGE()                                                                     \
    {WM_SYSCOLORCHANGE, 0, 0, 0, &afx::on_void<&ThisClass::OnSysColorChange>},
#define ON_WM_HSCROLL() {WM_HSCROLL, 0, 0, 0, &afx::on_scroll<&ThisClass::OnHScroll>},
#define ON_WM_VSCROLL() {WM_VSCROLL, 0, 0, 0, &afx::on_scroll<&ThisClass::OnVScroll>},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, &afx::on_timer<&ThisClass::OnTimer>},
#define ON_WM_KEYDOWN() {WM_KEYDOWN, 0, 0, 0, &afx::on_key<&ThisClass::OnKeyDown>},
#define ON_WM_CHAR() {WM_CHAR, 0, 0, 0, &afx::on_key<&ThisClass::OnChar>},
#define ON_WM_LBUTTONDOWN() {WM_LBUTTONDOWN, 0, 0, 0, &afx::on_mouse<&ThisClass::OnLButtonDown>},
#define ON_WM_LBUTTONUP() {WM_LBUTTONUP, 0, 0, 0, &afx::on_mouse<&ThisClass::OnLButtonUp>},
#define ON_WM_LBUTTONDBLCLK()                                                                      \
    {WM_LBUTTONDBLCLK, 0, 0, 0, &afx::on_mouse<&ThisClass::OnLButtonDblClk>},
#define ON_WM_MOUSEMOVE() {WM_MOUSEMOVE, 0, 0, 0, &afx::on_mouse<&ThisClass::OnMouseMove>},
#define ON_WM_SETFOCUS() {WM_SETFOCUS, 0, 0, 0, &afx::on_focus<&ThisClass::OnSetFocus>},
#define ON_WM_KILLFOCUS() {WM_KILLFOCUS, 0, 0, 0, &afx::on_focus<&ThisClass::OnKillFocus>},
#define ON_WM_ERASEBKGND() {WM_ERASEBKGND, 0, 0, 0, &afx::on_erase<&ThisClass::OnEraseBkgnd>},
#define ON_WM_CTLCOLOR() {WM_CTLCOLOR, 0, 0, 0, &afx::on_ctlcolor<&ThisClass::OnCtlColor>},
#define ON_WM_MDIACTIVATE()                                                                        \
    {WM_MDIACTIVATE, 0, 0, 0, &afx::on_mdiactivate<&ThisClass::OnMDIActivate>},
#define ON_WM_MENUSELECT() {WM_MENUSELECT, 0, 0, 0, &afx::on_menuselect<&ThisClass::OnMenuSelect>},
#define ON_WM_INITMENUPOPUP()                                                                      \
    {WM_INITMENUPOPUP, 0, 0, 0, &afx::on_initmenupopup<&ThisClass::OnInitMenuPopup>},

// ---- Command targets -------------------------------------------------------------------------

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
  public:
    // Finds and calls the handler of a command (nCode CN_COMMAND or a control notification)
    // or of its user-interface update (CN_UPDATE_COMMAND_UI, pExtra the CCmdUI) in this
    // target's map and its bases'. With pHandlerInfo only reports whether one exists.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

    void BeginWaitCursor();
    void EndWaitCursor();
    void RestoreWaitCursor();

  protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The entry handling message (for WM_COMMAND: code and id) in the map chain, or nullptr.
    const AFX_MSGMAP_ENTRY* FindEntry(UINT message, int code, UINT id) const;
    friend class CWnd;
};

// The state of a menu item, tool bar button or status pane while its update handler runs.
class CCmdUI {
  public:
    UINT m_nID = 0;
    UINT m_nIndex = 0;
    HMENU m_hMenu = 0;        // a menu item: its popup
    CWnd* m_pOther = nullptr; // a bar item: its bar
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;
    UINT m_nIndexMax = 0;

    virtual ~CCmdUI() = default;
    virtual void Enable(BOOL on = TRUE);
    virtual void SetCheck(int check = 1); // 0 clear, 1 checked, 2 indeterminate
    virtual void SetRadio(BOOL on = TRUE);
    virtual void SetText(const char* text);
    void ContinueRouting() { m_bContinueRouting = TRUE; }

    // Runs the update handler through target's routing; without one, with disable_if_none,
    // the item is enabled exactly when the command has a handler.
    BOOL DoUpdate(CCmdTarget* target, BOOL disable_if_none);
};

// ---- Windows ---------------------------------------------------------------------------------

// A device context for a view's drawing.
class CDC {
  public:
    HDC m_hDC = 0;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    virtual ~CDC() = default;
};
class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

  private:
    HWND hwnd_;
};
class CClientDC : public CDC {
  public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

  private:
    HWND hwnd_;
};

// Frame styles (in the low word, which the framework's own window classes leave free).
constexpr DWORD FWS_ADDTOTITLE = 0x00008000L;

// Window ids the framework gives its own windows.
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
constexpr UINT AFX_IDM_FIRST_MDICHILD = 0xFF00;

// Framework messages.
constexpr UINT WM_INITIALUPDATE = 0x0364;
constexpr UINT WM_IDLEUPDATECMDUI = 0x0363;
constexpr UINT WM_SETMESSAGESTRING = 0x0362; // wParam a string id, or lParam the text

class CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)
  public:
    CWnd() = default;
    ~CWnd() override; // destroys a window still attached
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = 0;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object of a window: its permanent one, else a temporary one that lives until the
    // next idle time. nullptr for no window.
    static CWnd* FromHandle(HWND h);
    static CWnd* FromHandlePermanent(HWND h);
    BOOL Attach(HWND h); // no subclassing: the window keeps its own procedure
    HWND Detach();

    // A window of a framework class ("AfxWnd" when class_name is null) or of another class
    // (then attached without subclassing).
    BOOL Create(const char* class_name, const char* window_name, DWORD style, const RECT& rect,
                CWnd* parent, UINT id, CCreateContext* context = nullptr);
    BOOL CreateEx(DWORD ex_style, const char* class_name, const char* window_name, DWORD style,
                  int x, int y, int cx, int cy, HWND parent, HMENU menu_or_id,
                  LPVOID param = nullptr);
    virtual BOOL DestroyWindow();
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);

    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const {
        return ::SendMessage(m_hWnd, msg, wp, lp);
    }
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const {
        return ::PostMessage(m_hWnd, msg, wp, lp);
    }
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(const RECT* r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
    void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, x, y, cx, cy, repaint);
    }
    void MoveWindow(const RECT& r, BOOL repaint = TRUE) {
        MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
    }
    void GetClientRect(RECT* r) const { ::GetClientRect(m_hWnd, r); }
    void GetWindowRect(RECT* r) const { ::GetWindowRect(m_hWnd, r); }
    void ClientToScreen(POINT* p) const { ::ClientToScreen(m_hWnd, p); }
    void ScreenToClient(POINT* p) const { ::ScreenToClient(m_hWnd, p); }
    void SetWindowText(const char* text) { ::SetWindowText(m_hWnd, text); }
    void GetWindowText(CString& out) const;
    int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    DWORD GetStyle() const { return DWORD(::GetWindowLong(m_hWnd, GWL_STYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add);
    HMENU GetMenu() const { return ::GetMenu(m_hWnd); }
    BOOL GetWindowPlacement(WINDOWPLACEMENT* wp) const { return ::GetWindowPlacement(m_hWnd, wp); }
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* wp) { return ::SetWindowPlacement(m_hWnd, wp); }
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);
    // The frame this window sits in (nullptr for none).
    CFrameWnd* GetParentFrame() const;
    // The frame at the top of this window's parents (the main frame of an MDI child).
    CFrameWnd* GetTopLevelFrame() const;
    // Sends msg to every descendant (deep: their descendants too).
    void SendMessageToDescendants(UINT msg, WPARAM wp = 0, LPARAM lp = 0, BOOL deep = TRUE);

    virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
    virtual BOOL OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
    // WM_COMMAND: menus, accelerators and controls; routes through OnCmdMsg.
    virtual BOOL OnCommand(WPARAM wp, LPARAM lp);
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);
    // After the last message of the window (frames and views delete themselves here).
    virtual void PostNcDestroy();
    virtual BOOL PreTranslateMessage(MSG* msg);

    // The default handling of the message being handled.
    LRESULT Default();

    // Default handlers (each gives the message to the default handling).
    int OnCreate(LPCREATESTRUCT cs);
    void OnDestroy();
    void OnClose();
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnSysColorChange();
    void OnHScroll(UINT code, UINT pos, CWnd* bar);
    void OnVScroll(UINT code, UINT pos, CWnd* bar);
    void OnTimer(UINT id);
    void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnLButtonDown(UINT flags, CPoint p);
    void OnLButtonUp(UINT flags, CPoint p);
    void OnLButtonDblClk(UINT flags, CPoint p);
    void OnMouseMove(UINT flags, CPoint p);
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    BOOL OnEraseBkgnd(HDC dc);
    HBRUSH OnCtlColor(HDC dc, CWnd* wnd, UINT type);

    // The framework's window classes of the application's instance.
    static const char* RegisterFrameworkClass(const char* name, UINT style, HBRUSH background,
                                              HICON icon = 0);

  protected:
    WNDPROC m_pfnSuper = nullptr; // the procedure of a window not of a framework class
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};

LRESULT CALLBACK AfxWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

// ---- Application -----------------------------------------------------------------------------

// String resource ids of the framework (the application's table may replace their texts).
constexpr UINT AFX_IDS_APP_TITLE = 0xE000;   // 57344
constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001; // "Ready"
constexpr UINT AFX_IDP_FAILED_TO_LAUNCH_HELP = 0xF107;
constexpr UINT AFX_IDP_FAILED_TO_OPEN_DOC = 0xF104;
constexpr UINT AFX_IDP_FAILED_TO_SAVE_DOC = 0xF105;
constexpr UINT AFX_IDP_ASK_TO_SAVE = 0xF106;
constexpr UINT AFX_IDP_PARSE_INT = 0xF110;
constexpr UINT AFX_IDP_PARSE_STRING_SIZE = 0xF113;
constexpr UINT AFX_IDP_FILE_BAD_FORMAT = 0xF120;
// The help context of a box's help id (F1 in the box).
constexpr DWORD HID_BASE_PROMPT = 0x00030000UL;

// Standard command ids.
constexpr UINT ID_SEPARATOR = 0;
constexpr UINT ID_FILE_NEW = 0xE100, ID_FILE_OPEN = 0xE101, ID_FILE_CLOSE = 0xE102,
               ID_FILE_SAVE = 0xE103, ID_FILE_SAVE_AS = 0xE104, ID_FILE_PAGE_SETUP = 0xE105,
               ID_FILE_PRINT_SETUP = 0xE106, ID_FILE_PRINT = 0xE107, ID_FILE_PRINT_PREVIEW = 0xE109;
constexpr UINT ID_FILE_MRU_FILE1 = 0xE110;
constexpr UINT ID_WINDOW_NEW = 0xE130, ID_WINDOW_ARRANGE = 0xE131, ID_WINDOW_CASCADE = 0xE132,
               ID_WINDOW_TILE_HORZ = 0xE133, ID_WINDOW_TILE_VERT = 0xE134, ID_WINDOW_SPLIT = 0xE135;
constexpr UINT ID_APP_ABOUT = 0xE140, ID_APP_EXIT = 0xE141, ID_HELP_INDEX = 0xE142,
               ID_HELP_USING = 0xE143, ID_CONTEXT_HELP = 0xE144, ID_HELP = 0xE146;
constexpr UINT ID_NEXT_PANE = 0xE150, ID_PREV_PANE = 0xE151;
constexpr UINT ID_VIEW_TOOLBAR = 0xE800, ID_VIEW_STATUS_BAR = 0xE801;

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
    DECLARE_MESSAGE_MAP()
  public:
    explicit CWinApp(const char* app_name = nullptr);
    ~CWinApp() override;

    // Start-up values (set by AfxWinMain).
    HINSTANCE m_hInstance = 0;
    HINSTANCE m_hPrevInstance = 0;
    const char* m_lpCmdLine = "";
    int m_nCmdShow = SW_SHOWNORMAL;
    CString m_strAppName; // AFX_IDS_APP_TITLE, else the module name
    CString m_strExeName; // the module name
    // The profile file of the profile functions; empty: "<module>.INI".
    CString m_strProfileName;
    // The help file of WinHelp; empty: "<module>.HLP".
    CString m_strHelpFilePath;
    CWnd* m_pMainWnd = nullptr;
    // The help context of the box or prompt now shown (0: none).
    DWORD m_dwPromptContext = 0;
    MSG m_msgCur{};

    virtual BOOL InitInstance();
    // Only after a successful InitInstance; its result is the program's exit code. Saves the
    // recent-file list.
    virtual int ExitInstance();
    virtual int Run();
    // Idle-time work: the main frame's bars are updated (count 0); TRUE asks for more.
    virtual BOOL OnIdle(LONG count);
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Before the "Assertion Failed!" box of an internal check ends the program.
    virtual void OnAssertFailed();
    virtual int DoMessageBox(const char* prompt, UINT type, UINT help_id);

    // Profile of the application (m_strProfileName).
    CString GetProfileString(const char* section, const char* entry,
                             const char* def = nullptr) const;
    UINT GetProfileInt(const char* section, const char* entry, int def) const;
    // A null value deletes the entry; a null entry the section.
    BOOL WriteProfileString(const char* section, const char* entry, const char* value);
    BOOL WriteProfileInt(const char* section, const char* entry, int value);
    const char* GetProfileName() const;

    // The recent-file list ([Recent File List] File1..) and [Settings] PreviewPages.
    void LoadStdProfileSettings(UINT max_mru = 4);
    void SaveStdProfileSettings();
    virtual void AddToRecentFileList(const char* path);
    const CStringArray& GetRecentFileList() const { return m_recentFiles; }
    UINT m_nNumPreviewPages = 0;

    // Dialog background and text colours of the framework's dialogs.
    void SetDialogBkColor(COLORREF background = RGB(192, 192, 192), COLORREF text = RGB(0, 0, 0));
    HBRUSH m_hDlgBkBrush = 0;
    COLORREF m_crDlgTextClr = RGB(0, 0, 0);
    COLORREF m_crDlgBkClr = RGB(192, 192, 192);

    // Templates (owned by the application, in the order added).
    void AddDocTemplate(CDocTemplate* tmpl);
    POSITION GetFirstDocTemplatePosition() const;
    CDocTemplate* GetNextDocTemplate(POSITION& pos) const;
    // A document already open under that path has its frame activated and is returned;
    // otherwise the template whose filter extension matches (else the first) opens it.
    virtual CDocument* OpenDocumentFile(const char* path);
    void CloseAllDocuments(BOOL end_session);
    BOOL SaveAllModified();

    // Help: the help file with the main window; "Failed to launch help." when it fails.
    virtual void WinHelp(LPARAM data, UINT command = HELP_CONTEXT);
    void OnHelpIndex();  // contents
    void OnHelpUsing();  // help on help
    void OnHelpSearch(); // the index's partial-key search with an empty key
    void OnAppExit();    // WM_CLOSE to the main window

    HCURSOR LoadCursor(UINT id) const { return ::LoadCursor(m_hInstance, MAKEINTRESOURCE(id)); }
    HCURSOR LoadStandardCursor(const char* id) const { return ::LoadCursor(0, id); }
    HICON LoadIcon(UINT id) const { return ::LoadIcon(m_hInstance, MAKEINTRESOURCE(id)); }

    // Wait cursor nesting (BeginWaitCursor of any command target).
    void DoWaitCursor(int delta);
    int m_nWaitCursorCount = 0;
    HCURSOR m_hcurWaitCursorRestore = 0;

  protected:
    CPtrList m_templateList;
    CStringArray m_recentFiles;
    UINT m_nMaxMRU = 0;
    friend int AfxWinMain(CWinApp* app, HINSTANCE, HINSTANCE, LPSTR, int);
};

// The body of a framework program's WinMain: InitInstance, then (only when it succeeded) Run,
// whose end calls ExitInstance. The application object is the calling task's own.
int AfxWinMain(CWinApp* app, HINSTANCE instance, HINSTANCE prev, LPSTR cmd_line, int show);

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
const char* AfxGetAppName();

// A box captioned with the application's name over the main window. A help id makes F1 in the
// box show help context HID_BASE_PROMPT + id (for the id overload, -1 means the prompt's id).
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT help_id = 0);
int AfxMessageBox(UINT prompt_id, UINT type = MB_OK, UINT help_id = UINT(-1));
// String resource id with %1 (and %2) replaced.
void AfxFormatString1(CString& out, UINT id, const char* s1);
void AfxFormatString2(CString& out, UINT id, const char* s1, const char* s2);
void AfxFormatStrings(CString& out, const char* format, const char* const* strings, int count);
// The framework's own text of a string id, the application's table first; "" when none.
CString AfxLoadString(UINT id);

// ---- Documents and views ---------------------------------------------------------------------

struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    CView* m_pLastView = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

class CDocTemplate : public CCmdTarget {
    DECLARE_DYNAMIC(CDocTemplate)
  public:
    // The seven newline-separated fields of the template's string resource.
    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName
    };
    CDocTemplate(UINT resource_id, const CRuntimeClass* doc_class, const CRuntimeClass* frame_class,
                 const CRuntimeClass* view_class);
    ~CDocTemplate() override;

    virtual void LoadTemplate(); // the strings, menu and accelerators of the resource id
    virtual BOOL GetDocString(CString& out, DocStringIndex index) const;
    UINT GetResourceId() const { return m_nIDResource; }

    virtual POSITION GetFirstDocPosition() const = 0;
    virtual CDocument* GetNextDoc(POSITION& pos) const = 0;
    virtual void AddDocument(CDocument* doc);
    virtual void RemoveDocument(CDocument* doc);
    // A new document of the template's class, in the template's list.
    virtual CDocument* CreateNewDocument();
    // A new frame with its view for the document (nullptr on failure).
    virtual CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);
    virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL make_visible = TRUE);
    // A document read from path (or a new one without), in a new frame; nullptr on failure
    // (the frame is gone and the document freed).
    virtual CDocument* OpenDocumentFile(const char* path, BOOL make_visible = TRUE) = 0;
    virtual void CloseAllDocuments(BOOL end_session);
    virtual BOOL SaveAllModified();

    HMENU m_hMenuShared = 0;
    HACCEL m_hAccelTable = 0;

  protected:
    UINT m_nIDResource;
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;
    CString m_strDocStrings;
};

class CMultiDocTemplate : public CDocTemplate {
    DECLARE_DYNAMIC(CMultiDocTemplate)
  public:
    CMultiDocTemplate(UINT resource_id, const CRuntimeClass* doc_class,
                      const CRuntimeClass* frame_class, const CRuntimeClass* view_class)
        : CDocTemplate(resource_id, doc_class, frame_class, view_class) {}
    ~CMultiDocTemplate() override;
    POSITION GetFirstDocPosition() const override { return m_docList.GetHeadPosition(); }
    CDocument* GetNextDoc(POSITION& pos) const override;
    void AddDocument(CDocument* doc) override;
    void RemoveDocument(CDocument* doc) override;
    CDocument* OpenDocumentFile(const char* path, BOOL make_visible = TRUE) override;

  protected:
    CPtrList m_docList;
    UINT m_nUntitledCount = 0;
};

class CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)
  public:
    CDocument() = default;
    ~CDocument() override; // leaves its template's list

    const CString& GetTitle() const { return m_strTitle; }
    // Sets the title and the titles of the document's frames.
    virtual void SetTitle(const char* title);
    const CString& GetPathName() const { return m_strPathName; }
    // The full path; the title from the file name; the path into the recent-file list.
    virtual void SetPathName(const char* path, BOOL add_to_mru = TRUE);
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
    BOOL IsModified() const { return m_bModified; }
    void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

    POSITION GetFirstViewPosition() const { return m_viewList.GetHeadPosition(); }
    CView* GetNextView(POSITION& pos) const;
    int GetViewCount() const { return m_viewList.GetCount(); }
    void AddView(CView* view);
    void RemoveView(CView* view); // then OnChangedViewList
    void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hint_object = nullptr);

    virtual void DeleteContents();
    virtual BOOL OnNewDocument();
    // Reads path through an archive and Serialize; file and format errors are reported with
    // a box and fail the open (the contents deleted).
    virtual BOOL OnOpenDocument(const char* path);
    // Writes path (replacing it atomically); errors are reported and fail the save.
    virtual BOOL OnSaveDocument(const char* path);
    // Destroys the document's frames, deletes its contents, and deletes it when auto-delete.
    virtual void OnCloseDocument();
    // A modified document asks whether to save (Yes saves; Cancel: FALSE).
    virtual BOOL SaveModified();
    virtual BOOL CanCloseFrame(CFrameWnd* frame);
    // The last view gone with auto-delete: the document closes.
    virtual void OnChangedViewList();
    virtual void ReportSaveLoadException(const char* path, CException* e, BOOL saving,
                                         UINT default_prompt);
    BOOL DoFileSave();

    CString m_strTitle;
    CString m_strPathName;
    CDocTemplate* m_pDocTemplate = nullptr;
    CPtrList m_viewList;
    BOOL m_bModified = FALSE;
    BOOL m_bAutoDelete = TRUE;
};

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
    DECLARE_MESSAGE_MAP()
  public:
    CDocument* GetDocument() const { return m_pDocument; }
    CFrameWnd* GetParentFrame() const { return CWnd::GetParentFrame(); }

    virtual void OnDraw(CDC* dc) = 0;
    virtual void OnInitialUpdate(); // OnUpdate(nullptr, 0, nullptr)
    virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hint_object); // invalidates
    virtual void OnPrepareDC(CDC* dc);
    virtual void OnActivateView(BOOL activate, CView* activated, CView* deactivated);
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* info) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    int OnCreate(LPCREATESTRUCT cs);
    void OnDestroy();
    void OnPaint();
    LRESULT OnInitialUpdateMsg(WPARAM, LPARAM);

    CDocument* m_pDocument = nullptr;
    ~CView() override; // leaves its document

  protected:
    void PostNcDestroy() override; // deletes the view
};

class CScrollView : public CView {
    DECLARE_DYNAMIC(CScrollView)
    DECLARE_MESSAGE_MAP()
  public:
    static const SIZE sizeDefault; // page: a tenth of the total; line: a tenth of the page

    // Text mapping mode only. A total of 0 in a direction hides that scroll bar; the position
    // is kept within the new range, the window (and its child windows) scrolled to it.
    void SetScrollSizes(int map_mode, SIZE total, const SIZE& page = sizeDefault,
                        const SIZE& line = sizeDefault);
    CSize GetTotalSize() const { return m_totalLog; }
    CSize GetPageSize() const { return m_pageDev; }
    CSize GetLineSize() const { return m_lineDev; }
    CPoint GetScrollPosition() const { return m_pos; }
    // Scrolls the window and its child windows (clamped to the range).
    void ScrollToPosition(POINT pt);

    void OnPrepareDC(CDC* dc) override;
    void OnSize(UINT type, int cx, int cy);
    void OnHScroll(UINT code, UINT pos, CWnd* bar);
    void OnVScroll(UINT code, UINT pos, CWnd* bar);

  protected:
    void UpdateBars();
    void scroll_axis(int bar, UINT code, UINT thumb);

    int m_nMapMode = 0;
    CSize m_totalLog, m_pageDev, m_lineDev;
    CPoint m_pos;
    bool m_bInsideUpdate = false;
    bool m_bPendingUpdate = false;
};

// ---- Frames and bars -------------------------------------------------------------------------

// Control bar styles (the bar window's low style word).
constexpr DWORD CBRS_BORDER_LEFT = 0x0100, CBRS_BORDER_TOP = 0x0200, CBRS_BORDER_RIGHT = 0x0400,
                CBRS_BORDER_BOTTOM = 0x0800, CBRS_ALIGN_LEFT = 0x1000, CBRS_ALIGN_TOP = 0x2000,
                CBRS_ALIGN_RIGHT = 0x4000, CBRS_ALIGN_BOTTOM = 0x8000,
                CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM,
                CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;

class CControlBar : public CWnd {
    DECLARE_DYNAMIC(CControlBar)
    DECLARE_MESSAGE_MAP()
  public:
    // Updates the bar's items through the target's routing.
    virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_none) = 0;
    // The height the bar takes in its frame.
    virtual int CalcHeight() const = 0;
    int GetCount() const { return int(m_items.size()); }
    void OnPaint();
    BOOL OnEraseBkgnd(HDC dc);

  protected:
    BOOL create_bar(CWnd* parent, DWORD style, UINT id);
    void PostNcDestroy() override;
    struct Item {
        UINT id = 0;
        UINT style = 0;
        int image = -1;
        CString text;
        int width = 0;
    };
    std::vector<Item> m_items;
    CFrameWnd* m_pDockSite = nullptr;
    virtual void draw(HDC dc) = 0;
};

// Tool bar button styles.
constexpr UINT TBBS_BUTTON = 0x0000, TBBS_SEPARATOR = 0x0001, TBBS_CHECKBOX = 0x0002,
               TBBS_CHECKED = 0x0100, TBBS_INDETERMINATE = 0x0200, TBBS_DISABLED = 0x0400,
               TBBS_PRESSED = 0x0800;

class CToolBar : public CControlBar {
    DECLARE_DYNAMIC(CToolBar)
    DECLARE_MESSAGE_MAP()
  public:
    CToolBar() = default;
    ~CToolBar() override;
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP,
                UINT id = AFX_IDW_TOOLBAR);
    BOOL LoadBitmap(UINT id);
    // ids: ID_SEPARATOR (0) for a gap; the buttons take the bitmap's images in order.
    BOOL SetButtons(const UINT* ids, int count);
    void SetSizes(SIZE button, SIZE image);
    UINT GetItemID(int index) const;
    int CommandToIndex(UINT id) const; // -1 when absent
    UINT GetButtonStyle(int index) const;
    void SetButtonStyle(int index, UINT style);
    void GetItemRect(int index, RECT* r) const;

    void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_none) override;
    int CalcHeight() const override;
    void OnLButtonDown(UINT flags, CPoint p);
    void OnLButtonUp(UINT flags, CPoint p);

  protected:
    void draw(HDC dc) override;
    int hit(CPoint p) const;
    HBITMAP m_hbmImages = 0;
    CSize m_sizeButton{24, 22}, m_sizeImage{16, 15};
    int m_iPressed = -1;
};

class CStatusBar : public CControlBar {
    DECLARE_DYNAMIC(CStatusBar)
    DECLARE_MESSAGE_MAP()
  public:
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                UINT id = AFX_IDW_STATUS_BAR);
    // ID_SEPARATOR is the message pane (stretching); other panes start with the string of
    // their id.
    BOOL SetIndicators(const UINT* ids, int count);
    UINT GetItemID(int index) const;
    int CommandToIndex(UINT id) const;
    BOOL SetPaneText(int index, const char* text, BOOL update = TRUE);
    void GetPaneText(int index, CString& out) const;
    CString GetPaneText(int index) const;
    void GetItemRect(int index, RECT* r) const;

    void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_none) override;
    int CalcHeight() const override;

  protected:
    void draw(HDC dc) override;
};

class CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)
    DECLARE_MESSAGE_MAP()
  public:
    static const RECT rectDefault;

    // Title (string resource id: the part before a newline), menu, accelerators and icon of
    // the resource id. Without FWS_ADDTOTITLE the title never shows a document name.
    virtual BOOL LoadFrame(UINT resource_id, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* parent = nullptr, CCreateContext* context = nullptr);
    BOOL Create(const char* class_name, const char* title, DWORD style = WS_OVERLAPPEDWINDOW,
                const RECT& rect = rectDefault, CWnd* parent = nullptr, HMENU menu = 0,
                DWORD ex_style = 0, CCreateContext* context = nullptr);

    virtual CView* GetActiveView() const { return m_pViewActive; }
    virtual void SetActiveView(CView* view, BOOL notify = TRUE);
    virtual CDocument* GetActiveDocument();
    // The active MDI child of an MDI frame, else this frame.
    virtual CFrameWnd* GetActiveFrame() { return this; }
    virtual void ActivateFrame(int show = -1);
    virtual void InitialUpdateFrame(CDocument* doc, BOOL make_visible);
    virtual void OnUpdateFrameTitle(BOOL add_to_title);
    virtual void RecalcLayout(BOOL notify = TRUE);
    // The bars' tops and bottoms; the rest for the pane (the view or the MDI client).
    virtual void GetPaneRect(RECT* r);
    virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
    CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* info) override;
    BOOL OnCommand(WPARAM wp, LPARAM lp) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void PostNcDestroy() override; // deletes the frame

    // Status line.
    void SetMessageText(const char* text);
    void SetMessageText(UINT id);
    // The prompt of a command id: the string of that id before its newline, else the
    // framework's prompt of a standard id; "" when none.
    virtual void GetMessageString(UINT id, CString& out) const;
    CControlBar* GetControlBar(UINT id);
    void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay = FALSE);
    void AddControlBar(CControlBar* bar);
    void RemoveControlBar(CControlBar* bar);
    // The idle update of the bars.
    void OnIdleUpdateCmdUI();

    // Handlers.
    int OnCreate(LPCREATESTRUCT cs);
    void OnDestroy();
    void OnClose();
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(HDC dc);
    void OnSetFocus(CWnd* old);
    void OnInitMenuPopup(HMENU popup, UINT index, BOOL system);
    void OnMenuSelect(UINT item, UINT flags, HMENU menu);
    LRESULT OnSetMessageString(WPARAM id, LPARAM text);
    LRESULT OnIdleUpdateCmdUIMsg(WPARAM, LPARAM);
    BOOL OnBarCheck(UINT id); // FALSE without such a bar (the command goes on)
    void OnUpdateControlBarMenu(CCmdUI* ui);
    void OnSysColorChange();

    HMENU m_hMenuDefault = 0;
    HACCEL m_hAccelTable = 0;
    CString m_strTitle;
    BOOL m_bAutoMenuEnable = TRUE;
    UINT m_nIDHelp = 0;

  protected:
    std::vector<CControlBar*> m_listControlBars;
    CView* m_pViewActive = nullptr;
    CCreateContext* m_pCreating = nullptr;
    BOOL m_bInRecalcLayout = FALSE;
    UINT m_nIDTracking = 0;
    DWORD m_dwFrameStyle = 0;
};

class CMDIFrameWnd : public CFrameWnd {
    DECLARE_DYNAMIC(CMDIFrameWnd)
    DECLARE_MESSAGE_MAP()
  public:
    BOOL LoadFrame(UINT resource_id, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                   CWnd* parent = nullptr, CCreateContext* context = nullptr) override;
    // The MDI client, its Window menu being the menu's second popup from the right.
    virtual BOOL CreateClient(LPCREATESTRUCT cs, HMENU window_menu);
    BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
    // The Window popup of a menu bar (second from the right), or 0.
    static HMENU GetWindowMenuPopup(HMENU bar);

    CMDIChildWnd* MDIGetActive(BOOL* maximized = nullptr) const;
    void MDIActivate(CWnd* child);
    void MDINext();
    void MDICascade();
    void MDITile(int how = MDITILE_VERTICAL);
    void MDIIconArrange();
    void MDIMaximize(CWnd* child);
    void MDIRestore(CWnd* child);
    // Switches the frame's menu bar (and its Window popup) to menu.
    HMENU MDISetMenu(HMENU menu, HMENU window_menu);

    CFrameWnd* GetActiveFrame() override;
    CView* GetActiveView() const override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* info) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void OnUpdateFrameTitle(BOOL add_to_title) override;
    void RecalcLayout(BOOL notify = TRUE) override;
    // The default menu back when no child is left.
    void OnUpdateFrameMenu(HMENU alternate = 0);

    void OnWindowCommand(UINT id);
    void OnUpdateMDIWindowCmd(CCmdUI* ui);

    HWND m_hWndMDIClient = 0;
};

class CMDIChildWnd : public CFrameWnd {
    DECLARE_DYNCREATE(CMDIChildWnd)
    DECLARE_MESSAGE_MAP()
  public:
    // Inside parent's MDI client; menu and accelerators are the template's (set by it).
    BOOL LoadFrame(UINT resource_id,
                   DWORD style = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                   CWnd* parent = nullptr, CCreateContext* context = nullptr) override;
    BOOL Create(const char* class_name, const char* title, DWORD style, const RECT& rect,
                CMDIFrameWnd* parent, CCreateContext* context = nullptr);
    CMDIFrameWnd* GetMDIFrame() const;
    void MDIDestroy();
    void MDIActivate();
    void MDIMaximize();
    void MDIRestore();

    BOOL DestroyWindow() override; // through the MDI client
    void ActivateFrame(int show = -1) override;
    void OnUpdateFrameTitle(BOOL add_to_title) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* info) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

    void OnMDIActivate(BOOL activate, CWnd* activated, CWnd* deactivated);
    void OnSize(UINT type, int cx, int cy);
    void OnDestroy();

    HMENU m_hMenuShared = 0;
};

// ---- Dialogs ---------------------------------------------------------------------------------

class CDataExchange {
  public:
    CDataExchange(CWnd* dlg, BOOL save_and_validate)
        : m_bSaveAndValidate(save_and_validate), m_pDlgWnd(dlg) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND m_hWndLastControl = 0;
    BOOL m_bEditLastControl = FALSE;
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Focuses the last control (an edit control's text selected) and throws CUserException.
    [[noreturn]] void Fail();
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, DWORD& value);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// Saving: a longer text shows "Please enter no more than %1 characters." and fails. Loading:
// the last control's text limit is set.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int max_chars);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
    DECLARE_MESSAGE_MAP()
  public:
    explicit CDialog(UINT template_id, CWnd* parent = nullptr);
    explicit CDialog(const char* template_name, CWnd* parent = nullptr);

    // The modal dialog from the application's resources; IDOK, IDCANCEL, the value given to
    // EndDialog, or -1 when the dialog cannot be made.
    virtual int DoModal();
    void EndDialog(int result);
    // Saving: controls to members (FALSE when a check failed); loading: members to controls.
    BOOL UpdateData(BOOL save_and_validate = TRUE);

    virtual BOOL OnInitDialog(); // UpdateData(FALSE)
    virtual void OnOK();         // UpdateData(TRUE), then EndDialog(IDOK)
    virtual void OnCancel();     // EndDialog(IDCANCEL)
    virtual void DoDataExchange(CDataExchange* dx);

    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    HBRUSH OnCtlColor(HDC dc, CWnd* wnd, UINT type); // the application's dialog colours

    UINT m_nIDHelp = 0;

  protected:
    void PostNcDestroy() override;
    const char* m_lpszTemplateName;
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    bool m_bInDefault = false;
    friend BOOL CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
};
