// Inside KSTWAIN: packed bitmaps, the source manager conversation and the texts.
#pragma once

#include "kstwain.h"
#include "twain.h"
#include "user.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::twain {

// ---- Packed device-independent bitmaps ------------------------------------------------------

struct Rgb {
    uint8_t r, g, b;
};

// A packed bitmap read with bounds checks: a 40-byte (or longer) header with 4-byte colour
// entries, or a 12-byte header with 3-byte entries; 1, 4, 8 or 24 bits a pixel, uncompressed.
struct Dib {
    int width = 0, height = 0, bits = 0;
    size_t header = 0, stride = 0;
    bool top_down = false;
    std::vector<Rgb> table;
    const uint8_t* pixels = nullptr;

    // Row y counted from the top of the picture.
    Rgb pixel(int x, int y) const;
};
bool parse_dib(const uint8_t* data, size_t size, Dib& out);
// Colour entries the header announces (used count, else 2, 16 or 256; none for 24 bits).
size_t colour_entries(size_t header, int bits, uint32_t used);
// Fax rows of 216 bytes, 1 = white: cut at 1728 pixels, white to the right of the image.
std::vector<uint8_t> fax_rows(const Dib& d);

// ---- Texts ----------------------------------------------------------------------------------

std::string text(unsigned id);
HINSTANCE instance();

// ---- The source manager ---------------------------------------------------------------------

struct Link {
    bool manager_open = false;
    bool source_open = false;
    bool transfer_done = false;
    HWND window = 0;
    TW_IDENTITY app{}, source{};
    LONG xres = -1, yres = -1; // 16.16 as the source reports them; -1 refused
};
Link& link();

// Each reports its failure with a box and returns false.
bool open_manager(HWND window);
void close_manager();
bool open_source();
void close_source();
bool enable_source();
void disable_source();
void configure_source();
// Offers a message to the source; true when the source took it.
bool offer_message(MSG& msg);
// The user's choice of a source; true when one was chosen.
bool select_source();
// The error box of a step (its text id), or of the source manager's condition.
void report(unsigned id);
void report_condition();

// Calls through the entry; a test can stand a scripted source in for it.
using DsmEntry = WORD (*)(TW_IDENTITY*, TW_IDENTITY*, DWORD, WORD, WORD, void*);
void set_dsm_entry(DsmEntry entry);
WORD dsm(TW_IDENTITY* dest, DWORD group, WORD data_type, WORD message, void* data);

} // namespace kestro::twain
