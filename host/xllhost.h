// kestro-xll: the spreadsheet add-in host from a shell. Loads KSEXCEL.XLL for a sheet and runs
// one of its commands; the sheet prints through LibreOffice and poppler onto the current printer.
#pragma once

#include "xlcall.h"

#include <cstdio>
#include <string>

namespace kestro::host {

// Converts the sheet (host path) to PDF with LibreOffice (its own profile, a time limit) and
// draws poppler's pages at the printer's resolution into a DC of WIN.INI [windows] device.
// Pages printed, or -1 with why.
int print_sheet(const std::string& sheet, std::string& why);

// kestro-xll send FILE [--sheet NAME] | menu | remove
int xll_main(int argc, char** argv, std::FILE* out, std::FILE* err);

} // namespace kestro::host
