#include "platform/screen/menu.hpp"

#include <algorithm>
#include <string>

#include "platform/runtime/fatal.hpp"
#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"

namespace lablet {

MenuSettingsRecord MenuSettings;

void ClearMenuDefinition(MenuDefinition& def) {
  for (auto& entry : def.Entries) entry = CountedString<30>();
}

void InitMenus() { MenuSettings = MenuSettingsRecord(); }

namespace {

constexpr int MaxHeadings = 8;
constexpr int MinHeadings = 2;
constexpr int MaxItems = 10;
// A broken definition is a fault in the program itself, not in anything the user gave it.
constexpr int BrokenMenuExitCode = 1;

struct Heading {
  std::string Text;
  std::string Items[MaxItems];
  int ItemCount = 0;
  int Column = 0;  // first column of its place on the bar: a blank, the text, a blank
};

// The definition as read, and where the bar stands on the screen.
struct Bar {
  Heading Headings[MaxHeadings];
  int HeadingCount = 0;
  bool Framed = false;
  int Left = 1;
  int Top = 1;
  int Right = 1;
  int Bottom = 1;
  int TextRow = 1;
};

// What the menu covers is put back from here, whatever windows are open around it.
struct ScreenSnapshot {
  Cell Cells[ScreenRows][ScreenColumns];
  int X = 1;
  int Y = 1;
  bool Visible = true;

  void Take() {
    for (int row = 1; row <= ScreenRows; ++row) CopyRowCells(1, row, ScreenColumns, Cells[row - 1]);
    X = WhereX();
    Y = WhereY();
    Visible = CursorVisible();
  }
  void PutCells() const {
    for (int row = 1; row <= ScreenRows; ++row) PutRowCells(1, row, ScreenColumns, Cells[row - 1]);
  }
  void PutCursor() const {
    GotoXY(X, Y);
    SetCursorVisible(Visible);
  }
  // Takes in what was drawn since, everywhere but in the given area (where the menu itself is).
  void TakeOutside(int left, int top, int right, int bottom) {
    for (int row = 1; row <= ScreenRows; ++row)
      for (int col = 1; col <= ScreenColumns; ++col)
        if (row < top || row > bottom || col < left || col > right) Cells[row - 1][col - 1] = ScreenCell(col, row);
  }
};

[[noreturn]] void Broken(const char* why) {
  FatalStop(std::string("Broken menu definition: ") + why + ".", BrokenMenuExitCode);
}

bool IsEndMarker(const CountedString<30>& entry) { return entry.View() == "\\\\"; }
bool IsHeading(const CountedString<30>& entry) { return entry.At(0) == '\\'; }

void ReadDefinition(const MenuDefinition& def, Bar& bar) {
  int end = -1;
  for (int i = 0; i < MenuEntries && end < 0; ++i)
    if (IsEndMarker(def.Entries[i])) end = i;
  if (end < 0) Broken("no end marker within the 60 entries");
  if (end == 0 || !IsHeading(def.Entries[0])) Broken("the first entry is not a heading");

  for (int i = 0; i < end; ++i) {
    const CountedString<30>& entry = def.Entries[i];
    if (IsHeading(entry)) {
      if (bar.HeadingCount == MaxHeadings) Broken("more than 8 headings");
      if (entry.Size() < 2) Broken("a heading without text");
      bar.Headings[bar.HeadingCount++].Text = std::string(entry.View().substr(1));
    } else {
      Heading& heading = bar.Headings[bar.HeadingCount - 1];
      if (heading.ItemCount == MaxItems) Broken("more than 10 items under a heading");
      heading.Items[heading.ItemCount++] = entry.Str();
    }
  }
  if (bar.HeadingCount < MinHeadings) Broken("fewer than 2 headings");

  // The frame, a blank margin on each side, and each heading between two blanks.
  bar.Framed = MenuSettings.MenuFrame != 0;
  const int frame = bar.Framed ? 1 : 0;
  int width = 2 * frame + 2;
  for (int h = 0; h < bar.HeadingCount; ++h) width += int(bar.Headings[h].Text.size()) + 2;
  if (width > ScreenColumns) Broken("the bar is wider than the screen");

  bar.Left = std::clamp(int(MenuSettings.MenuColumn), 1, ScreenColumns - width + 1);
  bar.Right = bar.Left + width - 1;
  bar.Top = std::clamp(int(MenuSettings.MenuRow), 1, ScreenRows);
  bar.TextRow = bar.Top + frame;
  bar.Bottom = bar.TextRow + frame;
  int col = bar.Left + frame + 1;
  for (int h = 0; h < bar.HeadingCount; ++h) {
    bar.Headings[h].Column = col;
    col += int(bar.Headings[h].Text.size()) + 2;
  }
}

// The first upper-case letter of a text; 0 when it has none.
char HotKey(const std::string& text) {
  for (char c : text)
    if (c >= 'A' && c <= 'Z') return c;
  return 0;
}

// The first text in order whose hot key is the letter typed (either case); -1 when none.
int FindHotKey(const std::string* texts, int count, int key) {
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  if (key < 'A' || key > 'Z') return -1;
  for (int i = 0; i < count; ++i)
    if (HotKey(texts[i]) == key) return i;
  return -1;
}

int FindHotHeading(const Bar& bar, int key) {
  std::string texts[MaxHeadings];
  for (int h = 0; h < bar.HeadingCount; ++h) texts[h] = bar.Headings[h].Text;
  return FindHotKey(texts, bar.HeadingCount, key);
}

// One place on the bar or in a pull-down: a blank, the text padded to width, a blank. The
// hot-key letter stands out only where the place is not selected.
void DrawPlace(int col, int row, const std::string& text, int width, bool selected, int select_back) {
  const MenuSettingsRecord& s = MenuSettings;
  std::string shown = " " + text;
  shown.resize(size_t(width) + 2, ' ');
  if (selected) {
    WriteAt(col, row, s.MenuSelectText, select_back, shown);
    return;
  }
  WriteAt(col, row, s.MenuText, s.MenuBack, shown);
  const char hot = HotKey(text);
  if (hot != 0) {
    const int hot_col = col + 1 + int(text.find(hot));
    if (hot_col >= 1 && hot_col <= ScreenColumns)
      PutCell(hot_col, row, uint8_t(hot), MakeAttr(s.MenuHotKey, s.MenuBack));
  }
}

void DrawBar(const Bar& bar, int selected) {
  const MenuSettingsRecord& s = MenuSettings;
  if (bar.Framed)
    FramedBox(bar.Left, bar.Top, bar.Right, bar.Bottom, s.MenuFrameColor, s.MenuBack, s.MenuFrame);
  else
    WriteAt(bar.Left, bar.TextRow, s.MenuText, s.MenuBack, std::string(size_t(bar.Right - bar.Left + 1), ' '));
  for (int h = 0; h < bar.HeadingCount; ++h) {
    const Heading& heading = bar.Headings[h];
    DrawPlace(heading.Column, bar.TextRow, heading.Text, int(heading.Text.size()), h == selected,
              s.MenuSelectBack);
  }
}

// Where a pull-down stands: it hangs below its heading, its items in line with the heading's
// text, and moves left when it would pass the right edge of the screen.
struct PullDownBox {
  int Left = 1;
  int Top = 1;
  int Right = 1;
  int Bottom = 1;
  int ItemLeft = 1;  // each item's place: from here, the text width and a blank either side
  int ItemTop = 1;
  int TextWidth = 0;
};

PullDownBox PlacePullDown(const Bar& bar, int h) {
  const Heading& heading = bar.Headings[h];
  const int frame = bar.Framed ? 1 : 0;
  PullDownBox box;
  for (int i = 0; i < heading.ItemCount; ++i) box.TextWidth = std::max(box.TextWidth, int(heading.Items[i].size()));
  const int width = box.TextWidth + 2 + 2 * frame;
  box.Left = std::clamp(heading.Column - frame, 1, ScreenColumns - width + 1);
  box.Top = bar.Bottom + 1;
  box.Right = box.Left + width - 1;
  box.Bottom = box.Top + heading.ItemCount - 1 + 2 * frame;
  box.ItemLeft = box.Left + frame;
  box.ItemTop = box.Top + frame;
  return box;
}

void DrawPullDown(const Bar& bar, int h, int selected) {
  const MenuSettingsRecord& s = MenuSettings;
  const Heading& heading = bar.Headings[h];
  const PullDownBox box = PlacePullDown(bar, h);
  if (bar.Framed)
    FramedBox(box.Left, box.Top, box.Right, box.Top + heading.ItemCount + 1, s.MenuFrameColor, s.MenuBack,
              s.MenuFrame);
  for (int i = 0; i < heading.ItemCount; ++i)
    DrawPlace(box.ItemLeft, box.ItemTop + i, heading.Items[i], box.TextWidth, i == selected,
              s.MenuItemSelectBack);
}

// The heading whose place on the bar holds the cell; -1 for none.
int HeadingAt(const Bar& bar, int col, int row) {
  if (row != bar.TextRow) return -1;
  for (int h = 0; h < bar.HeadingCount; ++h) {
    const int first = bar.Headings[h].Column;
    if (col >= first && col <= first + int(bar.Headings[h].Text.size()) + 1) return h;
  }
  return -1;
}

constexpr int OutsidePullDown = -1;
constexpr int OnPullDownFrame = -2;

// The item of heading h's pull-down at the cell, OnPullDownFrame inside its box but on no item,
// or OutsidePullDown.
int ItemAt(const Bar& bar, int h, int col, int row) {
  const PullDownBox box = PlacePullDown(bar, h);
  if (col < box.Left || col > box.Right || row < box.Top || row > box.Bottom) return OutsidePullDown;
  const int i = row - box.ItemTop;
  if (i >= 0 && i < bar.Headings[h].ItemCount && col >= box.ItemLeft && col <= box.ItemLeft + box.TextWidth + 1)
    return i;
  return OnPullDownFrame;
}

}  // namespace

void PullMenu(MenuDefinition& def, uint8_t& main, uint8_t& sub) {
  Bar bar;
  ReadDefinition(def, bar);

  ScreenSnapshot under;
  under.Take();
  SetCursorVisible(false);

  int h = (main >= 1 && main <= bar.HeadingCount) ? main - 1 : 0;
  // A heading without items still counts as open, so that Esc first only closes it.
  bool open = sub != 0;
  int item = (sub >= 1 && sub <= bar.Headings[h].ItemCount) ? sub - 1 : 0;
  int chosen_item = -1;  // 0 for a heading without items, else the item from 1
  bool escaped = false;

  // A heading chosen as Enter at the bar would: its pull-down opens, or it is the pick.
  auto choose_heading = [&](int which) {
    h = which;
    item = 0;
    if (bar.Headings[h].ItemCount > 0)
      open = true;
    else
      chosen_item = 0;
  };

  // A click: on a heading as Enter on it, on an item as its choice, elsewhere it closes the
  // pull-down that shows. False when it touched nothing of the menu.
  auto click = [&](const MouseEvent& mouse, bool showing) {
    if (mouse.Action != MouseAction::Click) return false;
    const int heading = HeadingAt(bar, mouse.Col, mouse.Row);
    if (heading >= 0) {
      choose_heading(heading);
      return true;
    }
    if (!showing) return false;
    const int hit = ItemAt(bar, h, mouse.Col, mouse.Row);
    if (hit >= 0) {
      item = hit;
      chosen_item = hit + 1;
    } else if (hit == OutsidePullDown) {
      open = false;
    }
    return true;
  };

  while (chosen_item < 0 && !escaped) {
    under.PutCells();
    DrawBar(bar, h);
    const int count = bar.Headings[h].ItemCount;
    const bool showing = open && count > 0;
    if (showing) DrawPullDown(bar, h, item);

    const int key = GetKeyOrMouse();
    bool used = true;
    if (key == KeyMouse) {
      used = click(LastMouseEvent(), showing);
    } else if (key == KeyLeft || key == KeyRight) {
      const int step = key == KeyLeft ? bar.HeadingCount - 1 : 1;
      h = (h + step) % bar.HeadingCount;
      item = 0;
    } else if (open) {
      if (key == KeyEsc) {
        open = false;
      } else if (key == KeyUp && count > 0) {
        item = (item + count - 1) % count;
      } else if (key == KeyDown && count > 0) {
        item = (item + 1) % count;
      } else if (key == KeyEnter) {
        chosen_item = count > 0 ? item + 1 : 0;
      } else {
        const int hot_item = FindHotKey(bar.Headings[h].Items, count, key);
        if (hot_item >= 0) {
          item = hot_item;
          chosen_item = hot_item + 1;
        } else {
          const int hot_heading = FindHotHeading(bar, key);
          if (hot_heading >= 0) choose_heading(hot_heading);
          used = hot_heading >= 0;
        }
      }
    } else {
      if (key == KeyEsc) {
        escaped = MenuSettings.MenuEscExits;
      } else if (key == KeyEnter || key == KeyDown) {
        choose_heading(h);
      } else {
        const int hot_heading = FindHotHeading(bar, key);
        if (hot_heading >= 0) choose_heading(hot_heading);
        used = hot_heading >= 0;
      }
    }
    // What the bar has no use for goes to the hook while no pull-down shows; the bar is drawn
    // over what it covers, so only what the hook drew elsewhere is kept.
    if (!used && !showing && MenuSettings.WaitHook != nullptr && MenuSettings.WaitHook(key))
      under.TakeOutside(bar.Left, bar.Top, bar.Right, bar.Bottom);
  }

  under.PutCells();
  if (!MenuSettings.MenuRestore) {
    // Left drawn as it stands at the pick.
    DrawBar(bar, h);
    if (open && !escaped && bar.Headings[h].ItemCount > 0) DrawPullDown(bar, h, item);
  }
  under.PutCursor();

  if (escaped) {
    main = 0;
    return;
  }
  main = uint8_t(h + 1);
  sub = uint8_t(chosen_item);
}

}  // namespace lablet
