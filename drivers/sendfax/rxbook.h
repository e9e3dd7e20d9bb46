// Receive side of KSMODEM3: the page table of the receive file as pages arrive.
#pragma once

#include "ksimgio.h"
#include "lines.h"

#include <string_view>

namespace ksmodem3 {

struct RxBook {
    KsxPageTable table{};
    bool file_open = false;
    bool fine = false;
    int page_index = 0;
    LONG file_pos = 0;
    LONG bytes_written = 0; // of the current page
    LONG page_min = 0;
    EolScan scan;

    // A negotiation line: notes fine resolution.
    void NoteLine(std::string_view line);
    // A page's CONNECT: the first opens the file (2048-byte header placeholder), each further
    // one starts the next page. 0, or WriteFaxFile when the file has no room for another page.
    int16_t StartPage(bool opened_now);
    // Page bytes that came with the CONNECT line: stored, and the page's minimum.
    void FirstData(LONG n);
    // Bytes of the page stored in the file.
    void AddBytes(LONG n) { bytes_written += n; }
    // Closes the page when more than its minimum arrived; returns whether it closed it.
    bool ClosePage();
    // The table as the header is written: fine resolution marks the file and every page.
    const KsxPageTable& Finish();
};

} // namespace ksmodem3
