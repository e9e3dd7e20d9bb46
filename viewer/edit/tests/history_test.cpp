/*
 * Checks the edit history against a small one-bit page whose pixels are compared as text. The
 * tests draw through the history, or on the page and a recording alike, then undo and redo and
 * compare the picture with what was there before. They cover single steps, a full round trip, the
 * entry limit and the state after a failed record.
 */
#include "history.h"
#include "page_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kestro::viewer;

using Page = PageDc;

void line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveTo(dc, x0, y0);
    LineTo(dc, x1, y1);
}

// The steps share one page and one history, so each expected picture builds on the steps before
// it; a step put in or taken out changes those that follow. The two flags are the expected
// can_undo and can_redo after the step.
TEST(EditHistory, UndoAndRedoStepByStep) {
    Page p(16, 6);
    EditHistory hist(p.dc, p.w, p.h);
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* page;
        bool undo, redo;
    } steps[] = {
        {"line", [&] { hist.draw([](HDC dc) { line(dc, 0, 0, 8, 0); }); },
         "########........\n................\n................\n................\n"
         "................\n................\n",
         true, false},
        {"rectangle",
         [&] {
             hist.draw([](HDC dc) {
                 // The null brush leaves the inside of the rectangle untouched. The lambda also
                 // runs on the page's own DC, so it selects the white brush, a new DC's default,
                 // again afterwards. Rectangle leaves out the right and bottom edges: columns 10
                 // to 13, rows 1 to 3.
                 SelectObject(dc, GetStockObject(NULL_BRUSH));
                 Rectangle(dc, 10, 1, 14, 4);
                 SelectObject(dc, GetStockObject(WHITE_BRUSH));
             });
         },
         "########........\n..........####..\n..........#..#..\n..........####..\n"
         "................\n................\n",
         true, false},
        {"undo the rectangle", [&] { EXPECT_TRUE(hist.undo()); },
         "########........\n................\n................\n................\n"
         "................\n................\n",
         true, true},
        {"undo the line", [&] { EXPECT_TRUE(hist.undo()); },
         "................\n................\n................\n................\n"
         "................\n................\n",
         false, true},
        {"undo with nothing left", [&] { EXPECT_FALSE(hist.undo()); },
         "................\n................\n................\n................\n"
         "................\n................\n",
         false, true},
        {"redo the line", [&] { EXPECT_TRUE(hist.redo()); },
         "########........\n................\n................\n................\n"
         "................\n................\n",
         true, true},
        {"a stroke in two steps empties redo",
         [&] {
             // The undone rectangle still waits in the redo list here; keeping the stroke drops
             // it. Both segments go to the page and the recording alike. LineTo leaves out its end
             // point, so the first covers columns 0 to 2 and the second 3 to 5, the last of them
             // one row up.
             HDC rec = hist.begin_record();
             for (HDC dc : {p.dc, rec})
                 line(dc, 0, 5, 3, 5);
             for (HDC dc : {p.dc, rec})
                 line(dc, 3, 5, 6, 4);
             EXPECT_EQ(hist.end_record(), EditHistory::Added::Kept);
         },
         "########........\n................\n................\n................\n"
         ".....#..........\n#####...........\n",
         true, false},
        {"cut",
         [&] {
             // The cut comes before add_region, which copies the bits as they are now. Columns 2
             // to 5 turn white in all six rows, taking parts of the line and of the stroke with
             // them.
             PatBlt(p.dc, 2, 0, 4, 6, WHITENESS);
             hist.add_region(2, 0, 6, 6);
         },
         "##....##........\n................\n................\n................\n"
         "................\n##..............\n",
         true, false},
        {"undo the cut", [&] { EXPECT_TRUE(hist.undo()); },
         "########........\n................\n................\n................\n"
         ".....#..........\n#####...........\n",
         true, true},
        {"undo the stroke", [&] { EXPECT_TRUE(hist.undo()); },
         "########........\n................\n................\n................\n"
         "................\n................\n",
         true, true},
        {"redo the stroke", [&] { EXPECT_TRUE(hist.redo()); },
         "########........\n................\n................\n................\n"
         ".....#..........\n#####...........\n",
         true, true},
        {"redo the cut", [&] { EXPECT_TRUE(hist.redo()); },
         "##....##........\n................\n................\n................\n"
         "................\n##..............\n",
         true, false},
    };
    for (const Step& s : steps) {
        // The act runs before the three checks, so they see the state it leaves, including after
        // an undo that answers false.
        s.act();
        EXPECT_EQ(p.art(), s.page) << s.what;
        EXPECT_EQ(hist.can_undo(), s.undo) << s.what;
        EXPECT_EQ(hist.can_redo(), s.redo) << s.what;
    }
}

// Undoing everything and redoing it gives the drawing's own bits: lines end where they ended.
TEST(EditHistory, UndoAllThenRedoAllGivesTheDrawing) {
    Page p(64, 40);
    EditHistory hist(p.dc, p.w, p.h);
    const std::string blank = p.art();
    HPEN wide = CreatePen(PS_SOLID, 3, 0), eraser = CreatePen(PS_SOLID, 5, RGB(255, 255, 255));
    HBRUSH grey = CreateHatchBrush(HS_DIAGCROSS, 0);
    auto pen = [&](HPEN pn, int x0, int y0, int x1, int y1) {
        hist.draw([&](HDC dc) {
            HGDIOBJ o = SelectObject(dc, pn);
            line(dc, x0, y0, x1, y1);
            SelectObject(dc, o);
        });
    };
    pen(wide, 2, 2, 61, 37);
    pen(wide, 60, 3, 5, 30);
    hist.draw([&](HDC dc) {
        HGDIOBJ o = SelectObject(dc, grey);
        // The drawing mode stays set in the page's DC after the lambda, so it goes back to
        // R2_COPYPEN; otherwise the eraser stroke below would be drawn with MASKPEN, where white
        // changes nothing.
        SetROP2(dc, R2_MASKPEN);
        Ellipse(dc, 10, 5, 50, 35);
        SetROP2(dc, R2_COPYPEN);
        SelectObject(dc, o);
    });
    // The eraser runs across the earlier edits, so the redone picture matches only if the entries
    // are replayed in their first order.
    pen(eraser, 0, 20, 63, 20);
    const std::string drawn = p.art();
    ASSERT_NE(drawn, blank);
    // Four entries lie well under the limit, so none has gone into the snapshot and undo gets back
    // to the blank page.
    while (hist.undo()) {
    }
    EXPECT_EQ(p.art(), blank);
    while (hist.redo()) {
    }
    EXPECT_EQ(p.art(), drawn);
    DeleteObject(wide);
    DeleteObject(eraser);
    DeleteObject(grey);
}

// Beyond the limit the oldest edit goes into the snapshot: undo stops there.
TEST(EditHistory, OldestEntriesGoIntoTheSnapshot) {
    Page p(32, 12);
    EditHistory hist(p.dc, p.w, p.h);
    // 256 + 44 = 300 edits, of which the first 44 end up in the snapshot.
    const int n = int(EditHistory::kMaxEntries) + 44;
    // Each line blackens one pixel, as its end point is left out: edit 40 sets column 8 of row 1.
    // The 300 pixels fill rows 0 to 8 and part of row 9, so none overlap.
    for (int i = 0; i < n; ++i)
        hist.draw([i](HDC dc) { line(dc, i % 32, i / 32, i % 32 + 1, i / 32); });
    EXPECT_EQ(hist.entries(), EditHistory::kMaxEntries);
    int undone = 0;
    while (hist.undo())
        ++undone;
    EXPECT_EQ(undone, int(EditHistory::kMaxEntries));
    std::string a = p.art();
    int black = 0;
    // A row of the text is 33 characters, 32 pixels and a line break, so pixel 40 is at 33 + 8 =
    // 41. The pixels left must be those of edits 0 to 43, the oldest.
    for (int i = 0; i < 32 * 12; ++i)
        if (a[size_t(i / 32 * 33 + i % 32)] == '#') {
            EXPECT_LT(i, 44) << "pixel " << i;
            ++black;
        }
    EXPECT_EQ(black, 44);
}

// A record that cannot be kept is reported once; the edit stays and undo is off until reset.
TEST(EditHistory, AFailedRecordTurnsUndoOff) {
    Page p(8, 2);
    EditHistory hist(p.dc, p.w, p.h);
    hist.draw([](HDC dc) { line(dc, 0, 0, 2, 0); });
    // With no recording open, end_record has no metafile and fails, which also drops the entry of
    // the first line.
    EXPECT_EQ(hist.end_record(), EditHistory::Added::Failed); // no recording open
    EXPECT_FALSE(hist.can_undo());
    // The line is still drawn, because draw works on the page before it records; only the entry is
    // refused.
    EXPECT_EQ(hist.draw([](HDC dc) { line(dc, 0, 1, 4, 1); }), EditHistory::Added::Off);
    EXPECT_EQ(hist.add_region(0, 0, 4, 2), EditHistory::Added::Off);
    EXPECT_EQ(p.art(), "##......\n####....\n");
    EXPECT_FALSE(hist.undo());
    // The new snapshot takes in both lines drawn so far, so the undo below removes the third line
    // alone.
    EXPECT_TRUE(hist.reset());
    EXPECT_EQ(hist.draw([](HDC dc) { line(dc, 4, 0, 8, 0); }), EditHistory::Added::Kept);
    EXPECT_TRUE(hist.undo());
    EXPECT_EQ(p.art(), "##......\n####....\n");
}

} // namespace
