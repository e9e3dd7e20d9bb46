// The texts of the About box, apart from the dialog.
#pragma once

#include <win16.h>

#include <string>

namespace ksdialog::about {

// Program file of an AboutProgramIndex ("" for 0 and unknown indexes).
const char* program_file(WORD index);
// Drive number of a program directory: 1 for A ... when it starts with a letter and a colon,
// else 0 (the current drive).
int drive_of(const std::string& path);
// "%luKB" of free memory bytes (1024 to the KB).
std::string memory_text(DWORD bytes);
// "%luKB in drive %c" of free disk bytes (1000 to the KB); the letter is drive + 64.
std::string disk_text(DWORD bytes, int drive);
// Free bytes of the drive (0 = current) as the product of clusters, sectors and bytes; 0 when
// the drive cannot be asked, at most 0xFFFFFFFF.
DWORD disk_free(int drive);

} // namespace ksdialog::about
