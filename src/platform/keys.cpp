/*
 * Presents the screen before each key read.
 */
#include "platform/keys.hpp"

#include "platform/backend.hpp"

namespace lablet {

int GetKey() {
  PresentScreen();
  return CurrentBackend().ReadKey();
}

int ReadKeyDirect() {
  const int code = GetKey();
  // A 0 does not tell which extended key was read.
  return IsExtendedKey(code) ? 0 : code;
}

}  // namespace lablet
