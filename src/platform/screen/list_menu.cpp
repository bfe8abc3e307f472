#include "platform/screen/list_menu.hpp"

#include <algorithm>
#include <string>

#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"

namespace lablet {

void ClearListMenu(ListMenuRecord& rec) { rec = ListMenuRecord(); rec.Columns = 0; }

namespace {

constexpr uint8_t PointerChar = 0x10;  // the right-pointing triangle beside the highlighted item
constexpr int FunctionKeyItems = 10;

// Where the menu stands once its texts are measured.
struct ListLayout {
  int Count = 0;
  int Columns = 1;
  int Left = 1;
  int Top = 1;
  int Right = 1;
  int Bottom = 1;
  int Indent = 0;
  int Width = 0;  // of an item's text, its number or letter included
};

// The number, letter or function key that picks an item, with the blank after it.
std::string PickLabel(const ListMenuRecord& rec, int count, int k) {
  switch (rec.PickMode) {
    case 1: {
      const int digits = count >= 10 ? 2 : 1;
      return JustifyRight(IntToStr(k), digits) + " ";
    }
    case 2:
      return k <= 26 ? std::string(1, char('A' + k - 1)) + " " : "  ";
    case 3:
      return k <= FunctionKeyItems ? JustifyLeft("F" + IntToStr(k), 3) + " " : "    ";
    default:
      return "";
  }
}

std::string ItemText(const ListMenuRecord& rec, const ListLayout& at, int k) {
  return PickLabel(rec, at.Count, k) + rec.Items[k - 1].Str();
}

ListLayout Measure(const ListMenuRecord& rec) {
  ListLayout at;
  at.Count = std::clamp(int(rec.ItemCount), 0, ListMenuItems);
  at.Columns = std::max(1, int(rec.Columns));
  at.Indent = rec.Indent;
  for (int k = 1; k <= at.Count; ++k) at.Width = std::max(at.Width, int(ItemText(rec, at, k).size()));
  const int rows = (at.Count + at.Columns - 1) / at.Columns;

  // Indent blanks on each side, and for each item its pointer, its text and a blank.
  int inner = 2 * at.Indent + at.Columns * (at.Width + 2);
  inner = std::max({inner, rec.Title.Size(), rec.Subtitle.Size()});
  const int width = std::min(inner + 2, ScreenColumns);
  const int height = 3 + rows + 2;
  at.Left = rec.Left == 0 ? (ScreenColumns - width) / 2 + 1 : rec.Left;
  at.Top = rec.Top == 0 ? std::max(1, (ScreenRows - height) / 2 + 1) : rec.Top;
  // A menu that would pass the right or bottom edge moves back onto the screen where it fits.
  at.Left = std::clamp(at.Left, 1, ScreenColumns - width + 1);
  if (at.Top + height - 1 > ScreenRows) at.Top = std::max(1, ScreenRows - height + 1);
  at.Right = at.Left + width - 1;
  at.Bottom = at.Top + height - 1;
  return at;
}

// Writes text from col, cut at the inside of the frame.
void WriteInside(const ListLayout& at, int col, int row, int fg, int bg, const std::string& text) {
  const int last = at.Right - 1;
  if (col > last) return;
  WriteAt(col, row, fg, bg, std::string_view(text).substr(0, size_t(last - col + 1)));
}

int ItemColumn(const ListLayout& at, int k) { return at.Left + 1 + at.Indent + ((k - 1) % at.Columns) * (at.Width + 2); }
int ItemRow(const ListLayout& at, int k) { return at.Top + 4 + (k - 1) / at.Columns; }

void DrawItem(const ListMenuRecord& rec, const ListLayout& at, int k, bool highlighted) {
  const int col = ItemColumn(at, k);
  const int row = ItemRow(at, k);
  const std::string pointer(1, char(highlighted ? PointerChar : ' '));
  WriteInside(at, col, row, rec.MarkFore, rec.ItemBack, pointer);
  const std::string text = JustifyLeft(ItemText(rec, at, k), at.Width);
  if (highlighted)
    WriteInside(at, col + 1, row, rec.PickFore, rec.PickBack, text);
  else
    WriteInside(at, col + 1, row, rec.ItemFore, rec.ItemBack, text);
}

void DrawMenu(const ListMenuRecord& rec, const ListLayout& at, int highlighted) {
  FramedBox(at.Left, at.Top, at.Right, at.Bottom, rec.MarkFore, rec.ItemBack, rec.FrameStyle);
  const std::string title = rec.Title.Str().substr(0, size_t(at.Right - at.Left - 1));
  const std::string subtitle = rec.Subtitle.Str().substr(0, size_t(at.Right - at.Left - 1));
  WriteCentred(at.Left + 1, at.Right - 1, at.Top + 1, rec.PickFore, rec.ItemBack, title);
  WriteCentred(at.Left + 1, at.Right - 1, at.Top + 2, rec.PickFore, rec.ItemBack, subtitle);
  for (int k = 1; k <= at.Count; ++k) DrawItem(rec, at, k, k == highlighted);
}

// The item that a number, letter or function key picks; 0 when the key picks none.
int PickedByKey(const ListMenuRecord& rec, int count, int key) {
  int k = 0;
  if (rec.PickMode == 1 && key >= '1' && key <= '9') k = key - '0';
  if (rec.PickMode == 2 && key >= 'a' && key <= 'z') k = key - 'a' + 1;
  if (rec.PickMode == 2 && key >= 'A' && key <= 'Z') k = key - 'A' + 1;
  if (rec.PickMode == 3 && key >= KeyF1 && key <= KeyF10) k = key - KeyF1 + 1;
  return k <= count ? k : 0;
}

// The item whose place (its pointer column and its text) holds the cell; 0 for none.
int ItemAtCell(const ListLayout& at, int col, int row) {
  for (int k = 1; k <= at.Count; ++k) {
    const int first = ItemColumn(at, k);
    if (row == ItemRow(at, k) && col >= first && col <= first + at.Width && col < at.Right) return k;
  }
  return 0;
}

// A mouse event as the key it stands for here: a click on an item picks it as the arrow keys
// and Enter would, the wheel moves as Up and Down; anything else is no key (0).
int MouseAsKey(const ListLayout& at, const MouseEvent& mouse, int& clicked) {
  switch (mouse.Action) {
    case MouseAction::Click:
      clicked = ItemAtCell(at, mouse.Col, mouse.Row);
      return clicked > 0 ? KeyEnter : 0;
    case MouseAction::WheelUp: return KeyUp;
    case MouseAction::WheelDown: return KeyDown;
  }
  return 0;
}

struct SavedScreen {
  Cell Cells[ScreenRows][ScreenColumns];

  void Take() {
    for (int row = 1; row <= ScreenRows; ++row) CopyRowCells(1, row, ScreenColumns, Cells[row - 1]);
  }
  void Put() const {
    for (int row = 1; row <= ScreenRows; ++row) PutRowCells(1, row, ScreenColumns, Cells[row - 1]);
  }
};

}  // namespace

void ListMenu(ListMenuRecord& rec, int mode, int& pick, bool& escaped) {
  const ListLayout at = Measure(rec);
  SavedScreen under;
  if (mode != 0) under.Take();
  const int cursor_col = WhereX();
  const int cursor_row = WhereY();
  const bool cursor_was_visible = CursorVisible();
  SetCursorVisible(false);

  int current = (pick >= 1 && pick <= at.Count) ? pick : 1;
  DrawMenu(rec, at, at.Count > 0 ? current : 0);
  escaped = false;
  for (;;) {
    int key = GetKeyOrMouse();
    if (key == KeyMouse) {
      int clicked = 0;
      key = at.Count > 0 ? MouseAsKey(at, LastMouseEvent(), clicked) : 0;
      if (key == 0) continue;
      if (clicked > 0 && clicked != current) {
        DrawItem(rec, at, current, false);
        DrawItem(rec, at, clicked, true);
        current = clicked;
      }
    }
    int next = current;
    if (at.Count == 0) {
      // Nothing to choose: Enter and Esc both leave, so an empty menu never holds the user.
      if (key == KeyEnter) { pick = 0; break; }
      if (key == KeyEsc) { escaped = true; break; }
      continue;
    }
    if (key == KeyEnter) {
      pick = current;
      break;
    }
    if (key == KeyEsc && rec.EscAllowed != 0) {
      escaped = true;
      break;
    }
    const int by_key = PickedByKey(rec, at.Count, key);
    if (by_key > 0) {
      DrawItem(rec, at, current, false);
      DrawItem(rec, at, by_key, true);
      pick = by_key;
      break;
    }
    const int step = at.Columns > 1 ? at.Columns : 1;
    switch (key) {
      case KeyUp:
        next = at.Columns > 1 ? (current - step >= 1 ? current - step : current)
                              : (current == 1 ? at.Count : current - 1);
        break;
      case KeyDown:
        next = at.Columns > 1 ? (current + step <= at.Count ? current + step : current)
                              : (current == at.Count ? 1 : current + 1);
        break;
      case KeyLeft:
        if (at.Columns > 1) next = current == 1 ? at.Count : current - 1;
        break;
      case KeyRight:
        if (at.Columns > 1) next = current == at.Count ? 1 : current + 1;
        break;
      case KeyHome: next = 1; break;
      case KeyEnd: next = at.Count; break;
      default: break;
    }
    if (next != current) {
      DrawItem(rec, at, current, false);
      DrawItem(rec, at, next, true);
      current = next;
    }
  }

  if (mode != 0) {
    under.Put();
    GotoXY(cursor_col, cursor_row);
  }
  SetCursorVisible(cursor_was_visible);
}

}  // namespace lablet
