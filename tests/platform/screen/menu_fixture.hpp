// What the menu tests share: a photograph of the screen taken while a menu waits for a key the
// script no longer holds, and a patterned screen to show what a menu puts back.
#pragma once

#include <filesystem>
#include <string>

#include "platform/screen/keys.hpp"
#include "platform/screen/menu.hpp"
#include "platform/screen/screen.hpp"
#include "support/test_env.hpp"

namespace lablet::testing {

class MenuTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // When the scratch folder cannot be made the fixture falls back to the temporary folder
    // itself, which its clean-up would then empty: give it a folder of its own instead.
    if (scratch == std::filesystem::temp_directory_path()) {
      scratch = MakeScratchDir("menus");
      ASSERT_NE(scratch, std::filesystem::temp_directory_path());
      std::filesystem::current_path(scratch);
    }
  }

  // Back to a blank screen, the kit's settings and an empty key script, for the next case of a
  // table.
  void ResetCase() {
    InitScreen();
    InitMenus();
    keys().Clear();
  }

  // When the scripted keys are used up, the screen is photographed and Esc is given, at most a
  // few times, so a menu that lets Esc out ends and one that does not fails the test.
  void PhotographWhenWaiting() {
    keys().OnDry([this]() -> int {
      if (!photographed) {
        for (int row = 1; row <= ScreenRows; ++row)
          for (int col = 1; col <= ScreenColumns; ++col) shot[row - 1][col - 1] = ScreenCell(col, row);
        photographed = true;
      }
      if (++escapes_given > 3) {
        ADD_FAILURE() << "the menu did not let Esc out";
        throw KeysRanDry{};
      }
      return KeyEsc;
    });
  }

  std::string Shot(int col, int row, int length) const {
    std::string text;
    for (int i = 0; i < length; ++i) text.push_back(char(shot[row - 1][col - 1 + i].Ch));
    return text;
  }
  uint8_t ShotChar(int col, int row) const { return shot[row - 1][col - 1].Ch; }
  uint8_t ShotAttr(int col, int row) const { return shot[row - 1][col - 1].Attr; }

  // Every cell a different byte and attribute, so a cell put back wrongly shows.
  static void FillPattern() {
    for (int row = 1; row <= ScreenRows; ++row)
      for (int col = 1; col <= ScreenColumns; ++col)
        PutCell(col, row, uint8_t('!' + (row * 7 + col) % 90), uint8_t((row + col) % 128));
  }
  static bool ShowsPattern() {
    for (int row = 1; row <= ScreenRows; ++row)
      for (int col = 1; col <= ScreenColumns; ++col) {
        const Cell cell = ScreenCell(col, row);
        if (cell.Ch != uint8_t('!' + (row * 7 + col) % 90) || cell.Attr != uint8_t((row + col) % 128))
          return false;
      }
    return true;
  }

  Cell shot[ScreenRows][ScreenColumns];
  bool photographed = false;
  int escapes_given = 0;
};

}  // namespace lablet::testing
