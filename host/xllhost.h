// kestro-xll: the spreadsheet add-in host from a shell. Loads KSEXCEL.XLL for a sheet and runs
// one of its commands; the sheet prints through LibreOffice and poppler onto the current printer.
#pragma once

#include "xlcall.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kestro::host {

// A sheet of a flat XML workbook: its name and the bytes [begin, end) of its table element.
struct SheetSpan {
    std::string name;
    size_t begin = 0, end = 0;
};
std::vector<SheetSpan> sheets_of(const std::string& flat_xml);
// Removes every sheet but the named one; false (and nothing removed) when there is none of that
// name. names: the workbook's sheets, comma separated.
bool keep_only_sheet(std::string& flat_xml, const std::string& name, std::string& names);

// Converts the workbook (host path) to PDF with LibreOffice (its own profile, a time limit) and
// draws poppler's pages at the printer's resolution into a DC of WIN.INI [windows] device;
// only the sheet named sheet_name when it is not empty. Pages printed, or -1 with why.
int print_sheet(const std::string& workbook, const std::string& sheet_name, std::string& why);

// kestro-xll send FILE [--sheet NAME] | menu | remove
int xll_main(int argc, char** argv, std::FILE* out, std::FILE* err);
// One command of kestro-xll in the calling task: send (file a host path), menu or remove.
int xll_command(const std::string& cmd, const std::string& file, const std::string& sheet,
                std::FILE* out, std::FILE* err);

} // namespace kestro::host
