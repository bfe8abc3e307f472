// The pull-down menu bar.
// A definition is read in order: an entry starting with "\" is a heading (the rest is its text,
// blanks included), any other entry is an item of the heading before it, and "\\" ends it.
// Limits: 2..8 headings, at most 10 items under one, a heading first, heading texts of at least
// one character, the end marker within the 60 entries, a bar no wider than the screen. A
// definition that breaks one stops the program with a message (FatalStop).
#pragma once

#include <cstdint>

#include "platform/text/text.hpp"

namespace lablet {

constexpr int MenuEntries = 60;

struct MenuDefinition {
  CountedString<30> Entries[MenuEntries];
};

// Every entry empty, as the zero-filled table the definitions are built in.
void ClearMenuDefinition(MenuDefinition& def);

// Offered what the bar has no use for while it waits with no pull-down showing: a key, or
// KeyMouse (keys.hpp) for a mouse event that hit no heading. True when it took it; what it drew
// outside the bar stays on the screen, and the menu's state is as before.
using MenuWaitHook = bool (*)(int key);

struct MenuSettingsRecord {
  uint8_t MenuColumn = 1;      // left column of the bar's frame
  uint8_t MenuRow = 1;         // top row of the bar's frame
  uint8_t MenuFrame = 2;       // 0 none (a one-row bar), 1 single, 2 double
  uint8_t MenuText = 7;
  uint8_t MenuBack = 0;
  uint8_t MenuHotKey = 15;
  uint8_t MenuSelectBack = 0;
  uint8_t MenuSelectText = 15;
  uint8_t MenuItemSelectBack = 0;
  uint8_t MenuFrameColor = 7;
  bool MenuEscExits = true;    // Esc at the bar returns main 0
  bool MenuRestore = true;     // the screen under the menu is put back before returning
  MenuWaitHook WaitHook = nullptr;
};

extern MenuSettingsRecord MenuSettings;

// Sets MenuSettings to the kit's defaults.
void InitMenus();

// Shows the bar with heading main selected; when sub is not 0 the pull-down of that heading is
// open with item sub selected (for a heading without items the menu still counts as having a
// pull-down open). Returns (heading, item) for a chosen item, (heading, 0) for a chosen heading
// without items, and main 0 with sub unchanged for Esc at the bar when MenuEscExits is set.
// The mouse: a click on a heading chooses it as Enter would, on an item chooses the item, and
// anywhere else closes an open pull-down.
void PullMenu(MenuDefinition& def, uint8_t& main, uint8_t& sub);

}  // namespace lablet
