/*
 * Turns a command line into a list of DDE transactions and plays them to the running desktop in
 * one conversation. The whole command line is parsed first, into Steps, and a mistake is thrown as
 * Usage, so nothing is sent for a line that is wrong halfway. dde_client then connects, sends the
 * steps in order, stops at the first refusal and disconnects. The send-fax form is a shorthand
 * that builds the pokes and the file transfer for the SendFax topic.
 */
#include "ddeclient.h"

#include "ddeml.h"
#include "kestro/ddebridge.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestro::host {
namespace {

using namespace kestro::ddebridge;

constexpr int kExitDone = 0, kExitRefused = 1, kExitUsage = 2, kExitNoDesktop = 3;
constexpr int kWaitMs = 60000;
// Five tries with a second between them give a busy conversation about four seconds to end, plus
// the time the calls take.
constexpr int kConnectTries = 5;

const char* const kUsage =
    "usage: kestro-dde SERVICE TOPIC TRANSACTION...\n"
    "         TRANSACTION: poke ITEM DATA | execute DATA | request ITEM\n"
    "       kestro-dde send-fax --to NAME,COMPANY,NUMBER [--to ...] [--fine|--normal]\n"
    "                  [--at \"YYYY-MM-DD HH:MM\"] FILE\n";

// Thrown by the parsing functions and caught in dde_client, which prints why together with the
// usage text.
struct Usage {
    std::string why;
};

// One transaction and how it is shown when it is refused.
struct Step {
    Frame frame;
    std::string shown;
    // Borrowed, not owned: dde_client closes the descriptor after the steps have run. -1 means
    // that no file goes with the frame.
    int fd = -1;
};

int usage(std::FILE* err, const std::string& why) {
    std::fprintf(err, "kestro-dde: %s\n%s", why.c_str(), kUsage);
    return kExitUsage;
}

std::vector<Step> transactions(int argc, char** argv, int from) {
    std::vector<Step> steps;
    // The loop has no increment of its own; each verb moves i past itself and its arguments, three
    // places for poke and two for the others.
    for (int i = from; i < argc;) {
        const std::string verb = argv[i];
        auto arg = [&](int k) -> std::string {
            // Checked before argv is read, so a verb at the end of the line gives a usage error
            // instead of a read past the arguments.
            if (i + k >= argc) throw Usage{verb + " needs more arguments"};
            return argv[i + k];
        };
        Step s;
        if (verb == "poke") {
            s.frame = Frame{Op::Poke, arg(1), {}, arg(2)};
            i += 3;
        } else if (verb == "execute") {
            s.frame = Frame{Op::Execute, {}, {}, arg(1)};
            i += 2;
        } else if (verb == "request") {
            s.frame = Frame{Op::Request, arg(1), {}, {}};
            i += 2;
        } else {
            throw Usage{"unknown transaction " + verb};
        }
        // Execute carries no item name, so its empty name must not reach valid_name.
        if (s.frame.op != Op::Execute && !valid_name(s.frame.name))
            throw Usage{"an item name is 1 to 255 printable characters"};
        if (s.frame.data.size() > kMaxData) throw Usage{"data of more than 64 KiB"};
        s.shown = verb + (s.frame.name.empty() ? "" : " " + s.frame.name);
        steps.push_back(std::move(s));
    }
    return steps;
}

// A --to value: NAME,COMPANY,NUMBER, the number after the last comma.
std::string recipient_poke(const std::string& v) {
    // Splitting at the first and the last comma lets the company hold commas: Ann,Smith, Jones,555
    // gives the name Ann, the company "Smith, Jones" and the number 555. The poke then puts the
    // number first.
    const size_t first = v.find(','), last = v.rfind(',');
    if (first == std::string::npos || first == last)
        throw Usage{"--to takes NAME,COMPANY,NUMBER: " + v};
    const std::string name = v.substr(0, first), company = v.substr(first + 1, last - first - 1),
                      number = v.substr(last + 1);
    if (number.empty()) throw Usage{"--to without a fax number: " + v};
    // The fields are put between quotes without any escaping, so a quote inside one would end it
    // early.
    for (const std::string* f : {&name, &company, &number})
        for (char c : *f)
            if (c == '"' || c == '\t' || static_cast<unsigned char>(c) < 0x20)
                throw Usage{"a --to field cannot hold quotes or control characters: " + v};
    if (number.size() > 40 || name.size() > 40 || company.size() > 50)
        throw Usage{"--to fields are at most 40 (name), 50 (company) and 40 (number) "
                    "characters: " +
                    v};
    return "(\"" + number + "\",\"" + name + "\",\"" + company + "\")";
}

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// "YYYY-MM-DD HH:MM" as the two fields of the schedule poke.
std::string schedule_poke(const std::string& v) {
    // tail catches text after the minutes: sscanf would then return 6 instead of 5. A sign can
    // still pass %2d, which is why hours and minutes are tested for negative values below.
    int y, mo, d, h, mi;
    char tail;
    if (v.size() != 16 ||
        std::sscanf(v.c_str(), "%4d-%2d-%2d %2d:%2d%c", &y, &mo, &d, &h, &mi, &tail) != 5)
        throw Usage{"--at takes \"YYYY-MM-DD HH:MM\" with a four-digit year: " + v};
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be tested before it indexes days. For February of a leap year the limit
    // becomes 28 + 1.
    if (mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] + (mo == 2 && leap(y)) || h > 23 ||
        mi > 59 || h < 0 || mi < 0)
        throw Usage{"--at is not a date and time: " + v};
    // The poke carries two digits of the year, and a span of exactly 100 years keeps them
    // unambiguous: 80 is 1980 and 79 is 2079. The input 2024-02-29 09:05 becomes
    // ("02/29/24","09:05:00").
    if (y < 1980 || y > 2079) throw Usage{"--at takes a year from 1980 to 2079: " + v};
    char out[40];
    std::snprintf(out, sizeof out, "(\"%02d/%02d/%02d\",\"%02d:%02d:00\")", mo, d, y % 100, h, mi);
    return out;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string b = slash == std::string::npos ? path : path.substr(slash + 1);
    // A long name loses its beginning, not its end, so the extension survives.
    if (b.size() > kMaxName) b = b.substr(b.size() - kMaxName);
    // Works on bytes, so a two-byte UTF-8 letter turns into two underscores.
    for (char& c : b)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '_';
    return b.empty() ? "fax" : b;
}

std::vector<Step> send_fax_steps(int argc, char** argv, int from, int& file_fd) {
    std::vector<Step> steps;
    // Kept aside until the loop ends, so a repeated option yields one poke with the last value,
    // and the pokes go out before the file wherever the options stood.
    std::optional<std::string> resolution, when, file;
    std::string resolution_option;
    int recipients = 0;
    for (int i = from; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--to" || a == "--at") {
            if (i + 1 >= argc) throw Usage{a + " needs a value"};
            const std::string v = argv[++i];
            if (a == "--to") {
                steps.push_back(Step{Frame{Op::Poke, "To", {}, recipient_poke(v)}, "--to " + v});
                ++recipients;
            } else {
                when = schedule_poke(v);
            }
        } else if (a == "--fine" || a == "--normal") {
            resolution = a == "--fine" ? "\"FINE\"" : "\"NORMAL\"";
            resolution_option = a;
        } else if (a.rfind("--", 0) == 0) {
            throw Usage{"unknown option " + a};
        } else if (file) {
            throw Usage{"one file at a time"};
        } else {
            file = a;
        }
    }
    if (!recipients) throw Usage{"send-fax needs at least one --to"};
    if (!file) throw Usage{"send-fax needs a file"};
    if (resolution)
        steps.push_back(Step{Frame{Op::Poke, "Resolution", {}, *resolution}, resolution_option});
    if (when) steps.push_back(Step{Frame{Op::Poke, "When", {}, *when}, "--at"});
    // Opened while parsing, so an unreadable file is reported before the desktop is contacted.
    file_fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat sb {};
    if (file_fd < 0 || ::fstat(file_fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        const std::string why = file_fd < 0 ? std::strerror(errno) : "not a file";
        // On failure the descriptor is closed here and reset, since the throw leaves dde_client
        // before its Closer exists.
        if (file_fd >= 0) ::close(file_fd);
        file_fd = -1;
        throw Usage{"cannot read " + *file + ": " + why};
    }
    steps.push_back(Step{Frame{Op::SendFile, base_name(*file), {}, {}}, *file, file_fd});
    return steps;
}

std::string refusal(const Step& s, const Reply& r) {
    std::string why = r.text;
    // The launcher does not take a To number that is not a dial number.
    if (s.frame.op == Op::Poke && r.error == DMLERR_NOTPROCESSED && s.frame.name == "To")
        why = "the fax number is not a dial number (not processed by the server)";
    return s.shown + ": " + why;
}

} // namespace

int dde_client(int argc, char** argv, std::FILE* out, std::FILE* err) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, argc < 2 ? err : out);
        return argc < 2 ? kExitUsage : kExitDone;
    }
    const bool send_fax = std::strcmp(argv[1], "send-fax") == 0;
    Frame connect{Op::Connect, "KESTRO", "SendFax", {}};
    std::vector<Step> steps;
    int file_fd = -1;
    try {
        if (send_fax) {
            steps = send_fax_steps(argc, argv, 2, file_fd);
        } else {
            if (argc < 4) throw Usage{"a service, a topic and a transaction are needed"};
            connect = Frame{Op::Connect, argv[1], argv[2], {}};
            if (!valid_name(connect.name) || !valid_name(connect.topic))
                throw Usage{"a service or topic name is 1 to 255 printable characters"};
            steps = transactions(argc, argv, 3);
        }
    } catch (const Usage& u) {
        return usage(err, u.why);
    }
    // Closes the fax file on each return path from here on; the steps hold the same number but do
    // not close it.
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{file_fd};

    const std::string path = socket_path();
    Client c;
    if (!c.open(path)) {
        std::fprintf(err,
                     "kestro-dde: no desktop is running (nothing listens at %s); start it "
                     "with kestro\n",
                     path.c_str());
        return kExitNoDesktop;
    }
    Reply r;
    // One SendFax conversation at a time: a refused connect there is tried again for a while.
    const int tries = strcasecmp(connect.topic.c_str(), "SendFax") == 0 ? kConnectTries : 1;
    for (int attempt = 1;; ++attempt) {
        // A broken connection ends the program at once; just a refusal is tried again.
        if (!c.call(connect, r, kWaitMs)) {
            std::fprintf(err, "kestro-dde: the desktop closed the connection\n");
            return kExitNoDesktop;
        }
        if (r.status == Status::Done) break;
        if (attempt >= tries) {
            std::fprintf(err, "kestro-dde: refused: %s\n", r.text.c_str());
            return kExitRefused;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    int result = kExitDone;
    for (const Step& s : steps) {
        if (!c.call(s.frame, r, kWaitMs, s.fd)) {
            std::fprintf(err, "kestro-dde: the desktop closed the connection during %s\n",
                         s.shown.c_str());
            return kExitNoDesktop;
        }
        if (r.status != Status::Done) {
            std::fprintf(err, "kestro-dde: refused: %s\n", refusal(s, r).c_str());
            result = kExitRefused;
            // Leaves the loop rather than the function, so the conversation is still closed with a
            // Disconnect after a refusal.
            break;
        }
        if (s.frame.op == Op::Request) std::fprintf(out, "%s\n", r.text.c_str());
        if (s.frame.op == Op::SendFile) std::fprintf(out, "queued as job %s\n", r.text.c_str());
    }
    // The outcome is ignored: the steps have already decided the exit code.
    c.call(Frame{Op::Disconnect, {}, {}, {}}, r, kWaitMs);
    return result;
}

} // namespace kestro::host
