// The detection probe: a table of timed steps run from the detection window's timer.
#include "internal.h"

#include <comm.h>
#include <kernel.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace detect {

namespace {

// Handler results besides a step number to jump to and a negative error.
constexpr int kNext = 1000, kWait = 1001, kEnd = 1002;
// Handlers return this step number to give up on a port. It lies below kSteps, so DETECTPROBETICK
// treats it as a jump, and kNext, kWait and kEnd lie above kSteps so that they can't be mistaken
// for one.
constexpr int kEndOfPort = 52;

// The whole state of the one detection. A step spans several ticks, so whatever it needs on its
// next call has to live here and not in a handler's locals.
struct Probe {
    ModemDetectResult* block = nullptr;
    int index = 0; // current port index 0..3
    int id = -1;   // open comm id, negative while none
    int requested = 0;
    WORD flags = 0;
    // Bit n stands for port index n: a modem on COM2 sets 1 << 1, which is 2.
    int found = 0;
    int step = 0;
    DWORD deadline = 0;
    bool waiting = false;
    bool running = false;
    // Number of the ATI query in progress, 0 to 9. It is also the row of Ati that receives the
    // answer.
    int ati = 0;
    bool cas = false;
    std::string line;
    bool overlong = false;
    char port_name[5] = "COM1";
    char port_def[16] = "COM1:2400,n,8,1";
    PROBEVIEWPROC view = nullptr;
    int16_t errors[kDetectPorts] = {};

    ModemDetectResult& entry() { return block[index]; }
    // Keeps the first error of a port. Later failures are often consequences of it and would hide
    // the cause.
    void fail(int16_t code) {
        if (!errors[index]) errors[index] = code;
    }
};

Probe g;

void show(int16_t what, const std::string& text) {
    if (g.view) g.view(what, text.c_str());
}

// The input queue is read empty rather than flushed: a flush of the device's input can leave
// the port's reader with nothing where it was told of data, which it takes for a lost device.
void discard() {
    // Queue 0 is the output queue, so the flush drops only what is not yet sent. The reads stop
    // after 16 rounds of 256 bytes, 4096 in all, so that a port that keeps receiving can't hold up
    // the tick.
    if (g.id < 0) return;
    FlushComm(g.id, 0);
    char buf[256];
    for (int i = 0; i < 16 && ReadComm(g.id, buf, sizeof buf) != 0; ++i) {
    }
}

// Sends one command and leaves the waiting to the next step. Input still queued from an earlier
// command is emptied first; a late "OK" would otherwise pass for the answer to this one.
int send(const char* text) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    discard();
    g.line.clear();
    g.overlong = false;
    if (g.flags & DETECT_TRAFFIC) {
        std::string shown = text;
        while (!shown.empty() && shown.back() == '\r')
            shown.pop_back();
        show(PROBE_OUT, shown);
    }
    const int n = int(std::strlen(text));
    if (WriteComm(g.id, text, n) == n) return kNext;
    g.fail(DETECT_ERR_WRITE);
    return -1;
}

// Length of a complete line in g.line (0 while none), -1 when the port read fails.
int read_line() {
    for (;;) {
        char c;
        // A negative count is the count read with an error waiting: only a port that has
        // gone away fails the read.
        const int r = ReadComm(g.id, &c, 1);
        if (r <= 0) {
            COMSTAT st{};
            // GetCommError also clears the pending error. For errors other than CE_IOE a negative
            // count goes on below with the character that was read.
            if (GetCommError(g.id, &st) & CE_IOE) {
                g.fail(DETECT_ERR_READ);
                return -1;
            }
            if (r == 0) return 0;
        }
        // Either character ends a line, and the empty line between them is skipped: "\r\nOK\r\n"
        // gives "OK" once. The caller must clear g.line before it reads again, as on_lines does.
        if (c == '\r' || c == '\n') {
            if (g.line.empty()) continue;
            if (g.overlong) {
                g.line.clear();
                g.overlong = false;
                continue;
            }
            if (g.flags & DETECT_TRAFFIC) show(PROBE_IN, g.line);
            return int(g.line.size());
        }
        if (c < 0x20 || c > 0x7E || g.overlong) continue;
        if (g.line.size() >= 512) {
            g.overlong = true; // dropped at its end
            g.line.clear();
            continue;
        }
        g.line.push_back(c);
    }
}

// Reads the lines waiting; decide() gives a result or 0 to read on.
template <class F> int on_lines(F decide) {
    // Stops at the first line that decide() settles and leaves the rest queued for the following
    // step. Since 0 means read on, decide() can't jump to step 0. kWait keeps the step current
    // until its deadline.
    for (;;) {
        const int n = read_line();
        if (n < 0) return -1;
        if (n == 0) return kWait;
        const std::string l = g.line;
        g.line.clear();
        if (int r = decide(l)) return r;
    }
}

// A line may arrive over several ticks: g.line keeps its start until it ends.
int ok_wait() {
    // Lines other than "OK", such as an echo or "ERROR", are skipped, so a refused command ends by
    // the step's timeout.
    return on_lines([](const std::string& l) { return l == "OK" ? kNext : 0; });
}

// Changes the speed alone: the port's current settings are read first and written back with the
// new rate.
bool set_speed(UINT baud) {
    DCB dcb{};
    if (GetCommState(g.id, &dcb) != 0) {
        g.fail(DETECT_ERR_SETTINGS);
        return false;
    }
    dcb.BaudRate = baud;
    if (int r = SetCommState(&dcb); r != 0) {
        g.fail(int16_t(r));
        return false;
    }
    return true;
}

// Opens the port of g.index: index 2 turns the names into "COM3" and "COM3:2400,n,8,1". A failure
// after OpenComm leaves the port open, because step 52 closes it.
int open_port() {
    g.id = -1;
    g.port_name[3] = char('1' + g.index);
    g.port_def[3] = char('1' + g.index);
    char status[96];
    std::snprintf(status, sizeof status, text(201).c_str(), g.index + 1);
    show(PROBE_STATUS, status);
    const int id = OpenComm(g.port_name, 1024, 1024);
    if (id < 0) {
        g.fail(int16_t(id));
        return kEndOfPort;
    }
    // Must be set before discard(), which does nothing while g.id is negative.
    g.id = id;
    discard();
    DCB dcb{};
    if (BuildCommDCB(g.port_def, &dcb) != 0) {
        g.fail(DETECT_ERR_SETTINGS);
        return kEndOfPort;
    }
    // SetCommState takes no separate id and finds the port through this field.
    dcb.Id = BYTE(id);
    if (int r = SetCommState(&dcb); r != 0) {
        g.fail(int16_t(r));
        return kEndOfPort;
    }
    if (EscapeCommFunction(id, RESETDEV) != 0) {
        g.fail(DETECT_ERR_RESET);
        return kEndOfPort;
    }
    return kNext;
}

// Does nothing when no port is open, so start, cancel and the end of the run can call it
// unconditionally.
void close_port() {
    if (g.id < 0) return;
    discard();
    CloseComm(g.id);
    g.id = -1;
}

// The model is looked up only for a port where a modem answered. The UART test comes before the
// close, while this program still holds the port.
int end_of_port() {
    ModemDetectResult& e = g.entry();
    e.UartKind = 0;
    if (g.id >= 0) {
        if (g.found & (1 << g.index)) identify_modem_model(e);
        e.UartKind = test_uart_fifo(g.index);
        close_port();
    }
    ++g.index;
    // Asked for COM2 only, the index goes from 1 to 2 and the run ends at step 53. With all ports
    // asked for, the same index leads to step 1, which opens COM3.
    return g.requested || g.index >= kDetectPorts ? 53 : 1;
}

// The first line that is neither "OK" nor "ERROR" is taken as the speed list. "ERROR" jumps to
// step 38, which leaves the fax class.
int speed_answer(WORD& out, int next) {
    return on_lines([&](const std::string& l) {
        if (l == "ERROR") return 38;
        if (l == "OK") return 0;
        out = speed_list_max(l);
        return next;
    });
}

// Called on each tick while the step is current and its time has not run out, so a waiting case
// must bear being entered again.
int step_handler(int step) {
    ModemDetectResult& e = g.entry();
    switch (step) {
    case 0:
        g.port_name[3] = g.port_def[3] = '1';
        // A caller's block may hold anything: no stale answer or name may survive unterminated.
        for (int i = 0; i < kDetectPorts; ++i) {
            g.block[i] = ModemDetectResult{};
            g.block[i].Port = -1;
            g.errors[i] = 0;
        }
        g.found = 0;
        g.index = g.requested ? g.requested - 1 : 0;
        return kNext;
    case 1:
        return open_port();
    case 2:
    case 6:
    case 30:
        return send("AT\r");
    // Pure pauses: they wait until the table's delay has passed, 1500 ms for step 3 and 500 ms for
    // step 41.
    case 3:
    case 41:
        return kWait;
    case 4:
    case 12:
    case 19:
    case 42:
    case 50:
        return send("ATZ\r");
    case 5:
    case 13:
    case 15:
    case 20:
    case 26:
    case 28:
    case 31:
    case 35:
    case 39:
    case 43:
    case 51:
        return ok_wait();
    case 7:
    case 9:
    case 22:
    case 45:
        return ok_wait();
    case 8:
    case 14:
    case 21:
    case 44:
        return send("ATV1E0&C1&D2\r");
    case 10:
        return send("AT#CLS=?\r");
    case 11:
        return on_lines([&](const std::string& l) {
            if (l == "OK" || l == "ERROR") return kNext;
            // Only a note is taken here. Reading goes on to "OK" or "ERROR", so a list such as
            // "0,1,8" sets the flag and its closing "OK" is used up too.
            if (l.find('8') != std::string::npos) e.VoiceFlag = 1;
            return 0;
        });
    case 16:
        g.cas = cas_installed();
        return kNext;
    case 17:
        // Reached only after steps 7 and 9 both got their "OK". The 9600 below stands if the later
        // speed queries bring nothing.
        g.found |= 1 << g.index;
        e.Port = int16_t(g.index + 1);
        e.MaxTxSpeed = e.MaxRxSpeed = 9600;
        return send("AT+B5+F0\r");
    case 18:
        return on_lines([&](const std::string& l) {
            // An "OK" settles the type as 0 and skips the class queries. "ERROR" or silence goes
            // on to them at step 19.
            if (l == "OK") return e.ModemType = 0, 41;
            if (l == "ERROR") return kNext;
            return 0;
        });
    case 23:
        return send("AT+FCLASS=?\r");
    case 24:
        return on_lines([&](const std::string& l) {
            // Only "ERROR" leads to step 25. A class list, or a timeout, goes to step 26 by the
            // table.
            if (l == "ERROR") return 25;
            e.ModemType = int16_t(class_list_type(l));
            return kNext;
        });
    case 25:
        e.ModemType = g.cas ? 3 : 0;
        return kNext;
    case 27:
        if (e.ModemType == 1) return send("AT+FCLASS=1\r");
        if (e.ModemType == 2) return send("AT+FCLASS=2\r");
        return 41;
    case 29:
        // The speed is raised only here. Each way on from here that keeps the port in use passes
        // step 40, which sets 2400 again; the direct jumps to step 41 happen before this step.
        return set_speed(19200) ? kNext : -1;
    case 32:
        if (e.ModemType == 1) return send("AT+FTM=?\r");
        // One answer gives both speeds for type 2, so the jump passes over step 33. Type 1 asks
        // twice, in steps 32 and 36.
        if (e.ModemType == 2) return send("AT+FDIS=?\r") == kNext ? 34 : -1;
        return 38;
    case 33:
        return speed_answer(e.MaxTxSpeed, kNext);
    case 34:
        return on_lines([&](const std::string& l) {
            if (l == "ERROR") return 38;
            if (l == "OK") return 0;
            e.MaxTxSpeed = e.MaxRxSpeed = rate_range_max(l);
            return kNext;
        });
    case 36:
        return send("AT+FRM=?\r");
    case 37:
        return speed_answer(e.MaxRxSpeed, kNext);
    case 38:
        return send("AT+FCLASS=0\r");
    case 40:
        return set_speed(2400) ? kNext : -1;
    case 46:
        g.ati = 0;
        return kNext;
    case 47: {
        // Leaving at 10 keeps the digit in '0' to '9' and the row of Ati in range.
        if (g.ati > 9) return 50;
        char cmd[] = "ATI0\r";
        cmd[3] = char('0' + g.ati);
        return send(cmd);
    }
    case 48:
        return on_lines([&](const std::string& l) {
            if (l == "ERROR") return ++g.ati, kNext;
            if (l != "OK") {
                // At most 81 characters are copied and the terminator goes after them, so a row of
                // Ati needs 82 bytes.
                const size_t n = std::min<size_t>(l.size(), 81);
                std::memcpy(e.Ati[g.ati], l.data(), n);
                e.Ati[g.ati][n] = '\0';
            }
            ++g.ati;
            return 49;
        });
    case 49:
        return on_lines([](const std::string& l) { return l == "OK" || l == "ERROR" ? kNext : 0; });
    case 52:
        return end_of_port();
    case 53:
        // Without the traffic display the step waits out its 1000 ms before step 54 ends the run.
        return g.flags & DETECT_TRAFFIC ? kEnd : kWait;
    default:
        return kEnd;
    }
}

struct StepInfo {
    // Milliseconds the step may wait, counted from its first tick. With 0 the step can't time out,
    // so its handler must not return kWait.
    DWORD delay;
    int16_t next;
    bool next_on_timeout; // otherwise the port ends
};

constexpr int kSteps = 55;
constexpr StepInfo kTable[kSteps] = {
    {0, 1, true},      {0, 2, true},     {0, 3, true},      {1500, 4, true},  {0, 5, true},
    {3000, 6, true},   {0, 7, true},     {1500, 8, false},  {0, 9, true},     {1500, 10, false},
    {0, 11, true},     {2000, 12, true}, {0, 13, true},     {3000, 14, true}, {0, 15, true},
    {1500, 16, true},  {0, 17, false},   {0, 18, true},     {1000, 19, true}, {0, 20, true},
    {3000, 21, true},  {0, 22, true},    {1500, 23, false}, {0, 24, true},    {1500, 26, true},
    {0, 41, true},     {1500, 27, true}, {0, 28, true},     {1500, 29, true}, {0, 30, true},
    {0, 31, true},     {500, 32, true},  {0, 33, true},     {500, 35, true},  {500, 38, true},
    {500, 36, true},   {500, 37, true},  {500, 38, true},   {0, 39, true},    {500, 40, true},
    {0, 41, true},     {500, 42, true},  {0, 43, true},     {3000, 44, true}, {0, 45, true},
    {1500, 46, false}, {0, 47, true},    {0, 48, true},     {2000, 47, true}, {2000, 47, true},
    {0, 51, true},     {3000, 52, true}, {0, 53, true},     {1000, 54, true}, {0, 0, true},
};

// The steps whose timeout is recorded as a missing "OK".
bool needs_ok(int step) {
    return step == 7 || step == 9 || step == 22 || step == 45;
}

} // namespace

// Searches from the last element back for one that starts with 1 or 2, passing over "2.0". "0,1,2"
// gives 2, "0,1,2.0" gives 1 and "0" gives -1.
int class_list_type(const std::string& answer) {
    size_t end = answer.size();
    for (;;) {
        const size_t comma = answer.rfind(',', end == 0 ? 0 : end - 1);
        // A comma at or past the end was already used. In ",0" the second round has end 0 and
        // finds the comma at 0 again, so begin becomes 0 and the loop stops.
        const size_t begin = comma == std::string::npos || comma >= end ? 0 : comma + 1;
        std::string el = answer.substr(begin, end - begin);
        while (!el.empty() && el.front() == ' ')
            el.erase(el.begin());
        if (el.rfind("2.0", 0) != 0) {
            if (!el.empty() && el[0] == '1') return 1;
            if (!el.empty() && el[0] == '2') return 2;
        }
        if (begin == 0) return -1;
        end = begin - 1;
    }
}

// Takes the number after the last comma, in hundreds of bits per second. "24,48,72,96" gives 9600.
WORD speed_list_max(const std::string& answer) {
    const size_t comma = answer.rfind(',');
    if (comma == std::string::npos) return 9600;
    const char* p = answer.c_str() + comma + 1;
    if (*p < '0' || *p > '9') return 9600;
    const long n = std::strtol(p, nullptr, 10);
    if (n <= 100) return WORD(n * 100);
    // Larger codes aren't exact hundreds: 121 and 122 both mean 12000, 145 and 146 both 14400.
    // Others are multiplied, 336 to 33600, and 700 gives 9600 because 70000 does not fit a WORD.
    switch (n / 10) {
    case 12:
        return 12000;
    case 14:
        return 14400;
    case 19:
        return 19200;
    default:
        return n * 100 > 65535 ? 9600 : WORD(n * 100);
    }
}

// Reads the upper end of the first range after the first comma: in "(0,1),(0-5)" the digit after
// the dash is 5, so 14400. Digit 3 and unreadable answers give 9600.
WORD rate_range_max(const std::string& answer) {
    const size_t comma = answer.find(',');
    if (comma == std::string::npos) return 9600;
    const size_t dash = answer.find('-', comma + 1);
    if (dash == std::string::npos || dash + 1 >= answer.size()) return 9600;
    switch (answer[dash + 1]) {
    case '0':
        return 2400;
    case '1':
        return 4800;
    case '2':
        return 7200;
    case '4':
        return 12000;
    case '5':
        return 14400;
    default:
        return 9600;
    }
}

int probe_port_index() {
    // After COM4 the index is 4, one past the last port, hence the clamp.
    return std::clamp(g.index, 0, kDetectPorts - 1);
}

} // namespace detect

using namespace detect;

EXPORT int16_t DETECTPROBESTART(ModemDetectResult* block, int16_t port, WORD flags,
                                PROBEVIEWPROC view) {
    if (!block || port < 0 || port > kDetectPorts) return 0;
    // An open port must be closed before g is replaced, or its id would be lost. The block pointer
    // is kept and written to on later ticks, so the block has to outlive the run.
    close_port();
    g = Probe{};
    g.block = block;
    g.requested = port;
    g.flags = flags;
    g.view = view;
    g.running = true;
    return 1;
}

// Runs at most one step per call and returns 0 once nothing is running.
EXPORT int16_t DETECTPROBETICK(void) {
    if (!g.running) return 0;
    const StepInfo& s = kTable[g.step];
    const DWORD now = GetTickCount();
    if (!g.waiting) {
        g.deadline = now + s.delay;
        g.waiting = true;
    }
    int r;
    // The signed difference survives the wrap of the tick count: with a deadline of 10 and now at
    // 0xFFFFFFFB it is -15, still in time.
    if (s.delay == 0 || int32_t(now - g.deadline) < 0) {
        r = step_handler(g.step);
        if (r == kWait) return 1;
        g.waiting = false;
    } else {
        g.waiting = false;
        if (s.next_on_timeout) {
            // The handler did not run, so the query number is advanced here; otherwise step 47
            // would send the same query again without end.
            if (g.step == 48) ++g.ati;
            g.step = s.next;
        } else {
            if (needs_ok(g.step)) g.fail(DETECT_ERR_NO_OK);
            g.step = kEndOfPort;
        }
        return 1;
    }
    if (r == kEnd) {
        close_port();
        g.running = false;
        return 0;
    }
    if (r == kNext)
        g.step = s.next;
    else if (r < 0)
        g.step = kEndOfPort;
    else
        g.step = r < kSteps ? r : kEndOfPort;
    return 1;
}

// Step, found bits and errors stay readable afterwards, since only a new start resets them.
EXPORT void DETECTPROBECANCEL(void) {
    close_port();
    g.running = false;
}

EXPORT int16_t DETECTPROBESTEP(void) {
    return int16_t(g.step);
}

EXPORT int16_t DETECTPROBEFOUND(void) {
    return int16_t(g.found);
}

EXPORT int16_t DETECTPROBEERROR(int16_t port) {
    return port >= 1 && port <= kDetectPorts ? g.errors[port - 1] : 0;
}
