// What writing one page takes (copy the stored bytes, or decode, change and encode it), the
// change of a band of rows on its way, and the names Save As and Save use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::viewer {

constexpr unsigned kFaxWidth = 1728;

struct PageSource {
    int source_type = 0, target_type = 0; // FaxFileType
    unsigned width = 0;
    bool cached = false;              // the rows come from the page cache
    uint16_t wanted = 0, applied = 0; // PageViewFlags
};

struct PagePlan {
    bool copy_stored = false;
    unsigned width = 0; // of the written page
    bool invert = false, mirror = false;
    int turn = 0;                    // quarter turns counter-clockwise to write the pixels with
    bool ask_unturned = false;       // a quarter turn that the format cannot hold: ask first
    bool header_orientation = false; // KSX: the orientation goes into the page kind bits
};

PagePlan plan_page(const PageSource& p);

// Rows of src_width pixels (row_bytes) into rows of the plan's width (row_bytes), widened with
// white or clipped, then inverted and mirrored as planned. Also used for the rows of a cache.
std::vector<uint8_t> change_band(const uint8_t* rows, unsigned count, unsigned src_width,
                                 const PagePlan& plan);

// Mirrors one row of width pixels left to right.
void mirror_row(const uint8_t* in, uint8_t* out, unsigned width);

// The Save As dialog's name: a name without a dot takes the pattern's extension; a name with
// a drive or a directory is used as it is, any other goes into dir.
std::string save_as_name(const std::string& typed, const std::string& extension,
                         const std::string& dir);
// "inplace.tmp" beside path, and the thumbnail file's name of path.
std::string inplace_name(const std::string& path);
std::string thumbnail_name(const std::string& path);
// The directory part of a path, with its last backslash or colon.
std::string directory_of(const std::string& path);

} // namespace kestro::viewer
