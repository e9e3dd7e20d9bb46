// The conversation with the image source manager: loading, the source's steps, its messages,
// the native transfer and the error boxes.
#include "internal.h"

#include "kernel.h"
#include "user.h"
#include <kestro/resources.h>

#include <cstdio>
#include <cstring>

namespace kestro::twain {

namespace {

Link g_link;
// The calls to the source manager go through this pointer, which set_dsm_entry can replace.
DsmEntry g_entry = DSM_ENTRY;

// Clears the field and copies 33 characters at most, so the text always ends with a zero.
void copy34(char* dest, const std::string& s) {
    std::memset(dest, 0, 34);
    std::memcpy(dest, s.data(), std::min<size_t>(33, s.size()));
}

void fill_identity(HWND window) {
    TW_IDENTITY& a = g_link.app;
    std::memset(&a, 0, sizeof a);
    a.Version.MajorNum = 1;
    a.Version.Language = 13;
    a.Version.Country = 1;
    copy34(a.Version.Info, text(1001));
    a.ProtocolMajor = 1;
    a.SupportedGroups = DG_CONTROL | DG_IMAGE;
    copy34(a.Manufacturer, text(1002));
    copy34(a.ProductFamily, text(1003));
    copy34(a.ProductName, text(1004));
    g_link.window = window;
}

int box(const std::string& body, const std::string& caption, UINT style) {
    return MessageBox(GetActiveWindow(), body.c_str(), caption.c_str(), style);
}

// A resolution as the source reports it, 16.16; -1 when it cannot be read.
LONG read_resolution(WORD cap) {
    TW_CAPABILITY c{cap, 0, 0};
    if (dsm(&g_link.source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &c) != TWRC_SUCCESS ||
        !c.hContainer)
        return -1;
    LONG value = -1;
    const void* p = GlobalLock(c.hContainer);
    const size_t size = GlobalSize(c.hContainer);
    // A TW_FIX32 read as one DWORD has its whole part in the low word, while this module keeps it
    // in the high word: 200 becomes 200 << 16. The fraction is dropped here; the range branch
    // below keeps it.
    auto whole = [](DWORD fix) { return LONG(int16_t(fix & 0xFFFF)) << 16; };
    if (p && c.ConType == TWON_ONEVALUE && size >= sizeof(TW_ONEVALUE)) {
        value = whole(static_cast<const TW_ONEVALUE*>(p)->Item);
    } else if (p && c.ConType == TWON_RANGE && size >= sizeof(TW_RANGE)) {
        const DWORD v = static_cast<const TW_RANGE*>(p)->CurrentValue;
        value = LONG(int16_t(v & 0xFFFF)) << 16 | LONG(v >> 16);
    } else if (p && c.ConType == TWON_ENUMERATION && size >= offsetof(TW_ENUMERATION, ItemList)) {
        const auto* e = static_cast<const TW_ENUMERATION*>(p);
        // Index and size both come from the source. The item is read only when it lies within the
        // list and within the memory block.
        if (e->CurrentIndex < e->NumItems &&
            offsetof(TW_ENUMERATION, ItemList) + 4 * size_t(e->CurrentIndex + 1) <= size) {
            DWORD v = 0;
            std::memcpy(&v, e->ItemList + 4 * e->CurrentIndex, 4);
            value = whole(v);
        }
    }
    // The source allocated the container for the answer, but freeing it is up to the caller.
    if (p) GlobalUnlock(c.hContainer);
    GlobalFree(c.hContainer);
    return value;
}

// The item is stored as a raw DWORD. A TWTY_FIX32 of 200 can be passed as plain 200, since the low
// word is the whole part.
WORD set_one(WORD cap, WORD type, DWORD item) {
    TW_CAPABILITY c{cap, TWON_ONEVALUE,
                    GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(TW_ONEVALUE))};
    if (!c.hContainer) return TWRC_FAILURE;
    auto* v = static_cast<TW_ONEVALUE*>(GlobalLock(c.hContainer));
    v->ItemType = type;
    v->Item = item;
    GlobalUnlock(c.hContainer);
    const WORD rc = dsm(&g_link.source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
    GlobalFree(c.hContainer);
    return rc;
}

// Returns the resolution the source really uses. A source may refuse 200 or settle on a near
// value, so it is asked again after the request, even when that failed; other return codes give
// -1.
LONG fix_resolution(WORD cap) {
    LONG v = read_resolution(cap);
    if (v == LONG(200) << 16) return v;
    const WORD rc = set_one(cap, TWTY_FIX32, 200);
    if (rc != TWRC_SUCCESS && rc != TWRC_FAILURE && rc != TWRC_CHECKSTATUS) return -1;
    return read_resolution(cap);
}

// Transfer ready: every image the source holds is posted, each once.
void transfer() {
    TW_IMAGEINFO info{};
    if (dsm(&g_link.source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS) return;
    // The user is asked when a resolution could not be read or the image is not at 200. Cancel
    // leaves before any image is fetched.
    if (g_link.xres == -1 || g_link.yres == -1 || info.XResolution.Whole != 200) {
        char q[200];
        std::snprintf(q, sizeof q, text(300).c_str(), int(info.XResolution.Whole));
        if (box(q, text(1004), MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL) return;
    }
    TW_PENDINGXFERS pending{};
    // Runs at least once and posts a message for a failed transfer too, with 0, so the window
    // hears of each attempt. MSG_ENDXFER both finishes the image and tells how many are left; if
    // that call fails the count is 0 and the loop ends.
    do {
        DWORD handle = 0;
        const WORD rc = dsm(&g_link.source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
        if (rc == TWRC_XFERDONE) g_link.transfer_done = true;
        // Handles of this system are small table numbers: any but 0 is one.
        PostMessage(g_link.window, ScanImageMessage, rc == TWRC_XFERDONE ? WPARAM(handle) : 0, 0);
        pending.Count = 0;
        if (dsm(&g_link.source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) !=
            TWRC_SUCCESS)
            pending.Count = 0;
    } while (pending.Count != 0);
}

} // namespace

Link& link() {
    return g_link;
}

// A null entry puts the real source manager back.
void set_dsm_entry(DsmEntry entry) {
    g_entry = entry ? entry : DSM_ENTRY;
}

WORD dsm(TW_IDENTITY* dest, DWORD group, WORD data_type, WORD message, void* data) {
    return g_entry(&g_link.app, dest, group, data_type, message, data);
}

void report(unsigned id) {
    box(text(id), text(15), MB_OK | MB_ICONSTOP);
}

void report_condition() {
    if (!g_link.manager_open) {
        report(16);
        return;
    }
    TW_STATUS st{};
    // An open source is asked for its own condition. Without one the question goes to the manager,
    // as after a failed open_source.
    if (dsm(g_link.source_open ? &g_link.source : nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &st) !=
        TWRC_SUCCESS) {
        report(27);
        return;
    }
    unsigned id = 28;
    switch (st.ConditionCode) {
    case TWCC_SUCCESS:
        id = 26;
        break;
    case TWCC_BUMMER:
        id = 20;
        break;
    case TWCC_LOWMEMORY:
        id = 18;
        break;
    case TWCC_NODS:
        id = 17;
        break;
    // This text has a place for the source's name, so it cannot go through report.
    case TWCC_MAXCONNECTIONS: {
        char t[160];
        std::snprintf(t, sizeof t, text(19).c_str(), g_link.source.ProductName);
        box(t, text(15), MB_OK | MB_ICONSTOP);
        return;
    }
    case TWCC_OPERATIONERROR:
        return; // the source has told the user itself
    case TWCC_BADCAP:
        id = 21;
        break;
    case TWCC_BADPROTOCOL:
        id = 22;
        break;
    case TWCC_BADVALUE:
        id = 23;
        break;
    case TWCC_SEQERROR:
        id = 25;
        break;
    }
    report(id);
}

bool open_manager(HWND window) {
    if (g_link.manager_open) return true;
    // The identity must be filled before the first call, because dsm passes it along each time. It
    // also records the window that later calls use as parent.
    fill_identity(window);
    HWND parent = window;
    if (dsm(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) != TWRC_SUCCESS) {
        report(112);
        return false;
    }
    g_link.manager_open = true;
    return true;
}

void close_manager() {
    if (!g_link.manager_open) return;
    // Closing goes in the reverse order of opening: disable the source, close it, then close the
    // manager.
    close_source();
    HWND parent = g_link.window;
    // The manager is gone whatever the close says: no stale state for the next scan.
    if (dsm(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent) != TWRC_SUCCESS) report(100);
    g_link.manager_open = false;
}

bool open_source() {
    if (g_link.source_open) return true;
    // An empty identity asks for the manager's default source. The choice made in select_source
    // takes effect here through that default, not through the identity kept in the link.
    std::memset(&g_link.source, 0, sizeof g_link.source);
    if (dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &g_link.source) != TWRC_SUCCESS) {
        report_condition();
        return false;
    }
    g_link.source_open = true;
    return true;
}

void close_source() {
    if (!g_link.source_open) return;
    disable_source();
    if (dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &g_link.source) != TWRC_SUCCESS)
        report(101);
    g_link.source_open = false;
}

bool enable_source() {
    if (!g_link.source_open) return false;
    // 1 asks the source to show its own window, and 0 leaves it modeless, so its messages have to
    // pass through offer_message.
    TW_USERINTERFACE ui{1, 0, g_link.window};
    if (dsm(&g_link.source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
        report(105);
        return false;
    }
    return true;
}

void disable_source() {
    if (!g_link.source_open) return;
    TW_USERINTERFACE ui{0, 0, g_link.window};
    dsm(&g_link.source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
}

// Needs an open source that is not yet enabled, since capabilities are negotiated in that state.
// The resolutions are kept for the question in transfer; the results of the other settings are not
// looked at.
void configure_source() {
    g_link.xres = fix_resolution(ICAP_XRESOLUTION);
    g_link.yres = fix_resolution(ICAP_YRESOLUTION);
    set_one(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW);
    set_one(ICAP_BITDEPTH, TWTY_UINT16, 1);
    set_one(CAP_XFERCOUNT, TWTY_INT16, 1);
}

bool offer_message(MSG& msg) {
    if (!g_link.manager_open || !g_link.source_open) return false;
    TW_EVENT ev{&msg, MSG_NULL};
    // Any other answer means the message was not for the source, and the caller must handle it as
    // usual.
    if (dsm(&g_link.source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev) != TWRC_DSEVENT)
        return false;
    if (ev.TWMessage == MSG_XFERREADY) {
        transfer();
    } else if (ev.TWMessage == MSG_CLOSEDSREQ) {
        // The source only asks to be closed; close_source disables it first and then closes it.
        close_source();
    }
    return true;
}

bool select_source() {
    dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &g_link.source);
    // The answer goes into a separate identity, so a cancelled dialog does not overwrite the one
    // in the link. Cancelling is no error and brings no box.
    TW_IDENTITY chosen{};
    const WORD rc = dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen);
    if (rc == TWRC_SUCCESS) {
        g_link.source = chosen;
        return true;
    }
    if (rc != TWRC_CANCEL) report_condition();
    return false;
}

std::string text(unsigned id) {
    char buf[256] = "";
    kestro::resources::load_string("KSTWAIN", id, buf, sizeof buf);
    return buf;
}

HINSTANCE instance() {
    return GetModuleHandle("KSTWAIN");
}

} // namespace kestro::twain
