// A modem driver loaded into a process that links the CAS driver keeps its own session record
// and job services: both modules carry the shared driver code, and neither may bind to the
// other's copy.
#include "ksmodem.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

int16_t no_job(WORD, ModemJob*) {
    return 7;
}
void no_record(const ModemFinalRecord&, BYTE*) {}
WORD no_log() {
    return 0;
}
const ModemJobServices kMarked{no_job, no_record, no_log};

TEST(SharedDriverCode, LoadedDriverKeepsItsOwnState) {
    SetModemJobServices(&kMarked); // the CAS driver's copy, linked into this process
    for (const char* name : {"KSMODEM1.DLL", "KSMODEM2.DLL", "KSMODEM3.DLL"}) {
        const std::string path = std::string(KESTRO_BIN_DIR) + "/" + name;
        void* so = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(so, nullptr) << dlerror();
        auto session =
            reinterpret_cast<ModemSessionRecord& (*)()>(dlsym(so, "_Z14CurrentSessionv"));
        auto services =
            reinterpret_cast<const ModemJobServices& (*)()>(dlsym(so, "_Z11JobServicesv"));
        ASSERT_TRUE(session && services) << name;
        EXPECT_NE(&session(), &CurrentSession()) << name;
        EXPECT_NE(&services(), &kMarked) << name;
        EXPECT_EQ(&JobServices(), &kMarked);
        dlclose(so);
    }
    SetModemJobServices(nullptr);
}

} // namespace
