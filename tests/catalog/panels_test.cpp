/*
 * Draws the shell's disk, status and file panels and the notice line into the emulated text
 * screen, then compares characters and colour attributes cell by cell. The panels take no
 * arguments: they read the globals DiskInfo, Settings and ListHead, so a test fills these first,
 * draws, and only then looks. Columns and rows count from 1 on an 80-column screen. Moving the
 * file panel changes a stored position that shows up only at the next draw.
 */
#include "shell/panels.hpp"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "platform/dos/heap.hpp"
#include "platform/runtime/notice.hpp"
#include "platform/screen/screen.hpp"
#include "shell/settings.hpp"
#include "support/test_env.hpp"

namespace lablet::testing {
namespace {

class PanelTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    InitCatalog();
    DiskInfo = DiskInfoRecord{};
    // The scroll position is kept outside the fixture, so a test that moved the panel would
    // otherwise shift the names in the next one.
    ResetFilePanelScroll();
    DefaultSettings();
    // Set after the defaults so that these colours hold whatever the defaults are. LabelAttr and
    // ValueAttr repeat the four numbers and must change with them.
    Settings.Foreground = 7;
    Settings.Background = 1;
    Settings.HiForeground = 14;
    Settings.HiBackground = 4;
  }
  void TearDown() override {
    if (ListHead != nullptr) FreeFileList();
    ScreenTest::TearDown();
  }

  // A list of count entries named N01, N02 ... in that order.
  void MakeList(int count) {
    // Null only on the first pass, when the new entry becomes ListHead; later entries hang on
    // their predecessor's Next. A count of 0 leaves ListHead as it was.
    FileEntry* last = nullptr;
    for (int i = 1; i <= count; ++i) {
      auto* e = new (HeapAlloc(FileEntryBytes)) FileEntry{};
      e->Name = Name(i);
      (last == nullptr ? ListHead : last->Next) = e;
      last = e;
    }
    // Scrolling is bounded by this count and drawing also by the list's end, so tests may change
    // it alone to make the two disagree.
    DiskInfo.FileCount = int16_t(count);
  }
  // Pads to two digits only: 7 gives N07 and 120 gives N120, so names from 100 on need four
  // columns to be read whole.
  static std::string Name(int i) { return (i < 10 ? "N0" : "N") + std::to_string(i); }

  uint8_t LabelAttr() const { return MakeAttr(7, 1); }
  uint8_t ValueAttr() const { return MakeAttr(14, 4); }
};

TEST_F(PanelTest, BeforeAnyReadTheDiskPanelShowsZerosAndNoVolume) {
  DrawDiskPanel();
  EXPECT_EQ(At(1, 5, 16), "\xB3 Disk size: 0  ");
  EXPECT_EQ(At(3, 7, 14), "Free space: 0 ");
  EXPECT_EQ(At(3, 9, 20), "Volume ID:          ");
  EXPECT_EQ(AttrAt(3, 5), LabelAttr());
  EXPECT_EQ(AttrAt(14, 5), ValueAttr());
  EXPECT_EQ(ScreenCell(1, 4).Ch, 0xDA);
  EXPECT_EQ(ScreenCell(50, 10).Ch, 0xD9);
}

TEST_F(PanelTest, TheDiskPanelShowsTheLastRead) {
  // The cast comes before the shift because 5 << 30 does not fit a 32-bit int.
  DiskInfo.DiskSize = int64_t(5) << 30;  // above 2 GiB, in full
  DiskInfo.DiskFree = 1457664;
  DiskInfo.VolumeId = "ABCDEFGHIJK";
  DrawDiskPanel();
  EXPECT_EQ(At(14, 5, 11), "5368709120 ");
  EXPECT_EQ(At(15, 7, 8), "1457664 ");
  EXPECT_EQ(At(14, 9, 12), "ABCDEFGHIJK ");
  EXPECT_EQ(AttrAt(14, 9), ValueAttr());
}

TEST_F(PanelTest, TheStatusPanelShowsTheSettings) {
  DiskInfo.VolumeId = "VOLUME";
  DiskInfo.DiskTitle = "My title";
  DiskInfo.LibraryRef = "REF-7";
  DrawStatusPanel();
  EXPECT_EQ(At(3, 12, 9), "Drive: A ");
  EXPECT_EQ(At(3, 14, 21), "Disk title: My title ");
  EXPECT_EQ(At(3, 16, 19), "Library Ref: REF-7 ");
  EXPECT_EQ(At(3, 18, 45), "Showfiles: ON         Convert Under Bar: ON  ");
  EXPECT_EQ(At(3, 20, 40), "Bar fill type: SLASH  Include Subs: OFF ");
  // The default extensions: 23 characters from column 24, ending at column 46.
  EXPECT_EQ(At(3, 22, 45), "Priority Extensions: EXE, COM, ZIP, DOC, TXT ");
  EXPECT_EQ(AttrAt(46, 22), ValueAttr());
  EXPECT_EQ(AttrAt(23, 22), LabelAttr());
  EXPECT_EQ(At(17, 24, 17), "Press ESC to exit");
  EXPECT_NE(At(5, 25, 6), "      ");
  EXPECT_EQ(AttrAt(5, 25), LabelAttr());

  Settings.TitleIsVolId = 1;
  Settings.LibRefIsVolId = 1;
  Settings.ShowFiles = 0;
  Settings.BarFill = 1;
  // Drives count from 1 for A, so 6 shows as F.
  Settings.Drive = 6;
  // An empty extension keeps its separator, which leaves ", ," in the row.
  Settings.PriorityExt[2] = "";
  // Drawn over the first panel without clearing the screen, so the blanks expected after shorter
  // values prove that the old text is wiped: VOLUME ends at column 20, where "My title" ran on to
  // 22.
  DrawStatusPanel();
  EXPECT_EQ(At(3, 12, 9), "Drive: F ");
  EXPECT_EQ(At(3, 14, 21), "Disk title: VOLUME   ");
  EXPECT_EQ(At(3, 16, 19), "Library Ref: VOLUME");
  EXPECT_EQ(At(3, 18, 15), "Showfiles: OFF ");
  EXPECT_EQ(At(18, 20, 6), "SOLID ");
  EXPECT_EQ(At(24, 22, 22), "EXE, COM, , DOC, TXT  ");
}

TEST_F(PanelTest, LabelsAndFramesTakeTheNormalColoursAndValuesTheHighlight) {
  DiskInfo.DiskSize = 1457664;
  DiskInfo.DiskFree = 730112;
  DiskInfo.VolumeId = "VOLUME";
  DiskInfo.DiskTitle = "My title";
  DiskInfo.LibraryRef = "REF-7";
  DrawDiskPanel();
  DrawStatusPanel();
  struct Span {
    int col, row, length;
    bool value;
  };
  // A label's span includes the blank before its value: the disk size label starts at 3, is 11
  // long, and its value begins at 14. Value lengths follow the texts set above, such as 7 for
  // 1457664.
  const Span spans[] = {
      {3, 5, 11, false},  {14, 5, 7, true},   {3, 7, 12, false},  {15, 7, 6, true},
      {3, 9, 11, false},  {14, 9, 6, true},   {3, 12, 7, false},  {10, 12, 1, true},
      {3, 14, 12, false}, {15, 14, 8, true},  {3, 16, 13, false}, {16, 16, 5, true},
      {3, 18, 11, false}, {14, 18, 2, true},  {25, 18, 19, false}, {44, 18, 2, true},
      {3, 20, 15, false}, {18, 20, 5, true},  {25, 20, 14, false}, {39, 20, 3, true},
      {3, 22, 21, false}, {24, 22, 23, true}, {17, 24, 17, false}, {5, 25, 10, false},
  };
  for (const Span& s : spans) {
    for (int col = s.col; col < s.col + s.length; ++col) {
      SCOPED_TRACE(std::to_string(col) + "," + std::to_string(s.row));
      EXPECT_EQ(AttrAt(col, s.row), s.value ? ValueAttr() : LabelAttr());
    }
  }
  for (int row : {4, 10, 11, 23}) {
    EXPECT_EQ(AttrAt(1, row), LabelAttr());
    EXPECT_EQ(AttrAt(50, row), LabelAttr());
  }
}

TEST_F(PanelTest, LongExtensionsRunToTheScreenEdgeAndStopThere) {
  const std::string ext(40, 'X');
  for (auto& e : Settings.PriorityExt) e = ext;
  DrawStatusPanel();
  // Columns 24 to 80 leave room for 57 characters: 40 of the first extension, the comma and blank,
  // and 15 of the second.
  EXPECT_EQ(At(24, 22, 57), (ext + ", " + ext).substr(0, 57));
  EXPECT_EQ(Row(23).substr(0, 50), At(1, 23, 50));
  EXPECT_EQ(ScreenCell(1, 23).Ch, 0xC0);  // nothing wrapped onto the frame below
  EXPECT_EQ(ScreenCell(2, 23).Ch, 0xC4);
}

TEST_F(PanelTest, TheFilePanelFillsTwoColumnsOf19) {
  struct Case {
    int count;
    int shown;
  };
  // The counts sit at the edges: none, one full column, the first name of the second column, both
  // full, and one name too many.
  for (const Case& c : {Case{0, 0}, Case{19, 19}, Case{20, 20}, Case{38, 38}, Case{39, 38}}) {
    SCOPED_TRACE(c.count);
    InitScreen();
    // The old entries must be freed before InitCatalog and MakeList set up the next list.
    if (ListHead != nullptr) FreeFileList();
    InitCatalog();
    MakeList(c.count);
    DrawFilePanel();
    std::vector<std::string> shown;
    for (int col : {53, 67}) {
      for (int row = 5; row <= 23; ++row) {
        const std::string cell = At(col, row, 3);
        if (cell != "   ") shown.push_back(cell);
      }
    }
    std::vector<std::string> expected;
    for (int i = 1; i <= c.shown; ++i) expected.push_back(Name(i));
    EXPECT_EQ(shown, expected);
    if (c.count >= 20) {
      EXPECT_EQ(At(67, 5, 3), "N20");
      EXPECT_EQ(AttrAt(67, 5), ValueAttr());
    }
    // The cursor rests on the entry after the last one shown.
    const FileEntry* after = ListHead;
    // Ends at null when all names fit; with 39 entries it ends at N39, the one left out.
    for (int i = 0; i < c.shown; ++i) after = after->Next;
    EXPECT_EQ(ListCursor, after);
    EXPECT_EQ(ScreenCell(52, 4).Ch, 0xDA);
    EXPECT_EQ(ScreenCell(80, 24).Ch, 0xD9);
    EXPECT_EQ(AttrAt(52, 4), LabelAttr());
    EXPECT_EQ(AttrAt(80, 24), LabelAttr());
  }
}

// The names of the file panel's two columns, in order, as they show.
std::vector<std::string> ShownNames() {
  std::vector<std::string> shown;
  for (int col : {53, 67}) {
    for (int row = 5; row <= 23; ++row) {
      // Four columns, so that N100 and above are not cut; the padding of shorter names is
      // stripped.
      std::string cell = ScreenText(col, row, 4);
      while (!cell.empty() && cell.back() == ' ') cell.pop_back();
      if (!cell.empty()) shown.push_back(cell);
    }
  }
  return shown;
}

TEST_F(PanelTest, TheFilePanelMovesByAColumnOf19AndStopsAtTheListsEnds) {
  MakeList(120);
  auto names = [](int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) out.push_back(Name(i));
    return out;
  };
  EXPECT_FALSE(ScrollFilePanel(-1)) << "nothing before the first name";
  EXPECT_TRUE(ScrollFilePanel(1));
  // The position counts from 0, so 19 puts N20 on top and 38 places reach N57.
  EXPECT_EQ(FilePanelFirst(), 19);
  DrawFilePanel();
  EXPECT_EQ(ShownNames(), names(20, 57));
  EXPECT_EQ(At(52, 24, 29), "\xC0" + std::string(6, '\xC4') + " 20-57 of 120 " + std::string(7, '\xC4') + "\xD9");
  EXPECT_EQ(AttrAt(60, 24), LabelAttr());
  // Forward until the last name shows, and no further.
  EXPECT_TRUE(ScrollFilePanel(10));
  // Ten columns would overshoot. The move stops at the first multiple of 19 that shows the last
  // name: 76 + 38 is 114, too few for 120, while 95 + 38 is enough.
  EXPECT_EQ(FilePanelFirst(), 95);
  EXPECT_FALSE(ScrollFilePanel(1));
  DrawFilePanel();
  EXPECT_EQ(ShownNames(), names(96, 120));
  // 25 names leave 6 in the second column, rows 5 to 10, so row 11 must have lost its name from
  // the earlier draw.
  EXPECT_EQ(At(67, 11, 4), "    ");
  // And back: the panel is drawn as it is before any move, foot line and all.
  EXPECT_TRUE(ScrollFilePanel(-2));
  EXPECT_EQ(FilePanelFirst(), 57);
  // Nine columns back from 57 would pass the start; the move is cut to 0 and still returns true
  // because the position changed.
  EXPECT_TRUE(ScrollFilePanel(-9));
  EXPECT_EQ(FilePanelFirst(), 0);
  InitScreen();
  DrawFilePanel();
  EXPECT_EQ(ShownNames(), names(1, 38));
  // At position 0 the foot line is plain frame, even though 82 of the 120 names are out of view.
  EXPECT_EQ(At(53, 24, 27), std::string(27, '\xC4'));
}

TEST_F(PanelTest, AListThatFitsDoesNotMoveAndAShorterOneStartsOver) {
  MakeList(38);
  EXPECT_FALSE(ScrollFilePanel(1));
  FreeFileList();
  InitCatalog();
  MakeList(39);
  EXPECT_TRUE(ScrollFilePanel(1));
  DrawFilePanel();
  EXPECT_EQ(ShownNames(), std::vector<std::string>({"N20", "N21", "N22", "N23", "N24", "N25", "N26",
                                                    "N27", "N28", "N29", "N30", "N31", "N32", "N33",
                                                    "N34", "N35", "N36", "N37", "N38", "N39"}));
  // The position was left at 19, past the end of 10 names, and must read as 0 without another
  // scroll or draw.
  DiskInfo.FileCount = 10;  // another disk read since, with fewer names
  EXPECT_EQ(FilePanelFirst(), 0);
}

TEST_F(PanelTest, ALongNoticeGivesUpTheMiddleOfItsPathNotItsEnd) {
  PostNotice(NoticeKind::Success,
             "Label written to /tmp/work/a-very-long-folder-name-for-labels/another-folder/labels/label-0001.png");
  DrawNoticeLine();
  // The full text has 98 characters for the 76 columns from 5 to 80. With the middle folders
  // replaced by dots, 62 remain, and the rest must be blank.
  EXPECT_EQ(At(5, 25, 76), JustifyLeft("Label written to /tmp/.../another-folder/labels/label-0001.png", 76));
  ClearNotice();
  DrawNoticeLine();
  EXPECT_EQ(At(5, 25, 6), "Lablet");
  // The shortened notice reached column 66, so this stretch held some of its letters before the
  // redraw.
  EXPECT_EQ(At(60, 25, 21), std::string(21, ' ')) << "nothing of the longer text is left";
}

TEST_F(PanelTest, ACountAboveTheListShowsOnlyWhatIsThere) {
  MakeList(3);
  // The draw must stop at the null after N03 instead of following the count to 30.
  DiskInfo.FileCount = 30;
  DrawFilePanel();
  EXPECT_EQ(At(53, 7, 3), "N03");
  EXPECT_EQ(At(53, 8, 3), "   ");
  EXPECT_EQ(ListCursor, nullptr);
}

}  // namespace
}  // namespace lablet::testing
