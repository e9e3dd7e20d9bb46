/*
 * Holds the receive line's state machine and the work on a fax once it has arrived. Line claims
 * the port, reserves a document and starts a driver in arm_step, and line_closed gives the port
 * back and decides whether the line arms again. post_process then commits the document and runs
 * the steps chosen by its control bits through PostWorld. The last two functions rewrite a page
 * file by way of a temporary copy and fill the job record for forwarding a fax. Line and
 * post_process reach the outside through interfaces, so their order of calls is the contract to
 * keep.
 */
#include "rules.h"

#include "kernel.h"
#include "kscore.h"
#include "ksimgio.h"

#include <cstdio>
#include <cstring>
#include <vector>

// The transmit program's redial schedule: now plus minutes through the calendar.
namespace kestro::sender {
DWORD redial_time(DWORD now, int minutes);
}

namespace kestro::receiver {

// state_ changes before the hook runs, so a hook that asks for the state gets the new one.
void Line::set_state(WORD s) {
    if (s == state_) return;
    state_ = s;
    hooks_.state_changed(s);
}

// An existing reservation is kept, so repeated arming doesn't use up documents. Both a nonzero
// result and a zero FaxLabel count as failure, and the record is then cleared so that nothing
// half-filled remains.
bool Line::reserve() {
    if (reserved()) return true;
    std::memset(path_, 0, sizeof path_);
    std::memset(&doc_, 0, sizeof doc_);
    doc_.wType = want_type_;
    name = "Rcv - " + hooks_.now_text();
    if (docs_.reserve(&doc_, path_) != 0 || !doc_.FaxLabel) {
        std::memset(&doc_, 0, sizeof doc_);
        path_[0] = 0;
        hooks_.operation(IDS_NO_DOC);
        return false;
    }
    return true;
}

// Only forgets the reservation and does not give the document back. release_reservation does that
// first, because it still needs doc_ and path_.
void Line::reservation_used() {
    std::memset(&doc_, 0, sizeof doc_);
    path_[0] = 0;
}

void Line::release_reservation() {
    if (!reserved()) return;
    docs_.release(doc_, path_);
    reservation_used();
}

void Line::arm_step(const ArmSettings& s) {
    if (disabled || armed || data_call) return;
    set_state(RX_WAITPORT);
    // After a failed claim at tick 10000, further passes return here until 10000 + kPortRetryMs.
    if (hooks_.ticks() < retry_tick) return;
    if (port_.claim() != 0) {
        retry_tick = hooks_.ticks() + kPortRetryMs;
        return;
    }
    retry_tick = 0;
    data_call = false;
    // Set before the drivers are called, so a nested arm_step returns at its first test.
    armed = true;
    set_state(RX_CONNECTING);
    if (!s.cas) hooks_.operation(IDS_TESTING);
    // A reservation of the other type (the modem type changed) is given back first.
    const WORD type = s.cas ? 3 : 0;
    if (reserved() && doc_.wType != type) release_reservation();
    want_type_ = type;
    bool doc_failed = false;
    WORD rc = 1;
    if (!reserve()) {
        doc_failed = true;
    } else if (!s.cas && s.voice_present && s.answer >= 3 && s.answer <= 6) {
        voice_answering = true;
        disabled = false;
        set_state(RX_STANDBY);
        const WORD r = drivers_.start_voice();
        // RX_WAITPORT here is the state line_closed leaves when the line stays enabled; the port
        // is then already back and must not be given back twice. A result of 0xFFFF is -1 as
        // int16_t and brings the message, while 0 goes idle silently.
        if (r != 1 && state_ != RX_WAITPORT) {
            armed = false;
            disabled = true;
            port_.give_back();
            set_state(RX_IDLE);
            if (int16_t(r) < 0) hooks_.operation(IDS_NO_MODEM);
        }
        voice_call = voice_answering = false;
        return;
    } else {
        // No receive log number is a failed start, not log 0.
        const WORD log = drivers_.next_log();
        if (log) rc = s.cas ? drivers_.start_cas(log, path_) : drivers_.start_fax(0, log, path_);
    }
    if (rc == 0 && !doc_failed) {
        set_state(RX_STANDBY);
        return;
    }
    armed = false;
    port_.give_back();
    // Stops the idle loop from trying again at once; arm_step does nothing until disabled is
    // cleared. The reservation is kept for the next attempt.
    disabled = true;
    set_state(RX_IDLE);
    if (!doc_failed) hooks_.operation(IDS_NO_MODEM);
}

// Both disable flags work for one close only, and the manual one wins. With neither set, disabled
// becomes false and the state RX_WAITPORT, so the next idle pass arms again.
void Line::line_closed() {
    if (disable_after_manual) {
        disable_after_manual = false;
        disabled = true;
    } else {
        disabled = disable_after_close;
    }
    disable_after_close = false;
    fax_call = data_call = voice_call = armed = false;
    port_.give_back();
    set_state(disabled ? RX_IDLE : RX_WAITPORT);
}

PostResult post_process(FaxJobRecord& r, FaxDocRecord& doc, const char* path, WORD control,
                        PostWorld& w) {
    PostResult out;
    if (!r.FAXLABEL) return out;
    w.operation(IDS_THUMBNAILS);
    doc.wDocs = 1;
    doc.wPages = r.PAGEDONE;
    doc.DocTags[0].wFrom = 1;
    doc.DocTags[0].wTo = r.PAGEDONE;
    WORD date = r.DATE, time = r.TIME;
    // Without a date the record's time is dropped too, and both come from now: date in the high
    // word, time in the low.
    if (!date) {
        const DWORD now = w.now();
        date = HIWORD(now);
        time = LOWORD(now);
    }
    out.name = "Rcv - " + w.date_text(date) + " " + w.time_text(time);
    std::snprintf(doc.szName, sizeof doc.szName, "%s", out.name.c_str());
    // A failed commit skips all later steps, since they work on a stored document.
    if (w.commit(&doc) != 0) {
        w.operation(0);
        return out;
    }
    out.committed = true;
    const DWORD label = r.FAXLABEL;
    w.link(label);
    w.set_status(label, FAXDOC_RECEIVED);
    w.set_name(label, out.name.c_str());
    if (r.REMOTEID[0]) w.set_correspond(label, r.REMOTEID);
    auto implode = [&] {
        if (w.implode(path)) {
            w.set_status(label, FAXDOC_IMPLODED);
            out.imploded = true;
        }
    };
    if (control & PP_ENHANCE) {
        w.operation(IDS_ENHANCING);
        // PP_STRIP_ZEROS decides the minimum even when both bits are set: 0 with it, 24 without.
        if (control & (PP_REPLACE_BAD | PP_STRIP_ZEROS))
            w.rewrite(path, (control & PP_STRIP_ZEROS) ? 0 : 24);
        // Imploding waits for OCR, which reads the same path. PP_ENHANCE with PP_IMPLODE implodes
        // here; adding PP_OCR moves it behind the OCR step, and PP_IMPLODE without PP_ENHANCE does
        // nothing.
        if ((control & PP_IMPLODE) && !(control & PP_OCR)) implode();
    }
    if (control & PP_SOUND) w.sound();
    if (control & PP_PRINT) {
        w.operation(IDS_PRINTING);
        w.print(label, doc.wPages);
    }
    if (control & PP_NOTIFY) w.notify(control);
    if (control & PP_OCR) {
        w.operation(IDS_OCR);
        w.ocr(path, r);
        if ((control & PP_ENHANCE) && (control & PP_IMPLODE)) {
            w.operation(IDS_OCR);
            implode();
        }
    }
    if (control & PP_FORWARD) {
        w.operation(IDS_FORWARDING);
        w.forward(r);
    }
    w.operation(0);
    return out;
}

namespace {

bool exists(const char* dos) {
    OFSTRUCT of{};
    return OpenFile(dos, &of, OF_EXIST) != HFILE_ERROR;
}

void remove_file(const char* dos) {
    OFSTRUCT of{};
    OpenFile(dos, &of, OF_DELETE);
}

// Keeps the directory and swaps the name: C:\FAX\A.KSX with temp.ksx gives C:\FAX\temp.ksx. The
// new name thus stays on the same drive, where a rename needs no copy.
std::string sibling(const char* path, const char* name) {
    std::string p = path;
    const size_t cut = p.find_last_of("\\/:");
    return (cut == std::string::npos ? std::string() : p.substr(0, cut + 1)) + name;
}

} // namespace

// Copies each page as bitmap data into a new file that has the given minimum set, then swaps the
// two files. The original is not touched until the copy is complete and closed.
bool rewrite_page_file(const char* path, WORD min_bytes) {
    const std::string temp = sibling(path, "temp.ksx");
    FaxFileInfo info{};
    FAXFILEHANDLE src = OPENKSXFILE(path, FAXOPEN_READ, &info);
    if (!src) return false;
    // A separate copy, so that creating the new file can't alter info.page_count, which bounds the
    // page loop.
    FaxFileInfo out_info = info;
    FAXFILEHANDLE dst = OPENKSXFILE(temp.c_str(), FAXOPEN_CREATE, &out_info);
    if (!dst) {
        CLOSEKSXFILE(src);
        return false;
    }
    SETMINBYTES(dst, min_bytes);
    std::vector<BYTE> buffer(0x5800, 0);
    bool ok = true;
    for (int page = 1; ok && page <= info.page_count; ++page) {
        FaxPageInfo pi{};
        if (OPENPAGEKSXFILE(src, SHORT(page), 2, &pi) < 0) {
            ok = false;
            break;
        }
        FaxPageInfo npi = pi;
        if (OPENPAGEKSXFILE(dst, SHORT(page), 2, &npi) < 0) {
            CLOSEPAGEKSXFILE(src);
            ok = false;
            break;
        }
        for (;;) {
            // Zero ends the page and a negative count fails the whole rewrite. After a failure
            // here both pages are still closed below before the outer loop stops.
            const SHORT n = READBMPKSXFILE(src, buffer.data(), 20480);
            if (n == 0) break;
            if (n < 0 || WRITEBMPKSXFILE(dst, buffer.data(), WORD(n)) < 0) {
                ok = false;
                break;
            }
        }
        CLOSEPAGEKSXFILE(src);
        CLOSEPAGEKSXFILE(dst);
    }
    CLOSEKSXFILE(src);
    // A failed close counts as a failed copy, and both files must be closed before the renames.
    if (CLOSEKSXFILE(dst) != 0) ok = false;
    if (!ok) {
        remove_file(temp.c_str());
        return false;
    }
    // The original steps aside until the new file holds its name, so a failed rename loses
    // nothing.
    const std::string aside = sibling(path, "temp.old");
    remove_file(aside.c_str());
    if (RENAMEFILE(path, aside.c_str()) != 0) {
        remove_file(temp.c_str());
        return false;
    }
    if (RENAMEFILE(temp.c_str(), path) != 0 || !exists(path)) {
        RENAMEFILE(aside.c_str(), path);
        remove_file(temp.c_str());
        return false;
    }
    remove_file(aside.c_str());
    return true;
}

// Only fills the record; storing it is left to the caller. Without a phone number or job number r
// stays untouched.
bool forward_job(const FaxJobRecord& rx, const ForwardSettings& f, DWORD now, WORD job,
                 FaxJobRecord& r) {
    if (f.phone.empty() || !job) return false;
    r = FaxJobRecord{};
    r.JOB = job;
    r.FAXLABEL = rx.FAXLABEL;
    r.WASVIEWED = 0;
    const DWORD when = kestro::sender::redial_time(now, f.after);
    r.SCHDATE = HIWORD(when);
    r.SCHTIME = LOWORD(when);
    // Only three transmit bits pass. With transmit_control 0x31 just 0x10 remains, giving 0x12;
    // f.control 0x108 then adds 0x1 and 0x80, giving 0x93.
    r.CONTROL = WORD(0x2 | (f.transmit_control & (0x10 | 0x100 | 0x4)));
    if (f.control & 0x100) r.CONTROL |= 0x1;
    if (f.control & 0x8) r.CONTROL |= 0x80;
    r.SETITEM = r.SETNUM = 1;
    // The job forms a set of its own, item 1 of 1, named by its own number.
    r.SETID = job;
    r.FILES = 1;
    r.PAGES = rx.PAGEDONE;
    r.PAGE1 = 1;
    r.PORT = rx.PORT;
    r.RESOLUTION = rx.RESOLUTION;
    r.SPEED = WORD(f.speed);
    // Text that is too long is cut to n - 1 characters and still ends in a zero.
    auto put = [](char* dst, size_t n, const std::string& s) {
        std::snprintf(dst, n, "%s", s.c_str());
    };
    put(r.NAME, sizeof r.NAME, f.name);
    put(r.PHONE, sizeof r.PHONE, f.phone);
    put(r.COMPANY, sizeof r.COMPANY, f.company);
    if (f.control & 0x2) put(r.COVERMESG, sizeof r.COVERMESG, f.message);
    if (f.control & 0x1) put(r.COVERLOGO, sizeof r.COVERLOGO, f.logo);
    if (f.control & 0x4) put(r.COVERSIGN, sizeof r.COVERSIGN, f.signature);
    put(r.APPL, sizeof r.APPL, "KesRecvFax");
    return true;
}

} // namespace kestro::receiver
