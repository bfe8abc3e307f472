/*
 * Checks the bytes of a printed label against expected streams built by hand. Each test sets
 * DiskInfo, Settings, the list or the clock, runs PrintLabel through the fixture and compares what
 * reached the target file. Bar, IbmRow and BlankLabel build the expected pieces, while
 * LinesAfterBar skips the graphics bar and cuts the rest at its line ends, so tests can name a
 * line by its index. The last two tests press Esc at the readiness waits to see which part of the
 * label is still sent.
 */
#include "printing/label_job.hpp"

#include "platform/screen/keys.hpp"
#include "printing/printing_fixture.hpp"

namespace lablet::testing {
namespace {

constexpr size_t BarStart = 3;      // after ESC 3 a36
// The command is ESC, the mode letter and the column count, low byte first: 0xF6 0x01 is 0x01F6,
// or 502. Those columns are 500 for the disk and one solid edge on each side.
constexpr size_t BarBytes = 4 + 502;  // the graphics command and its columns
const std::string Slash = Bytes({0x83, 0x81, 0x85, 0x81, 0x89, 0x81, 0x91, 0x81, 0xA1, 0x81, 0xC1, 0x81});

// The bar's command and columns for `used` filled columns.
std::string Bar(int used, bool slash, char mode = 'Z') {
  std::string bar = Bytes({0x1B, mode, 0xF6, 0x01, 0xFF});
  if (used > 0) {
    // The last filled column is solid in either style, so the pattern covers only used - 1
    // columns. For used = 14 that is the 12 of Slash, its first one again, then 0xFF. With used =
    // 0 no filled column is added.
    for (int i = 0; i < used - 1; ++i) bar.push_back(slash ? Slash[size_t(i % 12)] : '\xFF');
    bar.push_back('\xFF');
  }
  bar.append(size_t(500 - used), '\x81');
  bar.push_back('\xFF');
  return bar;
}

// 13 + 1 + 14 + 1 + 13 makes 42 columns, with the joints at offsets 13 and 28, right under the
// bars that IbmRow puts after each 12-character name and a space.
const std::string IbmRule = std::string(13, '\xCD') + '\xD1' + std::string(14, '\xCD') + '\xD1' + std::string(13, '\xCD');

std::string IbmRow(const std::string& a, const std::string& b, const std::string& c) {
  return JustifyLeft(a, 12) + " \xB3 " + JustifyLeft(b, 12) + " \xB3 " + c;
}

// The label split into its line ends after the bar: [0] the bar's line end with the modes,
// [1] size, [2] date, [3] volume, [4] two fields, [5] one blank, [6] large title, [7] block modes
// and rule, [8..28] the 21 rows, [29] the more-files line, [30..33] empty, [34] the final feed.
std::vector<std::string> LinesAfterBar(const std::string& label) {
  std::vector<std::string> lines;
  // Searching starts behind the bar, at byte 3 + 506 = 509. Bytes after the last line end would
  // not appear in the result, so the check on at below reports them.
  size_t at = BarStart + BarBytes;
  for (;;) {
    const size_t end = label.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(label.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_EQ(at, label.size()) << "the label ends with a line end";
  return lines;
}

class LabelJobTest : public PrintingTest {
 protected:
  std::string Print() {
    PrintLabel();
    return Sent();
  }
  std::string PrintedBar() { return Print().substr(BarStart, BarBytes); }
};

// The label of a fresh start: nothing read, empty texts, an empty list, default settings.
std::string BlankLabel() {
  // A size and free count of 0 give a full bar, as if the whole disk were used. The 41 spaces are
  // the empty title (30) and reference (11). "\x1B" "E" is split because E is a hex digit and
  // would otherwise join the escape.
  std::string expected = Bytes({0x1B, 0x33, 36}) + Bar(500, true) + Bytes({0x1B, 0x33, 21}) +
                         "\x1BG\x0F\x1BS\x01\r\n" +
                         "Disk size:    0k.  Free bytes:      0.\r\n"
                         "Labeled Monday January 7, 1991.\r\n"
                         "Volume name:              Lablet Ver. 2.11\r\n" +
                         std::string(41, ' ') + "\r\n \r\n" + "\x12\x1BT\x1B" "E" + std::string(25, ' ') +
                         "\r\n" + "\x1B" "F" + Bytes({0x1B, 0x33, 18}) + "\x0F\x1BS\x01" + IbmRule + "\r\n";
  for (int r = 0; r < 21; ++r) expected += IbmRow("", "", "") + "\r\n";
  expected += "\r\n\r\n\r\n\r\n\r\n" + Feed(16);
  return expected;
}

TEST_F(LabelJobTest, NoDiskReadYetPrintsTheWholeLabel) {
  EXPECT_EQ(Print(), BlankLabel());
  EXPECT_TRUE(clock.waits.empty());
}

TEST_F(LabelJobTest, TheBarFollowsTheUsedPartOfTheDisk) {
  struct Case { int64_t size; int64_t free; int fill; int used; bool slash; const char* what; };
  // used is 500 times the used share, rounded: 45312 of 362496 bytes is 0.125, so 62.5 columns
  // become 63. Free space above the size and a size of -1 both count as nothing used. Only BarFill
  // 2 gives the slash pattern here.
  const Case cases[] = {
      {1457664, 1457664, 2, 0, true, "an empty disk"},
      {1457664, 0, 2, 500, true, "a full disk"},
      {1457664, 0, 1, 500, false, "a full disk in SOLID"},
      {362496, 362496 - 45312, 1, 63, false, "62.5 columns round up"},
      {0, 0, 2, 500, true, "no disk read yet"},
      {1000, 900, 0, 50, false, "BarFill 0 prints as SOLID"},
      {1000, 900, 3, 50, false, "BarFill 3 prints as SOLID"},
      {1000, 5000, 2, 0, true, "more free bytes than the size"},
      {-1, 5, 2, 0, true, "a size that failed"},
  };
  for (const Case& c : cases) {
    // The target file is appended to, so without this the next case would still see the first
    // label.
    std::filesystem::remove(scratch / "out.prn");
    DiskInfo.DiskSize = c.size;
    DiskInfo.DiskFree = c.free;
    Settings.BarFill = int16_t(c.fill);
    EXPECT_EQ(PrintedBar(), Bar(c.used, c.slash)) << c.what;
  }
}

TEST_F(LabelJobTest, SlashFillRestartsItsPatternAfterTwelveColumns) {
  DiskInfo.DiskSize = 500000;
  DiskInfo.DiskFree = 500000 - 14000;  // used = 14
  const std::string expected = Bytes({0x1B, 'Z', 0xF6, 0x01, 0xFF}) + Slash + "\x83" + "\xFF" +
                               std::string(486, '\x81') + "\xFF";
  EXPECT_EQ(PrintedBar(), expected);
}

TEST_F(LabelJobTest, UsedRatioStaysWithinZeroAndOne) {
  // Only 0 of 0 counts as full; 10 free of 0 and the negative sizes give 0. The expected ratios
  // are exact in binary, which lets them be compared with EXPECT_EQ.
  const std::tuple<int64_t, int64_t, double> cases[] = {
      {0, 0, 1.0}, {100, 0, 1.0}, {100, 100, 0.0}, {362496, 317184, 0.125},
      {100, 250, 0.0}, {0, 10, 0.0}, {-1, -1, 0.0}, {-100, -50, 0.0},
  };
  for (const auto& [size, free, ratio] : cases)
    EXPECT_EQ(Real6ToDouble(UsedRatio(size, free)), ratio) << size << " " << free;
}

TEST_F(LabelJobTest, SizeAndFreeLineRoundsKilobytesAndNeverCutsTheCount) {
  // 1457664 / 1024 is 1423.5 and prints as 1424. The fields are 5 and 7 wide, but 1048576 and
  // 12345678 are longer and push the line out instead of losing digits.
  const std::tuple<int64_t, int64_t, const char*> cases[] = {
      {1457664, 1024, "Disk size: 1424k.  Free bytes:   1024."},
      {362496, 317184, "Disk size:  354k.  Free bytes: 317184."},
      {1073741824, 12345678, "Disk size:1048576k.  Free bytes:12345678."},
  };
  for (const auto& [size, free, line] : cases) {
    std::filesystem::remove(scratch / "out.prn");
    DiskInfo.DiskSize = size;
    DiskInfo.DiskFree = free;
    EXPECT_EQ(LinesAfterBar(Print())[1], line);
  }
}

TEST_F(LabelJobTest, DateLineNamesTheDayAndMonthOfToday) {
  clock.today = DosDate{2024, 2, 29, 4};
  EXPECT_EQ(LinesAfterBar(Print())[2], "Labeled Thursday February 29, 2024.");
}

TEST_F(LabelJobTest, TitlesAndTheVolumeIdAreCutToTheirFields) {
  // The id has 12 characters and its field 11, so the L is lost. The title is cut to 30 on the
  // two-field line and to 25 in large type, and the reference follows it with no space between.
  DiskInfo.VolumeId = "ABCDEFGHIJKL";
  DiskInfo.DiskTitle = "A title of more than thirty characters";
  DiskInfo.LibraryRef = "REF-0000011";
  const std::vector<std::string> lines = LinesAfterBar(Print());
  EXPECT_EQ(lines[3], "Volume name: ABCDEFGHIJK  Lablet Ver. 2.11");
  EXPECT_EQ(lines[4], "A title of more than thirty chREF-0000011");
  EXPECT_EQ(lines[6], "\x12\x1BT\x1B" "EA title of more than thir");

  // A reference longer than its field keeps its first 11 characters, as the title does.
  std::filesystem::remove(scratch / "out.prn");
  Settings.LibRefIsVolId = 1;
  EXPECT_EQ(LinesAfterBar(Print())[4], "A title of more than thirty chABCDEFGHIJK");
}

TEST_F(LabelJobTest, TheVolumeIdStandsInForTitleAndReferenceByTheRules) {
  DiskInfo.VolumeId = "VOLUME";
  DiskInfo.DiskTitle = "Title";
  DiskInfo.LibraryRef = "LIB";
  struct Case { uint8_t title_is_vol; uint8_t ref_is_vol; const char* left; const char* right; };
  const Case cases[] = {
      {1, 1, "VOLUME", "VOLUME"}, {1, 0, "VOLUME", "LIB"}, {0, 1, "Title", "VOLUME"}, {0, 0, "Title", "LIB"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(scratch / "out.prn");
    Settings.TitleIsVolId = c.title_is_vol;
    Settings.LibRefIsVolId = c.ref_is_vol;
    const std::vector<std::string> lines = LinesAfterBar(Print());
    EXPECT_EQ(lines[4], JustifyLeft(c.left, 30) + JustifyRight(c.right, 11));
    EXPECT_EQ(lines[5], " ");
    EXPECT_EQ(lines[6], std::string("\x12\x1BT\x1B" "E") + JustifyLeft(c.left, 25));
  }
}

std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back("FILE" + std::to_string(i) + ".TXT");
  return names;
}

TEST_F(LabelJobTest, TwentyTwoEntriesFillTheLeftColumnAndOneOfTheMiddle) {
  // The grid fills downwards, 21 rows to a column, so entry 22 opens the middle column beside
  // entry 1.
  SetList(Names(22));
  DiskInfo.FileCount = DiskInfo.ListedCount = 22;
  const std::vector<std::string> lines = LinesAfterBar(Print());
  EXPECT_EQ(lines[8], IbmRow("FILE1.TXT", "FILE22.TXT", ""));
  for (int r = 1; r < 21; ++r) EXPECT_EQ(lines[size_t(8 + r)], IbmRow("FILE" + std::to_string(r + 1) + ".TXT", "", ""));
  EXPECT_EQ(lines[29], "");
}

TEST_F(LabelJobTest, MoreThanSixtyThreeEntriesAreCountedOnTheLastLine) {
  SetList(Names(64));
  // The grid holds 3 x 21 = 63 names. The last line counts ListedCount minus 63, so 300 gives 237
  // although the list itself has only 64 entries.
  const std::pair<int, const char*> cases[] = {{63, ""}, {64, "        1 more files on disk."},
                                               {300, "        237 more files on disk."}};
  for (const auto& [listed, last] : cases) {
    std::filesystem::remove(scratch / "out.prn");
    DiskInfo.FileCount = 63;
    DiskInfo.ListedCount = int16_t(listed);
    const std::vector<std::string> lines = LinesAfterBar(Print());
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines[8], IbmRow("FILE1.TXT", "FILE22.TXT", "FILE43.TXT"));
    EXPECT_EQ(lines[28], IbmRow("FILE21.TXT", "FILE42.TXT", "FILE63.TXT"));
    EXPECT_EQ(lines[29], last);
  }
}

TEST_F(LabelJobTest, TheGridTakesTheSmallerOfFileCountAndTheList) {
  SetList(Names(3));
  DiskInfo.FileCount = 30;  // more than the list holds
  std::vector<std::string> lines = LinesAfterBar(Print());
  EXPECT_EQ(lines[10], IbmRow("FILE3.TXT", "", ""));
  EXPECT_EQ(lines[11], IbmRow("", "", ""));

  std::filesystem::remove(scratch / "out.prn");
  DiskInfo.FileCount = 2;  // fewer than the list holds
  lines = LinesAfterBar(Print());
  EXPECT_EQ(lines[9], IbmRow("FILE2.TXT", "", ""));
  EXPECT_EQ(lines[10], IbmRow("", "", ""));
}

TEST_F(LabelJobTest, PlainRulesUseHyphensAndBars) {
  Settings.IbmGraphicsSet = 0;
  SetList(Names(43));
  DiskInfo.FileCount = 43;
  const std::vector<std::string> lines = LinesAfterBar(Print());
  EXPECT_EQ(lines[7], "\x1B" "F" + Bytes({0x1B, 0x33, 18}) + "\x0F\x1BS\x01" + std::string(42, '-'));
  // The plain row differs from the IBM one beyond its characters: the middle name has no space
  // before it, so the second bar stands at offset 27 instead of 28.
  EXPECT_EQ(lines[8], "FILE1.TXT    |FILE22.TXT   | FILE43.TXT");
  EXPECT_EQ(lines[9], "FILE2.TXT    |FILE23.TXT   | ");
}

TEST_F(LabelJobTest, EverySpacingIsScaledByTheAspect) {
  // 180/216 is 5/6: the spacings 36, 21, 18 and 16 become 30, 17.5, 15 and 13.33, sent as 30, 18,
  // 15 and 13.
  Settings.Aspect = Real6Div(Real6FromInt(180), Real6FromInt(216));
  Settings.GraphicsModeChar = 'L';
  const std::string label = Print();
  EXPECT_EQ(label.substr(0, 3), Bytes({0x1B, 0x33, 30}));
  EXPECT_EQ(label.substr(BarStart, 2), "\x1BL");
  const std::vector<std::string> lines = LinesAfterBar(label);
  EXPECT_EQ(lines[0].substr(0, 3), Bytes({0x1B, 0x33, 18}));  // 17.5 rounds up
  EXPECT_EQ(lines[7].substr(2, 3), Bytes({0x1B, 0x33, 15}));
  EXPECT_EQ(lines[34], Bytes({0x1B, 0x33, 13}));
}

TEST_F(LabelJobTest, EscAtTheReadinessWaitPrintsNothing) {
  status = 0x00;
  OnKeyWait([] { return int(KeyEsc); });
  PrintLabel();
  EXPECT_FALSE(TargetFileExists());
}

TEST_F(LabelJobTest, EscAtTheFinalFeedLeavesThePrintedLabel) {
  int calls = 0;
  // Only the first status query finds the printer ready, so the body goes out and the final feed
  // is the one that waits. Adding Feed(16) to the output must then give the full blank label.
  SetPrinterStatusSource([&] { return uint8_t(++calls == 1 ? 0x90 : 0x00); });
  OnKeyWait([] { return int(KeyEsc); });
  const std::string label = Print();
  EXPECT_EQ(clock.waits, std::vector<unsigned>{5000});
  EXPECT_EQ(label + Feed(16), BlankLabel());
}

}  // namespace
}  // namespace lablet::testing
