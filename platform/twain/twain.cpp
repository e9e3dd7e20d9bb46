// The image source manager over SANE: sources are SANE devices, the source's own interface is a
// small window of ours (Scan, Cancel), and a native transfer hands over one frame as a packed
// device-independent bitmap.
#include "twain.h"

#include "controls.h"
#include "gdi.h"
#include "kernel.h"
#include "task.h"
#include "user.h"
#include <kestro/dlgtemplate.h>

#include <sane/sane.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Device {
    std::string name, vendor, model;
};

struct Manager {
    bool open = false;
    HWND parent = 0;
    WORD condition = TWCC_SUCCESS;
    std::vector<Device> devices;
    // The open source.
    SANE_Handle handle = nullptr;
    std::string source;
    HWND ui = 0;
    HWND ui_owner = 0;
    WORD xfer_count = 1;
    WORD pending = 0;
    bool ready = false; // a transfer was announced and not yet taken
} g;

UINT event_message() {
    static UINT m = RegisterWindowMessage("KestroScanSourceEvent");
    return m;
}

WORD fail(WORD condition, WORD rc = TWRC_FAILURE) {
    g.condition = condition;
    return rc;
}

void copy34(char* dest, const std::string& text) {
    std::memset(dest, 0, 34);
    std::memcpy(dest, text.data(), std::min<size_t>(33, text.size()));
}

void identity_of(const Device& d, DWORD id, TW_IDENTITY* out) {
    std::memset(out, 0, sizeof *out);
    out->Id = id;
    out->Version.MajorNum = 1;
    out->ProtocolMajor = 1;
    out->SupportedGroups = DG_CONTROL | DG_IMAGE;
    copy34(out->Manufacturer, d.vendor);
    copy34(out->ProductFamily, d.model);
    copy34(out->ProductName, d.name);
}

const Device* device_named(const std::string& name) {
    for (const Device& d : g.devices)
        if (d.name == name) return &d;
    return nullptr;
}

const Device* default_device() {
    char name[80] = "";
    GetProfileString("TWAIN", "Default", "", name, sizeof name);
    if (const Device* d = device_named(name)) return d;
    return g.devices.empty() ? nullptr : &g.devices.front();
}

// ---- Manager --------------------------------------------------------------------------------

WORD close_manager();

WORD open_manager(HWND parent) {
    // A manager its last user left open is closed first rather than refused for ever.
    if (g.open) close_manager();
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return fail(TWCC_BUMMER);
    const SANE_Device** list = nullptr;
    g.devices.clear();
    if (sane_get_devices(&list, SANE_FALSE) == SANE_STATUS_GOOD && list)
        for (int i = 0; list[i]; ++i)
            g.devices.push_back({list[i]->name ? list[i]->name : "",
                                 list[i]->vendor ? list[i]->vendor : "",
                                 list[i]->model ? list[i]->model : ""});
    g.open = true;
    g.parent = parent;
    g.condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

void close_source();

// Always leaves the manager closed, so that the next scan starts afresh.
WORD close_manager() {
    if (!g.open) return fail(TWCC_SEQERROR);
    close_source();
    sane_exit();
    g.open = false;
    g.devices.clear();
    return TWRC_SUCCESS;
}

// ---- Source selection -----------------------------------------------------------------------

constexpr WORD kListId = 100;
const std::vector<Device>* g_choices = nullptr;
std::string g_chosen;

BOOL CALLBACK select_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: {
        HWND list = GetDlgItem(dlg, kListId);
        const Device* def = default_device();
        for (const Device& d : *g_choices) {
            const LRESULT i = SendMessage(list, LB_ADDSTRING, 0, LPARAM(d.name.c_str()));
            if (def && d.name == def->name) SendMessage(list, LB_SETCURSEL, WPARAM(i), 0);
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            HWND list = GetDlgItem(dlg, kListId);
            const LRESULT i = SendMessage(list, LB_GETCURSEL, 0, 0);
            char name[128] = "";
            if (i >= 0) SendMessage(list, LB_GETTEXT, WPARAM(i), LPARAM(name));
            g_chosen = name;
            EndDialog(dlg, g_chosen.empty() ? 0 : 1);
            return TRUE;
        }
        if (LOWORD(wp) == IDCANCEL) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

WORD user_select(TW_IDENTITY* out) {
    if (!g.open) return fail(TWCC_SEQERROR);
    if (g.devices.empty()) return fail(TWCC_NODS);
    kestro::dlg::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = 160;
    t.cy = 96;
    t.caption = "Select Source";
    t.point_size = 8;
    t.face = "Helv";
    t.items.push_back({6,
                       6,
                       148,
                       62,
                       kListId,
                       WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY,
                       "LISTBOX",
                       {},
                       {}});
    t.items.push_back({30,
                       74,
                       46,
                       14,
                       IDOK,
                       WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                       "BUTTON",
                       {"Select", {}},
                       {}});
    t.items.push_back({84,
                       74,
                       46,
                       14,
                       IDCANCEL,
                       WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                       "BUTTON",
                       {"Cancel", {}},
                       {}});
    const std::vector<uint8_t> bytes = kestro::dlg::build_template(t);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!h) return fail(TWCC_LOWMEMORY);
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    g_choices = &g.devices;
    g_chosen.clear();
    const int r = DialogBoxIndirectParam(0, h, g.parent, DLGPROC(select_proc), 0);
    g_choices = nullptr;
    GlobalFree(h);
    const Device* d = r == 1 ? device_named(g_chosen) : nullptr;
    if (!d) return TWRC_CANCEL;
    WriteProfileString("TWAIN", "Default", d->name.c_str());
    identity_of(*d, DWORD(d - g.devices.data()) + 1, out);
    return TWRC_SUCCESS;
}

// ---- Source ---------------------------------------------------------------------------------

const SANE_Option_Descriptor* option(const char* name, SANE_Int* index) {
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* o = sane_get_option_descriptor(g.handle, i);
        if (!o) return nullptr;
        if (o->name && std::strcmp(o->name, name) == 0) {
            *index = i;
            return o;
        }
    }
}

WORD open_source(TW_IDENTITY* id) {
    if (!g.open) return fail(TWCC_SEQERROR);
    if (g.handle) return fail(TWCC_MAXCONNECTIONS);
    const Device* d = id && id->ProductName[0] ? device_named(id->ProductName) : default_device();
    if (!d) return fail(TWCC_NODS);
    if (sane_open(d->name.c_str(), &g.handle) != SANE_STATUS_GOOD) {
        g.handle = nullptr;
        return fail(TWCC_NODS);
    }
    g.source = d->name;
    g.xfer_count = 1;
    g.pending = 0;
    g.ready = false;
    if (id) identity_of(*d, DWORD(d - g.devices.data()) + 1, id);
    return TWRC_SUCCESS;
}

void disable_source() {
    if (g.ui) DestroyWindow(g.ui);
    g.ui = 0;
}

void close_source() {
    disable_source();
    if (g.handle) {
        sane_cancel(g.handle);
        sane_close(g.handle);
    }
    g.handle = nullptr;
    g.pending = 0;
    g.ready = false;
}

// Resolution as 16.16 fixed point, whichever type the option has.
DWORD fix32_of(SANE_Value_Type type, SANE_Word w) {
    const SANE_Fixed f = type == SANE_TYPE_FIXED ? w : SANE_FIX(w);
    const int16_t whole = int16_t(f >> 16);
    const WORD frac = WORD(f & 0xFFFF);
    return DWORD(WORD(whole)) | DWORD(frac) << 16;
}
SANE_Word sane_of(SANE_Value_Type type, DWORD fix) {
    const SANE_Fixed f = SANE_Fixed(int32_t(int16_t(fix & 0xFFFF)) << 16 | (fix >> 16));
    return type == SANE_TYPE_FIXED ? f : SANE_Word(SANE_UNFIX(f) + 0.5);
}

WORD get_capability(TW_CAPABILITY* cap) {
    if (cap->Cap != ICAP_XRESOLUTION && cap->Cap != ICAP_YRESOLUTION) return fail(TWCC_BADCAP);
    SANE_Int i = 0;
    const SANE_Option_Descriptor* o = option("resolution", &i);
    SANE_Word current = 0;
    if (!o || sane_control_option(g.handle, i, SANE_ACTION_GET_VALUE, &current, nullptr) !=
                  SANE_STATUS_GOOD)
        return fail(TWCC_BADCAP);
    HGLOBAL h = 0;
    if (o->constraint_type == SANE_CONSTRAINT_RANGE) {
        h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(TW_RANGE));
        auto* r = static_cast<TW_RANGE*>(GlobalLock(h));
        r->ItemType = TWTY_FIX32;
        r->MinValue = fix32_of(o->type, o->constraint.range->min);
        r->MaxValue = fix32_of(o->type, o->constraint.range->max);
        r->StepSize = fix32_of(o->type, o->constraint.range->quant);
        r->DefaultValue = r->CurrentValue = fix32_of(o->type, current);
        cap->ConType = TWON_RANGE;
    } else if (o->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word n = o->constraint.word_list[0];
        h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                        offsetof(TW_ENUMERATION, ItemList) + 4 * size_t(n > 0 ? n : 1));
        auto* e = static_cast<TW_ENUMERATION*>(GlobalLock(h));
        e->ItemType = TWTY_FIX32;
        e->NumItems = DWORD(n);
        for (SANE_Word k = 0; k < n; ++k) {
            const DWORD v = fix32_of(o->type, o->constraint.word_list[k + 1]);
            std::memcpy(e->ItemList + 4 * k, &v, 4);
            if (o->constraint.word_list[k + 1] == current)
                e->CurrentIndex = e->DefaultIndex = DWORD(k);
        }
        cap->ConType = TWON_ENUMERATION;
    } else {
        h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(TW_ONEVALUE));
        auto* v = static_cast<TW_ONEVALUE*>(GlobalLock(h));
        v->ItemType = TWTY_FIX32;
        v->Item = fix32_of(o->type, current);
        cap->ConType = TWON_ONEVALUE;
    }
    GlobalUnlock(h);
    cap->hContainer = h;
    return TWRC_SUCCESS;
}

WORD set_string(const char* name, const std::vector<const char*>& wanted) {
    SANE_Int i = 0;
    const SANE_Option_Descriptor* o = option(name, &i);
    if (!o || o->type != SANE_TYPE_STRING) return fail(TWCC_BADCAP);
    for (const char* w : wanted) {
        bool listed = o->constraint_type != SANE_CONSTRAINT_STRING_LIST;
        for (int k = 0; !listed && o->constraint.string_list[k]; ++k)
            listed = std::strcmp(o->constraint.string_list[k], w) == 0;
        if (!listed) continue;
        std::vector<char> v(size_t(o->size) + 1, 0);
        std::strncpy(v.data(), w, v.size() - 1);
        if (sane_control_option(g.handle, i, SANE_ACTION_SET_VALUE, v.data(), nullptr) ==
            SANE_STATUS_GOOD)
            return TWRC_SUCCESS;
    }
    return fail(TWCC_BADVALUE);
}

WORD set_word(const char* name, DWORD value, bool fixed_value) {
    SANE_Int i = 0;
    const SANE_Option_Descriptor* o = option(name, &i);
    if (!o || (o->type != SANE_TYPE_INT && o->type != SANE_TYPE_FIXED)) return fail(TWCC_BADCAP);
    SANE_Word w = fixed_value
                      ? sane_of(o->type, value)
                      : (o->type == SANE_TYPE_FIXED ? SANE_FIX(int(value)) : SANE_Word(value));
    SANE_Int info = 0;
    if (sane_control_option(g.handle, i, SANE_ACTION_SET_VALUE, &w, &info) != SANE_STATUS_GOOD)
        return fail(TWCC_BADVALUE);
    return (info & SANE_INFO_INEXACT) ? TWRC_CHECKSTATUS : TWRC_SUCCESS;
}

WORD set_capability(TW_CAPABILITY* cap) {
    if (cap->ConType != TWON_ONEVALUE || !cap->hContainer) return fail(TWCC_BADVALUE);
    auto* v = static_cast<TW_ONEVALUE*>(GlobalLock(cap->hContainer));
    if (!v) return fail(TWCC_LOWMEMORY);
    const TW_ONEVALUE one = *v;
    GlobalUnlock(cap->hContainer);
    switch (cap->Cap) {
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
        return set_word("resolution", one.Item, one.ItemType == TWTY_FIX32);
    case ICAP_PIXELTYPE:
        return one.Item == TWPT_BW ? set_string("mode", {"Lineart", "Gray"})
                                   : set_string("mode", {"Gray"});
    case ICAP_BITDEPTH:
        return set_word("depth", one.Item & 0xFFFF, false);
    case CAP_XFERCOUNT:
        g.xfer_count = WORD(one.Item);
        return TWRC_SUCCESS;
    }
    return fail(TWCC_BADCAP);
}

// ---- The source's interface -----------------------------------------------------------------

BOOL CALLBACK source_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        // The caller's loop hands this to the manager, which answers with the source's request.
        PostMessage(g.ui_owner, event_message(),
                    LOWORD(wp) == IDOK ? MSG_XFERREADY : MSG_CLOSEDSREQ, 0);
        EnableWindow(GetDlgItem(dlg, IDOK), FALSE);
        return TRUE;
    }
    return FALSE;
}

WORD enable_source(TW_USERINTERFACE* ui) {
    if (!g.handle) return fail(TWCC_SEQERROR);
    if (g.ui) return fail(TWCC_SEQERROR);
    g.ui_owner = ui && ui->hParent ? ui->hParent : g.parent;
    kestro::dlg::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    t.x = 20;
    t.y = 20;
    t.cx = 150;
    t.cy = 50;
    t.caption = "Scanner";
    t.point_size = 8;
    t.face = "Helv";
    t.items.push_back(
        {6, 6, 138, 10, 0xFFFF, WS_CHILD | WS_VISIBLE | SS_LEFT, "STATIC", {g.source, {}}, {}});
    t.items.push_back({20,
                       28,
                       46,
                       14,
                       IDOK,
                       WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                       "BUTTON",
                       {"Scan", {}},
                       {}});
    t.items.push_back({84,
                       28,
                       46,
                       14,
                       IDCANCEL,
                       WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                       "BUTTON",
                       {"Cancel", {}},
                       {}});
    const std::vector<uint8_t> bytes = kestro::dlg::build_template(t);
    g.ui = CreateDialogIndirectParam(0, reinterpret_cast<LPCDLGTEMPLATE>(bytes.data()), g.ui_owner,
                                     DLGPROC(source_proc), 0);
    if (!g.ui) return fail(TWCC_LOWMEMORY);
    return TWRC_SUCCESS;
}

WORD process_event(TW_EVENT* ev) {
    ev->TWMessage = MSG_NULL;
    const MSG* m = static_cast<const MSG*>(ev->pEvent);
    if (!g.handle || !m || m->message != event_message()) return TWRC_NOTDSEVENT;
    ev->TWMessage = WORD(m->wParam);
    if (ev->TWMessage == MSG_XFERREADY) {
        g.ready = true;
        g.pending = g.xfer_count ? g.xfer_count : 1;
    }
    return TWRC_DSEVENT;
}

// ---- Transfer -------------------------------------------------------------------------------

WORD image_info(TW_IMAGEINFO* info) {
    if (!g.handle) return fail(TWCC_SEQERROR);
    SANE_Parameters p{};
    if (sane_get_parameters(g.handle, &p) != SANE_STATUS_GOOD) return fail(TWCC_BUMMER);
    std::memset(info, 0, sizeof *info);
    SANE_Int i = 0;
    SANE_Word res = 0;
    if (const SANE_Option_Descriptor* o = option("resolution", &i)) {
        if (sane_control_option(g.handle, i, SANE_ACTION_GET_VALUE, &res, nullptr) ==
            SANE_STATUS_GOOD) {
            const DWORD f = fix32_of(o->type, res);
            info->XResolution = info->YResolution = {int16_t(f & 0xFFFF), WORD(f >> 16)};
        }
    }
    info->ImageWidth = p.pixels_per_line;
    info->ImageLength = p.lines;
    const bool colour = p.format == SANE_FRAME_RGB;
    info->SamplesPerPixel = colour ? 3 : 1;
    info->BitsPerSample[0] = int16_t(p.depth);
    info->BitsPerPixel = int16_t(colour ? 3 * p.depth : p.depth);
    info->PixelType = p.depth == 1 ? int16_t(TWPT_BW) : int16_t(colour ? 2 : TWPT_GRAY);
    return TWRC_SUCCESS;
}

struct Frame {
    SANE_Parameters p{};
    std::vector<uint8_t> data;
    SANE_Status status = SANE_STATUS_GOOD;
};

// Reads the whole frame on a thread of its own while the calling task waits, so that the other
// tasks run on during a slow scan.
void read_frame(Frame& f) {
    std::atomic<bool> done{false};
    std::thread reader([&f, &done] {
        f.status = sane_start(g.handle);
        if (f.status == SANE_STATUS_GOOD) f.status = sane_get_parameters(g.handle, &f.p);
        uint8_t buf[32768];
        while (f.status == SANE_STATUS_GOOD) {
            SANE_Int n = 0;
            const SANE_Status s = sane_read(g.handle, buf, sizeof buf, &n);
            if (s == SANE_STATUS_EOF) break;
            f.status = s;
            if (s == SANE_STATUS_GOOD) f.data.insert(f.data.end(), buf, buf + n);
        }
        done = true;
        kestro::task::run_with_baton([] {});
    });
    kestro::task::wait_until([&done] { return done.load(); });
    reader.join();
    sane_cancel(g.handle);
}

// A packed bitmap of the frame: 40-byte header, colour table, rows bottom up.
HGLOBAL packed_dib(const Frame& f) {
    const int w = f.p.pixels_per_line, bpl = f.p.bytes_per_line, depth = f.p.depth;
    const bool colour = f.p.format == SANE_FRAME_RGB;
    if (w <= 0 || bpl <= 0 || (depth != 1 && depth != 8) || (colour && depth != 8)) return 0;
    if (!colour && f.p.format != SANE_FRAME_GRAY) return 0;
    const int h = int(f.data.size() / size_t(bpl));
    if (h <= 0) return 0;
    const int bits = colour ? 24 : depth;
    const int colours = colour ? 0 : (depth == 1 ? 2 : 256);
    const size_t stride = (size_t(w) * size_t(bits) + 31) / 32 * 4;
    const size_t size = 40 + 4 * size_t(colours) + stride * size_t(h);
    HGLOBAL g_mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* p = static_cast<uint8_t*>(GlobalLock(g_mem));
    if (!p) {
        if (g_mem) GlobalFree(g_mem);
        return 0;
    }
    BITMAPINFOHEADER bi{};
    bi.biSize = 40;
    bi.biWidth = w;
    bi.biHeight = h;
    bi.biPlanes = 1;
    bi.biBitCount = WORD(bits);
    bi.biSizeImage = DWORD(stride * size_t(h));
    bi.biXPelsPerMeter = bi.biYPelsPerMeter = 7874;
    bi.biClrUsed = DWORD(colours);
    std::memcpy(p, &bi, 40);
    uint8_t* table = p + 40;
    for (int c = 0; c < colours; ++c) {
        // One bit a pixel: SANE's 1 is black.
        const uint8_t v = depth == 1 ? (c == 0 ? 255 : 0) : uint8_t(c);
        table[4 * c] = table[4 * c + 1] = table[4 * c + 2] = v;
    }
    uint8_t* bitsp = table + 4 * colours;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = f.data.data() + size_t(y) * size_t(bpl);
        uint8_t* dst = bitsp + size_t(h - 1 - y) * stride;
        if (colour) {
            for (int x = 0; x < w; ++x) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        } else {
            std::memcpy(dst, src, std::min<size_t>(stride, size_t(bpl)));
        }
    }
    GlobalUnlock(g_mem);
    return g_mem;
}

WORD native_transfer(void* data) {
    if (!g.handle || !g.ready || !data) return fail(TWCC_SEQERROR);
    Frame f;
    read_frame(f);
    if (f.status == SANE_STATUS_CANCELLED) return TWRC_CANCEL;
    if (f.status != SANE_STATUS_GOOD) return fail(TWCC_OPERATIONERROR);
    HGLOBAL dib = packed_dib(f);
    if (!dib) return fail(TWCC_LOWMEMORY);
    *static_cast<DWORD*>(data) = dib;
    return TWRC_XFERDONE;
}

WORD end_transfer(TW_PENDINGXFERS* p) {
    if (!g.handle) return fail(TWCC_SEQERROR);
    if (g.pending) --g.pending;
    if (!g.pending) g.ready = false;
    if (p) p->Count = g.pending;
    return TWRC_SUCCESS;
}

} // namespace

EXPORT WORD DSM_ENTRY(TW_IDENTITY* origin, TW_IDENTITY* dest, DWORD group, WORD data_type,
                      WORD message, void* data) {
    (void)origin;
    if (group == DG_CONTROL) {
        switch (data_type) {
        case DAT_PARENT:
            if (message == MSG_OPENDSM) return open_manager(data ? *static_cast<HWND*>(data) : 0);
            if (message == MSG_CLOSEDSM) return close_manager();
            break;
        case DAT_STATUS:
            if (message == MSG_GET && data) {
                static_cast<TW_STATUS*>(data)->ConditionCode = g.condition;
                g.condition = TWCC_SUCCESS;
                return TWRC_SUCCESS;
            }
            break;
        case DAT_IDENTITY: {
            auto* id = static_cast<TW_IDENTITY*>(data);
            if (!g.open) return fail(TWCC_SEQERROR);
            if (message == MSG_GETDEFAULT) {
                const Device* d = default_device();
                if (!d) return fail(TWCC_NODS);
                if (id) identity_of(*d, DWORD(d - g.devices.data()) + 1, id);
                return TWRC_SUCCESS;
            }
            if (message == MSG_USERSELECT && id) return user_select(id);
            if (message == MSG_OPENDS) return open_source(id);
            if (message == MSG_CLOSEDS) {
                if (!g.handle) return fail(TWCC_SEQERROR);
                close_source();
                return TWRC_SUCCESS;
            }
            break;
        }
        case DAT_USERINTERFACE:
            if (message == MSG_ENABLEDS) return enable_source(static_cast<TW_USERINTERFACE*>(data));
            if (message == MSG_DISABLEDS) {
                if (!g.handle) return fail(TWCC_SEQERROR);
                disable_source();
                return TWRC_SUCCESS;
            }
            break;
        case DAT_EVENT:
            if (message == MSG_PROCESSEVENT && data)
                return process_event(static_cast<TW_EVENT*>(data));
            break;
        case DAT_CAPABILITY:
            if (!g.handle || !data) return fail(TWCC_SEQERROR);
            if (message == MSG_GET) return get_capability(static_cast<TW_CAPABILITY*>(data));
            if (message == MSG_SET) return set_capability(static_cast<TW_CAPABILITY*>(data));
            break;
        case DAT_PENDINGXFERS:
            if (message == MSG_ENDXFER) return end_transfer(static_cast<TW_PENDINGXFERS*>(data));
            break;
        }
        (void)dest;
        return fail(TWCC_BADPROTOCOL);
    }
    if (group == DG_IMAGE) {
        if (data_type == DAT_IMAGEINFO && message == MSG_GET && data)
            return image_info(static_cast<TW_IMAGEINFO*>(data));
        if (data_type == DAT_IMAGENATIVEXFER && message == MSG_GET) return native_transfer(data);
    }
    return fail(TWCC_BADPROTOCOL);
}
