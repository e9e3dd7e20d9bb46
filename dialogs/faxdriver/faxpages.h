// Fax pages of the fax printer: 1728-pixel rows of one bit a pixel (1 = white), and the steps
// that make a job of them (Dial Fax or the recipients of a DDE conversation, the document, the
// job, the transmit program).
#pragma once

#include "ksjobs.h"
#include "kestro/gdisurface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::faxdriver {

constexpr int kFaxWidth = 1728;
constexpr int kRowBytes = kFaxWidth / 8;
constexpr size_t kMaxPages = 127; // pages a KSX file holds

struct FaxPage {
    int rows = 0;
    bool fine = true;
    std::vector<uint8_t> bits; // rows * kRowBytes, 1 = white
};

// A printed raster as a fax page at the given resolution: a landscape page is turned a quarter
// clockwise; a fine page for a normal fax ORs each pair of rows, a normal one for a fine fax
// takes each row twice; rows wider than the fax are cut, narrower ones filled white.
FaxPage fax_page_of(const kestro::gdi::Surface& raster, bool landscape, bool raster_fine,
                    bool fax_fine);
// The same for rows already 1728 pixels wide (1 = white) at raster_fine.
FaxPage fax_page_of_rows(std::vector<uint8_t> rows, int count, bool raster_fine, bool fax_fine);

// Fine when a job record's resolution says so (1 or 200; 0 and 100 are normal).
bool record_fine(const FaxJobRecord& r);

// The road of one printed document to a fax job.
class FaxMaker {
  public:
    ~FaxMaker();
    // Before the pages: a "SendFax" DDE conversation's recipients make the job, else Dial Fax
    // runs in driver mode. 1 to go on, 0 when the user cancelled, < 0 on a failure (reason()).
    int begin(const std::string& document, HWND owner);
    bool fine() const { return record_fine(record_); }
    // > 0, or < 0 on a failure.
    int add_page(FaxPage page);
    size_t pages() const { return pages_.size(); }
    // After the last page: the fax document and the job. 1 done, 0 cancelled in the second
    // Dial Fax of a preview, < 0 on a failure. What was made is removed unless done.
    int finish();
    // Removes what was made.
    void abort();
    const std::string& reason() const { return reason_; }
    const FaxJobRecord& record() const { return record_; }

  private:
    int fail(const std::string& why);
    DWORD make_document();
    void drop_document();
    bool hand_to_sender();

    FaxJobRecord record_{};
    HWND owner_ = 0;
    bool dde_ = false, begun_ = false, output_only_ = false;
    DWORD document_ = 0;
    bool inserted_ = false;
    std::vector<FaxPage> pages_;
    std::string reason_;
};

} // namespace kestro::faxdriver
