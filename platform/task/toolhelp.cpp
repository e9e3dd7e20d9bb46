// TaskFirst and TaskNext over the scheduler's tasks and the extra entries (host programs).
#include "toolhelp.h"

#include <cstring>

namespace kestro::toolhelp {
namespace {

std::function<std::vector<Entry>()>& extra() {
    static std::function<std::vector<Entry>()> fn;
    return fn;
}

std::vector<Entry> entries() {
    std::vector<Entry> out;
    for (HTASK t : task::all()) {
        Entry e;
        e.task = t;
        e.instance = task::instance_of(t);
        e.module = e.instance ? modules::module_of(e.instance) : 0;
        e.name = e.instance ? modules::module_name(e.instance) : "";
        if (e.name.empty()) e.name = task::name_of(t);
        out.push_back(e);
    }
    if (extra())
        for (Entry& e : extra()())
            out.push_back(e);
    return out;
}

BOOL fill(LPTASKENTRY te, const std::vector<Entry>& list, size_t i) {
    if (i >= list.size()) return FALSE;
    const Entry& e = list[i];
    const DWORD size = te->dwSize;
    std::memset(te, 0, sizeof *te);
    te->dwSize = size;
    te->hTask = e.task;
    te->hInst = e.instance;
    te->hModule = e.module;
    for (size_t k = 0; k < e.name.size() && k < size_t(MAX_MODULE_NAME); ++k) {
        char c = e.name[k];
        te->szModule[k] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    te->hNext = i + 1 < list.size() ? list[i + 1].task : 0;
    return TRUE;
}

} // namespace

void set_extra_entries(std::function<std::vector<Entry>()> fn) {
    extra() = std::move(fn);
}

} // namespace kestro::toolhelp

EXPORT BOOL TaskFirst(LPTASKENTRY te) {
    if (!te || te->dwSize != sizeof(TASKENTRY)) return FALSE;
    return kestro::toolhelp::fill(te, kestro::toolhelp::entries(), 0);
}

EXPORT BOOL TaskNext(LPTASKENTRY te) {
    if (!te || te->dwSize != sizeof(TASKENTRY) || !te->hNext) return FALSE;
    auto list = kestro::toolhelp::entries();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].task == te->hNext) return kestro::toolhelp::fill(te, list, i);
    // The next task ended meanwhile: go on after the current one.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].task == te->hTask) return kestro::toolhelp::fill(te, list, i + 1);
    return FALSE;
}
