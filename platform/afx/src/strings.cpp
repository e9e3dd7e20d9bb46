// CString and CTime.
#include "kestro/afx.h"
#include "kestro/host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Implements CString over a std::string and CTime over a time_t. CTime applies no time zone:
// timegm packs the fields and gmtime_r unpacks them, so values in range come back as given, and
// the current time comes from a clock of local seconds.
int CString::Compare(const char* s) const {
    return kestro::ansi::compare(s_, s ? s : "", false);
}
int CString::CompareNoCase(const char* s) const {
    return kestro::ansi::compare(s_, s ? s : "", true);
}
CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}
CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    // substr would throw for a start past the end, so that case returns an empty string. A
    // negative first becomes 0 without shortening count: Mid(-2, 3) gives the first three
    // characters.
    if (count < 0 || first >= GetLength()) return CString();
    return CString(s_.substr(size_t(first), size_t(count)));
}
CString CString::Left(int count) const {
    return Mid(0, count);
}
CString CString::Right(int count) const {
    if (count <= 0) return CString();
    if (count >= GetLength()) return *this;
    return CString(s_.substr(s_.size() - size_t(count)));
}
void CString::MakeUpper() {
    for (char& c : s_)
        c = kestro::ansi::upper(c);
}
void CString::MakeLower() {
    for (char& c : s_)
        c = kestro::ansi::lower(c);
}
int CString::Find(char ch) const {
    size_t p = s_.find(ch);
    return p == std::string::npos ? -1 : int(p);
}
int CString::Find(const char* sub) const {
    size_t p = s_.find(sub ? sub : "");
    return p == std::string::npos ? -1 : int(p);
}
int CString::ReverseFind(char ch) const {
    size_t p = s_.rfind(ch);
    return p == std::string::npos ? -1 : int(p);
}
BOOL CString::LoadString(UINT id) {
    char buf[1024];
    int n = ::LoadString(AfxGetResourceHandle(), id, buf, sizeof buf);
    if (n <= 0) return FALSE;
    s_.assign(buf, size_t(n));
    return TRUE;
}
void CString::Format(const char* format, ...) {
    va_list a, b;
    va_start(a, format);
    // The measuring pass uses up its argument list, so the writing pass needs a copy.
    va_copy(b, a);
    int n = std::vsnprintf(nullptr, 0, format, a);
    va_end(a);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) std::vsnprintf(out.data(), size_t(n) + 1, format, b);
    va_end(b);
    // Assigned last, so an argument may point into this string's own text.
    s_ = std::move(out);
}
char* CString::GetBuffer(int min_length) {
    if (min_length > GetLength()) s_.resize(size_t(min_length));
    return s_.data();
}
void CString::ReleaseBuffer(int new_length) {
    // A negative length means the caller wrote a terminated string, which is cut at its first
    // null.
    if (new_length < 0) new_length = int(std::strlen(s_.c_str()));
    s_.resize(size_t(new_length));
}

namespace {
std::tm broken(time_t t) {
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}
} // namespace

CTime::CTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t_ = timegm(&t);
}

// Years count from 1980 and seconds are stored halved. Date 0x2821 splits into 20, 1, 1, which is
// 1 January 2000; time 0x6C25 splits into 13, 33, 5, which is 13:33:10.
CTime::CTime(WORD dos_date, WORD dos_time)
    : CTime(1980 + (dos_date >> 9), (dos_date >> 5) & 0x0F, dos_date & 0x1F, dos_time >> 11,
            (dos_time >> 5) & 0x3F, (dos_time & 0x1F) * 2) {}

CTime CTime::GetCurrentTime() {
    return CTime(time_t(kestro::clock::local_seconds()));
}
int CTime::GetYear() const {
    return broken(t_).tm_year + 1900;
}
int CTime::GetMonth() const {
    return broken(t_).tm_mon + 1;
}
int CTime::GetDay() const {
    return broken(t_).tm_mday;
}
int CTime::GetHour() const {
    return broken(t_).tm_hour;
}
int CTime::GetMinute() const {
    return broken(t_).tm_min;
}
int CTime::GetSecond() const {
    return broken(t_).tm_sec;
}
int CTime::GetDayOfWeek() const {
    // tm_wday is 0 for Sunday, so the result runs from 1 to 7.
    return broken(t_).tm_wday + 1;
}
struct tm* CTime::GetLocalTm(struct tm* out) const {
    if (out) *out = broken(t_);
    return out;
}
