// A fresh installation for each test: C:\KESTRO\TX, RX, DOC and VOC, recorded boxes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestro/testenv.h"
#include "ksjobs.h"

struct Box {
    std::string text, caption;
};

class Jobs : public ::testing::Test {
  public:
    // A job as the suite builds one: SETITEM 1 of SETNUM 1, due at the given DOS date and time.
    static FaxJobRecord job(WORD number, int16_t state = 0, WORD date = 0x5A21, WORD time = 0x6000);
    // The counter file's number, -1 when it is not 2 bytes long.
    static int counter(const std::string& cod);
    static void set_counter(const std::string& cod, WORD value);
    static bool exists(const std::string& dos_path);
    static void touch(const std::string& dos_path);
    // A committed fax document.
    static DWORD new_doc();

  protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<kestro::test::TempHome> home_;
    std::vector<Box> boxes_;
};

constexpr const char* kQueue = "C:\\KESTRO\\TX\\KSSCH.DBF";
constexpr const char* kQueueCounter = "C:\\KESTRO\\TX\\KSSCH.cod";
constexpr const char* kTxCounter = "C:\\KESTRO\\TX\\KSTXL.cod";
constexpr const char* kRxCounter = "C:\\KESTRO\\RX\\KSRXL.cod";
