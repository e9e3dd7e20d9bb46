// The CAS manager: handles, the three queues of events with their control files, and the calls
// that drive the board.
#include "internal.h"
#include "kernel.h"
#include "kestro/host.h"
#include "kestro/vline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace kestro::cas {
namespace {

namespace fs = std::filesystem;

// Answers the CAS calls from one Manager that holds the open handles, the events and the board.
// Each event lives in memory and is mirrored by store() in a control file, from which load()
// rebuilds the queues. No thread runs here: work advances when pump() or an exported call going
// through check() runs pump_board(), which starts waiting sends, follows the running call and
// files its outcome. The id in current ties the running call to its event, and end_current()
// releases it.
constexpr const char* kDirDos = "C:\\CAS\\";
constexpr size_t kMaxHandles = 16;
constexpr size_t kMaxFiles = 32;
// Room for 64 records although kMaxFiles allows 32, so records may start at an offset beyond the
// header.
constexpr size_t kMaxControlFile = CAS_HEADER_SIZE + 64 * CAS_FILE_RECORD_SIZE;

// One event can be in several queues at once: a received fax is in receive and log. It is erased
// when it has left them all.
struct Event {
    int16_t id = 0;
    CasControlHeader header{};
    std::vector<CasFileRecord> files;
    bool in_task = false, in_receive = false, in_log = false;
    // Non-empty means the manager owns this file and erase() deletes it.
    std::string own_file; // host path of a received file still in the manager's directory
};

// The search position of one handle. A status of -1 matches any event, and last holds an id rather
// than an index, so deleting the event just found does not upset the search.
struct Cursor {
    int16_t queue = -1;
    int16_t status = -1;
    int16_t last = 0;
};

struct Manager {
    Options opt;
    std::map<int16_t, Cursor> handles;
    int16_t next_handle = 1;
    // Adding or erasing moves events, so an Event pointer or reference must not be kept across
    // either.
    std::vector<Event> events;
    int16_t next_event = 1;
    int rings = 0;
    // The id of the event that owns the running call; 0 means none, as ids start at 1.
    int16_t current = 0;
    bool line_resolved = false;
    Board board;
    bool connected = false;
    // Meaningful while connected is true.
    uint32_t connect_start = 0;
    bool loaded = false;
};

// Queue membership, kept in a reserved header byte so that the queues outlive the desktop.
enum : BYTE { kInTask = 1, kInReceive = 2, kInLog = 4 };

Manager& mgr() {
    static Manager m;
    return m;
}

// Returns an empty string when the DOS path cannot be mapped. A failure to create the directory is
// not reported here; it shows when a file is written.
std::string dir_host() {
    std::string host;
    if (kestro::dos_to_host("C:\\CAS", host, true) != 0) return {};
    std::error_code ec;
    fs::create_directories(host, ec);
    return host;
}

std::string board_dir() {
    const std::string d = dir_host();
    if (d.empty()) return {};
    std::error_code ec;
    fs::create_directories(d + "/board", ec);
    return d + "/board";
}

// Picks the modem once, until configure() or reset() clears line_resolved. A modem_pty in the
// options wins over the CASBOARD setting. There, COM3 means virtual port 3, "none" leaves the
// board without a line, and other text is taken as the path itself, COM10 included, because the
// port form has exactly four characters.
void resolve_line() {
    Manager& m = mgr();
    if (m.line_resolved) return;
    m.line_resolved = true;
    std::string pty = m.opt.modem_pty;
    if (pty.empty()) {
        const std::string s = host_setting("CASBOARD", "COM1");
        if (s.size() == 4 && (s[0] == 'C' || s[0] == 'c') && s[3] >= '1' && s[3] <= '9' &&
            (s.compare(0, 3, "COM") == 0 || s.compare(0, 3, "com") == 0))
            pty = vline::virtual_port_path(s[3] - '0');
        else if (s != "none")
            pty = s;
    }
    m.board.set_line(pty, m.opt.station_id);
}

// Packs DOS date and time words. tm_year counts from 1900, so 80 is taken off to count from 1980:
// 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 0x586F. Seconds are kept in steps of two: 13:45:30
// gives 0x6DAF.
void dos_now(WORD& date, WORD& time) {
    const time_t t = time_t(clock::local_seconds());
    tm v{};
    // gmtime_r splits the seconds without adding a zone offset.
    gmtime_r(&t, &v);
    date = WORD(((v.tm_year - 80) << 9) | ((v.tm_mon + 1) << 5) | v.tm_mday);
    time = WORD((v.tm_hour << 11) | (v.tm_min << 5) | (v.tm_sec / 2));
}

// The pointer is good until the event list next changes.
Event* find(int16_t id) {
    for (Event& e : mgr().events)
        if (e.id == id) return &e;
    return nullptr;
}

bool in_queue(const Event& e, int16_t q) {
    return (q == CAS_QUEUE_TASK && e.in_task) || (q == CAS_QUEUE_RECEIVE && e.in_receive) ||
           (q == CAS_QUEUE_LOG && e.in_log);
}

// The DOS name of the file store() writes, so both patterns must stay the same; event 7 is
// EVT00007.CTL.
std::string control_dos(const Event& e) {
    char name[32];
    std::snprintf(name, sizeof name, "EVT%05d.CTL", e.id);
    return std::string(kDirDos) + name;
}

// Writes the event's control file; the dial string may hold access codes, so only the user
// may read it.
bool store(Event& e) {
    const std::string dir = dir_host();
    if (dir.empty()) return false;
    // These fields are set from memory on each write. The records are put right behind the header,
    // even if the submitted file had them further on.
    e.header.file_count = WORD(e.files.size());
    e.header.file_offset = WORD(CAS_HEADER_SIZE);
    // A received fax in receive and log gives 2 | 4 = 6; load() takes the same bits apart.
    e.header.reserved1 =
        BYTE((e.in_task ? kInTask : 0) | (e.in_receive ? kInReceive : 0) | (e.in_log ? kInLog : 0));
    std::vector<BYTE> bytes(CAS_HEADER_SIZE + e.files.size() * CAS_FILE_RECORD_SIZE);
    encode_header(e.header, bytes.data());
    for (size_t i = 0; i < e.files.size(); ++i)
        encode_file_record(e.files[i], bytes.data() + CAS_HEADER_SIZE + i * CAS_FILE_RECORD_SIZE);
    char name[32];
    std::snprintf(name, sizeof name, "/EVT%05d.CTL", e.id);
    return write_private_file(dir + name, bytes);
}

void erase(int16_t id) {
    Manager& m = mgr();
    auto it =
        std::find_if(m.events.begin(), m.events.end(), [&](const Event& e) { return e.id == id; });
    if (it == m.events.end()) return;
    std::error_code ec;
    char name[32];
    std::snprintf(name, sizeof name, "/EVT%05d.CTL", id);
    fs::remove(dir_host() + name, ec);
    // A received file goes with its event unless CASMOVERECEIVEDFILE has handed it over.
    if (!it->own_file.empty()) fs::remove(it->own_file, ec);
    m.events.erase(it);
}

// The events a previous desktop left in the manager's directory. A call cut off by the end of
// the desktop ends as a dropped line; waiting tasks stay queued.
void load() {
    Manager& m = mgr();
    if (m.loaded) return;
    // Set before the work, so an unusable directory is not tried again until reset().
    m.loaded = true;
    const std::string dir = dir_host();
    if (dir.empty()) return;
    std::error_code ec;
    std::vector<Event> found;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // Leftovers of write_private_file, cut off before the rename.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0) {
            fs::remove(entry.path(), ec);
            continue;
        }
        int id = 0;
        char tail = 0;
        // %5d also takes fewer digits or a sign, so the length and range are tested as well.
        // EVT00042.CTL gives id 42 and tail L.
        if (name.size() != 12 || std::sscanf(name.c_str(), "EVT%5d.CT%c", &id, &tail) != 2 ||
            tail != 'L' || id < 1 || id > 32767)
            continue;
        std::ifstream f(entry.path(), std::ios::binary);
        // One byte over the limit, so that an oversized file shows up in the size check.
        std::vector<BYTE> bytes(kMaxControlFile + 1);
        f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        // A short file sets the stream's fail state, but gcount still tells how much was read.
        bytes.resize(size_t(f.gcount()));
        if (bytes.size() < CAS_HEADER_SIZE || bytes.size() > kMaxControlFile) continue;
        Event e;
        e.id = int16_t(id);
        e.header = decode_header(bytes.data());
        const size_t n = e.header.file_count, off = e.header.file_offset;
        // The decoder has no bounds check, so the records must be known to fit before the first is
        // read.
        if (n > kMaxFiles || off < CAS_HEADER_SIZE || off + n * CAS_FILE_RECORD_SIZE > bytes.size())
            continue;
        for (size_t i = 0; i < n; ++i)
            e.files.push_back(decode_file_record(bytes.data() + off + i * CAS_FILE_RECORD_SIZE));
        const BYTE q = e.header.reserved1;
        e.in_task = q & kInTask;
        e.in_receive = q & kInReceive;
        e.in_log = q & kInLog;
        if (!e.in_task && !e.in_receive && !e.in_log) continue;
        const int16_t st = e.header.event_status;
        // A range test: the statuses of a running call have to stay adjacent in value.
        if (st >= CAS_STATUS_DIALLED && st <= CAS_STATUS_RECEIVING) {
            e.header.event_status = CAS_E_LINE_DEAD;
            e.in_task = false;
            e.in_log = true;
            if (e.header.event_type == CAS_EVENT_RECEIVE) e.in_receive = true;
        }
        char own[32];
        std::snprintf(own, sizeof own, "%sRCV%05d.DCX", kDirDos, id);
        // The event owns its file only if the first path is exactly the RCV name for this id.
        // Otherwise erase() could delete a DCX file that a sender merely listed.
        if (!e.files.empty() && std::strcmp(e.files[0].path, own) == 0) {
            const std::string host = dir + "/" + (own + std::strlen(kDirDos));
            if (fs::exists(host, ec)) e.own_file = host;
        }
        found.push_back(std::move(e));
    }
    // Directory order is arbitrary; sorting by id puts waiting tasks and searches in a steady
    // order.
    std::sort(found.begin(), found.end(),
              [](const Event& a, const Event& b) { return a.id < b.id; });
    for (Event& e : found) {
        // Numbering goes on after the highest id found: 41 gives 42, and 32767 wraps to 1.
        if (e.id >= m.next_event) m.next_event = int16_t(e.id == 32767 ? 1 : e.id + 1);
        m.events.push_back(std::move(e));
        // Brings the changed status and queue bits of a cut-off call to disk.
        if (m.events.back().header.event_status == CAS_E_LINE_DEAD) store(m.events.back());
    }
}

// Goes on from the last id given, wraps from 32767 to 1 and skips ids still in use, so an old
// event is not overwritten.
int16_t new_event_id() {
    Manager& m = mgr();
    for (;;) {
        const int16_t id = m.next_event;
        m.next_event = int16_t(m.next_event == 32767 ? 1 : m.next_event + 1);
        if (!find(id)) return id;
    }
}

void set_connect_time(Event& e) {
    Manager& m = mgr();
    // Without a connection the fields keep what they had.
    if (!m.connected) return;
    const uint32_t s = (clock::now_ms() - m.connect_start) / 1000;
    // 3725 seconds become 5 seconds, 2 minutes and 1 hour; the hours stop at 255 to fit their
    // byte.
    e.header.connect_seconds = BYTE(s % 60);
    e.header.connect_minutes = BYTE(s / 60 % 60);
    e.header.connect_hours = BYTE(std::min<uint32_t>(s / 3600, 255));
}

// Last step of each ended call. The caller sets the final status and queues first, because store()
// writes them here.
void end_current(Event& e) {
    Manager& m = mgr();
    // Has to come before connected is cleared, or the final time would not be taken.
    set_connect_time(e);
    m.current = 0;
    m.connected = false;
    std::error_code ec;
    // The sent TIFF is not needed any more; after a receive there may be none, and the error is
    // ignored.
    fs::remove(board_dir() + "/tx.tif", ec);
    store(e);
}

void finish_send(Event& e, const BoardResult& r) {
    e.header.pages_done = DWORD(r.pages);
    // snprintf cuts a long id to the field and ends it with a zero.
    std::snprintf(e.header.remote_csid, sizeof e.header.remote_csid, "%s", r.remote_id.c_str());
    // Three outcomes: delivered is done, a call that got through but failed is a dead line, and
    // the rest is no connection.
    int16_t status = CAS_E_NO_CONNECTION;
    if (r.delivered)
        status = CAS_STATUS_DONE;
    else if (r.connected)
        status = CAS_E_LINE_DEAD;
    e.header.event_status = status;
    e.in_task = false;
    e.in_log = true;
    end_current(e);
}

void finish_receive(Event& e, const BoardResult& r) {
    e.header.pages_done = DWORD(r.pages);
    e.header.total_pages = DWORD(r.pages);
    std::snprintf(e.header.remote_csid, sizeof e.header.remote_csid, "%s", r.remote_id.c_str());
    // The call counts as dropped unless delivered raises it to done. Pages that did arrive are
    // still converted and filed below.
    e.header.event_status = CAS_E_LINE_DEAD;
    if (r.delivered) e.header.event_status = CAS_STATUS_DONE;
    if (!r.file.empty()) {
        std::vector<Page> pages;
        char name[32];
        std::snprintf(name, sizeof name, "RCV%05d.DCX", e.id);
        const std::string host = dir_host() + "/" + name;
        if (read_tiff(r.file, pages) && write_dcx(host, pages)) {
            // The first page decides for the whole fax: 0 for fine, 1 otherwise.
            e.header.transfer_type = pages[0].fine ? 0 : 1;
            CasFileRecord f{};
            f.file_type = CAS_FILE_DCX;
            f.pages = WORD(pages.size());
            f.pages_done = WORD(pages.size());
            std::snprintf(f.path, sizeof f.path, "%s%s", kDirDos, name);
            std::error_code ec;
            f.file_size = DWORD(fs::file_size(host, ec));
            e.files.push_back(f);
            e.own_file = host;
        } else if (e.header.event_status == CAS_STATUS_DONE) {
            // A failed conversion replaces done alone; a dropped call keeps its own error.
            e.header.event_status = CAS_E_BAD_PCX;
        }
        std::error_code ec;
        // The board's TIFF is removed even when the conversion failed.
        fs::remove(r.file, ec);
    } else if (e.header.event_status == CAS_STATUS_DONE) {
        // A call reported as delivered but without a file cannot stand as done.
        e.header.event_status = CAS_E_LINE_DEAD;
    }
    e.in_receive = true;
    e.in_log = true;
    end_current(e);
}

// The number of a control file (its leading P or T taken off), when the board may dial it: dial
// characters only, so no command text reaches the board's ATD.
bool dial_number(const char* phone, size_t size, std::string& number) {
    // The field may be full without a closing zero, so the length is bounded by its size.
    number.assign(phone, strnlen(phone, size));
    // Takes off one letter at most: T9,5551234 becomes 9,5551234. In P555-1234 the hyphen then
    // fails the loop below.
    if (!number.empty() && (number[0] == 'P' || number[0] == 'T')) number.erase(0, 1);
    if (number.empty()) return false;
    for (char c : number)
        if (!(c >= '0' && c <= '9') && !std::strchr("*#,TtPpWw@!", c)) return false;
    return true;
}

// Turns the event's files into the board's TIFF and dials; a failure ends the event at once.
void start_send(Event& e) {
    Manager& m = mgr();
    resolve_line();
    std::vector<Page> all;
    // 0 means no failure so far. Later steps are skipped once it is set, so the first error is the
    // one recorded.
    int16_t fail = 0;
    for (const CasFileRecord& f : e.files) {
        std::string host;
        std::vector<Page> pages;
        // Read again although CASSUBMITTASK checked it, since the file may have changed or gone
        // while the task waited.
        if (kestro::dos_to_host(f.path, host) != 0 || !read_dcx(host, pages)) {
            fail = CAS_E_BAD_PCX;
            break;
        }
        for (Page& p : pages)
            all.push_back(std::move(p));
    }
    std::string number;
    if (!fail && !dial_number(e.header.phone, sizeof e.header.phone, number))
        fail = CAS_E_BAD_PHONE;
    const std::string tiff = board_dir() + "/tx.tif";
    if (!fail && !m.board.has_line()) fail = CAS_E_NO_CONNECTION;
    if (!fail && !write_tiff(tiff, all)) fail = CAS_E_BAD_PCX;
    if (!fail) {
        if (m.board.busy()) m.board.hang_up(); // an armed answer gives way
        if (!m.board.send(tiff, number)) fail = CAS_E_NO_CONNECTION;
    }
    e.header.total_pages = DWORD(all.size());
    // The failed event leaves the task queue at once and current stays unset, so pump_board can
    // try the next task.
    if (fail) {
        e.header.event_status = fail;
        e.in_task = false;
        e.in_log = true;
        store(e);
        return;
    }
    e.header.event_status = CAS_STATUS_DIALLED;
    // From here on pump_board treats this event as the owner of the board.
    m.current = e.id;
    m.connected = false;
    store(e);
}

// Arms the board when auto-receive is on, no event owns a call and the board is free. If the
// arming fails, a later pump tries again.
void arm_receive() {
    Manager& m = mgr();
    if (m.rings <= 0 || m.board.busy() || m.current) return;
    resolve_line();
    const std::string dir = board_dir();
    if (dir.empty()) return;
    std::error_code ec;
    fs::create_directories(dir + "/rx", ec);
    m.board.arm_answer(m.rings, dir + "/rx");
}

// One step of the call machinery: start a waiting send, note a call that has come through, collect
// a finished one, then go on to the next send or arm the answer again. It can add an event and so
// move the list; callers look up their events afterwards.
void pump_board() {
    Manager& m = mgr();
    if (!m.current) {
        // In list order. A task that fails to start leaves current at 0 and the loop tries the
        // next; the first one dialled ends it.
        for (Event& e : m.events)
            if (e.in_task && e.header.event_status == CAS_STATUS_WAITING) {
                start_send(e);
                if (m.current) break;
            }
    }
    if (m.board.busy()) {
        const bool call = m.board.in_call();
        // An armed answer has no event until a call is through; this is where an incoming fax gets
        // one.
        if (!m.current && call && !m.board.sending()) {
            Event e;
            e.id = new_event_id();
            e.header.event_type = CAS_EVENT_RECEIVE;
            e.header.event_status = CAS_STATUS_RECEIVING;
            dos_now(e.header.event_date, e.header.event_time);
            std::snprintf(e.header.sender_name, sizeof e.header.sender_name, "%s",
                          m.opt.station_id.c_str());
            m.events.push_back(e);
            m.current = e.id;
            store(m.events.back());
        }
        // Only the first sight of the connection starts the clock; later pumps must not reset it.
        if (call && !m.connected) {
            m.connected = true;
            m.connect_start = clock::now_ms();
        }
        // Looked up after the push_back above, which may have moved the events.
        Event* cur = m.current ? find(m.current) : nullptr;
        if (cur) {
            // Updated in memory on each pump, so CASGETEVENTSTATUS shows the running time; the
            // file gets it with the next store().
            set_connect_time(*cur);
            if (cur->header.event_type == CAS_EVENT_SEND && call)
                cur->header.event_status = CAS_STATUS_SENDING;
        }
        const BoardResult r = m.board.poll();
        if (r.finished) {
            if (cur && cur->header.event_type == CAS_EVENT_SEND)
                finish_send(*cur, r);
            else if (cur)
                finish_receive(*cur, r);
            // finish_send and finish_receive clear these through end_current; this covers a call
            // that ended without an event.
            m.current = 0;
            m.connected = false;
        }
    }
    if (!m.current && !m.board.busy()) {
        // A waiting send goes before arming the answer. The nested call ends because start_send
        // gives each task it takes another status.
        for (Event& e : m.events)
            if (e.in_task && e.header.event_status == CAS_STATUS_WAITING) return pump_board();
        arm_receive();
    }
}

// A call on an open handle of an installed manager; 0 or the CAS error.
int16_t check(int16_t handle) {
    Manager& m = mgr();
    if (!m.handles.count(handle)) return CAS_E_BAD_PARAMETER;
    if (!m.opt.installed) return CAS_E_NOT_INSTALLED;
    load();
    // Done before each checked call, so the caller sees current results. Event pointers must be
    // looked up after this point.
    pump_board();
    return 0;
}

bool valid_queue(int16_t q) {
    return q == CAS_QUEUE_TASK || q == CAS_QUEUE_RECEIVE || q == CAS_QUEUE_LOG;
}

int16_t next_in(Cursor& c, int16_t* event) {
    for (const Event& e : mgr().events)
        if (e.id > c.last && in_queue(e, c.queue) &&
            (c.status == -1 || e.header.event_status == c.status)) {
            c.last = e.id;
            *event = e.id;
            return 0;
        }
    return CAS_E_NO_MORE_EVENTS;
}

} // namespace

// Creates the file or empties an existing one. The mode given to open applies to a new file, so
// fchmod also narrows one that was there before.
bool create_private_file(const char* dos_path) {
    std::string host;
    if (!dos_path || kestro::dos_to_host(dos_path, host, true) != 0) return false;
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    // close is evaluated first, so the descriptor is released even when fchmod failed.
    return ::close(fd) == 0 && ok;
}

// Files an event straight into the log without using the board and keeps the status the caller's
// header carries. Returns the new id or a CAS error.
int16_t record_event(const CasControlHeader& header, const std::string& received_dcx) {
    load();
    Event e;
    e.header = header;
    e.id = new_event_id();
    if (header.event_type == CAS_EVENT_RECEIVE) {
        e.in_receive = true;
        if (!received_dcx.empty()) {
            std::vector<Page> pages;
            char name[32];
            std::snprintf(name, sizeof name, "RCV%05d.DCX", e.id);
            const std::string host = dir_host() + "/" + name;
            // Decoded and written anew rather than copied, so a file read_dcx does not accept is
            // refused.
            if (!read_dcx(received_dcx, pages) || !write_dcx(host, pages)) return CAS_E_BAD_PCX;
            CasFileRecord f{};
            f.file_type = CAS_FILE_DCX;
            f.pages = f.pages_done = WORD(pages.size());
            std::snprintf(f.path, sizeof f.path, "%s%s", kDirDos, name);
            e.files.push_back(f);
            e.own_file = host;
        }
    }
    e.in_log = true;
    // Stored before it joins the list: a failed write leaves the queues in memory unchanged.
    if (!store(e)) return CAS_E_BAD_CONTROL_FILE;
    mgr().events.push_back(std::move(e));
    return mgr().events.back().id;
}

void configure(const Options& options) {
    Manager& m = mgr();
    m.opt = options;
    // The new line takes effect at the next resolve_line().
    m.line_resolved = false;
    // An answer that was merely armed is dropped so it can be armed again with the new options; a
    // call with an event goes on.
    if (m.board.busy() && !m.current) m.board.hang_up();
}

// Clears the memory state and leaves the control files alone. With loaded false, the next load()
// reads them back.
void reset() {
    Manager& m = mgr();
    m.board.hang_up();
    m.board.set_line({}, {});
    m.handles.clear();
    m.events.clear();
    m.next_handle = 1;
    m.next_event = 1;
    m.rings = 0;
    m.current = 0;
    m.connected = false;
    m.opt = Options{};
    m.line_resolved = false;
    m.loaded = false;
}

void pump() {
    if (!mgr().opt.installed) return;
    load();
    pump_board();
}

} // namespace kestro::cas

using namespace kestro::cas;

EXPORT int16_t CASOPEN(HINSTANCE, int16_t) {
    Manager& m = mgr();
    if (m.opt.open_fails || m.handles.size() >= kMaxHandles) return CAS_OPEN_FAILED;
    int16_t h = m.next_handle;
    // Finds a free positive number, passing over 209 and wrapping from 32000 to 1. At most 15
    // other handles are open here, so the search ends.
    while (m.handles.count(h) || h == 209 || h <= 0)
        h = int16_t(h >= 32000 ? 1 : h + 1);
    m.next_handle = int16_t(h >= 32000 ? 1 : h + 1);
    m.handles[h] = Cursor{};
    return h;
}

// Drops the handle and its search position; queued events and a running call stay.
EXPORT int16_t CASCLOSE(int16_t handle) {
    return mgr().handles.erase(handle) ? 0 : CAS_E_BAD_PARAMETER;
}

EXPORT LONG CASGETINSTALLEDSTATE(int16_t handle) {
    Manager& m = mgr();
    if (!m.handles.count(handle) || !m.opt.installed) return 0;
    // The version is in the high word and 0xFFFF in the low one. A bad handle and a manager not
    // installed both give 0.
    return LONG(DWORD(CAS_VERSION) << 16 | 0xFFFF);
}

// Checks the control file, number and pages before an id is taken, so a refused task leaves
// nothing in the queues. Returns the event id, or a CAS error.
EXPORT int16_t CASSUBMITTASK(int16_t handle, LPCSTR control_file) {
    if (int16_t e = check(handle)) return e;
    if (!control_file) return CAS_E_BAD_PARAMETER;
    std::string host;
    if (kestro::dos_to_host(control_file, host) != 0) return CAS_E_BAD_CONTROL_FILE;
    std::ifstream f(host, std::ios::binary);
    if (!f) return CAS_E_BAD_CONTROL_FILE;
    std::vector<BYTE> bytes;
    char c;
    // Stops one byte past the limit, enough for the size check to tell that the file is too long.
    while (bytes.size() <= kMaxControlFile && f.get(c))
        bytes.push_back(BYTE(c));
    if (bytes.size() < CAS_HEADER_SIZE || bytes.size() > kMaxControlFile)
        return CAS_E_BAD_CONTROL_FILE;
    Event e;
    e.header = decode_header(bytes.data());
    if (e.header.event_type != CAS_EVENT_SEND) return CAS_E_UNKNOWN_TASK;
    const size_t n = e.header.file_count, off = e.header.file_offset;
    // Tested first, so an empty list gets its own error instead of a bad control file.
    if (n == 0) return CAS_E_NO_FILES;
    if (n > kMaxFiles || off < CAS_HEADER_SIZE || off + n * CAS_FILE_RECORD_SIZE > bytes.size())
        return CAS_E_BAD_CONTROL_FILE;
    std::string number;
    // The number is only checked here; start_send takes it from the header again.
    if (!dial_number(e.header.phone, sizeof e.header.phone, number)) return CAS_E_BAD_PHONE;
    DWORD pages = 0;
    for (size_t i = 0; i < n; ++i) {
        CasFileRecord r = decode_file_record(bytes.data() + off + i * CAS_FILE_RECORD_SIZE);
        // The path is used as a C string below, so its zero must lie within the field.
        if (r.file_type != CAS_FILE_DCX || !memchr(r.path, 0, sizeof r.path)) return CAS_E_BAD_PCX;
        std::string file;
        std::vector<Page> p;
        // Decodes each page to prove the file good and to count the pages; the images are then
        // dropped.
        if (kestro::dos_to_host(r.path, file) != 0 || !read_dcx(file, p)) return CAS_E_BAD_PCX;
        r.pages = WORD(p.size());
        pages += DWORD(p.size());
        e.files.push_back(r);
    }
    e.id = new_event_id();
    e.header.event_status = CAS_STATUS_WAITING;
    dos_now(e.header.event_date, e.header.event_time);
    e.header.total_pages = pages;
    e.header.pages_done = 0;
    e.in_task = true;
    if (!store(e)) return CAS_E_BAD_CONTROL_FILE;
    mgr().events.push_back(std::move(e));
    // Taken before the pump, which may append an event for an incoming call and so change what
    // back() returns.
    const int16_t id = mgr().events.back().id;
    // Dialling may start at once. If it fails, the error is in the event's status and the id is
    // still returned.
    pump_board();
    return id;
}

// The pump in check() may just have finished the call; then there is no current event left to
// abort.
EXPORT int16_t CASABORTEVENT(int16_t handle) {
    if (int16_t e = check(handle)) return e;
    Manager& m = mgr();
    Event* cur = m.current ? find(m.current) : nullptr;
    if (!cur) return CAS_E_EVENT_NOT_FOUND;
    m.board.hang_up();
    cur->header.event_status = CAS_STATUS_ABORTED;
    // A send leaves the task queue, while a receive enters its queue even though it was cut short.
    if (cur->header.event_type == CAS_EVENT_SEND)
        cur->in_task = false;
    else
        cur->in_receive = true;
    cur->in_log = true;
    end_current(*cur);
    return 0;
}

EXPORT int16_t CASFINDFIRST(int16_t handle, int16_t* event, int16_t status, int16_t,
                            int16_t queue) {
    if (int16_t e = check(handle)) return e;
    if (!valid_queue(queue)) return CAS_E_BAD_QUEUE;
    if (!event) return CAS_E_BAD_PARAMETER;
    Cursor& c = mgr().handles[handle];
    // Starts over for this handle: last is 0, below the lowest id.
    c = Cursor{queue, status, 0};
    return next_in(c, event);
}

EXPORT int16_t CASFINDNEXT(int16_t handle, int16_t* event, int16_t queue) {
    if (int16_t e = check(handle)) return e;
    if (!valid_queue(queue)) return CAS_E_BAD_QUEUE;
    if (!event) return CAS_E_BAD_PARAMETER;
    Cursor& c = mgr().handles[handle];
    // A new handle, or one that last searched another queue, has no position to go on from.
    if (c.queue != queue) return CAS_E_NEXT_BEFORE_FIRST;
    return next_in(c, event);
}

EXPORT int16_t CASOPENFILE(int16_t handle, HFILE* file, int16_t event, int16_t file_no,
                           int16_t queue) {
    if (int16_t e = check(handle)) return e;
    if (!valid_queue(queue)) return CAS_E_BAD_QUEUE;
    // File 0 is the control file, the one file that can be opened here.
    if (!file || file_no != 0) return CAS_E_BAD_PARAMETER;
    Event* e = find(event);
    if (!e || !in_queue(*e, queue)) return CAS_E_EVENT_NOT_FOUND;
    const HFILE h = _lopen(control_dos(*e).c_str(), OF_READ);
    if (h == HFILE_ERROR) return CAS_E_BAD_CONTROL_FILE;
    *file = h;
    return 0;
}

// Takes the event out of the named queue. The control file and an owned received file go when no
// queue holds it any more.
EXPORT int16_t CASDELETEFILE(int16_t handle, int16_t event, int16_t, int16_t queue) {
    if (int16_t e = check(handle)) return e;
    if (!valid_queue(queue)) return CAS_E_BAD_QUEUE;
    Event* e = find(event);
    if (!e || !in_queue(*e, queue)) return CAS_E_EVENT_NOT_FOUND;
    // The running call still needs its event; CASABORTEVENT ends it first.
    if (e->id == mgr().current) return CAS_E_BOARD_BUSY;
    if (queue == CAS_QUEUE_TASK) e->in_task = false;
    if (queue == CAS_QUEUE_RECEIVE) e->in_receive = false;
    if (queue == CAS_QUEUE_LOG) e->in_log = false;
    if (!e->in_task && !e->in_receive && !e->in_log) erase(event);
    return 0;
}

EXPORT int16_t CASGETEXTERNALDATA(int16_t handle, LPSTR block) {
    if (int16_t e = check(handle)) return e;
    if (!block) return CAS_E_BAD_PARAMETER;
    if (dir_host().empty()) return CAS_E_BAD_PARAMETER;
    std::memset(block, 0, CAS_EXTDATA_SIZE);
    std::snprintf(block, CAS_EXTDATA_SIZE, "%s", kDirDos);
    return 0;
}

// With set equal to 1 it stores the ring count; other values just read it. Zero rings turn the
// answer off.
EXPORT int16_t CASAUTORECEIVE(int16_t handle, int16_t set, int16_t rings) {
    if (int16_t e = check(handle)) return e;
    Manager& m = mgr();
    if (set == 1) {
        if (rings < 0 || rings > 255) return CAS_E_BAD_PARAMETER;
        resolve_line();
        // Without a line the board cannot answer: nothing is taken.
        m.rings = m.board.has_line() ? rings : 0;
        // Withdraws an armed answer but does not cut a call that already has its event.
        if (m.rings == 0 && m.board.busy() && !m.current) m.board.hang_up();
        pump_board();
    }
    return int16_t(m.rings);
}

// Reports the running call alone. The header buffer must take CAS_HEADER_SIZE bytes, as
// encode_header fills it without a length.
EXPORT int16_t CASGETEVENTSTATUS(int16_t handle, int16_t* event, BYTE* header) {
    if (int16_t e = check(handle)) return e;
    if (!event || !header) return CAS_E_BAD_PARAMETER;
    Event* cur = mgr().current ? find(mgr().current) : nullptr;
    if (!cur) return CAS_E_EVENT_NOT_FOUND;
    *event = cur->id;
    encode_header(cur->header, header);
    return 0;
}

EXPORT int16_t CASGETQUEUESTATUS(int16_t handle, BYTE* buffer, int16_t queue) {
    if (int16_t e = check(handle)) return e;
    if (!valid_queue(queue)) return CAS_E_BAD_QUEUE;
    if (!buffer) return CAS_E_BAD_PARAMETER;
    WORD events = 0, files = 0;
    for (const Event& e : mgr().events)
        if (in_queue(e, queue)) {
            ++events;
            // Counts received files the manager still holds, not those moved away.
            if (!e.own_file.empty()) ++files;
        }
    // Six bytes go out as three little-endian words, with the event count twice: 3 events and 1
    // file give 03 00 03 00 01 00.
    const WORD v[3] = {events, events, files};
    for (int i = 0; i < 3; ++i) {
        buffer[2 * i] = BYTE(v[i]);
        buffer[2 * i + 1] = BYTE(v[i] >> 8);
    }
    return 0;
}

EXPORT int16_t CASGETHARDWARESTATUS(int16_t handle, BYTE* buffer) {
    if (int16_t e = check(handle)) return e;
    if (!buffer) return CAS_E_BAD_PARAMETER;
    Manager& m = mgr();
    std::memset(buffer, 0, CAS_HWSTATUS_SIZE);
    BYTE state = CAS_BOARD_IDLE;
    // An armed answer has no current event, so the board still reads as idle. A send reads as
    // dialling until the connection is seen.
    if (Event* cur = m.current ? find(m.current) : nullptr)
        state = cur->header.event_type == CAS_EVENT_RECEIVE ? CAS_BOARD_RECEIVING
                : m.connected                               ? CAS_BOARD_SENDING
                                                            : CAS_BOARD_DIALLING;
    // The state sits in the low bits and the speed code starts at bit 3.
    buffer[1] = BYTE(state | CAS_SPEED_9600 << 3);
    return 0;
}

// Hands the received file to the caller under a new path. Files are numbered from 1 here, and a
// second move finds own_file empty and fails.
EXPORT int16_t CASMOVERECEIVEDFILE(int16_t handle, int16_t event, int16_t file_no, LPCSTR path) {
    if (int16_t e = check(handle)) return e;
    if (!path) return CAS_E_BAD_PARAMETER;
    Event* e = find(event);
    if (!e || !e->in_receive || file_no < 1 || size_t(file_no) > e->files.size() ||
        e->own_file.empty())
        return CAS_E_EVENT_NOT_FOUND;
    std::string dest;
    // Strictly less than the field size, so the path and its zero fit the record.
    if (std::strlen(path) >= sizeof e->files[0].path || kestro::dos_to_host(path, dest, true) != 0)
        return CAS_E_BAD_PARAMETER;
    std::error_code ec;
    // Tested first because rename would replace an existing file.
    if (fs::exists(dest, ec)) return CAS_E_FILE_EXISTS;
    fs::rename(e->own_file, dest, ec);
    // A rename fails between file systems, so the file is copied and the original deleted.
    if (ec) {
        ec.clear();
        fs::copy_file(e->own_file, dest, ec);
        if (ec) {
            // Removes a partial copy; the original and the event stay as they were.
            fs::remove(dest, ec);
            return CAS_E_BAD_PARAMETER;
        }
        fs::remove(e->own_file, ec);
    }
    std::snprintf(e->files[size_t(file_no - 1)].path, sizeof e->files[0].path, "%s", path);
    // The manager gives up ownership, so deleting the event later leaves the moved file in place.
    e->own_file.clear();
    store(*e);
    return 0;
}
