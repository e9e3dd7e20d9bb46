// The classic comm functions over termios. Each open port has an I/O thread that fills the input
// queue from the device and drains the output queue into it at the pace of the baud rate, so that
// the callers (cooperative tasks on timers) never block and cbOutQue falls as a real UART's would.
#include "comm.h"

#include "kestro/host.h"
#include "kestro/vline.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxPorts = 9; // COM1 .. COM9; the comm id is the port index

struct Port {
    int fd = -1;
    DCB dcb{};
    size_t in_size = 0, out_size = 0;
    std::deque<uint8_t> in, out;
    UINT error = 0;
    bool gone = false;      // the device went away (hang-up, EOF, I/O error)
    bool xoff_held = false; // an XOFF came in (fOutX) or SETXOFF
    bool xoff_sent = false; // we sent XOFF / dropped RTS for our input queue
    bool send_xon = false, send_xoff = false;
    bool stop = false;
    double credit = 0; // bytes the line may carry now
    Clock::time_point last_pace = Clock::now();
    std::mutex mu;
    std::condition_variable changed; // input came, output left, the device went
    std::thread io;
    int wake[2] = {-1, -1};

    void poke() {
        char c = 1;
        [[maybe_unused]] auto n = ::write(wake[1], &c, 1);
    }
    // A port nobody closed (its task was ended) stops its I/O at the process's end.
    ~Port() {
        if (io.joinable()) {
            {
                std::lock_guard lock(mu);
                stop = true;
            }
            poke();
            io.join();
        }
        for (int f : {fd, wake[0], wake[1]})
            if (f >= 0) ::close(f);
    }
};

std::mutex table_mu;
// Ports still open when the process ends (a program ended without CloseComm) stop their I/O
// threads here instead of leaving them running into exit.
struct PortTable {
    std::array<std::unique_ptr<Port>, kMaxPorts> a;
    std::unique_ptr<Port>& operator[](size_t i) { return a[i]; }
    ~PortTable() {
        for (auto& p : a) {
            if (!p) continue;
            {
                std::lock_guard lock(p->mu);
                p->stop = true;
                p->poke();
            }
            if (p->io.joinable()) p->io.join();
        }
    }
};
PortTable ports;

Port* port_of(int cid) {
    std::lock_guard lock(table_mu);
    if (cid < 0 || cid >= kMaxPorts) return nullptr;
    return ports[cid].get();
}

UINT baud_value(UINT code) {
    switch (code) {
    case CBR_110:
        return 110;
    case CBR_300:
        return 300;
    case CBR_600:
        return 600;
    case CBR_1200:
        return 1200;
    case CBR_2400:
        return 2400;
    case CBR_4800:
        return 4800;
    case CBR_9600:
        return 9600;
    case CBR_14400:
        return 14400;
    case CBR_19200:
        return 19200;
    case CBR_38400:
        return 38400;
    case CBR_56000:
        return 56000;
    default:
        return code;
    }
}

// The termios speed for a baud rate, or 0 when the port cannot run at it.
speed_t termios_speed(UINT baud) {
    switch (baud) {
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 14400:
        return B19200; // no termios code; the pace still follows 14400
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 56000:
        return B57600;
    case 57600:
        return B57600;
    default:
        return 0;
    }
}

double chars_per_second(const DCB& d) {
    double bits = 1 + d.ByteSize + (d.Parity != NOPARITY ? 1 : 0) +
                  (d.StopBits == ONESTOPBIT     ? 1
                   : d.StopBits == ONE5STOPBITS ? 1.5
                                                : 2);
    return baud_value(d.BaudRate) / bits;
}

// Applies what termios can carry. A pseudo-terminal takes the settings it understands and
// ignores the rest; calls it refuses (modem lines) are tolerated.
int apply_termios(int fd, const DCB& d) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return errno == ENOTTY ? 0 : IE_HARDWARE;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~CSIZE;
    t.c_cflag |= d.ByteSize == 5 ? CS5 : d.ByteSize == 6 ? CS6 : d.ByteSize == 7 ? CS7 : CS8;
    t.c_cflag &= ~(PARENB | PARODD | CSTOPB | CRTSCTS);
    if (d.Parity == ODDPARITY) t.c_cflag |= PARENB | PARODD;
    if (d.Parity == EVENPARITY) t.c_cflag |= PARENB;
    if (d.StopBits != ONESTOPBIT) t.c_cflag |= CSTOPB;
    // Flow control is done here, not by the tty driver, so that the queues report it.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    speed_t sp = termios_speed(baud_value(d.BaudRate));
    cfsetispeed(&t, sp);
    cfsetospeed(&t, sp);
    if (tcsetattr(fd, TCSANOW, &t) != 0 && errno != ENOTTY && errno != EINVAL) return IE_HARDWARE;
    return 0;
}

void set_modem_line(int fd, int bit, bool on) {
    int b = bit;
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &b); // not possible on a pseudo-terminal: tolerated
}

// CTS as the device reports it; a device without modem lines counts as clear to send.
bool cts_low(int fd) {
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0) return false;
    return !(lines & TIOCM_CTS);
}

void mark_gone(Port& p) {
    p.gone = true;
    p.error |= CE_IOE;
    p.changed.notify_all();
}

// Input flow control after the queue count changed; called with the lock held.
void check_input_flow(Port& p) {
    size_t n = p.in.size();
    bool flow = p.dcb.fInX || p.dcb.fRtsflow;
    if (!flow) return;
    if (!p.xoff_sent && n >= p.dcb.XoffLim) {
        p.xoff_sent = true;
        if (p.dcb.fInX) p.send_xoff = true;
        if (p.dcb.fRtsflow) set_modem_line(p.fd, TIOCM_RTS, false);
        p.poke();
    } else if (p.xoff_sent && n <= p.dcb.XonLim) {
        p.xoff_sent = false;
        if (p.dcb.fInX) p.send_xon = true;
        if (p.dcb.fRtsflow) set_modem_line(p.fd, TIOCM_RTS, true);
        p.poke();
    }
}

void take_input(Port& p, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = data[i];
        if (p.dcb.fOutX && c == uint8_t(p.dcb.XoffChar)) {
            p.xoff_held = true;
            continue;
        }
        if (p.dcb.fOutX && c == uint8_t(p.dcb.XonChar)) {
            p.xoff_held = false;
            continue;
        }
        if (p.in.size() >= p.in_size) {
            p.error |= CE_RXOVER;
            continue;
        }
        p.in.push_back(c);
    }
    check_input_flow(p);
    if (!p.in.empty()) p.changed.notify_all();
}

bool write_control(Port& p, char c) {
    ssize_t w = ::write(p.fd, &c, 1);
    if (w == 1) return true;
    if (w < 0 && errno != EAGAIN && errno != EINTR) mark_gone(p);
    return false;
}

// Adds the line time since the last call to the drain credit, at most a short burst.
void refill(Port& p) {
    auto now = Clock::now();
    double cps = chars_per_second(p.dcb);
    double burst = std::max(1.0, cps * 0.01); // 10 ms of line time
    p.credit += std::chrono::duration<double>(now - p.last_pace).count() * cps;
    p.credit = std::min(p.credit, burst);
    p.last_pace = now;
}

// Output leaves in pieces of up to 10 ms of line time (the burst), not a byte at a time: the
// piece waited for is that much, or what is queued when less.
double piece(const Port& p) {
    return std::min(std::max(1.0, std::floor(chars_per_second(p.dcb) * 0.01)),
                    double(p.out.size()));
}

bool output_held(Port& p) {
    return p.xoff_held || (p.dcb.fOutxCtsFlow && cts_low(p.fd));
}

void io_loop(Port* pp) {
    Port& p = *pp;
    std::array<uint8_t, 512> buf;
    for (;;) {
        short events = 0;
        int timeout = 200;
        {
            std::lock_guard lock(p.mu);
            if (p.stop) return;
            refill(p);
            if (p.gone) {
                timeout = -1;
            } else {
                if (p.in.size() < p.in_size) events |= POLLIN;
                bool held = output_held(p);
                const double want = piece(p);
                if ((!p.out.empty() && !held && p.credit >= want) || p.send_xon || p.send_xoff)
                    events |= POLLOUT;
                if (!p.out.empty()) {
                    double cps = chars_per_second(p.dcb);
                    timeout = held ? 5 : std::max(1, int((want - p.credit) * 1000 / cps) + 1);
                }
            }
        }
        pollfd fds[2] = {{p.wake[0], POLLIN, 0}, {p.fd, events, 0}};
        ::poll(fds, p.gone ? 1 : 2, timeout);
        if (fds[0].revents & POLLIN) {
            char tmp[64];
            while (::read(p.wake[0], tmp, sizeof tmp) > 0) {
            }
        }
        std::lock_guard lock(p.mu);
        if (p.stop) return;
        if (p.gone) continue;
        short rev = fds[1].revents;
        if (rev & POLLIN) {
            size_t room = std::min(buf.size(), p.in_size - p.in.size());
            ssize_t r = ::read(p.fd, buf.data(), room);
            // With VMIN and VTIME 0 a tty reads 0 when a flush took the data poll saw; only a
            // hang-up or a read error means the device is gone.
            if (r > 0)
                take_input(p, buf.data(), size_t(r));
            else if (r < 0 ? (errno != EAGAIN && errno != EINTR) : (rev & (POLLHUP | POLLERR)) != 0)
                mark_gone(p);
        } else if (rev & (POLLHUP | POLLERR | POLLNVAL)) {
            mark_gone(p);
            continue;
        }
        if (p.send_xoff && write_control(p, p.dcb.XoffChar)) p.send_xoff = false;
        if (p.send_xon && write_control(p, p.dcb.XonChar)) p.send_xon = false;
        refill(p);
        while (!p.out.empty() && p.credit >= piece(p) && !p.gone && !output_held(p)) {
            size_t n = std::min<size_t>({size_t(p.credit), p.out.size(), buf.size()});
            std::copy_n(p.out.begin(), n, buf.begin());
            ssize_t w = ::write(p.fd, buf.data(), n);
            if (w <= 0) {
                if (w < 0 && errno != EAGAIN && errno != EINTR) mark_gone(p);
                break;
            }
            p.out.erase(p.out.begin(), p.out.begin() + w);
            p.credit -= double(w);
            if (p.out.empty()) p.changed.notify_all();
        }
    }
}

// "COM1", "com1:", ... → port index 0..8, or -1.
int parse_port_name(const char* name) {
    if (!name) return -1;
    if (strncasecmp(name, "COM", 3) != 0) return -1;
    const char* s = name + 3;
    if (!isdigit(uint8_t(s[0]))) return -1;
    int n = s[0] - '0';
    s++;
    if (*s == ':') s++;
    if (*s != 0 || n < 1 || n > kMaxPorts) return -1;
    return n - 1;
}

} // namespace

EXPORT int BuildCommDCB(LPCSTR def, DCB* dcb) {
    if (!def || !dcb) return -1;
    // "COMn:baud,parity,data,stop[,x|p]"; the baud may be given by its first two digits.
    std::string s(def);
    auto colon = s.find(':');
    if (colon == std::string::npos) return -1;
    int idx = parse_port_name(s.substr(0, colon).c_str());
    if (idx < 0) return -1;
    std::string rest = s.substr(colon + 1);
    std::string fields[5];
    int nf = 0;
    for (size_t pos = 0; nf < 5;) {
        size_t comma = rest.find(',', pos);
        std::string f =
            rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        while (!f.empty() && f.front() == ' ')
            f.erase(f.begin());
        while (!f.empty() && f.back() == ' ')
            f.pop_back();
        fields[nf++] = f;
        if (comma == std::string::npos) break;
        pos = comma + 1;
        if (nf == 5) return -1;
    }
    if (nf < 1 || fields[0].empty()) return -1;
    for (char c : fields[0])
        if (!isdigit(uint8_t(c))) return -1;
    if (fields[0].size() > 6) return -1;
    unsigned long baud = std::stoul(fields[0]);
    static constexpr struct {
        unsigned short two;
        unsigned full;
    } shorthand[] = {{11, 110},  {15, 150},  {30, 300},  {60, 600},  {12, 1200},
                     {24, 2400}, {48, 4800}, {96, 9600}, {19, 19200}};
    if (fields[0].size() == 2) {
        bool found = false;
        for (auto& sh : shorthand)
            if (sh.two == baud) baud = sh.full, found = true;
        if (!found) return -1;
    }
    if (baud == 0 || baud > 0xFFFF) return -1;
    DCB d{};
    d.Id = BYTE(idx);
    d.BaudRate = UINT(baud);
    d.ByteSize = 8;
    d.Parity = NOPARITY;
    d.StopBits = ONESTOPBIT;
    d.fBinary = 1;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    if (nf >= 2 && !fields[1].empty()) {
        if (fields[1].size() != 1) return -1;
        switch (tolower(uint8_t(fields[1][0]))) {
        case 'n':
            d.Parity = NOPARITY;
            break;
        case 'o':
            d.Parity = ODDPARITY;
            break;
        case 'e':
            d.Parity = EVENPARITY;
            break;
        case 'm':
            d.Parity = MARKPARITY;
            break;
        case 's':
            d.Parity = SPACEPARITY;
            break;
        default:
            return -1;
        }
        d.fParity = d.Parity != NOPARITY;
    }
    if (nf >= 3 && !fields[2].empty()) {
        if (fields[2].size() != 1 || fields[2][0] < '5' || fields[2][0] > '8') return -1;
        d.ByteSize = BYTE(fields[2][0] - '0');
    }
    if (nf >= 4 && !fields[3].empty()) {
        if (fields[3] == "1")
            d.StopBits = ONESTOPBIT;
        else if (fields[3] == "1.5")
            d.StopBits = ONE5STOPBITS;
        else if (fields[3] == "2")
            d.StopBits = TWOSTOPBITS;
        else
            return -1;
    }
    if (nf >= 5 && !fields[4].empty()) {
        if (fields[4].size() != 1) return -1;
        char c = char(tolower(uint8_t(fields[4][0])));
        if (c == 'x')
            d.fOutX = d.fInX = 1;
        else if (c == 'p')
            d.fOutxCtsFlow = d.fRtsflow = 1;
        else
            return -1;
    }
    *dcb = d;
    return 0;
}

EXPORT int OpenComm(LPCSTR name, UINT cbInQueue, UINT cbOutQueue) {
    int idx = parse_port_name(name);
    if (idx < 0) return IE_BADID;
    std::lock_guard lock(table_mu);
    if (ports[idx]) return IE_OPEN;
    if (cbInQueue == 0 || cbOutQueue == 0) return IE_MEMORY;
    std::string key = "COM" + std::to_string(idx + 1);
    // Without a setting COM1 is the desktop's virtual modem, so that a new installation can fax.
    std::string device = kestro::host_setting(key, idx == 0 ? "virtual" : "");
    if (device.empty()) return IE_BADID;
    if (strcasecmp(device.c_str(), "virtual") == 0) {
        device = kestro::vline::virtual_port_path(idx + 1);
        if (device.empty()) return IE_HARDWARE;
    }
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return IE_HARDWARE;
    auto p = std::make_unique<Port>();
    p->fd = fd;
    p->in_size = cbInQueue;
    p->out_size = cbOutQueue;
    BuildCommDCB((key + ":9600,n,8,1").c_str(), &p->dcb);
    p->dcb.XonLim = UINT(cbInQueue / 4);
    p->dcb.XoffLim = UINT(cbInQueue - cbInQueue / 4);
    if (apply_termios(fd, p->dcb) != 0 || pipe2(p->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        ::close(fd);
        return IE_HARDWARE;
    }
    set_modem_line(fd, TIOCM_DTR, true);
    set_modem_line(fd, TIOCM_RTS, true);
    p->io = std::thread(io_loop, p.get());
    ports[idx] = std::move(p);
    return idx;
}

EXPORT int CloseComm(int cid) {
    std::unique_ptr<Port> p;
    {
        std::lock_guard lock(table_mu);
        if (cid < 0 || cid >= kMaxPorts || !ports[cid]) return -1;
        p = std::move(ports[cid]);
    }
    // What waits in the output queue is sent before the port closes, unless the line holds it
    // or the device is gone; the wait is bounded by the time the bytes take at the line rate.
    {
        std::unique_lock lock(p->mu);
        double cps = std::max(1.0, chars_per_second(p->dcb));
        auto limit = Clock::now() +
                     std::chrono::milliseconds(500 + int64_t(double(p->out.size()) * 2000 / cps));
        while (!p->out.empty() && !p->gone && !output_held(*p) && Clock::now() < limit) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            lock.lock();
        }
        p->stop = true;
        p->poke();
    }
    p->io.join();
    return 0;
}

EXPORT int SetCommState(const DCB* dcb) {
    if (!dcb) return IE_DEFAULT;
    Port* p = port_of(dcb->Id);
    if (!p) return IE_NOPEN;
    if (dcb->ByteSize < 5 || dcb->ByteSize > 8) return IE_BYTESIZE;
    if (dcb->Parity > SPACEPARITY || dcb->StopBits > TWOSTOPBITS) return IE_DEFAULT;
    if (termios_speed(baud_value(dcb->BaudRate)) == 0) return IE_BAUDRATE;
    std::lock_guard lock(p->mu);
    if (p->gone) return IE_HARDWARE;
    int r = apply_termios(p->fd, *dcb);
    if (r != 0) return r;
    bool was_outx = p->dcb.fOutX;
    p->dcb = *dcb;
    if (!dcb->fOutX && was_outx) p->xoff_held = false;
    if (!dcb->fInX && !dcb->fRtsflow) p->xoff_sent = false;
    check_input_flow(*p);
    p->poke();
    return 0;
}

EXPORT int GetCommState(int cid, DCB* dcb) {
    Port* p = port_of(cid);
    if (!p || !dcb) return -1;
    std::lock_guard lock(p->mu);
    *dcb = p->dcb;
    return 0;
}

EXPORT int ReadComm(int cid, void* buf, int n) {
    Port* p = port_of(cid);
    if (!p || !buf || n < 0) return -1;
    std::lock_guard lock(p->mu);
    size_t k = std::min(size_t(n), p->in.size());
    std::copy_n(p->in.begin(), k, static_cast<uint8_t*>(buf));
    p->in.erase(p->in.begin(), p->in.begin() + k);
    check_input_flow(*p);
    if (k > 0) p->poke();
    // With an error waiting the count is negative; GetCommError tells which.
    return p->error ? -int(k) : int(k);
}

EXPORT int WriteComm(int cid, const void* buf, int n) {
    Port* p = port_of(cid);
    if (!p || !buf || n < 0) return -1;
    std::lock_guard lock(p->mu);
    if (p->gone) return -1;
    size_t room = p->out_size - std::min(p->out_size, p->out.size());
    size_t k = std::min(size_t(n), room);
    const auto* b = static_cast<const uint8_t*>(buf);
    p->out.insert(p->out.end(), b, b + k);
    if (k < size_t(n)) p->error |= CE_TXFULL;
    if (k > 0) p->poke();
    return int(k);
}

EXPORT int GetCommError(int cid, COMSTAT* stat) {
    Port* p = port_of(cid);
    if (!p) return IE_NOPEN;
    std::lock_guard lock(p->mu);
    UINT e = p->error;
    p->error = p->gone ? CE_IOE : 0; // a vanished device keeps reporting
    if (stat) {
        stat->status = 0;
        if (p->xoff_held) stat->status |= CSTF_XOFFHOLD;
        if (p->xoff_sent && p->dcb.fInX) stat->status |= CSTF_XOFFSENT;
        if (p->dcb.fOutxCtsFlow && !p->gone && cts_low(p->fd)) stat->status |= CSTF_CTSHOLD;
        stat->cbInQue = UINT(std::min<size_t>(p->in.size(), 0xFFFF));
        stat->cbOutQue = UINT(std::min<size_t>(p->out.size(), 0xFFFF));
    }
    return int(e);
}

EXPORT int FlushComm(int cid, int queue) {
    Port* p = port_of(cid);
    if (!p) return IE_NOPEN;
    std::lock_guard lock(p->mu);
    if (queue == 0) {
        // Bytes handed to the device have left at the line pace: they are on the line, not in
        // the queue, so a flush does not take them back.
        p->out.clear();
        p->changed.notify_all();
    } else if (queue == 1) {
        p->in.clear();
        tcflush(p->fd, TCIFLUSH);
        check_input_flow(*p);
    } else {
        return -1;
    }
    p->poke();
    return 0;
}

EXPORT LONG EscapeCommFunction(int cid, int fn) {
    Port* p = port_of(cid);
    if (!p) return IE_NOPEN;
    std::lock_guard lock(p->mu);
    switch (fn) {
    case SETXOFF:
        p->xoff_held = true;
        break;
    case SETXON:
        p->xoff_held = false;
        break;
    case SETRTS:
        set_modem_line(p->fd, TIOCM_RTS, true);
        break;
    case CLRRTS:
        set_modem_line(p->fd, TIOCM_RTS, false);
        break;
    case SETDTR:
        set_modem_line(p->fd, TIOCM_DTR, true);
        break;
    case CLRDTR:
        set_modem_line(p->fd, TIOCM_DTR, false);
        break;
    case RESETDEV:
        break;
    default:
        return -1;
    }
    p->poke();
    return 0;
}

namespace kestro::comm {

int wait_input(int cid, uint32_t ms) {
    Port* p = port_of(cid);
    if (!p) return -1;
    std::unique_lock lock(p->mu);
    p->changed.wait_for(lock, std::chrono::milliseconds(ms),
                        [p] { return !p->in.empty() || p->gone || p->stop; });
    if (p->gone) return -1;
    return int(std::min<size_t>(p->in.size(), 0xFFFF));
}

bool wait_output_empty(int cid, uint32_t ms) {
    Port* p = port_of(cid);
    if (!p) return false;
    std::unique_lock lock(p->mu);
    p->changed.wait_for(lock, std::chrono::milliseconds(ms),
                        [p] { return p->out.empty() || p->gone || p->stop; });
    return p->out.empty();
}

} // namespace kestro::comm

EXPORT WORD _inp(WORD) {
    return 0;
}
EXPORT WORD _outp(WORD, WORD value) {
    return value;
}
