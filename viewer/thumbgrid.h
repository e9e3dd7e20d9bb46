// The thumbnail grid window of thumbnail mode.
#pragma once

#include "user.h"

#include <string>
#include <vector>

namespace kestro::viewer {

constexpr int kGridId = 300;
constexpr int kCellWidth = 144, kCellHeight = 168, kThumbWidth = 136, kThumbHeight = 160;

// Pages changed in the viewer, written into a file of their own (page n of the document as its
// page n) so that their thumbnails show the changes.
struct ThumbnailCopy {
    std::string file;
    std::vector<bool> changed; // by document page, from 0
};
void set_thumbnail_copy(ThumbnailCopy copy);

// The grid over the parent's client area, built for the document (label) or the file, with the
// cover file's pages first; 0 when it cannot be made.
HWND open_thumbnail_view(HWND parent, HINSTANCE instance, DWORD label, const char* file,
                         const char* cover);
void close_thumbnail_view(HWND grid);
// Command 5071, the grid's notices (its WM_COMMAND lParam), and the end at a document's close.
void toggle_thumbnail_mode(LPARAM lp);
void thumbnail_notice(LPARAM lp);
void end_thumbnail_mode();
LRESULT CALLBACK thumbnail_proc(HWND grid, UINT msg, WPARAM wp, LPARAM lp);

} // namespace kestro::viewer

EXPORT LRESULT CALLBACK TNVVIEWPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
