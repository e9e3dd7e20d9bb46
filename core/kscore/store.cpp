/*
 * Holds the settings in memory and describes how their records map to profile sections. The field
 * tables turn a struct's members into key, offset and width, so that load_record and update_record
 * can handle a record without knowing its type. A second table maps the numbers in a profile item
 * to places in the store, for reading raw bytes out of it. The helpers at the end keep the fixed
 * text fields terminated and within their widths.
 */
#include "store.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kscore {

// Built on the first call with all bytes of its members zero, so texts read as empty and numbers
// as 0 until INITPROFILELIB fills them. Callers share this one object and change it through the
// reference.
Store& store() {
    static Store s{};
    return s;
}

namespace {

// The member's own name becomes the key in the file, so renaming a member also renames its key,
// and values saved under the old name are no longer found. Width 0 marks the field as a number.
#define INT_FIELD(T, f)                                                                            \
    Field {                                                                                        \
#f, uint16_t(offsetof(T, f)), 0                                                            \
    }
// The width is the member's full size, terminator included. It must be a plain char array: for an
// array of texts, sizeof would cover all of its entries.
#define TEXT_FIELD(T, f)                                                                           \
    Field {                                                                                        \
#f, uint16_t(offsetof(T, f)), uint16_t(sizeof(T::f))                                       \
    }

// The order of the entries is the order in which update_record compares and writes them; the
// offsets make it independent of the struct's own order.
constexpr Field kProgramFields[] = {
    INT_FIELD(ProgramProfile, Control),    TEXT_FIELD(ProgramProfile, Name),
    TEXT_FIELD(ProgramProfile, Program),   TEXT_FIELD(ProgramProfile, Version),
    TEXT_FIELD(ProgramProfile, Copyright), TEXT_FIELD(ProgramProfile, KsPath),
    TEXT_FIELD(ProgramProfile, TxPath),    TEXT_FIELD(ProgramProfile, RxPath),
    TEXT_FIELD(ProgramProfile, DocPath),   TEXT_FIELD(ProgramProfile, VocPath),
};

// Name is left out on purpose of this table's use: INITPROFILELIB reads it separately and
// WRITEUSERDATA writes it, together with the user's other fields.
constexpr Field kStationFields[] = {
    INT_FIELD(StationProfile, Control),        TEXT_FIELD(StationProfile, StationID),
    TEXT_FIELD(StationProfile, AreaCode),      TEXT_FIELD(StationProfile, CountryCode),
    TEXT_FIELD(StationProfile, OutSideLine),   TEXT_FIELD(StationProfile, LongDistance),
    TEXT_FIELD(StationProfile, International), TEXT_FIELD(StationProfile, FaxHeader),
    TEXT_FIELD(StationProfile, AuxHeader),     TEXT_FIELD(StationProfile, StationName),
};

constexpr Field kHardwareFields[] = {
    INT_FIELD(HardwareProfile, Control),    INT_FIELD(HardwareProfile, Port),
    INT_FIELD(HardwareProfile, MaxTxSpeed), INT_FIELD(HardwareProfile, MaxRxSpeed),
    INT_FIELD(HardwareProfile, Parity),     INT_FIELD(HardwareProfile, StopBit),
    INT_FIELD(HardwareProfile, ByteSize),   INT_FIELD(HardwareProfile, Pacing),
    INT_FIELD(HardwareProfile, ModemType),  INT_FIELD(HardwareProfile, VoiceType),
    INT_FIELD(HardwareProfile, UARTModel),  TEXT_FIELD(HardwareProfile, Modem),
};

constexpr Field kTransmitFields[] = {
    INT_FIELD(TransmitProfile, Control),
    INT_FIELD(TransmitProfile, ExtendControl),
    INT_FIELD(TransmitProfile, HoldControl),
    INT_FIELD(TransmitProfile, DialControl),
    INT_FIELD(TransmitProfile, DataControl),
    INT_FIELD(TransmitProfile, FlowControl),
    INT_FIELD(TransmitProfile, SleepControl),
    INT_FIELD(TransmitProfile, PadControl),
    INT_FIELD(TransmitProfile, MaxBlankLines),
    INT_FIELD(TransmitProfile, Paper),
    INT_FIELD(TransmitProfile, Resolution),
    INT_FIELD(TransmitProfile, Speed),
    INT_FIELD(TransmitProfile, MinSpeed),
    INT_FIELD(TransmitProfile, Retry),
    INT_FIELD(TransmitProfile, Interval),
    INT_FIELD(TransmitProfile, Wait),
    INT_FIELD(TransmitProfile, Speaker),
    INT_FIELD(TransmitProfile, Volume),
    INT_FIELD(TransmitProfile, Pause),
    INT_FIELD(TransmitProfile, CustomPad),
    INT_FIELD(TransmitProfile, DataBuffer),
    TEXT_FIELD(TransmitProfile, Prefix),
    TEXT_FIELD(TransmitProfile, InitializeModem),
    TEXT_FIELD(TransmitProfile, HangUpModem),
    TEXT_FIELD(TransmitProfile, HardwareFlowControl),
    TEXT_FIELD(TransmitProfile, SoftwareFlowControl),
    TEXT_FIELD(TransmitProfile, To),
    TEXT_FIELD(TransmitProfile, File),
    TEXT_FIELD(TransmitProfile, Cover),
    TEXT_FIELD(TransmitProfile, Phone),
    TEXT_FIELD(TransmitProfile, Company),
};

constexpr Field kReceiveFields[] = {
    INT_FIELD(ReceiveProfile, Control),
    INT_FIELD(ReceiveProfile, HoldControl),
    INT_FIELD(ReceiveProfile, DataControl),
    INT_FIELD(ReceiveProfile, SleepControl),
    INT_FIELD(ReceiveProfile, FlowControl),
    INT_FIELD(ReceiveProfile, PosProcessControl),
    INT_FIELD(ReceiveProfile, SoundControl),
    INT_FIELD(ReceiveProfile, Speed),
    INT_FIELD(ReceiveProfile, MinSpeed),
    INT_FIELD(ReceiveProfile, Speaker),
    INT_FIELD(ReceiveProfile, Volume),
    INT_FIELD(ReceiveProfile, Rings),
    INT_FIELD(ReceiveProfile, Answer),
    INT_FIELD(ReceiveProfile, DataBuffer),
    TEXT_FIELD(ReceiveProfile, InitializeModem),
    TEXT_FIELD(ReceiveProfile, HangUpModem),
    TEXT_FIELD(ReceiveProfile, HardwareFlowControl),
    TEXT_FIELD(ReceiveProfile, SoftwareFlowControl),
    TEXT_FIELD(ReceiveProfile, WaveFile),
};

// Control, then name, phone and company of each entry in turn.
constexpr auto make_phone_fields() {
    // One Control field and 8 entries of 3 fields make 25. The table is built by hand because the
    // keys do not match the member names and each entry is one 40-byte row of a larger array.
    std::array<Field, 25> f{};
    f[0] = INT_FIELD(QuickPhonesProfile, Control);
    constexpr const char* names[8][3] = {
        {"Q1name", "Q1phone", "Q1company"}, {"Q2name", "Q2phone", "Q2company"},
        {"Q3name", "Q3phone", "Q3company"}, {"Q4name", "Q4phone", "Q4company"},
        {"Q5name", "Q5phone", "Q5company"}, {"Q6name", "Q6phone", "Q6company"},
        {"Q7name", "Q7phone", "Q7company"}, {"Q8name", "Q8phone", "Q8company"},
    };
    // For n = 2 this fills f[7], f[8] and f[9] with Q3name, Q3phone and Q3company, each 80 bytes
    // into its array. The key pointers outlive the function, since they point to string literals.
    for (int n = 0; n < 8; ++n) {
        f[1 + 3 * n] = {names[n][0], uint16_t(offsetof(QuickPhonesProfile, Name) + 40 * n), 40};
        f[2 + 3 * n] = {names[n][1], uint16_t(offsetof(QuickPhonesProfile, Phone) + 40 * n), 40};
        f[3 + 3 * n] = {names[n][2], uint16_t(offsetof(QuickPhonesProfile, Company) + 40 * n), 40};
    }
    return f;
}
constexpr auto kPhonesFields = make_phone_fields();

constexpr Field kDriverFields[] = {
    TEXT_FIELD(DriverProfile, Name),       TEXT_FIELD(DriverProfile, Driver),
    TEXT_FIELD(DriverProfile, Version),    INT_FIELD(DriverProfile, Control),
    INT_FIELD(DriverProfile, PaperSize),   INT_FIELD(DriverProfile, PaperLength),
    INT_FIELD(DriverProfile, Orientation), INT_FIELD(DriverProfile, Resolution),
};

constexpr Field kCoverFields[] = {
    INT_FIELD(CoverProfile, Control),
    TEXT_FIELD(CoverProfile, LogoFile),
    TEXT_FIELD(CoverProfile, MesgFile),
    TEXT_FIELD(CoverProfile, SignatureFile),
};

constexpr Field kVersionsFields[] = {
    TEXT_FIELD(DatabaseVersionsProfile, Jobapi),
    TEXT_FIELD(DatabaseVersionsProfile, Faxdoc),
    TEXT_FIELD(DatabaseVersionsProfile, Ksxdoc),
    TEXT_FIELD(DatabaseVersionsProfile, Overflow),
};

constexpr Field kForwardFields[] = {
    INT_FIELD(ForwardProfile, Control),   INT_FIELD(ForwardProfile, ForwardAfter),
    TEXT_FIELD(ForwardProfile, Name),     TEXT_FIELD(ForwardProfile, Company),
    TEXT_FIELD(ForwardProfile, FaxPhone), TEXT_FIELD(ForwardProfile, LogoFile),
    TEXT_FIELD(ForwardProfile, MesgFile), TEXT_FIELD(ForwardProfile, SignatureFile),
};

constexpr Field kPrinterFields[] = {
    INT_FIELD(PrinterProfile, Control),
    TEXT_FIELD(PrinterProfile, PrinterDriver),
    TEXT_FIELD(PrinterProfile, PrinterDevice),
    TEXT_FIELD(PrinterProfile, PrinterOutput),
};

#undef INT_FIELD
#undef TEXT_FIELD

// Record number -> the record and the highest offset that may be asked for.
struct ItemRecord {
    // Kept as an offset and not as a pointer, so that item_source can apply it to whichever Store
    // it is given.
    size_t store_offset;
    size_t size;
    // Must stay below size, or the length that item_source works out would wrap around.
    uint16_t highest;
};

// The position in this table is the record number, so 0 is program and 9 is forward. Reordering
// the rows would change the meaning of item numbers that callers already use. The printer record
// has no row and cannot be reached by number.
constexpr ItemRecord kItemRecords[10] = {
    {offsetof(Store, program), sizeof(ProgramProfile), 522},
    {offsetof(Store, station), sizeof(StationProfile), 804},
    {offsetof(Store, hardware), sizeof(HardwareProfile), 22},
    {offsetof(Store, transmit), sizeof(TransmitProfile), 762},
    {offsetof(Store, receive), sizeof(ReceiveProfile), 428},
    {offsetof(Store, phones), sizeof(QuickPhonesProfile), 642},
    {offsetof(Store, driver), sizeof(DriverProfile), 58},
    {offsetof(Store, cover), sizeof(CoverProfile), 82},
    {offsetof(Store, versions), sizeof(DatabaseVersionsProfile), 18},
    {offsetof(Store, forward), sizeof(ForwardProfile), 284},
};

} // namespace

// The spans point into the constant tables above, which live as long as the program. The first
// text is the section name in the file, and it need not match the record's name, as with
// "Databases Version" and "ForwardFax".
const RecordDesc kProgramDesc{"Program", kProgramFields};
const RecordDesc kStationDesc{"Station", kStationFields};
const RecordDesc kHardwareDesc{"Hardware", kHardwareFields};
const RecordDesc kTransmitDesc{"Transmit", kTransmitFields};
const RecordDesc kReceiveDesc{"Receive", kReceiveFields};
const RecordDesc kPhonesDesc{"Phones", kPhonesFields};
const RecordDesc kDriverDesc{"Driver", kDriverFields};
const RecordDesc kCoverDesc{"Cover", kCoverFields};
const RecordDesc kVersionsDesc{"Databases Version", kVersionsFields};
const RecordDesc kForwardDesc{"ForwardFax", kForwardFields};
const RecordDesc kPrinterDesc{"Printer", kPrinterFields};

std::span<const uint8_t> item_source(const Store& s, ProfileItemId item) {
    const auto* base = reinterpret_cast<const uint8_t*>(&s);
    // Tested before the item is split, because this one names the path field and not a record with
    // an offset.
    if (item == PROFILE_PATH_ITEM) return {base + offsetof(Store, profile_path), kProfilePathSize};
    // The bits above the low 12 are the record number and the low 12 are the byte offset. Item
    // 0x2004 is record 2, hardware, at offset 4, and yields the bytes from there to the end of
    // that record.
    const unsigned record = item >> 12;
    const unsigned offset = item & 0x0FFF;
    if (record >= std::size(kItemRecords)) return {};
    const ItemRecord& r = kItemRecords[record];
    // The highest offset itself is allowed. An offset between two fields is not caught; the bytes
    // simply start there.
    if (offset > r.highest) return {};
    return {base + r.store_offset + offset, r.size - offset};
}

// "C:\KS\PRO.INI" gives "C:\KS\ksusers.ini" and "C:PRO.INI" gives "C:ksusers.ini". A path with
// neither separator gives the bare file name.
std::string users_path_for(std::string_view profile_path) {
    const size_t cut = profile_path.find_last_of("\\:");
    std::string dir = cut == std::string_view::npos ? std::string()
                                                    : std::string(profile_path.substr(0, cut + 1));
    return dir + "ksusers.ini";
}

void terminate_directory(std::span<char> dir) {
    // strnlen stops at the field's width, so a field without a terminator is not read past its
    // end.
    const size_t len = strnlen(dir.data(), dir.size());
    if (len > 0 && (dir[len - 1] == '\\' || dir[len - 1] == ':')) return;
    // In an 80-byte field a directory of 78 characters still gets its backslash, at index 78 with
    // the zero at 79; one of 79 is left as it is.
    if (len + 1 >= dir.size()) return; // no room for the backslash and the terminator
    dir[len] = '\\';
    dir[len + 1] = '\0';
}

void copy_text(std::span<char> field, std::string_view text) {
    if (field.empty()) return;
    // One byte is held back for the terminator. The rest of the field is then filled with zeros,
    // so nothing of a longer earlier text remains in it. Text and field must not overlap, since
    // the bytes go through memcpy.
    const size_t n = std::min(text.size(), field.size() - 1);
    // An empty view may carry a null pointer, which must not be given to memcpy.
    if (n) std::memcpy(field.data(), text.data(), n);
    std::memset(field.data() + n, 0, field.size() - n);
}

// The view points into the field itself and makes no copy, so it is valid only while the field
// exists and is left unchanged. A field without a terminator gives its full width.
std::string_view field_text(std::span<const char> field) {
    return {field.data(), strnlen(field.data(), field.size())};
}

// "Laser,PSCRIPT,LPT1:" gives device Laser, driver PSCRIPT and output LPT1:. With fewer commas the
// remaining parts stay empty and clear their fields; anything after a third comma is dropped.
void split_printer_device(std::string_view device, PrinterProfile& p) {
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        const size_t comma = device.find(',');
        parts[i] = device.substr(0, comma);
        if (comma == std::string_view::npos) break;
        device.remove_prefix(comma + 1);
    }
    copy_text(p.PrinterDevice, parts[0]);
    copy_text(p.PrinterDriver, parts[1]);
    copy_text(p.PrinterOutput, parts[2]);
}

} // namespace kscore
