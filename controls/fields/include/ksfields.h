// KSFIELDS: the validated edit classes for dialogs, superclasses of the system edit.
//   KS_Validate      text laid out by a mask (the window text at creation)
//   KS_ValidateNum   a number or an amount of money in a template of digit places
//   KS_ValidateDate  a date, a time or both, with an optional spin button
// The classes exist once the library is loaded; FVVALIDATEINSTALL registers them when they
// are not yet there.
#pragma once

#include "user.h"

#include <cstdint>

// 0, or 3 when the edit class cannot be read or a registration fails.
EXPORT int16_t FVVALIDATEINSTALL(HINSTANCE instance, int16_t no_register);

// The messages of the three classes (lParam is a far pointer unless stated). Results: 0 done,
// 4 no state block or a null pointer, 5 refused; 1 a refused mask, template or picture.
constexpr UINT VM_GETCOUNT = WM_USER + 100;    // 16-bit out: characters entered
constexpr UINT VM_GETCHARS = WM_USER + 101;    // wParam size: the characters entered
constexpr UINT VM_SETRAW = WM_USER + 102;      // raw characters in
constexpr UINT VM_GETFORMAT = WM_USER + 103;   // wParam size: mask, template or picture
constexpr UINT VM_SETFORMAT = WM_USER + 104;   // wParam options (number and date classes)
constexpr UINT VM_GETDOUBLE = WM_USER + 105;   // KS_ValidateNum: double out
constexpr UINT VM_GETINT = WM_USER + 106;      // KS_ValidateNum: 16-bit out
constexpr UINT VM_GETLONG = WM_USER + 107;     // KS_ValidateNum: 32-bit out
constexpr UINT VM_SETDATETIME = WM_USER + 108; // KS_ValidateDate: DateTimeRecord in (year - 1900)
constexpr UINT VM_GETDATETIME = WM_USER + 109; // KS_ValidateDate: DateTimeRecord out (full year)

// The date and time block of VM_SETDATETIME / VM_GETDATETIME. The controls read and write the
// first six numbers only; the weekday is computed from the date.
#pragma pack(push, 1)
struct DateTimeRecord {
    int16_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};
#pragma pack(pop)
static_assert(sizeof(DateTimeRecord) == 18);

// KS_ValidateNum options (low word of the style, or wParam of VM_SETFORMAT).
constexpr WORD VNS_CURRENCY = 0x8000, VNS_NOTHOUSANDS = 0x4000, VNS_OWNFORMATS = 0x1000;
// KS_ValidateDate options.
constexpr WORD VDS_LONGDATE = 0x0001, VDS_DATEONLY = 0x0002, VDS_SPIN = 0x0010,
               VDS_TIMEONLY = 0x0020, VDS_OWNPICTURE = 0x1000;
// The spin button child of a date control.
constexpr int VD_SPIN_ID = 100;
