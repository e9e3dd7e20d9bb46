// DETECT's inner pieces, shared by its sources and its tests.
#pragma once

#include "detect.h"

#include <functional>
#include <string>
#include <vector>

namespace detect {

// Answer parsing of the probe.
int class_list_type(const std::string& answer); // 1, 2 or -1
WORD speed_list_max(const std::string& answer); // the last element of a +FTM/+FRM list
WORD rate_range_max(const std::string& answer); // from the +FDIS=? answer

// UART access of the FIFO test; tests put a recorder in place of the platform's port I/O.
struct UartIo {
    std::function<void(WORD port, WORD value)> out;
    std::function<WORD(WORD port)> in;
};
void set_uart_io(UartIo io);    // empty functions: the platform's _outp/_inp
WORD uart_base(int port_index); // 0 when SYSTEM.INI names no usable base
int16_t test_uart_fifo(int port_index);

// The CAS presence check; tests stand in for the CAS driver.
struct CasCalls {
    std::function<int16_t(HINSTANCE, int16_t)> open; // handle, or 209 when not installed
    std::function<int16_t(int16_t)> installed_state; // -1: installed
    std::function<void(int16_t)> close;
};
void set_cas_calls(CasCalls calls); // empty: no CAS driver
bool cas_installed();

// MODEMS.INF and KESTRO.INI paths; false when WIN.INI names no KESTRO.INI.
bool find_modem_list(HWND owner, std::string& kestro_ini, std::string& modems_inf, bool show);
int16_t identify_modem_model(ModemDetectResult& entry);
// The [Modems] list of MODEMS.INF in order, up to the first missing or empty key.
std::vector<ModemListEntry> modem_list(const std::string& modems_inf);

// The port index (0..3) the probe is at.
int probe_port_index();
// A text of DETECT's string table.
std::string text(UINT id);

HINSTANCE instance();

} // namespace detect
