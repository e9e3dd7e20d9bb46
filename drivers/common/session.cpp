// Transmit job set-up shared by the drivers: the job's pages, its session flags, the dial
// inputs from the station profile, and the session timer.
#include "kernel.h"
#include "kscore.h"
#include "ksimgio.h"
#include "ksmodem.h"
#include "user.h"

#include <cstring>

// Prepares a transmit job: the pages to send, the flags and strings to dial with, and the timer
// that drives the session. Cover pages come before document pages and PAGE1 counts through both.
// Job control bits become session flags, which go into the dial inputs with the filtered number;
// building the dial strings can change them, and the result is stored back in the session.
int16_t JobPageList(const ModemJob& job, std::vector<ModemJobPage>& pages, WORD& pages_done) {
    pages.clear();
    const WORD page1 = job.page1 < 1 ? 1 : job.page1;
    WORD cover_pages = 0;
    if ((job.control & 0x1) && job.cover[0]) {
        FaxFileInfo fi{};
        FAXFILEHANDLE h = OPENKSXFILE(job.cover, FAXOPEN_READ, &fi);
        if (!h) return ModemErrorCode::PageFile;
        cover_pages = fi.page_count;
        CLOSEKSXFILE(h);
        for (WORD p = page1; p <= cover_pages; ++p) {
            ModemJobPage pg{};
            std::memcpy(pg.path, job.cover, sizeof pg.path);
            pg.page = p;
            pages.push_back(pg);
        }
    }
    // PAGE1 within the cover pages: the document from its first page
    const WORD doc_first = page1 > cover_pages ? WORD(page1 - cover_pages) : 1;
    // With 2 cover pages, PAGE1 = 4 skips the cover, starts the document at its page 2 and reports
    // 3 pages done.
    for (WORD p = doc_first; p <= job.doc_pages && p <= MODEM_MAX_JOB_PAGES; ++p)
        pages.push_back(job.pages[p - 1]);
    pages_done = WORD(page1 - 1);
    return 0;
}

// Pulse comes from the transmit profile's control value, the other flags from the job's own.
WORD JobSessionFlags(WORD control, int16_t transmit_control) {
    WORD f = 0;
    if (transmit_control & 0x8) f |= ModemSessionFlags::Pulse;
    if (control & 0x4) f |= ModemSessionFlags::CreditCard;
    if (control & 0x10) f |= ModemSessionFlags::OutsideLine;
    if (control & 0x20) f |= ModemSessionFlags::LongDistance;
    if (control & 0x400) f |= ModemSessionFlags::Manual;
    if (control & 0x2000) f |= ModemSessionFlags::PaperSaving;
    if (control & 0x200) f |= ModemSessionFlags::Control200;
    if (control & 0x1000) f |= ModemSessionFlags::International;
    return f;
}

DialInputs StationDialInputs(const std::string& number, WORD flags) {
    StationProfile st{};
    GETSTATIONPROFILE(&st);
    DialInputs in;
    in.number = number;
    in.flags = flags;
    in.outside_line = st.OutSideLine;
    in.long_distance = st.LongDistance;
    in.international = st.International;
    in.area_code = st.AreaCode;
    in.country_code = st.CountryCode;
    in.access_code = st.AccessCode;
    in.credit_card = st.CreditCard;
    in.dial_sequence = st.DialSequence;
    return in;
}

// A manual call that does have a number is still filtered. If the number is refused, in is left
// unchanged.
int16_t JobDialInputs(const ModemJob& job, WORD flags, DialInputs& in) {
    std::string_view phone(job.phone, strnlen(job.phone, sizeof job.phone));
    std::string number;
    // A manual call is dialled by hand: it needs no number.
    const bool manual = JobSessionFlags(job.control, 0) & ModemSessionFlags::Manual;
    if (!(manual && phone.empty()))
        if (int16_t e = FilterDialNumber(phone, number)) return e;
    in = StationDialInputs(number, flags);
    return FilterDialParts(in);
}

// The session's flags replace those in the inputs, so s.flags must be set before this call.
DialParts SessionDialStrings(DialInputs& in, ModemSessionRecord& s) {
    in.flags = s.flags;
    DialParts d = BuildDialStrings(in);
    s.flags = d.flags;
    return d;
}

// Takes timer_id and interval from SetupPortSettings. A failure closes the whole session, port
// included, so the caller must not go on using it.
int16_t StartSessionTimer(ModemSessionRecord& s, HWND window, TIMERPROC tick) {
    s.proc = MakeProcInstance(FARPROC(tick), 0);
    if (!s.proc) {
        CloseModemSession(s);
        return ModemErrorCode::NoProcInstance;
    }
    // CloseModemSession kills this timer through s.notify, so window must be that same window.
    s.active_timer = SetTimer(window, s.timer_id, s.interval, TIMERPROC(s.proc));
    if (!s.active_timer) {
        CloseModemSession(s);
        return ModemErrorCode::NoTimer;
    }
    return 0;
}
