// The attachment lists of Dial Fax: two hidden list boxes that outlive the dialog, so that the
// fax printer driver finds them again on its second call.
#pragma once

#include <win16.h>

#include <string>
#include <vector>

namespace ksdialog {

struct Attachment {
    std::string text; // document name or file path, with " (n)" for a single page
    DWORD label = 0;  // fax document, 0 for an image file
    WORD kind = 0;    // FaxFileType, or 29 for a fax document
    WORD page = 0;    // 0 = all pages
};

// Creates "list1" and "list2" afresh (destroying lists that an earlier caller left).
void create_attachment_lists();
void destroy_attachment_lists();
HWND attachment_list1();
HWND attachment_list2();

std::vector<Attachment> read_attachments(HWND list1, HWND list2);
void write_attachments(HWND list1, HWND list2, const std::vector<Attachment>& items);
// The file an attachment names: its text without the page suffix " (n)" of its own page.
std::string attachment_path(const Attachment& a);
// Appends the attachments to the document; 0, or the first failing library result.
int16_t add_attachments(DWORD document, const std::vector<Attachment>& items, HWND hwnd);

} // namespace ksdialog
