// Files dropped on the transmit program: fax images become a job offered in Dial Fax, other
// files are printed by their own application through the fax printer driver.
#include "kernel.h"
#include "ksdialog.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "sender.h"
#include "shellapi.h"
#include "toolhelp.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace kestro::sender {
namespace {

constexpr const char* kFaxPrinter = "Kestro Pro Driver";
// The device in force before the fax printer was made the default, kept in the product profile
// so that a start after a crash puts it back.
constexpr const char* kSavedKey = "SavedDevice";

std::string profile_path() {
    char p[144] = "";
    GetProfileString("Kestro Pro", "KestroIni", "", p, sizeof p);
    return p;
}

std::string saved_device() {
    char v[64] = "";
    GetPrivateProfileString("Transmit", kSavedKey, "", v, sizeof v, profile_path().c_str());
    return v;
}

void keep_saved_device(const char* v) {
    WritePrivateProfileString("Transmit", kSavedKey, v && *v ? v : nullptr, profile_path().c_str());
}

std::set<HINSTANCE> running_instances() {
    std::set<HINSTANCE> out;
    TASKENTRY te{};
    te.dwSize = sizeof te;
    for (BOOL ok = TaskFirst(&te); ok; ok = TaskNext(&te))
        out.insert(te.hInst);
    return out;
}

bool still_runs(HINSTANCE inst) {
    return inst && running_instances().count(inst) != 0;
}

// Makes one job of the k fax files from index i (0-based). Every file's type is checked
// before anything is made.
void make_job(size_t i, size_t k) {
    State& s = state();
    std::vector<SHORT> types;
    for (size_t n = 0; n < k; ++n) {
        const SHORT t = FILETYPE(s.drops[i + n].c_str());
        if (t != FAXFILE_KSX && t != FAXFILE_DCX) return;
        types.push_back(t);
    }
    FaxJobRecord job{};
    if (!CREATEFAXJOB(&job)) return warn(text(IDS_NO_CREATE));
    std::snprintf(job.APPL, sizeof job.APPL, "%s", "File Manager - ");
    job.TYPE = 0;
    job.FILES = 1;
    FaxDocRecord doc{};
    if (CREATEFAXDOC(&doc, nullptr, s.main) != 0) return;
    if (k == 1) {
        const std::string& name = s.drops[i];
        std::snprintf(doc.szName, sizeof doc.szName, "Drag drop - %s", name.c_str());
        std::snprintf(job.APPL, sizeof job.APPL, "File Manager - %s", name.c_str());
    } else {
        std::snprintf(doc.szName, sizeof doc.szName, "%s%d files", "Drag drop - ", int(k));
        std::snprintf(job.APPL, sizeof job.APPL, "%s%d files", "File Manager - ", int(k));
    }
    VALIDATEFAXDOC(&doc, s.main);
    for (size_t n = 0; n < k; ++n)
        if (ADDFAXFILEEXT(doc.FaxLabel, types[n], s.drops[i + n].c_str(), 1, -1, s.main) != 0) {
            DELETEFAXDOC(doc.FaxLabel, s.main);
            return;
        }
    job.FAXLABEL = doc.FaxLabel;
    LINKFAXDOC(doc.FaxLabel, s.main);
    // The drop timer waits while Dial Fax is open.
    if (s.drop_timer) KillTimer(s.main, kDropTimer);
    s.dial_open = true;
    const int16_t got = DIALFAXDIALOGBOX(s.main, &job);
    s.dial_open = false;
    if (s.drop_timer) SetTimer(s.main, kDropTimer, 5000, nullptr);
    if (!got) {
        // Cancel leaves nothing behind.
        UNLINKFAXDOC(doc.FaxLabel, s.main);
        DELETEFAXDOC(doc.FaxLabel, s.main);
        return;
    }
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    VALIDATEFAXJOB(WORD(got), 1);
    SendMessage(s.main, WM_COMMAND, CMD_SEND_JOB, WORD(got));
    SetCursor(old);
}

// Handles the list from the 1-based index.
void handle_from(size_t index) {
    State& s = state();
    const size_t i = index - 1;
    const size_t k = fax_run(s.drops, i);
    if (k) {
        s.drop_index += k - 1;
        make_job(i, k);
        s.drop_app = 0;
        return;
    }
    set_default_printer();
    const std::set<HINSTANCE> before = running_instances();
    const UINT rc = UINT(
        uintptr_t(ShellExecute(s.main, "print", s.drops[i].c_str(), nullptr, nullptr, SW_SHOW)));
    if (rc == 31)
        warn(text(IDS_NO_ASSOC));
    else if (rc <= 32)
        warn(text(IDS_SHELL_FAILED));
    // An application that was already running is not waited for.
    else if (!before.count(HINSTANCE(rc)))
        s.drop_app = HINSTANCE(rc);
}

} // namespace

bool set_default_printer() {
    if (!saved_device().empty()) return true;
    char device[40] = "";
    GetProfileString("windows", "device", "", device, sizeof device);
    if (std::strstr(device, kFaxPrinter)) return true;
    char entry[41] = "";
    if (!GetProfileString("devices", kFaxPrinter, "", entry, sizeof entry)) return false;
    keep_saved_device(device[0] ? device : ",");
    char value[100];
    std::snprintf(value, sizeof value, "%s,%s", kFaxPrinter, entry);
    WriteProfileString("windows", "device", value);
    SendMessage(HWND_BROADCAST, WM_WININICHANGE, 0, LPARAM("windows"));
    return true;
}

void restore_default_printer() {
    const std::string v = saved_device();
    if (v.empty()) return;
    WriteProfileString("windows", "device", v == "," ? nullptr : v.c_str());
    SendMessage(HWND_BROADCAST, WM_WININICHANGE, 0, LPARAM("windows"));
    keep_saved_device(nullptr);
}

void recover_default_printer() {
    restore_default_printer();
}

void stop_drops() {
    State& s = state();
    if (s.drop_timer && s.main) KillTimer(s.main, kDropTimer);
    s.drop_timer = false;
    s.drops.clear();
    s.drop_index = 0;
    s.drop_app = 0;
}

void drop_files(HDROP drop) {
    State& s = state();
    const UINT n = DragQueryFile(drop, UINT(-1), nullptr, 0);
    if (n == 0) {
        DragFinish(drop);
        return;
    }
    const bool waiting = !s.drops.empty();
    for (UINT i = 0; i < n; ++i) {
        char name[300] = "";
        DragQueryFile(drop, i, name, sizeof name);
        // A cut name could be another file: a name too long is refused.
        if (std::strlen(name) > kDropNameMax) {
            char msg[400];
            std::snprintf(msg, sizeof msg, text(IDS_NAME_TOO_LONG).c_str(), name);
            warn(msg);
            continue;
        }
        s.drops.push_back(name);
    }
    DragFinish(drop);
    if (waiting || s.drops.empty()) return;
    s.drop_index = 1;
    s.drop_app = 0;
    handle_from(1);
    if (!s.drop_timer && !s.drops.empty()) {
        SetTimer(s.main, kDropTimer, 5000, nullptr);
        s.drop_timer = true;
    }
}

void drop_timer_tick() {
    State& s = state();
    if (s.dial_open || s.drops.empty()) return;
    if (s.drop_app && still_runs(s.drop_app)) return;
    ++s.drop_index;
    if (s.drop_index > s.drops.size()) {
        restore_default_printer();
        stop_drops();
        return;
    }
    s.drop_app = 0;
    handle_from(s.drop_index);
}

} // namespace kestro::sender
