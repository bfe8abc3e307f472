/*
 * Runs the shell's dialogs against a headless screen and keyboard. Keys are queued before a dialog
 * is called; a Then callback looks at the screen while the dialog waits and returns the key it
 * gets. After the call the tests check the stored value, the restored cells and the count of open
 * windows. The colour tests build the menu first, then steer SetColors with key sequences that
 * depend on where each list starts.
 */
#include <string>

#include "catalog/disk_info.hpp"
#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"
#include "shell/drive_dialogs.hpp"
#include "shell/edit_dialogs.hpp"
#include "shell/settings.hpp"
#include "shell/shell_fixture.hpp"

namespace lablet::testing {
namespace {

using DialogTest = ShellTest;

TEST_F(DialogTest, DriveNotReadyDialogReturnsTheKeyAndRestoresTheScreen) {
  for (int key : {int(KeyEsc), int(KeyEnter), int('a'), int(KeyF1), int(KeyUp)}) {
    SCOPED_TRACE(key);
    // The marker lies under the dialog, where its ESC text begins. Finding both character and
    // attribute again afterwards shows that the covered cells were put back.
    PutCell(34, 15, '#', 0x1E);
    Then([&] {
      EXPECT_EQ(At(18, 11, 43), "My circuits tell me the drive is not ready.");
      EXPECT_EQ(At(18, 13, 37), "Please make it so, then press a key. ");
      EXPECT_EQ(At(34, 15, 12), "ESC to abort");
      EXPECT_EQ(AttrAt(34, 15), 0x4F);
      EXPECT_EQ(AttrAt(16, 10), 0x4F) << "white on red whatever the settings";
      EXPECT_EQ(AttrAt(63, 16), 0x4F);
      // 0xDA and 0xD9 are the top-left and bottom-right corners of a single-line frame in code
      // page 437.
      EXPECT_EQ(ScreenCell(16, 10).Ch, 0xDA) << "a single-line frame from (16, 10) to (63, 16)";
      EXPECT_EQ(ScreenCell(63, 16).Ch, 0xD9);
      return key;
    });
    EXPECT_EQ(DriveNotReadyDialog(), key);
    EXPECT_EQ(ScreenCell(34, 15).Ch, '#');
    EXPECT_EQ(ScreenCell(34, 15).Attr, 0x1E);
    EXPECT_EQ(OpenWindowCount(), 0);
  }
}

TEST_F(DialogTest, DriveNotReadyNoticeWaitsForAnyKey) {
  Then([&] {
    EXPECT_EQ(At(18, 12, 43), "My circuits tell me the drive is not ready.");
    EXPECT_EQ(At(18, 14, 37), "Please make it so, then press a key. ");
    EXPECT_EQ(At(16, 15, 48).find("ESC"), std::string::npos) << "no way out";
    EXPECT_EQ(AttrAt(16, 11), 0x4F);
    EXPECT_EQ(ScreenCell(16, 11).Ch, 0xDA) << "a single-line frame from (16, 11) to (63, 15)";
    EXPECT_EQ(ScreenCell(63, 15).Ch, 0xD9);
    EXPECT_EQ(AttrAt(63, 15), 0x4F);
    // Esc has no special meaning here: it ends the wait, and the test looks only at the screen
    // afterwards.
    return int(KeyEsc);
  });
  DriveNotReadyNotice();
  EXPECT_EQ(Row(12), std::string(80, ' '));
  EXPECT_EQ(OpenWindowCount(), 0);
}

// Each case starts from the value OLD, feeds the keys to the dialog and expects this stored text.
struct EditCase {
  const char* name;
  std::vector<int> keys;
  std::string expected;
};

// RunEditCases takes N from the CountedString it is given, so the key counts and the expected
// width follow the field's own capacity.
class EditDialogTest : public ShellTest {
 protected:
  // The title and the library reference share their behaviour; only the place and length differ.
  template <int N>
  void RunEditCases(void (*dialog)(), CountedString<N>& value, int field_col) {
    // One Backspace for each place in the field, more than OLD needs, so the surplus must do
    // nothing on an empty field.
    std::vector<int> clear(static_cast<size_t>(N), KeyBackspace);
    clear.push_back(KeyEnter);
    // Five characters too many: for a field of 30, 35 Zs are typed and 30 must remain.
    std::vector<int> long_typing(static_cast<size_t>(N) + 5, 'Z');
    long_typing.push_back(KeyEnter);
    // A character typed first replaces the whole text, so ! gives "!". Pressing End first turns
    // this into editing, and the same key gives "OLD!".
    const EditCase cases[] = {
        {"typed then Esc keeps the old", {'N', 'E', 'W', KeyEsc}, "OLD"},
        {"Enter on the unchanged field keeps it", {KeyEnter}, "OLD"},
        {"typed first then Enter replaces", {'!', KeyEnter}, "!"},
        {"End then typed then Enter appends", {KeyEnd, '!', KeyEnter}, "OLD!"},
        {"cleared then Enter empties", clear, ""},
        {"typing stops at the field's length", long_typing, std::string(size_t(N), 'Z')},
    };
    for (const EditCase& c : cases) {
      SCOPED_TRACE(c.name);
      value = "OLD";
      for (int k : c.keys) keys().PushKey(k);
      dialog();
      EXPECT_EQ(value.Str(), c.expected);
      EXPECT_EQ(OpenWindowCount(), 0);
    }
    value = "OLD";
    // For N = 30 at column 25 the text fills columns 25 to 54, column 55 is blank and the frame's
    // vertical bar 0xB3 stands in 56. This pins down the field's width as well as its place.
    Then([&] {
      EXPECT_EQ(At(field_col, 11, N + 2), JustifyLeft("OLD", N) + " \xB3");
      EXPECT_EQ(AttrAt(field_col, 11), MakeAttr(Settings.HiForeground, Settings.HiBackground));
      EXPECT_EQ(AttrAt(field_col - 2, 10), MakeAttr(Settings.Foreground, Settings.Background));
      return int(KeyEsc);
    });
    dialog();
  }
};

TEST_F(EditDialogTest, TitleDialogEditsAThirtyCharacterFieldAt25) {
  // A nonzero Hi background makes the attribute check cover the background half too.
  Settings.HiBackground = 1;
  RunEditCases(EditTitle, DiskInfo.DiskTitle, 25);
}

TEST_F(EditDialogTest, LibraryRefDialogEditsAnElevenCharacterFieldAt34) {
  Settings.HiBackground = 1;
  RunEditCases(EditLibraryRef, DiskInfo.LibraryRef, 34);
}

TEST_F(DialogTest, ColorMenuHoldsFourListsAndBrightOnlyForTextColours) {
  BuildColorMenu();
  const std::vector<std::string> names = {"Black", "Blue",    "Green", "Cyan",
                                          "Red",   "Magenta", "Brown", "Light Grey"};
  std::vector<std::string> expected;
  for (const char* heading : {"\\Foreground", "\\Background", "\\Hi Foreground", "\\Hi Background"}) {
    expected.push_back(heading);
    expected.insert(expected.end(), names.begin(), names.end());
    // The second letter rules out the plain Background heading, but Hi Background starts with H
    // and needs the full comparison.
    if (heading[1] != 'B' && std::string(heading) != "\\Hi Background") expected.push_back("Bright");
  }
  expected.push_back("\\\\");
  // Four headings, four times eight colours, two Bright items and the closing mark: 4 + 32 + 2 + 1
  // = 39.
  ASSERT_EQ(expected.size(), 39u);
  // Goes on beyond the end mark, so leftover entries there would show.
  for (size_t i = 0; i < 60; ++i) {
    EXPECT_EQ(ColorMenu.Entries[i].Str(), i < expected.size() ? expected[i] : "") << "entry " << i;
  }
}

// Moves the open pull-down from item `from` to item `to` (both from 1) and chooses it.
void Choose(int from, int to) {
  // At most one of the two loops runs; with from equal to to, only Enter is sent.
  for (int i = from; i < to; ++i) DefaultHeadless().PushKey(KeyDown);
  for (int i = from; i > to; --i) DefaultHeadless().PushKey(KeyUp);
  DefaultHeadless().PushKey(KeyEnter);
}

struct BrightCase {
  const char* name;
  int start;
  std::vector<int> picks;  // items of the Foreground list, 9 = Bright
  int expected;
};

// Item n sets colour n - 1, and Bright adds 8 only to a colour below 8. Blue is item 2, colour 1,
// and becomes 9; a second Bright leaves 9 alone, as it does the loaded 200.
TEST_F(DialogTest, BrightLiftsDarkTextColoursOnlyOnce) {
  BuildColorMenu();
  const BrightCase cases[] = {
      {"blue, bright", 7, {2, 9}, 9},
      {"blue, bright twice", 7, {2, 9, 9}, 9},
      {"light grey, bright", 7, {8, 9}, 15},
      {"black, bright", 7, {1, 9}, 8},
      {"black, bright twice", 7, {1, 9, 9}, 8},
      {"a loaded 200 stays", 200, {9}, 200},
  };
  for (bool hi : {false, true}) {
    for (const BrightCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (hi ? " (Hi Foreground)" : " (Foreground)"));
      uint8_t& field = hi ? Settings.HiForeground : Settings.Foreground;
      field = uint8_t(c.start);
      // The colour menu opens on Foreground with Black selected.
      if (hi) Keys({KeyRight, KeyRight});
      // The selection stays on the item just chosen, so the next move counts from there: from 2 to
      // 9 takes seven Downs.
      int at = 1;
      for (int item : c.picks) {
        Choose(at, item);
        at = item;
      }
      Keys({KeyEsc, KeyEsc});
      SetColors();
      EXPECT_EQ(field, c.expected);
      // A key left over would mean the menu closed early, and it would be read by the next case.
      EXPECT_EQ(keys().KeysLeft(), 0u);
    }
  }
}

TEST_F(DialogTest, BackgroundListsStopAtLightGrey) {
  BuildColorMenu();
  for (bool hi : {false, true}) {
    SCOPED_TRACE(hi ? "Hi Background" : "Background");
    uint8_t& field = hi ? Settings.HiBackground : Settings.Background;
    // One Right leads from Foreground to Background, three lead to Hi Background.
    Keys({KeyRight});
    if (hi) Keys({KeyRight, KeyRight});
    Keys({KeyDown, KeyEnter});  // Blue
    Keys({KeyEsc, KeyEsc});
    SetColors();
    EXPECT_EQ(field, 1);
    // Up from Black wraps to the last item: Light Grey, not a bright colour.
    Keys({KeyRight});
    if (hi) Keys({KeyRight, KeyRight});
    // The second pick tells the two list lengths apart: with a ninth item, the first Up would land
    // on it and the second on Light Grey, giving 7 instead of 6.
    Keys({KeyUp, KeyEnter, KeyUp, KeyEnter, KeyEsc, KeyEsc});
    SetColors();
    EXPECT_EQ(field, 6) << "Light Grey (7), then Brown (6): eight items, no Bright";
  }
}

TEST_F(DialogTest, ColourMenuShowsAPickAtOnceAndClearsInTheNewBackground) {
  BuildColorMenu();
  Keys({KeyRight, KeyDown, KeyEnter});  // Background: Blue
  // This callback answers the first key request after the pick, so the menu must already be
  // redrawn by then. The second callback sends the Esc that ends SetColors.
  Then([&] {
    EXPECT_EQ(MenuSettings.MenuBack, 1) << "the menu takes the colour just chosen";
    EXPECT_EQ(MenuSettings.MenuColumn, 12);
    EXPECT_EQ(AttrAt(12, 1) >> 4, 1);
    return int(KeyEsc);
  });
  Then([] { return int(KeyEsc); });
  // A mark outside the menu; only clearing the whole screen can remove it.
  PutCell(5, 20, 'x', 0x07);
  SetColors();
  EXPECT_EQ(ScreenCell(5, 20).Ch, ' ');
  EXPECT_EQ(ScreenCell(5, 20).Attr >> 4, 1);
}

TEST_F(DialogTest, ColoursSurviveSaveAndLoadConfig) {
  BuildColorMenu();
  // Foreground Cyan, Background Red, Hi Foreground Bright Green, Hi Background Magenta.
  Keys({KeyDown, KeyDown, KeyDown, KeyEnter, KeyRight});
  Choose(1, 5);
  Keys({KeyRight});
  // Green is colour 2, and Bright on top makes it 10.
  Choose(1, 3);
  Choose(3, 9);
  Keys({KeyRight});
  Choose(1, 6);
  Keys({KeyEsc, KeyEsc});
  SetColors();
  ASSERT_EQ(Settings.Foreground, 3);
  ASSERT_EQ(Settings.Background, 4);
  ASSERT_EQ(Settings.HiForeground, 10);
  ASSERT_EQ(Settings.HiBackground, 5);

  Type("colors.cfg");
  Keys({KeyEnter});
  SaveConfigCommand();
  // A second copy under the name InitSettings looks for, used at the end of the test.
  SaveConfig("LABLET.CFG");
  DefaultSettings();
  ConfigFileName = "";
  Type("colors.cfg");
  Keys({KeyEnter});
  LoadConfigCommand();
  EXPECT_EQ(Settings.Foreground, 3);
  EXPECT_EQ(Settings.Background, 4);
  EXPECT_EQ(Settings.HiForeground, 10);
  EXPECT_EQ(Settings.HiBackground, 5);
  EXPECT_EQ(AttrAt(1, 1), MakeAttr(3, 4));

  // Back to the defaults first, so the colours checked next can come only from the file.
  DefaultSettings();
  InitSettings();  // the next start
  EXPECT_EQ(Settings.HiForeground, 10);
  EXPECT_EQ(Settings.Background, 4);
}

}  // namespace
}  // namespace lablet::testing
