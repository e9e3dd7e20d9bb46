// Modem link: the port probe before a call, and the driver modules loaded by modem type,
// one per kind of use.
#include <cstring>
#include <functional>
#include <string>

#include "cas.h"
#include "comm.h"
#include "internal.h"
#include "kernel.h"
#include "kscore.h"
#include "task.h"
#include "user.h"

namespace kestro::jobs {

// The CAS presence check; the CAS driver link supplies it.
std::function<WORD()>& cas_presence() {
    static std::function<WORD()> check;
    return check;
}

// Opens the CAS manager with the library's instance: 209 from the open is a failure at once;
// otherwise the manager is present when the low word of its installed state is -1.
WORD cas_manager_presence() {
    constexpr int16_t kOpenFailed = 209;
    const int16_t h = CASOPEN(shared().instance, 1);
    if (h == kOpenFailed) return MODEM_NOT_EXIST;
    const LONG state = CASGETINSTALLEDSTATE(h);
    CASCLOSE(h);
    return int16_t(state & 0xFFFF) == -1 ? WORD(0) : WORD(MODEM_NOT_EXIST);
}

namespace {

constexpr DWORD kAnswerWaitMs = 1500;
constexpr DWORD kDtrLowMs = 1500;
constexpr DWORD kDtrSettleMs = 500;
constexpr DWORD kBeforeProbeMs = 100;

int16_t profile_word(WORD item) {
    int16_t v = 0;
    GETKSPROFILEITEM(&v, item, sizeof v);
    return v;
}

void busy_wait(DWORD ms) {
    const DWORD start = GetCurrentTime();
    while (DWORD(GetCurrentTime() - start) < ms) {
    }
}

// Lines of the modem's answers.
class LineReader {
  public:
    explicit LineReader(int id) : id_(id) {}
    void clear() {
        fill_ = 0;
        char scratch[128];
        while (ReadComm(id_, scratch, sizeof scratch) > 0) {
        }
    }
    bool next(std::string& line) {
        COMSTAT stat{};
        if (GetCommError(id_, &stat) != 0) return false;
        if (fill_ < sizeof buf_) {
            const int got = ReadComm(id_, buf_ + fill_, int(sizeof buf_ - fill_));
            if (got > 0) fill_ += size_t(got);
        }
        for (size_t i = 0; i < fill_; ++i) {
            if (buf_[i] != '\r' && buf_[i] != '\n') continue;
            line.assign(buf_, i);
            size_t end = i + 1;
            if (buf_[i] == '\r' && end < fill_ && buf_[end] == '\n') ++end;
            std::memmove(buf_, buf_ + end, fill_ - end);
            fill_ -= end;
            return true;
        }
        // A full buffer without a line end can never yield one: drop it.
        if (fill_ == sizeof buf_) fill_ = 0;
        return false;
    }

  private:
    int id_;
    char buf_[128];
    size_t fill_ = 0;
};

// "OK" with blanks in the line or the text skipped; case counts.
bool contains_ok(const std::string& line) {
    std::string packed;
    for (char c : line)
        if (c != ' ') packed += c;
    return packed.find("OK") != std::string::npos;
}

bool wait_ok(LineReader& reader) {
    const DWORD start = GetCurrentTime();
    std::string line;
    while (DWORD(GetCurrentTime() - start) < kAnswerWaitMs)
        if (reader.next(line) && contains_ok(line)) return true;
    return false;
}

void send_at(int id, LineReader& reader) {
    reader.clear();
    WriteComm(id, "AT\r\n", 4);
}

WORD probe_port() {
    if (profile_word(kItemModemType) == 3) {
        const auto& check = cas_presence();
        return check ? check() : WORD(MODEM_NOT_EXIST);
    }
    char settings[] = "COM2:2400,n,8,1";
    char device[] = "com2";
    const int16_t port = profile_word(kItemPort);
    settings[3] = device[3] = char('0' + port);
    DCB dcb{};
    if (BuildCommDCB(settings, &dcb) != 0) return MODEM_BUILD_DCB;
    dcb.fOutxCtsFlow = 1;
    dcb.RlsTimeout = dcb.CtsTimeout = dcb.DsrTimeout = 0;
    const int id = OpenComm(device, 128, 128);
    if (id < 0) return MODEM_INVALID_PORT;
    dcb.Id = BYTE(id);
    dcb.BaudRate = 2400;
    WORD result = 0;
    LineReader reader(id);
    if (SetCommState(&dcb) < 0) {
        result = MODEM_SET_2400;
    } else {
        const int16_t sleep = profile_word(kItemRxSleepControl);
        if (sleep & 1) {
            EscapeCommFunction(id, CLRDTR);
            busy_wait(kDtrLowMs);
            EscapeCommFunction(id, SETDTR);
            busy_wait(kDtrSettleMs);
        }
        if (sleep & 2) {
            send_at(id, reader);
            wait_ok(reader);
        }
        busy_wait(kBeforeProbeMs);
        send_at(id, reader);
        result = wait_ok(reader) ? 0 : MODEM_NOT_EXIST;
    }
    FlushComm(id, 0);
    FlushComm(id, 1);
    CloseComm(id);
    return result;
}

const char* driver_file(int16_t kind, int16_t type) {
    if (kind == DRIVER_VOICE) return "KSANS.DLL";
    switch (type) {
    case 0:
        return "KSMODEM3.DLL";
    case 1:
        return "KSMODEM1.DLL";
    case 2:
        return "KSMODEM2.DLL";
    default:
        return nullptr;
    }
}

void free_kind(int16_t kind) {
    ModemLink& m = shared().modem;
    if (m.module[size_t(kind)]) FreeLibrary(m.module[size_t(kind)]);
    m.module[size_t(kind)] = 0;
}

// Loads (or keeps) the module of a kind and finds an entry; 0 or the error.
WORD load_entry(int16_t kind, const char* name, FARPROC* out) {
    *out = nullptr;
    if (kind < 0 || kind > DRIVER_VOICE) return MODEM_CANNOT_LOAD_DRIVER;
    ModemLink& m = shared().modem;
    int16_t type = 0;
    if (kind != DRIVER_VOICE) {
        type = profile_word(kItemModemType);
        // Both fax kinds drop a driver of an old type, so that no program goes on with it.
        for (int16_t k : {DRIVER_TRANSMIT, DRIVER_RECEIVE})
            if (m.module[size_t(k)] && m.kindType[size_t(k)] != type) free_kind(k);
    }
    HINSTANCE& held = m.module[size_t(kind)];
    bool loaded_now = false;
    if (!held) {
        const char* file = driver_file(kind, type);
        if (!file) return MODEM_INCORRECT_TYPE;
        const std::string path = profile_file(kItemKsPath, file);
        const HINSTANCE h = LoadLibrary(path.c_str());
        // The loader's errors are below 32; its first handle is 32 itself.
        if (h < 32) return MODEM_CANNOT_LOAD_DRIVER;
        held = h;
        loaded_now = true;
    }
    FARPROC p = GetProcAddress(held, name);
    if (!p) {
        if (loaded_now) free_kind(kind);
        return MODEM_NO_PROC_INSTANCE;
    }
    if (kind != DRIVER_VOICE) m.loadedType = m.kindType[size_t(kind)] = type;
    *out = p;
    return 0;
}

WORD call_arg(int16_t kind, const char* name, int16_t arg) {
    FARPROC p = nullptr;
    if (WORD rc = load_entry(kind, name, &p)) return rc;
    return reinterpret_cast<DriverArgProc>(p)(arg);
}

// The job's number must be fit for a dial command before a driver sees the job.
WORD check_job_number(WORD job) {
    FaxJobRecord r{};
    if (GETFAXJOB(job, &r) != 0 || r.JOB != job) return 0;
    if (r.CONTROL & FAXJOB_MANUAL) return 0;
    char filtered[sizeof r.PHONE];
    return FILTERDIALSTRING(r.PHONE, filtered, sizeof filtered);
}

class WaitCursor {
  public:
    WaitCursor() : old_(SetCursor(LoadCursor(0, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(old_); }

  private:
    HCURSOR old_;
};

} // namespace
} // namespace kestro::jobs

using namespace kestro::jobs;

EXPORT WORD STARTTRANSMITFAX(HWND hwnd, WORD job) {
    WaitCursor cursor;
    if (WORD rc = check_job_number(job)) return rc;
    if (WORD rc = probe_port()) return rc;
    FARPROC p = nullptr;
    if (WORD rc = load_entry(DRIVER_TRANSMIT, "FaxTxData", &p)) return rc;
    return reinterpret_cast<FaxTxDataProc>(p)(hwnd, job);
}

EXPORT WORD STARTRECEIVEFAX(HWND hwnd, int16_t flags, WORD log, LPCSTR ksx) {
    const bool handed_over = (flags & 1) && flags >= 0;
    if (!handed_over)
        if (WORD rc = probe_port()) return rc;
    FARPROC p = nullptr;
    if (WORD rc = load_entry(DRIVER_RECEIVE, "FaxRxData", &p)) return rc;
    return reinterpret_cast<FaxRxDataProc>(p)(hwnd, flags, log, ksx);
}

EXPORT WORD CLOSETRANSMITFAX(int16_t arg) {
    return call_arg(DRIVER_TRANSMIT, "TxFaxCloseMain", arg);
}

EXPORT WORD CANCELTRANSMITFAX(int16_t arg) {
    return call_arg(DRIVER_TRANSMIT, "TxFaxCancel", arg);
}

EXPORT WORD CLOSERECEIVEFAX(int16_t arg) {
    return call_arg(DRIVER_RECEIVE, "RxFaxCloseMain", arg);
}

EXPORT WORD MANUALRXFAXGO(void) {
    FARPROC p = nullptr;
    if (load_entry(DRIVER_RECEIVE, "DodEdoualRxGo", &p) == 0) reinterpret_cast<DriverVoidProc>(p)();
    return 0;
}

EXPORT WORD MANUALTXFAXGO(void) {
    // The driver has no entry for the confirmation; the module is made sure of only.
    FARPROC p = nullptr;
    const WORD rc = load_entry(DRIVER_TRANSMIT, "FaxTxData", &p);
    return rc;
}

EXPORT WORD STARTVOICEANSWER(int16_t arg) {
    if (WORD rc = probe_port()) return rc;
    return call_arg(DRIVER_VOICE, "StartVoiceAnswer", arg);
}

EXPORT WORD CLOSEVOICEANSWER(int16_t arg) {
    return call_arg(DRIVER_VOICE, "CloseVoiceAnswer", arg);
}

EXPORT WORD CANCELVOICEANSWER(int16_t arg) {
    return call_arg(DRIVER_VOICE, "CancelVoiceAnswer", arg);
}

EXPORT void UNLOADDRIVER(int16_t kind) {
    if (kind < 0 || kind > DRIVER_VOICE) return;
    free_kind(kind);
    if (kind != DRIVER_VOICE) shared().modem.loadedType = 4;
}

EXPORT int16_t ANYSPECIFICMODEMTYPE(void) {
    return 0;
}
