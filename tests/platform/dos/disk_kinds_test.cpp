// Disks beyond a plain FAT image: partitions of whole-disk images (MBR, logical, GPT, a hybrid
// ISO), early floppies without a parameter block, clusters of up to 256 KiB, each compared with
// what mtools reads of the same volume; writes that stay inside their partition; and the words
// for a disk that holds no FAT volume.
#include <filesystem>
#include <fstream>
#include <memory>

#include "fat_image_fixture.hpp"
#include "platform/dos/byte_source.hpp"
#include "platform/dos/partition_table.hpp"

namespace lablet::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t Sector = 512;

class DiskKindsTest : public FatImageTest {
 protected:
  static void SetUpTestSuite() { shared_ = new ScratchFolder("disks"); }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  // A fixture made once for the suite; tests that write take a copy.
  static std::string Fixture(const std::string& kind) { return BuildDiskFixture(shared_->path, kind); }
  std::string Copy(const std::string& kind) {
    const std::string from = Fixture(kind);
    const std::string to = (scratch.path / kind).string();
    EXPECT_EQ(RunTool("cp --sparse=always " + Quote(from) + " " + Quote(to)), 0);
    return to;
  }
  static std::string Raw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // What we list, measure and name on drive A: against mtools on the same volume.
  void ExpectSameAsMtools(const std::string& volume) {
    EXPECT_EQ(Names(FindAll("A:\\*.*", AttrAnyFile), false), MdirNames(volume, "::/"));
    EXPECT_EQ(DiskFree(1), MdirFreeBytes(volume));
    std::string raw11;
    const std::string label = FindDiskLabel(1, raw11) == DosOk ? raw11.substr(0, raw11.find_last_not_of(' ') + 1) : "";
    EXPECT_EQ(label, MlabelShow(volume));
  }

  static ScratchFolder* shared_;
};
ScratchFolder* DiskKindsTest::shared_ = nullptr;

std::string At(const std::string& image, uint64_t sectors) { return image + "@@" + std::to_string(sectors * Sector); }

TEST_F(DiskKindsTest, EachFatPartitionReadsAsMtoolsReadsIt) {
  const struct {
    const char* kind;
    const char* pick;
    uint64_t start;  // sectors
    const char* label;
  } cases[] = {
      {"mbr.img", "", 18432, "PART2"},      // the first FAT partition: 1 is ext4
      {"mbr.img", "@2", 18432, "PART2"},
      {"mbr.img", "@5", 36864, "LOGICAL5"},  // logical partitions inside the extended one
      {"mbr.img", "@6", 47104, "LOGICAL6"},
      {"gpt.img", "", 2048, "EFIPART"},
      {"gpt.img", "@1", 2048, "EFIPART"},
      {"hybrid.iso", "", 2048, "EFIBOOT"},  // an ISO whose MBR points at its EFI partition
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + c.pick);
    const std::string image = Fixture(c.kind);
    ASSERT_FALSE(image.empty());
    Map('A', image + c.pick);
    ExpectSameAsMtools(At(image, c.start));
    EXPECT_EQ(MlabelShow(At(image, c.start)), c.label);
    EXPECT_EQ(DriveNotReadyReason(1), "");
  }
  Map('A', Fixture("mbr.img"));
  EXPECT_EQ(Names(FindAll("A:\\SUBDIR\\*.*", AttrAnyFile)), MdirNames(At(Fixture("mbr.img"), 18432), "::/SUBDIR"));
  Map('A', Fixture("gpt.img"));
  EXPECT_EQ(Names(FindAll("A:\\EFI\\BOOT\\*.*", AttrAnyFile)), MdirNames(At(Fixture("gpt.img"), 2048), "::/EFI/BOOT"));
}

// A table with two extended partitions (fdisk makes only one; the kernel reads both): the logical
// partitions of the second are numbered after those of the first, so that @N names one.
TEST(PartitionTableTest, LogicalPartitionsOfTwoExtendedOnesGetNumbersOfTheirOwn) {
  std::vector<uint8_t> disk(4096 * Sector, 0);
  auto entry = [&](uint64_t at, int slot, uint8_t type, uint32_t first, uint32_t count) {
    uint8_t* e = &disk[at * Sector + 446 + 16 * slot];
    e[4] = type;
    for (int k = 0; k < 4; ++k) e[8 + k] = uint8_t(first >> (8 * k)), e[12 + k] = uint8_t(count >> (8 * k));
    disk[at * Sector + 510] = 0x55;
    disk[at * Sector + 511] = 0xAA;
  };
  entry(0, 0, 0x05, 100, 1000);   // extended 1: sectors 100..1099
  entry(0, 1, 0x0F, 2000, 1000);  // extended 2: sectors 2000..2999
  entry(100, 0, 0x06, 10, 50);    // logical in the first: 110..159, then a link to 600
  entry(100, 1, 0x05, 500, 200);
  entry(600, 0, 0x0E, 10, 50);    // 610..659
  entry(2000, 0, 0x0C, 10, 50);   // logical in the second: 2010..2059
  auto source = MemorySource(disk, "");
  const PartitionTable table = ReadPartitionTable(*source);
  ASSERT_EQ(table.Kind, TableKind::Mbr);
  std::vector<std::pair<int, uint64_t>> got;
  for (const Partition& p : table.Partitions) got.emplace_back(p.Number, p.Offset / Sector);
  const std::vector<std::pair<int, uint64_t>> want = {{1, 100}, {2, 2000}, {5, 110}, {6, 610}, {7, 2010}};
  EXPECT_EQ(got, want);
}

TEST_F(DiskKindsTest, ADiskWithoutAFatVolumeIsNotReadyAndSaysWhatItHolds) {
  const std::string empty = (scratch.path / "empty.img").string();
  std::ofstream{empty};
  const std::string noise = (scratch.path / "noise.bin").string();
  std::ofstream{noise} << std::string(4096, 'x');
  const std::string mbr = Fixture("mbr.img");
  const struct {
    std::string mapped;
    std::string reason;  // after "A: = MAPPED"
  } cases[] = {
      {mbr + "@1", " has partition 1 (Linux) that is an ext4 file system"},
      {mbr + "@3", " has partition 3 as an extended partition: the ones inside it are numbered from 5"},
      {mbr + "@9", " has no partition 9: it holds 1: Linux (ext4), 2: FAT16, 3: Extended, 5: FAT12, 6: FAT12"},
      {Fixture("nofat.img"),
       " has a partition table with no FAT partition: it holds 1: Linux (ext4), 2: Linux swap / Solaris (swap)"},
      {Fixture("plain.iso"), " is an ISO 9660 image without a FAT partition"},
      {Fixture("ext4.img"), " is an ext4 file system"},
      {empty, ": empty file"},
      {noise, ": not a FAT disk image"},
      {Fixture("dos1-360-bpb.img") + "@2", " has no partition table, so @2 picks nothing"},
      {scratch.path.string() + "@1", " is a folder, so @1 picks nothing"},
      {(scratch.path / "missing.img@2").string(), ": no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mapped);
    Map('A', c.mapped);
    EXPECT_EQ(DiskSize(1), -1);
    EXPECT_EQ(DriveNotReadyReason(1), "A: = " + c.mapped + c.reason);
  }
}

TEST_F(DiskKindsTest, AFileWhoseOwnNameHoldsAnAtIsTakenWhole) {
  const std::string disk = Copy("mbr.img");
  const std::string whole = disk + "@5";
  ASSERT_FALSE(BuildImage(scratch.path, "mbr.img@5", "-F 12 -n WHOLEFILE", 1440).empty());
  Map('A', whole);
  EXPECT_EQ(MlabelShow(whole), "WHOLEFILE");
  ExpectSameAsMtools(whole);
}

TEST_F(DiskKindsTest, WritesIntoAPartitionStayInsideIt) {
  const std::string disk = Copy("mbr.img");
  const uint64_t start = 36864 * Sector, length = 8192 * Sector;
  const std::string before = Raw(disk);
  Map('A', disk + "@5");
  EXPECT_EQ(ReplaceDiskLabel(1, "NEWLABEL"), DosOk);
  const std::string record(1307, 'r');
  EXPECT_EQ(FileReplace("A:\\LABLET.CFG", record.data(), record.size()), DosOk);

  const std::string part = At(disk, 36864);
  EXPECT_EQ(MlabelShow(part), "NEWLABEL");
  EXPECT_EQ(Mtype(part, "::/LABLET.CFG"), record);
  ExpectClean(ExtractBytes(disk, start, length, (scratch.path / "part5.img").string()));
  const std::string after = Raw(disk);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(after.compare(0, start, before, 0, start) == 0) << "a byte before the partition changed";
  EXPECT_TRUE(after.compare(start + length, std::string::npos, before, start + length, std::string::npos) == 0)
      << "a byte after the partition changed";
}

TEST_F(DiskKindsTest, FloppiesWithoutAParameterBlockReadByTheirMediaByte) {
  for (const char* kib : {"160", "180", "320", "360"}) {
    SCOPED_TRACE(kib);
    const std::string disk = Copy(std::string("dos1-") + kib + ".img");
    const std::string twin = Fixture(std::string("dos1-") + kib + "-bpb.img");
    Map('A', disk);
    ExpectSameAsMtools(twin);
    EXPECT_EQ(Names(FindAll("A:\\*.*", AttrAnyFile), false), MdirNames(disk, "::/"));

    // Writes work as on any FAT12 disk, and leave the boot sector as it was.
    const std::string boot = Raw(disk).substr(0, 512);
    EXPECT_EQ(ReplaceDiskLabel(1, "DOS ONE"), DosOk);
    EXPECT_EQ(FileReplace("A:\\NEW.TXT", "abc", 3), DosOk);
    EXPECT_EQ(MlabelShow(disk), "DOS ONE");
    EXPECT_EQ(Mtype(disk, "::/NEW.TXT"), "abc");
    EXPECT_EQ(Raw(disk).substr(0, 512), boot);
    // fsck.fat needs the parameter block: check the written disk with the twin's boot sector,
    // which carries a label copy that a DOS 1 disk has no room for.
    const std::string checked = (scratch.path / "checked.img").string();
    std::string boot_with_bpb = Raw(twin).substr(0, 512);
    boot_with_bpb.replace(0x2B, 11, "DOS ONE    ");
    std::ofstream(checked, std::ios::binary) << boot_with_bpb << Raw(disk).substr(512);
    ExpectClean(checked);
  }
}

TEST_F(DiskKindsTest, ClustersOfUpTo256KiBReadAndWrite) {
  for (const char* kind : {"big12.img", "big32.img"}) {
    SCOPED_TRACE(kind);
    const std::string disk = Copy(kind);
    Map('A', disk);
    ExpectSameAsMtools(disk);
    EXPECT_EQ(ReplaceDiskLabel(1, "BIGGER"), DosOk);
    EXPECT_EQ(FileReplace("A:\\NEW.TXT", "abc", 3), DosOk);
    EXPECT_EQ(MlabelShow(disk), "BIGGER");
    EXPECT_EQ(Mtype(disk, "::/NEW.TXT"), "abc");
    ExpectClean(disk);
  }
}

}  // namespace
}  // namespace lablet::testing
