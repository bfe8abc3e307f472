#include "platform/screen/keys.hpp"

#include "platform/screen/backend.hpp"

namespace lablet {

int GetKey() {
  PresentScreen();
  return CurrentBackend().ReadKey();
}

int ReadKeyDirect() {
  const int code = GetKey();
  return IsExtendedKey(code) ? 0 : code;
}

}  // namespace lablet
