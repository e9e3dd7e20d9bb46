// The fax manager's window-free rules: folder list, grid, selection, command state, settings,
// search, journal and links.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "folderlist.h"
#include "ids.h"
#include "journal.h"
#include "search.h"
#include "settings.h"
#include "viewmodel.h"

using namespace ksdesk;

// Checks the fax manager's rules by calling plain functions and small classes directly, without
// opening a window. Most tests run a table of cases through one rule and print the case index or
// name on a mismatch, so one bad row doesn't hide the others. Where the code under test needs the
// outside world, the test passes in a substitute: a callback that records selection marks, a
// profile section kept in a map, a fixed current time. The order of statements matters in the
// folder list and settings tests, because later checks build on what earlier calls left behind.
TEST(FolderListTest, BaseNamesAndPathTitles) {
    struct Case {
        const char* base;
        bool valid;
    } cases[] = {{"1", true},          {"MASTER", true}, {"abc12345", true}, {"", false},
                 {"123456789", false}, {"..", false},    {"A\\B", false},    {"A B", false},
                 {"C:X", false},       {"a.b", false},   {"\xC4", false}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(valid_base_name(cases[i].base), cases[i].valid) << "case " << i;

    // The directory or drive goes first and only the last extension is cut, so "A.B.FLX" keeps
    // "A.B". The dot in "C:\DIR.X\NAME" belongs to the directory and must not be taken for the
    // start of an extension. The title comes back in upper case.
    struct PathCase {
        const char* path;
        const char* title;
    } paths[] = {{"C:\\KESTRO\\DOCS\\master.fld", "MASTER"},
                 {"C:12.FLD", "12"},
                 {"A.B.FLX", "A.B"},
                 {"C:\\DIR.X\\NAME", "NAME"},
                 {"plain", "PLAIN"}};
    for (size_t i = 0; i < std::size(paths); ++i)
        EXPECT_EQ(title_of_path(paths[i].path), paths[i].title) << "case " << i;
}

TEST(FolderListTest, LoadKeepsMainFolderAndDropsUnsafeEntries) {
    FolderList f;
    auto dropped = f.load({{"Clients", "1"},
                           {"Escape", "..\\..\\X"},
                           {"<Found>", "2"},
                           {"<Main  Folder>", "7"},
                           {"Twin", "1"},
                           {"Lower", "abc"},
                           {"", "3"},
                           {"Long", "123456789"}});
    // Eight pairs go in, but the list ends with three folders: Clients, Lower and the main folder,
    // which is there although its entry named base 7. The main folder's base stays MASTER whatever
    // the entry says. Twin loses because base 1 already belongs to Clients, so the first entry for
    // a file wins.
    ASSERT_EQ(dropped.size(), 5u);
    EXPECT_EQ(dropped[0].first, "Escape");
    EXPECT_EQ(f.base_of("<Main  Folder>"), "MASTER");
    // Lookup by base ignores case: "abc" was stored as "ABC", and either spelling finds the title.
    EXPECT_EQ(f.title_of("master"), "<Main  Folder>");
    EXPECT_EQ(f.base_of("Clients"), "1");
    EXPECT_EQ(f.base_of("Lower"), "ABC");
    EXPECT_EQ(f.title_of("abc"), "Lower");
    EXPECT_FALSE(f.base_of("Twin"));
    EXPECT_EQ(f.size(), 3u);
}

TEST(FolderListTest, NewNamesRenameAndRemove) {
    FolderList f;
    f.load({{"<Folder 1>", "1"}, {"<Folder 3>", "3"}, {"X", "4"}});
    // With bases 1, 3 and 4 in use, the lowest free number is 2. The title is numbered by the same
    // idea but against the titles, where 1 and 3 are used.
    EXPECT_EQ(f.new_base(), "2");
    EXPECT_EQ(f.new_title("Folder"), "<Folder 2>");
    // Without permission to create, an unknown title gives no base. With it, the folder is added
    // under the next free base, so Fresh takes 2 and the following free number becomes 5.
    EXPECT_EQ(f.base_for("Fresh", false), std::nullopt);
    EXPECT_EQ(f.base_for("Fresh", true), "2");
    EXPECT_EQ(f.title_of("2"), "Fresh");
    EXPECT_EQ(f.new_base(), "5");

    EXPECT_FALSE(f.rename("Nobody", "Y"));
    EXPECT_FALSE(f.rename("X", "Fresh")) << "a taken title";
    EXPECT_TRUE(f.rename("X", "Y"));
    EXPECT_EQ(f.base_of("Y"), "4") << "the file keeps its name";
    EXPECT_FALSE(f.base_of("X"));
    EXPECT_EQ(f.title_of("4"), "Y");

    EXPECT_FALSE(f.remove("<Main  Folder>"));
    EXPECT_TRUE(f.remove("Y"));
    EXPECT_FALSE(f.title_of("4"));

    // The search result title counts as taken although it is not in the list. Titles, unlike
    // bases, are compared with case, so "fresh" is still free beside "Fresh".
    EXPECT_TRUE(title_taken(f, "<Found>"));
    EXPECT_TRUE(title_taken(f, "Fresh"));
    EXPECT_FALSE(title_taken(f, "fresh"));
}

TEST(FolderListTest, RebuildFromFolderFiles) {
    // MASTER and the invalid name are passed over, and "ab" repeats "AB" in another case. Titles
    // count the entries kept, not the file names, so file 7 becomes "<Folder 3>".
    auto e = rebuild_entries({"1", "MASTER", "AB", "bad.name", "ab", "7"});
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0], (std::pair<std::string, std::string>{"<Folder 1>", "1"}));
    EXPECT_EQ(e[1], (std::pair<std::string, std::string>{"<Folder 2>", "AB"}));
    EXPECT_EQ(e[2], (std::pair<std::string, std::string>{"<Folder 3>", "7"}));
}

TEST(GridTest, Layout) {
    struct Case {
        int n;
        // A total is nonzero only along a side where the grid is larger than the client area. Five
        // cells of 150 by 226 in 600 by 400 make 600 / 150 = 4 columns and 2 rows; 452 exceeds 400
        // and is reported, while the width fits and stays 0. A grid exactly as large as the client
        // still counts as fitting. There is at least one column as soon as there is an item, even
        // in a client narrower than a cell.
        SIZE item, client;
        int columns, rows;
        SIZE total;
    } cases[] = {
        {0, kItemSize, {600, 400}, 0, 0, {0, 0}},
        {1, kItemSize, {600, 400}, 4, 1, {0, 0}},     // both fit
        {5, kItemSize, {600, 400}, 4, 2, {0, 452}},   // two rows of 226
        {4, kItemSize, {600, 452}, 4, 1, {0, 0}},     // exactly the client height
        {3, kItemSize, {100, 500}, 1, 3, {150, 678}}, // narrower than a cell
        {9, kItemSizeX, {450, 300}, 3, 3, {0, 738}},  // special folder cells of 246
        {2, kItemSize, {300, 226}, 2, 1, {0, 0}},     // client one cell high
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto g = layout_grid(c.n, c.item, c.client);
        EXPECT_EQ(g.columns, c.columns) << "case " << i;
        EXPECT_EQ(g.rows, c.rows) << "case " << i;
        EXPECT_EQ(g.total.cx, c.total.cx) << "case " << i;
        EXPECT_EQ(g.total.cy, c.total.cy) << "case " << i;
        EXPECT_EQ(g.items.size(), size_t(c.n)) << "case " << i;
    }
    // Each item sits 8 inside its cell on all sides, so the first runs from 8 to 150 - 8 = 142
    // across and to 226 - 8 = 218 down. The fourth starts at 3 * 150 + 8 = 458. A page is one
    // cell, and a vertical line step is 56, a quarter of 226 without the fraction.
    auto g = layout_grid(5, kItemSize, {600, 400});
    EXPECT_EQ(g.page.cx, 150);
    EXPECT_EQ(g.page.cy, 226);
    EXPECT_EQ(g.line.cx, 150);
    EXPECT_EQ(g.line.cy, 56);
    EXPECT_EQ(g.items[0].left, 8);
    EXPECT_EQ(g.items[0].top, 8);
    EXPECT_EQ(g.items[0].right, 142);
    EXPECT_EQ(g.items[0].bottom, 218);
    EXPECT_EQ(g.items[4].left, 8) << "the fifth starts the second row";
    EXPECT_EQ(g.items[4].top, 234);
    EXPECT_EQ(g.items[3].left, 458);
}

TEST(GridTest, ScrollRescale) {
    // The vertical position keeps its proportion of the total height: 300 of 900 becomes 150 of
    // 450. An old height of 0 has no proportion to keep, so the position is returned unchanged
    // instead of dividing by zero. In the last case 2000 * 30000 is 60,000,000 before the
    // division, which needs 32-bit arithmetic.
    struct Case {
        POINT old;
        int old_cy, new_cy;
        POINT expected;
    } cases[] = {{{10, 100}, 0, 900, {10, 100}},
                 {{10, 100}, 900, 900, {10, 100}},
                 {{0, 300}, 900, 450, {0, 150}},
                 {{0, 300}, 900, 0, {0, 0}},
                 {{0, 2000}, 3000, 30000, {0, 20000}}}; // past 16 bits in between
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto p = rescaled_scroll(cases[i].old, cases[i].old_cy, cases[i].new_cy);
        EXPECT_EQ(p.x, cases[i].expected.x) << "case " << i;
        EXPECT_EQ(p.y, cases[i].expected.y) << "case " << i;
    }
}

namespace {

// A selection whose marks are checked against its own list after every step.
struct MarkedSelection {
    std::map<DWORD, bool> look;
    // The callback holds a pointer to this object, so a copy would still write its marks into the
    // original's map. Each test case therefore makes its own object and never copies it.
    Selection sel{[this](DWORD l, bool on) { look[l] = on; }};
    std::vector<DWORD> marked() const {
        std::vector<DWORD> out;
        // Labels that were switched off stay in the map as false, so they have to be filtered out
        // here. The map yields the rest in ascending order.
        for (auto [l, on] : look)
            if (on) out.push_back(l);
        return out;
    }
};

// The marks come out by label but a selection lists its labels in the order they were picked, so
// the expected list is sorted before the two are compared. It is taken by value to leave the
// step's own order untouched.
std::vector<DWORD> sorted(std::vector<DWORD> v) {
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST(SelectionTest, Machine) {
    // The view order differs from numeric order on purpose: ranges and next/previous must follow
    // what is on screen, not the label values.
    const std::vector<DWORD> order{30, 10, 20, 50, 40};
    enum Op { Only, Toggle, Range, Next, Prev, Clear };
    struct Step {
        Op op;
        DWORD label;
        std::vector<DWORD> selected;
        DWORD current;
    };
    // A range runs from the current label, which stays first in the list while everything else
    // selected before is dropped; the others follow in view order. With 50 as anchor, a range to
    // 30 gives 50, 30, 10, 20, and the current label is the last of these, 20, not the clicked 30.
    // Current is 0 when nothing is selected. Without a current label, both next and previous start
    // at the first label in view order.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"range with an empty selection selects nothing", {{Range, 20, {}, 0}}},
        {"range forwards", {{Only, 10, {10}, 10}, {Range, 50, {10, 20, 50}, 50}}},
        {"range backwards", {{Only, 50, {50}, 50}, {Range, 30, {50, 30, 10, 20}, 20}}},
        {"range on the anchor",
         {{Only, 10, {10}, 10}, {Toggle, 40, {10, 40}, 40}, {Range, 40, {40}, 40}}},
        {"range keeps only the last as anchor",
         {{Only, 30, {30}, 30}, {Toggle, 40, {30, 40}, 40}, {Range, 20, {40, 20, 50}, 50}}},
        {"toggle",
         {{Toggle, 20, {20}, 20},
          {Toggle, 40, {20, 40}, 40},
          {Toggle, 20, {40}, 40},
          {Toggle, 40, {}, 0}}},
        {"select only a selected one",
         {{Toggle, 20, {20}, 20}, {Toggle, 40, {20, 40}, 40}, {Only, 20, {20}, 20}}},
        {"next without current", {{Next, 0, {30}, 30}}},
        {"next wraps", {{Only, 40, {40}, 40}, {Next, 0, {30}, 30}, {Next, 0, {10}, 10}}},
        {"previous without current", {{Prev, 0, {30}, 30}}},
        {"previous wraps", {{Only, 30, {30}, 30}, {Prev, 0, {40}, 40}, {Prev, 0, {50}, 50}}},
        {"clear", {{Toggle, 20, {20}, 20}, {Toggle, 30, {20, 30}, 30}, {Clear, 0, {}, 0}}},
    };
    for (const auto& c : cases) {
        MarkedSelection m;
        size_t n = 0;
        for (const auto& s : c.steps) {
            switch (s.op) {
            case Only:
                m.sel.select_only(s.label);
                break;
            case Toggle:
                m.sel.toggle(s.label);
                break;
            case Range:
                m.sel.range_select(s.label, order);
                break;
            case Next:
                m.sel.next(order);
                break;
            case Prev:
                m.sel.previous(order);
                break;
            case Clear:
                m.sel.clear();
                break;
            }
            EXPECT_EQ(m.sel.labels(), s.selected) << c.name << ", step " << n;
            EXPECT_EQ(m.sel.current(), s.current) << c.name << ", step " << n;
            // The marks are rebuilt from the callbacks alone, so this fails if a step drops a
            // label from the list without switching its mark off.
            EXPECT_EQ(m.marked(), sorted(s.selected)) << c.name << ", step " << n;
            ++n;
        }
    }
    // No callback is given here and the view order is empty, so neither call has anything to move
    // to and the selection must stay empty.
    Selection empty;
    empty.next({});
    empty.previous({});
    EXPECT_TRUE(empty.empty());
}

TEST(CommandStateTest, Rules) {
    ViewState one{1, true, false, false, false, false, true};
    ViewState none{};
    ViewState many{3, true, false, false, false, true, true};
    // The special and iconic states differ from the single selection in one flag each, so a
    // command that is on in the first column and off in theirs is off because of that flag.
    ViewState special = one;
    special.special = true;
    ViewState iconic = one;
    iconic.minimized = true;
    // This one starts from the state with nothing selected. Its fax commands are off for that
    // reason already; what the flag adds shows only in the folder rename row.
    ViewState main = none;
    main.main = true;
    struct Case {
        UINT id;
        bool one, none, many, special, iconic, main;
    } cases[] = {
        {ID_FAX_VIEW, true, false, false, true, true, false},
        {IDM_PRINT, true, false, true, true, false, false},
        {ID_FAX_DELETE, true, false, true, false, false, false},
        {ID_FAX_RENAME, true, false, false, false, false, false},
        {ID_FAX_INFO, true, false, false, false, false, false},
        {ID_FAX_COPY, true, false, true, true, false, false},
        {ID_FAX_MOVE, true, false, true, false, false, false},
        {ID_FAX_COMPRESS, true, false, true, true, false, false},
        {ID_FAX_DECOMPRESS, false, false, true, false, false, false},
        {ID_FOLDER_DELETE, true, true, true, false, true, true},
        {ID_FOLDER_RENAME, true, true, true, false, true, false},
        {ID_INDICATOR_SELECT, true, true, true, true, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command_enabled(c.id, one), c.one) << c.id;
        EXPECT_EQ(command_enabled(c.id, none), c.none) << c.id;
        EXPECT_EQ(command_enabled(c.id, many), c.many) << c.id;
        EXPECT_EQ(command_enabled(c.id, special), c.special) << c.id;
        EXPECT_EQ(command_enabled(c.id, iconic), c.iconic) << c.id;
        EXPECT_EQ(command_enabled(c.id, main), c.main) << c.id;
    }
    EXPECT_EQ(selection_text(2, 7), "2 out of 7 documents selected in the folder.");
}

TEST(SettingsTest, PlacementText) {
    // The structure's length, 22, is left out of the text, which begins with the flags and the
    // show command. Parsing has to put it back, since the comparison below covers the whole
    // structure.
    WINDOWPLACEMENT p{22, 2, 3, {-1, -1}, {-4, -4}, {10, 20, 630, 470}};
    EXPECT_EQ(format_placement(p), "2,3,-1,-1,-4,-4,10,20,630,470");
    auto back = parse_placement("2,3,-1,-1,-4,-4,10,20,630,470:Clients");
    ASSERT_TRUE(back);
    EXPECT_EQ(std::memcmp(&*back, &p, sizeof p), 0);
    // All ten numbers are required: the last text has only nine. A colon and title after the tenth
    // are accepted, as the parse above shows.
    for (const char* bad : {"", "1,2,3", "a,b,c,d,e,f,g,h,i,j", "1,1,0,0,0,0,0,0,0"})
        EXPECT_FALSE(parse_placement(bad)) << bad;
    // A normal start uses the saved show command, here 3, but a request to start minimized takes
    // precedence over it.
    EXPECT_EQ(start_placement(p, SW_SHOWNORMAL).showCmd, 3u);
    EXPECT_EQ(start_placement(p, SW_SHOWMINIMIZED).showCmd, UINT(SW_SHOWMINIMIZED));
}

TEST(SettingsTest, FolderKeysUpkeep) {
    std::map<std::string, std::string> keys;
    // The count goes up before the comparison, so the first write is number 1 and a limit of 0
    // makes no write fail.
    int fail_at = 0, writes = 0;
    ProfileSection profile{
        [&](const std::string& k) { return keys.count(k) ? keys[k] : std::string(); },
        [&](const std::string& k, const std::string& v) {
            if (++writes == fail_at) return false;
            keys[k] = v;
            return true;
        },
        [&](const std::string& k) { return keys.erase(k) == 1; }};
    WINDOWPLACEMENT p{22, 0, 1, {-1, -1}, {-1, -1}, {0, 0, 300, 200}};
    std::vector<FolderPlacement> five;
    for (int i = 1; i <= 5; ++i)
        five.push_back({p, "F" + std::to_string(i)});
    ASSERT_TRUE(save_folder_placements(profile, five));
    // The first save filled Folder1 to Folder5 and nothing writes Folder6. Saving three folders
    // next rewrites 1 to 3 and removes 4 and 5, then meets the gap at 6.
    keys["Folder7"] = "left after a gap";
    ASSERT_TRUE(save_folder_placements(profile, {five[2], five[0], five[4]}));
    EXPECT_EQ(keys["Folder1"], "0,1,-1,-1,-1,-1,0,0,300,200:F3");
    EXPECT_EQ(keys["Folder3"], "0,1,-1,-1,-1,-1,0,0,300,200:F5");
    EXPECT_FALSE(keys.count("Folder4"));
    EXPECT_FALSE(keys.count("Folder5"));
    EXPECT_TRUE(keys.count("Folder7")) << "deleting stops at the first key without a value";

    // The count restarts so that the second write of this save fails. Folder1 is already replaced
    // by then, while Folder2 still holds F1 from the previous save: saving is not undone as a
    // whole.
    writes = 0;
    fail_at = 2;
    EXPECT_FALSE(save_folder_placements(profile, five));
    EXPECT_EQ(keys["Folder2"], "0,1,-1,-1,-1,-1,0,0,300,200:F1") << "unchanged after the failure";
    fail_at = 0;

    keys.clear();
    keys["Folder1"] = "0,1,-1,-1,-1,-1,0,0,300,200:Known";
    keys["Folder2"] = "0,1,2:Short";
    keys["Folder3"] = "0,1,-1,-1,-1,-1,0,0,300,200";
    keys["Folder4"] = "0,1,-1,-1,-1,-1,0,0,300,200:Gone";
    keys["Folder5"] = "0,3,-1,-1,-1,-1,1,2,3,4:With: colon";
    keys["Folder7"] = "0,1,-1,-1,-1,-1,0,0,300,200:Known";
    // Folder2 has too few numbers, Folder3 has no title and Folder4 is refused by the callback;
    // each is skipped without ending the load. The title begins after the first colon and may
    // contain more of them. Folder7 lies behind the gap at 6 and adds nothing.
    auto open = load_folder_placements(profile, [](const std::string& t) { return t != "Gone"; });
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].title, "Known");
    EXPECT_EQ(open[1].title, "With: colon");
    EXPECT_EQ(open[1].placement.showCmd, 3u);
}

TEST(SearchTest, Matches) {
    auto record = [](const char* name, const char* comment, const char* corr, WORD date,
                     WORD time) {
        FaxDocRecord r{};
        std::strcpy(r.szName, name);
        std::strcpy(r.szComment, comment);
        std::strcpy(r.szCorrespond, corr);
        r.wDate = date;
        r.wTime = time;
        return r;
    };
    // Packs a date as DOS does: years since 1980 from bit 9, the month from bit 5, the day below.
    // 2 March 2026 gives 46 * 512 + 3 * 32 + 2 = 23650.
    auto dos_date = [](int y, int m, int d) { return WORD((y - 1980) << 9 | m << 5 | d); };
    const int64_t now = civil_seconds(2026, 6, 15, 12, 0, 0);
    const int64_t jan1 = civil_seconds(2026, 1, 1);
    EXPECT_EQ(dos_seconds(dos_date(2026, 1, 1), 0), jan1);
    // DOS times count seconds in steps of two, so a stored 3 means 6 seconds.
    EXPECT_EQ(dos_seconds(dos_date(1980, 1, 1), WORD(1 << 11 | 2 << 5 | 3)),
              civil_seconds(1980, 1, 1, 1, 2, 6));

    auto r = record("Invoice March", "paid", "ACME Ltd", dos_date(2026, 3, 2), 0);
    // Each criterion holds the earliest and latest time, then texts for name, comment and
    // correspondent. Both times are inclusive, as the last case shows with equal bounds. A text
    // may match anywhere in its field and ignores case; an empty one accepts any record, and one
    // text that fails rejects the record.
    struct Case {
        SearchCriteria c;
        bool found;
    } cases[] = {
        {{jan1, 0, "", "", ""}, true},
        {{jan1, 0, "invoice", "", ""}, true},
        {{jan1, 0, "MARCH", "PAI", "acme"}, true},
        {{jan1, 0, "april", "", ""}, false},
        {{jan1, 0, "", "unpaid", ""}, false},
        {{jan1, 0, "", "", "ltd."}, false},
        {{civil_seconds(2026, 3, 3), 0, "", "", ""}, false},
        {{jan1, civil_seconds(2026, 3, 1), "", "", ""}, false},
        {{civil_seconds(2026, 3, 2), civil_seconds(2026, 3, 2), "", "", ""}, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(matches(r, prepared(cases[i].c, now)), cases[i].found) << "case " << i;

    // A latest time of 0 is replaced by the current time given to prepared(), so a fax dated 1
    // July is not found on 15 June.
    auto later = record("x", "", "", dos_date(2026, 7, 1), 0);
    EXPECT_FALSE(matches(later, prepared({jan1, 0, "", "", ""}, now))) << "after now";
    // A full field without its terminator is read to its end only.
    FaxDocRecord full{};
    std::memset(full.szName, 'A', sizeof full.szName);
    // The B is there so that a read running on from the name into the comment could turn up "AB",
    // which the last check expects not to be found.
    std::strcpy(full.szComment, "B");
    full.wDate = dos_date(2026, 2, 1);
    EXPECT_TRUE(matches(full, prepared({jan1, 0, "AAA", "", ""}, now)));
    EXPECT_FALSE(matches(full, prepared({jan1, 0, "AB", "", ""}, now)));
}

TEST(JournalTest, RoundTripAndCutFiles) {
    MoveJournal j{{7, "MASTER", "12"}, {65535, "MASTER", "12"}, {3, "4", "12"}};
    std::string text = encode_journal(j);
    EXPECT_EQ(text, "7 MASTER 12\r\n65535 MASTER 12\r\n3 4 12\r\nEND\r\n");
    auto back = decode_journal(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, j);
    // The closing END line with its line break is what proves the journal complete, so every
    // shorter piece must be refused, even one lacking just the final character.
    for (size_t cut = 0; cut < text.size(); ++cut)
        EXPECT_FALSE(decode_journal(text.substr(0, cut))) << "cut at " << cut;
    // Each text ends properly, so it is the entry that causes the refusal: a path as base, a label
    // that is no number, a zero label, a field too few and a field too many. One bad entry rejects
    // the whole journal.
    for (const char* bad : {"1 ..\\X 1\r\nEND\r\n", "x 1 2\r\nEND\r\n", "0 1 2\r\nEND\r\n",
                            "1 2\r\nEND\r\n", "1 2 3 4\r\nEND\r\n"})
        EXPECT_FALSE(decode_journal(bad)) << bad;

    EXPECT_EQ(decode_links(encode_links({5, 70000})), (std::vector<DWORD>{5, 70000}));
    // Links have no closing mark, so a last line without a line break is dropped: the 7 might be
    // the start of a longer number. Unlike in the journal, an unreadable line costs only itself,
    // and a bare line feed also ends a line.
    EXPECT_EQ(decode_links("5\r\n6\r\n7"), (std::vector<DWORD>{5, 6})) << "cut last line";
    EXPECT_EQ(decode_links("5\r\nzz\r\n6\n"), (std::vector<DWORD>{5, 6}));
}
