// The one shared copy of the product's settings, and the descriptions of its records.
#pragma once

#include <kscore.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kscore {

constexpr size_t kProfilePathSize = 80;

struct Store {
    char profile_path[kProfilePathSize]; // WIN.INI [Kestro Pro] KestroIni
    char users_path[96];                 // ksusers.ini beside the product profile
    ProgramProfile program;
    StationProfile station;
    HardwareProfile hardware;
    TransmitProfile transmit;
    ReceiveProfile receive;
    QuickPhonesProfile phones;
    DriverProfile driver;
    CoverProfile cover;
    DatabaseVersionsProfile versions;
    ForwardProfile forward;
    PrinterProfile printer;
};

// The store lives in KSCORE's data, once for every task of the desktop.
Store& store();

// KSCORE's instance, recorded by its start entry.
HINSTANCE instance();

// One key of a record: width 0 is a 16-bit int, else a text field of that many bytes.
struct Field {
    const char* key;
    uint16_t offset;
    uint16_t width;
};

// A record's section and its keys, in the order the setter writes them.
struct RecordDesc {
    const char* section;
    std::span<const Field> fields;
};

extern const RecordDesc kProgramDesc;
extern const RecordDesc kStationDesc; // the [Station] keys only; users hold the rest
extern const RecordDesc kHardwareDesc;
extern const RecordDesc kTransmitDesc;
extern const RecordDesc kReceiveDesc;
extern const RecordDesc kPhonesDesc;
extern const RecordDesc kDriverDesc;
extern const RecordDesc kCoverDesc;
extern const RecordDesc kVersionsDesc;
extern const RecordDesc kForwardDesc;
extern const RecordDesc kPrinterDesc;

// Where GETKSPROFILEITEM reads from: the bytes from the field to the end of its record.
// Empty when the item names nothing (unknown record, offset above the record's last field).
std::span<const uint8_t> item_source(const Store& s, ProfileItemId item);

// Everything up to and including the last '\' or ':' of the product profile path,
// followed by ksusers.ini.
std::string users_path_for(std::string_view profile_path);

// Appends a backslash to a directory that does not end in '\' or ':' (an empty one becomes
// "\"), when the field has room for it.
void terminate_directory(std::span<char> dir);

// Splits WIN.INI [windows] device ("name,driver,port") into the printer record's fields.
void split_printer_device(std::string_view device, PrinterProfile& p);

// Copies text into a fixed field, cut to the field's width minus one.
void copy_text(std::span<char> field, std::string_view text);
std::string_view field_text(std::span<const char> field);

} // namespace kscore
