// Frames of the DDE bridge and its client's side of the socket.
#include "kestro/ddebridge.h"

#include "kestro/host.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestro::ddebridge {
namespace {

// The 3 is the status byte and the two error bytes; the rest bounds the text.
constexpr size_t kMaxReply = 3 + kMaxData + 1024;

// Lowest byte first: 05 01 00 00 reads as 261. The caller must have checked that four bytes are
// there.
uint32_t read_u32(std::span<const uint8_t> b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The counterpart of read_u32, with the same byte order on any host.
void put_u32(std::vector<uint8_t>& v, size_t n) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(n >> (8 * i)));
}

// The length goes into a single byte, so a name must not exceed 255 bytes.
void put_name(std::vector<uint8_t>& v, const std::string& s) {
    v.push_back(uint8_t(s.size()));
    v.insert(v.end(), s.begin(), s.end());
}

// A name at the front of body; false when it is missing or not a name.
bool take_name(std::span<const uint8_t>& body, std::string& out) {
    if (body.empty()) return false;
    const size_t n = body[0];
    // An empty name is refused, and so is a length that runs past the body. For 02 'A' 'B' 'C',
    // out becomes "AB" and body is left with 'C'.
    if (n == 0 || body.size() < 1 + n) return false;
    out.assign(reinterpret_cast<const char*>(body.data() + 1), n);
    body = body.subspan(1 + n);
    return valid_name(out);
}

} // namespace

// Allows printable ASCII only, space to tilde, which also keeps zero bytes out of names later used
// as C strings.
bool valid_name(std::string_view s) {
    if (s.empty() || s.size() > kMaxName) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Takes one frame from the front of buf. More means wait for further bytes, and Bad means the
// stream cannot be followed any longer. out and used are set only on Done, so the caller can try
// again with a longer buffer.
Parse parse_frame(std::span<const uint8_t> buf, Frame& out, size_t& used) {
    used = 0;
    if (buf.size() < 4) return Parse::More;
    const uint32_t len = read_u32(buf);
    // Judged from the length alone, so an oversized frame is refused before its body is collected.
    if (len == 0 || len > kMaxBody) return Parse::Bad;
    if (buf.size() < 4 + size_t(len)) return Parse::More;
    // The length counts the op byte at index 4, so the body is one shorter. A Request for "AB" has
    // length 4: op, name length and two letters; used becomes 8.
    std::span<const uint8_t> body = buf.subspan(5, len - 1);
    Frame f;
    f.op = Op(buf[4]);
    bool ok = true;
    switch (f.op) {
    case Op::Connect:
        // Bytes left after the last field make the frame bad; they are not skipped.
        ok = take_name(body, f.name) && take_name(body, f.topic) && body.empty();
        break;
    case Op::Poke:
        ok = take_name(body, f.name) && body.size() <= kMaxData;
        f.data.assign(body.begin(), body.end());
        break;
    case Op::Execute:
        ok = body.size() <= kMaxData;
        f.data.assign(body.begin(), body.end());
        break;
    case Op::Request:
    case Op::SendFile:
        ok = take_name(body, f.name) && body.empty();
        break;
    case Op::Disconnect:
        ok = body.empty();
        break;
    default:
        ok = false;
    }
    if (!ok) return Parse::Bad;
    out = std::move(f);
    used = 4 + size_t(len);
    return Parse::Done;
}

std::vector<uint8_t> encode_frame(const Frame& f) {
    std::vector<uint8_t> body{uint8_t(f.op)};
    switch (f.op) {
    case Op::Connect:
        put_name(body, f.name);
        put_name(body, f.topic);
        break;
    case Op::Poke:
        put_name(body, f.name);
        body.insert(body.end(), f.data.begin(), f.data.end());
        break;
    case Op::Execute:
        body.insert(body.end(), f.data.begin(), f.data.end());
        break;
    case Op::Request:
    case Op::SendFile:
        put_name(body, f.name);
        break;
    case Op::Disconnect:
        break;
    }
    // The length is known only once the body is built, hence the second vector.
    std::vector<uint8_t> v;
    put_u32(v, body.size());
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

std::vector<uint8_t> encode_reply(const Reply& r) {
    std::vector<uint8_t> v;
    put_u32(v, 3 + r.text.size());
    v.push_back(uint8_t(r.status));
    v.push_back(uint8_t(r.error));
    v.push_back(uint8_t(r.error >> 8));
    v.insert(v.end(), r.text.begin(), r.text.end());
    return v;
}

// Follows the same rules as parse_frame, over a layout of length, status, two error bytes (low
// first) and text.
Parse parse_reply(std::span<const uint8_t> buf, Reply& out, size_t& used) {
    used = 0;
    if (buf.size() < 4) return Parse::More;
    const uint32_t len = read_u32(buf);
    if (len < 3 || len > kMaxReply) return Parse::Bad;
    // The status is checked as soon as its byte is there, without waiting for the text.
    if (buf.size() >= 5 && buf[4] > uint8_t(Status::Refused)) return Parse::Bad;
    if (buf.size() < 4 + size_t(len)) return Parse::More;
    out.status = Status(buf[4]);
    out.error = uint16_t(buf[5] | buf[6] << 8);
    out.text.assign(reinterpret_cast<const char*>(buf.data() + 7), len - 3);
    used = 4 + size_t(len);
    return Parse::Done;
}

std::string socket_path() {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x)
        return std::string(x) + "/kestro-dde.sock";
    return kestro::home() + "/kestro-dde.sock";
}

Client::~Client() {
    if (fd_ >= 0) ::close(fd_);
}

bool Client::open(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // An exact fit is refused too, since the copy below includes the terminating zero.
    if (path.empty() || path.size() >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd_);
        // Marks the client as closed, so call refuses and the destructor does not close the same
        // number again.
        fd_ = -1;
        return false;
    }
    return true;
}

// Sends one frame and waits for one reply. wait_ms limits each wait for more bytes, not the whole
// exchange. A descriptor passed in fd stays the caller's to close.
bool Client::call(const Frame& f, Reply& out, int wait_ms, int fd) {
    if (fd_ < 0) return false;
    const std::vector<uint8_t> bytes = encode_frame(f);
    size_t sent = 0;
    while (sent < bytes.size()) {
        iovec io{const_cast<uint8_t*>(bytes.data() + sent), bytes.size() - sent};
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))];
        // The descriptor goes with the first bytes only. After an interrupted send, sent is still
        // 0 and it is attached again; after a partial send it is not repeated.
        if (fd >= 0 && sent == 0) {
            m.msg_control = ctl;
            m.msg_controllen = sizeof ctl;
            cmsghdr* c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        }
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could
        // end the process.
        const ssize_t n = ::sendmsg(fd_, &m, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += size_t(n);
    }
    for (;;) {
        size_t used = 0;
        switch (parse_reply(buf_, out, used)) {
        case Parse::Done:
            // Only this reply is removed; bytes received beyond it stay for the next call, which
            // parses buf_ before it polls.
            buf_.erase(buf_.begin(), buf_.begin() + long(used));
            return true;
        case Parse::Bad:
            return false;
        case Parse::More:
            break;
        }
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, wait_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        uint8_t chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means that the peer closed before the reply was complete.
        if (n <= 0) return false;
        buf_.insert(buf_.end(), chunk, chunk + n);
    }
}

} // namespace kestro::ddebridge
