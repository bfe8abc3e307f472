/*
 * Drives the shell through its global state and a scripted keyboard, then checks the menus,
 * settings, screen cells, notices and files that result. Some tests hand one menu choice straight
 * to the dispatcher, while others go through start-up, one pass of the main loop or a whole run. A
 * scripted step is called when the program waits for a key, so its checks see the effect of the
 * key before it, and its return value is the next key. Steps are used up in order, so a script has
 * to match the program's waits, from the about box to the exit question. The menu choice,
 * settings, file list, printer target and drive maps are globals, which is why several tests put
 * them back at the end.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "ordering/priority.hpp"
#include "platform/dos/dos.hpp"
#include "platform/printer/printer_port.hpp"
#include "platform/runtime/notice.hpp"
#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"
#include "printing/printer_channel.hpp"
#include "shell/app.hpp"
#include "shell/settings.hpp"
#include "shell/shell_fixture.hpp"

namespace lablet::testing {
namespace {

using AppTest = ShellTest;

// Stands in for the menu bar: it stores the choice where DispatchPick reads it, so no key is
// needed to get there. The dispatcher may change both globals to say where the bar reopens, and
// tests read them afterwards. A sub of 0 means a heading chosen without an item.
void Pick(int main, int sub) {
  MainPick = uint8_t(main);
  SubPick = uint8_t(sub);
  DispatchPick();
}

TEST_F(AppTest, OnlyAFirstArgumentOfSlashNInEitherCaseSkipsThePrinterCheck) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{}, false},        {{"/N"}, true},       {{"/n"}, true},    {{"/N", "x"}, true},
      {{"x", "/N"}, false}, {{"/NX"}, false},   {{"N"}, false},    {{""}, false},
  };
  for (const auto& [args, expected] : cases) {
    // Starting from the opposite value makes a parser that leaves the flag alone fail. With no
    // arguments the flag starts true and has to end false.
    NoPrinterCheck = !expected;
    ParseCommandLine(args);
    // front() on an empty vector is undefined, so the case without arguments needs its own label.
    EXPECT_EQ(NoPrinterCheck, expected) << (args.empty() ? "(none)" : args.front());
  }
}

TEST_F(AppTest, MainMenuHoldsThirtyTwoEntriesThenEmptyOnes) {
  BuildMainMenu();
  // Headings start with a backslash and count from 1 in MainPick, so Options is 6, Drive 7 and
  // Commands 8. Item n of Options is entry 5 + n and item n of Drive is entry 16 + n; inserting an
  // entry shifts the indices used in the tests below.
  const std::vector<std::string> expected = {
      "\\\xF0", "\\Title   ", "\\Lib Ref   ", "\\Read  ", "\\Print  ", "\\Options   ",
      "Show File Names", "Exclude Subs", "Title <> Vol ID", "Lib Ref <> Vol ID", "Bar Fill Type",
      "Convert Under Bars", "IBM Graphics Set", "No Priority Ext", "Change Aspect",
      "1920 Mode Char", "\\Drive   ", " A: ", " B: ", " C: ", " D: ", " E: ", " F: ",
      "\\Commands ", "Load Config", "Save Config", "Set Vol ID", "Microfeed", "Set Extensions",
      "Set Colors", "Align Label", "\\\\"};
  // Looking past the 32 expected entries, up to index 59, catches text left behind the end of the
  // menu.
  for (size_t i = 0; i < 60; ++i) {
    EXPECT_EQ(MainMenu.Entries[i].Str(), i < expected.size() ? expected[i] : "") << "entry " << i;
  }
}

TEST_F(AppTest, MenuBuiltWithOptionsOnNamesThem) {
  Settings.IncludeSubs = 1;
  Settings.TitleIsVolId = 1;
  Settings.LibRefIsVolId = 7;  // any byte but 0 is on
  Settings.IbmGraphicsSet = 0;
  Settings.UsePriorityExt = 1;
  // The entries take their text from the settings at the moment of the build, so the settings are
  // changed first. IbmGraphicsSet goes to 0 because its default is on, unlike the other four.
  BuildMainMenu();
  EXPECT_EQ(MainMenu.Entries[7].Str(), "Include Subs");
  EXPECT_EQ(MainMenu.Entries[8].Str(), "Title = Vol ID");
  EXPECT_EQ(MainMenu.Entries[9].Str(), "Lib Ref = Vol ID");
  EXPECT_EQ(MainMenu.Entries[12].Str(), "Non-Graphics Set");
  EXPECT_EQ(MainMenu.Entries[13].Str(), "Use Priority Ext");
}

struct ToggleCase {
  int sub;
  // A pointer to member lets one loop read and check a different settings byte for each case.
  uint8_t SettingsRecord::*field;
  int entry;             // -1: the entry's text never changes
  const char* on_text;   // as the toggle writes it
  const char* off_text;
};

TEST_F(AppTest, TogglesFlipTheirSettingAndEntryText) {
  // A toggle writes its own wording, which can differ from that of BuildMainMenu: entry 9 becomes
  // "LibRef = Vol ID" here but "Lib Ref = Vol ID" after a build, and entry 13 differs in its
  // capitals. The bar fill item, 5, is missing because it switches between two numbers and has its
  // own test.
  const ToggleCase cases[] = {
      {1, &SettingsRecord::ShowFiles, 6, "Show File Names", "Show File Names"},
      {2, &SettingsRecord::IncludeSubs, 7, "Include Subs", "Exclude Subs"},
      {3, &SettingsRecord::TitleIsVolId, 8, "Title = Vol ID", "Title <> Vol ID"},
      {4, &SettingsRecord::LibRefIsVolId, 9, "LibRef = Vol ID", "Lib Ref <> Vol ID"},
      {6, &SettingsRecord::ConvertUnderBar, 11, "Convert Under Bars", "Convert Under Bars"},
      {7, &SettingsRecord::IbmGraphicsSet, 12, "IBM Graphics Set", "Non-Graphics Set"},
      {8, &SettingsRecord::UsePriorityExt, 13, "Use priority ext", "No Priority Ext"},
  };
  BuildMainMenu();
  for (const ToggleCase& c : cases) {
    SCOPED_TRACE(c.sub);
    const uint8_t start = Settings.*c.field;
    for (int round = 1; round <= 2; ++round) {
      Pick(6, c.sub);
      // The first round inverts the starting value and the second brings it back. A setting that
      // starts at 1 is expected off, then on; one that starts at 0 is expected on, then off.
      const bool on = (round == 1) ? start == 0 : start != 0;
      EXPECT_EQ(Settings.*c.field, on ? 1 : 0);
      EXPECT_EQ(MainMenu.Entries[c.entry].Str(), on ? c.on_text : c.off_text);
      EXPECT_EQ(MainPick, 6);
      EXPECT_EQ(SubPick, c.sub) << "the same pull-down reopens on the same item";
    }
  }
}

TEST_F(AppTest, FlippingAStrayBooleanTurnsItOff) {
  BuildMainMenu();
  // Any byte but 0 counts as on, so flipping 7 has to store 0, not another non-zero byte; the next
  // flip stores exactly 1.
  Settings.IncludeSubs = 7;
  Pick(6, 2);
  EXPECT_EQ(Settings.IncludeSubs, 0);
  EXPECT_EQ(MainMenu.Entries[7].Str(), "Exclude Subs");
  Pick(6, 2);
  EXPECT_EQ(Settings.IncludeSubs, 1);
}

TEST_F(AppTest, BarFillSwitchesBetweenSolidAndSlash) {
  // Only 1 leads to 2; every other value listed, in range or not, leads to 1, so a stray number
  // from a settings file is mended by one pick.
  for (auto [before, after] : std::vector<std::pair<int, int>>{{1, 2}, {2, 1}, {0, 1}, {-7, 1}, {300, 1}}) {
    Settings.BarFill = int16_t(before);
    Pick(6, 5);
    EXPECT_EQ(Settings.BarFill, after) << before;
  }
}

TEST_F(AppTest, DriveItemSetsTheDriveAndOtherPicksDoNothing) {
  for (int sub = 1; sub <= 6; ++sub) {
    Pick(7, sub);
    EXPECT_EQ(Settings.Drive, sub);
  }
  // Comparing the encoded bytes covers the whole record, so a change to any stored setting shows
  // up.
  const std::vector<uint8_t> before = EncodedSettings(Settings);
  // These lie just outside the menu: sub 0, one past the last item of Drive (6), Options (10) and
  // Commands (7), and a main pick beyond the eighth heading.
  for (auto [main, sub] : std::vector<std::pair<int, int>>{{7, 0}, {7, 7}, {6, 0}, {6, 11}, {8, 0}, {8, 8}, {9, 1}}) {
    Pick(main, sub);
    EXPECT_EQ(EncodedSettings(Settings), before) << main << "." << sub;
  }
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(AppTest, ConfirmExitKeys) {
  // Yes is wider than the letter Y: Enter, KeyUp and KeyF1 also quit, while other printable keys
  // such as x and the space refuse.
  const std::vector<std::pair<int, bool>> cases = {
      {'Y', true},  {'y', true},       {KeyEnter, true}, {KeyUp, true}, {KeyF1, true},
      {'n', false}, {KeyEsc, false},   {'x', false},     {' ', false},
  };
  for (auto [key, yes] : cases) {
    SCOPED_TRACE(key);
    Quit = false;
    // This marker lies under the question, which covers columns 27 to 56 of row 13. Finding it
    // again after the pick proves that the window put back what it covered.
    PutCell(30, 13, '#', 0x1E);
    // The init capture makes a plain copy, since a structured binding cannot be captured by name
    // before C++20.
    Then([key = key] {
      EXPECT_EQ(ScreenText(27, 13, 30), "Are you sure you want to exit?");
      EXPECT_EQ(ScreenCell(27, 13).Attr, 0x4F);
      EXPECT_EQ(ScreenCell(25, 12).Attr, 0x4F);
      EXPECT_EQ(ScreenCell(58, 14).Attr, 0x4F);
      return key;
    });
    // Main pick 0 is the request to exit. It stays 0 when confirmed, and a refusal replaces it
    // with 1.
    Pick(0, 3);
    EXPECT_EQ(Quit, yes);
    EXPECT_EQ(MainPick, yes ? 0 : 1) << "a refused exit goes back to the first heading";
    EXPECT_EQ(ScreenCell(30, 13).Ch, '#');
  }
}

TEST_F(AppTest, AboutBoxWaitsThenAsksForAKey) {
  // With the highlight background at 1, the frame, title and prompt are expected in MakeAttr(15,
  // 1), while the version line keeps MakeAttr(7, 0). This tells the parts that follow the setting
  // from the one that does not.
  Settings.HiBackground = 1;
  // These checks run inside the fake clock's wait, the one moment when the box is complete but the
  // prompt is not yet drawn.
  clock.on_wait = [&](unsigned) {
    EXPECT_EQ(At(37, 5, 6), "Lablet");
    EXPECT_EQ(At(34, 6, 12), "Version 2.11");
    EXPECT_EQ(At(26, 8, 28), std::string(28, '\xC4'));
    EXPECT_EQ(At(26, 12, 28), std::string(28, '\xC4'));
    EXPECT_EQ(At(26, 16, 28).find("Press"), std::string::npos) << "the prompt comes after the wait";
    // Single vertical and double horizontal lines, from (10, 3) to (70, 16).
    EXPECT_EQ(ScreenCell(10, 3).Ch, 0xD5);
    EXPECT_EQ(ScreenCell(70, 3).Ch, 0xB8);
    EXPECT_EQ(ScreenCell(10, 16).Ch, 0xD4);
    EXPECT_EQ(ScreenCell(70, 16).Ch, 0xBE);
    EXPECT_EQ(AttrAt(70, 16), MakeAttr(15, 1));
  };
  Then([&] {
    EXPECT_EQ(At(26, 16, 28), "\xB5 Press a key to continue. \xC6");
    EXPECT_EQ(AttrAt(26, 16), MakeAttr(15, 1));
    EXPECT_EQ(AttrAt(37, 5), MakeAttr(15, 1));
    EXPECT_EQ(AttrAt(34, 6), MakeAttr(7, 0));
    return int('k');
  });
  Pick(1, 0);
  // Exactly one wait, with argument 1; this also proves that the checks in on_wait did run.
  EXPECT_EQ(clock.waits, std::vector<unsigned>{1});
  EXPECT_EQ(Row(5), std::string(80, ' '));
  EXPECT_EQ(MainPick, 1);
}

TEST_F(AppTest, LoadConfigRebuildsTheOptionEntriesAndExtensionList) {
  // The changes go into a copy that is only written to the file, so the new menu texts can come
  // from nowhere but the load.
  SettingsRecord s = Settings;
  s.IncludeSubs = 1;
  s.TitleIsVolId = 1;
  s.LibRefIsVolId = 1;
  s.IbmGraphicsSet = 0;
  s.UsePriorityExt = 1;
  s.PriorityExt[0] = "PAS";
  WriteBytes(scratch / "opts.cfg", EncodedSettings(s));
  // Both menus are built from the old settings first; otherwise the test could not tell a rebuild
  // from a first build.
  BuildMainMenu();
  PrepareExtensionMenu();
  Type("opts.cfg");
  Keys({KeyEnter});
  Pick(8, 1);
  EXPECT_EQ(MainMenu.Entries[7].Str(), "Include Subs");
  EXPECT_EQ(MainMenu.Entries[8].Str(), "Title = Vol ID");
  EXPECT_EQ(MainMenu.Entries[9].Str(), "Lib Ref = Vol ID");
  EXPECT_EQ(MainMenu.Entries[12].Str(), "Non-Graphics Set");
  EXPECT_EQ(MainMenu.Entries[13].Str(), "Use Priority Ext");
  EXPECT_EQ(ExtensionMenu.Items[0].Str(), "PAS");
}

TEST_F(AppTest, PrintComesBackOnRead) {
  NoPrinterCheck = true;
  Pick(5, 0);
  EXPECT_EQ(MainPick, 4);
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(AppTest, PriorityToggleAfterAReadResortsTheListAtOnce) {
  UnmapAllDrives();  // C: is the current folder
  WriteBytes(scratch / "a.txt", {'a'});
  WriteBytes(scratch / "b.exe", {'b'});
  Settings.Drive = 3;
  ReadDisk();
  // ASSERT stops the test here, because the next checks read through ListHead and a null pointer
  // would crash the run.
  ASSERT_GT(DiskInfo.ListedCount, 0);
  ASSERT_NE(ListHead, nullptr);
  EXPECT_EQ(ListHead->Name.Str(), "A.TXT");
  BuildMainMenu();
  // No second ReadDisk follows, so the new order has to come from the toggle sorting the list
  // already in memory. The second toggle restores the order by name.
  Pick(6, 8);
  ASSERT_NE(ListHead, nullptr);
  EXPECT_EQ(ListHead->Name.Str(), "B.EXE") << "the priority extension comes first at once";
  Pick(6, 8);
  EXPECT_EQ(ListHead->Name.Str(), "A.TXT");
  // The list hangs from a global, so it is released and the catalogue reset before another test
  // starts.
  FreeFileList();
  InitCatalog();
}

TEST_F(AppTest, AfterPrintEnterAtTheBarRunsRead) {
  UnmapAllDrives();
  Settings.Drive = 1;  // A: is not mapped, so Read shows the drive-not-ready window
  Keys({KeyEnter});    // the about box
  Keys({'P'});         // Print, a heading without items
  Keys({KeyEnter});    // the bar is back on Read
  Then([&] {
    EXPECT_EQ(At(18, 11, 43), "My circuits tell me the drive is not ready.");
    return int(KeyEsc);
  });
  // Read has no pull-down to close, so one Esc at the bar brings up the exit question, which the y
  // below answers.
  Then([] { return int(KeyEsc); });
  Then([] { return int('y'); });
  EXPECT_EQ(RunProgram({"/N"}), 0);
  EXPECT_FALSE(ReadBytes(scratch / "LPT1.PRN").empty()) << "the label went to the printer";
}

TEST_F(AppTest, StartUpBeginsWithNoPrinterJobLeftOpen) {
  std::string error;
  // Setting a target in a missing folder succeeds; the failure appears only when the first byte is
  // sent. That leaves a job open with its failure recorded, the state that start-up has to clear.
  ASSERT_TRUE(SetPrinterTarget((scratch / "missing" / "lpt.prn").string(), error)) << error;
  BeginPrintJob();
  PutByte(0x1B);  // rejected: the folder does not exist
  ASSERT_TRUE(PrinterWriteFailed());
  Keys({KeyEnter});  // the about box
  StartProgram({"/N"});
  ASSERT_TRUE(SetPrinterTarget((scratch / "lpt.prn").string(), error)) << error;
  Pick(8, 4);  // Microfeed
  // One calibrated feed and nothing else: the byte from the abandoned job must not turn up here,
  // nor may its failure block the new one.
  EXPECT_EQ(ReadBytes(scratch / "lpt.prn"), (std::vector<uint8_t>{0x1B, '3', 1, '\r', '\n'}));
  EXPECT_EQ(OpenWindowCount(), 0);
  ASSERT_TRUE(SetPrinterTarget("LPT1.PRN", error)) << error;
}

TEST_F(AppTest, StartUpClearsDiskFactsAndShowsTheAboutBox) {
  // Stale values are planted so that the empty title and zero size below prove that start-up
  // cleared them.
  DiskInfo.DiskTitle = "STALE";
  DiskInfo.DiskSize = 5;
  WriteBytes(scratch / "LABLET.CFG", [] {
    SettingsRecord s;
    s.Foreground = 2;
    s.Background = 1;
    s.HiForeground = 14;
    s.HiBackground = 1;
    return EncodedSettings(s);
  }());
  Then([&] {
    EXPECT_EQ(At(37, 5, 6), "Lablet");
    return int(KeyEnter);
  });
  StartProgram({"/n"});
  EXPECT_TRUE(NoPrinterCheck);
  EXPECT_EQ(ConfigFileName.Str(), "LABLET.CFG");
  EXPECT_EQ(DiskInfo.DiskTitle.Str(), "");
  EXPECT_EQ(DiskInfo.DiskSize, 0);
  EXPECT_EQ(MainPick, 1);
  EXPECT_EQ(SubPick, 1);
  // The attribute found at start-up is kept apart from the loaded colours, because the screen is
  // cleared in it when the program ends.
  EXPECT_EQ(SavedTextAttr, 0x07);
  EXPECT_EQ(AttrAt(40, 12), MakeAttr(2, 1)) << "cleared in the loaded colours";
}

TEST_F(AppTest, StartUpMapsWhatTheCommandLineNamedToTheDriveInForce) {
  std::filesystem::create_directories(scratch / "here");
  std::ofstream(scratch / "here" / "FILE.TXT") << "x";
  struct Case {
    const char* what;
    int drive_in_file;   // LABLET.CFG's Drive; 0: no file
    std::string folder;  // StartDrives.FolderForDrive
    bool select_a;
    int drive_after;
    char mapped;         // the letter that reads the folder, 0 for none
  };
  const std::string folder = (scratch / "here").string();
  // With no file the default drive 1 gets the folder as A:, and a file naming drive 2 gets it as
  // B:. Drive 9 has no letter up to F:, so nothing is mapped and the setting stays 9. In the last
  // case select_a wins over the file's drive 4 and gives 1.
  const Case cases[] = {
      {"the current folder, the default drive", 0, folder, false, 1, 'A'},
      {"the current folder, the configuration's drive", 2, folder, false, 2, 'B'},
      {"a drive setting beyond F:", 9, folder, false, 9, 0},
      {"PATH as A:, over the configuration's drive", 4, "", true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The mapping and file of the previous round would otherwise decide this one.
    UnmapAllDrives();
    std::filesystem::remove(scratch / "LABLET.CFG");
    if (c.drive_in_file != 0) {
      SettingsRecord record;
      record.Drive = uint8_t(c.drive_in_file);
      WriteBytes(scratch / "LABLET.CFG", EncodedSettings(record));
    }
    StartDrives = StartDrivesRecord{c.folder, c.select_a};
    Keys({KeyEnter});  // the about box
    StartProgram({});
    EXPECT_EQ(Settings.Drive, c.drive_after);
    // Checking all six letters proves that the folder is mapped once, not merely that the right
    // letter has it.
    for (char letter = 'A'; letter <= 'F'; ++letter)
      EXPECT_EQ(DriveMapping(letter), letter == c.mapped ? folder : "") << letter;
    if (c.mapped != 0) {
      EXPECT_GT(DiskSize(Settings.Drive), 0) << "the first Read finds the disk";
    }
  }
  StartDrives = StartDrivesRecord{};
  UnmapAllDrives();
}

TEST_F(AppTest, AConfigurationFileThatCannotBeLoadedAtStartUpIsNamedOnRow25) {
  WriteBytes(scratch / "LABLET.CFG", {1, 2, 3});
  const std::string line = "Settings not loaded from LABLET.CFG: it is shorter than 1307 bytes";
  Then([&] {  // the window of a file that cannot be read, over the start-up screen
    EXPECT_EQ(At(18, 11, 43), "My circuits tell me the drive is not ready.");
    EXPECT_EQ(At(5, 25, int(line.size())), line);
    return int(KeyEsc);
  });
  Then([] { return int(KeyEnter); });  // the about box
  StartProgram({});
  // The notice has outlived both the error window and the about box, so the user still sees it
  // when the bar first appears.
  EXPECT_EQ(CurrentNotice(), line);  // still there for the first pass of the loop
  EXPECT_EQ(ConfigFileName.Str(), "LABLET.CFG");
}

TEST_F(AppTest, FirstEscOnlyLeavesTheEmptyPullDownThenSecondAsksToExit) {
  Keys({KeyEnter});  // the about box
  // Start-up leaves both picks at 1, so the first heading's pull-down counts as open though it has
  // no items. This Esc closes it, and the next one reaches the bar.
  Keys({KeyEsc});
  Then([&] {
    EXPECT_EQ(Row(13).find("Are you sure"), std::string::npos);
    return int(KeyEsc);
  });
  Then([&] {
    EXPECT_NE(Row(13).find("Are you sure you want to exit?"), std::string::npos);
    return int('y');
  });
  EXPECT_EQ(RunProgram({}), 0);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Row(row), std::string(80, ' '));
  EXPECT_EQ(AttrAt(40, 12), 0x07) << "cleared in the attribute found at start-up";
}

TEST_F(AppTest, AfterAHeadingWithoutItemsOneEscAsksToExit) {
  Keys({KeyEnter});          // the about box
  Keys({KeyEsc, KeyEnter});  // out of the empty pull-down; Enter on the first heading
  Keys({'k'});               // the about box again
  Then([&] {
    // Running a heading without items leaves SubPick at 0, so no pull-down reopens and a single
    // Esc is enough to bring up the question.
    EXPECT_EQ(SubPick, 0);
    return int(KeyEsc);
  });
  Then([&] {
    EXPECT_NE(Row(13).find("Are you sure"), std::string::npos);
    return int('n');
  });
  Then([&] {
    EXPECT_EQ(MainPick, 1);
    return int(KeyEsc);
  });
  Then([] { return int(KeyEnter); });
  EXPECT_EQ(RunProgram({}), 0);
}

TEST_F(AppTest, StatusPanelFollowsTheIncludeSubsToggleAtOnce) {
  Settings.IncludeSubs = 0;
  Keys({KeyEnter});  // the about box
  // Options is the sixth heading; its second item is Exclude Subs.
  Keys({KeyEsc, 'O', KeyDown, KeyEnter});
  Then([&] {
    EXPECT_EQ(At(39, 20, 3), "ON ");
    return int(KeyEsc);
  });
  // The toggle reopened its pull-down, so the Esc above only closed that; this one asks to exit.
  Then([] { return int(KeyEsc); });
  Then([] { return int('Y'); });
  EXPECT_EQ(RunProgram({}), 0);
  EXPECT_EQ(Settings.IncludeSubs, 1);
  EXPECT_EQ(MainMenu.Entries[7].Str(), "Include Subs");
}

TEST_F(AppTest, TheDefaultLookOnAColourDisplayIsBlueWithTheSelectionInTheBarsOwnPairs) {
  // The colour count is set before DefaultSettings so that the defaults are chosen for a colour
  // display.
  SetDisplayColorCount(256);
  DefaultSettings();
  BuildMainMenu();
  MainPick = 6;
  SubPick = 2;  // Options open on its second item
  Then([&] {
    EXPECT_EQ(AttrAt(3, 5), MakeAttr(7, 1)) << "a label";
    EXPECT_EQ(AttrAt(14, 5), MakeAttr(15, 1)) << "a value";
    EXPECT_EQ(AttrAt(1, 4), MakeAttr(7, 1)) << "a frame";
    EXPECT_EQ(AttrAt(8, 2), MakeAttr(7, 1)) << "a heading";
    EXPECT_EQ(AttrAt(7, 2), MakeAttr(15, 1)) << "a hot-key letter";
    EXPECT_EQ(AttrAt(46, 2), MakeAttr(15, 0)) << "the selected heading, on black";
    EXPECT_EQ(AttrAt(47, 5), MakeAttr(7, 1)) << "an item";
    EXPECT_EQ(AttrAt(47, 6), MakeAttr(15, 1)) << "the selected item, on the highlight's background";
    return int(KeyEsc);
  });
  Then([] { return int(KeyEsc); });
  Then([] { return int('n'); });
  MainLoopPass();
}

TEST_F(AppTest, ANoticeShowsOnRow25UntilTheNextCommandStarts) {
  // Four blanks, 52 characters and 24 blanks make the full 80 columns, so comparing the whole row
  // later also catches remains of a longer notice.
  const std::string maker = "    Lablet 2.11 - catalogues a disk and prints its label" + std::string(24, ' ');
  Then([&] {  // the about box
    PostNotice(NoticeKind::Success, "Loaded LABLET.CFG");
    return int(KeyEnter);
  });
  Then([&] {
    EXPECT_EQ(At(5, 25, 17), "Loaded LABLET.CFG");
    return int('T');  // Title: a command
  });
  Then([&] {
    EXPECT_NE(At(5, 25, 17), "Loaded LABLET.CFG");  // the command started
    // The notice is posted after Title has started, so it survives that command's end: a notice is
    // removed when the next command starts, not when the current one finishes.
    PostNotice(NoticeKind::Failure, "2 directories could not be read: A:\\SUB (loop in its cluster chain)");
    EXPECT_EQ(At(5, 25, 32), "2 directories could not be read:");  // at once, under the dialog
    return int(KeyEsc);
  });
  Then([&] {
    EXPECT_EQ(At(5, 25, 32), "2 directories could not be read:");  // the next pass keeps it
    return int('O');
  });
  Then([] { return int(KeyEsc); });  // a pull-down opened and closed: no command
  Then([&] {
    EXPECT_EQ(At(5, 25, 32), "2 directories could not be read:");
    return int('D');
  });
  Then([] { return int('B'); });  // choosing drive B: is a command
  Then([&] {
    EXPECT_EQ(Row(25), maker);  // the maker's line is back, and nothing of the longer text is left
    return int(KeyEsc);         // closes the Drive pull-down that the bar reopened
  });
  Then([] { return int(KeyEsc); });
  Then([] { return int('Y'); });
  EXPECT_EQ(RunProgram({}), 0);
}

}  // namespace
}  // namespace lablet::testing
