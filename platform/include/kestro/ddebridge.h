// The DDE bridge: outside programs and scripts reach the desktop's DDE servers over a Unix
// socket. Each socket connection is one conversation, held by a desktop task that acts as a
// DDEML client. Suite code does not use this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kestro::ddebridge {

// Wire form: a 4-byte little-endian length of the body, then the body: one op byte and the
// op's fields. A name is one length byte and 1..255 printable characters; data is the rest.
//   Connect: service name, topic name      Execute: data
//   Poke: item name, data                  Request: item name
//   Disconnect: nothing                    SendFile: file name (the file travels as a
//                                          descriptor beside the frame)
enum class Op : uint8_t {
    Connect = 1,
    Execute = 2,
    Poke = 3,
    Request = 4,
    Disconnect = 5,
    SendFile = 6
};

constexpr size_t kMaxName = 255;
constexpr size_t kMaxData = 64 * 1024;
constexpr size_t kMaxBody = 1 + 1 + kMaxName + kMaxData;

struct Frame {
    Op op = Op::Disconnect;
    std::string name; // service, item or file name
    std::string topic;
    std::string data;
};

enum class Parse { Done, More, Bad };
// Reads one frame from the front of buf; used is the number of bytes it took. Bad: the
// stream is not ours (a length out of bounds, an unknown op, a bad name or trailing bytes).
Parse parse_frame(std::span<const uint8_t> buf, Frame& out, size_t& used);
std::vector<uint8_t> encode_frame(const Frame& f);
bool valid_name(std::string_view s);

// Answer to every request: status, the DDEML error and a text (the reason, or the data of a
// request). Wire form: 4-byte length, status byte, 2-byte error, text.
enum class Status : uint8_t { Done = 0, Refused = 1 };
struct Reply {
    Status status = Status::Refused;
    uint16_t error = 0;
    std::string text;
};
std::vector<uint8_t> encode_reply(const Reply& r);
Parse parse_reply(std::span<const uint8_t> buf, Reply& out, size_t& used);

// $XDG_RUNTIME_DIR/kestro-dde.sock, or <KESTRO_HOME>/kestro-dde.sock.
std::string socket_path();

// The client side: one connection to the bridge.
class Client {
  public:
    ~Client();
    // false when nobody listens at path.
    bool open(const std::string& path);
    // Sends f (with fd beside it when fd >= 0) and waits for the answer; false when the
    // connection broke or the answer did not come within wait_ms.
    bool call(const Frame& f, Reply& out, int wait_ms, int fd = -1);

  private:
    int fd_ = -1;
    std::vector<uint8_t> buf_;
};

// What the desktop does with a file sent in a "SendFax" conversation: the fax printer's
// intake installs this. It gets a descriptor of the file (read it, do not keep it) and the
// file's name, and answers Done with the job number as text, or Refused with the reason.
using FileIntake = std::function<Reply(int fd, const std::string& name)>;
void set_file_intake(FileIntake fn);

// The name of the desktop tasks that hold the bridge's conversations.
constexpr const char* kTaskName = "DDEBRIDGE";

struct Limits {
    size_t connections = 4;
    int idle_ms = 60000;        // a connection quiet for this long is closed
    uint32_t answer_ms = 10000; // upper bound of each DDE transaction
};

// The desktop side: listens at path (made 0600) until closed. Peers of another uid are closed
// unanswered; a frame that breaks the rules closes its connection.
class Server {
  public:
    Server();
    ~Server();
    bool open(const std::string& path, Limits limits = {});
    void close();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kestro::ddebridge
