// Test helper of the modem drivers: an installation with the job library, a queued job whose
// document holds KSX pages, and a transmit call started through KSJOBS as the transmit
// program starts one, with the driver module loaded by the job library itself.
#pragma once

#include "fax_pages.h"
#include "kernel.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "ksjobs.h"
#include "task.h"
#include "user.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

class SuiteCall : public ::testing::Test {
  protected:
    // The modem's pseudo-terminal becomes COM1 of a fresh installation under C:\KESTRO.
    void install(const std::string& pty, int16_t modem_type) {
        home_.settings("COM1=" + pty + "\n");
        for (const char* d : {"C:\\KESTRO", "C:\\KESTRO\\TX", "C:\\KESTRO\\RX", "C:\\KESTRO\\DOC",
                              "C:\\KESTRO\\VOC", "C:\\IN"})
            kestro::dos::make_dir(d);
        WriteProfileString("Kestro Pro", "KestroIni", "C:\\KESTRO\\KESTRO.INI");
        ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
        ProgramProfile p{};
        ASSERT_EQ(GETPROGRAMPROFILE(&p), 1);
        std::strcpy(p.KsPath, "C:\\KESTRO\\");
        std::strcpy(p.TxPath, "C:\\KESTRO\\TX\\");
        std::strcpy(p.RxPath, "C:\\KESTRO\\RX\\");
        std::strcpy(p.DocPath, "C:\\KESTRO\\DOC\\");
        std::strcpy(p.VocPath, "C:\\KESTRO\\VOC\\");
        ASSERT_EQ(SETPROGRAMPROFILE(&p), 1);
        ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
        ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
        kestro::modules::set_program_dir(KESTRO_BIN_DIR);
        HardwareProfile hw{};
        GETHARDWAREPROFILE(&hw);
        hw.Port = 1;
        hw.ModemType = modem_type;
        ASSERT_EQ(SETHARDWAREPROFILE(&hw), 1);
        ReceiveProfile rp{};
        GETRECEIVEPROFILE(&rp);
        rp.SleepControl = 0; // the port probe sends one "AT"
        ASSERT_EQ(SETRECEIVEPROFILE(&rp), 1);
    }

    void TearDown() override {
        UNLOADDRIVER(DRIVER_TRANSMIT);
        UNLOADDRIVER(DRIVER_RECEIVE);
        KSJOBSLIBMAIN(1, nullptr);
    }

    // Queues job `number` for the phone number with the pages as its document.
    void queue_job(WORD number, const char* phone, const std::vector<std::vector<BYTE>>& pages,
                   bool fine) {
        ASSERT_TRUE(write_ksx("C:\\IN\\DOC.KSX", pages, fine));
        FaxDocRecord doc{};
        doc.wType = 3;
        ASSERT_EQ(CREATEFAXDOC(&doc, nullptr, 0), 0);
        ASSERT_EQ(VALIDATEFAXDOC(&doc, 0), 0);
        ASSERT_EQ(
            ADDFAXFILEEXT(doc.FaxLabel, FILETYPE("C:\\IN\\DOC.KSX"), "C:\\IN\\DOC.KSX", 0, 0, 0),
            0);
        FaxJobRecord r{};
        r.JOB = number;
        r.CONTROL = WORD(FAXJOB_SUITE | (fine ? 0x800 : 0));
        r.SETITEM = 1;
        r.SETNUM = 1;
        r.SETID = number;
        r.FILES = 1;
        r.PAGE1 = 1;
        r.TEMPFLABEL = doc.FaxLabel;
        std::strcpy(r.NAME, "Ada Lovelace");
        std::strcpy(r.COMPANY, "Engines");
        std::snprintf(r.PHONE, sizeof r.PHONE, "%s", phone);
        ASSERT_EQ(INSERTFAXJOB(number, &r), 0);
    }

    // Runs the call of the job from a task's message loop; the final record the driver sends
    // is kept and the session closed, as the transmit program does.
    WORD run_call(kestro::testkit::Desktop& desk, WORD job, uint32_t max_ms) {
        final_seen_ = false;
        final_ = FaxJobRecord{};
        current_ = this;
        WORD start = 0xFFFF;
        bool done = false;
        desk.start_task("sender", [&] {
            kestro::testkit::register_class("KsSuiteCall", notify_proc);
            HWND w = CreateWindow("KsSuiteCall", "tx", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
            start = STARTTRANSMITFAX(w, job);
            if (start == 0) kestro::testkit::message_loop();
            DestroyWindow(w);
            done = true;
        });
        desk.run_until([&] { return done; }, max_ms);
        current_ = nullptr;
        return start;
    }

    kestro::test::TempHome home_;
    bool final_seen_ = false;
    FaxJobRecord final_{};

  private:
    static LRESULT CALLBACK notify_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg != WM_COMMAND) return DefWindowProc(w, msg, wp, lp);
        if (wp == 9 && current_ && !current_->final_seen_) {
            current_->final_seen_ = true;
            std::memcpy(&current_->final_, reinterpret_cast<const void*>(lp), sizeof(FaxJobRecord));
            CLOSETRANSMITFAX(0);
            PostQuitMessage(0);
        }
        return 0;
    }
    static inline SuiteCall* current_ = nullptr;
};
