// Loading the store at the library's start, and the setters.
#include "intl.h"
#include "profile_io.h"
#include "store.h"
#include "users.h"

#include <kernel.h>

#include <cstring>

namespace kscore {
namespace {

constexpr size_t kDeviceSize = 300;

// Set by KSCORELIBMAIN before it loads the profile; instance() gives 0 until then.
HINSTANCE g_instance = 0;

const char* profile() {
    return store().profile_path;
}

} // namespace

HINSTANCE instance() {
    return g_instance;
}

} // namespace kscore

using namespace kscore;

// Fills the store in order of dependence: the profile path first, since the record loads read from
// that file, then the program and station records, then the users. The store is reset first, so a
// second call keeps nothing of an earlier load. Returns 0 when the path is too long, and 1
// otherwise.
EXPORT int16_t INITPROFILELIB(void) {
    Store& s = store();
    s = Store{};
    // Read with room to spare, so that a path too long for its 80 bytes is seen as such.
    const std::string path = io::read_win("Kestro Pro", "KestroIni", "", 1024);
    // The 80-byte field holds 79 characters and a terminator. A path of 80 is refused here,
    // because copy_text would cut it and the cut path would name another file.
    if (path.size() >= kProfilePathSize) return 0;
    copy_text(s.profile_path, path);
    copy_text(s.users_path, users_path_for(path));

    io::load_record(kProgramDesc, &s.program, profile());
    // Code elsewhere appends a file name straight to such a directory, as WRITETARNELPORT does
    // with KsPath. The 80 must match the width of these fields.
    for (char* dir : {s.program.KsPath, s.program.TxPath, s.program.RxPath, s.program.DocPath,
                      s.program.VocPath})
        terminate_directory({dir, 80});

    io::load_record(kStationDesc, &s.station, profile());
    // Name is not among the keys of kStationDesc, so it is read by itself. It must be in place
    // before load_users_at_start, which uses it to choose the current user.
    copy_text(s.station.Name, io::read_text(profile(), "Station", "Name", 40));
    load_users_at_start();

    io::load_record(kHardwareDesc, &s.hardware, profile());
    io::load_record(kTransmitDesc, &s.transmit, profile());
    io::load_record(kReceiveDesc, &s.receive, profile());
    io::load_record(kPhonesDesc, &s.phones, profile());
    io::load_record(kDriverDesc, &s.driver, profile());
    io::load_record(kCoverDesc, &s.cover, profile());
    io::load_record(kPrinterDesc, &s.printer, profile());
    // Without a printer in the product profile, the Windows default is taken and saved, so the
    // next start finds it there. The keys are written directly because the shared record already
    // holds the new values, and update_record would find no difference.
    if (s.printer.PrinterDevice[0] == '\0') {
        const std::string device = io::read_win("windows", "device", "", kDeviceSize);
        if (!device.empty()) {
            split_printer_device(device, s.printer);
            io::write_text(profile(), "Printer", "PrinterDevice", s.printer.PrinterDevice);
            io::write_text(profile(), "Printer", "PrinterDriver", s.printer.PrinterDriver);
            io::write_text(profile(), "Printer", "PrinterOutput", s.printer.PrinterOutput);
        }
    }
    io::load_record(kVersionsDesc, &s.versions, profile());
    io::load_record(kForwardDesc, &s.forward, profile());
    return 1;
}

// The sizes count the terminator, so a separator has at most 3 characters and the date pattern at
// most 19.
EXPORT int16_t INITINTERNATIONALLIB(void) {
    intl() = make_intl(io::read_win("Intl", "sDate", "/", 4), io::read_win("Intl", "sTime", ":", 4),
                       io::read_win("Intl", "sShortDate", "mm/dd/yyyy", 20));
    return 0;
}

// The instance is recorded first. A failed profile load ends the start with 0, while the result of
// INITINTERNATIONALLIB is not looked at.
EXPORT int KSCORELIBMAIN(HINSTANCE instance, LPSTR) {
    kscore::g_instance = instance;
    if (!INITPROFILELIB()) return 0;
    INITINTERNATIONALLIB();
    return 1;
}

namespace {

// A null src changes nothing and still gives 1.
template <class R> int16_t set_record(const RecordDesc& d, R& shared, const R* src) {
    if (src) io::update_record(d, &shared, src, profile());
    return 1;
}

} // namespace

EXPORT int16_t SETPROGRAMPROFILE(const ProgramProfile* p) {
    return set_record(kProgramDesc, store().program, p);
}
EXPORT int16_t SETHARDWAREPROFILE(const HardwareProfile* p) {
    return set_record(kHardwareDesc, store().hardware, p);
}
EXPORT int16_t SETTRANSMITPROFILE(const TransmitProfile* p) {
    return set_record(kTransmitDesc, store().transmit, p);
}
EXPORT int16_t SETRECEIVEPROFILE(const ReceiveProfile* p) {
    return set_record(kReceiveDesc, store().receive, p);
}
EXPORT int16_t SETQPHONESPROFILE(const QuickPhonesProfile* p) {
    return set_record(kPhonesDesc, store().phones, p);
}
EXPORT int16_t SETDRIVERPROFILE(const DriverProfile* p) {
    return set_record(kDriverDesc, store().driver, p);
}
EXPORT int16_t SETCOVERPROFILE(const CoverProfile* p) {
    return set_record(kCoverDesc, store().cover, p);
}
EXPORT int16_t SETPRINTERPROFILE(const PrinterProfile* p) {
    return set_record(kPrinterDesc, store().printer, p);
}
EXPORT int16_t SETFORWARDPROFILE(const ForwardProfile* p) {
    return set_record(kForwardDesc, store().forward, p);
}

// The user part goes through WRITEUSERDATA without the new-user flag, so a Name other than the
// current one renames or switches the user. Its result is not used: with an empty Name the station
// keys are still written and the call gives 1.
EXPORT int16_t SETSTATIONPROFILE(const StationProfile* p) {
    if (!p) return 1;
    set_record(kStationDesc, store().station, p);
    WRITEUSERDATA(p, 0);
    return 1;
}
