// Serial communications: the classic comm functions over termios.
// COMn maps to a host device through the host setting "COMn" (a device path, a pseudo-terminal
// path, or "virtual" for the desktop's virtual fax modem). Every call returns at once: reads take
// what has arrived, writes take what fits in the output queue, and the output queue drains at the
// pace of the port's baud rate.
#pragma once

#include "win16.h"

#pragma pack(push, 1)
struct DCB {
    BYTE Id;       // the comm id
    UINT BaudRate; // bit/s, or a CBR_ code
    BYTE ByteSize; // 5 to 8
    BYTE Parity;   // NOPARITY ... SPACEPARITY
    BYTE StopBits; // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
    UINT RlsTimeout;
    UINT CtsTimeout;
    UINT DsrTimeout;
    UINT fBinary : 1;
    UINT fRtsDisable : 1;
    UINT fParity : 1;
    UINT fOutxCtsFlow : 1; // hold output while CTS is low
    UINT fOutxDsrFlow : 1;
    UINT fDummy : 2;
    UINT fDtrDisable : 1;
    UINT fOutX : 1; // XON/XOFF on output: an XOFF received holds output
    UINT fInX : 1;  // XON/XOFF on input: XOFF sent when the input queue passes XoffLim
    UINT fPeChar : 1;
    UINT fNull : 1;
    UINT fChEvt : 1;
    UINT fDtrflow : 1;
    UINT fRtsflow : 1; // RTS low while the input queue is above XoffLim
    UINT fDummy2 : 1;
    char XonChar;
    char XoffChar;
    UINT XonLim;  // XON (RTS up) again when the input queue holds no more than this
    UINT XoffLim; // XOFF (RTS down) when the input queue holds this many or more
    char PeChar;
    char EofChar;
    char EvtChar;
    UINT TxDelay;
};
static_assert(sizeof(DCB) == 25);

struct COMSTAT {
    BYTE status; // COMSTAT_ bits
    UINT cbInQue;
    UINT cbOutQue;
};
static_assert(sizeof(COMSTAT) == 5);
#pragma pack(pop)

// COMSTAT.status bits
constexpr BYTE CSTF_CTSHOLD = 0x01;
constexpr BYTE CSTF_DSRHOLD = 0x02;
constexpr BYTE CSTF_RLSDHOLD = 0x04;
constexpr BYTE CSTF_XOFFHOLD = 0x08;
constexpr BYTE CSTF_XOFFSENT = 0x10;
constexpr BYTE CSTF_EOF = 0x20;
constexpr BYTE CSTF_TXIM = 0x40;

// OpenComm and SetCommState errors
constexpr int IE_BADID = -1;
constexpr int IE_OPEN = -2;
constexpr int IE_NOPEN = -3;
constexpr int IE_MEMORY = -4;
constexpr int IE_DEFAULT = -5;
constexpr int IE_HARDWARE = -10;
constexpr int IE_BYTESIZE = -11;
constexpr int IE_BAUDRATE = -12;

// GetCommError bits
constexpr UINT CE_RXOVER = 0x0001;
constexpr UINT CE_OVERRUN = 0x0002;
constexpr UINT CE_RXPARITY = 0x0004;
constexpr UINT CE_FRAME = 0x0008;
constexpr UINT CE_BREAK = 0x0010;
constexpr UINT CE_CTSTO = 0x0020;
constexpr UINT CE_DSRTO = 0x0040;
constexpr UINT CE_RLSDTO = 0x0080;
constexpr UINT CE_TXFULL = 0x0100;
constexpr UINT CE_PTO = 0x0200;
constexpr UINT CE_IOE = 0x0400; // here also: the device has gone away
constexpr UINT CE_DNS = 0x0800;
constexpr UINT CE_OOP = 0x1000;
constexpr UINT CE_MODE = 0x8000;

// EscapeCommFunction
constexpr int SETXOFF = 1;
constexpr int SETXON = 2;
constexpr int SETRTS = 3;
constexpr int CLRRTS = 4;
constexpr int SETDTR = 5;
constexpr int CLRDTR = 6;
constexpr int RESETDEV = 7;

constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;

constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;

constexpr UINT CBR_110 = 0xFF10;
constexpr UINT CBR_300 = 0xFF11;
constexpr UINT CBR_600 = 0xFF12;
constexpr UINT CBR_1200 = 0xFF13;
constexpr UINT CBR_2400 = 0xFF14;
constexpr UINT CBR_4800 = 0xFF15;
constexpr UINT CBR_9600 = 0xFF16;
constexpr UINT CBR_14400 = 0xFF17;
constexpr UINT CBR_19200 = 0xFF18;
constexpr UINT CBR_38400 = 0xFF1B;
constexpr UINT CBR_56000 = 0xFF1F;

EXPORT int BuildCommDCB(LPCSTR lpszDef, DCB* lpdcb);
EXPORT int OpenComm(LPCSTR lpszDevControl, UINT cbInQueue, UINT cbOutQueue);
EXPORT int CloseComm(int idComDev);
EXPORT int SetCommState(const DCB* lpdcb);
EXPORT int GetCommState(int idComDev, DCB* lpdcb);
EXPORT int ReadComm(int idComDev, void* lpvBuf, int cbRead);
EXPORT int WriteComm(int idComDev, const void* lpvBuf, int cbWrite);
EXPORT int GetCommError(int idComDev, COMSTAT* lpStat);
EXPORT int FlushComm(int idComDev, int fnQueue);
EXPORT LONG EscapeCommFunction(int idComDev, int nFunction);

namespace kestro::comm {
// Waits, without yielding to other tasks, until the port's input queue holds a byte, the device
// is gone or `ms` have passed: the bytes waiting (0 at the time-out), or -1 for a port that is
// not open or a device that is gone. For drivers that wait for a modem's answer inside their turn.
int wait_input(int idComDev, uint32_t ms);
// The same for the output queue to empty: true when it is empty.
bool wait_output_empty(int idComDev, uint32_t ms);
} // namespace kestro::comm

// UART register access. User space cannot reach the UART, so every register reads as 0: the
// FIFO test of modem detection sees no FIFO. Writes are ignored.
EXPORT WORD _inp(WORD port);
EXPORT WORD _outp(WORD port, WORD value);
