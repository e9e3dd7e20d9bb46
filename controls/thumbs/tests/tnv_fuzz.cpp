// Thumbnail files as they may come from a disk: each input is written as a .tnv file, loaded
// into a view and painted. Half the inputs get a valid KSX head so that the page table and
// the pages behind it are reached.
#include "ksthumbs.h"

#include "kernel.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"

#include <cstring>
#include <vector>

// fontconfig keeps its caches for the process; the first paint of an input makes them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

namespace {

struct World {
    kestro::test::TempHome* home = new kestro::test::TempHome;
    kestro::testkit::Desktop* desktop = new kestro::testkit::Desktop;
    HWND view = 0;
    World() {
        TNVREGISTER();
        LoadLibrary("KSTHUMBS.DLL");
        view = CreateWindow("KS_ThumbNailView", "", TNVS_PLAIN | WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            0, 0, 300, 300, 0, 0, 0, nullptr);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World w;
    std::vector<uint8_t> file(data, data + size);
    if (size >= 16 && (data[0] & 1)) {
        std::memcpy(file.data(), "KES  TRO0", 9);
        file[14] = 2; // thumbnail flags
        file[15] = 0;
    }
    HFILE f = _lcreat("C:\\FUZZ.TNV", 0);
    if (f == HFILE_ERROR) return 0;
    if (!file.empty()) _lwrite(f, file.data(), UINT(file.size()));
    _lclose(f);
    int16_t total = 0;
    if (OPENTNVCONTEXT(w.view, "C:\\FUZZ.TNV", &total) == 0 && total > 0) {
        SETPAGETNVCONTEXT(w.view, int16_t(1 + size % unsigned(total)));
        InvalidateRect(w.view, nullptr, TRUE);
        UpdateWindow(w.view);
    }
    CLOSETNVCONTEXT(w.view);
    return 0;
}
