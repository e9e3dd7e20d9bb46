// Test helper of the modem drivers: a modem's pseudo-terminal as COM1 of a fresh installation,
// the transmit, receive and station profiles of a call through it, and the test job.
#pragma once

#include "job_stub.h"
#include "kestro/testenv.h"
#include "kscore.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace call_profiles {

// The pty becomes COM1 and the modem of the given type sits on it.
inline void use_port(kestro::test::TempHome& home, const std::string& pty, int16_t modem_type) {
    home.settings("COM1=" + pty + "\n");
    std::filesystem::create_directories(home.c());
    HardwareProfile hw{};
    GETHARDWAREPROFILE(&hw);
    hw.Port = 1;
    hw.ModemType = modem_type;
    SETHARDWAREPROFILE(&hw);
}

// A transmit profile with no dial prefix, no padding and no hold words.
inline void set_transmit(int speed, int16_t flow_control, const char* init) {
    TransmitProfile tp{};
    GETTRANSMITPROFILE(&tp);
    tp.Speed = int16_t(speed);
    tp.MinSpeed = 2400;
    tp.Wait = 60;
    tp.FlowControl = flow_control;
    tp.PadControl = 0;
    tp.HoldControl = 0;
    std::snprintf(tp.InitializeModem, sizeof tp.InitializeModem, "%s", init);
    tp.Prefix[0] = 0;
    SETTRANSMITPROFILE(&tp);
}

inline void set_receive(int speed, int16_t flow_control, const char* init, int answer = 1,
                        int rings = 1) {
    ReceiveProfile rp{};
    GETRECEIVEPROFILE(&rp);
    rp.Speed = int16_t(speed);
    rp.MinSpeed = 2400;
    rp.Rings = int16_t(rings);
    rp.Answer = int16_t(answer);
    rp.FlowControl = flow_control;
    rp.HoldControl = 0;
    std::snprintf(rp.InitializeModem, sizeof rp.InitializeModem, "%s", init);
    SETRECEIVEPROFILE(&rp);
}

// The station's id; `no_header` also turns the page header and its names off.
inline void set_station(const char* id, bool no_header) {
    StationProfile st{};
    GETSTATIONPROFILE(&st);
    std::snprintf(st.StationID, sizeof st.StationID, "%s", id);
    if (no_header) {
        st.Control = 0;
        st.StationName[0] = st.FaxHeader[0] = st.AuxHeader[0] = 0;
    }
    SETSTATIONPROFILE(&st);
}

// The document folder C:\DOC\ of the program profile, made in the home, and the receive
// profile's rings.
inline void use_doc_folder(kestro::test::TempHome& home, int16_t rings) {
    std::filesystem::create_directories(home.c() + "/DOC");
    ProgramProfile pp{};
    GETPROGRAMPROFILE(&pp);
    std::snprintf(pp.DocPath, sizeof pp.DocPath, "%s", "C:\\DOC\\");
    SETPROGRAMPROFILE(&pp);
    ReceiveProfile rp{};
    GETRECEIVEPROFILE(&rp);
    rp.Rings = rings;
    SETRECEIVEPROFILE(&rp);
}

// The job the test seam hands out: job 7 to `phone`, the first `pages` pages of `doc`.
inline void set_job(const char* phone, WORD control, const char* doc, int pages) {
    g_test_job = ModemJob{};
    g_test_job.job = 7;
    g_test_job.control = control;
    g_test_job.page1 = 1;
    std::snprintf(g_test_job.phone, sizeof g_test_job.phone, "%s", phone);
    for (int p = 0; p < pages; ++p) {
        ModemJobPage& jp = g_test_job.pages[g_test_job.doc_pages++];
        std::snprintf(jp.path, sizeof jp.path, "%s", doc);
        jp.page = WORD(p + 1);
    }
}

} // namespace call_profiles
