/*
 * Runs ListMenu on scripted keys and mouse events and checks the returned pick, the escaped flag
 * and the cells drawn. Two builders fill a ListMenuRecord, one for a numbered list at a fixed
 * place and one for a plain centred menu, and tests then change single fields before the call.
 * Mode 0 leaves the menu on the screen, so it can be read after the call. Mode 1 puts the old
 * screen back, so its drawing is examined in a picture taken while the menu waits for a key.
 */
#include "platform/screen/list_menu.hpp"

#include <cstdlib>
#include <vector>

#include "menu_fixture.hpp"
#include "platform/screen/edit_field.hpp"

namespace lablet::testing {
namespace {

constexpr int Fore = 7, Back = 1, HiFore = 14, HiBack = 4;

// The priority extension list as the program sets it up.
void BuildExtensionMenu(ListMenuRecord& rec) {
  ClearListMenu(rec);
  rec.Title = "Priority Extensions";
  rec.Subtitle = "Press ESC to exit";
  const char* exts[] = {"EXE", "COM", "ZIP", "DOC", "TXT"};
  for (int i = 0; i < 5; ++i) rec.Items[i] = exts[i];
  rec.ItemCount = 5;
  rec.Columns = 1;
  // Mode 1 puts a number before the entry and lets that digit choose it.
  rec.PickMode = 1;
  rec.Left = 28;
  rec.Top = 7;
  rec.FrameStyle = 7;
  rec.PickFore = HiFore;
  rec.PickBack = HiBack;
  rec.ItemFore = Fore;
  rec.ItemBack = Back;
  rec.MarkFore = HiFore;
  // The pointer stands at Left + 1 + Indent, here 28 + 1 + 7 = 36, and the text begins one column
  // further right at 37.
  rec.Indent = 7;
  rec.EscAllowed = 1;
}

// The label alignment menu: centred across the screen, plain entries.
void BuildAlignMenu(ListMenuRecord& rec) {
  ClearListMenu(rec);
  rec.Title = "Align Label Menu";
  rec.Subtitle = "   ESC to exit  ";
  rec.Items[0] = "Print Pattern";
  rec.Items[1] = "Microfeed";
  rec.Items[2] = "Next Label";
  rec.ItemCount = 3;
  rec.Columns = 1;
  rec.PickMode = 0;
  // Left 0 asks for centring; other values give the column of the left border.
  rec.Left = 0;
  rec.Top = 8;
  rec.FrameStyle = 7;
  rec.PickFore = HiFore;
  rec.PickBack = HiBack;
  rec.ItemFore = Fore;
  rec.ItemBack = Back;
  rec.MarkFore = HiFore;
  rec.Indent = 1;
  rec.EscAllowed = 1;
}

class ListMenuTest : public MenuTest {
 protected:
  ListMenuRecord rec;
};

TEST_F(ListMenuTest, ExtensionEntriesStandOnRowTenPlusKFromColumn37) {
  BuildExtensionMenu(rec);
  // Down moves from item 1 to item 2, and Enter returns it.
  Keys({KeyDown, KeyEnter});
  int pick = 1;
  bool escaped = true;
  ListMenu(rec, 0, pick, escaped);
  EXPECT_EQ(pick, 2);
  EXPECT_FALSE(escaped);
  // Mode 0 leaves the menu on the screen.
  const char* shown[] = {"1 EXE", "2 COM", "3 ZIP", "4 DOC", "5 TXT"};
  // With Top 7, the title is on row 8, the subtitle on 9 and a blank row on 10, so item k is on
  // row 10 + k. The number and a blank take columns 37 and 38, and the extension starts at 39.
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(At(37, 10 + k, 5), shown[k - 1]) << k;
  EXPECT_EQ(At(39, 12, 3), "COM");
  // The headings are searched for across the inside of the frame, so their exact column is left
  // open.
  EXPECT_EQ(At(29, 8, 26).find("Priority Extensions") != std::string::npos, true);
  EXPECT_EQ(At(29, 9, 26).find("Press ESC to exit") != std::string::npos, true);
  EXPECT_EQ(At(28, 7, 1), "\xC9");
  EXPECT_EQ(At(28, 8, 1), "\xBA");
  EXPECT_EQ(AttrAt(28, 7), MakeAttr(HiFore, Back));
}

TEST_F(ListMenuTest, HighlightPointerAndHeadingColours) {
  BuildExtensionMenu(rec);
  // The picture is needed for the highlight, which must be seen while the menu waits. The call
  // then ends as escaped and leaves pick at 3.
  PhotographWhenWaiting();
  int pick = 3;
  bool escaped = false;
  ListMenu(rec, 0, pick, escaped);
  ASSERT_TRUE(photographed);
  EXPECT_TRUE(escaped);
  EXPECT_EQ(pick, 3);
  // Item 3 is on row 13. The pointer beside it has the frame's background, and the bar covers only
  // the five cells of "3 ZIP".
  EXPECT_EQ(ShotChar(36, 13), 0x10);
  EXPECT_EQ(ShotAttr(36, 13), MakeAttr(HiFore, Back));
  EXPECT_EQ(ShotChar(36, 12), ' ');
  for (int col = 37; col <= 41; ++col) EXPECT_EQ(ShotAttr(col, 13), MakeAttr(HiFore, HiBack)) << col;
  EXPECT_EQ(ShotAttr(37, 12), MakeAttr(Fore, Back));
  // The title's column depends on centring, so its first letter is located before its colour is
  // checked.
  const size_t title_at = Shot(29, 8, 26).find('P');
  ASSERT_NE(title_at, std::string::npos);
  EXPECT_EQ(ShotAttr(29 + int(title_at), 8), MakeAttr(HiFore, Back));
  EXPECT_EQ(ShotAttr(29, 10) >> 4, Back);  // blank row inside the frame
}

TEST_F(ListMenuTest, FieldAtColumn39CoversTheExtension) {
  BuildExtensionMenu(rec);
  Keys({KeyDown, KeyDown, KeyEnter});
  int pick = 1;
  bool escaped = false;
  ListMenu(rec, 0, pick, escaped);
  ASSERT_EQ(pick, 3);
  Type("arj");
  Keys({KeyEnter});
  std::string text;
  // The menu is still on the screen after mode 0, so the field is drawn over it. Row 3 + 10 and
  // column 39 hit the extension of item 3, and the "3 " before it stays.
  EditField(39, pick + 10, 3, HiFore, HiBack, text, escaped);
  EXPECT_EQ(At(37, 13, 5), "3 arj");
  EXPECT_EQ(At(37, 12, 5), "2 COM");
}

TEST_F(ListMenuTest, AlignMenuIsCentredAndRestoredInMode1) {
  BuildAlignMenu(rec);
  // The pattern and the cursor position are set before the call, so that the restoring done by
  // mode 1 can be checked afterwards.
  FillPattern();
  GotoXY(5, 6);
  PhotographWhenWaiting();
  int pick = 1;
  bool escaped = false;
  ListMenu(rec, 1, pick, escaped);
  ASSERT_TRUE(photographed);
  EXPECT_TRUE(escaped);
  int left = 0, right = 0;
  // The corners 0xC9 and 0xBB on the top row give the frame's real borders, which the record does
  // not name when Left is 0.
  for (int col = 1; col <= 80; ++col)
    if (ShotChar(col, 8) == 0xC9) left = col;
  for (int col = 1; col <= 80; ++col)
    if (ShotChar(col, 8) == 0xBB) right = col;
  ASSERT_GT(left, 0);
  ASSERT_GT(right, left);
  // Left - 1 columns are free on one side and 80 - right on the other. They may differ by one when
  // the free columns are odd in number.
  EXPECT_LE(std::abs((left - 1) - (80 - right)), 1);
  // Indent 1: frame, one blank, the pointer, then the text.
  EXPECT_EQ(Shot(left + 3, 12, 13), "Print Pattern");
  EXPECT_EQ(Shot(left + 3, 13, 9), "Microfeed");
  EXPECT_EQ(Shot(left + 3, 14, 10), "Next Label");
  EXPECT_EQ(ShotChar(left + 2, 12), 0x10);
  EXPECT_EQ(ShotChar(left + 1, 12), ' ');
  EXPECT_TRUE(ShowsPattern());
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 6);
}

// One key script for the extension list, with the pick mode, whether Esc may leave, the pick
// passed in, and the pick and escaped flag expected back.
struct ListCase {
  const char* name;
  uint8_t pick_mode;
  uint8_t esc_allowed;
  int pick_in;
  std::vector<int> keys;
  int pick_out;
  bool escaped;
};

// The list has five items. A starting pick outside 1 to 5 falls back to 1, so 0 followed by Down
// gives 2. Up from 1 wraps to 5 and Down from 5 wraps to 1. In modes 1, 2 and 3 a digit, a letter
// of either case or a function key chooses at once without Enter, and one beyond the fifth item is
// ignored. Esc returns the pick passed in, even if the highlight has moved.
const ListCase kListCases[] = {
    {"EnterChoosesHighlighted", 0, 1, 1, {KeyEnter}, 1, false},
    {"HighlightStartsOnPick", 0, 1, 4, {KeyEnter}, 4, false},
    {"PickOutOfRangeStartsOnFirst", 0, 1, 9, {KeyEnter}, 1, false},
    {"PickZeroStartsOnFirst", 0, 1, 0, {KeyDown, KeyEnter}, 2, false},
    {"DownMoves", 0, 1, 1, {KeyDown, KeyDown, KeyEnter}, 3, false},
    {"UpAtFirstWrapsToLast", 0, 1, 1, {KeyUp, KeyEnter}, 5, false},
    {"DownAtLastWrapsToFirst", 0, 1, 5, {KeyDown, KeyEnter}, 1, false},
    {"HomeGoesToFirst", 0, 1, 4, {KeyHome, KeyEnter}, 1, false},
    {"EndGoesToLast", 0, 1, 2, {KeyEnd, KeyEnter}, 5, false},
    {"EscLeavesWithPickUnchanged", 0, 1, 2, {KeyDown, KeyEsc}, 2, true},
    {"EscIgnoredWhenNotAllowed", 0, 0, 1, {KeyEsc, KeyDown, KeyEnter}, 2, false},
    {"OtherKeysIgnored", 0, 1, 1, {'3', 'x', KeyLeft, KeyPgDn, KeyEnter}, 1, false},
    {"NumberChoosesItem", 1, 1, 1, {'3'}, 3, false},
    {"NumberBeyondItemsIgnored", 1, 1, 1, {'6', '0', KeyEnter}, 1, false},
    {"LetterChoosesItem", 2, 1, 1, {'d'}, 4, false},
    {"UpperCaseLetterChoosesItem", 2, 1, 1, {'B'}, 2, false},
    {"FunctionKeyChoosesItem", 3, 1, 1, {KeyF5}, 5, false},
    {"FunctionKeyBeyondItemsIgnored", 3, 1, 1, {KeyF6, KeyEnter}, 1, false},
};

TEST_F(ListMenuTest, KeyScriptsReturnPick) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(c.name);
    ResetCase();
    BuildExtensionMenu(rec);
    // These overrides follow the builder, because it sets both fields itself.
    rec.PickMode = c.pick_mode;
    rec.EscAllowed = c.esc_allowed;
    for (int key : c.keys) keys().PushKey(key);
    int pick = c.pick_in;
    bool escaped = !c.escaped;
    ListMenu(rec, 1, pick, escaped);
    EXPECT_EQ(pick, c.pick_out);
    EXPECT_EQ(escaped, c.escaped);
    // An empty queue proves that ignored keys were read and that the menu did not end early.
    EXPECT_EQ(keys().KeysLeft(), 0u);
  }
}

TEST_F(ListMenuTest, AClickOnAnItemChoosesItAndTheWheelMovesAsUpAndDown) {
  // The extension list: item k's pointer at column 36 and its text "k EXT" at 37..41 of row 10 + k.
  struct MouseStep {
    MouseAction action;
    int col, row;
  };
  const struct {
    const char* name;
    std::vector<MouseStep> mouse;
    int then_key;  // 0: the mouse alone ends the menu
    int pick_out;
  } cases[] = {
      {"ClickOnTheText", {{MouseAction::Click, 38, 13}}, 0, 3},
      {"ClickOnThePointerColumn", {{MouseAction::Click, 36, 14}}, 0, 4},
      {"ClickOnTheHighlightedItem", {{MouseAction::Click, 41, 11}}, 0, 1},
      {"ClickBesideTheTextIsNothing", {{MouseAction::Click, 45, 12}}, KeyEnter, 1},
      {"ClickOnTheTitleIsNothing", {{MouseAction::Click, 35, 8}}, KeyEnter, 1},
      {"ClickOutsideIsNothing", {{MouseAction::Click, 10, 20}}, KeyEnter, 1},
      {"WheelDownMovesDown", {{MouseAction::WheelDown, 10, 20}, {MouseAction::WheelDown, 38, 12}}, KeyEnter, 3},
      {"WheelUpWrapsAsUpDoes", {{MouseAction::WheelUp, 38, 12}}, KeyEnter, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCase();
    BuildExtensionMenu(rec);
    for (const MouseStep& m : c.mouse) keys().PushMouse(m.action, m.col, m.row);
    // A click on an item ends the menu by itself. In the other cases Enter is needed to end it and
    // to show where the highlight stands.
    if (c.then_key != 0) keys().PushKey(c.then_key);
    int pick = 1;
    bool escaped = true;
    ListMenu(rec, 0, pick, escaped);
    EXPECT_EQ(pick, c.pick_out);
    EXPECT_FALSE(escaped);
    EXPECT_EQ(keys().KeysLeft(), 0u);
    EXPECT_EQ(ScreenCell(36, 10 + c.pick_out).Ch, 0x10) << "the pointer stands beside the choice";
  }
}

TEST_F(ListMenuTest, PickLabelsFollowPickMode) {
  // The labels of the four modes: none, number, letter and function key. The label starts at
  // column 37 in each mode, so the extension moves right as the label grows.
  struct { uint8_t mode; const char* first; const char* fifth; } cases[] = {
      {0, "EXE", "TXT"}, {1, "1 EXE", "5 TXT"}, {2, "A EXE", "E TXT"}, {3, "F1  EXE", "F5  TXT"},
  };
  for (const auto& c : cases) {
    BuildExtensionMenu(rec);
    rec.PickMode = c.mode;
    ResetCase();
    Keys({KeyEnter});
    int pick = 1;
    bool escaped = false;
    ListMenu(rec, 0, pick, escaped);
    // Each comparison takes as many cells as the expected text has characters.
    EXPECT_EQ(At(37, 11, int(strlen(c.first))), c.first) << int(c.mode);
    EXPECT_EQ(At(37, 15, int(strlen(c.fifth))), c.fifth) << int(c.mode);
  }
}

TEST_F(ListMenuTest, EmptyMenuLetsEscOutEvenWhenNotAllowed) {
  BuildExtensionMenu(rec);
  rec.ItemCount = 0;
  rec.EscAllowed = 0;
  // With no items there is nothing for Enter to choose, so Esc must end the menu even though the
  // record forbids it. Down has nowhere to move and must do no harm.
  Keys({KeyDown, KeyEsc});
  int pick = 1;
  bool escaped = false;
  ListMenu(rec, 1, pick, escaped);
  EXPECT_TRUE(escaped);
}

TEST_F(ListMenuTest, OverlongTitleIsCutInsideAFullWidthFrame) {
  BuildAlignMenu(rec);
  // A title of 255 characters would need a frame wider than the screen. The frame stops at columns
  // 1 and 80, which leaves 80 - 2 = 78 for the title, and the right border must not be
  // overwritten.
  rec.Title = std::string(255, 'T');
  PhotographWhenWaiting();
  int pick = 1;
  bool escaped = false;
  ListMenu(rec, 1, pick, escaped);
  ASSERT_TRUE(photographed);
  EXPECT_EQ(ShotChar(1, 8), 0xC9);
  EXPECT_EQ(ShotChar(80, 8), 0xBB);
  EXPECT_EQ(Shot(2, 9, 78), std::string(78, 'T'));
  EXPECT_EQ(ShotChar(80, 9), 0xBA);
}

TEST_F(ListMenuTest, MenuTallerThanScreenStillReachesLastItem) {
  BuildAlignMenu(rec);
  rec.ItemCount = 30;
  for (int i = 0; i < 30; ++i) rec.Items[i] = "Entry " + std::to_string(i + 1);
  // End must reach item 30 although that many entries do not fit below row 8.
  Keys({KeyEnd, KeyEnter});
  int pick = 1;
  bool escaped = false;
  ListMenu(rec, 1, pick, escaped);
  EXPECT_EQ(pick, 30);
}

TEST_F(ListMenuTest, MenuPastRightEdgeMovesOntoScreen) {
  BuildExtensionMenu(rec);
  // From column 75 the frame would run off the screen, so it is moved left until its right border
  // is in column 80. The rows stay the same, with item 1 on row 11.
  rec.Left = 75;
  Keys({KeyEnter});
  int pick = 1;
  bool escaped = false;
  ListMenu(rec, 0, pick, escaped);
  EXPECT_EQ(At(80, 7, 1), "\xBB");
  EXPECT_NE(Row(11).find("1 EXE"), std::string::npos);
}

}  // namespace
}  // namespace lablet::testing
