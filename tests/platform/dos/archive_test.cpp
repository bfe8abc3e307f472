// Images inside compressed files and archives: each kind read as mtools reads the raw image,
// the member named or the first disk image found by content, writes refused as on a
// write-protected disk, and the bounds that keep a bomb from filling the memory or the disk.
#include <filesystem>
#include <fstream>

#include "fat_image_fixture.hpp"
#include "platform/dos/archive_member.hpp"

namespace lablet::testing {
namespace {

namespace fs = std::filesystem;

class ArchiveTest : public FatImageTest {
 protected:
  void SetUp() override {
    FatImageTest::SetUp();
    raw_ = BuildLabelledFloppy(scratch.path);
    ASSERT_FALSE(raw_.empty());
    // The archives hold a note first, so that the first disk image is found by content.
    std::ofstream(scratch.path / "notes.txt") << "not a disk\n";
    ASSERT_EQ(RunTool("cd " + Quote(scratch.path.string()) +
                      " && cp floppy.img disk.img && dsktrans -itype raw -otype imd -format ibm1440 disk.img disk.imd"
                      " >/dev/null 2>&1"),
              0);
  }
  void TearDown() override {
    CurrentArchiveLimits() = ArchiveLimits{};
    FatImageTest::TearDown();
  }
  // Runs a command in the scratch folder; the path of `made`.
  std::string Make(const std::string& command, const std::string& made) {
    EXPECT_EQ(RunTool("cd " + Quote(scratch.path.string()) + " && " + command + " >/dev/null 2>&1"), 0) << command;
    return (scratch.path / made).string();
  }
  void ExpectTheFloppy() {
    EXPECT_EQ(DriveNotReadyReason(1), "");
    EXPECT_EQ(Names(FindAll("A:\\*.*", AttrAnyFile), false), MdirNames(raw_, "::/"));
    EXPECT_EQ(Names(FindAll("A:\\SUBDIR\\*.*", AttrAnyFile)), MdirNames(raw_, "::/SUBDIR"));
    EXPECT_EQ(DiskFree(1), MdirFreeBytes(raw_));
    std::string raw11;
    EXPECT_EQ(FindDiskLabel(1, raw11), DosOk);
    EXPECT_EQ(raw11, "MYLABEL    ");
  }
  std::string raw_;
};

TEST_F(ArchiveTest, EveryKindReadsAsMtoolsReadsTheRawImage) {
  const struct {
    const char* command;
    const char* made;
    const char* pick;
  } cases[] = {
      {"gzip -kn disk.img", "disk.img.gz", ""},
      {"xz -k disk.img", "disk.img.xz", ""},
      {"bzip2 -k disk.img", "disk.img.bz2", ""},
      {"zstd -q disk.img", "disk.img.zst", ""},
      {"zip -qX disks.zip notes.txt disk.img disk.imd", "disks.zip", ""},
      {"zip -qX disks.zip notes.txt disk.img disk.imd", "disks.zip", "#disk.imd"},  // libdsk on a member
      {"zip -qX disks.zip notes.txt disk.img disk.imd", "disks.zip", "/disk.img"},
      {"7z a -bd disks.7z notes.txt disk.imd disk.img", "disks.7z", ""},
      {"7z a -bd disks.7z notes.txt disk.imd disk.img", "disks.7z", "#disk.img"},
      {"tar -czf disks.tar.gz notes.txt disk.img", "disks.tar.gz", ""},
      {"gzip -knf disk.img && zip -qX nested.zip disk.img.gz", "nested.zip", ""},  // an archive inside one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.made) + c.pick);
    const std::string archive = Make(std::string("rm -f ") + c.made + " && " + c.command, c.made);
    Map('A', archive + c.pick);
    ExpectTheFloppy();
  }
}

TEST_F(ArchiveTest, AnImageInsideAnArchiveIsReadOnly) {
  const std::string archive = Make("zip -qX disks.zip disk.img", "disks.zip");
  std::ifstream in(archive, std::ios::binary);
  const std::string before{std::istreambuf_iterator<char>(in), {}};
  Map('A', archive);
  {
    DriveScope command;
    EXPECT_EQ(ReplaceDiskLabel(1, "NEVER"), DosWriteProtected);
    EXPECT_EQ(FailureText(DosWriteProtected), "an image inside a compressed file or an archive is read-only");
    EXPECT_EQ(FileReplace("A:\\LABLET.CFG", "x", 1), DosWriteProtected);
    std::string raw11;
    EXPECT_EQ(FindDiskLabel(1, raw11), DosOk);
    EXPECT_EQ(raw11, "MYLABEL    ");
  }
  std::ifstream again(archive, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), before);
}

TEST_F(ArchiveTest, PicksThatFindNoImageSayWhatTheArchiveHolds) {
  const std::string zip = Make("zip -qX disks.zip notes.txt disk.img", "disks.zip");
  const std::string notes_only = Make("zip -qX notes.zip notes.txt", "notes.zip");
  const std::string gz = Make("gzip -kn disk.img", "disk.img.gz");
  const std::string odd = Make("cp disk.img 'odd#name.img'", "odd#name.img");
  const struct {
    std::string mapped;
    std::string reason;  // after "A: = MAPPED", "" when the disk reads
  } cases[] = {
      {zip + "#nothing.img", " is a zip archive without nothing.img: it holds notes.txt, disk.img"},
      {zip + "#notes.txt", " is a zip archive whose notes.txt is not a FAT disk image"},
      {zip + "#disk.img@2", " is a zip archive whose disk.img has no partition table, so @2 picks nothing"},
      {notes_only, " is a zip archive with no disk image in it: it holds notes.txt"},
      {gz + "#disk.img", " is a gzip-compressed file of one image, so #disk.img picks nothing"},
      {raw_ + "#disk.img", " is no archive, so #disk.img picks nothing"},
      {odd, ""},  // a file whose own name holds "#" is taken whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mapped);
    Map('A', c.mapped);
    EXPECT_EQ(DiskSize(1) >= 0, c.reason.empty());
    EXPECT_EQ(DriveNotReadyReason(1), c.reason.empty() ? "" : "A: = " + c.mapped + c.reason);
  }
}

TEST_F(ArchiveTest, BombsAreRefusedBeforeAnythingIsUnpacked) {
  // 9 GiB of a sparse file in a tar, gzipped into a few hundred bytes; 10,001 empty members.
  const std::string big = Make("truncate -s 9G big.img && tar -cSzf big.tar.gz big.img && rm big.img", "big.tar.gz");
  const std::string many =
      Make("mkdir many && cd many && seq -w 1 10001 | xargs touch && zip -qrX0 ../many.zip . && cd .. && rm -r many",
           "many.zip");
  Map('A', big);
  EXPECT_EQ(DiskSize(1), -1);
  EXPECT_EQ(DriveNotReadyReason(1), "A: = " + big + " is a gzip-compressed tar archive that holds big.img of 9.0 GiB:"
                                                     " a member above 8.0 GiB is not unpacked");
  Map('A', many);
  EXPECT_EQ(DiskSize(1), -1);
  EXPECT_EQ(DriveNotReadyReason(1),
            "A: = " + many + " is a zip archive that holds more than 10,000 members: an archive that large is not opened");
}

TEST_F(ArchiveTest, AStreamThatGrowsPastTheBoundStopsThere) {
  // A compressed image says nothing of its size: the bound is kept while it is unpacked.
  const std::string gz = Make("gzip -kn disk.img", "disk.img.gz");
  CurrentArchiveLimits().MemberBytes = 1 << 20;
  Map('A', gz);
  EXPECT_EQ(DiskSize(1), -1);
  EXPECT_EQ(DriveNotReadyReason(1),
            "A: = " + gz + " is a gzip-compressed file that holds its content of more than 1.0 MiB, which is not unpacked");
}

TEST_F(ArchiveTest, ALargeMemberGoesToATemporaryFileThatIsGoneAfterTheCommand) {
  const std::string gz = Make("gzip -kn disk.img", "disk.img.gz");
  const fs::path temp = scratch.path / "tmp";
  fs::create_directory(temp);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", temp.c_str(), 1);
  CurrentArchiveLimits().InMemoryBytes = 64 << 10;
  CurrentArchiveLimits().SpareTempBytes = 0;
  Map('A', gz);
  {
    DriveScope command;
    ExpectTheFloppy();
  }
  EXPECT_TRUE(fs::is_empty(temp));
  if (old != nullptr) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
}

}  // namespace
}  // namespace lablet::testing
