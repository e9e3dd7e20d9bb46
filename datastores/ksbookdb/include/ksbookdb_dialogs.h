// The logic behind KSBOOKDB's dialogs (Assign Fields, Select Phone Book and its file dialog),
// for the dialog procedures that drive it. Message boxes are shown from here.
#pragma once

#include "ksbookdb.h"

#include <string>
#include <vector>

namespace ksbookdb::dialogs {

// ---- Assign Fields ----

class AssignFields {
  public:
    AssignFields(std::string table, std::string map_file, DWORD required);
    // Fills the lists from the table and an existing map: 0, 3 the table does not open,
    // 6 its close failed.
    int16_t open();
    // "*PB_LNAME=NAME": a mark for required fields, the field, '=', the assigned foreign field.
    const std::vector<std::string>& lines() const { return lines_; }
    const std::vector<std::string>& foreign() const { return foreign_; }
    // Assigns foreign field f to line i; the first assignment to PB_RECID shows the warning.
    void assign(HWND dialog, size_t line, size_t foreign_field);
    void remove(size_t line);
    // OK: 0 stays open (the required-fields message was shown), 1 map written, 4 write failed.
    int16_t ok(HWND dialog);
    bool warned() const { return warned_; }
    const std::string& map_file() const { return map_file_; }

  private:
    std::string table_, map_file_;
    DWORD required_;
    std::vector<std::string> lines_, foreign_;
    bool warned_ = false;
};

// Runs the modal dialog "ASSIGNFIELD" over the model and returns its end code (1, 3, 4, 6, 18).
int16_t run_assign_dialog(HWND owner, AssignFields& model);
// Tests may stand in for the dialog; null restores it.
typedef int16_t (*AssignFieldRunner)(HWND owner, AssignFields& model);
void set_assign_field_runner(AssignFieldRunner runner);

// ---- Select Phone Book ----

struct SelectButtons {
    bool ok = false, link = false, remove = false, copy = false, add = true;
};
SelectButtons select_buttons(LPCSTR current, LPCSTR selected);
// "Kestro" for a standard table, "Foreign" otherwise.
std::string book_type_text(LPCSTR table);

// Delete: asks, removes the name and, when no other name uses the file, the table and its
// index. Returns true when the name was removed.
bool delete_book(HWND owner, LPCSTR name);
// Copy: the table file of source_name to target_path under target_name; true on success.
bool copy_book(HWND owner, LPCSTR source_name, LPCSTR target_name, LPCSTR target_path);

// The file dialog of Link (mode 1), Add (2) and Copy (3) from a starting file or pattern.
// name and file (41 and 80 bytes) change only when it ends with 1 (OK); 2 is Cancel.
int16_t run_file_dialog(HWND owner, int mode, char* name, char* file, LPCSTR source_name,
                        LPCSTR source_file, const std::string& start);

// The file dialog's OK on a typed file name: done, or stays open with the focus on the file
// name or on the book name.
enum class FileOk { Done, StayOpen, StayOnName };
// Mode 1 Link, 2 Add, 3 Copy. file is completed (default extension) and, on Done, the path
// that goes back to the caller (lower case).
FileOk file_dialog_ok(HWND owner, int mode, const std::string& name, std::string& file,
                      const std::string& default_ext);
// The default extension of a starting file (from the first dot of its file-name part).
std::string default_extension(const std::string& start_file);

// Runs the modal dialog "SELECT" for dialog slot index; returns 1 OK or 2 Cancel.
int16_t run_select_dialog(HWND owner, int slot);
typedef int16_t (*SelectRunner)(HWND owner, int slot);
void set_select_runner(SelectRunner runner);
// The slot's state, for the dialog procedure (found by its window after it opened).
struct SlotView {
    HWND* window;
    uint16_t flags;
    char* current;
    char* selected;
    const char* caption;
};
bool slot_view(int slot, SlotView& out);

} // namespace ksbookdb::dialogs
