// A vertical list menu in a frame.
// Layout: the frame's top-left corner is (Left, Top) (0 centres it on that axis); inside it the
// first row holds Title and the second Subtitle, the third is blank, and item k (from 1) stands on
// row Top + 3 + k. Each item row begins with Indent blank columns and one column for the pointer
// beside the highlighted item, so an item's text starts at column Left + Indent + 2; with PickMode
// 1 the text is the item's number, a blank and the item. Columns is the number of items per row.
#pragma once

#include <cstdint>

#include "platform/text/text.hpp"

namespace lablet {

constexpr int ListMenuItems = 30;

struct ListMenuRecord {
  CountedString<255> Title;
  CountedString<255> Subtitle;
  CountedString<255> Items[ListMenuItems];
  int16_t ItemCount = 0;
  uint8_t Columns = 1;
  uint8_t PickMode = 0;    // 0 plain, 1 numbered, 2 lettered, 3 by function keys
  uint8_t Left = 0;
  uint8_t Top = 0;
  uint8_t FrameStyle = 0;  // 0 none, 1..4 the frame styles, 6..9 the same with a shadow
  uint8_t PickFore = 0;    // highlighted item and the two heading rows
  uint8_t PickBack = 0;
  uint8_t ItemFore = 0;
  uint8_t ItemBack = 0;    // other items, heading rows and frame background
  uint8_t MarkFore = 0;    // frame lines and the pointer
  uint8_t Indent = 0;
  uint8_t EscAllowed = 0;  // 1: Esc returns with escaped set
};

// Every field 0 and every text empty.
void ClearListMenu(ListMenuRecord& rec);

// Mode 0 leaves the menu drawn when it returns; any other mode restores the screen under it.
// pick is the item highlighted first (out of range: the first) and the item chosen (from 1).
// Keys: Up, Down, Home, End, Enter, Esc (when EscAllowed), and the number, letter or function key
// of an item in PickModes 1..3, which chooses it at once. Up and Down wrap; with Columns above 1
// they move a row and Left and Right step through the items. Esc leaves pick as it was. A click
// on an item chooses it; the mouse wheel moves as Up and Down. A menu
// without items lets Enter (pick 0) and Esc out, so it never holds the user. A menu too wide or
// too tall for the screen moves back onto it and its texts are cut at the frame.
void ListMenu(ListMenuRecord& rec, int mode, int& pick, bool& escaped);

}  // namespace lablet
