#include "shell/edit_dialogs.hpp"

#include <string>

#include "catalog/disk_info.hpp"
#include "platform/screen/edit_field.hpp"
#include "platform/screen/screen.hpp"
#include "shell/settings.hpp"

namespace lablet {

MenuDefinition ColorMenu;

namespace {

// One framed row with a field in it; Enter stores the text, Esc keeps the old one.
template <int N>
void EditInWindow(int left, int right, CountedString<N>& value) {
  OpenWindow(left, 10, right, 12, ColourOf(Settings.Foreground), ColourOf(Settings.Background), 1);
  std::string text = value.Str();
  bool escaped = false;
  EditField(left + 2, 11, N, ColourOf(Settings.HiForeground), ColourOf(Settings.HiBackground), text,
            escaped);
  if (!escaped) value = text;
  CloseWindow();
}

const char* const ColourNames[8] = {"Black", "Blue",    "Green", "Cyan",
                                    "Red",   "Magenta", "Brown", "Light Grey"};

// Items 1..8 are colours 0..7; item 9 of a text colour is "Bright", which lifts 0..7 to 8..15
// and leaves a colour that is bright already alone.
void PickTextColour(uint8_t& colour, int item) {
  if (item >= 1 && item <= 8) {
    colour = uint8_t(item - 1);
  } else if (item == 9 && colour < 8) {
    colour = uint8_t(colour + 8);
  }
}

void PickBackColour(uint8_t& colour, int item) {
  if (item >= 1 && item <= 8) colour = uint8_t(item - 1);
}

}  // namespace

void EditTitle() { EditInWindow(23, 56, DiskInfo.DiskTitle); }

void EditLibraryRef() { EditInWindow(32, 46, DiskInfo.LibraryRef); }

void BuildColorMenu() {
  ClearMenuDefinition(ColorMenu);
  int n = 0;
  auto add = [&n](std::string_view text) {
    if (n < MenuEntries) ColorMenu.Entries[n++] = text;
  };
  const char* const headings[4] = {"\\Foreground", "\\Background", "\\Hi Foreground",
                                   "\\Hi Background"};
  for (int h = 0; h < 4; ++h) {
    add(headings[h]);
    for (const char* name : ColourNames) add(name);
    if (h == 0 || h == 2) add("Bright");
  }
  add("\\\\");
}

void SetColors() {
  uint8_t main = 1;
  uint8_t sub = 1;
  while (main != 0) {
    // Taken from Settings on every pass, so a colour just chosen shows in the menu at once.
    SetMenuColours(12);
    PullMenu(ColorMenu, main, sub);
    switch (main) {
      case 1: PickTextColour(Settings.Foreground, sub); break;
      case 2: PickBackColour(Settings.Background, sub); break;
      case 3: PickTextColour(Settings.HiForeground, sub); break;
      case 4: PickBackColour(Settings.HiBackground, sub); break;
      default: break;
    }
  }
  SetTextBackground(ColourOf(Settings.Background));
  ClearScreen();
}

}  // namespace lablet
