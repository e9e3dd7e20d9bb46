// The exports of KSPRTDOC over shareable global memory blocks.
#include "printdoc.h"

#include <kernel.h>

namespace {

// Locks a block for the length of one call.
class Locked {
  public:
    // A null handle or a failed lock leaves p_ null; the destructor then unlocks nothing and the
    // view is empty.
    explicit Locked(HGLOBAL h) : h_(h), p_(h ? static_cast<uint8_t*>(GlobalLock(h)) : nullptr) {}
    ~Locked() {
        if (p_) GlobalUnlock(h_);
    }
    // A copy would unlock the block a second time for a single GlobalLock.
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    // The exports test this before they call header(), which casts the block's first bytes without
    // checking how many there are.
    explicit operator bool() const { return p_ && view().valid(); }
    ksprtdoc::DocView view() const {
        return ksprtdoc::DocView({p_, p_ ? size_t(GlobalSize(h_)) : 0});
    }

  private:
    HGLOBAL h_;
    uint8_t* p_;
};

} // namespace

EXPORT HGLOBAL CREATEPRINTDOC(int16_t items) {
    if (items < 0) return 0;
    const HGLOBAL h =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, PrintDocSize(items));
    if (!h) return 0;
    {
        // The inner scope ends the lock before the handle goes to the caller, who may lock or free
        // the block.
        Locked doc(h);
        if (!doc) {
            GlobalFree(h);
            return 0;
        }
        // GMEM_ZEROINIT has cleared the fields that init does not set, so a new document starts
        // with Control and Copies at zero.
        doc.view().init(items);
    }
    return h;
}

EXPORT int16_t SETPRINTITEM(HGLOBAL h, int16_t index, LONG label, LPCSTR cover_file,
                            LPCSTR page_file, int16_t from_page, int16_t to_page, int16_t type) {
    Locked doc(h);
    if (!doc) return 0;
    return doc.view().set_item(index, label, cover_file, page_file, from_page, to_page, type) ? 1
                                                                                              : 0;
}

EXPORT int16_t SETPRINTDOCCONTROL(HGLOBAL h, WORD control) {
    Locked doc(h);
    if (!doc) return 0;
    doc.view().header().Control = control;
    return 1;
}

EXPORT int16_t SETPRINTDOCCOPIES(HGLOBAL h, int16_t copies) {
    Locked doc(h);
    if (!doc) return 0;
    doc.view().header().Copies = copies;
    return 1;
}

EXPORT int16_t SETPRINTDOCSOURCE(HGLOBAL h, LPCSTR source) {
    Locked doc(h);
    if (!doc) return 0;
    return doc.view().set_source(source) ? 1 : 0;
}

EXPORT int16_t QUERYPRINTITEM(HGLOBAL h, int16_t index, LONG* label, LPSTR cover_file,
                              LPSTR page_file, int16_t buffer_size, int16_t* from_page,
                              int16_t* to_page, int16_t* type) {
    Locked doc(h);
    if (!doc) return 0;
    // Index -1 asks for the item count and fills no buffers. Otherwise the result is 1, or 0 when
    // the item lies outside the block or a text does not fit.
    return doc.view().query_item(index, label, cover_file, page_file, buffer_size, from_page,
                                 to_page, type);
}

EXPORT int16_t QUERYPRINTDOCCOPIES(HGLOBAL h) {
    Locked doc(h);
    return doc ? doc.view().header().Copies : 0;
}

EXPORT int16_t QUERYPRINTDOCPAGE(HGLOBAL h) {
    Locked doc(h);
    return doc ? doc.view().header().TotalPages : 0;
}

EXPORT WORD QUERYPRINTDOCCONTROL(HGLOBAL h) {
    Locked doc(h);
    return doc ? doc.view().header().Control : 0;
}

EXPORT int16_t QUERYPRINTDOCSOURCE(HGLOBAL h, LPSTR out, int16_t size) {
    Locked doc(h);
    if (!doc) return 0;
    return doc.view().query_source(out, size);
}

EXPORT HGLOBAL FREEPRINTDOC(HGLOBAL h) {
    WORD control = 0;
    {
        Locked doc(h);
        if (!doc) return h;
        // The flags are copied out under the lock, and the scope then ends it, so that the block
        // is no longer locked when GlobalFree is called.
        control = doc.view().header().Control;
    }
    if (!(control & PRINTDOC_FREE_AFTER_USE)) return h; // the creator keeps it
    // GlobalFree gives null on success, so a non-null result tells the caller that the block still
    // exists.
    return GlobalFree(h);
}
