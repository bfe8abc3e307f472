/*
 * Shows one of two alarm windows, waits for a single key and closes the window again, once with an
 * offer to abort and once without.
 */
#include "shell/drive_dialogs.hpp"

#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"

namespace lablet {

namespace {

// Failures always show white on red, whatever the colour settings.
constexpr int AlarmText = 15;
constexpr int AlarmBack = 4;

}  // namespace

int DriveNotReadyDialog() {
  OpenWindow(16, 10, 63, 16, AlarmText, AlarmBack, 1);
  WriteAt(18, 11, AlarmText, AlarmBack, "My circuits tell me the drive is not ready.");
  WriteAt(18, 13, AlarmText, AlarmBack, "Please make it so, then press a key. ");
  WriteCentred(16, 63, 15, AlarmText, AlarmBack, "ESC to abort");
  // The key is kept across CloseWindow so that the caller can tell Esc from the rest.
  const int key = GetKey();
  CloseWindow();
  return key;
}

void DriveNotReadyNotice() {
  OpenWindow(16, 11, 63, 15, AlarmText, AlarmBack, 1);
  WriteAt(18, 12, AlarmText, AlarmBack, "My circuits tell me the drive is not ready.");
  WriteAt(18, 14, AlarmText, AlarmBack, "Please make it so, then press a key. ");
  GetKey();
  CloseWindow();
}

}  // namespace lablet
