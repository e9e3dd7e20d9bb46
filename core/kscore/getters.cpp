// Profile getters: copies out of the one shared copy.
#include "store.h"

#include <cstring>

namespace {

// Copies the whole record, so the caller's structure is a snapshot that later changes to the
// shared one do not reach. A null dest copies nothing and still returns 1.
template <class R> int16_t copy_record(R* dest, const R& shared) {
    if (dest) std::memcpy(dest, &shared, sizeof(R));
    return 1;
}

} // namespace

// Success returns the requested size, not the number of record bytes: a 10-byte item read with
// size 16 gives 10 bytes, 6 zeros and the result 16. A failure returns 0 and leaves dest
// untouched.
EXPORT int16_t GETKSPROFILEITEM(LPVOID dest, ProfileItemId item, int16_t size) {
    if (!dest || size <= 0) return 0;
    const std::span<const uint8_t> src = kscore::item_source(kscore::store(), item);
    if (src.empty()) return 0;
    // A count past the record's end gets zeros there; callers read the text to its zero.
    const size_t n = std::min(src.size(), size_t(size));
    // With a size below the item's length the copy is cut there and no terminating zero is added.
    std::memcpy(dest, src.data(), n);
    std::memset(static_cast<uint8_t*>(dest) + n, 0, size_t(size) - n);
    return size;
}

EXPORT int16_t GETPROGRAMPROFILE(ProgramProfile* d) {
    return copy_record(d, kscore::store().program);
}
EXPORT int16_t GETSTATIONPROFILE(StationProfile* d) {
    return copy_record(d, kscore::store().station);
}
EXPORT int16_t GETHARDWAREPROFILE(HardwareProfile* d) {
    return copy_record(d, kscore::store().hardware);
}
EXPORT int16_t GETTRANSMITPROFILE(TransmitProfile* d) {
    return copy_record(d, kscore::store().transmit);
}
EXPORT int16_t GETRECEIVEPROFILE(ReceiveProfile* d) {
    return copy_record(d, kscore::store().receive);
}
EXPORT int16_t GETQPHONESPROFILE(QuickPhonesProfile* d) {
    return copy_record(d, kscore::store().phones);
}
EXPORT int16_t GETDRIVERPROFILE(DriverProfile* d) {
    return copy_record(d, kscore::store().driver);
}
EXPORT int16_t GETCOVERPROFILE(CoverProfile* d) {
    return copy_record(d, kscore::store().cover);
}
EXPORT int16_t GETFORWARDPROFILE(ForwardProfile* d) {
    return copy_record(d, kscore::store().forward);
}
EXPORT int16_t GETPRINTERPROFILE(PrinterProfile* d) {
    return copy_record(d, kscore::store().printer);
}

EXPORT int16_t ISCAS(void) {
    // Reads the shared hardware record at each call, so a changed ModemType shows at once.
    return kscore::store().hardware.ModemType == 3 ? 1 : 0;
}
