// The job services of the suite behind the driver's job seam.
#include "class1.h"
#include "ksdocdb.h"
#include "ksjobs.h"

#include <cstring>

namespace c1 {
namespace {

// Supplies the driver's job seam from the suite's job and document database. get_job reads a job
// into g_record and copies what the driver needs; when the call is over, make_record writes the
// results over that same record. A send record is therefore right only if no other job was fetched
// in between, while a receive record starts out empty and does not use g_record.
FaxJobRecord g_record;

// Cuts the text to n - 1 characters and always ends it with a zero; n must be at least 1.
void copy(char* dst, size_t n, const char* src) {
    size_t len = strnlen(src, n - 1);
    std::memcpy(dst, src, len);
    dst[len] = 0;
}

int16_t get_job(WORD job, ModemJob* out) {
    g_record = FaxJobRecord{};
    if (GETFAXJOB(job, &g_record) != 0) return -1;
    out->job = g_record.JOB;
    out->control = g_record.CONTROL;
    out->page1 = g_record.PAGE1;
    copy(out->phone, sizeof out->phone, g_record.PHONE);
    copy(out->name, sizeof out->name, g_record.NAME);
    copy(out->company, sizeof out->company, g_record.COMPANY);
    copy(out->file_name, sizeof out->file_name, g_record.FILENAME);
    if (g_record.CONTROL & 0x1) {
        char cover[128] = {};
        GETFAXJOBFILE(0, 0, cover, &g_record);
        copy(out->cover, sizeof out->cover, cover);
    }
    out->doc_pages = 0;
    if (g_record.TEMPFLABEL) {
        FaxDocRecord doc{};
        if (GETFAXDOC(g_record.TEMPFLABEL, &doc, 0) != 0) return -1;
        // Stops at the page limit or at the first page without a file. The pages gathered so far
        // stay valid and the job still succeeds.
        for (int16_t p = 1; p <= int16_t(doc.wPages) && p <= MODEM_MAX_JOB_PAGES; ++p) {
            int16_t in_file = 0, type = 0;
            char path[128] = {};
            if (GETFAXPAGEFILE(g_record.TEMPFLABEL, p, &in_file, &type, path, 0) != 0) break;
            ModemJobPage& pg = out->pages[out->doc_pages++];
            copy(pg.path, sizeof pg.path, path);
            // A page number of 0 within the file is taken as page 1.
            pg.page = WORD(in_file ? in_file : 1);
        }
    }
    return 0;
}

void make_record(const ModemFinalRecord& in, BYTE* rec) {
    FaxJobRecord r = in.receive ? FaxJobRecord{} : g_record;
    if (in.receive) {
        r.JOB = in.job;
        r.DATE = in.date;
        r.TIME = in.time;
        r.PAGES = in.pages;
        copy(r.FILENAME, sizeof r.FILENAME, in.file_name);
    }
    r.STATUS = WORD(in.status);
    r.DURATION = WORD(in.duration);
    r.PAGEDONE = in.pages_done;
    r.RESOLUTION = in.resolution;
    r.PORT = in.port;
    r.SPEED = in.speed;
    copy(r.REMOTEID, sizeof r.REMOTEID, in.remote_id);
    static_assert(sizeof(FaxJobRecord) == FAX_JOB_RECORD_SIZE);
    std::memcpy(rec, &r, sizeof r);
}

WORD rx_log() {
    WORD n = 0;
    return CREATERXLOG(&n) ? n : 0;
}

const ModemJobServices kKsJobs{get_job, make_record, rx_log};

struct Install {
    Install() { SetModemJobServices(&kKsJobs); }
} g_install;

} // namespace

const ModemJobServices* KsJobsServices() {
    return &kKsJobs;
}

} // namespace c1
