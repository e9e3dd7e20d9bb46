// Texts of the fax call results and the other strings of KSJOBS.
#include <cstring>

#include "internal.h"

namespace kestro::jobs {
namespace {
// A result code becomes text in two steps: string_of picks a code table by the high byte and finds
// a string id there, then string_text finds the text of that id. GETSENDFAXERRORSTRING runs both
// steps and copies the text to the caller's buffer, and GETRECVFAXERRORSTRING passes its work on
// to it. Code that already knows an id, such as the DDE warnings, calls string_text directly. The
// tables are constant and no state is kept, so calls may come in any order.
struct CodeText {
    // The full result word in kModem, kCover and kCas, but the low byte alone in kDos, because
    // string_of strips the high byte before that lookup.
    WORD code;
    UINT id;
};

// The texts are string literals, so the pointers string_text hands out stay valid for as long as
// the module is loaded and must not be freed.
struct StringEntry {
    UINT id;
    const char* text;
};

// Ids do not run in step with the codes: 0x811C has 9026, 0x811D has 9028 and 0x8120 has 9027, so
// an id has to be looked up and cannot be computed from the code. Each code here needs the high
// byte 0x81, or string_of would not search this table for it. Codes in the gaps, such as 0x8103,
// get the general text.
constexpr CodeText kModem[] = {
    {0x8101, 9001}, {0x8102, 9002}, {0x8105, 9003}, {0x8106, 9064}, {0x8107, 9065}, {0x8108, 9066},
    {0x8109, 9007}, {0x810A, 9008}, {0x810B, 9009}, {0x810C, 9010}, {0x810D, 9011}, {0x810E, 9012},
    {0x810F, 9013}, {0x8110, 9014}, {0x8111, 9015}, {0x8112, 9016}, {0x8113, 9017}, {0x8114, 9018},
    {0x8115, 9019}, {0x8116, 9020}, {0x8117, 9021}, {0x8118, 9022}, {0x8119, 9023}, {0x811A, 9024},
    {0x811B, 9025}, {0x811C, 9026}, {0x811D, 9028}, {0x811E, 9029}, {0x811F, 9030}, {0x8120, 9027},
    {0x8121, 9031}, {0x8122, 9032}, {0x8123, 9033}, {0x8124, 9034}, {0x8125, 9035}, {0x8126, 9036},
    {0x8127, 9068}, {0x8128, 9069}, {0x8129, 9070}, {0x8164, 9037}, {0x8165, 9038}, {0x8166, 9039},
    {0x8167, 9040}, {0x8168, 9041}, {0x8179, 9067}, {0x817A, 9043}, {0x817B, 9044}, {0x817C, 9071},
};

// 0x8302 shares id 9032 with 0x8122 of kModem, so a change to that text shows up for both codes.
// The rows jump from 0x8309 to 0x8314; a code between them has no text of its own.
constexpr CodeText kCover[] = {
    {0x8301, 9045}, {0x8302, 9032}, {0x8303, 9047}, {0x8304, 9048}, {0x8305, 9049}, {0x8306, 9050},
    {0x8307, 9051}, {0x8308, 9052}, {0x8309, 9053}, {0x8314, 9054}, {0x8315, 9055}, {0x8316, 9056},
    {0x8317, 9057}, {0x8318, 9058}, {0x8319, 9059}, {0x831A, 9060}, {0x831B, 9061}, {0x831C, 9062},
};

// Three high bytes share this table, which works because lookup compares the whole word: 0x8B01,
// 0x8D01 and 0x8E01 have the same low byte but lead to 9201, 9223 and 9250.
constexpr CodeText kCas[] = {
    {0x8B00, 9200}, {0x8B01, 9201}, {0x8B02, 9202}, {0x8B03, 9203}, {0x8B04, 9204}, {0x8B07, 9205},
    {0x8B08, 9206}, {0x8B09, 9207}, {0x8B0A, 9208}, {0x8B0B, 9209}, {0x8B0C, 9210}, {0x8B80, 9211},
    {0x8B81, 9212}, {0x8B82, 9213}, {0x8B83, 9214}, {0x8B84, 9215}, {0x8B85, 9216}, {0x8B86, 9217},
    {0x8B87, 9218}, {0x8B88, 9219}, {0x8B89, 9220}, {0x8B8A, 9221}, {0x8B8B, 9222}, {0x8D01, 9223},
    {0x8D02, 9224}, {0x8D03, 9225}, {0x8D04, 9226}, {0x8D05, 9227}, {0x8D06, 9228}, {0x8D07, 9229},
    {0x8D08, 9230}, {0x8D09, 9231}, {0x8D0A, 9232}, {0x8D0B, 9233}, {0x8D0D, 9234}, {0x8D0E, 9235},
    {0x8D11, 9236}, {0x8D15, 9237}, {0x8D1F, 9238}, {0x8D5C, 9239}, {0x8D5D, 9240}, {0x8D5E, 9241},
    {0x8D5F, 9242}, {0x8D63, 9243}, {0x8D64, 9244}, {0x8E01, 9250}, {0x8E02, 9251}, {0x8E03, 9252},
    {0x8E04, 9253},
};

// DOS error numbers in hexadecimal, without the high byte of the result they arrive in. 0x8A02 and
// 0x8C02 both end at 0x0002 and so at 9301, file not found. Numbers with no row, such as 0x000E,
// get the general text.
constexpr CodeText kDos[] = {
    {0x0001, 9300}, {0x0002, 9301}, {0x0003, 9302}, {0x0004, 9303}, {0x0005, 9304}, {0x0006, 9305},
    {0x0007, 9306}, {0x0008, 9307}, {0x0009, 9308}, {0x000A, 9309}, {0x000B, 9310}, {0x000C, 9311},
    {0x000D, 9312}, {0x000F, 9313}, {0x0010, 9314}, {0x0011, 9315}, {0x0012, 9316}, {0x0013, 9317},
    {0x0014, 9318}, {0x0015, 9319}, {0x0016, 9320}, {0x0017, 9321}, {0x0018, 9322}, {0x0019, 9323},
    {0x001A, 9324}, {0x001B, 9325}, {0x001C, 9326}, {0x001D, 9327}, {0x001E, 9328}, {0x001F, 9329},
    {0x0020, 9330}, {0x0021, 9331}, {0x0022, 9332}, {0x0023, 9333}, {0x0024, 9334}, {0x0025, 9335},
    {0x0026, 9336}, {0x0027, 9337}, {0x0032, 9338}, {0x0033, 9339}, {0x0034, 9340}, {0x0035, 9341},
    {0x0036, 9342}, {0x0037, 9343}, {0x0038, 9344}, {0x0039, 9345}, {0x003A, 9346}, {0x003B, 9347},
    {0x003C, 9348}, {0x003D, 9349}, {0x003E, 9350}, {0x003F, 9351}, {0x0040, 9352}, {0x0041, 9353},
    {0x0042, 9354}, {0x0043, 9355}, {0x0044, 9356}, {0x0045, 9357}, {0x0046, 9358}, {0x0047, 9359},
    {0x0048, 9360}, {0x0050, 9361}, {0x0051, 9362}, {0x0052, 9363}, {0x0053, 9364}, {0x0054, 9365},
    {0x0055, 9366}, {0x0056, 9367}, {0x0057, 9368}, {0x0058, 9369}, {0x005A, 9370},
};

// An id added to a code table needs a row here too, or the caller receives an empty text instead
// of a message. Ids must stay unique, since the search stops at the first match. 9000 and 9063 are
// returned by string_of itself and appear in no code table. 9450 to 9455 and 9500 are not reached
// through a result code either: the DDE pokes and FAXBACK ask for them by number.
constexpr StringEntry kStrings[] = {
    {9000, "OK"},
    {9001, "Invalid port number"},
    {9002, "Build communication DCB"},
    {9003, "Get device status"},
    {9007, "Write comm device"},
    {9008, "Send fax command"},
    {9009, "Get fax response"},
    {9010, "Response buffer overflow"},
    {9011, "Get hardware profile"},
    {9012, "Fax state timeout"},
    {9013, "Set 19200 bps"},
    {9014, "Modem responsed error"},
    {9015, "Phone is busy"},
    {9016, "No carrier"},
    {9017, "No dial tone"},
    {9018, "Transmitting last buffer"},
    {9019, "Opening fax file"},
    {9020, "Unexpected open device"},
    {9021, "Out of memory: transmit queue."},
    {9022, "Out of memory: receive queue."},
    {9023, "Cannot create a procedure instance."},
    {9024, "No Windows' timers are available."},
    {9025, "Cannot seek fax file."},
    {9026, "Cannot read fax file."},
    {9027, "Bad transmission at the end of page"},
    {9028, "Cannot write to fax file."},
    {9029, "Cannot create receive fax file."},
    {9030, "Cannot set COM port to 2400 bps."},
    {9031, "Out of memory: Fax header buffer."},
    {9032, "Cannot obtain device context."},
    {9033, "Cannot create device context."},
    {9034, "Cannot obtain the fax header font."},
    {9035, "Insufficient memory to create fax header band bitmap."},
    {9036, "Cannot build the band bitmap."},
    {9037, "User aborted"},
    {9038, "No answer"},
    {9039, "Fax negotiation (phase B) error"},
    {9040, "Fax data transmission (phase C) error"},
    {9041, "Fax end-of-page negotiation (phase D) error"},
    {9043, "No response from modem"},
    {9044, "Fax error"},
    {9045, "Cannot create cover page font"},
    {9047, "Cannot create cover page"},
    {9048, "Cannot create cover page image"},
    {9049, "Cannot write to cover page image file"},
    {9050, "Cannot create cover page image file"},
    {9051, "Cannot open message file"},
    {9052, "Cannot seek message file"},
    {9053, "Cannot read message file"},
    {9054, "Cannot open logo file"},
    {9055, "Cannot seek logo file"},
    {9056, "Cannot read logo file"},
    {9057, "Out of memory: creating logo context"},
    {9058, "Out of memory: reading logo"},
    {9059, "Out of memory: creating logo image"},
    {9060, "Invalid logo file format"},
    {9061, "Cannot create logo palette"},
    {9062, "Cannot select logo palette"},
    {9063, "Error"},
    {9064, "Set device state"},
    {9065, "Cannot open COM port device"},
    {9066, "Cannot read COM port device"},
    {9067, "Modem does not exist"},
    {9068, "Invalid phone number"},
    {9069, "Cannot load fax driver"},
    {9070, "Low negotiation speed"},
    {9071, "Incorrect modem type"},
    {9100, "Cannot rewind phone file"},
    {9102, "Cannot write phone file header"},
    {9103, "Cannot open phone file"},
    {9104, "Cannot seek phone file"},
    {9105, "Cannot create phone file"},
    {9106, "Cannot write phone record"},
    {9200, "CAS error: multiplex handler failure"},
    {9201, "CAS error: unknown command"},
    {9202, "CAS error: event not found"},
    {9203, "CAS error: attempted to find next before find first"},
    {9204, "CAS error: no more events"},
    {9205, "CAS error: invalid queue type"},
    {9206, "CAS error: bad control file"},
    {9207, "CAS error: communication board is busy"},
    {9208, "CAS error: invalid command parameter"},
    {9209, "CAS error: Cannot uninstall Resident Manager"},
    {9210, "CAS error: file already exists"},
    {9211, "CAS error: unknown task type"},
    {9212, "CAS error: bad phone number"},
    {9213, "CAS error: bad PCX file header"},
    {9214, "CAS error: unexpected EOF"},
    {9215, "CAS error: unexpected disconnect"},
    {9216, "CAS error: exceeded max dialing retries"},
    {9217, "CAS error: no files specified for send event"},
    {9218, "CAS error: communication board timeout"},
    {9219, "CAS error: received more than 1023 pages of data"},
    {9220, "CAS error: manual connect posted too long ago"},
    {9221, "CAS error: hardware command set error"},
    {9222, "CAS error: bad nonstandard format header file"},
    {9223, "Remote unit not Group 3 Compatible"},
    {9224, "Remote unit did not send its capabilities"},
    {9225, "Remote unit requested disconnect"},
    {9226, "Remote unit is not capable of file transfers"},
    {9227, "Exceeded retrain or fax resend limit"},
    {9228, "Line noise or mismatch bit rate"},
    {9229, "Remote unit disconnected after receiving data"},
    {9230, "No response from remote unit after sending data"},
    {9231, "Capabilitites of remote unit are not compatible"},
    {9232, "No dial tone"},
    {9233, "Invalid response from remote unit after sending data"},
    {9234, "Phone line dead or remote unit disconnected"},
    {9235, "Timeout while waiting for secondary dial tone"},
    {9236, "Invalid command from remote after receiving data"},
    {9237, "Tried to receive from incompatible hardware"},
    {9238, "Unexpected end of file while receiving"},
    {9239, "Received data overflowed input buffer"},
    {9240, "Remote hardware unexpectedly stopped sending data"},
    {9241, "Remote hardware did not send any data"},
    {9242, "Remote hardware took too long to send fax scan line"},
    {9243, "Can not get through to remote unit"},
    {9244, "User canceled event"},
    {9250, "Cannot allocate DOS memory"},
    {9251, "CAS Resident Manager is not installed"},
    {9252, "Cannot call CAS Resident Manager"},
    {9253, "Cannot retrieve CAS log"},
    {9300, "DOS error: invalid function"},
    {9301, "DOS error: file not found"},
    {9302, "DOS error: path not found"},
    {9303, "DOS error: too many opened files"},
    {9304, "DOS error: access denied"},
    {9305, "DOS error: invalid handle"},
    {9306, "DOS error: arena trashed"},
    {9307, "DOS error: not enough memory"},
    {9308, "DOS error: invalid block"},
    {9309, "DOS error: bad environment"},
    {9310, "DOS error: bad format"},
    {9311, "DOS error: invalid access"},
    {9312, "DOS error: invalid data"},
    {9313, "DOS error: invalid drive"},
    {9314, "DOS error: current directory"},
    {9315, "DOS error: not the same device"},
    {9316, "DOS error: no more files"},
    {9317, "DOS error: write protect"},
    {9318, "DOS error: bad unit"},
    {9319, "DOS error: not ready"},
    {9320, "DOS error: bad command"},
    {9321, "DOS error: CRC"},
    {9322, "DOS error: bad length"},
    {9323, "DOS error: seek"},
    {9324, "DOS error: not DOS disk"},
    {9325, "DOS error: sector not found"},
    {9326, "DOS error: out of paper"},
    {9327, "DOS error: write fault"},
    {9328, "DOS error: read fault"},
    {9329, "DOS error: general failure"},
    {9330, "DOS error: sharing violation"},
    {9331, "DOS error: lock violation"},
    {9332, "DOS error: wrong disk"},
    {9333, "DOS error: FCB unavailable"},
    {9334, "DOS error: sharing buffer exceeded"},
    {9335, "DOS error: code page mismatched"},
    {9336, "DOS error: handle EOF"},
    {9337, "DOS error: handle disk full"},
    {9338, "DOS error: not supported"},
    {9339, "DOS error: rem not list"},
    {9340, "DOS error: duplicate name"},
    {9341, "DOS error: bad network path"},
    {9342, "DOS error: network is busy"},
    {9343, "DOS error: device not exist"},
    {9344, "DOS error: too many commands"},
    {9345, "DOS error: adaptor hardware error"},
    {9346, "DOS error: bad network response"},
    {9347, "DOS error: unexpected network error"},
    {9348, "DOS error: bad rem adaptor"},
    {9349, "DOS error: print queue is full"},
    {9350, "DOS error: no spool space"},
    {9351, "DOS error: print cancelled"},
    {9352, "DOS error: network name deleted"},
    {9353, "DOS error: network access denied"},
    {9354, "DOS error: bad device type"},
    {9355, "DOS error: bad network name"},
    {9356, "DOS error: too many names"},
    {9357, "DOS error: too many sessions"},
    {9358, "DOS error: sharing paused"},
    {9359, "DOS error: request not accepted"},
    {9360, "DOS error: redirection paused"},
    {9361, "DOS error: file exists"},
    {9362, "DOS error: duplicate FCB"},
    {9363, "DOS error: cannot make"},
    {9364, "DOS error: fail I24"},
    {9365, "DOS error: out of structures"},
    {9366, "DOS error: already assigned"},
    {9367, "DOS error: invalid password"},
    {9368, "DOS error: invalid parameters"},
    {9369, "DOS error: network write fault"},
    {9370, "DOS error: system not loaded"},
    {9401, "Phone Book"},
    {9420, "FACSIMILE COVER PAGE"},
    {9421, "Date:"},
    {9422, "Time:"},
    {9423, "Page:"},
    {9424, "Pages:"},
    {9425, "To:"},
    {9426, "From:"},
    {9427, "Company:"},
    {9428, "Title:"},
    {9429, "Address:"},
    {9430, "Fax #:"},
    {9431, "Voice #:"},
    {9432, "Message:"},
    {9450, "There is no recipient list for DDE requests."},
    {9451, "The DDE request names no recipient."},
    {9452, "The DDE request is not in the form (\"value\", ...):"},
    {9453, "The resolution must be FINE or NORMAL."},
    {9454, "The date must be month/day/year."},
    {9455, "The time must be hours:minutes:seconds."},
    {9500, "Receive Manager"},
};

// Taking the array by reference lets the compiler deduce N, so each table is walked to its own end
// without a separate count or an end marker. Rows are tried in order, so they need no sorting, and
// the first of two equal codes would win.
template <size_t N> UINT lookup(const CodeText (&list)[N], WORD code) {
    for (const CodeText& c : list)
        if (c.code == code) return c.id;
    // A code from a known group but without a row still gets a text, the plain "Error" of 9063.
    return 9063;
}

// The high byte names the group and with it the table. For 0x8B81 it is 0x8B, so kCas is searched
// and gives 9212, "CAS error: bad phone number".
UINT string_of(WORD code) {
    // Codes without a high byte are settled before the switch: 0 is success and would otherwise
    // fall to the default and read "Error". 1 to 255 are not taken as DOS errors, so 0x0002 gives
    // "Error" while 0x8A02 gives "DOS error: file not found".
    if (code < 256) return code == 0 ? 9000 : 9063;
    switch (code >> 8) {
    case 0x81:
        return lookup(kModem, code);
    case 0x83:
        return lookup(kCover, code);
    case 0x8B:
    case 0x8D:
    case 0x8E:
        return lookup(kCas, code);
    case 0x8A:
    case 0x8C:
        // kDos holds bare numbers, so the high byte has to go first: 0x8A05 becomes 0x0005 and
        // finds 9304, access denied. Unmasked, it would match no row.
        return lookup(kDos, WORD(code & 0xFF));
    // High bytes with no table end here, for example 0x82 in 0x8201.
    default:
        return 9063;
    }
}

} // namespace

// The result is not null for any id: an unknown one gives an empty text, so callers can build a
// std::string from it or copy it without a check. The search is linear over the whole table, in
// whatever order the rows stand.
const char* string_text(UINT id) {
    for (const StringEntry& s : kStrings)
        if (s.id == id) return s.text;
    return "";
}

} // namespace kestro::jobs

using namespace kestro::jobs;

// Returns the length of the text without its terminator, so code 0 writes "OK" and returns 2. A
// null buffer gives 0 and nothing is looked up. An unknown code is not reported as a failure: it
// writes "Error" and returns 5.
EXPORT int16_t GETSENDFAXERRORSTRING(WORD code, LPSTR buffer) {
    if (!buffer) return 0;
    // The function is given no buffer size and passes 300 as the limit, so every caller has to
    // provide that much room.
    copy_text(buffer, 300, string_text(string_of(code)));
    return int16_t(std::strlen(buffer));
}

// Send and receive results share one set of codes, so a group added to string_of serves both
// calls. The null check and the need for 300 bytes apply here as well.
EXPORT int16_t GETRECVFAXERRORSTRING(WORD code, LPSTR buffer) {
    return GETSENDFAXERRORSTRING(code, buffer);
}
