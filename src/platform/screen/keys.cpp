/*
 * Reads keys through the current backend, presenting the screen before each wait so that pending
 * drawing is seen.
 */
#include "platform/screen/keys.hpp"

#include "platform/screen/backend.hpp"

namespace lablet {

namespace {

MouseEvent last_mouse;

}  // namespace

int GetKeyOrMouse() {
  PresentScreen();
  return CurrentBackend().ReadKey();
}

int GetKey() {
  for (;;) {
    const int code = GetKeyOrMouse();
    if (code != KeyMouse) return code;
  }
}

const MouseEvent& LastMouseEvent() { return last_mouse; }
void SetLastMouseEvent(const MouseEvent& event) { last_mouse = event; }

int ReadKeyDirect() {
  const int code = GetKey();
  // KeyLeft (203) reads 0, while 'A' stays 65.
  return IsExtendedKey(code) ? 0 : code;
}

}  // namespace lablet
