#include "platform/screen/edit_field.hpp"

#include <algorithm>

#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"

namespace lablet {

namespace {

// Key codes from 187 up name keys without a character, so they never reach the text; the
// control codes and 7Fh are keys too, not characters a user means to type.
bool IsPrintable(int key) {
  if (key >= 32 && key < 127) return true;
  return key >= 128 && key <= 255 && !IsExtendedKey(key);
}

void ShowField(int col, int row, int max_length, int fg, int bg, const std::string& text, int cursor) {
  std::string shown = text;
  shown.resize(size_t(max_length), ' ');
  WriteAt(col, row, fg, bg, shown);
  GotoXY(std::clamp(col + cursor, 1, ScreenColumns), std::clamp(row, 1, ScreenRows));
}

}  // namespace

void EditField(int col, int row, int max_length, int fg, int bg, std::string& text, bool& escaped) {
  // A field never holds more than a counted string can.
  max_length = std::clamp(max_length, 0, 255);
  std::string edited = text.substr(0, size_t(max_length));
  int cursor = int(edited.size());
  const bool cursor_was_visible = CursorVisible();
  SetCursorVisible(true);
  escaped = false;
  // The text shows as a whole, as if selected: a character typed before any other key replaces
  // it, so "180" typed over "216" gives 180; any editing key first keeps it for editing.
  bool untouched = true;

  for (;;) {
    ShowField(col, row, max_length, fg, bg, edited, cursor);
    const int key = GetKeyOrMouse();
    if (key == KeyMouse) {
      // A click in the field puts the cursor there, as Left and Right would; nothing else of
      // the mouse is a key here.
      const MouseEvent& mouse = LastMouseEvent();
      if (mouse.Action == MouseAction::Click && mouse.Row == row && mouse.Col >= col &&
          mouse.Col < col + max_length) {
        cursor = std::min(mouse.Col - col, int(edited.size()));
        untouched = false;
      }
      continue;
    }
    if (key == KeyEnter) {
      text = edited;
      break;
    }
    if (key == KeyEsc) {
      escaped = true;
      break;
    }
    if (untouched && IsPrintable(key)) {
      edited.clear();
      cursor = 0;
    }
    untouched = false;
    const int length = int(edited.size());
    switch (key) {
      case KeyLeft: cursor = std::max(cursor - 1, 0); break;
      case KeyRight: cursor = std::min(cursor + 1, length); break;
      case KeyHome: cursor = 0; break;
      case KeyEnd: cursor = length; break;
      case KeyBackspace:
        if (cursor > 0) edited.erase(size_t(--cursor), 1);
        break;
      case KeyDel:
        if (cursor < length) edited.erase(size_t(cursor), 1);
        break;
      default:
        if (IsPrintable(key) && length < max_length) edited.insert(size_t(cursor++), 1, char(key));
        break;
    }
  }
  SetCursorVisible(cursor_was_visible);
}

}  // namespace lablet
