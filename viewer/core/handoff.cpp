/*
 * Decides from the pages' view flags whether a document can go to printing, sending or OCR as it
 * is or has to be written out first. The functions work on their arguments alone; temporary_name
 * leaves the check for existing files to the caller's callback.
 */
#include "handoff.h"

#include "cmdstate.h"

#include <algorithm>
#include <cstdio>

namespace kestro::viewer {

namespace {
constexpr int kKsx = 0, kBmp = 2, kDcx = 3;
}

int send_file_type(int modem_type) {
    if (modem_type >= 0 && modem_type <= 2) return kKsx;
    if (modem_type == 3) return kDcx;
    return -1;
}

bool page_changed(uint16_t wanted) {
    return (wanted & (PV_EDITED | PV_CACHED | PV_MIRRORED | PV_REVERSED | PV_ORIENTATION)) != 0;
}

bool pages_changed(const std::vector<uint16_t>& wanted, unsigned first) {
    if (first < 1) first = 1;
    // Page numbers count from 1; the clamp makes a first page beyond the end an empty range, hence
    // unchanged.
    return std::any_of(wanted.begin() + std::min<size_t>(first - 1, wanted.size()), wanted.end(),
                       page_changed);
}

PrintPlan print_plan(const std::vector<uint16_t>& wanted, unsigned covers) {
    PrintPlan p;
    covers = std::min<unsigned>(covers, unsigned(wanted.size()));
    const bool cover_changed =
        covers && std::any_of(wanted.begin(), wanted.begin() + covers, page_changed);
    const bool covers_inside = covers > 1 || cover_changed;
    p.new_document = covers_inside || pages_changed(wanted, covers + 1);
    // One unchanged cover gives first = 2 and pass_cover true. Two covers force a new document
    // that starts at 1, with pass_cover false.
    p.first = p.new_document && covers_inside ? 1 : covers + 1;
    p.pass_cover = covers > 0 && p.first > 1;
    return p;
}

SendPlan send_plan(const std::vector<uint16_t>& wanted, unsigned covers, bool fax_document) {
    SendPlan p;
    p.write = pages_changed(wanted, covers + 1);
    p.new_document = p.write || !fax_document;
    return p;
}

int ocr_orientation(uint16_t wanted) {
    return (wanted & PV_ORIENTATION) + 1;
}

bool ocr_needs_temporary(const OcrSource& s) {
    if (s.fax_document && (s.any_changed || s.several_files || s.any_bmp)) return true;
    return s.current_type == kBmp || (s.current_type == kKsx && s.current_imploded);
}

std::string temporary_name(const std::string& dir, int month, int day, int hour, int sec2,
                           const std::function<bool(const std::string&)>& taken) {
    for (int n = 0; n < 100; ++n) {
        char name[32];
        // Month 3, day 7, hour 14 and sec2 59 give 03071459.TMP, then 03071460.TMP if taken. After
        // 100 taken names the result is empty.
        std::snprintf(name, sizeof name, "%02d%02d%02d%02d.TMP", month % 100, day % 100, hour % 100,
                      (sec2 + n) % 100);
        const std::string path = dir + name;
        if (!taken(path)) return path;
    }
    return "";
}

} // namespace kestro::viewer
