// Test helper of the modem drivers: a job seam that hands out the test's job and keeps the
// final record the driver makes.
#pragma once

#include "ksmodem.h"

#include <cstring>

inline ModemJob g_test_job;
inline ModemFinalRecord g_test_final;
inline WORD g_test_rx_log = 1;

inline int16_t test_get_job(WORD, ModemJob* out) {
    *out = g_test_job;
    return 0;
}
inline void test_make_record(const ModemFinalRecord& in, BYTE* rec) {
    g_test_final = in;
    std::memset(rec, 0, FAX_JOB_RECORD_SIZE);
}
inline WORD test_rx_log() {
    return g_test_rx_log;
}
inline const ModemJobServices kTestJobServices{test_get_job, test_make_record, test_rx_log};
