// The receive program's decisions that need no window: the line arming with its port broker,
// document store and drivers, the end of a call and the post-processing of a received fax.
#pragma once

#include "ksdocdb.h"
#include "ksjobs.h"
#include "win16.h"

#include <string>

namespace kestro::receiver {

// ReceiverState
enum : WORD {
    RX_IDLE = 0,
    RX_WAITPORT = 1,
    RX_CONNECTING = 2,
    RX_STANDBY = 3,
    RX_RECEIVING = 4,
    RX_DISCONNECTING = 5,
    RX_VOICE = 6,
};

constexpr DWORD kPortRetryMs = 1000;
constexpr WORD STATUS_NOT_ANSWERED = 0x816A;

// [Receive] PosProcessControl bits.
enum : WORD {
    PP_ENHANCE = 0x1,
    PP_SOUND = 0x2,
    PP_NOTIFY = 0x4,
    PP_PRINT = 0x8,
    PP_OCR = 0x10,
    PP_FORWARD = 0x20,
    PP_REPLACE_BAD = 0x100,
    PP_STRIP_ZEROS = 0x200,
    PP_IMPLODE = 0x400,
    PP_NOTICE = 0x2000,
    PP_FLASH = 0x4000,
    PP_FLOAT = 0x8000,
};

// The world of the arming, replaced in tests.
struct PortBroker {
    virtual ~PortBroker() = default;
    virtual int16_t claim() = 0; // RELEASECOMM: 0 = the port is this program's
    virtual void give_back() = 0;
};
struct DocStore {
    virtual ~DocStore() = default;
    // CREATEFAXDOC: reserves the document number and its page file.
    virtual int16_t reserve(FaxDocRecord* doc, char* path) = 0;
    // Drops a reservation no fax used.
    virtual void release(const FaxDocRecord& doc, const char* path) = 0;
};
struct Drivers {
    virtual ~Drivers() = default;
    virtual WORD next_log() = 0; // CREATERXLOG of nothing; 0 = none
    virtual WORD start_fax(int16_t flags, WORD log, const char* path) = 0;
    virtual WORD start_cas(WORD log, const char* path) = 0;
    virtual WORD start_voice() = 0;
};
// What the arming shows.
struct Hooks {
    virtual ~Hooks() = default;
    virtual void state_changed(WORD state) = 0;
    virtual void operation(int string_id) = 0;
    virtual DWORD ticks() = 0;
    virtual std::string now_text() = 0; // "<date> <time>" for the document name
};

struct ArmSettings {
    bool cas = false;
    bool voice_present = false;
    int16_t answer = 2;
};

// Texts of the arming.
enum : int {
    IDS_TESTING = 4001,
    IDS_NO_MODEM = 4002,
    IDS_NO_DOC = 4003,
};

class Line {
  public:
    Line(PortBroker& port, DocStore& docs, Drivers& drivers, Hooks& hooks)
        : port_(port), docs_(docs), drivers_(drivers), hooks_(hooks) {}

    WORD state() const { return state_; }
    void set_state(WORD s);

    // One step of the idle branch.
    void arm_step(const ArmSettings& s);
    // The reserved document for a fax started outside the arming (manual or handed-over
    // receive); false with "Cannot create fax document" shown.
    bool reserve();
    // After any closing of the line.
    void line_closed();
    // The reserved document became a fax: the next arming reserves a new one.
    void reservation_used();
    // Drops an unused reservation (at exit).
    void release_reservation();

    const FaxDocRecord& doc() const { return doc_; }
    FaxDocRecord& doc() { return doc_; }
    const char* page_file() const { return path_; }
    bool reserved() const { return doc_.FaxLabel != 0; }

    // Flags.
    bool disabled = false;
    bool armed = false;
    bool fax_call = false;
    bool voice_call = false;
    bool voice_answering = false;
    bool data_call = false;
    bool disable_after_close = false;
    bool disable_after_manual = false;
    bool rearm_pending = false;
    bool post_processing = false;
    DWORD retry_tick = 0;
    std::string name; // the document name text

  private:
    PortBroker& port_;
    DocStore& docs_;
    Drivers& drivers_;
    Hooks& hooks_;
    WORD state_ = RX_IDLE;
    WORD want_type_ = 0;
    FaxDocRecord doc_{};
    char path_[81] = "";
};

// ---- The end of a call and the post-processing ----

// Everything the post-processing does outside itself.
struct PostWorld {
    virtual ~PostWorld() = default;
    virtual void operation(int string_id) = 0;
    virtual int16_t commit(FaxDocRecord* doc) = 0; // VALIDATEFAXDOC
    virtual void link(DWORD label) = 0;
    virtual void set_status(DWORD label, WORD bits) = 0;
    virtual void set_name(DWORD label, const char* name) = 0;
    virtual void set_correspond(DWORD label, const char* id) = 0;
    virtual std::string date_text(WORD date) = 0;
    virtual std::string time_text(WORD time) = 0;
    virtual DWORD now() = 0; // GETDATE << 16 | GETTIME
    virtual bool rewrite(const char* path, WORD min_bytes) = 0;
    virtual bool implode(const char* path) = 0;
    virtual void sound() = 0;
    virtual bool print(DWORD label, int pages) = 0;
    virtual void notify(WORD control) = 0;
    virtual void ocr(const char* path, FaxJobRecord& record) = 0;
    virtual void forward(const FaxJobRecord& record) = 0;
};

// What the post-processing did, for the window and the tests.
struct PostResult {
    bool committed = false;
    bool imploded = false;
    std::string name;
};

// Completes, commits and post-processes the reserved document; doc and path are the
// reservation, record the call's record with FAXLABEL set (0: nothing happens).
PostResult post_process(FaxJobRecord& record, FaxDocRecord& doc, const char* path, WORD control,
                        PostWorld& w);

// Post-processing texts.
enum : int {
    IDS_POST = 4230,
    IDS_ENHANCING = 4231,
    IDS_PRINTING = 4233,
    IDS_OCR = 4234,
    IDS_FORWARDING = 4235,
    IDS_THUMBNAILS = 4236,
};

// Rewrites the KSX page file with a minimum coded line length: temp.ksx in its directory,
// renamed over the page file only when every page was written. False keeps the original.
bool rewrite_page_file(const char* path, WORD min_bytes);

// The job record that forwards a received fax, or false (nothing queued) without a number to
// forward to. now is GETDATE << 16 | GETTIME.
struct ForwardSettings {
    int16_t control = 0;       // [ForwardFax] Control
    int16_t after = 0;         // minutes
    WORD transmit_control = 0; // [Transmit] Control
    int16_t speed = 0;         // [Transmit] Speed
    std::string name, company, phone, logo, message, signature;
};
bool forward_job(const FaxJobRecord& received, const ForwardSettings& f, DWORD now, WORD job,
                 FaxJobRecord& out);

} // namespace kestro::receiver
