// A headless screen with the shell's modules reset: default settings on a display without colours,
// no configuration file in the program's directory, and key scripts that can look at the screen
// at the moment a key is read.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/settings.hpp"
#include "support/test_env.hpp"

namespace lablet::testing {

class ShellTest : public ScreenTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Once the pushed keys are used up, each later key read runs the next step, which may look at
  // the screen or change the world and returns the key to hand back. No step left fails the test.
  void Then(std::function<int()> step) { steps_.push_back(std::move(step)); }
  int StepsLeft() const { return int(steps_.size()); }

  // The program's own file is prog/lablet in the scratch folder unless a test points it elsewhere.
  std::filesystem::path program_dir;

 private:
  std::deque<std::function<int()>> steps_;
};

std::vector<uint8_t> EncodedSettings(const SettingsRecord& record);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
// Settings with every field away from its default, texts with bytes beyond their lengths.
SettingsRecord UnusualSettings();

}  // namespace lablet::testing
