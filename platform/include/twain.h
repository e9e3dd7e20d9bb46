// The image source manager: one entry, DSM_ENTRY, taking (group, data type, message) triplets.
// Sources are the scanners SANE finds; the records below are the ones the suite passes.
#pragma once

#include <cstddef>

#include "win16.h"

#pragma pack(push, 1)

struct TW_VERSION {
    WORD MajorNum;
    WORD MinorNum;
    WORD Language;
    WORD Country;
    char Info[34];
};

struct TW_IDENTITY {
    DWORD Id;
    TW_VERSION Version;
    WORD ProtocolMajor;
    WORD ProtocolMinor;
    DWORD SupportedGroups;
    char Manufacturer[34];
    char ProductFamily[34];
    char ProductName[34];
};
// Id takes 4 bytes, Version 42, the two protocol words 4 and SupportedGroups 4, which puts
// Manufacturer at 54; three names of 34 bytes make 156. Natural alignment would move
// SupportedGroups from offset 50 to 52 and break both checks.
static_assert(sizeof(TW_IDENTITY) == 156);
static_assert(offsetof(TW_IDENTITY, Manufacturer) == 54);

// The value is Whole + Frac / 65536, with the fraction added even below zero: 200.5 is Whole 200,
// Frac 32768, and -0.5 is Whole -1, Frac 32768.
struct TW_FIX32 {
    int16_t Whole;
    WORD Frac;
};

struct TW_USERINTERFACE {
    WORD ShowUI;
    WORD ModalUI;
    HWND hParent;
};

// pEvent points at the window message being offered.
struct TW_EVENT {
    void* pEvent;
    WORD TWMessage;
};

struct TW_CAPABILITY {
    WORD Cap;
    WORD ConType;
    // ConType tells which container the block behind this handle holds, so read it before casting
    // the memory to TW_ONEVALUE, TW_RANGE or TW_ENUMERATION.
    HGLOBAL hContainer;
};

struct TW_ONEVALUE {
    WORD ItemType;
    DWORD Item;
};

struct TW_RANGE {
    WORD ItemType;
    DWORD MinValue;
    DWORD MaxValue;
    DWORD StepSize;
    DWORD DefaultValue;
    DWORD CurrentValue;
};

struct TW_ENUMERATION {
    WORD ItemType;
    DWORD NumItems;
    DWORD CurrentIndex;
    DWORD DefaultIndex;
    // Stands for the first byte of a longer list: the items start at offset 14, so three
    // TWTY_UINT16 items need 14 + 3 * 2 = 20 bytes, not sizeof(TW_ENUMERATION).
    BYTE ItemList[1];
};

struct TW_STATUS {
    WORD ConditionCode;
    WORD Reserved;
};

struct TW_PENDINGXFERS {
    WORD Count;
    DWORD Reserved;
};

struct TW_IMAGEINFO {
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    LONG ImageWidth;
    LONG ImageLength;
    int16_t SamplesPerPixel;
    int16_t BitsPerSample[8];
    int16_t BitsPerPixel;
    WORD Planar;
    int16_t PixelType;
    WORD Compression;
};

#pragma pack(pop)

// Groups, data types and messages.
constexpr DWORD DG_CONTROL = 1, DG_IMAGE = 2;
constexpr WORD DAT_CAPABILITY = 1, DAT_EVENT = 2, DAT_IDENTITY = 3, DAT_PARENT = 4,
               DAT_PENDINGXFERS = 5, DAT_STATUS = 8, DAT_USERINTERFACE = 9, DAT_IMAGEINFO = 0x101,
               DAT_IMAGENATIVEXFER = 0x104;
// A session nests: MSG_OPENDSM, MSG_OPENDS, MSG_ENABLEDS, then back through MSG_DISABLEDS,
// MSG_CLOSEDS and MSG_CLOSEDSM, with the transfers between enable and disable.
constexpr WORD MSG_GET = 1, MSG_SET = 6, MSG_GETDEFAULT = 3, MSG_OPENDSM = 0x301,
               MSG_CLOSEDSM = 0x302, MSG_OPENDS = 0x401, MSG_CLOSEDS = 0x402,
               MSG_USERSELECT = 0x403, MSG_DISABLEDS = 0x501, MSG_ENABLEDS = 0x502,
               MSG_PROCESSEVENT = 0x601, MSG_ENDXFER = 0x701, MSG_XFERREADY = 0x101,
               MSG_CLOSEDSREQ = 0x102, MSG_NULL = 0;

// Return codes and condition codes.
constexpr WORD TWRC_SUCCESS = 0, TWRC_FAILURE = 1, TWRC_CHECKSTATUS = 2, TWRC_CANCEL = 3,
               TWRC_DSEVENT = 4, TWRC_NOTDSEVENT = 5, TWRC_XFERDONE = 6;
constexpr WORD TWCC_SUCCESS = 0, TWCC_BUMMER = 1, TWCC_LOWMEMORY = 2, TWCC_NODS = 3,
               TWCC_MAXCONNECTIONS = 4, TWCC_OPERATIONERROR = 5, TWCC_BADCAP = 6,
               TWCC_BADPROTOCOL = 9, TWCC_BADVALUE = 10, TWCC_SEQERROR = 11;

// Containers, item types and capabilities.
constexpr WORD TWON_ARRAY = 3, TWON_ENUMERATION = 4, TWON_ONEVALUE = 5, TWON_RANGE = 6;
constexpr WORD TWTY_INT16 = 1, TWTY_UINT16 = 4, TWTY_FIX32 = 7;
// Numbers are unique only within their own kind: 0x0101 is ICAP_PIXELTYPE here, DAT_IMAGEINFO as a
// data type and MSG_XFERREADY as a message.
constexpr WORD CAP_XFERCOUNT = 0x0001, ICAP_PIXELTYPE = 0x0101, ICAP_XRESOLUTION = 0x1118,
               ICAP_YRESOLUTION = 0x1119, ICAP_BITDEPTH = 0x112B;
constexpr WORD TWPT_BW = 0, TWPT_GRAY = 1;

// The entry. dest is null for the manager's own triplets.
EXPORT WORD DSM_ENTRY(TW_IDENTITY* origin, TW_IDENTITY* dest, DWORD group, WORD data_type,
                      WORD message, void* data);
