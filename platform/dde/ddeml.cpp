// DDEML between the tasks of the desktop. Every instance has a hidden window in its task; a
// transaction for another task's server is sent to that window with an upper bound on the
// wait, so the server's callback runs from the server's own message loop while the client
// waits, as for a cross-task SendMessage. Notifications (disconnects) go through a queue per
// instance that is worked off, in order, before the instance's next callback.
#include "ddeml.h"

#include "kestro/wininternal.h"
#include "task.h"
#include "user.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestro::dde {
namespace {

// A call message carries in lParam the id under which deliver filed the call in State::calls. A
// note message carries nothing, since the instance's own queue says what is due.
constexpr UINT kCallMessage = WM_USER + 0x0DE0;
constexpr UINT kNoteMessage = WM_USER + 0x0DE1;
constexpr const char* kWindowClass = "KestroDdeInstance";
constexpr uint32_t kConnectWaitMs = 5000;
constexpr size_t kMaxString = 255;
// 16 MiB. Sizes are tested as cb > kMaxData first and cbOff > kMaxData - cb second, so the
// subtraction cannot go below zero and the sum is not formed before it is known to fit.
constexpr DWORD kMaxData = 16u << 20;

// One callback to run, with its arguments and its outcome. The waiting client and the window
// procedure share it, so a call whose client timed out stays whole until the server's callback has
// returned.
struct Call {
    DWORD inst = 0; // whose callback runs
    UINT type = 0, fmt = 0;
    HCONV conv = 0;
    HSZ hsz1 = 0, hsz2 = 0;
    HDDEDATA data = 0; // the transaction's own copy, freed with the call
    DWORD data1 = 0, data2 = 0;
    DWORD client = 0; // of a connect
    HDDEDATA result = 0;
    // Stays false when no callback ran. A result of 0 could not tell this, because a callback may
    // answer 0 itself.
    bool served = false;
    bool abandoned = false; // the client stopped waiting
    ~Call();
};

struct Instance {
    DWORD id = 0;
    HTASK task = 0;
    PFNCALLBACK callback = nullptr;
    DWORD flags = 0;
    HWND window = 0;
    UINT last_error = DMLERR_NO_ERROR;
    std::vector<HSZ> services;
    // Counted per handle so that uninitialize can give back exactly what is still held. Each
    // reference here is counted in Atom::refs too, so the two must change together.
    std::map<HSZ, int> strings; // references this instance holds
    std::deque<std::shared_ptr<Call>> notes;
};

// A string shared by all instances. refs adds up the references in the instances' strings maps and
// one for each registered service; release_atom drops the entry when it falls to zero.
struct Atom {
    std::string text;
    int refs = 0;
};

struct Data {
    DWORD owner = 0;
    std::vector<BYTE> bytes;
    HSZ item = 0;
    UINT fmt = 0;
    bool app_owned = false;
    bool in_call = false; // a transaction's data: the system frees it
};

// Both ends use the same handle. The entry is erased as soon as either side leaves, so later calls
// on the handle fail at the lookup.
struct Conv {
    DWORD client = 0, server = 0;
    HSZ service = 0, topic = 0;
};

// A std::map keeps its entries in place, so a pointer to an Instance or Data survives insertions
// but not the erasure of its own entry. Callbacks can cause such erasures, so look entries up
// again after one has run.
struct State {
    std::map<DWORD, Instance> instances;
    DWORD next_instance = 1;
    std::map<HSZ, Atom> atoms;
    // Keyed by the upper-case text, while Atom::text keeps the spelling that came first.
    std::map<std::string, HSZ> atom_of;
    HSZ next_atom = 0xC000;
    std::map<HDDEDATA, Data> data;
    HDDEDATA next_data = 0x10000;
    std::map<HCONV, Conv> convs;
    HCONV next_conv = 0x01000000;
    std::map<DWORD, std::shared_ptr<Call>> calls;
    DWORD next_call = 1;
    bool class_registered = false;
};

State& st() {
    static State* s = new State; // outlives tasks that end during the host's exit
    return *s;
}

// Runs when the last holder lets go: the client, the window procedure or the note queue. The
// transaction's bytes therefore outlast a callback that is still reading them after a timeout.
Call::~Call() {
    if (data) st().data.erase(data);
}

// Folds ASCII letters only; other bytes pass unchanged, whatever the locale.
std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return u;
}

Instance* instance(DWORD id) {
    auto it = st().instances.find(id);
    return it == st().instances.end() ? nullptr : &it->second;
}

// Hands out the next key not in use. After the largest value the counter wraps to 0 and is set
// back to first, so 0 stays free to mean "none". For data handles that is 0xFFFFFFFF, then
// 0x10000, skipping keys still in the map.
template <class Map>
typename Map::key_type fresh(Map& m, typename Map::key_type& next, typename Map::key_type first) {
    for (;;) {
        auto k = next++;
        if (next == 0 || next < first) next = first;
        if (!m.count(k)) return k;
    }
}

// Finds or makes the atom for a text without regard to ASCII case, and adds one reference for the
// caller to release. After "Notes", adding "NOTES" gives the same handle with refs 2 and the text
// still "Notes".
HSZ add_atom(std::string_view text) {
    const std::string key = upper(text);
    auto it = st().atom_of.find(key);
    HSZ h;
    if (it != st().atom_of.end()) {
        h = it->second;
    } else {
        h = fresh(st().atoms, st().next_atom, 0xC000);
        st().atoms[h].text = std::string(text);
        st().atom_of[key] = h;
    }
    ++st().atoms[h].refs;
    return h;
}

// Drops one reference and ignores an unknown handle. atom_of is cleared first because its key is
// computed from the text that the second erase destroys.
void release_atom(HSZ h) {
    auto it = st().atoms.find(h);
    if (it == st().atoms.end()) return;
    if (--it->second.refs > 0) return;
    st().atom_of.erase(upper(it->second.text));
    st().atoms.erase(it);
}

// Stores a copy of the source, so the caller keeps its buffer. A null source leaves the block
// filled with zeros, to be written later. The caller must have checked the size.
HDDEDATA new_data(DWORD owner, const BYTE* src, DWORD cb, DWORD off, HSZ item, UINT fmt,
                  bool app_owned) {
    HDDEDATA h = fresh(st().data, st().next_data, 0x10000);
    Data& d = st().data[h];
    d.owner = owner;
    d.bytes.assign(size_t(cb) + off, 0);
    if (src && cb) std::memcpy(d.bytes.data() + off, src, cb);
    d.item = item;
    d.fmt = fmt;
    d.app_owned = app_owned;
    return h;
}

Data* data(HDDEDATA h) {
    auto it = st().data.find(h);
    return it == st().data.end() ? nullptr : &it->second;
}

// Accepts null, so that callers can pass a fresh lookup of an instance that may have ended during
// a callback.
void fail(Instance* in, UINT error) {
    if (in) in->last_error = error;
}

// Runs one callback in the calling task.
void run(Call& c) {
    Instance* in = instance(c.inst);
    if (!in || !in->callback) return;
    // The pointer is copied out because the callback may uninitialize its own instance; nothing
    // after the call touches the instance.
    PFNCALLBACK cb = in->callback;
    c.result = cb(c.type, c.fmt, c.conv, c.hsz1, c.hsz2, c.data, c.data1, c.data2);
    c.served = true;
}

// Runs the waiting notes in order. The instance is looked up on every turn, since a note's
// callback may end it.
void drain_notes(DWORD id) {
    for (;;) {
        Instance* in = instance(id);
        if (!in || in->notes.empty()) return;
        // The note leaves the queue before it runs. A callback that enters here again then goes on
        // with the next note instead of repeating this one.
        std::shared_ptr<Call> n = in->notes.front();
        in->notes.pop_front();
        run(*n);
    }
}

void notify(DWORD id, UINT type, HCONV conv, HSZ hsz1, HSZ hsz2, DWORD data2 = 0) {
    Instance* in = instance(id);
    if (!in) return;
    // Tested when the note is made, so a skipped disconnect takes no place in the queue.
    if (type == XTYP_DISCONNECT && (in->flags & CBF_SKIP_DISCONNECTS)) return;
    auto n = std::make_shared<Call>();
    n->inst = id;
    n->type = type;
    n->conv = conv;
    n->hsz1 = hsz1;
    n->hsz2 = hsz2;
    n->data2 = data2;
    in->notes.push_back(n);
    // The message only wakes the task. If another call has drained the queue by the time it
    // arrives, it finds nothing to do.
    PostMessage(in->window, kNoteMessage, 0, 0);
}

// Removes the conversation and tells the side that did not end it. Ending a handle twice is
// harmless: the second call finds no entry and sends nothing.
void end_conversation(HCONV h, DWORD by) {
    auto it = st().convs.find(h);
    if (it == st().convs.end()) return;
    // Copied because the erase below destroys the entry, and removed before the partner is told,
    // so its callback already finds the handle dead.
    const Conv c = it->second;
    st().convs.erase(it);
    const DWORD partner = by == c.client ? c.server : c.client;
    // When an instance talks to itself, partner equals by, yet it is told as well, since it is
    // also the other end.
    if (partner != by || c.client == c.server) notify(partner, XTYP_DISCONNECT, h, 0, 0);
}

// A server's answer to a connect; it is confirmed in the same turn, so the conversation exists
// (and the server knows its handle) before any other call reaches the server. A client that
// is gone or stopped waiting meanwhile leaves at once, and the server hears of it.
void run_connect(Call& c) {
    run(c);
    if (!c.result) return;
    Instance* server = instance(c.inst);
    // The callback may have accepted and then ended its own instance; a conversation without a
    // server must not be made.
    if (!server) {
        c.result = 0;
        return;
    }
    HCONV h = fresh(st().convs, st().next_conv, 0x01000000);
    // In a connect hsz1 is the topic and hsz2 the service, while Conv lists the service first,
    // hence the swapped order.
    st().convs[h] = Conv{c.client, c.inst, c.hsz2, c.hsz1};
    c.conv = h;
    if (!(server->flags & CBF_SKIP_CONNECT_CONFIRMS)) {
        Call confirm;
        confirm.inst = c.inst;
        confirm.type = XTYP_CONNECT_CONFIRM;
        confirm.conv = h;
        confirm.hsz1 = c.hsz1;
        confirm.hsz2 = c.hsz2;
        confirm.data2 = c.data2;
        run(confirm);
    }
    // Checked after the confirmation, because both callbacks may have let time or other tasks run.
    // The result is cleared too, so nobody takes the connect for a success.
    if (!instance(c.client) || c.abandoned) {
        end_conversation(h, c.client);
        c.conv = 0;
        c.result = 0;
    }
}

LRESULT CALLBACK window_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kCallMessage || msg == kNoteMessage) {
        // The extra window bytes are zero until DdeInitialize stores the id. Ids start at 1, so an
        // early message finds no instance.
        DWORD id = DWORD(GetWindowLong(h, 0));
        drain_notes(id);
        if (msg == kCallMessage) {
            // deliver removes the entry when its wait ends, so a message handled after a timeout
            // finds nothing here and the server's callback is not run for it.
            auto it = st().calls.find(DWORD(lp));
            if (it == st().calls.end()) return 0;
            // This reference keeps the call alive while its callback runs, even if the client
            // gives up meanwhile and drops its own.
            std::shared_ptr<Call> c = it->second;
            if (c->type == XTYP_CONNECT)
                run_connect(*c);
            else
                run(*c);
            // A request whose client gave up leaves its answer to nobody.
            if (c->abandoned && c->type == XTYP_REQUEST && c->result)
                if (Data* d = data(c->result); d && !d->app_owned) st().data.erase(c->result);
        }
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

// Runs the call in its instance's task: at once when that is the calling task, else through
// the instance's window, waiting at most limit_ms. false: no answer in time.
bool deliver(const std::shared_ptr<Call>& c, uint32_t limit_ms) {
    Instance* in = instance(c->inst);
    // True here means only that there is nothing to wait for. served stays false, and the callers
    // read from it that nobody answered.
    if (!in) return true;
    // Within one task the callback runs directly, since a task waiting for its own message loop
    // would not get there. limit_ms has no effect on this path.
    if (in->task == task::current()) {
        drain_notes(c->inst);
        if (c->type == XTYP_CONNECT)
            run_connect(*c);
        else
            run(*c);
        return true;
    }
    const DWORD id = fresh(st().calls, st().next_call, 1);
    st().calls[id] = c;
    LRESULT r = 0;
    const bool answered =
        win::send_message_timeout(in->window, kCallMessage, 0, LPARAM(id), limit_ms, r);
    st().calls.erase(id);
    // Set for a callback that is still running: window_proc and run_connect read it afterwards to
    // discard an answer or undo a connection.
    if (!answered) c->abandoned = true;
    return answered;
}

// Ends an instance: conversations first, while partners can still be notified, then its string
// references, services and data, and its window last. DdeUninitialize and the task-exit hook both
// come through here.
void uninitialize(DWORD id) {
    Instance* in = instance(id);
    if (!in) return;
    // Handles are collected first because end_conversation erases from the map being walked.
    std::vector<HCONV> mine;
    for (auto& [h, c] : st().convs)
        if (c.client == id || c.server == id) mine.push_back(h);
    for (HCONV h : mine)
        end_conversation(h, id);
    in = instance(id);
    // Gives back each reference as often as it was taken: a handle created twice and kept once is
    // released three times.
    for (auto& [h, n] : in->strings)
        for (int i = 0; i < n; ++i)
            release_atom(h);
    for (HSZ s : in->services)
        release_atom(s);
    // Frees app-owned blocks as well. Copies made for a transaction have owner 0, which is no
    // instance's id, so they stay until their Call goes.
    std::erase_if(st().data, [id](const auto& kv) { return kv.second.owner == id; });
    HWND w = in->window;
    // The entry goes before the window, so messages sent during the destruction find no instance.
    // The window itself may already be gone when the task is ending.
    st().instances.erase(id);
    if (IsWindow(w)) DestroyWindow(w);
}

// Registers the class once for all tasks; after a failure the flag stays false and the next
// DdeInitialize tries again.
bool register_class() {
    if (st().class_registered) return true;
    WNDCLASS wc{};
    wc.lpfnWndProc = window_proc;
    // Room for the instance id, a 32-bit value kept at offset 0.
    wc.cbWndExtra = 4;
    wc.lpszClassName = kWindowClass;
    st().class_registered = win::register_system_class(wc) != 0;
    return st().class_registered;
}

struct Init {
    Init() {
        // Cleans up after tasks that end without calling DdeUninitialize. The ids are gathered
        // before the first uninitialize, which erases from the map.
        task::on_task_exit([](HTASK t) {
            std::vector<DWORD> ids;
            for (auto& [id, in] : st().instances)
                if (in.task == t) ids.push_back(id);
            for (DWORD id : ids)
                uninitialize(id);
        });
    }
} init;

// Chooses the error by the kind of transaction; a request falls to the default, as its missing
// answer is data.
UINT timeout_error(UINT type) {
    switch (type) {
    case XTYP_EXECUTE:
        return DMLERR_EXECACKTIMEOUT;
    case XTYP_POKE:
        return DMLERR_POKEACKTIMEOUT;
    default:
        return DMLERR_DATAACKTIMEOUT;
    }
}

} // namespace
} // namespace kestro::dde

using namespace kestro;
using namespace kestro::dde;

// Creates the window first, so a failure there leaves no half-made instance behind. The id is
// written to *pidInst only on success.
EXPORT UINT DdeInitialize(LPDWORD pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD) {
    // *pidInst must be 0 on entry, so an id already in use is refused, not replaced.
    if (!pidInst || *pidInst || !pfnCallback) return DMLERR_INVALIDPARAMETER;
    if (!task::current()) return DMLERR_SYS_ERROR;
    if (!register_class()) return DMLERR_SYS_ERROR;
    HWND w = CreateWindow(kWindowClass, "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
    if (!w) return DMLERR_SYS_ERROR;
    const DWORD id = fresh(st().instances, st().next_instance, 1);
    Instance& in = st().instances[id];
    in.id = id;
    in.task = task::current();
    in.callback = pfnCallback;
    in.flags = afCmd;
    in.window = w;
    SetWindowLong(w, 0, LONG(id));
    *pidInst = id;
    return DMLERR_NO_ERROR;
}

EXPORT BOOL DdeUninitialize(DWORD idInst) {
    if (!instance(idInst)) return FALSE;
    uninitialize(idInst);
    return TRUE;
}

// Reading clears the error, so a second call in a row returns DMLERR_NO_ERROR.
EXPORT UINT DdeGetLastError(DWORD idInst) {
    Instance* in = instance(idInst);
    if (!in) return DMLERR_DLL_NOT_INITIALIZED;
    UINT e = in->last_error;
    in->last_error = DMLERR_NO_ERROR;
    return e;
}

// Every successful call adds a reference, also for a text that exists already, and needs its own
// DdeFreeStringHandle.
EXPORT HSZ DdeCreateStringHandle(DWORD idInst, LPCSTR psz, int16_t) {
    Instance* in = instance(idInst);
    if (!in) return 0;
    if (!psz || !*psz || std::strlen(psz) > kMaxString) {
        fail(in, DMLERR_INVALIDPARAMETER);
        return 0;
    }
    HSZ h = add_atom(psz);
    ++in->strings[h];
    return h;
}

// An instance can free only references it holds itself. The handle remains valid for others while
// the atom has references left.
EXPORT BOOL DdeFreeStringHandle(DWORD idInst, HSZ hsz) {
    Instance* in = instance(idInst);
    if (!in) return FALSE;
    auto it = in->strings.find(hsz);
    if (it == in->strings.end()) {
        fail(in, DMLERR_INVALIDPARAMETER);
        return FALSE;
    }
    if (--it->second == 0) in->strings.erase(it);
    release_atom(hsz);
    return TRUE;
}

// Takes a further reference to a handle that may have come from another instance, for instance one
// passed to a callback, so that it outlives the giver's release.
EXPORT BOOL DdeKeepStringHandle(DWORD idInst, HSZ hsz) {
    Instance* in = instance(idInst);
    if (!in || !st().atoms.count(hsz)) return FALSE;
    ++st().atoms[hsz].refs;
    ++in->strings[hsz];
    return TRUE;
}

EXPORT DWORD DdeQueryString(DWORD idInst, HSZ hsz, LPSTR psz, DWORD cchMax, int16_t) {
    if (!instance(idInst)) return 0;
    auto it = st().atoms.find(hsz);
    if (it == st().atoms.end()) return 0;
    const std::string& t = it->second.text;
    if (!psz) return DWORD(t.size());
    if (cchMax == 0) return 0;
    // cchMax counts the terminator. For "Reports" and cchMax 5, four characters are copied, the
    // fifth byte is the zero and 4 is returned.
    const size_t n = std::min<size_t>(t.size(), cchMax - 1);
    std::memcpy(psz, t.data(), n);
    psz[n] = 0;
    return DWORD(n);
}

// Orders by text without regard to ASCII case. If either handle is 0 or unknown there is no text
// to compare, and the handle values decide.
EXPORT int16_t DdeCmpStringHandles(HSZ a, HSZ b) {
    auto ia = st().atoms.find(a), ib = st().atoms.find(b);
    if (!a || !b || ia == st().atoms.end() || ib == st().atoms.end())
        return a < b ? -1 : a > b ? 1 : 0;
    const std::string ua = upper(ia->second.text), ub = upper(ib->second.text);
    const int c = ua.compare(ub);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

EXPORT HDDEDATA DdeNameService(DWORD idInst, HSZ hsz1, HSZ, UINT afCmd) {
    Instance* in = instance(idInst);
    if (!in) return 0;
    if (afCmd & DNS_REGISTER) {
        if (!st().atoms.count(hsz1) || (in->flags & APPCMD_CLIENTONLY)) {
            fail(in, DMLERR_INVALIDPARAMETER);
            return 0;
        }
        // Registering a name again succeeds without a second entry, so the service holds one
        // reference and DdeConnect lists the instance once.
        if (std::find(in->services.begin(), in->services.end(), hsz1) == in->services.end()) {
            ++st().atoms[hsz1].refs;
            in->services.push_back(hsz1);
        }
        return 1;
    }
    if (afCmd & DNS_UNREGISTER) {
        for (auto it = in->services.begin(); it != in->services.end();) {
            // A zero handle withdraws every service of the instance. Conversations already made
            // are not touched.
            if (!hsz1 || *it == hsz1) {
                release_atom(*it);
                it = in->services.erase(it);
            } else {
                ++it;
            }
        }
        return 1;
    }
    fail(in, DMLERR_INVALIDPARAMETER);
    return 0;
}

EXPORT HDDEDATA DdeCreateDataHandle(DWORD idInst, LPBYTE pSrc, DWORD cb, DWORD cbOff, HSZ hszItem,
                                    UINT wFmt, UINT afCmd) {
    Instance* in = instance(idInst);
    if (!in) return 0;
    if (cb > kMaxData || cbOff > kMaxData - cb) {
        fail(in, DMLERR_MEMORY_ERROR);
        return 0;
    }
    return new_data(idInst, pSrc, cb, cbOff, hszItem, wFmt, afCmd & HDATA_APPOWNED);
}

// Writes into a block and grows it if needed. With 4 bytes present, cb 4 and cbOff 6 give 10
// bytes, of which 4 and 5 are zero. Growth may move the bytes, so a pointer from DdeAccessData
// must be fetched again.
EXPORT HDDEDATA DdeAddData(HDDEDATA hData, LPBYTE pSrc, DWORD cb, DWORD cbOff) {
    Data* d = data(hData);
    if (!d || d->in_call || cb > kMaxData || cbOff > kMaxData - cb) return 0;
    if (d->bytes.size() < size_t(cb) + cbOff) d->bytes.resize(size_t(cb) + cbOff, 0);
    if (pSrc && cb) std::memcpy(d->bytes.data() + cbOff, pSrc, cb);
    return hData;
}

// A null destination asks for the size from cbOff on. An offset equal to the size is allowed and
// yields 0.
EXPORT DWORD DdeGetData(HDDEDATA hData, LPBYTE pDst, DWORD cbMax, DWORD cbOff) {
    Data* d = data(hData);
    if (!d || cbOff > d->bytes.size()) return 0;
    const size_t left = d->bytes.size() - cbOff;
    if (!pDst) return DWORD(left);
    const size_t n = std::min<size_t>(left, cbMax);
    if (n) std::memcpy(pDst, d->bytes.data() + cbOff, n);
    return DWORD(n);
}

// Returns the stored bytes themselves, not a copy; the pointer is valid until the block is freed
// or grown.
EXPORT LPBYTE DdeAccessData(HDDEDATA hData, LPDWORD pcbDataSize) {
    Data* d = data(hData);
    if (!d) return nullptr;
    if (pcbDataSize) *pcbDataSize = DWORD(d->bytes.size());
    // Stands in for an empty block, whose data() may be null, so that null keeps meaning an
    // unknown handle.
    static BYTE empty = 0;
    return d->bytes.empty() ? &empty : d->bytes.data();
}

EXPORT BOOL DdeUnaccessData(HDDEDATA hData) {
    return data(hData) ? TRUE : FALSE;
}

// A block belonging to a running transaction is refused, because the Call frees it.
EXPORT BOOL DdeFreeDataHandle(HDDEDATA hData) {
    Data* d = data(hData);
    if (!d || d->in_call) return FALSE;
    st().data.erase(hData);
    return TRUE;
}

EXPORT HCONV DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, PCONVCONTEXT) {
    Instance* client = instance(idInst);
    if (!client) return 0;
    if (!st().atoms.count(hszService) || !st().atoms.count(hszTopic)) {
        fail(client, DMLERR_INVALIDPARAMETER);
        return 0;
    }
    // Candidates are listed beforehand, since callbacks run in the loop below may add or remove
    // instances. One that has ended by its turn is passed over, as its call comes back unserved.
    std::vector<DWORD> servers;
    for (auto& [id, in] : st().instances) {
        if (in.flags & (APPCMD_CLIENTONLY | CBF_FAIL_CONNECTIONS)) continue;
        if (id == idInst && (in.flags & CBF_FAIL_SELFCONNECTIONS)) continue;
        for (HSZ s : in.services)
            if (s == hszService) servers.push_back(id);
    }
    for (DWORD id : servers) {
        auto c = std::make_shared<Call>();
        c->inst = id;
        c->type = XTYP_CONNECT;
        c->hsz1 = hszTopic;
        c->hsz2 = hszService;
        c->data2 = id == idInst; // same instance
        c->client = idInst;
        // An earlier server's callback may have ended the client; then there is nobody left to
        // connect.
        if (!instance(idInst)) return 0;
        if (deliver(c, kConnectWaitMs) && c->served && c->result && c->conv) {
            fail(instance(idInst), DMLERR_NO_ERROR);
            return c->conv;
        }
    }
    fail(instance(idInst), DMLERR_NO_CONV_ESTABLISHED);
    return 0;
}

EXPORT BOOL DdeDisconnect(HCONV hConv) {
    auto it = st().convs.find(hConv);
    if (it == st().convs.end()) return FALSE;
    Instance* client = instance(it->second.client);
    Instance* server = instance(it->second.server);
    const HTASK self = task::current();
    DWORD by = it->second.client;
    // The caller is taken to be the client unless only the server belongs to the current task.
    // This decides which side gets the disconnect note.
    if (server && server->task == self && !(client && client->task == self)) by = it->second.server;
    end_conversation(hConv, by);
    return TRUE;
}

// Checks the request, copies the data, has deliver run the server's callback and turns its result
// into the client's. A request returns a new data handle, execute and poke return 1 or 0, and
// failures leave their reason in the last error while the client exists.
EXPORT HDDEDATA DdeClientTransaction(LPBYTE pData, DWORD cbData, HCONV hConv, HSZ hszItem,
                                     UINT wFmt, UINT wType, DWORD dwTimeout, LPDWORD pdwResult) {
    if (pdwResult) *pdwResult = 0;
    auto it = st().convs.find(hConv);
    if (it == st().convs.end()) return 0;
    // A copy, as the server's callback may disconnect and erase the entry.
    const Conv conv = it->second;
    Instance* client = instance(conv.client);
    Instance* server = instance(conv.server);
    if (!client) return 0;
    if (!server) {
        fail(client, DMLERR_NO_CONV_ESTABLISHED);
        return 0;
    }
    // Only synchronous execute, poke and request go on. Poke and request need a live item handle;
    // execute has no item.
    if (dwTimeout == TIMEOUT_ASYNC ||
        (wType != XTYP_EXECUTE && wType != XTYP_POKE && wType != XTYP_REQUEST) ||
        (wType != XTYP_EXECUTE && !st().atoms.count(hszItem))) {
        fail(client, wType == XTYP_ADVSTART ? DMLERR_NOTPROCESSED : DMLERR_INVALIDPARAMETER);
        return 0;
    }
    // The server's flags are applied here, before any message is sent and before a data handle
    // passed by the client is used up.
    const DWORD refuse = wType == XTYP_EXECUTE ? CBF_FAIL_EXECUTES
                         : wType == XTYP_POKE  ? CBF_FAIL_POKES
                                               : CBF_FAIL_REQUESTS;
    if (server->flags & refuse) {
        fail(client, DMLERR_NOTPROCESSED);
        return 0;
    }
    auto c = std::make_shared<Call>();
    c->inst = conv.server;
    c->type = wType;
    c->fmt = wFmt;
    c->conv = hConv;
    c->hsz1 = conv.topic;
    c->hsz2 = wType == XTYP_EXECUTE ? 0 : hszItem;
    if (wType != XTYP_REQUEST) {
        // The server reads its own copy, which lives as long as the call.
        std::vector<BYTE> bytes;
        if (cbData == 0xFFFFFFFF) {
            Data* d = data(HDDEDATA(reinterpret_cast<uintptr_t>(pData)));
            if (!d) {
                fail(client, DMLERR_INVALIDPARAMETER);
                return 0;
            }
            // Copied before the erase, which destroys the source. A handle that is not app-owned
            // is consumed here, whatever the server answers.
            bytes = d->bytes;
            if (!d->app_owned) st().data.erase(HDDEDATA(reinterpret_cast<uintptr_t>(pData)));
        } else if (pData && cbData) {
            if (cbData > kMaxData) {
                fail(client, DMLERR_MEMORY_ERROR);
                return 0;
            }
            bytes.assign(pData, pData + cbData);
        }
        // Owner 0 and in_call tie the block to this call: the server cannot free or extend it, and
        // the end of an instance does not remove it.
        c->data = new_data(0, bytes.data(), DWORD(bytes.size()), 0, c->hsz2, wFmt, false);
        st().data[c->data].in_call = true;
    }
    const DWORD client_id = conv.client;
    if (!deliver(c, dwTimeout)) {
        fail(instance(client_id), timeout_error(wType));
        return 0;
    }
    // Looked up again, because client may point to an instance that ended while deliver waited.
    Instance* me = instance(client_id);
    if (!c->served) {
        fail(me, DMLERR_NO_CONV_ESTABLISHED);
        return 0;
    }
    if (wType == XTYP_REQUEST) {
        Data* d = data(c->result);
        if (!d) {
            fail(me, DMLERR_NOTPROCESSED);
            return 0;
        }
        // The bytes are saved before the server's block is erased, then put into a new one owned
        // by the client. An app-owned block stays with the server for reuse.
        std::vector<BYTE> bytes = d->bytes;
        const UINT fmt = d->fmt;
        if (!d->app_owned) st().data.erase(c->result);
        if (!me) return 0;
        fail(me, DMLERR_NO_ERROR);
        return new_data(client_id, bytes.data(), DWORD(bytes.size()), 0, hszItem, fmt, false);
    }
    // For execute and poke the result is no handle but status flags in its low 16 bits.
    const DWORD status = DWORD(c->result) & 0xFFFF;
    if (pdwResult) *pdwResult = status;
    if (status & DDE_FACK) {
        fail(me, DMLERR_NO_ERROR);
        return 1;
    }
    fail(me, (status & DDE_FBUSY) ? DMLERR_BUSY : DMLERR_NOTPROCESSED);
    return 0;
}
