// The driver's access to the job services, through a table the host (or a test) fills.
#include "ksmodem.h"

namespace {

int16_t no_job(WORD, ModemJob*) {
    return -1;
}
void no_record(const ModemFinalRecord&, BYTE*) {}
WORD no_log() {
    return 0;
}

const ModemJobServices kNone{no_job, no_record, no_log};
const ModemJobServices* g_services = &kNone;

} // namespace

void SetModemJobServices(const ModemJobServices* services) {
    g_services = services ? services : &kNone;
}

const ModemJobServices& JobServices() {
    return *g_services;
}
