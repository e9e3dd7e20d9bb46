// Reading and writing a print document's fields in a locked block.
#pragma once

#include <ksprtdoc.h>

#include <cstdint>
#include <span>

namespace ksprtdoc {

// A view of a locked block; every access checks the block's size first.
class DocView {
  public:
    explicit DocView(std::span<uint8_t> block) : block_(block) {}

    bool valid() const { return block_.size() >= sizeof(PrintDocHeader); }
    PrintDocHeader& header() { return *reinterpret_cast<PrintDocHeader*>(block_.data()); }
    // The item at index, or nullptr when it lies outside the block.
    PrintDocItem* item(int index);

    void init(int16_t items);
    bool set_item(int index, LONG label, const char* cover, const char* page, int16_t from,
                  int16_t to, int16_t type);
    bool set_source(const char* text);
    // 1 when the page and cover files fit buffer_size bytes with their terminators.
    int16_t query_item(int index, LONG* label, char* cover, char* page, int buffer_size,
                       int16_t* from, int16_t* to, int16_t* type);
    int16_t query_source(char* out, int size);

  private:
    std::span<uint8_t> block_;
};

} // namespace ksprtdoc
