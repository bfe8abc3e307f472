// Any 1307 bytes a configuration file may hold are taken as they stand: the record survives a
// save and a load unchanged, and the main screen, every toggle, the menus, the dialogs and a label
// work with whatever it holds, without reading or writing outside a table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "ordering/priority.hpp"
#include "platform/printer/printer_port.hpp"
#include "platform/screen/backend.hpp"
#include "platform/screen/menu.hpp"
#include "platform/screen/screen.hpp"
#include "printing/printer_channel.hpp"
#include "shell/app.hpp"
#include "shell/edit_dialogs.hpp"
#include "shell/settings.hpp"

namespace {

using namespace lablet;

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string error;
  if (!SetPrinterTarget("/dev/null", error)) abort();
  // Every key the program waits for is Esc, which leaves each dialog and menu.
  DefaultHeadless().OnDry([] { return 27; });
  SetBackend(&DefaultHeadless());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Prepare();
  uint8_t bytes[SettingsBytes] = {};
  std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);

  DecodeSettings(bytes, Settings);
  uint8_t again[SettingsBytes];
  EncodeSettings(Settings, again);
  SettingsRecord reloaded;
  DecodeSettings(again, reloaded);
  uint8_t third[SettingsBytes];
  EncodeSettings(reloaded, third);
  if (std::memcmp(again, third, sizeof again) != 0) abort();
  // Every field but the bytes past each extension's length comes back as it was.
  if (std::memcmp(again, bytes, 20) != 0 || std::memcmp(again + 1300, bytes + 1300, 7) != 0) abort();

  InitScreen();
  InitMenus();
  InitCatalog();
  NoPrinterCheck = true;
  DiskInfo = DiskInfoRecord{};
  DiskInfo.DiskSize = 1457664;
  DiskInfo.DiskFree = 1024;
  BuildMainMenu();
  BuildColorMenu();
  PrepareExtensionMenu();
  // The main screen and the bar, then every command of the dispatch.
  MainPick = 1;
  SubPick = 0;
  MainLoopPass();
  const uint8_t picks[][2] = {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 5},
                              {6, 6}, {6, 7}, {6, 8}, {6, 9}, {6, 10}, {7, 3}, {8, 4}, {8, 5},
                              {8, 6}, {8, 7}};
  for (const auto& pick : picks) {
    DecodeSettings(bytes, Settings);
    // Drive 0 is the current folder, which may be large (and is the fuzzer's own): no Read there.
    if (Settings.Drive == 0 && pick[0] == 4) Settings.Drive = 1;
    MainPick = pick[0];
    SubPick = pick[1];
    DispatchPick();
    MainPick = 1;
    SubPick = 0;
    MainLoopPass();
  }
  CloseAllWindows();
  if (ListHead != nullptr) FreeFileList();
  return 0;
}
