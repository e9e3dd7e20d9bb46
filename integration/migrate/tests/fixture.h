// A new installation in C:\KESTRO and an earlier one in C:\OLD, with builders for the earlier
// version's files written byte by byte, and KSMIGRAT run in a task of the headless desktop.
#pragma once

#include "internal.h"
#include "ksmigrat.h"

#include "kernel.h"

#include <kestro/testenv.h>
#include <kestro/testkit.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

constexpr const char* kOldArgsTail =
    "C:\\KESTRO\\ C:\\OLD\\ C:\\OLD\\TX\\ C:\\OLD\\RX\\ C:\\OLD\\PHONE.DBF";

// One 32-byte record of an index file.
struct IndexRecord {
    uint16_t number;
    uint32_t next; // file offset of the next record, 0 = last
    uint16_t retry = 0;
};
// Index bytes: the 32-byte header, then the records at 32, 64, ... chained in order unless a
// record says otherwise (next = kChain).
constexpr uint32_t kChain = 0xFFFFFFFF;
std::string index_file(uint16_t count, uint32_t first, const std::vector<IndexRecord>& records);

// One 90-byte text log record; fields at the layout's offsets.
struct TextRecord {
    std::string date, time, remote, file, pages, duration, status;
};
std::string text_record(bool dos, const TextRecord& r);

std::string run_command(const std::string& command);

class Migration : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

  public:
    void remove(const std::string& dos) const { kestro::dos::delete_file(dos); }

    std::string host(const std::string& dos) const; // host path of a C:\ path
    void write(const std::string& dos, const std::string& bytes) const;
    std::string read(const std::string& dos) const;
    // A fax page file of n pages made by ImageMagick (TIFF G3 or BMP by the extension).
    void page_file(const std::string& dos, int pages = 1) const;
    // An entry file "[section]\nkey=value\n...".
    void entry_file(const std::string& dos, const std::string& section,
                    const std::vector<std::pair<std::string, std::string>>& keys) const;
    // Every file of the new installation and its bytes.
    std::map<std::string, std::string> tables() const;
    std::map<std::string, std::string> old_files() const;
    // Names of the files that differ between two snapshots.
    static std::string changed(const std::map<std::string, std::string>& a,
                               const std::map<std::string, std::string>& b);

  protected:
    // KSMIGRAT in a task, Yes answered with the two choices; its result.
    int migrate(const std::string& args, bool book = false, bool logs = true);
    // Starts KSMIGRAT in a task without answering; result_ is kPending until it returns.
    void start(const std::string& args);
    bool finished() {
        return desktop_->run_until([this] { return result_ != kPending; }, 20000);
    }
    std::vector<std::string> boxes() const;

    std::vector<FaxJobRecord> tx_logs() const;
    std::vector<FaxJobRecord> rx_logs() const;
    static int counter(const std::string& dos);
    static void set_counter(const std::string& dos, uint16_t value);
    long documents() const;

    static constexpr int kPending = -1000;
    int result_ = kPending;
    std::string args_;
    std::unique_ptr<kestro::test::TempHome> home_;
    std::unique_ptr<kestro::testkit::Desktop> desktop_;
    HINSTANCE libs_[4] = {};
};
