// KSBOOKUI inside: the library's shared state, texts, boxes, the phone book profile and the
// rules of list lines, search, index tabs, record ids and group bits.
#pragma once

#include "ksbookdb.h"
#include "ksbookui.h"

#include "controls.h"
#include "gdi.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ksbookui {

// ---- Shared state ----------------------------------------------------------------------------

enum class SortOrder { Name = 1, Company = 2 };
enum SearchField : int { kSearchName = 228, kSearchCompany = 229, kSearchPhone = 230 };

struct Library {
    HINSTANCE instance = 0;
    // Each flag names the task that set it, so that it goes when that task ends.
    HTASK busy = 0, lock = 0, add_busy = 0;
    char name[41] = "";
    char path[129] = "";
    int index = -1;
    bool foreign = false;
    SortOrder sort = SortOrder::Name;
    int search = kSearchName;
    bool case_sensitive = false, substring = false;
    bool extended_list = false;
    int selected_count = 0;
    PhoneBookEntry kept{};
    bool kept_valid = false;
    int kept_index = -1;
    int current_tab = 401;
    HWND tab_window = 0;
};
Library& lib();

// The tag name of the current order, nullptr for a foreign book.
LPCSTR current_tag();
LPCSTR tag_of(SortOrder order);

// ---- Texts and boxes -------------------------------------------------------------------------

std::string text(UINT id);
// A box with a text of the string table (formatted with the arguments when given).
int box(HWND owner, UINT text_id, UINT caption_id, UINT style);
int box_text(HWND owner, const std::string& text, UINT caption_id, UINT style);
std::string format(UINT id, const std::string& a);
std::string format(UINT id, long a, long b);

constexpr UINT kCaptionError = 1014, kCaptionWarning = 1021;

// ---- Phone book profile ----------------------------------------------------------------------

// Host of ksbookdb.ini: KsPath and "ksbookdb.ini"; 1 (after box 1005 when WIN.INI lacks the
// product's section) when it cannot be found.
int book_profile(HWND owner, std::string& out);
int read_value(HWND owner, LPCSTR section, LPCSTR key, char* dest, int size);
int write_value(HWND owner, LPCSTR section, LPCSTR key, LPCSTR value);
int load_list(HWND owner, HWND control, UINT add_message, LPCSTR section, LPCSTR fixed_key,
              LPCSTR prefix, int count, LONG first_data, bool create);
std::string product_profile();
std::string group_section(const std::string& book);

// ---- Rules of entries ------------------------------------------------------------------------

enum class PhoneKind { Data, Fax, Voice, Cellular };
PhoneKind kind_of(uint16_t code);
// The list line; chosen is the slot taken, -1 when none.
std::string list_line(const PhoneBookEntry& e, bool with_company, bool foreign, int* chosen);
// First slot of the kind among the entry's numbers, -1 when none.
int first_slot(const PhoneBookEntry& e, PhoneKind kind);
unsigned char key_letter(const PhoneBookEntry& e, SortOrder order);
// The tab 401..408 whose range holds the letter, 0 when none.
int tab_of_letter(unsigned char letter);
extern const char* const kTabRanges[8];
bool search_matches(const std::string& line, int field, std::string needle, bool case_sensitive,
                    bool substring);
std::string record_id_prefix(std::string_view last_name);
bool in_group(const char* groups, int g);
void set_group(char* groups, int g, bool member);
// Positions of ASCII letters compared without case, as the index orders record ids.
int compare_ids(std::string_view a, std::string_view b);
// Copies at most size - 1 characters and a terminator.
void copy_text(char* dest, size_t size, std::string_view src);
template <size_t N> void copy_text(char (&dest)[N], std::string_view src) {
    copy_text(dest, N, src);
}

// ---- Dialog helpers --------------------------------------------------------------------------

LRESULT item(HWND dlg, int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0);
inline LPARAM str(const char* s) {
    return reinterpret_cast<LPARAM>(s);
}
std::string item_text(HWND dlg, int id, int max = 255);
std::string list_text(HWND list, int index);
std::string combo_text(HWND combo, int index);
void open_dialog(HWND dlg, WORD help_context);
void close_dialog(HWND dlg);
void hourglass(bool on);
// Runs a dialog of the library's resources.
int run_dialog(HWND owner, int id, DLGPROC proc, LPARAM param);

// ---- Seams -----------------------------------------------------------------------------------

// PRINTMODEDIALOGBOX of KSDIALOG, found by name; tests put their own in.
using PrintModeProc = std::function<int(HWND, HGLOBAL)>;
void set_print_mode_dialog(PrintModeProc proc);
int print_mode_dialog(HWND owner, HGLOBAL block, bool* available);

} // namespace ksbookui
