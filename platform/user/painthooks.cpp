// Calls the painting code makes into modules above it (the caret).
#include "kestro/wininternal.h"

namespace kestro::win {
namespace {
PaintHooks& hooks() {
    static PaintHooks h;
    return h;
}
} // namespace

void set_paint_hooks(PaintHooks h) {
    hooks() = h;
}

const PaintHooks& paint_hooks() {
    return hooks();
}
} // namespace kestro::win
