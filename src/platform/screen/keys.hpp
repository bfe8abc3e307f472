// PC key codes: a typed character is its code page 437 code; a key without a character is
// 128 + its PC scan code.
#pragma once

#include <cstdint>

namespace lablet {

enum KeyCode : int {
  KeyBackspace = 8,
  KeyTab = 9,
  KeyEnter = 13,
  KeyEsc = 27,
  KeyF1 = 187, KeyF2, KeyF3, KeyF4, KeyF5, KeyF6, KeyF7, KeyF8, KeyF9, KeyF10 = 196,
  KeyHome = 199,
  KeyUp = 200,
  KeyPgUp = 201,
  KeyLeft = 203,
  KeyRight = 205,
  KeyEnd = 207,
  KeyDown = 208,
  KeyPgDn = 209,
  KeyIns = 210,
  KeyDel = 211,
  // Not a key: a mouse event, whose place and kind LastMouseEvent() gives. Above every byte, so
  // no typed character can be taken for it.
  KeyMouse = 0x100,
};

// What the mouse did, at a cell of the screen (1-based).
enum class MouseAction : uint8_t { Click, WheelUp, WheelDown };
struct MouseEvent {
  MouseAction Action = MouseAction::Click;
  int Col = 0;
  int Row = 0;
};

// One of the codes above for a key without a character. The terminal never delivers a typed
// character with one of these codes (those box-drawing characters are dropped), so a code above
// 127 that is not listed here is a typed character such as an accented letter.
inline bool IsExtendedKey(int code) {
  return (code >= KeyF1 && code <= KeyF10) || (code >= KeyHome && code <= KeyPgUp) ||
         code == KeyLeft || code == KeyRight || (code >= KeyEnd && code <= KeyDel);
}

// Presents the screen, then waits for one key; mouse events are passed over, so a window that
// waits for any key is never closed by the mouse.
int GetKey();
// As GetKey, but a mouse event comes back too, as KeyMouse. For the menus, lists and fields.
int GetKeyOrMouse();
// The mouse event that KeyMouse stands for; backends record it before they return KeyMouse.
const MouseEvent& LastMouseEvent();
void SetLastMouseEvent(const MouseEvent& event);
// The direct keyboard read: as GetKey, but a key without a character reads 0, the first code
// that the PC keyboard gives for it.
int ReadKeyDirect();

}  // namespace lablet
