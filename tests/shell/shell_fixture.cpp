#include "shell/shell_fixture.hpp"

#include <fstream>
#include <iterator>

#include "platform/dos/dos.hpp"

namespace lablet::testing {

void ShellTest::SetUp() {
  ScreenTest::SetUp();
  ClearFileFaults();
  program_dir = scratch / "prog";
  std::filesystem::create_directories(program_dir);
  // Relative, so that the directory stays short of the 70-character limit in any scratch folder.
  SetProgramPath("prog/lablet");
  // A display without colours: the defaults have black backgrounds, as the screens below are
  // written; the display test itself has a test of its own.
  SetDisplayColorCount(0);
  Settings = SettingsRecord{};
  DefaultSettings();
  keys().OnDry([this]() -> int {
    if (steps_.empty()) {
      ADD_FAILURE() << "the scripted keys ran dry";
      throw KeysRanDry{};
    }
    std::function<int()> step = std::move(steps_.front());
    steps_.pop_front();
    return step();
  });
}

void ShellTest::TearDown() {
  EXPECT_TRUE(steps_.empty()) << steps_.size() << " scripted steps were never reached";
  steps_.clear();
  ClearFileFaults();
  ScreenTest::TearDown();
}

std::vector<uint8_t> EncodedSettings(const SettingsRecord& record) {
  uint8_t bytes[SettingsBytes] = {};
  EncodeSettings(record, bytes);
  return std::vector<uint8_t>(bytes, bytes + SettingsBytes);
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SettingsRecord UnusualSettings() {
  SettingsRecord s;
  for (int i = 0; i < 6; ++i) s.Reserved[i] = uint8_t(0xA0 + i);
  s.Foreground = 14;
  s.Background = 5;
  s.HiForeground = 200;  // out of range, kept as it stands
  s.HiBackground = 3;
  s.Drive = 9;
  s.BarFill = int16_t(0x0102);
  s.ShowFiles = 0;
  s.TitleIsVolId = 1;
  s.LibRefIsVolId = 7;
  s.ConvertUnderBar = 0;
  s.IbmGraphicsSet = 0;
  s.UsePriorityExt = 1;
  s.IncludeSubs = 1;
  for (int k = 0; k < 5; ++k) {
    for (int i = 0; i < 255; ++i) s.PriorityExt[k].Chars[i] = uint8_t(k * 37 + i);
    s.PriorityExt[k].Length = uint8_t(k * 60);
  }
  s.Aspect = Real6{{0x80, 1, 2, 3, 4, 0x85}};
  s.GraphicsModeChar = 'L';
  return s;
}

}  // namespace lablet::testing
