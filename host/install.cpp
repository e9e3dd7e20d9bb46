#include "install.h"

#include "kernel.h"
#include "kestro/host.h"
#include "kestro/printer.h"
#include "ocr.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace kestro::host {
namespace {

constexpr const char* kProfile = "C:\\KESTRO\\KESTRO.INI";

struct Item {
    const char* section;
    const char* key;
    const char* value;
};

// COM1 is the desktop's virtual Class 1 modem unless the host settings name another device.
constexpr Item kDefaults[] = {
    {"Program", "Name", "Kestro Pro"},
    {"Program", "Program", "Kestro Professional"},
    {"Program", "Version", "3.0"},
    {"Program", "KsPath", "C:\\KESTRO\\"},
    {"Program", "TxPath", "C:\\KESTRO\\TX\\"},
    {"Program", "RxPath", "C:\\KESTRO\\RX\\"},
    {"Program", "DocPath", "C:\\KESTRO\\DOC\\"},
    {"Program", "VocPath", "C:\\KESTRO\\VOC\\"},
    {"Station", "StationID", "Kestro Pro"},
    {"Hardware", "Port", "1"},
    {"Hardware", "ModemType", "1"},
    {"Hardware", "Modem", "Virtual Class 1 fax modem"},
    {"Transmit", "Wait", "60"}, // seconds for the far end's carrier after dialling
    // The receive program answers fax calls at the first ring, starts with the desktop and
    // tells the user of a new fax in its notice box (visual notice 0x4, pop-up 0x2000).
    {"Receive", "Answer", "2"},
    {"Receive", "Rings", "1"},
    {"Receive", "Control", "2"},
    {"Receive", "PosProcessControl", "8196"},
    {"Driver", "Name", "Kestro Pro Driver"},
    {"Driver", "Driver", "KSPRO"},
    {"Databases Version", "Jobapi", "769"},
    {"Databases Version", "Faxdoc", "768"},
    {"Databases Version", "Ksxdoc", "768"},
};

bool make_dos_dir(const char* dos) {
    std::string host;
    if (kestro::dos_to_host(dos, host, true) != 0) return false;
    std::error_code ec;
    std::filesystem::create_directories(host, ec);
    return !ec;
}

bool exists(const char* dos) {
    std::string host;
    return kestro::dos_to_host(dos, host) == 0;
}

constexpr const char* kOcrDir = "C:\\KESTRO\\OCR\\";
constexpr const char* kOcrSettings = "C:\\KESTRO\\OCR\\KSOCR.INI";

// The OCR settings file with the engine's formats and installed languages, and the spelling
// flags of the OCR program's directory.
bool prepare_ocr() {
    bool ok = make_dos_dir("C:\\KESTRO\\OCR");
    char value[144];
    if (GetProfileString("Kestro Pro", "KsOCRIni", "", value, sizeof value) == 0)
        ok = WriteProfileString("Kestro Pro", "KsOCRIni", kOcrSettings) && ok;
    if (!exists(kOcrSettings)) {
        const char* formats[][2] = {{"Text001", "TXT ASCII"},
                                    {"Text002", "HTM HTML"},
                                    {"Text003", "PDF PDF"},
                                    {"Text004", "TSV TSV"}};
        for (auto& f : formats)
            ok = WritePrivateProfileString("TextFormat", f[0], f[1], kOcrSettings) && ok;
        ok = WritePrivateProfileString("Options", "FormatIdx", "0", kOcrSettings) && ok;
        int n = 0;
        for (const std::string& lang : kestro::ocr::installed_languages()) {
            const std::string key = "Lang" + std::to_string(++n);
            ok = WritePrivateProfileString("Languages", key.c_str(), lang.c_str(), kOcrSettings) &&
                 ok;
        }
    }
    if (GetProfileString("OMNIPAGE", "OP30", "", value, sizeof value) == 0) {
        ok = WriteProfileString("OMNIPAGE", "OP30", kOcrDir) && ok;
        std::string host;
        if (kestro::dos_to_host(std::string(kOcrDir) + "OPSPELL.SET", host, true) == 0 &&
            !std::filesystem::exists(host)) {
            std::ofstream f(host, std::ios::binary);
            f.put(char(0x27));
            ok = bool(f) && ok;
        }
    }
    return ok;
}

// The fax printer on the profile's port, as Modem Setup enters it.
bool install_fax_printer() {
    constexpr const char* device = "Kestro Pro Driver";
    const int port = GetPrivateProfileInt("Hardware", "Port", 1, kProfile);
    const std::string where =
        port == 5 ? "CAS" : "COM" + std::to_string(port < 1 || port > 4 ? 1 : port);
    return WriteProfileString("PrinterPorts", device, ("KSPRO," + where + ",15,45").c_str()) &&
           WriteProfileString("devices", device, ("KSPRO," + where).c_str());
}

} // namespace

bool home_writable(std::string& reason) {
    const std::string home = kestro::home();
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    if (!ec && ::access(home.c_str(), W_OK | X_OK) == 0) return true;
    reason = home + " cannot be written (" + (ec ? ec.message() : std::strerror(errno)) + ")";
    return false;
}

bool prepare_installation() {
    bool ok = true;
    char dir[144];
    for (auto get : {GetWindowsDirectory, GetSystemDirectory}) {
        UINT n = get(dir, sizeof dir);
        ok = n > 0 && n < sizeof dir && make_dos_dir(dir) && ok;
    }
    for (const char* d :
         {"C:\\KESTRO", "C:\\KESTRO\\TX", "C:\\KESTRO\\RX", "C:\\KESTRO\\DOC", "C:\\KESTRO\\VOC"})
        ok = make_dos_dir(d) && ok;

    char value[144];
    if (GetProfileString("Kestro Pro", "KestroIni", "", value, sizeof value) == 0)
        ok = WriteProfileString("Kestro Pro", "KestroIni", kProfile) && ok;

    if (!exists(kProfile)) {
        for (const Item& i : kDefaults)
            ok = WritePrivateProfileString(i.section, i.key, i.value, kProfile) && ok;
        // Receive Setup's "load when Windows starts", as its Control bit above says.
        GetProfileString("windows", "load", "", value, sizeof value);
        if (!std::strstr(value, "KSRECVER.EXE")) {
            std::string load = value;
            load += std::string(load.empty() ? "" : " ") + "C:\\KESTRO\\KSRECVER.EXE";
            ok = WriteProfileString("windows", "load", load.c_str()) && ok;
        }
        ok = install_fax_printer() && ok;
    }
    ok = prepare_ocr() && ok;
    // The printers: the PDF printer and the CUPS queues of the host settings.
    kestro::gdi::install_printers();
    return ok;
}

} // namespace kestro::host
