/*
 * Checks the global Settings record from its defaults and byte layout to the files it is saved in
 * and loaded from. Tests prepare files in the scratch folder, queue keys or Then callbacks for the
 * dialogs, and call the load, save or start-up function. They then compare Settings,
 * ConfigFileName, the file's bytes and the screen. Failures are driven through the drive dialog,
 * where Esc gives up and the other keys used here retry, so its answers must be queued before the
 * call.
 */
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/dos/dos.hpp"
#include "platform/runtime/notice.hpp"
#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"
#include "shell/settings.hpp"
#include "shell/shell_fixture.hpp"

namespace lablet::testing {
namespace {

namespace fs = std::filesystem;

using SettingsTest = ShellTest;

// A configuration whose Foreground tells which file it came from.
std::vector<uint8_t> ConfigWithForeground(int fg) {
  // DefaultSettings works on the globals and empties ConfigFileName, so both are put aside and
  // restored. This lets a test build a file in the middle of its own set-up. Reserved keeps its
  // current bytes and goes into the result.
  const SettingsRecord saved = Settings;
  const CountedString<79> saved_name = ConfigFileName;
  DefaultSettings();
  SettingsRecord s = Settings;
  Settings = saved;
  ConfigFileName = saved_name;
  s.Foreground = uint8_t(fg);
  return EncodedSettings(s);
}

bool DialogShowing() {
  // The dialog has this sentence on row 11, while DriveNotReadyNotice has it on row 12, so only
  // the dialog is recognised.
  return ScreenText(18, 11, 43) == "My circuits tell me the drive is not ready.";
}

TEST_F(SettingsTest, DefaultsFillEveryFieldAndEncodeAtTheirOffsets) {
  // Marks one reserved byte beforehand to show that the defaults leave it alone.
  Settings.Reserved[0] = 0x55;
  ConfigFileName = "OLD.CFG";
  DefaultSettings();
  EXPECT_TRUE(ConfigFileName.Empty());
  const std::vector<uint8_t> b = EncodedSettings(Settings);
  // Must hold before the loop below, which indexes up to offset 1306.
  ASSERT_EQ(b.size(), 1307u);
  EXPECT_EQ(b[0], 0x55) << "Reserved is not touched";
  // Pairs of offset and value. The strings at 20, 276, 532, 788 and 1044 are 256 bytes apart: a
  // length byte, here 3, then room for 255 characters. The last one ends just before 1300.
  const std::vector<std::pair<int, int>> expected = {
      {6, 7},  {7, 0},  {8, 15}, {9, 0},  {10, 1}, {11, 2}, {12, 0},   {13, 1},   {14, 0},
      {15, 0}, {16, 1}, {17, 1}, {18, 0}, {19, 0}, {20, 3}, {21, 'E'}, {23, 'E'}, {276, 3},
      {277, 'C'}, {532, 3}, {533, 'Z'}, {788, 3}, {789, 'D'}, {1044, 3}, {1045, 'T'},
      {1300, 0x81}, {1301, 0}, {1305, 0}, {1306, 'Z'}};
  for (auto [offset, value] : expected) EXPECT_EQ(b[size_t(offset)], value) << "offset " << offset;
}

TEST_F(SettingsTest, EveryColourDisplayGetsBlueBackgroundsAndOnlyOneWithoutColoursBlack) {
  const std::vector<std::pair<int, int>> cases = {{256, 1}, {16, 1}, {8, 1}, {2, 0}, {0, 0}};
  for (auto [colors, back] : cases) {
    // The count must be set first, because DefaultSettings picks the backgrounds from it.
    SetDisplayColorCount(colors);
    DefaultSettings();
    EXPECT_EQ(Settings.Background, back) << colors << " colours";
    EXPECT_EQ(Settings.HiBackground, back) << colors << " colours";
  }
}

TEST_F(SettingsTest, BarFillIsLittleEndianAndSigned) {
  // -2 is 0xFFFE in 16 bits, so 0xFE is stored first and 0xFF after it. Reading it back as
  // unsigned would give 65534.
  Settings.BarFill = -2;
  std::vector<uint8_t> b = EncodedSettings(Settings);
  EXPECT_EQ(b[11], 0xFE);
  EXPECT_EQ(b[12], 0xFF);
  SettingsRecord back;
  uint8_t raw[SettingsBytes];
  // std::copy does not check the target's size, so the encoded record may not be longer than
  // SettingsBytes.
  std::copy(b.begin(), b.end(), raw);
  DecodeSettings(raw, back);
  EXPECT_EQ(back.BarFill, -2);
}

TEST_F(SettingsTest, SaveThenLoadReproducesAllBytes) {
  const SettingsRecord unusual = UnusualSettings();
  Settings = unusual;
  SaveConfig("keep.cfg");
  EXPECT_EQ(ConfigFileName.Str(), "KEEP.CFG");
  const std::vector<uint8_t> written = ReadBytes(scratch / "keep.cfg");
  EXPECT_EQ(written, EncodedSettings(unusual));

  // Wipes the values in memory, so that equal bytes afterwards prove they were read from the file.
  DefaultSettings();
  LoadConfig("keep.cfg");
  EXPECT_EQ(EncodedSettings(Settings), written);
  EXPECT_EQ(Settings.HiForeground, 200) << "values out of range are taken as they stand";
  EXPECT_EQ(ConfigFileName.Str(), "KEEP.CFG");
}

TEST_F(SettingsTest, NameInUseIsUpperCasedAndCutToSeventyNine) {
  // The folder name has 84 characters and the whole path 93. Only the name kept for display is
  // cut, to 4 + 75 = 79; the file is still saved and loaded under the full path.
  const std::string dir = "deep" + std::string(80, 'd');
  fs::create_directories(scratch / dir);
  const std::string name = dir + "/keep.cfg";
  const std::string shown = "DEEP" + std::string(75, 'D');
  SaveConfig(name);
  EXPECT_EQ(ConfigFileName.Str(), shown);
  ConfigFileName = "";
  LoadConfig(name);
  EXPECT_EQ(ConfigFileName.Str(), shown);
  EXPECT_EQ(keys().KeysRead(), 0) << "no dialog";
}

TEST_F(SettingsTest, LongerFileLoadsItsFirstRecord) {
  std::vector<uint8_t> bytes = ConfigWithForeground(3);
  // The added bytes are all 0xEE and lie behind the record; a loader that insisted on the exact
  // size would fail here.
  bytes.resize(4000, 0xEE);
  WriteBytes(scratch / "long.cfg", bytes);
  LoadConfig("long.cfg");
  EXPECT_EQ(Settings.Foreground, 3);
}

// One arrangement of files and what start-up makes of it. The foreground tells the source: 1 for
// the current directory, 2 for the program's, 7 for neither.
struct SearchCase {
  const char* name;
  bool in_current;
  bool in_program_dir;
  int expected_fg;         // 7: the defaults
  bool name_has_prefix;    // ConfigFileName is the upper-cased program directory + LABLET.CFG
};

TEST_F(SettingsTest, ConfigurationIsSoughtInCurrentThenProgramDirectory) {
  const SearchCase cases[] = {
      {"both", true, true, 1, false},
      {"current only", true, false, 1, false},
      {"program directory only", false, true, 2, true},
      {"neither", false, false, 7, false},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files go first, or one left by an earlier row would be found again.
    fs::remove(scratch / "LABLET.CFG");
    fs::remove(program_dir / "LABLET.CFG");
    if (c.in_current) WriteBytes(scratch / "LABLET.CFG", ConfigWithForeground(1));
    if (c.in_program_dir) WriteBytes(program_dir / "LABLET.CFG", ConfigWithForeground(2));
    // 99 is no row's result, so InitSettings must have set the field in each case, including the
    // one without a file.
    Settings.Foreground = 99;
    InitSettings();
    EXPECT_EQ(Settings.Foreground, c.expected_fg);
    if (c.name_has_prefix) {
      EXPECT_EQ(ConfigFileName.Str(), "PROG/LABLET.CFG") << "upper case, though the folder is not";
    } else if (c.expected_fg == 7) {
      EXPECT_TRUE(ConfigFileName.Empty());
    } else {
      EXPECT_EQ(ConfigFileName.Str(), "LABLET.CFG");
    }
  }
}

TEST_F(SettingsTest, LowerCaseConfigNameInCurrentDirectoryIsFound) {
  // On a file system that tells cases apart, this is found only if the search ignores case.
  WriteBytes(scratch / "lablet.cfg", ConfigWithForeground(4));
  InitSettings();
  EXPECT_EQ(Settings.Foreground, 4);
  EXPECT_EQ(ConfigFileName.Str(), "LABLET.CFG");
}

TEST_F(SettingsTest, ProgramDirectoryOfSeventyCharactersIsNotSearched) {
  // Relative program paths, so that the directory's length is exact.
  for (int length : {69, 70}) {
    SCOPED_TRACE(length);
    // One letter, length - 2 times x and the slash make exactly the wanted length: 1 + 67 + 1 =
    // 69. That is the longest directory still used; at 70 ProgramDirectory returns an empty string
    // and the defaults stay.
    const std::string dir = "p" + std::string(size_t(length - 2), 'x') + "/";
    ASSERT_EQ(int(dir.size()), length);
    fs::create_directories(scratch / dir);
    WriteBytes(scratch / dir / "LABLET.CFG", ConfigWithForeground(5));
    SetProgramPath(dir + "lablet");
    EXPECT_EQ(ProgramDirectory().size(), length < 70 ? size_t(length) : 0u);
    InitSettings();
    EXPECT_EQ(Settings.Foreground, length < 70 ? 5 : 7);
    fs::remove_all(scratch / dir);
  }
}

TEST_F(SettingsTest, ProgramDirectoryKeepsTheLaterSeparator) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/local/bin/lablet", "/usr/local/bin/"},
      {"C:\\TOOLS\\LABLET.EXE", "C:\\TOOLS\\"},
      {"/opt/a\\b/lablet", "/opt/a\\b/"},
      {"/opt/a/b\\lablet", "/opt/a/b\\"},
      {"lablet", ""},
  };
  for (const auto& [path, dir] : cases) {
    SetProgramPath(path);
    EXPECT_EQ(ProgramDirectory(), dir) << path;
  }
}

TEST_F(SettingsTest, ProgramPathWithoutSeparatorSearchesCurrentDirectoryAgain) {
  SetProgramPath("lablet");
  // The program directory is empty here, so the second place searched is the current directory,
  // and this file must stay unnoticed.
  WriteBytes(program_dir / "LABLET.CFG", ConfigWithForeground(2));
  InitSettings();
  EXPECT_EQ(Settings.Foreground, 7);
  EXPECT_TRUE(ConfigFileName.Empty());
}

TEST_F(SettingsTest, ReadOnlyConfigurationIsLoaded) {
  WriteBytes(scratch / "LABLET.CFG", ConfigWithForeground(6));
  // With mode 0444 an ordinary user can open the file only for reading, so a loader that also
  // asked for write access would fail.
  ASSERT_EQ(chmod((scratch / "LABLET.CFG").c_str(), 0444), 0);
  InitSettings();
  EXPECT_EQ(Settings.Foreground, 6);
  EXPECT_EQ(keys().KeysRead(), 0) << "no dialog";
}

TEST_F(SettingsTest, UnreadableConfigurationsBringTheDialogAndEscGivesDefaults) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"missing", [] {}},
      {"one byte short", [&] { auto b = ConfigWithForeground(3); b.pop_back(); WriteBytes(scratch / "x.cfg", b); }},
      {"empty", [&] { WriteBytes(scratch / "x.cfg", {}); }},
      {"a directory", [&] { fs::create_directory(scratch / "x.cfg"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all also copes with the row that makes x.cfg a directory.
    fs::remove_all(scratch / "x.cfg");
    c.make();
    DefaultSettings();
    // A value that differs from the default 7, so the check below shows that giving up resets the
    // record.
    Settings.Foreground = 12;
    Settings.Reserved[1] = 0x77;
    int dialogs = 0;
    // The first answer retries and fails again, the second gives up. Esc then leaves the defaults
    // under the name LABLET.CFG, not the name asked for.
    Then([&] { EXPECT_TRUE(DialogShowing()); ++dialogs; return int('r'); });
    Then([&] { EXPECT_TRUE(DialogShowing()); ++dialogs; return int(KeyEsc); });
    LoadConfig("x.cfg");
    EXPECT_EQ(dialogs, 2) << "each failed attempt brings the dialog anew";
    EXPECT_EQ(Settings.Foreground, 7) << "every field back to its default";
    EXPECT_EQ(ConfigFileName.Str(), "LABLET.CFG");
    EXPECT_FALSE(DialogShowing()) << "the dialog restores what it covered";
  }
}

TEST_F(SettingsTest, LoadRetriesUntilTheFileCanBeRead) {
  // The file appears only while the dialog is waiting, so the first attempt must fail and the one
  // after Enter succeeds.
  Then([&] {
    WriteBytes(scratch / "late.cfg", ConfigWithForeground(9));
    return int(KeyEnter);
  });
  LoadConfig("late.cfg");
  EXPECT_EQ(Settings.Foreground, 9);
  EXPECT_EQ(ConfigFileName.Str(), "LATE.CFG");
}

TEST_F(SettingsTest, FailedSaveKeepsOldFileSettingsAndName) {
  struct Case {
    const char* name;
    const char* target;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"write fails", "old.cfg", [] { SetFileFaults(FileFaults{.FailReplaceAfter = 0}); }},
      {"missing folder", "nofolder/new.cfg", [] {}},
      {"a directory", "adir", [&] { fs::create_directory(scratch / "adir"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each row and before make() sets up the failure, so there is an old file
    // whose bytes can be compared.
    WriteBytes(scratch / "old.cfg", {1, 2, 3});
    c.make();
    Settings = UnusualSettings();
    // A failed save must leave this name standing; it changes only after success.
    ConfigFileName = "BEFORE.CFG";
    Then([&] { EXPECT_TRUE(DialogShowing()); return int('r'); });
    Then([&] { EXPECT_TRUE(DialogShowing()); return int(KeyEsc); });
    SaveConfig(c.target);
    EXPECT_EQ(ReadBytes(scratch / "old.cfg"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(fs::exists(scratch / "nofolder"));
    EXPECT_EQ(EncodedSettings(Settings), EncodedSettings(UnusualSettings()));
    EXPECT_EQ(ConfigFileName.Str(), "BEFORE.CFG");
    // Ends the injected fault, which would otherwise make the following rows fail for the wrong
    // reason.
    ClearFileFaults();
  }
}

TEST_F(SettingsTest, WhileTheDialogStandsForAFileRow25SaysWhichAndWhy) {
  struct Case {
    bool save;
    const char* name;
    std::function<void()> make;
    const char* line;
  };
  // The chmod calls use bare names, which works because the scratch folder is the current
  // directory.
  const Case cases[] = {
      {false, "gone.cfg", [] {}, "Settings not loaded from gone.cfg: no such file"},
      {false, "short.cfg", [&] { WriteBytes(scratch / "short.cfg", {1, 2, 3}); },
       "Settings not loaded from short.cfg: it is shorter than 1307 bytes"},
      {false, "locked.cfg", [&] { WriteBytes(scratch / "locked.cfg", EncodedSettings(Settings)); ::chmod("locked.cfg", 0); },
       "Settings not loaded from locked.cfg: permission denied"},
      {true, "nofolder/new.cfg", [] {}, "Settings not saved to nofolder/new.cfg: no such folder"},
      {true, "adir", [&] { fs::create_directory(scratch / "adir"); }, "Settings not saved to adir: it is a folder"},
      {true, "ro/new.cfg", [&] { fs::create_directory(scratch / "ro"); ::chmod("ro", 0555); },
       "Settings not saved to ro/new.cfg: permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    // As a user whom the modes bind; each answer of the dialog is looked at in the child.
    const std::string seen = AsUnprivileged([&] {
      std::string lines;
      // Two answers mean two failed attempts, so the same line must be recorded twice.
      for (int key : {int('r'), int(KeyEsc)}) {
        // The callback runs after this loop has finished, so key is captured by value. lines may
        // be captured by reference because it lives until the load or save below has returned.
        Then([&lines, key] {
          lines += CurrentNotice() + (DialogShowing() ? "|dialog\n" : "|no dialog\n");
          return key;
        });
      }
      if (c.save) SaveConfig(c.name); else LoadConfig(c.name);
      return lines + "after: " + CurrentNotice();
    });
    // The line is also expected once more without the dialog: after giving up, the reason stays on
    // view.
    const std::string want = std::string(c.line) + "|dialog\n";
    EXPECT_EQ(seen, want + want + "after: " + c.line);
  }
  ::chmod("ro", 0755);

  // Once the file can be saved after all, what the line said no longer holds.
  SetFileFaults(FileFaults{.FailReplaceAfter = 0});
  // The fault is lifted while the dialog waits, so the retry succeeds and must also take the
  // notice away.
  Then([] {
    EXPECT_EQ(CurrentNotice(), "Settings not saved to late.cfg: the disk is full");
    ClearFileFaults();
    return int('r');
  });
  SaveConfig("late.cfg");
  EXPECT_FALSE(HasNotice());
}

TEST_F(SettingsTest, SaveRetriesAfterTheFaultIsCleared) {
  WriteBytes(scratch / "old.cfg", {1, 2, 3});
  SetFileFaults(FileFaults{.FailReplaceAfter = 0});
  // Clearing the fault inside the callback makes the first attempt fail and the second one work.
  Then([] { ClearFileFaults(); return int('r'); });
  SaveConfig("old.cfg");
  EXPECT_EQ(ReadBytes(scratch / "old.cfg"), EncodedSettings(Settings));
  EXPECT_EQ(ConfigFileName.Str(), "OLD.CFG");
}

TEST_F(SettingsTest, FileDialogShowsTheNameInUseCutToForty) {
  // Five characters longer than the field. Enter without editing returns the 40 shown, not the 45
  // stored.
  ConfigFileName = std::string(45, 'N');
  Then([&] {
    EXPECT_EQ(At(18, 10, 26), "Enter a file name and path");
    // Reading 41 columns also catches a 41st N drawn past the field.
    EXPECT_EQ(At(18, 11, 41), std::string(40, 'N') + " ");
    EXPECT_EQ(AttrAt(18, 11), MakeAttr(Settings.HiForeground, Settings.HiBackground));
    // A single-line frame from (16, 9) to (59, 12).
    EXPECT_EQ(ScreenCell(16, 9).Ch, 0xDA);
    EXPECT_EQ(ScreenCell(59, 9).Ch, 0xBF);
    EXPECT_EQ(ScreenCell(16, 12).Ch, 0xC0);
    EXPECT_EQ(ScreenCell(59, 12).Ch, 0xD9);
    return int(KeyEnter);
  });
  EXPECT_EQ(AskFileName(), std::string(40, 'N'));
  EXPECT_EQ(At(18, 10, 26), std::string(26, ' ')) << "the window is closed";
}

TEST_F(SettingsTest, EscOrAnEmptyNameMakesTheCommandsDoNothing) {
  const std::vector<int> esc = {KeyEsc};
  // LABLET.CFG has ten characters, so twelve Backspaces empty the field with two to spare.
  std::vector<int> emptied(12, KeyBackspace);
  emptied.push_back(KeyEnter);
  WriteBytes(scratch / "LABLET.CFG", ConfigWithForeground(2));
  const std::vector<int>* scripts[] = {&esc, &emptied};
  for (const std::vector<int>* script : scripts) {
    for (bool load : {true, false}) {
      ConfigFileName = "LABLET.CFG";
      // The file holds 2 and memory holds 11, so either command would leave a trace: loading would
      // change the field, saving would change the file.
      Settings.Foreground = 11;
      // A mark on the bottom row that clearing the screen would wipe out.
      PutCell(1, 25, 'M', 0x1E);
      for (int k : *script) keys().PushKey(k);
      if (load) LoadConfigCommand(); else SaveConfigCommand();
      EXPECT_EQ(Settings.Foreground, 11);
      EXPECT_EQ(ConfigFileName.Str(), "LABLET.CFG");
      EXPECT_EQ(ScreenCell(1, 25).Ch, 'M') << "the screen is not cleared";
      EXPECT_EQ(ReadBytes(scratch / "LABLET.CFG"), ConfigWithForeground(2));
      EXPECT_TRUE(FileNameInput.Empty());
    }
  }
}

TEST_F(SettingsTest, LoadCommandClearsTheScreenInTheLoadedColours) {
  SettingsRecord s = Settings;
  // 14 on 1 differs from the default 7 on 0, so the attribute checked below must come from the
  // file.
  s.Foreground = 14;
  s.Background = 1;
  WriteBytes(scratch / "blue.cfg", EncodedSettings(s));
  ConfigFileName = "";
  Type("blue.cfg");
  Keys({KeyEnter});
  LoadConfigCommand();
  EXPECT_EQ(ConfigFileName.Str(), "BLUE.CFG");
  EXPECT_EQ(AttrAt(40, 12), MakeAttr(14, 1));
  EXPECT_EQ(ScreenRowText(12), std::string(80, ' '));
}

TEST_F(SettingsTest, LoadingAMissingFileAndGivingUpShowsTheDefaultColours) {
  Settings.Background = 4;
  Settings.Foreground = 2;
  Type("nothere.cfg");
  // Enter accepts the typed name; Esc then answers the dialog that the missing file brings up.
  Keys({KeyEnter, KeyEsc});
  LoadConfigCommand();
  EXPECT_EQ(ConfigFileName.Str(), "LABLET.CFG");
  EXPECT_EQ(AttrAt(40, 12), MakeAttr(7, 0));
}

TEST_F(SettingsTest, ColoursBeyondFifteenDrawMasked) {
  // Only the low bits may reach the screen: 0xF3 draws as 3, 0x21 as 1, 0x1E as 14 and 0x42 as 2.
  // Unmasked, the high bits of a foreground would run into the background half of the attribute.
  Settings.Foreground = 0xF3;
  Settings.Background = 0x21;
  Settings.HiForeground = 0x1E;
  Settings.HiBackground = 0x42;
  Then([&] {
    EXPECT_EQ(AttrAt(18, 10), MakeAttr(3, 1));
    EXPECT_EQ(AttrAt(18, 11), MakeAttr(14, 2));
    return int(KeyEsc);
  });
  EXPECT_EQ(AskFileName(), "");
}

}  // namespace
}  // namespace lablet::testing

namespace lablet::testing {
namespace {

TEST_F(SettingsTest, SaveAndLoadOnAFatImageDrive) {
  const std::string img = (scratch / "floppy.img").string();
  ASSERT_EQ(lablet::testing::Run("mkfs.fat -C -n FLOPPY " + img + " 1440"), 0);
  // Puts an older LABLET.CFG on the image first, so the save has to replace an existing file.
  ASSERT_EQ(lablet::testing::Run("printf old > old.txt && MTOOLS_SKIP_CHECK=1 mcopy -i " + img + " old.txt ::LABLET.CFG"), 0);
  std::string error;
  // The drive must be mapped before a path on A: is used; the assertion shows the mapper's own
  // message if that fails.
  ASSERT_TRUE(MapDrive('A', img, error)) << error;
  Settings = UnusualSettings();
  SaveConfig("A:\\LABLET.CFG");
  EXPECT_EQ(ConfigFileName.Str(), "A:\\LABLET.CFG");
  std::string out;
  // With -n fsck.fat only checks and changes nothing; exit status 0 means it found no errors after
  // the save.
  EXPECT_EQ(lablet::testing::Run("fsck.fat -n " + img, &out), 0) << out;
  // Copies the file out with a separate tool, so the saved bytes are judged without relying on the
  // loader under test.
  ASSERT_EQ(lablet::testing::Run("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + img + " ::LABLET.CFG back.cfg"), 0);
  EXPECT_EQ(ReadBytes(scratch / "back.cfg"), EncodedSettings(UnusualSettings()));

  DefaultSettings();
  // Drive letter and file name are in lower case here, yet must lead to the same file and give the
  // upper-case name.
  LoadConfig("a:\\lablet.cfg");
  EXPECT_EQ(EncodedSettings(Settings), EncodedSettings(UnusualSettings()));
  EXPECT_EQ(ConfigFileName.Str(), "A:\\LABLET.CFG");
  // The mapping does not end with the local variables, so it is taken down explicitly.
  UnmapAllDrives();
}

}  // namespace
}  // namespace lablet::testing
