/*
 * Plays scripted keys from memory and routes screen calls to the backend set, or to one shared
 * headless backend while none is.
 */
#include "platform/screen/backend.hpp"

namespace lablet {
namespace {

ScreenBackend* current = nullptr;

}  // namespace

int HeadlessBackend::ReadKey() {
  if (keys_.empty()) {
    // The handler's key is not counted in read_.
    if (dry_) return dry_();
    throw KeysRanDry{};
  }
  const int code = keys_.front();
  keys_.pop_front();
  ++read_;
  // A KeyMouse pushed without an event leaves the earlier event standing.
  if (code == KeyMouse && !mice_.empty()) {
    SetLastMouseEvent(mice_.front());
    mice_.pop_front();
  }
  return code;
}

void HeadlessBackend::PushMouse(MouseAction action, int col, int row) {
  keys_.push_back(KeyMouse);
  mice_.push_back(MouseEvent{action, col, row});
}

void HeadlessBackend::PushText(std::string_view cp437) {
  // Without the cast, a signed char would turn byte 130 into -126.
  for (char ch : cp437) keys_.push_back(uint8_t(ch));
}

HeadlessBackend& DefaultHeadless() {
  static HeadlessBackend backend;
  return backend;
}

void SetBackend(ScreenBackend* backend) { current = backend; }

ScreenBackend& CurrentBackend() { return current != nullptr ? *current : DefaultHeadless(); }

void PresentScreen() { CurrentBackend().Present(); }

}  // namespace lablet
