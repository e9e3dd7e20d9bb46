// Inside the CAS manager: pages of fax images, and the board that sends and receives them.
#pragma once

#include "cas.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro::cas {

// One page: 1728-pixel rows of 216 bytes, 1 = black.
struct Page {
    std::vector<BYTE> rows;
    bool fine = false;
    size_t height() const { return rows.size() / kRowBytes; }
    static constexpr size_t kRowBytes = 216;
};

// Host files. Readers return false for anything that is not a page file they accept.
bool read_dcx(const std::string& host_path, std::vector<Page>& pages);
bool write_dcx(const std::string& host_path, const std::vector<Page>& pages);
bool read_tiff(const std::string& host_path, std::vector<Page>& pages);
bool write_tiff(const std::string& host_path, const std::vector<Page>& pages);

// Creates or replaces a file readable by the user only, through a temporary file and a rename.
bool write_private_file(const std::string& host_path, const std::vector<BYTE>& data);

// The outcome of a board call.
struct BoardResult {
    bool finished = false;
    bool delivered = false; // every page went through
    bool connected = false; // the call was through at some point
    int pages = 0;
    std::string remote_id;
    std::string file; // receive: the received TIFF
};

// The fax board: one call at a time over a Class 1 modem of the line.
class Board {
  public:
    Board();
    ~Board();
    bool has_line() const;
    void set_line(const std::string& modem_pty, const std::string& station_id);
    // Starts sending a TIFF; false when there is no line or a call is running.
    bool send(const std::string& tiff, const std::string& number);
    // Waits for a call and answers it after the rings; false without a line.
    bool arm_answer(int rings, const std::string& receive_dir);
    void hang_up();    // ends the call or the wait for one
    bool busy() const; // a send or an armed answer
    bool in_call();    // a call is through
    bool sending() const;
    BoardResult poll(); // finished once the call has ended

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kestro::cas
