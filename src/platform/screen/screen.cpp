#include "platform/screen/screen.hpp"

#include <algorithm>
#include <cstring>

#include "platform/screen/keys.hpp"

namespace lablet {
namespace {

// Runs of cells are compared and copied as bytes.
static_assert(sizeof(Cell) == 2, "a cell is its character and its attribute");

struct SavedArea {
  int Left = 1;
  int Top = 1;
  int Right = 0;   // an empty area when the window lies wholly off the screen
  int Bottom = 0;
  int CursorX = 1;
  int CursorY = 1;
  bool CursorShown = true;
  Cell Cells[ScreenRows * ScreenColumns] = {};
};

Cell cells[ScreenRows][ScreenColumns];
uint8_t text_attr = 0x07;
int cursor_x = 1;
int cursor_y = 1;
bool cursor_visible = true;
uint64_t generation = 0;
SavedArea windows[MaxWindows];
int window_count = 0;

bool OnScreen(int col, int row) {
  return col >= 1 && col <= ScreenColumns && row >= 1 && row <= ScreenRows;
}

void Put(int col, int row, uint8_t ch, uint8_t attr) {
  if (!OnScreen(col, row)) return;
  Cell& cell = cells[row - 1][col - 1];
  if (cell.Ch == ch && cell.Attr == attr) return;
  cell.Ch = ch;
  cell.Attr = attr;
  ++generation;
}

// The area clipped to the screen; Right < Left or Bottom < Top when nothing of it is visible.
void ClipArea(int& left, int& top, int& right, int& bottom) {
  if (left < 1) left = 1;
  if (top < 1) top = 1;
  if (right > ScreenColumns) right = ScreenColumns;
  if (bottom > ScreenRows) bottom = ScreenRows;
}

void SaveArea(SavedArea& area, int left, int top, int right, int bottom) {
  ClipArea(left, top, right, bottom);
  area.Left = left;
  area.Top = top;
  area.Right = right;
  area.Bottom = bottom;
  const int width = right - left + 1;
  if (width <= 0) return;
  for (int row = top; row <= bottom; ++row) CopyRowCells(left, row, width, &area.Cells[(row - top) * width]);
}

void RestoreArea(const SavedArea& area) {
  const int width = area.Right - area.Left + 1;
  if (width <= 0) return;
  for (int row = area.Top; row <= area.Bottom; ++row)
    PutRowCells(area.Left, row, width, &area.Cells[(row - area.Top) * width]);
}

struct FrameChars {
  uint8_t TopLeft, TopRight, BottomLeft, BottomRight, Horizontal, Vertical;
};

FrameChars FrameFor(int style) {
  switch (style) {
    case 0: return {' ', ' ', ' ', ' ', ' ', ' '};
    case 1: return {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
    case 2: return {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
    case 3: return {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA};
    case 4: return {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3};
    default: {
      const uint8_t ch = uint8_t(style);
      return {ch, ch, ch, ch, ch, ch};
    }
  }
}

bool Shadowed(int style) { return style >= 6 && style <= 9; }

// Shadow cells keep their characters and turn dark grey on black, as a box casts on the screen.
constexpr uint8_t ShadowAttr = 0x08;

}  // namespace

void InitScreen() {
  for (auto& row : cells)
    for (auto& cell : row) cell = Cell{};
  text_attr = 0x07;
  cursor_x = 1;
  cursor_y = 1;
  cursor_visible = true;
  window_count = 0;
  ++generation;
}

Cell ScreenCell(int col, int row) {
  if (!OnScreen(col, row)) return Cell{};
  return cells[row - 1][col - 1];
}

void PutCell(int col, int row, uint8_t ch, uint8_t attr) { Put(col, row, ch, attr); }

namespace {

// The part of a run along a row that lies on the screen: its first column and its length, and
// how many cells of the run lie before it.
bool ClipRun(int& col, int row, int& count, int& skipped) {
  skipped = 0;
  if (row < 1 || row > ScreenRows || count <= 0) return false;
  if (col < 1) {
    skipped = 1 - col;
    count -= skipped;
    col = 1;
  }
  if (count > ScreenColumns - col + 1) count = ScreenColumns - col + 1;
  return count > 0;
}

}  // namespace

void CopyRowCells(int col, int row, int count, Cell* out) {
  int skipped = 0;
  if (!ClipRun(col, row, count, skipped)) return;
  std::memcpy(out + skipped, &cells[row - 1][col - 1], size_t(count) * sizeof(Cell));
}

void PutRowCells(int col, int row, int count, const Cell* in) {
  int skipped = 0;
  if (!ClipRun(col, row, count, skipped)) return;
  Cell* at = &cells[row - 1][col - 1];
  const size_t bytes = size_t(count) * sizeof(Cell);
  if (std::memcmp(at, in + skipped, bytes) == 0) return;
  std::memcpy(at, in + skipped, bytes);
  ++generation;
}

std::string ScreenRowText(int row) { return ScreenText(1, row, ScreenColumns); }

std::string ScreenText(int col, int row, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text.push_back(char(ScreenCell(col + i, row).Ch));
  return text;
}

void ClearScreen() {
  for (int row = 1; row <= ScreenRows; ++row)
    for (int col = 1; col <= ScreenColumns; ++col) Put(col, row, ' ', text_attr);
  GotoXY(1, 1);
}

void SetTextColor(int fg) { text_attr = uint8_t((text_attr & 0xF0) | (fg & 0x0F)); }
void SetTextBackground(int bg) { text_attr = uint8_t((text_attr & 0x0F) | ((bg & 0x0F) << 4)); }
uint8_t TextAttr() { return text_attr; }
void SetTextAttr(uint8_t attr) { text_attr = attr; }

// A position off the screen is ignored, as the PC's cursor call leaves the cursor where it was.
void GotoXY(int col, int row) {
  if (!OnScreen(col, row)) return;
  if (col == cursor_x && row == cursor_y) return;
  cursor_x = col;
  cursor_y = row;
  ++generation;
}

int WhereX() { return cursor_x; }
int WhereY() { return cursor_y; }

void SetCursorVisible(bool visible) {
  if (visible == cursor_visible) return;
  cursor_visible = visible;
  ++generation;
}

bool CursorVisible() { return cursor_visible; }

uint64_t ScreenGeneration() { return generation; }

void WriteAt(int col, int row, int fg, int bg, std::string_view text) {
  if (row < 1 || row > ScreenRows || col > ScreenColumns) return;
  const uint8_t attr = MakeAttr(fg, bg);
  // Only the part of the text that lands on the screen is looked at.
  const int64_t skipped = col < 1 ? int64_t(1) - col : 0;
  if (skipped >= int64_t(text.size())) return;
  const int first = int(col + skipped);
  const int count = int(std::min<int64_t>(int64_t(text.size()) - skipped, ScreenColumns - first + 1));
  Cell run[ScreenColumns];
  for (int i = 0; i < count; ++i) run[i] = Cell{uint8_t(text[size_t(skipped) + size_t(i)]), attr};
  PutRowCells(first, row, count, run);
}

void WriteCentred(int left, int right, int row, int fg, int bg, std::string_view text) {
  const int64_t length = int64_t(text.size());
  const int64_t span = int64_t(right) - left + 1;
  const int64_t start = length < span ? left + (span - length) / 2 : left;
  WriteAt(int(start), row, fg, bg, text);
}

void FramedBox(int left, int top, int right, int bottom, int fg, int bg, int style) {
  if (right < left || bottom < top) return;
  const uint8_t attr = MakeAttr(fg, bg);
  const FrameChars frame = FrameFor(Shadowed(style) ? style - 5 : style);
  // Only the visible cells are walked, so a box of any size costs one screen at most.
  const int first_row = std::max(top, 1);
  const int last_row = std::min(bottom, ScreenRows);
  const int first_col = std::max(left, 1);
  const int last_col = std::min(right, ScreenColumns);
  Cell run[ScreenColumns];
  for (int row = first_row; row <= last_row; ++row) {
    for (int col = first_col; col <= last_col; ++col) {
      const bool edge_row = row == top || row == bottom;
      const bool edge_col = col == left || col == right;
      uint8_t ch = ' ';
      if (edge_row && edge_col) {
        if (row == top)
          ch = col == left ? frame.TopLeft : frame.TopRight;
        else
          ch = col == left ? frame.BottomLeft : frame.BottomRight;
      } else if (edge_row) {
        ch = frame.Horizontal;
      } else if (edge_col) {
        ch = frame.Vertical;
      }
      run[col - first_col] = Cell{ch, attr};
    }
    PutRowCells(first_col, row, last_col - first_col + 1, run);
  }
  if (Shadowed(style)) {
    // One past the box: a box that reaches the screen's edge casts no visible shadow there.
    if (right < ScreenColumns)
      for (int row = std::max(top, 0) + 1; row <= last_row + (bottom < ScreenRows ? 1 : 0); ++row)
        Put(right + 1, row, ScreenCell(right + 1, row).Ch, ShadowAttr);
    if (bottom < ScreenRows)
      for (int col = std::max(left, 0) + 1; col <= last_col; ++col)
        Put(col, bottom + 1, ScreenCell(col, bottom + 1).Ch, ShadowAttr);
  }
}

bool OpenWindow(int left, int top, int right, int bottom, int fg, int bg, int style) {
  if (window_count >= MaxWindows) return false;
  SavedArea& area = windows[window_count++];
  const int margin = Shadowed(style) ? 1 : 0;
  // Saved with the shadow's cells; a box already past the screen's edge has none to save there.
  SaveArea(area, left, top, right < ScreenColumns ? right + margin : right,
           bottom < ScreenRows ? bottom + margin : bottom);
  area.CursorX = cursor_x;
  area.CursorY = cursor_y;
  area.CursorShown = cursor_visible;
  FramedBox(left, top, right, bottom, fg, bg, style);
  return true;
}

void CloseWindow() {
  if (window_count == 0) return;
  const SavedArea& area = windows[--window_count];
  RestoreArea(area);
  GotoXY(area.CursorX, area.CursorY);
  SetCursorVisible(area.CursorShown);
}

int OpenWindowCount() { return window_count; }

void CloseAllWindows() {
  while (window_count > 0) CloseWindow();
}

void ShowUntilKey(int col, int row, int fg, int bg, std::string_view text) {
  // The covered cells are kept apart from the window stack, so a message shows even with ten
  // windows open.
  const int64_t first = col < 1 ? 1 : col;
  const int64_t last_wanted = int64_t(col) + int64_t(text.size()) - 1;
  const int64_t last = last_wanted > ScreenColumns ? ScreenColumns : last_wanted;
  Cell saved[ScreenColumns];
  const bool visible = row >= 1 && row <= ScreenRows;
  if (visible)
    for (int64_t at = first; at <= last; ++at) saved[at - first] = ScreenCell(int(at), row);
  WriteAt(col, row, fg, bg, text);
  GetKey();
  if (visible)
    for (int64_t at = first; at <= last; ++at)
      Put(int(at), row, saved[at - first].Ch, saved[at - first].Attr);
}

}  // namespace lablet
