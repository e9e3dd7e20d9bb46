// Shared between the kernel's source files; not part of any public interface.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::detail {

void set_error(int dos_error);

// A DOS path taken apart without touching the disk: drive (0 = A) and the components below
// the drive root, with "." and ".." applied. Returns 0 or a DOS error.
struct DosPath {
    int drive = 2;
    std::vector<std::string> parts;
};
int parse_dos_path(std::string_view dos, DosPath& out);
std::string dos_string(const DosPath& p); // "C:\A\B", upper case

// Host directory of a drive's root; creates the default tree on first use of C:.
int drive_root(int drive, std::string& root);
// Maps parsed parts onto the host, matching each existing component case-insensitively.
int map_to_host(const DosPath& p, std::string& host, bool for_create,
                struct stat* folder = nullptr);

uint16_t pack_date(const std::tm& t);
uint16_t pack_time(const std::tm& t);
std::tm local_tm(time_t t);

} // namespace kestro::detail
