// Damaged document rows must give errors (or the assertion box), never a crash.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "internal.h"
#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "kscore.h"
#include "task.h"

using namespace kestro::docdb;

namespace {

kestro::test::TempHome* g_home;
std::string g_table;
std::vector<char> g_template;
std::vector<DWORD> g_labels;

std::vector<char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), long(bytes.size()));
}

// Runs once per process and builds three committed documents of three pages. Their table file
// becomes the template that each input damages, and the message box hook answers 1 so that no box
// waits for a user.
void set_up() {
    g_home = new kestro::test::TempHome;
    kestro::dos::make_dir("C:\\DOC");
    KSCORELIBMAIN(1, nullptr);
    ProgramProfile p{};
    GETPROGRAMPROFILE(&p);
    copy_text(p.DocPath, sizeof p.DocPath, "C:\\DOC\\");
    SETPROGRAMPROFILE(&p);
    kestro::ksdata::set_message_box_hook([](HWND, const char*, const char*, UINT) { return 1; });
    image_ops().page_count = [](const std::string&, int16_t) { return 3; };
    image_ops().make_thumbnail = [](const std::string&, const std::string&, int16_t) {
        return int16_t(0);
    };
    KSDOCDBLIBMAIN(1, nullptr);
    for (int i = 0; i < 3; ++i) {
        FaxDocRecord r{};
        r.wType = 3;
        char path[81];
        CREATEFAXDOC(&r, path, 0);
        r.wPages = 3;
        // The braces replace the whole tag, so the label that CREATEFAXDOC put there is passed
        // back in.
        r.DocTags[0] = {1, 3, r.DocTags[0].dwLabel};
        VALIDATEFAXDOC(&r, 0);
        g_labels.push_back(r.FaxLabel);
    }
    kestro::dos_to_host("C:\\DOC\\FAXDOC.DBF", g_table);
    g_template = read_file(g_table);
}

} // namespace

// The first two bytes of the input choose an offset and the rest overwrite the table from there.
// Shorter input has no offset and is dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_home) set_up();
    if (size < 2) return 0;
    std::vector<char> bytes = g_template;
    // A DBF file stores its header length at bytes 8 and 9, low byte first. The casts to unsigned
    // stop sign extension from spoiling the sum.
    const size_t header = size_t(uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8);
    const size_t area = bytes.size() - header;
    // Damage starts behind the header, so field definitions stay intact. Bytes 05 01 give 0x0105 =
    // 261, taken modulo the size of the row area.
    size_t at = header + (size_t(data[0] | data[1] << 8) % area);
    for (size_t i = 2; i < size && at < bytes.size(); ++i, ++at)
        bytes[at] = char(data[i]);
    write_file(g_table, bytes);

    // Drops what the previous input left in the cache, so that the lookups below have to read the
    // damaged table.
    reset_shared();
    shared().loaded = true;
    try {
        FaxDocRecord r{};
        for (DWORD label : g_labels) {
            GETFAXDOC(label, &r, 0);
            // Pages 0 and 4 lie just outside the valid range 1 to 3.
            for (int16_t page = 0; page <= 4; ++page) {
                int16_t in_file = 0, type = 0;
                char path[81];
                GETFAXPAGEFILE(label, page, &in_file, &type, path, 0);
            }
            GETFAXDOCTAG(label, 0, nullptr, nullptr, nullptr, nullptr, 0);
        }
        ENUMFAXDOCS([](void*, int16_t, LPARAM, LONG) -> int16_t { return 0; }, 0, 0);
        SETFAXNAME(g_labels[0], "fuzz", 0);
        GETFAXDOCEXT(&r, 2, "LabelStr+", 0);
    } catch (const kestro::task::Killed&) {
        // the assertion box ended the task: a damaged doc tag was found
    }
    // Puts the intact table back, so one input's damage does not carry over into the next.
    write_file(g_table, g_template);
    return 0;
}
