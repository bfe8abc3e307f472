// The five priority extensions: the rank of a name by its extension, and the Set Extensions
// dialog with its extension menu.
#include "ordering/priority.hpp"

#include <string>

#include "catalog/disk_info.hpp"
#include "ordering/resort.hpp"
#include "platform/dos/dos.hpp"
#include "platform/screen/edit_field.hpp"
#include "platform/screen/screen.hpp"
#include "platform/text/text.hpp"
#include "shell/settings.hpp"

namespace lablet {

ListMenuRecord ExtensionMenu;

namespace {

constexpr int PriorityExtCount = 5;
constexpr int UnrankedExtension = 6;
constexpr int ExtensionLength = 3;

// The menu stands at column 28, row 7, with an indent of 7: entry k's number is at column 37 of
// row 10 + k, so the field over its extension starts two columns further on.
constexpr int ExtensionFieldColumn = 39;
constexpr int ExtensionFieldRowBase = 10;

}  // namespace

int ExtensionRank(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1, ExtensionLength);
  for (int k = 0; k < PriorityExtCount; ++k) {
    const CountedString<255>& entry = Settings.PriorityExt[k];
    if (!entry.Empty() && entry.View() == extension) return k + 1;
  }
  return UnrankedExtension;
}

void PrepareExtensionMenu() {
  ClearListMenu(ExtensionMenu);
  ExtensionMenu.Title = "Priority Extensions";
  ExtensionMenu.Subtitle = "Press ESC to exit";
  for (int k = 0; k < PriorityExtCount; ++k) ExtensionMenu.Items[k] = Settings.PriorityExt[k];
  ExtensionMenu.ItemCount = PriorityExtCount;
  ExtensionMenu.Columns = 1;
  ExtensionMenu.PickMode = 1;
  ExtensionMenu.Left = 28;
  ExtensionMenu.Top = 7;
  ExtensionMenu.FrameStyle = 7;
  ExtensionMenu.PickFore = Settings.HiForeground;
  ExtensionMenu.PickBack = Settings.HiBackground;
  ExtensionMenu.ItemFore = Settings.Foreground;
  ExtensionMenu.ItemBack = Settings.Background;
  ExtensionMenu.MarkFore = Settings.HiForeground;
  ExtensionMenu.Indent = 7;
  ExtensionMenu.EscAllowed = 1;
}

void RefreshExtensionMenu() { PrepareExtensionMenu(); }

void SetExtensionsDialog() {
  const int col = WhereX();
  const int row = WhereY();
  int pick = 1;
  bool stored = false;
  for (;;) {
    bool escaped = false;
    ListMenu(ExtensionMenu, 0, pick, escaped);
    if (escaped || pick < 1 || pick > PriorityExtCount) break;
    std::string text;
    bool field_escaped = false;
    EditField(ExtensionFieldColumn, ExtensionFieldRowBase + pick, ExtensionLength, Settings.HiForeground,
              Settings.HiBackground, text, field_escaped);
    GotoXY(col, row);
    if (field_escaped) break;
    const std::string extension = UpperCase(text.substr(0, ExtensionLength));
    Settings.PriorityExt[pick - 1] = extension;
    ExtensionMenu.Items[pick - 1] = extension;
    stored = true;
  }
  if (stored && DiskInfo.ListedCount > 0) ResortFileList();
  ClearScreen();
  GotoXY(col, row);
}

}  // namespace lablet
