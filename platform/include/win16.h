// Basic types of the classic 16-bit desktop API, as the suite code expects them.
// Handles are 16-bit because the suite packs them into 16-bit message and record fields;
// LPARAM is pointer-sized so that far pointers passed in it stay valid on a 64-bit host.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define FAR
#define NEAR
#define PASCAL
#define EXPORT extern "C" __attribute__((visibility("default")))

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int16_t BOOL;
typedef uint16_t UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef char CHAR;
typedef int16_t SHORT;

typedef uint16_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef int16_t* LPINT;
typedef LONG* LPLONG;

// All handle kinds share one 16-bit representation; 0 is never a valid handle.
typedef uint16_t HANDLE;
typedef HANDLE HWND;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE HINSTANCE;
typedef HANDLE HMODULE;
typedef HANDLE HTASK;
typedef HANDLE HFILE;
typedef HANDLE HDC;
typedef HANDLE HGDIOBJ;
typedef HANDLE HBITMAP;
typedef HANDLE HBRUSH;
typedef HANDLE HPEN;
typedef HANDLE HFONT;
typedef HANDLE HPALETTE;
typedef HANDLE HRGN;
typedef HANDLE HMENU;
typedef HANDLE HICON;
typedef HANDLE HCURSOR;
typedef HANDLE HACCEL;
typedef HANDLE HRSRC;
typedef HANDLE HHOOK;
typedef HANDLE HDRVR;
typedef HANDLE ATOM;
typedef DWORD COLORREF;

typedef void (*FARPROC)();

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#ifndef NULL
#define NULL nullptr
#endif

constexpr WORD LOWORD(LPARAM l) { return WORD(uint32_t(l) & 0xFFFF); }
constexpr WORD HIWORD(LPARAM l) { return WORD((uint32_t(l) >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(WORD w) { return BYTE(w & 0xFF); }
constexpr BYTE HIBYTE(WORD w) { return BYTE(w >> 8); }
constexpr LONG MAKELONG(WORD lo, WORD hi) { return LONG(uint32_t(lo) | (uint32_t(hi) << 16)); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return LPARAM(uint32_t(MAKELONG(lo, hi))); }
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return WORD(lo | (WORD(hi) << 8)); }
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r | (g << 8) | (b << 16)); }
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }

#pragma pack(push, 1)
struct POINT {
    int16_t x, y;
};
struct RECT {
    int16_t left, top, right, bottom;
};
struct SIZE {
    int16_t cx, cy;
};
#pragma pack(pop)
static_assert(sizeof(POINT) == 4 && sizeof(RECT) == 8 && sizeof(SIZE) == 4);
typedef POINT* LPPOINT;
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
