// Dial Fax: the state it keeps for the whole system, and its pieces that work without a window.
#pragma once

#include <kscore.h>
#include <ksjobs.h>

#include <string>

namespace ksdialog {

// Option check boxes and the CONTROL bit each one sets.
struct OptionBox {
    int id;
    WORD bit;
};
inline constexpr OptionBox kOptionBoxes[] = {
    {4040, 0x10}, {4041, 0x20}, {4012, 0x1000}, {4042, 0x4},
    {4044, 0x1},  {115, 0x800}, {4013, 0x2000}, {4008, 0x100},
};
// CONTROL bits that Start keeps from the record.
constexpr WORD kKeptBits = 0xC2C8;

// The new CONTROL word: the kept bits of the old one, 0x2, and the chosen option bits.
inline WORD start_control(WORD old, WORD options) {
    return WORD((old & kKeptBits) | 0x2 | options);
}

// The library's one Dial Fax, shared by every program.
struct DialFaxState {
    HTASK task = 0; // the task whose Dial Fax is open
    HWND dialog = 0;
    FaxJobRecord* record = nullptr;
    int attachments = 0;
    bool driver = false;
    bool output = false;
    bool first_cover = true;
    WORD sch_date = 0, sch_time = 0;
    bool appl_transmit = false;
    char book[80] = {}, book_kept[80] = {}, tag[40] = {};
    char label[80] = {}; // Output to Fax Document
    // A resend's cover settings replace the saved ones only while its dialog is open.
    CoverProfile cover_before{};
    bool restore_cover = false;
};
DialFaxState& dial_state();

// Copies a file; false when either side cannot be opened or the copy is short.
bool copy_file(const std::string& from, const std::string& to);
// TxPath + "TX%05u.MSG" of the job.
std::string message_copy_path(WORD job);
// APPL "Transmit Fax - " completed with what the job carries.
std::string completed_appl(const std::string& appl, WORD files, int attachments);

} // namespace ksdialog
