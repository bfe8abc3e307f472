// Crafted images: absurd boot sectors, damaged chains and directories, and the corner cases of
// FAT layouts that the tools themselves never write.
#include <cstring>
#include <functional>

#include "fat_image_fixture.hpp"

namespace lablet::testing {
namespace {

// The damage is done through the image's path before the drive is mapped, and the text goes into
// SCOPED_TRACE so that a failure names its craft.
struct Craft {
  const char* what;
  std::function<void(const std::string& img)> damage;
};

// FAT fields are little-endian, so the low byte goes first: 3000 (0x0BB8) is stored as B8 0B.
void Put16At(const std::string& img, uint64_t at, uint16_t v) { PatchFile(img, at, {uint8_t(v), uint8_t(v >> 8)}); }
void Put32At(const std::string& img, uint64_t at, uint32_t v) {
  PatchFile(img, at, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

TEST_F(FatImageTest, ImagesWithAbsurdBootSectorsAreNotReady) {
  // Some of the numbers: 17 root entries of 32 bytes make 544 bytes, which is no whole number of
  // 512-byte sectors; 20 sectors in all end before the 33 that the boot sector, FATs and root
  // take; a FAT of 2 sectors holds only 682 twelve-bit entries. The 16-bit sector count at 0x13
  // must be zero for the 32-bit one at 0x20 to count.
  const Craft crafts[] = {
      {"zero bytes per sector", [](auto& img) { Put16At(img, 0x0B, 0); }},
      {"bytes per sector not a power of two", [](auto& img) { Put16At(img, 0x0B, 3000); }},
      {"bytes per sector too big", [](auto& img) { Put16At(img, 0x0B, 8192); }},
      {"zero sectors per cluster", [](auto& img) { PatchFile(img, 0x0D, {0}); }},
      {"three sectors per cluster", [](auto& img) { PatchFile(img, 0x0D, {3}); }},
      {"no reserved sectors", [](auto& img) { Put16At(img, 0x0E, 0); }},
      {"no FATs", [](auto& img) { PatchFile(img, 0x10, {0}); }},
      {"FAT of size zero", [](auto& img) { Put16At(img, 0x16, 0); }},
      {"root count not filling sectors", [](auto& img) { Put16At(img, 0x11, 17); }},
      {"data area past the end", [](auto& img) { Put16At(img, 0x13, 20); }},
      {"FAT too small for the clusters", [](auto& img) { Put16At(img, 0x16, 2); }},
      {"FATs beyond the image", [](auto& img) { PatchFile(img, 0x10, {255}); Put16At(img, 0x16, 4000); Put16At(img, 0x13, 0); Put32At(img, 0x20, 2000000); }},
      {"no root on FAT12", [](auto& img) { Put16At(img, 0x11, 0); }},
      {"a short file", [](auto& img) { truncate(img.c_str(), 300); }},
      {"all ones", [](auto& img) { PatchFile(img, 0, std::vector<uint8_t>(512, 0xFF)); }},
  };
  for (const Craft& craft : crafts) {
    SCOPED_TRACE(craft.what);
    // Each craft gets a floppy built anew, so that one kind of damage never adds to the next.
    const std::string img = BuildLabelledFloppy(scratch.path);
    craft.damage(img);
    // Mapping succeeds even for these images, as Map asserts. The boot sector is judged when a
    // service first uses the drive.
    Map('A', img);
    EXPECT_EQ(DiskSize(1), -1);
    SearchRec rec;
    EXPECT_EQ(FindFirst("A:\\*.*", AttrAnyFile, rec), DosNotReady);
    // The refusal has to cover writes too: a label written by a layout that makes no sense could
    // land anywhere in the file.
    EXPECT_EQ(ReplaceDiskLabel(1, "X"), DosNotReady);
  }
}

TEST_F(FatImageTest, DamagedChainsAndDirectoriesGiveErrorsNotHangs) {
  // FAT16 with 4 reserved sectors: cluster N's FAT entry is at 4 * 512 + 2N in each copy.
  const uint64_t fat1 = 4 * 512, fat2 = fat1 + 40 * 512;
  // Both FAT copies get the same link, so the outcome does not depend on which copy is read.
  auto both = [&](const std::string& img, uint32_t cluster, uint16_t v) {
    Put16At(img, fat1 + 2 * cluster, v);
    Put16At(img, fat2 + 2 * cluster, v);
  };
  // This is sector 84, byte 43,008. Within a 32-byte entry the first cluster is at 26 and the size
  // at 28, so root + 32 + 26 is the start of HELLO.TXT and root + 64 + 26 that of SUBDIR.
  const uint64_t root = (4 + 2 * 40) * 512;
  // After Populate the root holds the label, HELLO.TXT (cluster 2) and SUBDIR (cluster 3).
  const Craft crafts[] = {
      {"file chain loops", [&](auto& img) { Put16At(img, root + 32 + 26, 5); both(img, 5, 6); both(img, 6, 5); Put32At(img, root + 32 + 28, 100000); }},
      {"file cluster out of range", [&](auto& img) { Put16At(img, root + 32 + 26, 0xFFF0); }},
      {"file chain runs into a free cluster", [&](auto& img) { Put16At(img, root + 32 + 26, 7); both(img, 7, 8); Put32At(img, root + 32 + 28, 5000); }},
      {"directory that never ends", [&](auto& img) { both(img, 3, 3); }},
      {"directory at cluster zero", [&](auto& img) { Put16At(img, root + 64 + 26, 0); }},
      {"directory chain into bad cluster", [&](auto& img) { both(img, 3, 0xFFF7); }},
  };
  for (const Craft& craft : crafts) {
    SCOPED_TRACE(craft.what);
    const std::string img = BuildFat16Image(scratch.path);
    Populate(img);
    // The crafts patch fixed offsets. These two checks prove that the entries are where the
    // offsets expect them before anything is damaged.
    ASSERT_EQ(ReadBytes(img, root + 32, 11), "HELLO   TXT");
    ASSERT_EQ(ReadBytes(img, root + 64, 11), "SUBDIR     ");
    craft.damage(img);
    Map('A', img);
    // The boot sector is intact in all of these crafts, so the drive is ready and the damage shows
    // only when a chain or directory is followed.
    EXPECT_GT(DiskSize(1), 0);
    const int64_t free_bytes = DiskFree(1);
    EXPECT_GE(free_bytes, 0);
    int rc = 0;
    FindAll("A:\\SUBDIR\\*.*", AttrAnyFile, &rc);
    RecordFile file;
    // Opening may refuse a broken chain or leave that to the read; the test accepts both.
    int open_rc = FileOpen(file, "A:\\HELLO.TXT", 1, AccessReadWrite);
    if (open_rc == DosOk) {
      std::string buffer(200000, '\0');
      int moved = 0;
      FileRead(file, buffer.data(), int(buffer.size()), moved);
      // Records are one byte here, so moved counts bytes. The 7 of the undamaged file are the most
      // a read may hand over, even where the entry claims 100,000 and the chain goes round from 5
      // to 6 and back.
      EXPECT_LE(moved, 7);
      FileClose(file);
    }
    // Which of the three results comes back depends on the craft, since some leave SUBDIR whole.
    // What matters is that the search returns at all.
    EXPECT_TRUE(rc == DosOk || rc == DosGeneralFailure || rc == DosPathNotFound) << rc;
    // Whatever the damage, writes keep to the image and stop at the first broken link.
    FileErase("A:\\HELLO.TXT");
    FileCreate(file, "A:\\SUBDIR\\NEW.TXT", 1);
    FileClose(file);
    // The length is still 20 MiB, so no write followed a bad cluster number past the end and made
    // the file longer.
    EXPECT_EQ(std::filesystem::file_size(img), 20480u * 1024);
  }
}

uint32_t Get32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  // Goes from the highest byte down. The cast to uint8_t matters where char is signed: a byte such
  // as 0xF0 would otherwise be widened with ones and spoil the bytes above it.
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
  return v;
}

TEST_F(FatImageTest, Fat12WhoseFatIsExactlyFullIsRead) {
  // Nine FAT sectors hold 3,072 twelve-bit entries: 3,070 clusters after the 33 sectors of
  // boot sector, FATs and root fill the FAT to its last byte.
  const std::string img = BuildLabelledFloppy(scratch.path);
  // Clusters are numbered from 2, so the last is 3071. Its entry takes the final 12 bits of the
  // 4,608 FAT bytes, and a size check that is off by one would reject the image.
  ASSERT_EQ(truncate(img.c_str(), (33 + 3070) * 512), 0);
  // The sector count has to match the new file length of 3,103 sectors.
  Put16At(img, 0x13, 33 + 3070);
  Map('A', img);
  EXPECT_EQ(DiskSize(1), 3070 * 512);
  EXPECT_EQ(Names(FindAll("A:\\*.*", AttrAnyFile)).size(), 6u);
  ExpectClean(img);
}

TEST_F(FatImageTest, AFileWhoseClustersRunPastTheImageEndReadsUpToThere) {
  const std::string img = Floppy();
  std::string content(5 * 512, '\0');
  // The pattern repeats every 53 bytes, which does not divide 512, so the five clusters differ and
  // one read from the wrong place would show.
  for (size_t i = 0; i < content.size(); ++i) content[i] = char('A' + i * 7 % 53);
  ASSERT_EQ(FileReplace("A:\\RUN.BIN", content.data(), content.size()), DosOk);
  UnmapAllDrives();
  const std::string raw = ReadBytes(img, 0, size_t(std::filesystem::file_size(img)));
  const size_t at = raw.find(content);
  ASSERT_NE(at, std::string::npos);  // five clusters one after another
  // The image ends inside the file's third cluster.
  ASSERT_EQ(truncate(img.c_str(), off_t(at + 2 * 512 + 100)), 0);
  // The boot sector still promises the full number of sectors, yet the drive has to open: only the
  // data past the cut is lost.
  Map('A', img);
  RecordFile file;
  ASSERT_EQ(FileOpen(file, "A:\\RUN.BIN", 1, AccessRead), DosOk);
  std::string back(content.size(), '\0');
  int moved = 0;
  // The read reports an error and also counts what it delivered. The 100 bytes left of the third
  // cluster are not handed over, only the two whole clusters before it.
  EXPECT_NE(FileRead(file, back.data(), int(content.size()), moved), DosOk);
  EXPECT_EQ(moved, 2 * 512);
  EXPECT_EQ(back.substr(0, 2 * 512), content.substr(0, 2 * 512));
  FileClose(file);
}

// FAT32 stores a free cluster count in its FSInfo sector, and fsck.fat compares it with the FAT.
// The second replacement changes nothing in total, so a count that follows only the taking or only
// the giving back goes wrong there.
TEST_F(FatImageTest, ReplacingWithAsManyClustersKeepsTheFreeCountTrue) {
  for (const ImageKind& kind : kImages) {
    SCOPED_TRACE(kind.name);
    const std::string img = kind.build(scratch.path);
    Map('A', img);
    const std::string record(1307, 'r');
    ASSERT_EQ(FileReplace("A:\\LABLET.CFG", record.data(), record.size()), DosOk);
    ExpectClean(img);
    // One operation takes new clusters and gives back as many old ones.
    ASSERT_EQ(FileReplace("A:\\LABLET.CFG", record.data(), record.size()), DosOk);
    ExpectClean(img);
    EXPECT_EQ(Mtype(img, "::/LABLET.CFG"), record);
  }
}

TEST_F(FatImageTest, LabelWritesLeaveABootSectorWithoutItsSignatureAlone) {
  const std::string img = Floppy();
  // The byte at 0x26 says whether a serial and label follow in the boot sector. With it cleared,
  // the eleven bytes at 0x2B belong to something else, and the label lives in the root directory
  // alone.
  ASSERT_TRUE(PatchFile(img, 0x26, {0x00}));
  ASSERT_EQ(ReplaceDiskLabel(1, "NEWLABEL"), DosOk);
  EXPECT_EQ(MlabelShow(img), "NEWLABEL");
  EXPECT_EQ(ReadBytes(img, 0x2B, 11), "MYLABEL    ");  // no longer a label field: never written
  // Removing the label must not touch the boot sector either, where it would otherwise write NO
  // NAME.
  ASSERT_EQ(ReplaceDiskLabel(1, "           "), DosOk);
  EXPECT_EQ(MlabelShow(img), "");
  EXPECT_EQ(ReadBytes(img, 0x26, 1), std::string(1, '\0'));
  EXPECT_EQ(ReadBytes(img, 0x2B, 11), "MYLABEL    ");
}

TEST_F(FatImageTest, OrphanLongNamePieceClaimsNoEarlierSlots) {
  // Root slots 5 to 7 hold "Long File Name.text" (two long-name pieces and its short entry).
  // Slot 8 gets a copy of its last piece without the first, slot 9 an empty file under the
  // same short name, so the checksum agrees with the name before.
  const std::string img = Floppy();
  const uint64_t root = 19 * 512;
  // Slot 6 holds the piece next to the short entry, with the first 13 characters of the name: Long
  // File Nam.
  const std::string piece = ReadBytes(img, root + 6 * 32, 32);
  std::string entry = ReadBytes(img, root + 7 * 32, 32);
  ASSERT_EQ(entry.substr(0, 11), "LONGFI~1TEX");
  // Clearing the cluster and size keeps the copy from sharing the cluster of the real file, which
  // an erase would then free.
  for (size_t i = 26; i < 32; ++i) entry[i] = 0;  // no cluster, no bytes
  ASSERT_TRUE(PatchFile(img, root + 8 * 32, std::vector<uint8_t>(piece.begin(), piece.end())));
  ASSERT_TRUE(PatchFile(img, root + 9 * 32, std::vector<uint8_t>(entry.begin(), entry.end())));
  // The result is left open, as the orphan may or may not count as a name. Either way the erase
  // must not reach back into slots 5 to 7, which the open by the full long name then proves.
  FileErase("A:\\Long File Nam");
  RecordFile file;
  ASSERT_EQ(FileOpen(file, "A:\\Long File Name.text", 7, AccessRead), DosOk);
  char bytes[7];
  int moved = 0;
  EXPECT_EQ(FileRead(file, bytes, 1, moved), DosOk);
  EXPECT_EQ(std::string(bytes, 7), "hello\r\n");
}

TEST_F(FatImageTest, Fat32LinksAreReadWithoutTheirTopFourBits) {
  const std::string img = BuildFat32Image(scratch.path);
  std::string content(1000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = char('a' + i % 23);
  std::ofstream(scratch.path / "two.bin", std::ios::binary) << content;
  ASSERT_EQ(RunTool("mcopy -i " + Quote(img) + " " + Quote((scratch.path / "two.bin").string()) + " ::/TWO.BIN"), 0);
  const std::string boot = ReadBytes(img, 0, 512);
  const uint32_t reserved = uint8_t(boot[0x0E]) | uint8_t(boot[0x0F]) << 8;
  const uint32_t fat_sectors = Get32At(boot, 0x24);
  // The data area follows the reserved sectors and both FATs, and the root directory of this image
  // is its first cluster.
  const uint64_t data = uint64_t(reserved + 2 * fat_sectors) * 512;
  const std::string entry = ReadBytes(img, data + 32, 32);  // the root's slot after the label
  ASSERT_EQ(entry.substr(0, 11), "TWO     BIN");
  // FAT32 splits the first cluster number: the low 16 bits are at 26, the high 16 bits at 20.
  const uint32_t first = uint32_t(uint8_t(entry[26]) | uint8_t(entry[27]) << 8 |
                                  uint8_t(entry[20]) << 16 | uint8_t(entry[21]) << 24);
  for (uint64_t fat : {uint64_t(reserved) * 512, uint64_t(reserved + fat_sectors) * 512}) {
    const uint32_t link = Get32At(ReadBytes(img, fat + 4 * first, 4), 0);
    // The file fills two neighbouring clusters, so the link must be the next number. This also
    // proves that the offsets computed above are right.
    ASSERT_EQ(link, first + 1);
    // A link of 5 becomes 0xF0000005. Taken without the mask it would be far out of range, and the
    // second half of the file could not be read.
    Put32At(img, fat + 4 * first, link | 0xF0000000);
  }
  Map('A', img);
  RecordFile file;
  ASSERT_EQ(FileOpen(file, "A:\\TWO.BIN", 1000, AccessRead), DosOk);
  std::string back(1000, '\0');
  int moved = 0;
  EXPECT_EQ(FileRead(file, back.data(), 1, moved), DosOk);
  EXPECT_EQ(back, content);
}

TEST_F(FatImageTest, FreeSpaceCountsEveryLinkFarIntoTheFatButNotTheReservedBits) {
  // Far from the files: entry 5000 ends a chain no file holds (taken), and on FAT32 entry 3000
  // is free with only its four reserved bits set.
  for (const bool fat32 : {false, true}) {
    SCOPED_TRACE(fat32 ? "FAT32" : "FAT16");
    const std::string img = fat32 ? BuildFat32Image(scratch.path) : BuildFat16Image(scratch.path);
    Map('A', img);
    const int64_t free_before = DiskFree(1);
    UnmapAllDrives();
    const std::string boot = ReadBytes(img, 0, 512);
    const uint32_t bps = uint8_t(boot[0x0B]) | uint8_t(boot[0x0C]) << 8;
    const uint32_t reserved = uint8_t(boot[0x0E]) | uint8_t(boot[0x0F]) << 8;
    const uint32_t fat_sectors = fat32 ? Get32At(boot, 0x24) : uint32_t(uint8_t(boot[0x16]) | uint8_t(boot[0x17]) << 8);
    // Both copies are patched alike. Entry 5000 starts at byte 20,000 of a FAT32 table and at byte
    // 10,000 of a FAT16 one, many sectors in.
    for (uint64_t fat : {uint64_t(reserved) * bps, uint64_t(reserved + fat_sectors) * bps}) {
      if (fat32) {
        Put32At(img, fat + 4 * 5000, 0x0FFFFFFF);
        Put32At(img, fat + 4 * 3000, 0xF0000000);
      } else {
        Put16At(img, fat + 2 * 5000, 0xFFFF);
      }
    }
    Map('A', img);
    // Exactly one cluster is gone, for entry 5000; counting the reserved bits of entry 3000 would
    // make it two. FSInfo was not patched, so the answer has to come from the FAT itself.
    EXPECT_EQ(DiskFree(1), free_before - int64_t(bps) * uint8_t(boot[0x0D]));
    UnmapAllDrives();
  }
}

TEST_F(FatImageTest, DirectoriesAreReadNoFurtherThan65536Entries) {
  // FAT16 with 2,048-byte clusters: 64 slots a cluster. SUBDIR (cluster 3) is chained on
  // through clusters 100 to 1123, every slot deleted but two files at slots 65535 and 65536.
  const std::string img = BuildFat16Image(scratch.path);
  Populate(img);
  const uint64_t fat1 = 4 * 512, fat2 = fat1 + 40 * 512, data = (4 + 2 * 40 + 32) * 512;
  auto cluster_at = [&](uint32_t c) { return data + uint64_t(c - 2) * 2048; };
  // The chain has 1,025 clusters, or 65,600 slots. Slot 65535 is the last of cluster 1122 and slot
  // 65536 the first of cluster 1123.
  std::vector<uint32_t> chain = {3};
  for (uint32_t c = 100; c < 100 + 1024; ++c) chain.push_back(c);
  for (size_t k = 0; k < chain.size(); ++k) {
    const uint16_t next = k + 1 < chain.size() ? uint16_t(chain[k + 1]) : 0xFFFF;
    Put16At(img, fat1 + 2 * chain[k], next);
    Put16At(img, fat2 + 2 * chain[k], next);
  }
  const std::string first = ReadBytes(img, cluster_at(3), 2048);
  size_t used = 0;
  while (first[used * 32] != 0) ++used;
  // A first byte of zero ends a directory, while 0xE5 only marks a deleted slot. Any zero left in
  // between would stop the listing before it came near the limit.
  std::vector<uint8_t> deleted(2048, 0xE5);
  ASSERT_TRUE(PatchFile(img, cluster_at(3) + used * 32, std::vector<uint8_t>(2048 - used * 32, 0xE5)));
  for (size_t k = 1; k < chain.size(); ++k) ASSERT_TRUE(PatchFile(img, cluster_at(chain[k]), deleted));
  auto put_file = [&](size_t slot, const char* raw11) {
    std::vector<uint8_t> e(32, 0);
    std::memcpy(e.data(), raw11, 11);
    e[11] = AttrArchive;
    const uint64_t at = slot < 64 ? cluster_at(3) + slot * 32 : cluster_at(chain[slot / 64]) + (slot % 64) * 32;
    ASSERT_TRUE(PatchFile(img, at, e));
  };
  put_file(65535, "EARLY   TXT");
  put_file(65536, "LATE    TXT");
  Map('A', img);
  const std::vector<std::string> names = Names(FindAll("A:\\SUBDIR\\*.*", AttrAnyFile));
  // Slots count from 0, so EARLY.TXT is entry number 65,536, the last one read, and LATE.TXT the
  // first one left out.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "ALONGN~1.TXT", "EARLY.TXT"}));
}

TEST_F(FatImageTest, DirectoryThatHoldsItselfIsNotEntered) {
  // SUBDIR's file entry is turned into a directory that starts where SUBDIR starts.
  const std::string img = BuildFat16Image(scratch.path);
  Populate(img);
  const uint64_t subdir = (4 + 2 * 40 + 32) * 512 + 2048;  // cluster 3
  uint64_t at = 0;
  // The short entry is searched for because its long-name pieces come before it, so its slot is
  // not fixed.
  for (uint64_t slot = 0; slot < 64 && at == 0; ++slot)
    if (ReadBytes(img, subdir + slot * 32, 11) == "ALONGN~1TXT") at = subdir + slot * 32;
  ASSERT_NE(at, 0u);
  ASSERT_TRUE(PatchFile(img, at + 11, {AttrDirectory}));
  Put16At(img, at + 26, 3);
  Map('A', img);
  int rc = 0;
  // If it were entered, this path would list SUBDIR again, and longer paths could repeat that
  // without end.
  EXPECT_TRUE(FindAll("A:\\SUBDIR\\ALONGN~1.TXT\\*.*", AttrAnyFile, &rc).empty());
  EXPECT_EQ(rc, DosPathNotFound);
}

TEST_F(FatImageTest, Fat32RootClusterOutOfRangeIsNotReady) {
  const std::string img = BuildFat32Image(scratch.path);
  // One value lies beyond the last cluster and the other, 1, below the first, which is 2. The
  // second patch is seen without mapping again because a drive that was not ready is tried afresh.
  Put32At(img, 0x2C, 0x0FFFFFF0);
  Map('A', img);
  EXPECT_EQ(DiskSize(1), -1);
  Put32At(img, 0x2C, 1);
  EXPECT_EQ(DiskSize(1), -1);
}

}  // namespace
}  // namespace lablet::testing
