/*
 * Decides how a page gets into a file of the target type and does the pixel work for it. plan_page
 * compares the wanted view with what the rows already hold and says whether the stored bytes can
 * be copied or the rows must be changed; change_band then carries out the width, inversion and
 * mirroring of that plan, band by band. Quarter and half turns are only noted in the plan, not
 * done here. The name functions work on the text of a path and never touch the disk.
 */
#include "pagewrite.h"

#include "bits.h"
#include "cmdstate.h"

#include <algorithm>
#include <cstring>

namespace kestro::viewer {

namespace {
constexpr int kKsx = 0, kBmp = 2, kDcx = 3, kPcx = 4, kTiff = 5;
}

PagePlan plan_page(const PageSource& p) {
    PagePlan plan;
    const bool fax = p.target_type == kKsx || p.target_type == kDcx || p.target_type == kTiff;
    plan.width = fax ? kFaxWidth : p.width;
    // Rows from the file are as stored; rows from the cache hold what was applied.
    const uint16_t have = p.cached ? p.applied : 0;
    // The exclusive or leaves only what is still to do: a cached page already inverted and still
    // wanted so needs no inversion, and one no longer wanted so is inverted back.
    plan.invert = ((p.wanted ^ have) & PV_REVERSED) != 0;
    plan.mirror = ((p.wanted ^ have) & PV_MIRRORED) != 0;
    const int o = p.wanted & PV_ORIENTATION;
    // KSX notes the orientation in its header, so its pixels stay as they are. PCX and BMP take
    // any turn in the pixels; the other types keep their fixed width and so take only the half
    // turn.
    if (p.target_type == kKsx) {
        plan.header_orientation = (p.wanted & PV_HEADER_ORIENTATION) != 0;
    } else if (p.target_type == kPcx || p.target_type == kBmp) {
        plan.turn = o;
    } else if (o == 2) {
        plan.turn = 2;
    } else if (o != 0) {
        plan.ask_unturned = true;
    }
    if (plan.turn % 2) plan.width = 0; // set by the caller: the turned page's width
    // A TIFF strip carries coding options of its own file: TIFF pages are always coded anew.
    plan.copy_stored = !p.cached && p.source_type == p.target_type && p.target_type != kTiff &&
                       !plan.invert && !plan.mirror && plan.turn == 0 &&
                       (!fax || p.width == kFaxWidth);
    return plan;
}

// Starts from a white row and clears only the black pixels, so the padding stays white. In a row
// of 10, pixel 0 goes to pixel 9, mask 0x40 of byte 1. in and out must not overlap, as out is
// filled first.
void mirror_row(const uint8_t* in, uint8_t* out, unsigned width) {
    std::memset(out, 0xFF, row_bytes(width));
    for (unsigned x = 0; x < width; ++x)
        if (!((in[x / 8] >> (7 - x % 8)) & 1)) {
            const unsigned t = width - 1 - x;
            out[t / 8] = uint8_t(out[t / 8] & ~(0x80 >> (t % 8)));
        }
}

std::vector<uint8_t> change_band(const uint8_t* rows, unsigned count, unsigned src_width,
                                 const PagePlan& plan) {
    // A plan width of 0, as a quarter turn leaves it, keeps the source width.
    const unsigned width = plan.width ? plan.width : src_width;
    const unsigned in_len = row_bytes(src_width), out_len = row_bytes(width);
    std::vector<uint8_t> out(size_t(out_len) * count, 0xFF), tmp(out_len);
    // From 1700 to 1728 pixels, 212 whole bytes are copied, then pixels 1696 to 1699 singly, so
    // that source padding cannot reach the 28 white pixels added.
    const unsigned keep = std::min(src_width, width);
    for (unsigned r = 0; r < count; ++r) {
        const uint8_t* in = rows + size_t(r) * in_len;
        uint8_t* o = out.data() + size_t(r) * out_len;
        std::memcpy(o, in, keep / 8);
        for (unsigned x = keep / 8 * 8; x < keep; ++x)
            if (!((in[x / 8] >> (7 - x % 8)) & 1))
                o[x / 8] = uint8_t(o[x / 8] & ~(0x80 >> (x % 8)));
        if (plan.invert) {
            for (unsigned i = 0; i < out_len; ++i)
                o[i] = uint8_t(~o[i]);
            // The padding behind the last pixel stays white.
            for (unsigned x = width; x < out_len * 8; ++x)
                o[x / 8] = uint8_t(o[x / 8] | (0x80 >> (x % 8)));
        }
        // Mirroring covers the full new width, so a margin added on the right ends up on the left.
        if (plan.mirror) {
            mirror_row(o, tmp.data(), width);
            std::memcpy(o, tmp.data(), out_len);
        }
    }
    return out;
}

std::string save_as_name(const std::string& typed, const std::string& extension,
                         const std::string& dir) {
    std::string name = typed;
    // The dot is looked for behind the last separator only: "C:\A.B\FAX" still gets an extension.
    const size_t base = name.find_last_of("\\:/");
    if (name.find('.', base == std::string::npos ? 0 : base) == std::string::npos)
        name += "." + extension;
    if (name.find_first_of("\\:/") != std::string::npos) return name;
    std::string d = dir;
    // "C:" gets no backslash, which would turn the drive's current directory into its root. An
    // empty dir leaves the bare name.
    if (!d.empty() && d.back() != '\\' && d.back() != ':') d += '\\';
    return d + name;
}

std::string directory_of(const std::string& path) {
    const size_t cut = path.find_last_of("\\:/");
    return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

std::string inplace_name(const std::string& path) {
    return directory_of(path) + "inplace.tmp";
}

// "FAX.KSX" gives "FAX.tnv", but in "A.B\FAX" the dot belongs to the directory, so ".tnv" is
// appended.
std::string thumbnail_name(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t base = path.find_last_of("\\:/");
    if (dot == std::string::npos || (base != std::string::npos && dot < base)) return path + ".tnv";
    return path.substr(0, dot + 1) + "tnv";
}

} // namespace kestro::viewer
