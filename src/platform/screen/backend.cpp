#include "platform/screen/backend.hpp"

namespace lablet {
namespace {

ScreenBackend* current = nullptr;

}  // namespace

int HeadlessBackend::ReadKey() {
  if (keys_.empty()) {
    if (dry_) return dry_();
    throw KeysRanDry{};
  }
  const int code = keys_.front();
  keys_.pop_front();
  ++read_;
  return code;
}

void HeadlessBackend::PushText(std::string_view cp437) {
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
