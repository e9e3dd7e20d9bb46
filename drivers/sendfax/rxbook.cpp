/*
 * Tracks where each received page lies in the file: StartPage opens an entry at file_pos, the byte
 * counts grow with the data, and ClosePage fixes length and height and moves file_pos on.
 */
#include "rxbook.h"

#include "ksmodem.h"

namespace ksmodem3 {

void RxBook::FirstData(LONG n) {
    bytes_written = n;
    page_min = n;
}

void RxBook::NoteLine(std::string_view line) {
    if (LineSaysFine(line)) fine = true;
}

int16_t RxBook::StartPage(bool opened_now) {
    if (opened_now || !file_open) {
        file_open = true;
        file_pos = KSX_HEADER_SIZE;
        page_index = 0;
    } else {
        if (page_index + 1 >= KSX_MAX_PAGES) return ModemErrorCode::WriteFaxFile;
        ++page_index;
    }
    table.page_count = WORD(page_index + 1);
    table.data_offset[page_index] = file_pos;
    bytes_written = 0;
    page_min = 0;
    scan.Reset();
    return 0;
}

bool RxBook::ClosePage() {
    // Also turns away a second close, since closing sets bytes_written to 0: RxQuietStep ends a
    // page and close_file calls this again later.
    if (bytes_written <= page_min) return false;
    table.stored_length[page_index] = bytes_written;
    table.width[page_index] = 1728;
    table.height[page_index] = WORD(scan.height);
    file_pos += bytes_written;
    bytes_written = 0;
    scan.Reset();
    return true;
}

const KsxPageTable& RxBook::Finish() {
    table.header_flags = fine ? KSXHDR_FINE : 0;
    // A fine page is stored as fine: each page carries the flag, not only the file header.
    for (int i = 0; i < table.page_count && i < KSX_MAX_PAGES; ++i)
        if (fine) table.page_flags[i] |= KSXPAGE_FINE;
    return table;
}

} // namespace ksmodem3
