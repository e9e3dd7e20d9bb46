// The Phone Book dialog's own state, shared with the dialogs it opens.
#pragma once

#include "internal.h"

#include <array>
#include <map>
#include <vector>

namespace ksbookui {

// Ids of dialog 1000.
enum : int {
    kBookCombo = 202,
    kPathCombo = 1002,
    kCountText = 224,
    kMultiList = 201,
    kExtendedList = 1018,
    kSortName = 221,
    kSortCompany = 222,
    kSearchEdit = 108,
    kFind = 1007,
    kFindNext = 1009,
    kCaseBox = 231,
    kSubstringBox = 1008,
    kListButton = 1001,
    kPrintButton = 1003,
    kGroupsButton = 1004,
    kGroupList = 203,
    kAddButton = 500,
    kEditButton = 501,
    kDeleteButton = 502,
    kNameHead = 120,
    kCompanyHead = 121,
    kFaxHead = 107,
};

// Every entry's group string in one sort order, each with its table position.
struct GroupCache {
    bool built = false;
    std::vector<LONG> positions;
    std::vector<std::string> groups; // 34 characters each
    std::vector<bool> dirty;
    int index_of(LONG position) const;
};

struct BookDialog {
    HWND dlg = 0;
    PhoneBookPickParam param = 0;
    int list_id = kMultiList;
    std::vector<LONG> rows; // the list's item data: table positions, ascending
    std::map<LONG, std::string> row_cache;
    size_t cache_size = 8;
    int widest = 0;
    LONG last_hit = 0;
    bool find_next = false;
    GroupCache caches[2]; // name order, company order
    std::array<bool, PhoneGroupBits::kMaxGroup + 1> group_applied{};
    HGLOBAL path_block = 0; // 129 bytes: the current path, emptied to ask for a reread

    HWND list() const { return GetDlgItem(dlg, list_id); }
    GroupCache& cache(SortOrder order) { return caches[order == SortOrder::Company ? 1 : 0]; }
    // The list index of a table position, -1 when it is not listed.
    int row_of(LONG position) const;
};

BookDialog* book_dialog(HWND dlg);

// Rebuilds a cache from the book in that order (deleted entries left out); false on a failed
// enumeration, after its box.
bool build_cache(BookDialog& d, SortOrder order);
// Refills the entry list from the book.
void fill_list(BookDialog& d);
void reload_groups(BookDialog& d);
// A group of "Select groups" was picked or dropped: its members follow.
void apply_group_selection(BookDialog& d);
void set_tab_from_caret(BookDialog& d);
void set_tab(HWND dlg, int id);
void select_row(BookDialog& d, int row, bool only);

// Dialog procedures' runners used by the Phone Book dialog.
int run_edit_record(HWND owner, SortOrder order);
LONG run_add_record(HWND owner, const PhoneBookEntry* proposal);
int run_groups(HWND owner, const std::string& book);
int run_book_list(HWND owner, HGLOBAL block);
void print_book(HWND dlg);

// Reading one entry of the current book by table position.
PhoneBookResult read_entry(LONG position, PhoneBookEntry& e, int16_t field_set);

} // namespace ksbookui
