/*
 * Reads and writes the header and items of a print document that lies in one block of memory, the
 * header first and the items directly behind it. Setters and queries find an item through item(),
 * which measures the block before it gives out a pointer. Texts go in through store_text and come
 * out through copy_out, which keep them terminated within their fixed fields. The block must stay
 * locked while a view or a pointer from it is in use.
 */
#include "printdoc.h"

#include <cstring>

namespace ksprtdoc {
namespace {

// Clearing the field first removes the rest of a longer old text and leaves the last byte as
// terminator; a text of 90 characters is cut to 79, and null stores an empty text.
void store_text(char (&field)[80], const char* text) {
    std::memset(field, 0, sizeof field);
    if (text) std::strncpy(field, text, sizeof field - 1);
}

// Copies a stored text when it fits size bytes with its terminator; a null buffer takes nothing.
bool copy_out(const char (&field)[80], char* out, int size) {
    if (!out) return true;
    // The scan stops at the field's end even if no terminator is stored. A text of 5 characters
    // needs a size of at least 6.
    const size_t len = strnlen(field, sizeof field);
    if (size <= 0 || len >= size_t(size)) return false;
    std::memcpy(out, field, len);
    out[len] = '\0';
    return true;
}

} // namespace

PrintDocItem* DocView::item(int index) {
    if (!valid() || index < 0) return nullptr;
    // The end of the wanted item decides: index 1 needs room for the header and two items. The
    // test uses the block's size, not ItemCount.
    const size_t end = sizeof(PrintDocHeader) + sizeof(PrintDocItem) * (size_t(index) + 1);
    if (end > block_.size()) return nullptr;
    return reinterpret_cast<PrintDocItem*>(block_.data() + sizeof(PrintDocHeader) +
                                           sizeof(PrintDocItem) * size_t(index));
}

void DocView::init(int16_t items) {
    PrintDocHeader& h = header();
    h.ItemCount = items;
    h.TotalPages = 0;
    std::memset(h.Source, 0, sizeof h.Source);
}

bool DocView::set_item(int index, LONG label, const char* cover, const char* page, int16_t from,
                       int16_t to, int16_t type) {
    PrintDocItem* it = item(index);
    if (!it) return false;
    store_text(it->PageFile, page);
    store_text(it->CoverFile, cover);
    it->FaxLabel = label;
    it->FromPage = from;
    it->ToPage = to;
    it->Type = type;
    // Both ends of the range count, so pages 3 to 5 add 3 to the total.
    header().TotalPages = int16_t(header().TotalPages + (to - from + 1));
    return true;
}

bool DocView::set_source(const char* text) {
    if (!text || std::strlen(text) >= sizeof header().Source) return true; // left unchanged
    store_text(header().Source, text);
    return true;
}

int16_t DocView::query_item(int index, LONG* label, char* cover, char* page, int buffer_size,
                            int16_t* from, int16_t* to, int16_t* type) {
    // This comes before the lookup, because item() refuses negative indexes.
    if (index == -1) return header().ItemCount;
    PrintDocItem* it = item(index);
    if (!it) return 0;
    // The page text is copied first, so a cover that does not fit returns 0 with the page buffer
    // already filled and the numbers untouched.
    if (!copy_out(it->PageFile, page, buffer_size)) return 0;
    if (!copy_out(it->CoverFile, cover, buffer_size)) return 0;
    if (label) *label = it->FaxLabel;
    if (from) *from = it->FromPage;
    if (to) *to = it->ToPage;
    if (type) *type = it->Type;
    return 1;
}

int16_t DocView::query_source(char* out, int size) {
    copy_out(header().Source, out, size);
    return 1;
}

} // namespace ksprtdoc
