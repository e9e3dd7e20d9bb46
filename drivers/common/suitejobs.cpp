// The suite's job services (KSJOBS, KSDOCDB) behind the drivers' job seam.
#include "ksdocdb.h"
#include "ksjobs.h"
#include "ksmodem.h"

#include <cstring>

namespace ksmodem {
namespace {

FaxJobRecord g_read; // the job as read, the base of its transmit record

// A text cut to the field it goes into.
template <size_t N> void put(char (&dst)[N], const char* src) {
    const size_t len = strnlen(src, N - 1);
    std::memcpy(dst, src, len);
    dst[len] = 0;
}

// A document page that cannot be found fails the job rather than dropping the page.
int16_t read_job(WORD job, ModemJob* out) {
    g_read = FaxJobRecord{};
    *out = ModemJob{};
    if (GETFAXJOB(job, &g_read) != 0) return -1;
    out->job = g_read.JOB;
    out->control = g_read.CONTROL;
    out->page1 = g_read.PAGE1;
    put(out->phone, g_read.PHONE);
    put(out->name, g_read.NAME);
    put(out->company, g_read.COMPANY);
    put(out->file_name, g_read.FILENAME);
    if (g_read.CONTROL & 0x1) {
        char cover[128] = {};
        GETFAXJOBFILE(0, 0, cover, &g_read);
        put(out->cover, cover);
    }
    if (!g_read.TEMPFLABEL) return 0;
    FaxDocRecord doc{};
    if (GETFAXDOC(g_read.TEMPFLABEL, &doc, 0) != 0) return -1;
    for (int16_t p = 1; p <= int16_t(doc.wPages) && p <= MODEM_MAX_JOB_PAGES; ++p) {
        int16_t in_file = 0, type = 0;
        char path[128] = {};
        if (GETFAXPAGEFILE(g_read.TEMPFLABEL, p, &in_file, &type, path, 0) != 0) return -1;
        ModemJobPage& page = out->pages[out->doc_pages++];
        put(page.path, path);
        page.page = WORD(in_file > 0 ? in_file : 1);
    }
    return 0;
}

void write_record(const ModemFinalRecord& in, BYTE* out) {
    static_assert(sizeof(FaxJobRecord) == FAX_JOB_RECORD_SIZE);
    FaxJobRecord r = in.receive ? FaxJobRecord{} : g_read;
    if (in.receive) {
        r.JOB = in.job;
        r.DATE = in.date;
        r.TIME = in.time;
        r.PAGES = in.pages;
        put(r.FILENAME, in.file_name);
    }
    r.STATUS = WORD(in.status);
    r.DURATION = WORD(in.duration);
    r.PAGEDONE = in.pages_done;
    r.RESOLUTION = in.resolution;
    r.PORT = in.port;
    r.SPEED = in.speed;
    put(r.REMOTEID, in.remote_id);
    std::memcpy(out, &r, sizeof r);
}

WORD next_rx_log() {
    WORD n = 0;
    return CREATERXLOG(&n) ? n : 0;
}

const ModemJobServices kSuite{read_job, write_record, next_rx_log};

} // namespace

const ModemJobServices* SuiteJobServices() {
    return &kSuite;
}

} // namespace ksmodem
