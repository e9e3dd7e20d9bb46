// KSCORE: the shared profile store, users, dates and times, finding and starting programs,
// COM port hand-over, table layouts and small memory and file helpers.
#pragma once

#include <cstddef>
#include <win16.h>

// A 16-bit item number of GETKSPROFILEITEM: record number in bits 12-15, byte offset of the
// field in its record in bits 0-11. 0xFFFF names the product profile path.
typedef uint16_t ProfileItemId;
constexpr ProfileItemId PROFILE_PATH_ITEM = 0xFFFF;

#pragma pack(push, 1)

// [Program], record 0.
struct ProgramProfile {
    int16_t Control; // 0x1000: a resident communications program shares the COM port
    char Name[40];
    char Program[40];
    char Version[40];
    char Copyright[80];
    char KsPath[80];
    char TxPath[80];
    char RxPath[80];
    char DocPath[80];
    char VocPath[80];
};

// [Station] plus the current user's section of the users profile, record 1.
struct StationProfile {
    int16_t Control;
    char Name[40]; // user part: Name .. VoicePhone and UserPassword .. UserControl
    char Title[40];
    char Company[40];
    char Addresss1[40];
    char Addresss2[40];
    char Addresss3[40];
    char Addresss4[40];
    char FaxPhone[40];
    char VoicePhone[40];
    char StationID[40];
    char AreaCode[20];
    char CountryCode[20];
    char OutSideLine[10];
    char LongDistance[20];
    char International[20];
    char FaxHeader[80];
    char AuxHeader[80];
    char StationName[80];
    char UserPassword[10];
    char CreditCard[40];
    char AccessCode[20];
    int16_t DialSequence;
    int16_t UserControl;
};

// [Hardware], record 2.
struct HardwareProfile {
    int16_t Control;
    int16_t Port; // 1..4 = COM1..COM4
    int16_t MaxTxSpeed;
    int16_t MaxRxSpeed;
    int16_t Parity;
    int16_t StopBit;
    int16_t ByteSize;
    int16_t Pacing;
    int16_t ModemType; // 0 SendFax set, 1 Class 1, 2 Class 2, 3 CAS
    int16_t VoiceType;
    int16_t UARTModel;
    char Modem[80];
};

// [Transmit], record 3.
struct TransmitProfile {
    int16_t Control;
    int16_t ExtendControl;
    int16_t HoldControl;
    int16_t DataControl;
    int16_t SleepControl;
    int16_t DialControl;
    int16_t FlowControl;
    int16_t PadControl;
    int16_t MaxBlankLines;
    int16_t Paper;
    int16_t Resolution;
    int16_t Speed;
    int16_t MinSpeed;
    int16_t Retry;
    int16_t Interval;
    int16_t Wait;
    int16_t Speaker;
    int16_t Volume;
    int16_t Pause;
    int16_t CustomPad;
    int16_t DataBuffer;
    char Prefix[80];
    char InitializeModem[100];
    char HangUpModem[100];
    char HardwareFlowControl[100];
    char SoftwareFlowControl[100];
    char To[40];
    char File[80];
    char Cover[80];
    char Phone[40];
    char Company[40];
};

// [Receive], record 4.
struct ReceiveProfile {
    int16_t Control;
    int16_t HoldControl;
    int16_t DataControl;
    int16_t SleepControl;
    int16_t FlowControl;
    int16_t PosProcessControl;
    int16_t SoundControl;
    int16_t Speed;
    int16_t MinSpeed;
    int16_t Speaker;
    int16_t Volume;
    int16_t Answer;
    int16_t Rings;
    int16_t DataBuffer;
    char InitializeModem[100];
    char HangUpModem[100];
    char HardwareFlowControl[100];
    char SoftwareFlowControl[100];
    char WaveFile[80];
};

// [Phones], record 5: keys Q1name..Q8name, Q1phone..Q8phone, Q1company..Q8company.
struct QuickPhonesProfile {
    int16_t Control;
    char Name[8][40];
    char Phone[8][40];
    char Company[8][40];
};

// [Driver], record 6.
struct DriverProfile {
    int16_t Control;
    char Name[20];
    char Driver[20];
    char Version[10];
    int16_t PaperSize;
    int16_t PaperLength;
    int16_t Orientation;
    int16_t Resolution;
};

// [Cover], record 7.
struct CoverProfile {
    int16_t Control;
    char LogoFile[80];
    char MesgFile[80];
    char SignatureFile[80];
};

// [Databases Version], record 8: loaded and readable by item only.
struct DatabaseVersionsProfile {
    char Jobapi[6];
    char Faxdoc[6];
    char Ksxdoc[6];
    char Overflow[6];
};

// [ForwardFax], record 9.
struct ForwardProfile {
    int16_t Control;
    int16_t ForwardAfter;
    char Name[40];
    char Company[40];
    char FaxPhone[40];
    char LogoFile[80];
    char MesgFile[80];
    char SignatureFile[80];
};

// [Printer], no record number.
struct PrinterProfile {
    int16_t Control;
    char PrinterDriver[80];
    char PrinterDevice[40];
    char PrinterOutput[20];
};

// A table window's layout as GETSETTING/SETSETTING store it.
struct TableLayout {
    int16_t NumColumns; // 1..15
    int16_t Style;
    int16_t Detail;
    int16_t SortBy;
    int16_t Direction;
    int16_t Size[4];
    int16_t Column[15][3];
};

#pragma pack(pop)

static_assert(sizeof(ProgramProfile) == 602);
static_assert(offsetof(ProgramProfile, Program) == 42 && offsetof(ProgramProfile, KsPath) == 202);
static_assert(offsetof(ProgramProfile, DocPath) == 442 && offsetof(ProgramProfile, VocPath) == 522);
static_assert(sizeof(StationProfile) == 806);
static_assert(offsetof(StationProfile, StationID) == 362 &&
              offsetof(StationProfile, OutSideLine) == 442);
static_assert(offsetof(StationProfile, FaxHeader) == 492 &&
              offsetof(StationProfile, StationName) == 652);
static_assert(offsetof(StationProfile, UserPassword) == 732 &&
              offsetof(StationProfile, CreditCard) == 742);
static_assert(offsetof(StationProfile, AccessCode) == 782 &&
              offsetof(StationProfile, UserControl) == 804);
static_assert(sizeof(HardwareProfile) == 102);
static_assert(offsetof(HardwareProfile, ModemType) == 16 && offsetof(HardwareProfile, Modem) == 22);
static_assert(sizeof(TransmitProfile) == 802);
static_assert(offsetof(TransmitProfile, DataBuffer) == 40 &&
              offsetof(TransmitProfile, Prefix) == 42);
static_assert(offsetof(TransmitProfile, To) == 522 && offsetof(TransmitProfile, Company) == 762);
static_assert(sizeof(ReceiveProfile) == 508);
static_assert(offsetof(ReceiveProfile, Rings) == 24 && offsetof(ReceiveProfile, WaveFile) == 428);
static_assert(sizeof(QuickPhonesProfile) == 962);
static_assert(offsetof(QuickPhonesProfile, Phone) == 322 &&
              offsetof(QuickPhonesProfile, Company) == 642);
static_assert(sizeof(DriverProfile) == 60);
static_assert(offsetof(DriverProfile, Version) == 42 && offsetof(DriverProfile, Resolution) == 58);
static_assert(sizeof(CoverProfile) == 242 && offsetof(CoverProfile, SignatureFile) == 162);
static_assert(sizeof(DatabaseVersionsProfile) == 24 &&
              offsetof(DatabaseVersionsProfile, Overflow) == 18);
static_assert(sizeof(ForwardProfile) == 364);
static_assert(offsetof(ForwardProfile, FaxPhone) == 84 &&
              offsetof(ForwardProfile, SignatureFile) == 284);
static_assert(sizeof(PrinterProfile) == 142);
static_assert(offsetof(PrinterProfile, PrinterDevice) == 82 &&
              offsetof(PrinterProfile, PrinterOutput) == 122);
static_assert(sizeof(TableLayout) == 108);

// Callback of ENUMUSERNAME: returns 0 to stop.
typedef int16_t(CALLBACK* ENUMUSERPROC)(WORD param, LPSTR name);

// Messages the COM port hand-over and the viewer hand-over use.
constexpr WORD ReleaseCommPortCommand = 5910;
constexpr WORD ViewerOpenNumberCommand = 5011;
constexpr WORD ViewerOpenFileCommand = 5200;
constexpr WORD ViewerOpenFileOptionCCommand = 5201;
// RELEASECOMM: the resident communications program holds the port.
constexpr int16_t RELEASECOMM_RESIDENT_BUSY = 0x4000;

// The library's start entry: loads the store and the [Intl] formats. 0 makes the start fail
// (a product profile path of 80 characters or more).
EXPORT int KSCORELIBMAIN(HINSTANCE instance, LPSTR command_line);

// Profile store.
EXPORT int16_t INITPROFILELIB(void);
EXPORT int16_t GETKSPROFILEITEM(LPVOID dest, ProfileItemId item, int16_t size);
EXPORT int16_t GETPROGRAMPROFILE(ProgramProfile* dest);
EXPORT int16_t GETSTATIONPROFILE(StationProfile* dest);
EXPORT int16_t GETHARDWAREPROFILE(HardwareProfile* dest);
EXPORT int16_t GETTRANSMITPROFILE(TransmitProfile* dest);
EXPORT int16_t GETRECEIVEPROFILE(ReceiveProfile* dest);
EXPORT int16_t GETQPHONESPROFILE(QuickPhonesProfile* dest);
EXPORT int16_t GETDRIVERPROFILE(DriverProfile* dest);
EXPORT int16_t GETCOVERPROFILE(CoverProfile* dest);
EXPORT int16_t GETFORWARDPROFILE(ForwardProfile* dest);
EXPORT int16_t GETPRINTERPROFILE(PrinterProfile* dest);
EXPORT int16_t ISCAS(void);

// Profile setters: only the keys whose values changed are written.
EXPORT int16_t SETPROGRAMPROFILE(const ProgramProfile* src);
EXPORT int16_t SETSTATIONPROFILE(const StationProfile* src);
EXPORT int16_t SETHARDWAREPROFILE(const HardwareProfile* src);
EXPORT int16_t SETTRANSMITPROFILE(const TransmitProfile* src);
EXPORT int16_t SETRECEIVEPROFILE(const ReceiveProfile* src);
EXPORT int16_t SETQPHONESPROFILE(const QuickPhonesProfile* src);
EXPORT int16_t SETDRIVERPROFILE(const DriverProfile* src);
EXPORT int16_t SETCOVERPROFILE(const CoverProfile* src);
EXPORT int16_t SETPRINTERPROFILE(const PrinterProfile* src);
EXPORT int16_t SETFORWARDPROFILE(const ForwardProfile* src);

// Users.
EXPORT int16_t ENUMUSERNAME(WORD param, ENUMUSERPROC callback);
EXPORT int16_t LOADUSERDATA(StationProfile* out, LPCSTR name);
EXPORT int16_t WRITEUSERDATA(const StationProfile* user, int16_t new_user);
EXPORT int16_t REMOVEUSERDATA(const StationProfile* user);

// Dates and times as DOS packed words.
EXPORT int16_t INITINTERNATIONALLIB(void);
EXPORT WORD GETDATE(WORD* out);
EXPORT WORD GETTIME(WORD* out);
EXPORT int16_t MAKEDATESTRING(WORD date, LPSTR out);
EXPORT int16_t GETDATESTRING(LPSTR out);
EXPORT int16_t MAKETIMESTRING(WORD time, LPSTR out);
EXPORT int16_t GETTIMESTRING(LPSTR out);
EXPORT int16_t MAKEDATE(WORD date, int16_t* year, int16_t* month, int16_t* day);
EXPORT int16_t MAKETIME(WORD time, int16_t* hour, int16_t* minute, int16_t* half_seconds);
EXPORT WORD GETDAYS(WORD date);
EXPORT void GETTIMEDATEFILENAME(LPSTR out);

// Finding and starting programs.
EXPORT HWND INVOKEPREVIOUSINSTANCE(LPCSTR window_class, LPCSTR title);
EXPORT HWND INVOKEMODULE(HWND caller, LPCSTR window_class, LPCSTR title, LPCSTR program,
                         int16_t show, LPSTR args);
EXPORT int16_t NOTIMPLEMENTDIALOGBOX(HWND hwnd, LPCSTR option);

// COM port hand-over.
EXPORT int16_t SAMECOMMPORT(int16_t port);
EXPORT int16_t RELEASECOMM(HWND caller, int16_t caller_index);
EXPORT int16_t RESTORECOMM(void);
EXPORT int16_t WRITETARNELPORT(int16_t port);

// Table layouts and small helpers.
EXPORT int16_t GETSETTING(TableLayout* out, int16_t table_type);
EXPORT int16_t SETSETTING(const TableLayout* layout, int16_t table_type);
EXPORT void COPYBYTES(LPVOID dest, LPCVOID src, WORD count);
EXPORT void SETBYTES(LPVOID dest, WORD count, int16_t value);
EXPORT WORD SETWORDS(LPVOID dest, WORD count, WORD value);
EXPORT int16_t RENAMEFILE(LPCSTR old_name, LPCSTR new_name);
EXPORT int16_t GETCURRENTDIRECTORY(int16_t drive, LPSTR out);
