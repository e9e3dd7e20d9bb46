// What Send, Print and Recognize decide before they hand pages on: which pages must be
// written into a new file, of which type, and the name of a temporary file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestro::viewer {

// The file type Send writes pages in for the profile's modem type: KSX for 0 to 2, DCX for 3
// (CAS); -1 for any other.
int send_file_type(int modem_type);

// Whether a page of these PageViewFlags differs from its stored form.
bool page_changed(uint16_t wanted);
// Whether any page from first (1-based) on differs from its stored form.
bool pages_changed(const std::vector<uint16_t>& wanted, unsigned first);

// How Print hands the pages on. A new document holds the pages from first on when pages were
// changed; a cover of more than one page, or a changed one, goes into it too, so that every
// cover page is printed and the page range counts the same pages.
struct PrintPlan {
    bool new_document = false;
    unsigned first = 1;      // first page written into the new document
    bool pass_cover = false; // the cover file goes to the print manager beside the document
};
PrintPlan print_plan(const std::vector<uint16_t>& wanted, unsigned covers);

// The same for Send: the cover pages never go into the job's document.
struct SendPlan {
    bool new_document = false;
    bool write = false; // the pages behind the covers are written anew
};
SendPlan send_plan(const std::vector<uint16_t>& wanted, unsigned covers, bool fax_document);

// The orientation the OCR options take: 1 upright, 2 a quarter turn, 3 half, 4 three quarters.
int ocr_orientation(uint16_t wanted);

// What Recognize knows of the open pages.
struct OcrSource {
    bool fax_document = false;
    bool any_changed = false;      // a page edited, cached or turned
    bool several_files = false;    // pages in a page file other than the current one
    bool any_bmp = false;          // a page of the document in a BMP file
    int current_type = 0;          // FaxFileType of the current page file
    bool current_imploded = false; // a KSX file with an imploded page
};
bool ocr_needs_temporary(const OcrSource& s);

// A name in dir (ending in a backslash) made of month, day, hour and the two-second count,
// "MMDDHHSS.TMP"; when that is taken the last two digits count on until a name is free.
// Empty when none of the hundred is.
std::string temporary_name(const std::string& dir, int month, int day, int hour, int sec2,
                           const std::function<bool(const std::string&)>& taken);

} // namespace kestro::viewer
