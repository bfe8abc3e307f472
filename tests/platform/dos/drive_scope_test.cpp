// One command opens each drive once: a disk swapped in the middle of a command shows at the next
// one, and a drive that was not ready is tried again at once.
#include <filesystem>

#include "fat_image_fixture.hpp"

namespace lablet::testing {
namespace {

namespace fs = std::filesystem;

std::string Label(int drive) {
  std::string raw11;
  return FindDiskLabel(drive, raw11) == DosOk ? raw11 : std::string("(none)");
}

TEST_F(FatImageTest, AScopeKeepsTheDiskItOpenedUntilTheCommandEnds) {
  const std::string first = BuildImage(scratch.path, "first.img", "-F 12 -n FIRST", 1440);
  const std::string second = BuildImage(scratch.path, "second.img", "-F 12 -n SECOND", 1440);
  const std::string drive = (scratch.path / "drive.img").string();
  fs::copy_file(first, drive);
  Map('A', drive);
  {
    DriveScope command;
    EXPECT_EQ(Label(1), "FIRST      ");
    fs::rename(second, drive);  // another tool swaps the disk while the command runs
    EXPECT_EQ(Label(1), "FIRST      ");
    EXPECT_EQ(DiskSize(1), DiskSize(1));
  }
  EXPECT_EQ(Label(1), "SECOND     ");
}

TEST_F(FatImageTest, ADriveThatWasNotReadyIsTriedAgainInsideAScope) {
  const std::string spare = BuildImage(scratch.path, "spare.img", "-F 12 -n LATE", 1440);
  const std::string drive = (scratch.path / "drive.img").string();
  Map('A', drive);
  DriveScope command;
  EXPECT_EQ(DiskSize(1), -1);
  EXPECT_NE(DriveNotReadyReason(1).find("no such file"), std::string::npos);
  fs::copy_file(spare, drive);
  EXPECT_GT(DiskSize(1), 0);
  EXPECT_EQ(Label(1), "LATE       ");
}

TEST_F(FatImageTest, MappingADriveAgainDropsWhatTheScopeHeld) {
  const std::string one = BuildImage(scratch.path, "one.img", "-F 12 -n ONE", 1440);
  const std::string two = BuildImage(scratch.path, "two.img", "-F 12 -n TWO", 1440);
  DriveScope batch;
  Map('A', one);
  EXPECT_EQ(Label(1), "ONE        ");
  Map('A', two);
  EXPECT_EQ(Label(1), "TWO        ");
}

}  // namespace
}  // namespace lablet::testing
