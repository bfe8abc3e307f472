#include "shell/settings.hpp"

#include <algorithm>

#include "platform/dos/dos.hpp"
#include "platform/runtime/notice.hpp"
#include "platform/screen/edit_field.hpp"
#include "platform/screen/menu.hpp"
#include "platform/screen/screen.hpp"
#include "platform/text/cp437.hpp"
#include "shell/drive_dialogs.hpp"

namespace lablet {

SettingsRecord Settings;
CountedString<79> ConfigFileName;
CountedString<40> FileNameInput;

namespace {

constexpr std::string_view DefaultConfigName = "LABLET.CFG";
// A program directory this long or longer is not searched: the prefix and the name must fit a
// DOS path of 79 characters.
constexpr size_t ProgramDirectoryLimit = 70;

int display_colors = 16;

void PutCounted(const CountedString<255>& text, uint8_t* out) {
  out[0] = text.Length;
  for (int i = 0; i < 255; ++i) out[1 + i] = text.Chars[i];
}

void GetCounted(const uint8_t* in, CountedString<255>& text) {
  text.Length = in[0];
  for (int i = 0; i < 255; ++i) text.Chars[i] = in[1 + i];
}

// True when a find-first for `filespec` reports exactly the default name.
bool ConfigFound(std::string_view filespec) {
  SearchRec rec;
  rec.Name = "";
  if (FindFirst(filespec, AttrAnyFile, rec) != DosOk) return false;
  return rec.Name == DefaultConfigName;
}

// Reads one whole record; a file that opens but is short or unreadable counts as not opened, so
// that Settings is never half replaced. `why` says what went wrong, in words (UTF-8).
bool ReadSettingsFile(std::string_view name, SettingsRecord& record, std::string& why) {
  RecordFile file;
  const int opened = FileOpen(file, name, SettingsBytes, AccessRead);
  if (opened != DosOk) {
    why = FailureText(opened);
    return false;
  }
  uint8_t bytes[SettingsBytes] = {};
  int moved = 0;
  const int result = FileRead(file, bytes, 1, moved);
  why = result != DosOk ? FailureText(result) : "it is shorter than " + std::to_string(SettingsBytes) + " bytes";
  FileClose(file);
  if (result != DosOk || moved != 1) return false;
  DecodeSettings(bytes, record);
  return true;
}

// Row 25 while the drive-not-ready window stands for a configuration file: which file, and why.
std::string ConfigNotice(std::string_view what, std::string_view name, const std::string& why) {
  return std::string(what) + std::string(name) + ": " + Utf8ToCp437(why);
}

}  // namespace

void SetDisplayColorCount(int colors) { display_colors = colors; }

void EncodeSettings(const SettingsRecord& record, uint8_t (&bytes)[SettingsBytes]) {
  for (int i = 0; i < 6; ++i) bytes[i] = record.Reserved[i];
  bytes[6] = record.Foreground;
  bytes[7] = record.Background;
  bytes[8] = record.HiForeground;
  bytes[9] = record.HiBackground;
  bytes[10] = record.Drive;
  const uint16_t bar = uint16_t(record.BarFill);
  bytes[11] = uint8_t(bar & 0xFF);
  bytes[12] = uint8_t(bar >> 8);
  bytes[13] = record.ShowFiles;
  bytes[14] = record.TitleIsVolId;
  bytes[15] = record.LibRefIsVolId;
  bytes[16] = record.ConvertUnderBar;
  bytes[17] = record.IbmGraphicsSet;
  bytes[18] = record.UsePriorityExt;
  bytes[19] = record.IncludeSubs;
  for (int k = 0; k < 5; ++k) PutCounted(record.PriorityExt[k], bytes + 20 + 256 * k);
  for (int i = 0; i < 6; ++i) bytes[1300 + i] = record.Aspect.Bytes[i];
  bytes[1306] = record.GraphicsModeChar;
}

void DecodeSettings(const uint8_t (&bytes)[SettingsBytes], SettingsRecord& record) {
  for (int i = 0; i < 6; ++i) record.Reserved[i] = bytes[i];
  record.Foreground = bytes[6];
  record.Background = bytes[7];
  record.HiForeground = bytes[8];
  record.HiBackground = bytes[9];
  record.Drive = bytes[10];
  record.BarFill = int16_t(uint16_t(bytes[11] | (bytes[12] << 8)));
  record.ShowFiles = bytes[13];
  record.TitleIsVolId = bytes[14];
  record.LibRefIsVolId = bytes[15];
  record.ConvertUnderBar = bytes[16];
  record.IbmGraphicsSet = bytes[17];
  record.UsePriorityExt = bytes[18];
  record.IncludeSubs = bytes[19];
  for (int k = 0; k < 5; ++k) GetCounted(bytes + 20 + 256 * k, record.PriorityExt[k]);
  for (int i = 0; i < 6; ++i) record.Aspect.Bytes[i] = bytes[1300 + i];
  record.GraphicsModeChar = bytes[1306];
}

void InitSettings() {
  std::string prefix;
  if (!ConfigFound(DefaultConfigName)) {
    CountedString<69> dir = UpperCase(ProgramDirectory());
    prefix = dir.Str();
    if (!ConfigFound(prefix + std::string(DefaultConfigName))) {
      DefaultSettings();
      return;
    }
  }
  LoadConfig(prefix + std::string(DefaultConfigName));
}

void DefaultSettings() {
  ConfigFileName = "";
  // Wherever the terminal shows colours the screen gets the blue of a colour card, on which the
  // black of the selected heading stands out; only a terminal without colours gets black.
  const uint8_t back = display_colors >= 8 ? 1 : 0;
  Settings.Background = back;
  Settings.HiBackground = back;
  Settings.Foreground = 7;
  Settings.HiForeground = 15;
  Settings.Drive = 1;
  Settings.ShowFiles = 1;
  Settings.BarFill = 2;
  Settings.TitleIsVolId = 0;
  Settings.LibRefIsVolId = 0;
  Settings.ConvertUnderBar = 1;
  Settings.IbmGraphicsSet = 1;
  Settings.UsePriorityExt = 0;
  Settings.IncludeSubs = 0;
  const char* const extensions[5] = {"EXE", "COM", "ZIP", "DOC", "TXT"};
  for (int k = 0; k < 5; ++k) Settings.PriorityExt[k] = extensions[k];
  Settings.Aspect = Real6{{0x81, 0, 0, 0, 0, 0}};
  Settings.GraphicsModeChar = 'Z';
}

// Both keep the drive-not-ready dialog for a file that cannot be read or written; row 25 says
// which file and why while it stands, and keeps saying it when the user gives up.
void LoadConfig(std::string_view name) {
  std::string notice;
  for (;;) {
    SettingsRecord loaded = Settings;
    std::string why;
    if (ReadSettingsFile(name, loaded, why)) {
      Settings = loaded;
      ConfigFileName = UpperCase(name);
      WithdrawNotice(notice);
      return;
    }
    notice = ConfigNotice("Settings not loaded from ", name, why);
    PostNotice(NoticeKind::Failure, notice);
    if (DriveNotReadyDialog() == 27) {
      DefaultSettings();
      ConfigFileName = DefaultConfigName;
      return;
    }
  }
}

void SaveConfig(std::string_view name) {
  uint8_t bytes[SettingsBytes] = {};
  EncodeSettings(Settings, bytes);
  // The record goes to a new file that replaces the old one whole, so a failed write never
  // leaves a configuration file emptied or cut short.
  std::string notice;
  for (;;) {
    const int result = FileReplace(name, bytes, sizeof bytes);
    if (result == DosOk) break;
    notice = ConfigNotice("Settings not saved to ", name, FailureText(result));
    PostNotice(NoticeKind::Failure, notice);
    if (DriveNotReadyDialog() == 27) return;
  }
  WithdrawNotice(notice);
  ConfigFileName = UpperCase(name);
}

std::string ProgramDirectory() {
  const std::string path = ProgramPath();
  // DOS separates with "\", the host with "/": the later of the two ends the directory.
  const int p = std::max(LastPos('\\', path), LastPos('/', path));
  if (p == 0) return "";
  std::string dir = path.substr(0, size_t(p));
  if (dir.size() >= ProgramDirectoryLimit) return "";
  return dir;
}

std::string AskFileName() {
  OpenWindow(16, 9, 59, 12, ColourOf(Settings.Foreground), ColourOf(Settings.Background), 1);
  WriteAt(18, 10, ColourOf(Settings.Foreground), ColourOf(Settings.Background),
          "Enter a file name and path");
  std::string text(ConfigFileName.View().substr(0, 40));
  bool escaped = false;
  EditField(18, 11, 40, ColourOf(Settings.HiForeground), ColourOf(Settings.HiBackground), text,
            escaped);
  CloseWindow();
  return escaped ? std::string() : text;
}

void LoadConfigCommand() {
  FileNameInput = AskFileName();
  if (FileNameInput.Empty()) return;
  LoadConfig(FileNameInput.View());
  SetTextColor(ColourOf(Settings.Foreground));
  SetTextBackground(ColourOf(Settings.Background));
  ClearScreen();
}

void SaveConfigCommand() {
  FileNameInput = AskFileName();
  if (!FileNameInput.Empty()) SaveConfig(FileNameInput.View());
}

void SetMenuColours(int column) {
  MenuSettings.MenuFrame = 2;
  MenuSettings.MenuColumn = uint8_t(column);
  MenuSettings.MenuRow = 1;
  MenuSettings.MenuText = uint8_t(ColourOf(Settings.Foreground));
  MenuSettings.MenuBack = uint8_t(ColourOf(Settings.Background));
  MenuSettings.MenuHotKey = uint8_t(ColourOf(Settings.HiForeground));
  MenuSettings.MenuSelectBack = 0;
  MenuSettings.MenuSelectText = uint8_t(ColourOf(Settings.HiForeground));
  MenuSettings.MenuItemSelectBack = uint8_t(ColourOf(Settings.HiBackground));
  MenuSettings.MenuFrameColor = uint8_t(ColourOf(Settings.Foreground));
  MenuSettings.MenuEscExits = true;
  MenuSettings.MenuRestore = true;
  MenuSettings.WaitHook = nullptr;
}

}  // namespace lablet
