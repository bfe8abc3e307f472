// What the main bar does with the keys and mouse events it has no use for: the file panel's
// columns and the help window, with the menu's own state left as it was.
#include <string>
#include <vector>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "ordering/priority.hpp"
#include "platform/dos/dos.hpp"
#include "platform/printer/printer_port.hpp"
#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"
#include "printing/printer_channel.hpp"
#include "shell/app.hpp"
#include "shell/edit_dialogs.hpp"
#include "shell/panels.hpp"
#include "shell/settings.hpp"
#include "shell/shell_fixture.hpp"
#include "support/file_list_builder.hpp"

namespace lablet::testing {
namespace {

class BarKeysTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ResetFilePanelScroll();
    InitCatalog();
    DiskInfo = DiskInfoRecord{};
    BuildMainMenu();
    BuildColorMenu();
  }
  void TearDown() override {
    if (ListHead != nullptr) FreeFileList();
    InitCatalog();
    ResetFilePanelScroll();
    UnmapAllDrives();
    std::string error;
    SetPrinterTarget("LPT1.PRN", error);
    NoPrinterCheck = false;
    ShellTest::TearDown();
  }

  // A list of count names, N01, N02 ..., as a Read leaves it.
  static void MakeList(int count) {
    FileEntry* tail = nullptr;
    for (int i = 1; i <= count; ++i) {
      FileEntry record{};
      record.Name = (i < 10 ? "N0" : "N") + std::to_string(i);
      AppendFileEntry(tail, record);
    }
    DiskInfo.ListedCount = DiskInfo.FileCount;
  }
  // The first name of the panel's left column.
  static std::string FirstShown() { return ScreenText(53, 5, 3); }

  // A mouse event handed back by a step of the script.
  static int Mouse(MouseAction action, int col, int row) {
    SetLastMouseEvent(MouseEvent{action, col, row});
    return KeyMouse;
  }
};

TEST_F(BarKeysTest, PgDnAndPgUpMoveTheNamesByAColumnFromTheStartOnAndLeaveTheMenuAsItWas) {
  MakeList(60);
  MainPick = 1;
  SubPick = 1;  // the start: the first heading's empty pull-down
  Keys({KeyPgDn});
  Then([&] {
    EXPECT_EQ(FirstShown(), "N20");
    EXPECT_EQ(At(67, 5, 3), "N39");
    return int(KeyPgDn);
  });
  Then([&] {
    EXPECT_EQ(FirstShown(), "N39") << "the last names show";
    EXPECT_EQ(At(67, 7, 3), "N60");
    return int(KeyPgDn);
  });
  Then([&] {
    EXPECT_EQ(FirstShown(), "N39") << "and no further";
    EXPECT_EQ(Row(2).substr(0, 6), "\xBA  \xF0  ") << "the bar stays drawn";
    return int(KeyEsc);  // leaves the empty pull-down, as without the moves
  });
  Then([&] {
    EXPECT_EQ(Row(13).find("Are you sure"), std::string::npos);
    return int(KeyPgUp);
  });
  Then([&] {
    EXPECT_EQ(FirstShown(), "N20");
    return int(KeyEsc);
  });
  Then([&] {
    EXPECT_NE(Row(13).find("Are you sure you want to exit?"), std::string::npos);
    return int('n');
  });
  MainLoopPass();
  EXPECT_EQ(MainPick, 1);
  EXPECT_EQ(SubPick, 1);
  EXPECT_EQ(FilePanelFirst(), 19) << "the panel stays where the user moved it";
}

TEST_F(BarKeysTest, TheWheelOverThePanelMovesItAndTheMouseElsewhereIsNothing) {
  MakeList(60);
  MainPick = 4;
  SubPick = 0;
  Then([] { return Mouse(MouseAction::WheelDown, 60, 12); });
  Then([&] {
    EXPECT_EQ(FirstShown(), "N20");
    return Mouse(MouseAction::WheelDown, 20, 12);  // over the status panel
  });
  Then([&] {
    EXPECT_EQ(FirstShown(), "N20");
    return Mouse(MouseAction::Click, 60, 12);  // a click in the panel
  });
  Then([&] {
    EXPECT_EQ(FirstShown(), "N20");
    return Mouse(MouseAction::WheelUp, 80, 24);
  });
  Then([&] {
    EXPECT_EQ(FirstShown(), "N01");
    return int(KeyEnter);  // Read, still selected, with A: not mapped
  });
  Then([] { return int(KeyEsc); });  // the drive-not-ready window
  MainLoopPass();
  EXPECT_EQ(MainPick, 4);
}

TEST_F(BarKeysTest, AnOpenPullDownAndTheColourMenuKeepTheirKeys) {
  MakeList(60);
  MainPick = 6;
  SubPick = 1;  // Options open
  Keys({KeyPgDn});
  Then([&] {
    EXPECT_EQ(At(67, 20, 3), "N35") << "the pull-down keeps the key";
    return int(KeyEsc);
  });
  Then([] { return int(KeyPgDn); });
  Then([&] {
    EXPECT_EQ(At(67, 20, 3), "N54") << "once the pull-down is closed";
    return int(KeyEsc);
  });
  Then([] { return int('n'); });
  MainLoopPass();

  // The colour bar takes no such keys: the panel behind it stays.
  Keys({KeyPgDn, KeyEsc, KeyPgDn, KeyF1, KeyEsc});
  MainPick = 8;
  SubPick = 6;
  DispatchPick();
  EXPECT_EQ(FilePanelFirst(), 19);
  EXPECT_EQ(keys().KeysLeft(), 0u);
}

TEST_F(BarKeysTest, ReadAndEveryResortShowTheListFromItsFirstName) {
  UnmapAllDrives();  // C: is the current folder
  for (int i = 1; i <= 45; ++i) WriteBytes(scratch / ("F" + std::to_string(100 + i) + ".TXT"), {'x'});
  Settings.Drive = 3;
  PrepareExtensionMenu();
  auto run = [](int main, int sub) {
    MainPick = uint8_t(main);
    SubPick = uint8_t(sub);
    DispatchPick();
  };
  run(4, 0);  // Read
  ASSERT_EQ(DiskInfo.FileCount, 45);
  ASSERT_TRUE(ScrollFilePanel(1));
  run(6, 8);  // the priority order, which re-sorts at once
  EXPECT_EQ(FilePanelFirst(), 0);
  ASSERT_TRUE(ScrollFilePanel(1));
  run(4, 0);
  EXPECT_EQ(FilePanelFirst(), 0);
  ASSERT_TRUE(ScrollFilePanel(1));
  Keys({KeyEsc});
  run(8, 5);  // Set Extensions
  EXPECT_EQ(FilePanelFirst(), 0);
  ASSERT_TRUE(ScrollFilePanel(1));
  run(6, 3);  // a toggle that does not touch the list
  EXPECT_EQ(FilePanelFirst(), 19);
}

TEST_F(BarKeysTest, F1ShowsTheKeysTheDrivesThePrinterAndTheSizesUntilAKey) {
  std::string error;
  const std::string image = "/srv/disks/a-very-long-folder-name-for-the-collection/of-old-floppies/"
                            "from-the-attic/shareware/DISK0001.IMG";
  ASSERT_TRUE(MapDrive('A', image, error)) << error;
  ASSERT_TRUE(MapDrive('C', "/tmp", error)) << error;
  ASSERT_TRUE(SetPrinterTarget("preview:labels", error)) << error;
  NoPrinterCheck = true;
  MakeList(60);
  DiskInfo.DiskSize = 1457664;
  DiskInfo.DiskFree = 730112;
  MainPick = 4;
  SubPick = 0;
  Keys({KeyF1});
  Then([&] {
    auto row_with = [&](const std::string& text) {
      for (int row = 1; row <= 25; ++row)
        if (Row(row).find(text) != std::string::npos) return row;
      return 0;
    };
    EXPECT_GT(row_with("Keys at the menu bar"), 0);
    EXPECT_GT(row_with("PgDn, PgUp     move the file list by a column: names 1-38 of 60 show"), 0);
    EXPECT_GT(row_with("F1, ?          this help"), 0);
    EXPECT_GT(row_with("Drives: Read catalogues A:"), 0);
    const int a = row_with("A:             = /srv/.../");
    EXPECT_GT(a, 0);
    EXPECT_NE(Row(a).find("= /srv/.../from-the-attic/shareware/DISK0001.IMG  "), std::string::npos) << Row(a);
    EXPECT_GT(row_with("B:             not mapped"), 0);
    EXPECT_GT(row_with("C:             = /tmp "), 0);
    EXPECT_GT(row_with("Printer        preview:labels (always ready: /N)"), 0);
    EXPECT_GT(row_with("Disk size      1.4 MB (1,457,664 bytes)"), 0);
    EXPECT_GT(row_with("Free space     713.0 KB (730,112 bytes)"), 0);
    EXPECT_GT(row_with("\xB5 Press a key to close \xC6"), 0);
    EXPECT_EQ(At(5, 25, 6), "Lablet") << "the notice line stays";
    return Mouse(MouseAction::Click, 40, 12);  // no key: the window stays
  });
  Then([&] {
    EXPECT_NE(Row(24).find("Press a key to close"), std::string::npos);
    return int('x');
  });
  Then([&] {
    EXPECT_EQ(Row(24).find("Press a key to close"), std::string::npos);
    EXPECT_EQ(At(3, 5, 11), "Disk size: ") << "the panels are back";
    EXPECT_EQ(FirstShown(), "N01");
    return int('?');
  });
  Then([&] {
    EXPECT_NE(Row(24).find("Press a key to close"), std::string::npos);
    return int(KeyEsc);  // any key closes it, Esc too, and it is no Esc for the bar
  });
  Then([&] {
    EXPECT_EQ(Row(13).find("Are you sure"), std::string::npos);
    return int(KeyEnter);  // Read, still selected; the image is not there
  });
  Then([] { return int(KeyEsc); });
  MainLoopPass();
  EXPECT_EQ(MainPick, 4);
  EXPECT_EQ(SubPick, 0);
}

}  // namespace
}  // namespace lablet::testing
