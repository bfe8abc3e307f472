// What the printing tests share: a headless screen and fake clock, a file target in the scratch
// folder that captures every byte sent, a printer whose status the test sets, and the settings
// and disk facts of a fresh start.
#pragma once

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "platform/printer/printer_port.hpp"
#include "platform/screen/screen.hpp"
#include "platform/text/real6.hpp"
#include "printing/printer_channel.hpp"
#include "shell/settings.hpp"
#include "support/test_env.hpp"

namespace lablet::testing {

class PrintingTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Settings = SettingsRecord{};
    Settings.Aspect = Real6FromInt(1);
    DiskInfo = DiskInfoRecord{};
    ListHead = nullptr;
    ListCursor = nullptr;
    NoPrinterCheck = false;
    InitPrinterChannel();
    status = 0x90;
    SetPrinterStatusSource([this] { return status; });
    UseTarget((scratch / "out.prn").string());
  }

  void TearDown() override {
    SetPrinterStatusSource(nullptr);
    SetPreviewRenderer(nullptr);
    std::string error;
    SetPrinterTarget("LPT1.PRN", error);
    ListHead = nullptr;
    ScreenTest::TearDown();
  }

  void UseTarget(const std::string& target) {
    std::string error;
    ASSERT_TRUE(SetPrinterTarget(target, error)) << error;
  }

  // Everything that reached the file target so far.
  std::string Sent() const {
    std::ifstream in(scratch / "out.prn", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool TargetFileExists() const { return std::filesystem::exists(scratch / "out.prn"); }

  // A file list built by hand: names linked from ListHead in order.
  void SetList(const std::vector<std::string>& names) {
    nodes.assign(names.size(), FileEntry{});
    for (size_t i = 0; i < names.size(); ++i) {
      nodes[i].Name = names[i];
      nodes[i].Next = i + 1 < names.size() ? &nodes[i + 1] : nullptr;
    }
    ListHead = nodes.empty() ? nullptr : &nodes[0];
  }

  // When the scripted keys are used up, calls `look` with the screen as it is while the program
  // waits for a key, and answers with the key it returns.
  void OnKeyWait(std::function<int()> look) { keys().OnDry(std::move(look)); }

  // Polls the port until a pipe's reader is gone, with a deadline.
  static bool WaitForReaderGone() {
    SetPrinterStatusSource(nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PrinterStatusByte() == 0x90) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  uint8_t status = 0x90;
  std::vector<FileEntry> nodes;
};

inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(char(v));
  return s;
}

// ESC 3 n, CR LF: one calibrated feed.
inline std::string Feed(int n) { return Bytes({0x1B, 0x33, n, 0x0D, 0x0A}); }

}  // namespace lablet::testing
