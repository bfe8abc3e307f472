/*
 * Runs EditField on scripted input and checks the resulting text, the escaped flag, the drawn
 * cells and the cursor. The whole script is queued before the call, because EditField returns only
 * after Enter or Esc. A table covers the editing rules, and separate tests cover colours, cursor
 * columns, mouse clicks and clipping at the screen edge. Cases that share a test call ResetCase
 * first, so that one case does not build on the screen and keys of another.
 */
#include "platform/screen/edit_field.hpp"

#include <vector>

#include "menu_fixture.hpp"

namespace lablet::testing {
namespace {

class EditFieldTest : public MenuTest {};

// One script: the text before the edit, the length limit, the keys, and the text and escaped flag
// expected afterwards.
struct EditCase {
  const char* name;
  std::string start;
  int max_length;
  std::vector<int> keys;
  std::string result;
  bool escaped;
};

// Turns text into key codes and appends the closing keys. Characters are widened as plain char,
// which may be signed, so codes from 0x80 up are written as numbers in the table instead.
std::vector<int> Typed(const std::string& text, std::vector<int> then) {
  std::vector<int> keys(text.begin(), text.end());
  keys.insert(keys.end(), then.begin(), then.end());
  return keys;
}

// The cursor starts after the last character, so Left then 'B' turns "AC" into "ABC". A printable
// first key replaces the old text, even in a full field: "Z" with limit 1 becomes "L". After an
// editing key the text stays and typing inserts, and a full field then refuses the character. The
// limit cuts an overlong text on Enter, while Esc gives back the starting text at its full length.
const EditCase kEditCases[] = {
    {"TypedTextIsStoredOnEnter", "", 30, Typed("Disk one", {KeyEnter}), "Disk one", false},
    {"NothingTypedBeyondMaximum", "", 3, Typed("exefoo", {KeyEnter}), "exe", false},
    {"FullFieldRefusesInsertAtStart", "ABC", 3, {KeyHome, 'X', KeyEnter}, "ABC", false},
    {"LeftInsertsBeforeLastCharacter", "AC", 10, {KeyLeft, 'B', KeyEnter}, "ABC", false},
    {"HomeInsertsAtStart", "BC", 10, {KeyHome, 'A', KeyEnter}, "ABC", false},
    {"EndGoesAfterLastCharacter", "AB", 10, {KeyHome, KeyRight, KeyEnd, 'C', KeyEnter}, "ABC", false},
    {"RightStopsAfterLastCharacter", "AB", 10, {KeyRight, KeyRight, 'C', KeyEnter}, "ABC", false},
    {"LeftStopsAtFirstCharacter", "AB", 10, {KeyHome, KeyLeft, 'X', KeyEnter}, "XAB", false},
    {"BackspaceDeletesBeforeCursor", "ABC", 10, {KeyLeft, KeyBackspace, KeyEnter}, "AC", false},
    {"BackspaceAtStartDoesNothing", "ABC", 10, {KeyHome, KeyBackspace, KeyEnter}, "ABC", false},
    {"DelDeletesUnderCursor", "ABC", 10, {KeyHome, KeyDel, KeyEnter}, "BC", false},
    {"DelAtEndDoesNothing", "ABC", 10, {KeyDel, KeyEnter}, "ABC", false},
    {"ClearedFieldGivesEmptyText", "OLD", 10, {KeyBackspace, KeyBackspace, KeyBackspace, KeyEnter}, "", false},
    {"UnchangedFieldKeepsText", "Title", 30, {KeyEnter}, "Title", false},
    {"EscKeepsOldText", "OLD", 10, Typed("new", {KeyEsc}), "OLD", true},
    {"EscKeepsOverlongTextUncut", "ABCDEF", 3, {KeyBackspace, KeyEsc}, "ABCDEF", true},
    {"OverlongTextIsCutOnEnter", "ABCDEF", 3, {KeyEnter}, "ABC", false},
    {"KeysWithoutCharacterAreNotTyped", "", 10,
     {KeyTab, KeyF1, KeyUp, KeyPgUp, KeyIns, 0x7F, 1, 'a', KeyEnter}, "a", false},
    {"CodePageLettersAreTyped", "", 10, {0x82, 0x94, KeyEnter}, "\x82\x94", false},
    {"TypedCaseIsKept", "", 10, Typed("exe", {KeyEnter}), "exe", false},
    {"FirstTypedCharacterReplacesText", "216", 3, Typed("180", {KeyEnter}), "180", false},
    {"FirstTypedCharacterReplacesFullField", "Z", 1, {'L', KeyEnter}, "L", false},
    {"EditingKeyFirstKeepsTextForEditing", "Disk", 30, {KeyEnd, ' ', '2', KeyEnter}, "Disk 2", false},
};

TEST_F(EditFieldTest, KeyScriptsGiveExpectedText) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.name);
    ResetCase();
    for (int key : c.keys) keys().PushKey(key);
    std::string text = c.start;
    // Starts as the opposite of the expected flag, so a call that never sets it fails the case.
    bool escaped = !c.escaped;
    EditField(25, 11, c.max_length, 14, 1, text, escaped);
    EXPECT_EQ(text, c.result);
    EXPECT_EQ(escaped, c.escaped);
    // Keys left over would mean that the edit ended before its closing key.
    EXPECT_EQ(keys().KeysLeft(), 0u);
  }
}

TEST_F(EditFieldTest, FieldShowsTextPaddedInItsColoursWithCursorAfterText) {
  // The picture is taken while the field waits for a key, and the edit then ends as escaped with
  // its text unchanged.
  PhotographWhenWaiting();
  std::string text = "Hello";
  bool escaped = false;
  EditField(25, 11, 30, 14, 1, text, escaped);
  ASSERT_TRUE(photographed);
  EXPECT_EQ(Shot(25, 11, 30), "Hello" + std::string(25, ' '));
  EXPECT_EQ(ShotAttr(25, 11), MakeAttr(14, 1));
  // Thirty columns from 25 end at 54, so 55 and 24 must keep the screen's attribute 0x07.
  EXPECT_EQ(ShotAttr(54, 11), MakeAttr(14, 1));
  EXPECT_EQ(ShotAttr(55, 11), 0x07);
  EXPECT_EQ(ShotAttr(24, 11), 0x07);
  EXPECT_TRUE(escaped);
  EXPECT_EQ(text, "Hello");
}

TEST_F(EditFieldTest, CursorFollowsEditing) {
  // "Hello" starts at column 25, so the cursor begins at 25 + 5 = 30. Two Lefts give 28, and Home
  // followed by a typed character gives 26.
  struct { std::vector<int> keys; int col; } cases[] = {
      {{KeyEnter}, 30}, {{KeyHome, KeyEnter}, 25}, {{KeyLeft, KeyLeft, KeyEnter}, 28},
      {{KeyHome, 'x', KeyEnter}, 26}, {{KeyBackspace, KeyEnter}, 29},
  };
  for (const auto& c : cases) {
    ResetCase();
    for (int key : c.keys) keys().PushKey(key);
    std::string text = "Hello";
    bool escaped = false;
    EditField(25, 11, 30, 14, 1, text, escaped);
    EXPECT_EQ(WhereX(), c.col);
    EXPECT_EQ(WhereY(), 11);
    EXPECT_TRUE(CursorVisible());
  }
}

TEST_F(EditFieldTest, AClickInTheFieldMovesTheCursorAndIsNoKeyElsewhere) {
  // The field: "Hello" at columns 25..29 of row 11, 30 wide.
  const struct {
    const char* name;
    MouseAction action;
    int col, row;
    const char* result;
  } cases[] = {
      {"ClickOnACharacterPutsTheCursorBeforeIt", MouseAction::Click, 27, 11, "HeXllo"},
      {"ClickAfterTheTextPutsItAtTheEnd", MouseAction::Click, 40, 11, "HelloX"},
      {"ClickOnTheFirstCharacter", MouseAction::Click, 25, 11, "XHello"},
      // Nothing moved: the first typed character still replaces the text.
      {"ClickPastTheFieldIsNothing", MouseAction::Click, 55, 11, "X"},
      {"ClickOnAnotherRowIsNothing", MouseAction::Click, 27, 12, "X"},
      {"TheWheelIsNothing", MouseAction::WheelDown, 27, 11, "X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCase();
    keys().PushMouse(c.action, c.col, c.row);
    // The typed X reveals where the click left the cursor: column 27 is offset 2, which gives
    // "HeXllo". It also shows whether the click counted as editing, since otherwise X replaces the
    // whole text.
    Keys({'X', KeyEnter});
    std::string text = "Hello";
    bool escaped = true;
    EditField(25, 11, 30, 14, 1, text, escaped);
    EXPECT_EQ(text, c.result);
    EXPECT_FALSE(escaped);
  }
}

TEST_F(EditFieldTest, EditedTextShowsInField) {
  Type("ab");
  Keys({KeyHome, 'X', KeyEnter});
  std::string text;
  bool escaped = false;
  EditField(34, 11, 11, 15, 4, text, escaped);
  // Three characters and eight blanks fill the field's width of 11.
  EXPECT_EQ(At(34, 11, 11), "Xab        ");
}

TEST_F(EditFieldTest, FieldPastRightEdgeIsClippedAndKeepsWholeText) {
  Type("ABCDEFGHIJ");
  Keys({KeyEnter});
  std::string text;
  bool escaped = false;
  // Ten columns from 75 would reach 84, but the screen ends at 80. Six characters are visible,
  // nothing wraps onto row 2 and the cursor is held at column 80, while the stored text keeps all
  // ten.
  EditField(75, 1, 10, 15, 1, text, escaped);
  EXPECT_EQ(text, "ABCDEFGHIJ");
  EXPECT_EQ(At(75, 1, 6), "ABCDEF");
  EXPECT_EQ(At(1, 2, 5), "     ");
  EXPECT_EQ(WhereX(), 80);
}

}  // namespace
}  // namespace lablet::testing
