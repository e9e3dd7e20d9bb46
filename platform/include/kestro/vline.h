// The virtual phone line: software fax modems and fax terminals joined by 8 kHz audio in real
// time. A modem sits behind a pseudo-terminal (its slave path is what COMn names); a terminal is
// an independent T.30 fax machine with its own audio modems that receives into TIFF files or
// calls and sends a TIFF. Tests and the desktop's default virtual COM1 use it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro::vline {

// What a call placed on the line meets.
enum class Dial { answer, busy, no_dialtone, no_answer };

// Scripted failures. Times count from the moment the call is through (-1: never).
struct Faults {
    Dial dial = Dial::answer;
    int drop_after_ms = -1;    // the line drops: both ends see the call end
    int drop_mid_page_ms = -1; // the line drops this long into the first page data (phase C)
    int drop_in_carrier = 1;   // ... of this high-speed carrier (training checks count too)
    bool hang_up_after_final_mcf = false; // a sending terminal hangs up at the MCF to its last
                                          // page, without DCN
    int silence_after_ms = -1;            // the line stays up but carries no sound either way
    std::string error_on;      // modems answer ERROR to commands starting with this ("AT+FCLASS=1")
    bool split_writes = false; // modem output reaches the DTE in pieces: lines and DLE pairs split
};

struct LineOptions {
    Faults faults;
    int ring_interval_ms = 3000; // time between RINGs at the called end
    int no_answer_ms = 30000;    // a call nobody answers ends with NO ANSWER after this
};

struct TerminalOptions {
    std::string ident = "KESTRO FAR END";
    std::string receive_dir; // received faxes land here as fax-NNNN.tif
    int answer_after_rings = 1;
    // A terminal working through a Class 1 modem: V.17 besides V.27 ter and V.29, and page
    // data coded one-dimensionally only (as a driver that never offers 2-D coding sends it).
    bool v17 = false;
    bool one_dimensional = false;
};

// The outcome of the terminal's last call.
struct FaxResult {
    bool finished = false; // the call has ended
    int status = -1;       // T.30 completion code, 0 = every page delivered
    std::string status_text;
    int pages = 0;            // pages sent or received
    std::string file;         // the received file (receive_dir/fax-NNNN.tif), if any
    std::string remote_ident; // the other side's station id
};

// Real-time behaviour of the line: each 20 ms block of audio is due at a fixed time.
struct LineStats {
    uint64_t blocks = 0;
    double max_work_ms = 0; // longest time one block took to compute (all ends)
    double mean_work_ms = 0;
    double max_late_ms = 0;   // worst lateness of a block against its schedule
    uint64_t late_blocks = 0; // blocks started more than one block period late
    double elapsed_ms = 0;    // wall time since the line started: blocks * 20 ms keeps up with it
    // Audio under high-speed carriers (pages and training checks).
    double page_carrier_ms = 0;
};

class Line {
  public:
    explicit Line(LineOptions options = {});
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Ends of the line; a line has two. Each returns the pseudo-terminal slave path of a modem
    // (empty when the line has its two ends). The Class 1 modem is SpanDSP's T.31; the Class 2
    // modem interprets the Class 2 command set and runs SpanDSP's T.30 through a T.31 modem.
    std::string add_class1_modem();
    std::string add_class2_modem();
    void add_terminal(TerminalOptions options);

    // The terminal calls the other end and sends the TIFF file. False when there is no terminal,
    // the file cannot be read or a call is in progress. A line has one other end: any number
    // reaches it.
    bool terminal_send(const std::string& tiff, const std::string& number = "5551234");
    // Waits until the terminal's current call has ended (or the time is up) and returns it.
    FaxResult wait_terminal(std::chrono::milliseconds within);
    FaxResult terminal_result();

    void set_faults(const Faults& faults);
    LineStats stats();
    bool call_active();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// A T.30 fax terminal (SpanDSP) that works through a Class 1 modem as its DTE: it opens the
// modem's pseudo-terminal and turns the engine's modem requests into T.31 commands.
class Class1Terminal {
  public:
    Class1Terminal(const std::string& modem_pty, TerminalOptions options);
    ~Class1Terminal();
    Class1Terminal(const Class1Terminal&) = delete;
    Class1Terminal& operator=(const Class1Terminal&) = delete;

    bool send(const std::string& tiff, const std::string& number = "5551234");
    bool answer(); // waits for RING, answers and receives into options.receive_dir
    FaxResult wait(std::chrono::milliseconds within);
    // True from the moment a call is through (answered, or connected after dialling) until it
    // has ended.
    bool in_call();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// How the scripted SendFax-command-set modem behaves on its next calls.
struct SendFaxScript {
    std::string remote_ident = "SENDFAX FAR END"; // reported as "CSI = " or "TSI = "
    int speed = 9600;                             // the speed its CONNECT lines name
    Dial dial = Dial::answer;                     // BUSY, NO DIALTONE, or NO CARRIER for no answer
    std::string error_on;                         // ERROR to commands starting with this
    bool use_ced = false;                         // the answer is reported as "CED", not "DIS"
    bool ftt_first = false;                       // training fails once ("FTT") before "CFR"
    std::vector<std::string> page_replies;        // per page "MCF", "RTN" or "RTP"; MCF after
    int no_carrier_after_bytes = -1;              // "NO CARRIER" after this many page bytes
    int drop_after_ms = -1;                       // "NO CARRIER" this long into a call
    bool silence = false;                         // after the dial command nothing more comes
    bool split_writes = false;                    // lines reach the DTE in pieces
    bool reversed_bit_order = false; // page bytes most significant bit first (DataControl bit 0)
    int ring_interval_ms = 3000;
    std::string receive_dir; // pages a DTE sends land here as fax-NNNN.tif
};

// A scripted modem of the SendFax command set behind a pseudo-terminal. Pages the DTE sends are
// decoded and kept in script.receive_dir; call_in rings the DTE and delivers a TIFF's pages.
class SendFaxModem {
  public:
    explicit SendFaxModem(SendFaxScript script = {});
    ~SendFaxModem();
    SendFaxModem(const SendFaxModem&) = delete;
    SendFaxModem& operator=(const SendFaxModem&) = delete;

    std::string pty() const;
    bool call_in(const std::string& tiff); // RING until the DTE answers, then the pages
    bool data_call_in();                   // RING, and "DATA" after the answer
    // The outcome of the current or last call (pages the DTE sent or was sent).
    FaxResult wait(std::chrono::milliseconds within);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Writes a test document: pages of 1728 pixels, normal (98 dpi) or fine (196 dpi) resolution,
// each with a pattern that differs from page to page. True on success.
bool write_test_tiff(const std::string& path, int pages, bool fine = false, int rows = 400);

// Pages in a TIFF file, or -1 when it cannot be read.
int tiff_pages(const std::string& path);

// The pseudo-terminal of the desktop's virtual modem for COMn (started on first use), or an
// empty string when it cannot be started. Its far end receives into <home>/fax/in and can be asked
// by `kestro-vline send` to call in with a test fax.
std::string virtual_port_path(int port);

// The control socket of the desktop's virtual line (<home>/vline.sock), and a request to it:
// "send [COMn] [file.tif]" (the far end calls in; without a file it sends a test fax) or
// "status [COMn]". The answer starts with "OK" or "ERROR".
std::string control_socket_path();
std::string control_request(const std::string& request);

} // namespace kestro::vline
