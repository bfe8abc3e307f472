// Any 1307 bytes a configuration file may hold are taken as they stand: the record survives a
// save and a load unchanged, and the main screen, the menus, every command and its dialogs and a
// label work with whatever it holds, without reading or writing outside a table.
//
// Input: the record, then commands. Each command is a byte that picks it, a byte that says how
// many key bytes follow (0..31), and those bytes, each read as a key. When a command's keys run
// out it gets Esc, which leaves every dialog. A: is a small floppy image in memory, restored
// before every run. Drive 0 (the current folder, which is the fuzzer's own and may be large) is
// read as A:, so that nothing depends on where the fuzzer runs. File names typed for Load Config
// and Save Config always start with "A:\" and hold only name characters, so no run touches a
// file of the host.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "catalog/volume_label.hpp"
#include "fuzz_images.hpp"
#include "ordering/priority.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/heap.hpp"
#include "platform/printer/printer_port.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/screen/backend.hpp"
#include "platform/screen/keys.hpp"
#include "platform/screen/menu.hpp"
#include "platform/screen/screen.hpp"
#include "printing/alignment.hpp"
#include "printing/label_job.hpp"
#include "printing/printer_channel.hpp"
#include "shell/app.hpp"
#include "shell/edit_dialogs.hpp"
#include "shell/panels.hpp"
#include "shell/settings.hpp"

namespace {

using namespace lablet;
using fuzzing::MemoryImage;

class NoWaitClock : public ClockService {
 public:
  void DelayMs(unsigned) override {}
  DosDate Today() override { return DosDate{1999, 12, 31, 5}; }
};

// A 360 KB floppy: a label, files in the root and in a folder, a long name, a configuration file.
MemoryImage& Floppy() {
  static MemoryImage image("lablet-settings-fuzz");
  return image;
}
std::vector<uint8_t>& PristineFloppy() {
  static std::vector<uint8_t> bytes;
  return bytes;
}
// Set by a command that may write to the floppy, which is then restored before the next run.
bool floppy_written = true;

void BuildFloppy() {
  using namespace fuzzing;
  MemoryImage& image = Floppy();
  FatShape s;
  s.SectorsPerCluster = 2;
  s.RootEntries = 112;
  s.Clusters = 354;
  s.Media = 0xFD;
  std::memcpy(s.Label, "FUZZ DISK  ", 11);
  Format(s, image);
  const uint64_t root = s.RootOffset();
  image.Write(root, Entry("FUZZ DISK  ", 0x08, 0, 0).data(), 32);
  image.Write(root + 32, Entry("SUBDIR     ", 0x10, 2, 0).data(), 32);
  SetFat(s, image, 2, s.EndMark());
  image.Write(s.ClusterOffset(2), Entry(".          ", 0x10, 2, 0).data(), 32);
  image.Write(s.ClusterOffset(2) + 32, Entry("..         ", 0x10, 0, 0).data(), 32);
  std::string error;
  UnmapAllDrives();
  if (!MapDrive('A', image.Path(), error)) abort();
  const std::string text = "a file of the fuzz floppy\r\n";
  for (const char* name : {"A:\\README.TXT", "A:\\GAME.EXE", "A:\\Long File Name.text",
                           "A:\\SUBDIR\\INNER.DOC", "A:\\SUBDIR\\deeper notes.txt"}) {
    if (FileReplace(name, text.data(), text.size()) != DosOk) abort();
  }
  uint8_t record[SettingsBytes];
  DefaultSettings();
  EncodeSettings(Settings, record);
  if (FileReplace("A:\\LABLET.CFG", record, sizeof record) != DosOk) abort();
  PristineFloppy() = image.Read(0, size_t(s.ImageBytes()));
}

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  static NoWaitClock clock;
  SetClock(&clock);
  // Labels go to the preview target, which keeps each job in memory, and are dropped there:
  // a byte at a time through a device would cost a system call each.
  std::string error;
  if (!SetPrinterTarget("preview:fuzz", error)) abort();
  SetPreviewRenderer([](const std::vector<uint8_t>&, const std::string&) { return std::string(); });
  // A smaller heap than the PC's gives the sort fewer pages to clear; a floppy's files fit in
  // one of them still, so its work file is never made in the fuzzer's folder.
  SetLargestFreeBlock(140'000);
  DefaultHeadless().OnDry([] { return int(KeyEsc); });
  SetBackend(&DefaultHeadless());
  BuildFloppy();
}

// The keys a byte stands for: the editing and moving keys, then letters, digits and marks, and
// from E0h on the byte after it as a typed character, whatever it is.
int KeyOf(const uint8_t*& p, const uint8_t* end) {
  static const int special[] = {KeyEnter, KeyEsc,   KeyBackspace, KeyTab,  KeyDel,  KeyIns,
                                KeyLeft,  KeyRight, KeyUp,        KeyDown, KeyHome, KeyEnd,
                                KeyPgUp,  KeyPgDn,  KeyF1,        KeyF10};
  static const char typed[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ._-\\:*?";
  const uint8_t b = *p++;
  if (b >= 0xE0) return p < end ? *p++ : int(KeyEsc);
  const size_t n = sizeof special / sizeof special[0];
  if (b % 128 < n) return special[b % 128];
  return uint8_t(typed[(b % 128 - n) % (sizeof typed - 1)]);
}

// A file name on A: from the key bytes: only characters a name may hold, and "\" between parts.
void PushFileName(HeadlessBackend& keys, const uint8_t* p, const uint8_t* end) {
  static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_~.\\";
  keys.PushKey(KeyEnd);
  for (int i = 0; i < 40; ++i) keys.PushKey(KeyBackspace);
  keys.PushText("A:\\");
  if (p == end) {
    keys.PushText("LABLET.CFG");
  } else {
    for (; p < end; ++p) keys.PushKey(uint8_t(chars[*p % (sizeof chars - 1)]));
  }
  keys.PushKey(KeyEnter);
}

// Main pick, sub pick: every entry of the bar and of its pull-downs.
constexpr uint8_t Commands[][2] = {
    {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 1},  {6, 2},  {6, 3},  {6, 4},  {6, 5},
    {6, 6},  {6, 7},  {6, 8},  {6, 9},  {6, 10}, {7, 1},  {7, 2},  {7, 3},  {7, 4},  {7, 5},
    {7, 6},  {8, 1},  {8, 2},  {8, 3},  {8, 4},  {8, 5},  {8, 6},  {8, 7},  {0, 0}};
constexpr size_t CommandCount = sizeof Commands / sizeof Commands[0];
// One more command: the keys go to the menu bar, and what they pick runs.
constexpr size_t MenuCommand = CommandCount;

void DrawPanels() {
  SetMenuColours(1);
  DrawStatusPanel();
  DrawDiskPanel();
  if (Settings.ShowFiles) DrawFilePanel();
}

bool IsConfigCommand(uint8_t main, uint8_t sub) { return main == 8 && (sub == 1 || sub == 2); }

void RunCommand(uint8_t main, uint8_t sub, const uint8_t* keys, const uint8_t* keys_end) {
  HeadlessBackend& backend = DefaultHeadless();
  backend.Clear();
  if (main == 8 && (sub == 2 || sub == 3)) floppy_written = true;
  if (IsConfigCommand(main, sub)) {
    PushFileName(backend, keys, keys_end);
  } else {
    while (keys < keys_end) backend.PushKey(KeyOf(keys, keys_end));
  }
  // The commands that go to the disk take drive 0 as A:; the panels still show it as it is.
  const uint8_t drive = Settings.Drive;
  const bool to_disk = main == 4 || (main == 8 && sub == 3);
  if (to_disk && drive == 0) Settings.Drive = 1;
  MainPick = main;
  SubPick = sub;
  DispatchPick();
  if (to_disk && drive == 0 && Settings.Drive == 1) Settings.Drive = 0;
  backend.Clear();
  Quit = false;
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

  if (floppy_written) Floppy().Write(0, PristineFloppy().data(), PristineFloppy().size());
  floppy_written = false;
  InitScreen();
  InitMenus();
  InitCatalog();
  NoPrinterCheck = true;
  DiskInfo = DiskInfoRecord{};
  ConfigFileName = "";
  BuildMainMenu();
  BuildColorMenu();
  PrepareExtensionMenu();
  MainPick = 1;
  SubPick = 0;

  const uint8_t* p = data + (size < sizeof bytes ? size : sizeof bytes);
  const uint8_t* end = data + size;
  if (p == end) {
    // A record alone: the bar, a Read and a Print with it, and its colours in the dialogs of
    // Set Colors and Align Label; the commands after a record reach everything else.
    for (size_t command : {size_t(3), size_t(4), size_t(26), size_t(27), MenuCommand - 1})
      RunCommand(Commands[command][0], Commands[command][1], nullptr, nullptr);
    DefaultHeadless().Clear();
    SetMenuColours(1);
    PullMenu(MainMenu, MainPick, SubPick);
  }
  for (int count = 0; p < end && count < 64; ++count) {
    const size_t pick = *p++ % (CommandCount + 1);
    const size_t length = p < end ? *p++ % 32 : 0;
    const uint8_t* keys = p;
    const uint8_t* keys_end = p + std::min<size_t>(length, size_t(end - p));
    p = keys_end;
    if (pick == MenuCommand) {
      // The bar and its pull-downs take the keys; a pick of Load or Save Config gets a name of
      // our own rather than the rest of the keys.
      HeadlessBackend& backend = DefaultHeadless();
      backend.Clear();
      while (keys < keys_end) backend.PushKey(KeyOf(keys, keys_end));
      SetMenuColours(1);
      PullMenu(MainMenu, MainPick, SubPick);
      RunCommand(MainPick, SubPick, nullptr, nullptr);
    } else {
      RunCommand(Commands[pick][0], Commands[pick][1], keys, keys_end);
    }
    // The panels as the main loop draws them after a command, once a Read has filled them.
    if (Commands[pick % CommandCount][0] == 4) DrawPanels();
  }
  DrawPanels();
  CloseAllWindows();
  if (ListHead != nullptr) FreeFileList();
  return 0;
}
