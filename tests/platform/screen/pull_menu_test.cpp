/*
 * Drives PullMenu from a filled definition to its return and checks the pick, the drawing and what
 * is left on the screen. A test builds a MenuDefinition, adjusts MenuSettings and queues its keys
 * or mouse events before the call, since PullMenu waits for input itself and returns only at a
 * pick or an exit. The two numbers go in as the starting place and come back as the answer. Tables
 * cover the choices and the limits, while the drawing tests photograph the screen at the moment
 * the queue runs dry. The definition limits are checked through a fatal handler that throws.
 */
#include <string_view>
#include <vector>

#include "menu_fixture.hpp"
#include "platform/runtime/fatal.hpp"
#include "platform/screen/menu.hpp"

namespace lablet::testing {
namespace {

// Entries left from an earlier, longer definition are cleared first, so a fixture can refill the
// same one case after case. The list must fit in Entries and, for a working menu, carry its own
// end marker.
void Fill(MenuDefinition& def, std::initializer_list<std::string_view> entries) {
  ClearMenuDefinition(def);
  int i = 0;
  for (std::string_view entry : entries) def.Entries[i++] = entry;
}

// The program's main bar with the default settings' texts.
void BuildMain(MenuDefinition& def) {
  // A leading backslash makes an entry a heading, the entries up to the next heading are its
  // items, and two backslashes end the list. Headings and items count from 1, so 6 is "Options"
  // with ten items, 7 "Drive" with six and 8 "Commands" with seven; headings 1 to 5 have none. The
  // case tables depend on these numbers.
  Fill(def, {"\\\xF0", "\\Title   ", "\\Lib Ref   ", "\\Read  ", "\\Print  ", "\\Options   ",
             "Show File Names", "Exclude Subs", "Title <> Vol ID", "Lib Ref <> Vol ID", "Bar Fill Type",
             "Convert Under Bars", "IBM Graphics Set", "No Priority Ext", "Change Aspect", "1920 Mode Char",
             "\\Drive   ", " A: ", " B: ", " C: ", " D: ", " E: ", " F: ", "\\Commands ", "Load Config",
             "Save Config", "Set Vol ID", "Microfeed", "Set Extensions", "Set Colors", "Align Label", "\\\\"});
}

// Headings 1 and 3 have nine items, 2 and 4 only eight, without "Bright". The shared first letters
// are useful here: "Black", "Blue", "Brown", "Bright" and the heading "Background" all compete for
// the letter b.
void BuildColours(MenuDefinition& def) {
  Fill(def, {"\\Foreground", "Black", "Blue", "Green", "Cyan", "Red", "Magenta", "Brown", "Light Grey", "Bright",
             "\\Background", "Black", "Blue", "Green", "Cyan", "Red", "Magenta", "Brown", "Light Grey",
             "\\Hi Foreground", "Black", "Blue", "Green", "Cyan", "Red", "Magenta", "Brown", "Light Grey", "Bright",
             "\\Hi Background", "Black", "Blue", "Green", "Cyan", "Red", "Magenta", "Brown", "Light Grey", "\\\\"});
}

// Row 2 of the main bar: the frame, a margin, each heading between two blanks, a margin, the frame.
std::string MainBarRow() {
  // The width adds up to 79: the eight texts take 59 cells, their surrounding blanks 16, and the
  // margins and frame 4. Changing a heading's text moves the columns used by the mouse and
  // photograph tests.
  std::string row = "\xBA ";
  for (const char* text : {"\xF0", "Title   ", "Lib Ref   ", "Read  ", "Print  ", "Options   ", "Drive   ", "Commands "})
    row += std::string(" ") + text + " ";
  return row + " \xBA";
}

// Adds known colours and one reusable definition to the menu fixture. The tests build the
// definition themselves, because the two menus and the limit cases need different ones.
class PullMenuTest : public MenuTest {
 protected:
  // The base goes first because the colours must be laid over the settings it leaves.
  void SetUp() override {
    MenuTest::SetUp();
    SetColours();
  }
  // Kept apart from SetUp because ResetCase calls InitMenus, which brings back the kit's settings;
  // a table loop has to call this again after each reset.
  void SetColours() {
    // Every colour different, so each cell shows which rule coloured it.
    MenuSettings.MenuText = 7;
    MenuSettings.MenuBack = 1;
    MenuSettings.MenuHotKey = 14;
    MenuSettings.MenuSelectBack = 0;
    MenuSettings.MenuSelectText = 15;
    // A selected item gets a background of its own, 3 against 0 for a selected heading, so a
    // photograph tells 15 on 3 from 15 on 0.
    MenuSettings.MenuItemSelectBack = 3;
    MenuSettings.MenuFrameColor = 11;
  }
  MenuDefinition def;
};

// One run of PullMenu: where it starts, the keys it is given and the two numbers it must hand
// back.
struct PickCase {
  const char* name;
  bool colours;  // the colour menu instead of the main bar
  // A heading number out of range starts on the first heading. A sub of 0 starts on the bar alone;
  // any other value starts with the pull-down open, on item 1 when the number is beyond the items.
  // For a heading without items that open state is empty, but it still takes an Esc of its own to
  // leave.
  uint8_t main_in, sub_in;
  std::vector<int> keys;
  // A picked heading without items returns its number and 0. Leaving by Esc returns main 0 and sub
  // as it went in, even when the selection has moved: starting at 6, 3 with Down, Esc, Esc gives
  // 0, 3 and not 0, 4.
  uint8_t main_out, sub_out;
};

// A letter is tried on the items of the open pull-down first, then on the headings, and the first
// match wins. With "Options" open, c picks item 6, "Convert Under Bars", ahead of item 9, "Change
// Aspect"; with "Drive" open it picks " C: ", item 3, and not "Commands". The letter need not be
// the first character: m finds "1920 Mode Char", item 10. An item matched by its letter is
// returned at once, while a matched heading with items only opens and needs a further key.
const PickCase kPickCases[] = {
    {"EnterOnHeadingWithoutItemsReturnsIt", false, 1, 0, {KeyEnter}, 1, 0},
    {"DownOnHeadingWithoutItemsReturnsIt", false, 4, 0, {KeyDown}, 4, 0},
    {"EnterInEmptyPullDownReturnsHeading", false, 1, 1, {KeyEnter}, 1, 0},
    {"FirstEscOnlyLeavesEmptyPullDown", false, 1, 1, {KeyEsc, KeyEsc}, 0, 1},
    {"EscAtBarReturnsMainZeroSubUnchanged", false, 2, 0, {KeyEsc}, 0, 0},
    {"EscClosesPullDownThenLeavesWithSubUnchanged", false, 6, 3, {KeyDown, KeyEsc, KeyEsc}, 0, 3},
    {"EscClosedPullDownReopensOnEnter", false, 6, 3, {KeyEsc, KeyEnter, KeyEnter}, 6, 1},
    {"RightMovesToNextHeading", false, 1, 0, {KeyRight, KeyRight, KeyEnter}, 3, 0},
    {"LeftAtFirstHeadingWrapsToLast", false, 1, 0, {KeyLeft, KeyEnter, KeyEnter}, 8, 1},
    {"RightAtLastHeadingWrapsToFirst", false, 8, 0, {KeyRight, KeyEnter}, 1, 0},
    {"EnterOpensPullDownOnFirstItem", false, 6, 0, {KeyEnter, KeyEnter}, 6, 1},
    {"DownOpensPullDownOnFirstItem", false, 7, 0, {KeyDown, KeyEnter}, 7, 1},
    {"DownMovesInPullDown", false, 6, 0, {KeyEnter, KeyDown, KeyDown, KeyEnter}, 6, 3},
    {"UpAtFirstItemWrapsToLast", false, 6, 1, {KeyUp, KeyEnter}, 6, 10},
    {"DownAtLastItemWrapsToFirst", false, 7, 6, {KeyDown, KeyEnter}, 7, 1},
    {"StartsWithItemSubSelected", false, 7, 3, {KeyEnter}, 7, 3},
    {"SubBeyondItemsStartsOnFirst", false, 7, 9, {KeyEnter}, 7, 1},
    {"MainOutOfRangeStartsOnFirstHeading", false, 0, 0, {KeyEnter}, 1, 0},
    {"RightInPullDownOpensNextHeading", false, 6, 2, {KeyRight, KeyEnter}, 7, 1},
    {"LeftInPullDownOpensEmptyState", false, 6, 2, {KeyLeft, KeyEnter}, 5, 0},
    {"LeftIntoEmptyStateNeedsTwoEscs", false, 6, 2, {KeyLeft, KeyEsc, KeyEsc}, 0, 2},
    {"RightFromEmptyStateOpensPullDown", false, 5, 1, {KeyRight, KeyDown, KeyEnter}, 6, 2},
    {"HotKeyAtBarReturnsHeadingWithoutItems", false, 1, 0, {'r'}, 4, 0},
    {"UpperCaseHotKeyWorksToo", false, 1, 0, {'P'}, 5, 0},
    {"HotKeyAtBarOpensHeadingWithItems", false, 1, 0, {'o', KeyEnter}, 6, 1},
    {"HotKeyChoosesItem", false, 6, 1, {'m'}, 6, 10},
    {"FirstItemWinsSharedHotKey", false, 6, 1, {'c'}, 6, 6},
    {"ItemHotKeyWinsOverHeading", false, 7, 1, {'c'}, 7, 3},
    {"LetterOfNoItemSelectsHeading", false, 6, 1, {'r'}, 4, 0},
    {"LetterOfNoItemOpensOtherPullDown", false, 6, 4, {'d', KeyEnter}, 7, 1},
    {"LetterInEmptyStateSelectsHeading", false, 1, 1, {'t'}, 2, 0},
    {"LetterOfNothingIsIgnored", false, 1, 0, {'z', '9', KeyTab, KeyEnter}, 1, 0},
    {"FirstHeadingWinsSharedHotKey", true, 1, 0, {'h', KeyEnter}, 3, 1},
    {"ItemHotKeyBeforeHeadingInColours", true, 1, 1, {'b'}, 1, 1},
    {"HeadingHotKeyWhenBarOnly", true, 1, 0, {'b', KeyDown, KeyEnter}, 2, 2},
    {"BrightByHotKeyIsShadowedByBlack", true, 3, 9, {'b'}, 3, 1},
    {"BrightChosenByArrows", true, 3, 9, {KeyEnter}, 3, 9},
};

TEST_F(PullMenuTest, KeyScriptsReturnPick) {
  for (const PickCase& c : kPickCases) {
    SCOPED_TRACE(c.name);
    // Without the reset, column 12 from a colour case would carry over into later cases, and
    // unread keys of a failed case would be taken by the next one.
    ResetCase();
    SetColours();
    if (c.colours) {
      BuildColours(def);
      MenuSettings.MenuColumn = 12;
    } else {
      BuildMain(def);
    }
    for (int key : c.keys) keys().PushKey(key);
    // PullMenu changes both variables in place, so each case works on copies and the constant
    // table keeps its starting values.
    uint8_t main = c.main_in, sub = c.sub_in;
    PullMenu(def, main, sub);
    EXPECT_EQ(int(main), int(c.main_out));
    EXPECT_EQ(int(sub), int(c.sub_out));
    // An empty queue shows that the menu did not return early. A case such as the two Escs from
    // the empty pull-down would otherwise pass on its numbers although the first Esc had already
    // ended the menu.
    EXPECT_EQ(keys().KeysLeft(), 0u);
  }
}

// A key, or a mouse event at a cell.
struct Input {
  // The key decides which kind of input this is: KeyMouse means that the action and the cell
  // count, any other value that they are ignored.
  int key = KeyMouse;
  MouseAction action = MouseAction::Click;
  int col = 0, row = 0;
};
Input Key(int key) { return {key}; }
Input Click(int col, int row) { return {KeyMouse, MouseAction::Click, col, row}; }
Input Wheel(int col, int row) { return {KeyMouse, MouseAction::WheelDown, col, row}; }

// Keeps the order of the list across both kinds of input, so clicks and keys reach the menu
// interleaved as written.
void Push(HeadlessBackend& backend, const std::vector<Input>& inputs) {
  for (const Input& in : inputs) {
    if (in.key == KeyMouse)
      backend.PushMouse(in.action, in.col, in.row);
    else
      backend.PushKey(in.key);
  }
}

// Like PickCase, but with clicks and wheel turns among the input. A click at column 50, row 7
// picks item 3 of "Options", because the frame's top is row 4 and the items start at row 5. Column
// 64 at row 6 is one past the "Drive" frame, which ends at 63, so that click closes the pull-down
// without picking.
struct MouseCase {
  const char* name;
  uint8_t main_in, sub_in;
  std::vector<Input> inputs;
  // Closing by a click outside leaves the bar waiting, which is why those cases still need one Esc
  // to return 0 with sub unchanged.
  uint8_t main_out, sub_out;
};

// On the main bar "Read" stands at columns 28..35 of row 2, "Options" at 45..56 and "Drive" at
// 57..66; the Options pull-down fills columns 44..65 of rows 4..15, the Drive one 56..63.
const MouseCase kMouseCases[] = {
    {"ClickOnHeadingWithoutItemsReturnsIt", 1, 0, {Click(30, 2)}, 4, 0},
    {"ClickOnTheHeadingsBlankChoosesItToo", 1, 0, {Click(35, 2)}, 4, 0},
    {"ClickOnHeadingOpensItsPullDown", 1, 0, {Click(50, 2), Key(KeyEnter)}, 6, 1},
    {"ClickOnItemChoosesIt", 6, 1, {Click(50, 7)}, 6, 3},
    {"ClickOnItemOfAPullDownOpenedByClick", 1, 0, {Click(60, 2), Click(58, 7)}, 7, 3},
    {"ClickOnTheFrameKeepsThePullDown", 6, 2, {Click(44, 10), Key(KeyEnter)}, 6, 2},
    {"ClickOutsideClosesThePullDown", 6, 2, {Click(10, 20), Key(KeyEsc)}, 0, 2},
    {"ClickOnTheBarBesideTheHeadingsClosesIt", 6, 2, {Click(78, 2), Key(KeyEsc)}, 0, 2},
    {"ClickBesideAnItemIsOutside", 7, 1, {Click(64, 6), Key(KeyEsc)}, 0, 1},
    {"ClickWithNoPullDownShowingIsNothing", 1, 1, {Click(10, 20), Key(KeyEsc), Key(KeyEsc)}, 0, 1},
    {"TheWheelIsNothingToTheMenu", 6, 2, {Wheel(50, 8), Key(KeyEnter)}, 6, 2},
};

TEST_F(PullMenuTest, MouseClicksChooseHeadingsAndItemsAndCloseFromOutside) {
  for (const MouseCase& c : kMouseCases) {
    SCOPED_TRACE(c.name);
    ResetCase();
    SetColours();
    BuildMain(def);
    Push(keys(), c.inputs);
    uint8_t main = c.main_in, sub = c.sub_in;
    PullMenu(def, main, sub);
    EXPECT_EQ(int(main), int(c.main_out));
    EXPECT_EQ(int(sub), int(c.sub_out));
    // Clicks that do nothing must still be read from the queue; one left over would show that the
    // menu ended before reaching it.
    EXPECT_EQ(keys().KeysLeft(), 0u);
  }
}

// At file level because the hook is a plain function and has no fixture to store into; each test
// that uses it clears the list first.
std::vector<int> hooked;
// Records every key it is offered but takes only KeyPgDn. The two texts it then draws lie on both
// sides of the bar's edge: one at row 20, one on row 2, beneath the bar.
bool RecordingHook(int key) {
  hooked.push_back(key);
  // False hands the key back to the menu as not taken, so one hook shows both answers.
  if (key != KeyPgDn) return false;
  WriteAt(10, 20, 14, 1, "taken");
  WriteAt(30, 2, 14, 1, "under the bar");
  return true;
}

TEST_F(PullMenuTest, TheWaitHookGetsWhatTheBarLeavesWhileNoPullDownShows) {
  BuildMain(def);
  FillPattern();
  hooked.clear();
  MenuSettings.WaitHook = RecordingHook;
  // The empty pull-down of the start, the bar, an open pull-down, the bar again.
  Push(keys(), {Key(KeyPgDn), Key(KeyF1), Key('o'), Key(KeyPgDn), Key(KeyEsc), Key(KeyPgUp),
                Click(10, 20), Wheel(60, 10), Key('r')});
  // Heading 1 has no items, so sub 1 starts in the empty pull-down state, where the hook is still
  // called because nothing is showing.
  uint8_t main = 1, sub = 1;
  PullMenu(def, main, sub);
  EXPECT_EQ(main, 4);
  EXPECT_EQ(sub, 0);
  // The KeyPgDn pressed while "Options" is open is missing here, since the hook is not asked then.
  // The letters and Esc are missing too, as the menu uses them itself. The click and the wheel
  // both arrive as KeyMouse.
  EXPECT_EQ(hooked, (std::vector<int>{KeyPgDn, KeyF1, KeyPgUp, KeyMouse, KeyMouse}));
  // What the hook drew outside the bar stays; under the bar the screen as it was comes back.
  EXPECT_EQ(At(10, 20, 5), "taken");
  EXPECT_EQ(AttrAt(10, 20), MakeAttr(14, 1));
  // "under the bar" has 13 letters and covered columns 30 to 42. The pattern must be back there,
  // so the menu restores what it saved before drawing and not what the hook wrote later.
  for (int col = 30; col <= 42; ++col) EXPECT_EQ(ScreenCell(col, 2).Ch, uint8_t('!' + (2 * 7 + col) % 90)) << col;
}

TEST_F(PullMenuTest, TakenKeysLeaveTheMenusStateAsItWas) {
  BuildMain(def);
  hooked.clear();
  MenuSettings.WaitHook = RecordingHook;
  // In the start's empty pull-down state a taken key keeps it: the first Esc only leaves it.
  Push(keys(), {Key(KeyPgDn), Key(KeyEsc), Key(KeyPgDn), Key(KeyEsc)});
  // The second KeyPgDn arrives at the bar, after the first Esc has left the empty state, and must
  // change nothing there either; the last Esc then leaves the menu with sub still 1.
  uint8_t main = 1, sub = 1;
  PullMenu(def, main, sub);
  EXPECT_EQ(main, 0);
  EXPECT_EQ(sub, 1);
  EXPECT_EQ(keys().KeysLeft(), 0u);
}

TEST_F(PullMenuTest, MainBarCoversRowsOneToThreeAndColumnsOneToSeventyNine) {
  BuildMain(def);
  PhotographWhenWaiting();
  uint8_t main = 1, sub = 0;
  PullMenu(def, main, sub);
  ASSERT_TRUE(photographed);
  EXPECT_EQ(Shot(1, 1, 1), "\xC9");
  EXPECT_EQ(Shot(79, 1, 1), "\xBB");
  EXPECT_EQ(Shot(1, 3, 1), "\xC8");
  EXPECT_EQ(Shot(79, 3, 1), "\xBC");
  EXPECT_EQ(Shot(2, 1, 77), std::string(77, '\xCD'));
  EXPECT_EQ(MainBarRow().size(), 79u);
  EXPECT_EQ(Shot(1, 2, 79), MainBarRow());
  // The bar is 79 columns wide, so column 80 and the row below the frame must keep the blank
  // screen's attribute.
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(ShotAttr(80, row), 0x07) << row;
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(ShotAttr(col, 4), 0x07) << col;
  EXPECT_EQ(main, 0);
}

TEST_F(PullMenuTest, BarColoursFollowSettings) {
  BuildMain(def);
  PhotographWhenWaiting();
  uint8_t main = 2, sub = 0;
  PullMenu(def, main, sub);
  ASSERT_TRUE(photographed);
  EXPECT_EQ(ShotAttr(1, 1), MakeAttr(11, 1));    // frame
  EXPECT_EQ(ShotAttr(4, 2), MakeAttr(7, 1));     // the other headings' text
  // "Title" selected: its place, blanks included, in the selection colours.
  for (int col = 6; col <= 15; ++col) EXPECT_EQ(ShotAttr(col, 2), MakeAttr(15, 0)) << col;
  EXPECT_EQ(Shot(17, 2, 1), "L");
  EXPECT_EQ(ShotAttr(17, 2), MakeAttr(14, 1));   // hot key of "Lib Ref"
  EXPECT_EQ(ShotAttr(18, 2), MakeAttr(7, 1));
  EXPECT_EQ(ShotAttr(16, 2), MakeAttr(7, 1));
}

TEST_F(PullMenuTest, PullDownHangsBelowHeadingInItsColours) {
  BuildMain(def);
  PhotographWhenWaiting();
  // Item 2 starts selected, so row 6 carries the selection colours and row 5 shows an unselected
  // item with its hot key.
  uint8_t main = 6, sub = 2;
  PullMenu(def, main, sub);
  ASSERT_TRUE(photographed);
  // "Options" starts at column 46 on the bar; its items start there too.
  EXPECT_EQ(Shot(46, 2, 7), "Options");
  EXPECT_EQ(Shot(44, 4, 1), "\xC9");
  EXPECT_EQ(Shot(65, 4, 1), "\xBB");
  EXPECT_EQ(Shot(44, 15, 1), "\xC8");
  EXPECT_EQ(Shot(65, 15, 1), "\xBC");
  EXPECT_EQ(Shot(46, 5, 15), "Show File Names");
  EXPECT_EQ(Shot(46, 14, 14), "1920 Mode Char");
  EXPECT_EQ(ShotAttr(44, 4), MakeAttr(11, 1));
  EXPECT_EQ(ShotAttr(46, 5), MakeAttr(14, 1));   // hot key "S"
  EXPECT_EQ(ShotAttr(47, 5), MakeAttr(7, 1));
  // The selection bar fills the whole inside of the frame, 20 cells for a widest text of 18 and a
  // blank on each side, although "Exclude Subs" is shorter.
  for (int col = 45; col <= 64; ++col) EXPECT_EQ(ShotAttr(col, 6), MakeAttr(15, 3)) << col;
  EXPECT_EQ(ShotAttr(45, 2), MakeAttr(15, 0));   // its heading stays selected
  EXPECT_EQ(ShotAttr(66, 5), 0x07);
  EXPECT_EQ(ShotAttr(50, 16), 0x07);
}

TEST_F(PullMenuTest, PullDownAtRightEdgeMovesLeftToStayOnScreen) {
  BuildMain(def);
  PhotographWhenWaiting();
  uint8_t main = 8, sub = 1;
  PullMenu(def, main, sub);
  ASSERT_TRUE(photographed);
  // "Commands" has its text at column 68, which would put the frame at 66 to 83: 14 for "Set
  // Extensions", two blanks and two frame cells. It moves three columns left to end at 80, and the
  // items start at 65 instead.
  EXPECT_EQ(Shot(63, 4, 1), "\xC9");
  EXPECT_EQ(Shot(80, 4, 1), "\xBB");
  EXPECT_EQ(Shot(65, 5, 14), "Load Config   ");
  EXPECT_EQ(Shot(65, 9, 14), "Set Extensions");
}

TEST_F(PullMenuTest, EmptyPullDownStateDrawsOnlyTheBar) {
  BuildMain(def);
  PhotographWhenWaiting();
  uint8_t main = 1, sub = 1;
  PullMenu(def, main, sub);
  ASSERT_TRUE(photographed);
  EXPECT_EQ(ShotAttr(3, 2), MakeAttr(15, 0));
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(ShotAttr(col, 4), 0x07) << col;
  EXPECT_EQ(main, 0);
  EXPECT_EQ(sub, 1);
}

TEST_F(PullMenuTest, ColourBarFrameStartsAtItsColumn) {
  BuildColours(def);
  MenuSettings.MenuColumn = 12;
  PhotographWhenWaiting();
  uint8_t main = 1, sub = 1;
  PullMenu(def, main, sub);
  ASSERT_TRUE(photographed);
  EXPECT_EQ(Shot(11, 1, 2), " \xC9");
  EXPECT_EQ(Shot(14, 2, 12), " Foreground ");
  // The right corner follows from column 12: four texts of 46 cells, eight blanks around them and
  // four cells of margin and frame make 58, ending at 69.
  EXPECT_EQ(Shot(69, 1, 2), "\xBB ");
  EXPECT_EQ(Shot(15, 5, 5), "Black");
  EXPECT_EQ(Shot(15, 13, 6), "Bright");
}

TEST_F(PullMenuTest, UnframedBarIsOneRowWithItemsRightBelow) {
  Fill(def, {"\\File", "Open", "Quit", "\\Help", "\\\\"});
  MenuSettings.MenuFrame = 0;
  PhotographWhenWaiting();
  uint8_t main = 1, sub = 1;
  PullMenu(def, main, sub);
  ASSERT_TRUE(photographed);
  // Without a frame the bar keeps a one-cell margin on each side: 1 + 6 + 6 + 1 = 14 columns.
  EXPECT_EQ(Shot(1, 1, 14), "  File  Help  ");
  // The items begin on row 2, directly under the bar, with the same margin but no frame rows
  // between.
  EXPECT_EQ(Shot(1, 2, 7), "  Open ");
  EXPECT_EQ(Shot(1, 3, 7), "  Quit ");
  EXPECT_EQ(ShotAttr(2, 2), MakeAttr(15, 3));
  EXPECT_EQ(ShotAttr(15, 1), 0x07);
  EXPECT_EQ(ShotAttr(1, 4), 0x07);
}

TEST_F(PullMenuTest, RestorePutsBackScreenAndCursor) {
  BuildMain(def);
  FillPattern();
  GotoXY(40, 20);
  SetCursorVisible(true);
  // Five Rights reach "Options" and Down opens it; two more Rights open "Drive" and "Commands" in
  // turn. Three overlapping pull-downs are therefore drawn and must all be undone before the
  // pattern can match.
  Keys({KeyRight, KeyRight, KeyRight, KeyRight, KeyRight, KeyDown, KeyRight, KeyRight, KeyDown, KeyEnter});
  uint8_t main = 1, sub = 0;
  PullMenu(def, main, sub);
  EXPECT_EQ(main, 8);
  EXPECT_EQ(sub, 2);
  EXPECT_TRUE(ShowsPattern());
  EXPECT_EQ(WhereX(), 40);
  EXPECT_EQ(WhereY(), 20);
  EXPECT_TRUE(CursorVisible());
}

TEST_F(PullMenuTest, WithoutRestoreTheBarStaysDrawn) {
  BuildMain(def);
  MenuSettings.MenuRestore = false;
  Keys({KeyRight, KeyEnter});
  uint8_t main = 1, sub = 0;
  PullMenu(def, main, sub);
  EXPECT_EQ(main, 2);
  EXPECT_EQ(Row(2).substr(0, 79), MainBarRow());
  EXPECT_EQ(AttrAt(6, 2), MakeAttr(15, 0));
}

TEST_F(PullMenuTest, EscAtBarIsIgnoredUnlessItExits) {
  BuildMain(def);
  MenuSettings.MenuEscExits = false;
  // Both Escs must be swallowed without moving the selection; Right and Enter then pick heading 2.
  Keys({KeyEsc, KeyEsc, KeyRight, KeyEnter});
  uint8_t main = 1, sub = 0;
  PullMenu(def, main, sub);
  EXPECT_EQ(main, 2);
  EXPECT_EQ(sub, 0);
}

// A broken definition reaches the fatal stop, which these tests turn into an exception.
struct MenuStopped {};
std::string stop_message;
// Must not return: the exception is what takes control out of PullMenu and back to the test. The
// message is kept before the throw so that the test can check it was given.
void ThrowOnStop(std::string_view message, int) {
  stop_message = std::string(message);
  throw MenuStopped{};
}

class MenuLimitsTest : public PullMenuTest {
 protected:
  void SetUp() override {
    PullMenuTest::SetUp();
    stop_message.clear();
    SetFatalHandler(&ThrowOnStop);
  }
  void TearDown() override {
    // The handler is global, so it is taken off again or it would stay in force for tests outside
    // this class.
    SetFatalHandler(nullptr);
    PullMenuTest::TearDown();
  }
};

struct LimitCase {
  const char* name;
  std::vector<std::string> entries;
  bool broken;
};

// Makes a definition of count headings with the same text, items under the first one only, and the
// end marker last.
std::vector<std::string> Headings(int count, int items_under_first = 0, std::string text = "H") {
  std::vector<std::string> entries;
  for (int h = 0; h < count; ++h) {
    entries.push_back("\\" + text);
    if (h == 0)
      for (int i = 0; i < items_under_first; ++i) entries.push_back("Item");
  }
  entries.push_back("\\\\");
  return entries;
}

// Must stand before kLimitCases, which copies it while being initialised: objects in one source
// file are initialised in the order they are defined.
const std::string k29(29, 'W');

// Eighty columns is the widest bar: texts of 29, 29 and 12 make 70, two blanks around each make
// 76, and margins and frame make 80. One more letter makes 81 and stops.
const LimitCase kLimitCases[] = {
    {"TwoHeadingsAreEnough", Headings(2), false},
    {"OneHeadingIsTooFew", Headings(1), true},
    {"EightHeadingsFit", Headings(8), false},
    {"NineHeadingsAreTooMany", Headings(9), true},
    {"TenItemsFit", Headings(2, 10), false},
    {"ElevenItemsAreTooMany", Headings(2, 11), true},
    {"FirstEntryMustBeHeading", {"Item", "\\A", "\\B", "\\\\"}, true},
    {"HeadingNeedsText", {"\\A", "\\", "\\\\"}, true},
    {"EndMarkerMissing", {"\\A", "\\B"}, true},
    {"EndMarkerAsFirstEntry", {"\\\\"}, true},
    {"BarOfEightyColumnsFits", {"\\" + k29, "\\" + k29, "\\" + std::string(12, 'W'), "\\\\"}, false},
    {"BarWiderThanScreen", {"\\" + k29, "\\" + k29, "\\" + std::string(13, 'W'), "\\\\"}, true},
};

TEST_F(MenuLimitsTest, BrokenDefinitionStopsBeforeDrawing) {
  for (const LimitCase& c : kLimitCases) {
    SCOPED_TRACE(c.name);
    ResetCase();
    stop_message.clear();
    ClearMenuDefinition(def);
    for (size_t i = 0; i < c.entries.size(); ++i) def.Entries[i] = c.entries[i];
    FillPattern();
    uint8_t main = 1, sub = 0;
    if (c.broken) {
      EXPECT_THROW(PullMenu(def, main, sub), MenuStopped);
      EXPECT_FALSE(stop_message.empty());
      // The definition has to be checked in full before the first cell is drawn or the first key
      // is read, so a stop leaves both screen and input untouched.
      EXPECT_TRUE(ShowsPattern());
      EXPECT_EQ(keys().KeysRead(), 0);
    } else {
      // Two keys serve every sound case: a first heading without items returns on the first Enter,
      // one with ten items opens on it and returns on the second. A key left over is dropped by
      // the next reset.
      Keys({KeyEnter, KeyEnter});
      EXPECT_NO_THROW(PullMenu(def, main, sub));
      EXPECT_EQ(main, 1);
    }
  }
}

TEST_F(MenuLimitsTest, SixtyEntriesWithoutEndMarkerStop) {
  ClearMenuDefinition(def);
  def.Entries[0] = "\\A";
  for (int i = 1; i < MenuEntries; ++i) def.Entries[i] = (i % 5 == 0) ? "\\B" : "x";
  uint8_t main = 1, sub = 0;
  EXPECT_THROW(PullMenu(def, main, sub), MenuStopped);
}

TEST_F(MenuLimitsTest, EntriesAfterEndMarkerAreIgnored) {
  Fill(def, {"\\A", "\\B", "\\\\", "\\C", "\\D", "\\E", "\\F", "\\G", "\\H", "\\I", "\\J"});
  // Left from the first heading wraps to the last, so the result tells how many headings were
  // counted: 2, not the ten of the whole list.
  Keys({KeyLeft, KeyEnter});
  uint8_t main = 1, sub = 0;
  PullMenu(def, main, sub);
  EXPECT_EQ(main, 2);
}

}  // namespace
}  // namespace lablet::testing
