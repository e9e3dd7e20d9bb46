// Port set-up from the profile, opening and closing the session, and the command helpers.
#include "kernel.h"
#include "kscore.h"
#include "ksmodem.h"
#include "user.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

// Fills a session record from the stored hardware, receive or transmit profile, opens the comm
// port with two buffers, and writes data to it. SetupPortSettings has to run first, because
// OpenModemPort takes the port number, queue and buffer sizes and DCB from the record. Later speed
// and flow changes edit that same DCB and apply it with SetCommState. CloseModemSession undoes a
// failed open as well as a finished session. The last two helpers work on text alone and touch no
// session.
ModemSessionRecord g_session{};

ModemSessionRecord& CurrentSession() {
    return g_session;
}

void (*g_notify_hook)(WPARAM, LPARAM) = nullptr;

// The hook runs before the window message, and both can fire for one notice; with neither set the
// notice is dropped. SendMessage returns only after the window has handled it.
void Notify(WPARAM code, LPARAM value) {
    if (g_notify_hook) g_notify_hook(code, value);
    if (g_session.notify) SendMessage(g_session.notify, WM_COMMAND, code, value);
}

void NotifyText(const char* text) {
    Notify(MN_TEXT, LPARAM(text));
}

DWORD NowMs() {
    return GetTickCount();
}

void PauseMs(DWORD ms) {
    // Waits on the clock without yielding to other tasks; the thread sleeps what is left.
    DWORD start = NowMs();
    // The unsigned difference survives a wrap of the tick count: start 0xFFFFFFF0 and now 0x10
    // give 32 ms. The clock is read again after each sleep because usleep can return early.
    for (DWORD done; (done = DWORD(NowMs() - start)) < ms;)
        usleep(useconds_t(ms - done) * 1000);
}

namespace {

// Sizes step by 1024 bytes between two limits: 16 gives 16384, but 32 would give 32768, one more
// than int16_t holds.
int16_t queue_size(int16_t data_buffer) {
    if (data_buffer < 10) return 10240;
    if (data_buffer >= 32) return 32767;
    return int16_t(data_buffer * 1024);
}

// Cuts src to n - 1 characters and terminates it; n must be at least 1, or n - 1 wraps.
void copy_text(char* dst, size_t n, const char* src) {
    size_t len = strnlen(src, n - 1);
    std::memcpy(dst, src, len);
    dst[len] = 0;
}

} // namespace

// Call this with no port open in the record: it ends by setting port_id to -1 without closing
// anything. For a handed-over port, the id must be put in afterwards.
int16_t SetupPortSettings(ModemSessionRecord& s, bool receive) {
    HardwareProfile hw{};
    GETHARDWAREPROFILE(&hw);
    if (hw.Port < 1 || hw.Port > 4) return ModemErrorCode::InvalidPort;
    s.port = BYTE(hw.Port);
    char def[] = "com2:2400,n,8,1";
    // The range check above keeps the port to one digit: port 3 gives "com3:2400,n,8,1".
    def[3] = char('0' + hw.Port);
    if (BuildCommDCB(def, &s.dcb) != 0) return ModemErrorCode::BuildDcb;
    s.dcb.fOutX = 0;
    s.dcb.fInX = 0;
    s.dcb.fOutxCtsFlow = 0;
    s.dcb.fRtsflow = 0;
    s.dcb.XonChar = 17;
    s.dcb.XoffChar = 19;
    s.dcb.RlsTimeout = s.dcb.CtsTimeout = s.dcb.DsrTimeout = 0;
    s.modem_type = hw.ModemType;
    s.class12 = hw.ModemType == 1 || hw.ModemType == 2;
    s.pacing = hw.Pacing;
    s.hw_control = hw.Control;
    // The result matches the mode numbers of SetSoftwareFlow and SetHardwareFlow, where 3 means
    // both directions and 0 none.
    auto flow = [](int16_t f) -> int16_t { return f == 0 ? 3 : f == 1 ? 1 : f == 2 ? 2 : 0; };
    int16_t speed, volume, speaker;
    if (receive) {
        ReceiveProfile r{};
        GETRECEIVEPROFILE(&r);
        s.hold_control = r.HoldControl;
        s.sleep_control = r.SleepControl;
        s.flow_control = flow(r.FlowControl);
        s.in_queue = s.out_queue = queue_size(r.DataBuffer);
        speed = r.Speed;
        s.max_speed = hw.MaxRxSpeed;
        s.min_speed = r.MinSpeed;
        s.wait = 120;
        s.rings = r.Rings;
        s.answer = r.Answer;
        s.pause = 2;
        volume = r.Volume;
        speaker = r.Speaker;
        copy_text(s.init, sizeof s.init, r.InitializeModem);
        copy_text(s.hangup, sizeof s.hangup, r.HangUpModem);
        copy_text(s.hw_flow, sizeof s.hw_flow, r.HardwareFlowControl);
        copy_text(s.sw_flow, sizeof s.sw_flow, r.SoftwareFlowControl);
        // OpenModemPort doubles entry 0, so receiving allocates 4096 and 10240 bytes, and
        // transmitting 20480 and 2048.
        s.buf_size[0] = 2048;
        s.buf_size[1] = 10240;
        s.timer_id = 21;
    } else {
        TransmitProfile t{};
        GETTRANSMITPROFILE(&t);
        s.extend_control = t.ExtendControl;
        s.hold_control = t.HoldControl;
        s.sleep_control = t.SleepControl;
        s.dial_control = t.DialControl;
        s.flow_control = flow(t.FlowControl);
        s.pad_control = t.PadControl;
        s.data_control = t.DataControl;
        s.in_queue = s.out_queue = queue_size(t.DataBuffer);
        speed = t.Speed;
        s.max_speed = hw.MaxTxSpeed;
        s.min_speed = t.MinSpeed;
        s.wait = t.Wait;
        s.max_blank_lines = t.MaxBlankLines;
        s.custom_pad = t.CustomPad;
        s.pause = t.Pause;
        volume = t.Volume;
        speaker = t.Speaker;
        copy_text(s.prefix, sizeof s.prefix, t.Prefix);
        copy_text(s.init, sizeof s.init, t.InitializeModem);
        copy_text(s.hangup, sizeof s.hangup, t.HangUpModem);
        copy_text(s.hw_flow, sizeof s.hw_flow, t.HardwareFlowControl);
        copy_text(s.sw_flow, sizeof s.sw_flow, t.SoftwareFlowControl);
        s.buf_size[0] = 10240;
        s.buf_size[1] = 2048;
        s.timer_id = 20;
    }
    s.speed = speed;
    s.line_speed = speed;
    // Widened to 32 bits before multiplying, as 32767 * 9 does not fit in 16. A queue of 10240
    // gives limits of 8192 and 9216.
    s.dcb.XonLim = UINT(uint32_t(uint16_t(s.in_queue)) * 8 / 10);
    s.dcb.XoffLim = UINT(uint32_t(uint16_t(s.in_queue)) * 9 / 10);
    s.interval = 50;
    char sp = '7';
    // The digit rises by one per 2400 bit/s, from '4' at 2400 to '9' at 14400; 9600 and unlisted
    // speeds take '7'.
    switch (speed) {
    case 2400:
        sp = '4';
        break;
    case 4800:
        sp = '5';
        break;
    case 7200:
        sp = '6';
        break;
    case 12000:
        sp = '8';
        break;
    case 14400:
        sp = '9';
        break;
    default:
        sp = '7';
        break;
    }
    // Speed 9600 with volume 1 and speaker 1 gives "10070220". The terminator is copied too, so
    // s.options needs at least 9 bytes.
    const char opts[9] = {'1',
                          '0',
                          '0',
                          sp,
                          '0',
                          volume == 0   ? '1'
                          : volume == 1 ? '2'
                                        : '3',
                          speaker == 0   ? '0'
                          : speaker == 1 ? '2'
                                         : '1',
                          '0',
                          0};
    std::memcpy(s.options, opts, sizeof opts);
    StationProfile st{};
    GETSTATIONPROFILE(&st);
    // The id is padded with zeros but not terminated: one that fills the field leaves no zero
    // byte, so readers must go by the field size.
    std::memset(s.station_id, 0, sizeof s.station_id);
    std::memcpy(s.station_id, st.StationID,
                std::min(sizeof s.station_id, std::strlen(st.StationID)));
    s.port_id = -1;
    return 0;
}

// With handed_over set, s.port_id must already hold an open port; OpenComm is skipped, but buffers
// and line state are still set up. A failure closes that port too.
int16_t OpenModemPort(ModemSessionRecord& s, bool handed_over) {
    if (s.port_id >= 0 && !handed_over) return ModemErrorCode::UnexpectedOpen;
    for (int i = 0; i < 2; ++i) {
        DWORD size = i == 0 ? DWORD(s.buf_size[0]) * 2 : s.buf_size[1];
        s.buf_handle[i] = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
        if (!s.buf_handle[i]) {
            CloseModemSession(s);
            return i == 0 ? ModemErrorCode::NoTxMemory : ModemErrorCode::NoRxMemory;
        }
    }
    for (int i = 0; i < 2; ++i) {
        s.buf[i] = static_cast<BYTE*>(GlobalLock(s.buf_handle[i]));
        if (!s.buf[i]) {
            CloseModemSession(s);
            return ModemErrorCode::NoTxMemory;
        }
    }
    if (!handed_over) {
        char dev[] = "com2";
        dev[3] = char('0' + s.port);
        int id = OpenComm(dev, UINT(uint16_t(s.in_queue)), UINT(uint16_t(s.out_queue)));
        if (id < 0) {
            CloseModemSession(s);
            return ModemErrorCode::OpenPort;
        }
        s.port_id = int16_t(id);
    }
    // SetCommState finds the port through dcb.Id, so this must follow OpenComm.
    s.dcb.Id = BYTE(s.port_id);
    if (SetCommState(&s.dcb) != 0) {
        CloseModemSession(s);
        return ModemErrorCode::SetDeviceState;
    }
    // Queue 0 is output and 1 is input; bytes left from before the session are dropped.
    FlushComm(s.port_id, 0);
    FlushComm(s.port_id, 1);
    return 0;
}

// Works on a half-opened session and can be repeated, since handles are cleared once released.
// Timer, callback and file are released only while port_id is set, so don't clear it beforehand.
void CloseModemSession(ModemSessionRecord& s) {
    for (int i = 0; i < 2; ++i) {
        if (s.buf[i]) GlobalUnlock(s.buf_handle[i]);
        if (s.buf_handle[i]) GlobalFree(s.buf_handle[i]);
        s.buf[i] = nullptr;
        s.buf_handle[i] = 0;
    }
    if (s.port_id >= 0) {
        // The timer stops before its callback instance is freed, so that no tick can call a freed
        // one.
        if (s.active_timer) KillTimer(s.notify, s.active_timer);
        s.active_timer = 0;
        if (s.proc) FreeProcInstance(s.proc);
        s.proc = nullptr;
        if (s.file >= 0 && s.file != 0) _lclose(HFILE(s.file));
        s.file = -1;
        FlushComm(s.port_id, 0);
        FlushComm(s.port_id, 1);
        CloseComm(s.port_id);
        s.port_id = -1;
    }
}

int16_t SetPortSpeed(ModemSessionRecord& s, UINT baud) {
    s.dcb.BaudRate = baud;
    if (SetCommState(&s.dcb) != 0)
        return baud == 2400 ? ModemErrorCode::Set2400 : ModemErrorCode::Set19200;
    return 0;
}

// Mode 1 lets received XOFF hold our output, 2 sends XOFF as the input queue fills, 3 does both,
// and other values turn both off.
void SetSoftwareFlow(ModemSessionRecord& s, int mode) {
    s.dcb.fOutX = (mode == 1 || mode == 3) ? 1 : 0;
    s.dcb.fInX = (mode == 2 || mode == 3) ? 1 : 0;
    s.dcb.XonChar = 17;
    s.dcb.XoffChar = 19;
    SetCommState(&s.dcb);
}

// Same modes, with CTS for output and RTS for input. The software flow bits stay as they were, so
// changing from one kind to the other takes both calls.
void SetHardwareFlow(ModemSessionRecord& s, int mode) {
    s.dcb.fOutxCtsFlow = (mode == 1 || mode == 3) ? 1 : 0;
    s.dcb.fRtsflow = (mode == 2 || mode == 3) ? 1 : 0;
    SetCommState(&s.dcb);
}

// Returns once all bytes are queued, which can be before they are sent.
int16_t WriteModemData(ModemSessionRecord& s, const BYTE* data, size_t count) {
    size_t done = 0;
    DWORD start = NowMs();
    while (done < count) {
        COMSTAT st{};
        int err = GetCommError(s.port_id, &st);
        if (err & CE_IOE) return ModemErrorCode::WritePort;
        size_t room = size_t(uint16_t(s.out_queue)) > st.cbOutQue
                          ? size_t(uint16_t(s.out_queue)) - st.cbOutQue
                          : 0;
        if (room == 0) {
            // The 15 seconds run from the start of the call, are not renewed by progress, and are
            // checked only while the queue is full.
            if (DWORD(NowMs() - start) > 15000) return ModemErrorCode::WritePort;
            usleep(500);
            continue;
        }
        int n = int(std::min(room, count - done));
        int w = WriteComm(s.port_id, data + done, n);
        if (w <= 0) return ModemErrorCode::WritePort;
        done += size_t(w);
    }
    return 0;
}

// Finds the pattern anywhere in the text, ignoring blanks in both, so "NO CARRIER" matches
// "NOCARRIER". A blank pattern matches nothing.
bool MatchResponse(std::string_view pattern, std::string_view text) {
    std::string p, t;
    for (char c : pattern)
        if (c != ' ') p += c;
    for (char c : text)
        if (c != ' ') t += c;
    if (p.empty()) return false;
    // No backtracking: after a mismatch the scan resumes at the mismatching character.
    size_t j = 0, i = 0;
    while (i < t.size()) {
        if (t[i] == p[j]) {
            ++i;
            if (++j == p.size()) return true;
        } else if (j == 0) {
            ++i;
        } else {
            // i stays put, so this character is tried again as the pattern's first. "AAB" is
            // therefore not found in "AAAB".
            j = 0;
        }
    }
    return false;
}

// One ~ separates commands and ~~ is a literal ~: "ATZ~AT~~X" gives "ATZ" and "AT~X". A trailing
// single ~ adds an empty last command.
std::vector<std::string> SplitCommands(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '~') {
            if (i + 1 < text.size() && text[i + 1] == '~') {
                cur += '~';
                ++i;
            } else {
                out.push_back(cur);
                cur.clear();
            }
        } else {
            cur += text[i];
        }
    }
    out.push_back(cur);
    return out;
}
