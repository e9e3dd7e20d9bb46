// Printer selection's shared pieces: the printer drivers it may load.
#pragma once

#include <gdi.h>
#include <kernel.h>

#include <string>
#include <vector>

namespace ksdialog::printsel {

// A driver name that can only name a module: letters, digits, '_' and '-', up to 8.
bool plain_driver_name(const std::string& name);
// The driver's file in the system directory, "" when the name is not plain or it is missing.
std::string driver_file(const std::string& driver);

// A printer driver loaded for the time of one use.
class Driver {
  public:
    explicit Driver(const std::string& name);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    LPFNDEVMODE mode() const { return mode_; } // nullptr when not a loaded printer driver
    HMODULE module() const { return h_; }

  private:
    HINSTANCE h_ = 0;
    LPFNDEVMODE mode_ = nullptr;
};

// The 168-byte device names block of the three names.
HGLOBAL device_names(const std::string& driver, const std::string& device, const std::string& port);
// A [devices] entry split at its commas, blanks trimmed.
std::vector<std::string> fields(const std::string& entry);

} // namespace ksdialog::printsel
