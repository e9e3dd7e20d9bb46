// Numbers and station dial parts that must never reach a dial command, shared by the tests of
// every path to a modem; and a pseudo-terminal that keeps whatever a driver writes to it.
#pragma once

#include "kscore.h"

#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace bad_dials {

struct BadDial {
    const char* what;
    const char* number;
    // Station profile parts.
    const char* outside_line = "";
    const char* long_distance = "";
    const char* access_code = "";
    const char* credit_card = "";
    WORD control = 0; // job CONTROL: 0x10 outside line, 0x20 long distance, 0x4 credit card
};

inline const BadDial kCases[] = {
    {"a command after ;", "5551234;H"},
    {"hang-up", "555H0"},
    {"carriage return", "5551234\rATZ"},
    {"line feed", "5551234\nATZ"},
    {"a command", "ATZ"},
    {"empty", ""},
    {"only separators", "(--- ./ )"},
    {"outside line with a command", "5551234", "9;H", "", "", "", 0x10},
    {"outside line with a line end", "5551234", "9\rATZ", "", "", "", 0x10},
    {"long-distance prefix with a command", "2125551234", "", "1;ATH", "", "", 0x20},
    {"access code with a command", "5551234", "", "", "10;ATH", "4111", 0x4},
    {"card number with a command", "5551234", "", "", "10", "4111\rATZ", 0x4},
};

// Puts the case's dial parts into the station profile and the user's data (the other parts
// empty).
inline void set_dial_parts(const BadDial& c) {
    StationProfile st{};
    GETSTATIONPROFILE(&st);
    std::snprintf(st.OutSideLine, sizeof st.OutSideLine, "%s", c.outside_line);
    std::snprintf(st.LongDistance, sizeof st.LongDistance, "%s", c.long_distance);
    std::snprintf(st.AccessCode, sizeof st.AccessCode, "%s", c.access_code);
    std::snprintf(st.CreditCard, sizeof st.CreditCard, "%s", c.credit_card);
    st.International[0] = 0;
    if (!st.Name[0]) std::snprintf(st.Name, sizeof st.Name, "%s", "Tester");
    SETSTATIONPROFILE(&st);
    WRITEUSERDATA(&st, 0); // the access code and card number are the user's
}

// A modem that never answers: the slave is the port, the master keeps what the driver wrote.
class SilentModem {
  public:
    SilentModem() {
        char name[256];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        termios t{};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        fcntl(master_, F_SETFL, O_NONBLOCK);
        path_ = name;
    }
    ~SilentModem() {
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    SilentModem(const SilentModem&) = delete;
    SilentModem& operator=(const SilentModem&) = delete;
    const std::string& path() const { return path_; }
    // The modem speaks: what the port reads next.
    bool say(const std::string& text) {
        return master_ >= 0 && write(master_, text.data(), text.size()) == ssize_t(text.size());
    }
    // Everything written to the port so far.
    std::string transcript() {
        char buf[512];
        ssize_t n;
        while (master_ >= 0 && (n = read(master_, buf, sizeof buf)) > 0)
            seen_.append(buf, size_t(n));
        return seen_;
    }

  private:
    int master_ = -1, slave_ = -1;
    std::string path_, seen_;
};

} // namespace bad_dials
