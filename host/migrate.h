// kestro --migrate DIR TAG: the installer's step that takes over an earlier version's data.
#pragma once

#include <cstdio>
#include <string>

namespace kestro::host {

// The six words KSMIGRAT takes for an earlier installation in dir (a DOS path): its transmit
// and receive directories are TX and RX below it when they exist, else dir itself; its phone
// book is the first dBASE table in dir. new_book_dir ends in a backslash.
std::string migration_words(const std::string& dir, const std::string& tag,
                            const std::string& new_book_dir);

// Runs KSMIGRAT in a task of its own and lists the new book in ksbookdb.ini. Returns the
// entry's result (-1, 0 or the book's number), or -2 when the library is missing. Without a
// display (answers_fd >= 0) its dialogs are written to out and answered from answers_fd.
int migrate_installation(const std::string& dir, const std::string& tag, std::FILE* out,
                         std::FILE* err, int answers_fd = -1);

} // namespace kestro::host
