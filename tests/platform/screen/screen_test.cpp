/*
 * Checks the text-mode screen kit by drawing through it and reading characters and attributes
 * back. Columns and rows count from 1 on a screen of 80 by 25, and an attribute holds the
 * background in its high four bits and the text colour in the low four. The tests go from clipped
 * writes and frames to windows, which save what they cover and must be closed in reverse order,
 * then to the cursor, waiting for a key and the change counter. Several loops call InitScreen so
 * that one case does not show through in the next.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/screen/screen.hpp"
#include "support/test_env.hpp"

namespace lablet {
namespace {

using ScreenKit = testing::ScreenTest;

TEST_F(ScreenKit, StartsBlankInLightGreyWithTheCursorHome) {
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_EQ(AttrAt(80, 25), 0x07);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_TRUE(CursorVisible());
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(ScreenKit, WriteAtClipsTextPastTheEdges) {
  WriteAt(76, 2, 14, 1, "ABCDEFGH");
  EXPECT_EQ(At(76, 2, 5), "ABCDE");
  EXPECT_EQ(AttrAt(80, 2), 0x1E);
  EXPECT_EQ(Row(3), std::string(80, ' '));  // nothing wraps onto the next row
  // The text starts three cells left of column 1, so X, Y and Z are cut and "12" lands in columns
  // 1 and 2.
  WriteAt(-2, 4, 7, 0, "XYZ12");
  EXPECT_EQ(At(1, 4, 3), "12 ");
  const std::string before = Row(1) + Row(25);
  WriteAt(1, 0, 7, 0, "above");
  WriteAt(1, 26, 7, 0, "below");
  WriteAt(81, 5, 7, 0, "right");
  EXPECT_EQ(Row(1) + Row(25), before);
  EXPECT_EQ(Row(5), std::string(80, ' '));
  WriteAt(1, 6, 7, 0, std::string(300, 'L'));
  EXPECT_EQ(Row(6), std::string(80, 'L'));
  EXPECT_EQ(WhereX(), 1);  // writing does not move the cursor
}

TEST_F(ScreenKit, OffScreenCellsReadBlankAndIgnoreWrites) {
  PutCell(0, 1, 'X', 0x4F);
  PutCell(81, 25, 'X', 0x4F);
  PutCell(1, 26, 'X', 0x4F);
  // A read off the screen gives a blank in 0x07 instead of failing, so callers may look past an
  // edge without checking first.
  EXPECT_EQ(ScreenCell(0, 1).Ch, ' ');
  EXPECT_EQ(ScreenCell(81, 25).Attr, 0x07);
  EXPECT_EQ(At(1, 1, 1), " ");
}

// The start is left + (right - left + 1 - length) div 2, rounded down: between 10 and 20, "AB"
// starts at 10 + 9 div 2 = 14. Text as long as the span or longer starts at left and may run past
// right.
TEST_F(ScreenKit, WriteCentredStartsWhereTheFormulaSays) {
  struct Case {
    int left, right;
    std::string text;
    int start;
  } cases[] = {
      {1, 80, "ABCD", 39},  // 1 + (80 - 4) div 2
      {1, 80, "ABC", 39},   // 1 + 77 div 2
      {10, 20, "AB", 14},   // 10 + 9 div 2
      {10, 13, "ABCD", 10}, // not shorter than the span
      {10, 12, "ABCDE", 10},
      {5, 5, "", 5},
  };
  for (const Case& c : cases) {
    InitScreen();
    WriteCentred(c.left, c.right, 3, 7, 0, c.text);
    EXPECT_EQ(At(c.start, 3, int(c.text.size())), c.text) << c.left << ".." << c.right << " " << c.text;
    // The blank cell before the text shows that it does not start earlier. At start 1 there is no
    // such cell on the screen.
    if (c.start > 1) {
      EXPECT_EQ(At(c.start - 1, 3, 1), " ");
    }
  }
}

// Style 0 draws blanks, 1 to 4 are the line sets and 7 has the lines of 2. The other values here
// are used as the character itself: '#' draws with '#', 200 with character 0xC8.
TEST_F(ScreenKit, FrameStylesDrawTheirLinesAndClearTheInside) {
  struct Case {
    int style;
    std::string top, middle, bottom;
  } cases[] = {
      {0, "    ", "    ", "    "},
      {1, "\xDA\xC4\xC4\xBF", "\xB3  \xB3", "\xC0\xC4\xC4\xD9"},
      {2, "\xC9\xCD\xCD\xBB", "\xBA  \xBA", "\xC8\xCD\xCD\xBC"},
      {3, "\xD6\xC4\xC4\xB7", "\xBA  \xBA", "\xD3\xC4\xC4\xBD"},
      {4, "\xD5\xCD\xCD\xB8", "\xB3  \xB3", "\xD4\xCD\xCD\xBE"},
      {7, "\xC9\xCD\xCD\xBB", "\xBA  \xBA", "\xC8\xCD\xCD\xBC"},
      {'#', "####", "#  #", "####"},
      {5, "\x05\x05\x05\x05", "\x05  \x05", "\x05\x05\x05\x05"},
      {200, "\xC8\xC8\xC8\xC8", "\xC8  \xC8", "\xC8\xC8\xC8\xC8"},
  };
  for (const Case& c : cases) {
    InitScreen();
    // The X cells make it visible that the inside is cleared and not just surrounded.
    for (int row = 10; row <= 12; ++row) WriteAt(20, row, 7, 0, "XXXX");
    FramedBox(20, 10, 23, 12, 14, 1, c.style);
    EXPECT_EQ(At(20, 10, 4), c.top) << "style " << c.style;
    EXPECT_EQ(At(20, 11, 4), c.middle) << "style " << c.style;
    EXPECT_EQ(At(20, 12, 4), c.bottom) << "style " << c.style;
    EXPECT_EQ(AttrAt(20, 10), 0x1E);
    EXPECT_EQ(AttrAt(21, 11), 0x1E);
  }
}

TEST_F(ScreenKit, ShadowedStylesDarkenTheCellsRightAndBelow) {
  for (int style : {6, 7, 8, 9}) {
    InitScreen();
    for (int row = 1; row <= 8; ++row) WriteAt(1, row, 14, 2, std::string(20, 'o'));
    // The box covers columns 3 to 8 and rows 2 to 5, so its shadow is column 9 on rows 3 to 6 and
    // row 6 on columns 4 to 9. It changes attributes only.
    FramedBox(3, 2, 8, 5, 15, 1, style);
    for (int row = 3; row <= 6; ++row) {
      EXPECT_EQ(AttrAt(9, row), 0x08) << "style " << style << " row " << row;
      EXPECT_EQ(At(9, row, 1), "o");  // the shadow keeps what it falls on
    }
    for (int col = 4; col <= 9; ++col) EXPECT_EQ(AttrAt(col, 6), 0x08) << col;
    EXPECT_EQ(AttrAt(3, 6), 0x2E);  // offset one column, as a shadow falls
    EXPECT_EQ(AttrAt(9, 2), 0x2E);
    EXPECT_EQ(AttrAt(10, 4), 0x2E);
  }
}

TEST_F(ScreenKit, FramesClipAtTheScreenEdge) {
  // Only columns 75 to 80 and rows 22 to 25 are on the screen. Row 25 is therefore a side row and
  // not the bottom edge, and no right-hand line appears.
  FramedBox(75, 22, 84, 28, 15, 1, 7);
  EXPECT_EQ(At(75, 22, 6), "\xC9\xCD\xCD\xCD\xCD\xCD");
  EXPECT_EQ(At(75, 25, 6), "\xBA     ");
  FramedBox(-5, -5, 3, 3, 15, 1, 1);
  EXPECT_EQ(At(1, 3, 4), "\xC4\xC4\xD9 ");
  EXPECT_EQ(At(3, 1, 2), "\xB3 ");
}

// Coordinates at the ends of the int range: the box is drawn where it shows and nothing wraps
// round or walks the cells beyond the screen.
TEST_F(ScreenKit, BoxesReachingTheEndsOfTheIntRangeClip) {
  constexpr int Lowest = std::numeric_limits<int>::min();
  constexpr int Highest = std::numeric_limits<int>::max();
  // The width of this box does not fit in an int, so the kit must clip the corners before it
  // subtracts or loops. All four edges are off the screen and only the cleared inside shows.
  FramedBox(Lowest, Lowest, Highest, Highest, 15, 1, 7);
  for (int row : {1, 13, 25}) {
    EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(AttrAt(1, row), 0x1F);
    EXPECT_EQ(AttrAt(80, row), 0x1F);
  }

  InitScreen();
  // Saving the area under a window must be clipped as well, or it would ask for memory for a box
  // of this size.
  ASSERT_TRUE(OpenWindow(75, 23, Highest, Highest, 14, 4, 6));
  EXPECT_EQ(At(75, 23, 6), "\xDA\xC4\xC4\xC4\xC4\xC4");
  EXPECT_EQ(At(75, 25, 6), "\xB3     ");
  EXPECT_EQ(AttrAt(80, 25), 0x4E);
  CloseWindow();
  EXPECT_EQ(Row(23) + Row(25), std::string(160, ' '));
  EXPECT_EQ(AttrAt(80, 25), 0x07);

  FramedBox(Lowest, Lowest, 3, 2, 15, 1, 8);  // the shadow of a box mostly above and left
  EXPECT_EQ(At(1, 2, 3), "\xC4\xC4\xBD");
  EXPECT_EQ(AttrAt(4, 1), 0x08);
  EXPECT_EQ(AttrAt(4, 3), 0x08);
  EXPECT_EQ(AttrAt(1, 3), 0x08);
  EXPECT_EQ(AttrAt(5, 3), 0x07);
}

TEST_F(ScreenKit, CloseWindowRestoresTheAreaShadowAndCursor) {
  // Neighbouring rows differ in letter and colour, so a row put back in the wrong place is
  // noticed.
  for (int row = 1; row <= 25; ++row) WriteAt(1, row, row % 16, 0, std::string(80, char('a' + row % 26)));
  GotoXY(33, 17);
  // Characters and attributes are both recorded, since a shadow changes only the attributes and
  // would be missed in a comparison of text.
  const std::string before = [] {
    std::string all;
    for (int row = 1; row <= 25; ++row) {
      all += ScreenRowText(row);
      for (int col = 1; col <= 80; ++col) all.push_back(char(ScreenCell(col, row).Attr));
    }
    return all;
  }();
  // Style 8 has a shadow, so the saved area must reach one column and one row beyond the window.
  ASSERT_TRUE(OpenWindow(10, 5, 30, 12, 15, 4, 8));
  GotoXY(12, 6);
  SetCursorVisible(false);
  ASSERT_TRUE(OpenWindow(20, 8, 79, 25, 0, 7, 1));
  WriteAt(21, 9, 0, 7, "inner");
  GotoXY(25, 10);
  EXPECT_EQ(OpenWindowCount(), 2);
  CloseWindow();
  // Each window keeps the cursor as it was when that window opened: closing the inner one brings
  // back 12, 6 and the hidden state, closing the outer one 33, 17 and visible.
  EXPECT_EQ(WhereX(), 12);
  EXPECT_EQ(WhereY(), 6);
  EXPECT_FALSE(CursorVisible());
  EXPECT_EQ(At(10, 5, 1), "\xD6");
  CloseWindow();
  std::string after;
  for (int row = 1; row <= 25; ++row) {
    after += ScreenRowText(row);
    for (int col = 1; col <= 80; ++col) after.push_back(char(ScreenCell(col, row).Attr));
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(WhereX(), 33);
  EXPECT_EQ(WhereY(), 17);
  EXPECT_TRUE(CursorVisible());
  CloseWindow();  // none open: nothing happens
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(ScreenKit, TheEleventhWindowIsRefusedAndDrawsNothing) {
  for (int i = 0; i < MaxWindows; ++i) ASSERT_TRUE(OpenWindow(1 + i, 1 + i, 20 + i, 10 + i, 15, 1, 1)) << i;
  // The tenth window ends at row 19, so row 20 is still untouched and any drawing by the refused
  // window would show there.
  const std::string row = Row(20);
  EXPECT_FALSE(OpenWindow(1, 20, 80, 22, 15, 4, 2));
  EXPECT_EQ(Row(20), row);
  EXPECT_EQ(OpenWindowCount(), MaxWindows);
  CloseAllWindows();
  EXPECT_EQ(OpenWindowCount(), 0);
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_EQ(AttrAt(1, 1), 0x07);
}

TEST_F(ScreenKit, ShowUntilKeyWaitsForOneKeyAndRestores) {
  WriteAt(1, 12, 2, 0, "underneath the message");
  std::string shown;
  // Called when a key is wanted and none is queued, which is the one moment the message can be
  // seen on the screen.
  keys().OnDry([&shown]() -> int {
    shown = ScreenText(5, 12, 5);
    return 'z';
  });
  ShowUntilKey(5, 12, 15, 4, "Press");
  EXPECT_EQ(shown, "Press");  // on the screen while the key is awaited
  EXPECT_EQ(At(1, 12, 22), "underneath the message");
  EXPECT_EQ(AttrAt(5, 12), 0x02);

  Keys({'x', 'y'});
  // Only three letters fit from column 78. The restore has to match that clipping, and exactly one
  // of the two queued keys may be used.
  ShowUntilKey(78, 25, 15, 4, "edge of the screen");
  EXPECT_EQ(keys().KeysLeft(), 1u);
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_EQ(AttrAt(80, 25), 0x07);
}

TEST_F(ScreenKit, ClearScreenUsesTheTextColoursAndHomesTheCursor) {
  SetTextColor(14);
  SetTextBackground(1);
  EXPECT_EQ(TextAttr(), 0x1E);
  // Changing the text colour keeps the background already set: 0x1E becomes 0x13.
  SetTextColor(3);
  EXPECT_EQ(TextAttr(), 0x13);
  GotoXY(40, 20);
  WriteAt(1, 1, 7, 0, "old");
  ClearScreen();
  EXPECT_EQ(At(1, 1, 3), "   ");
  EXPECT_EQ(AttrAt(80, 25), 0x13);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
}

TEST_F(ScreenKit, CursorPositionsOffTheScreenAreIgnored) {
  GotoXY(80, 25);
  // A position with one bad coordinate is dropped whole; row 10 is not taken over although it is
  // valid.
  GotoXY(81, 10);
  GotoXY(10, 0);
  EXPECT_EQ(WhereX(), 80);
  EXPECT_EQ(WhereY(), 25);
}

TEST_F(ScreenKit, GenerationCountsOnlyRealChanges) {
  const uint64_t start = ScreenGeneration();
  // Writing a blank in 0x07 over the same blank must not count, so the counter follows the cells'
  // contents and not the calls.
  WriteAt(1, 1, 7, 0, " ");  // already so
  EXPECT_EQ(ScreenGeneration(), start);
  WriteAt(1, 1, 7, 0, "A");
  EXPECT_GT(ScreenGeneration(), start);
}

TEST_F(ScreenKit, RowRunsClipAtTheEdgesAndCountOnlyRealChanges) {
  WriteAt(1, 3, 7, 0, "ABCDEFGHIJ");
  Cell run[12];
  // The marks show which places of the run the copy leaves alone.
  for (Cell& c : run) c = Cell{'#', 0x1E};
  // Place i of the run stands for column -1 + i, so places 0 and 1 are off the screen, place 2 is
  // column 1 and place 11 is column 10.
  CopyRowCells(-1, 3, 12, run);  // the two cells left of the screen are left alone
  EXPECT_EQ(run[0].Ch, '#');
  EXPECT_EQ(run[2].Ch, 'A');
  EXPECT_EQ(run[11].Ch, 'J');
  const uint64_t start = ScreenGeneration();
  PutRowCells(-1, 3, 12, run);  // what the row already holds
  PutRowCells(1, 26, 12, run);  // off the screen
  EXPECT_EQ(ScreenGeneration(), start);
  // Ten of the twelve cells fit in columns 71 to 80: the two marks, then A to H.
  PutRowCells(71, 3, 12, run);  // cut at column 80
  EXPECT_GT(ScreenGeneration(), start);
  EXPECT_EQ(ScreenRowText(3).substr(70), "##ABCDEFGH");
  EXPECT_EQ(ScreenCell(71, 3).Attr, 0x1E);
  EXPECT_EQ(ScreenCell(80, 3).Attr, 0x07);
}

}  // namespace
}  // namespace lablet
