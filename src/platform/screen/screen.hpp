// The 80 x 25 text screen: one code page 437 byte and one attribute (background x 16 +
// foreground) per cell, a cursor and a current text attribute, and the window kit that draws
// into it. Coordinates are 1-based (columns 1..80, rows 1..25); everything clips to the screen.
// Nothing here talks to a terminal: a backend presents the cells (backend.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lablet {

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int MaxWindows = 10;

struct Cell {
  uint8_t Ch = ' ';
  uint8_t Attr = 0x07;
};

inline uint8_t MakeAttr(int fg, int bg) { return uint8_t(((bg & 0x0F) << 4) | (fg & 0x0F)); }

// Blank cells in attribute 07h, cursor at (1, 1), text attribute 07h, no windows open.
void InitScreen();

Cell ScreenCell(int col, int row);          // a blank 07h cell outside the screen
void PutCell(int col, int row, uint8_t ch, uint8_t attr);
std::string ScreenRowText(int row);         // the 80 bytes of a row, for tests
// A run of cells along one row, clipped to the screen: copied out, and put back, a run that
// already holds those cells counting as no change. Kits that put back what they covered go by
// rows, not cell by cell.
void CopyRowCells(int col, int row, int count, Cell* out);
void PutRowCells(int col, int row, int count, const Cell* cells);
std::string ScreenText(int col, int row, int length);

void ClearScreen();                         // every cell blank in the text attribute; cursor (1, 1)
void SetTextColor(int fg);
void SetTextBackground(int bg);
uint8_t TextAttr();
void SetTextAttr(uint8_t attr);
void GotoXY(int col, int row);             // a position off the screen is ignored
int WhereX();
int WhereY();
void SetCursorVisible(bool visible);
bool CursorVisible();

// Counts every change to the cells, so a backend can tell whether there is anything to draw.
uint64_t ScreenGeneration();

// The window kit. Writing text does not move the cursor.
void WriteAt(int col, int row, int fg, int bg, std::string_view text);
// Starts at left + (right - left + 1 - length) div 2, or at left when the text is not shorter
// than the span.
void WriteCentred(int left, int right, int row, int fg, int bg, std::string_view text);
// Style 0 blanks, 1 single, 2 double, 3 double vertical and single horizontal, 4 single vertical
// and double horizontal; 6..9 are 1..4 with a shadow one column right and one row down; any
// other value is that character all round. Clears the inside in the given colours.
void FramedBox(int left, int top, int right, int bottom, int fg, int bg, int style);
// Saves the area (with the shadow's cells) and the cursor, then draws the box. Returns false and
// draws nothing when ten windows are already open.
bool OpenWindow(int left, int top, int right, int bottom, int fg, int bg, int style);
// Restores the area and cursor of the window opened last; nothing when none is open.
void CloseWindow();
int OpenWindowCount();
void CloseAllWindows();
// A one-line message: writes it, waits for one key, restores what it covered.
void ShowUntilKey(int col, int row, int fg, int bg, std::string_view text);

}  // namespace lablet
