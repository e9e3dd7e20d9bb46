// Printing a phone book: the print options block, page layout over a page writer, and the job.
#pragma once

#include "internal.h"

#include <set>

namespace ksbookui {

#pragma pack(push, 1)
struct PrintOptionsBlock {
    int16_t mode;  // 1 phone book
    int16_t range; // 1 all, 2 selected
    int16_t unit;
    LOGFONT font;
    int16_t points;
    float left, right, top, bottom; // inches
    int16_t detail;
    char style[32];
    char driver[80], device[80], port[80];
    char title[80];
};
#pragma pack(pop)
static_assert(sizeof(PrintOptionsBlock) == 428);
static_assert(offsetof(PrintOptionsBlock, points) == 56 &&
              offsetof(PrintOptionsBlock, driver) == 108);

// Where the pages go: a printer DC, or a recorder in tests.
class PageWriter {
  public:
    virtual ~PageWriter() = default;
    virtual int width(const std::string& s) = 0;
    // Draws s at (x, y) with its TAB expanded to the stop tab (relative to x).
    virtual void text(int x, int y, const std::string& s, int tab) = 0;
    virtual void rule(int x1, int y, int x2) = 0;
    // Ends the page and starts the next; false when the job cannot go on.
    virtual bool next_page() = 0;
};

struct PageMetrics {
    int hres = 0, vres = 0;
    int lx = 0, rx = 0, ty = 0, by = 0;
    int line = 0, avg_char = 0;
    int lines_per_page() const { return line > 0 ? (vres - ty - by) / line - 1 : 0; }
};

// Lays out the heads and entry blocks of one job.
class BookLayout {
  public:
    BookLayout(PageWriter& out, const PageMetrics& m, std::string book);
    void begin();
    // Prints one entry; false when the job stops (a failed page end).
    bool entry(const PhoneBookEntry& e);
    int pages() const { return page_; }
    // The lines of an entry's block, as printed.
    std::vector<std::string> block(const PhoneBookEntry& e);

  private:
    void head();
    bool new_page();
    PageWriter& out_;
    PageMetrics m_;
    std::string book_;
    int tab_ = 0;
    int page_ = 0, used_ = 0, y_ = 0;
};

// Prints the current book with these options from the Phone Book dialog; 0 or the text id of
// the failure shown.
int print_job(HWND dlg, const PrintOptionsBlock& options);

} // namespace ksbookui
