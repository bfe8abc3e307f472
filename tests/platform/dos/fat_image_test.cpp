/*
 * Runs the DOS disk, label, search and file services on real FAT images and compares the outcome
 * with what mtools and fsck.fat make of the same file. A typical test builds an image in the
 * scratch folder, maps it to a drive letter, calls the services and then inspects the image from
 * outside, so that both the returned values and the bytes on disk are checked. Tests that loop
 * over kImages repeat this for two floppies, FAT16 and FAT32. Outside a DriveScope each call sees
 * the image as it is now, which lets tests patch it between calls; the last test holds a scope on
 * purpose.
 */
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>

#include "fat_image_fixture.hpp"
#include "platform/dos/dos_names.hpp"
#include "platform/dos/volume.hpp"

namespace lablet::testing {
namespace {

// Cluster size times the total cluster count, as minfo and fsck.fat report them.
int64_t ToolDiskSize(const std::string& image) {
  std::string minfo, fsck;
  RunTool("minfo -i " + Quote(image) + " ::", &minfo);
  RunTool("fsck.fat -n " + Quote(image), &fsck);
  // The sizes come from minfo and the cluster count from fsck.fat, whose summary gives used/total
  // clusters; the pattern takes the number after the slash. A floppy with 2,847 clusters of one
  // 512-byte sector gives 1,457,664.
  std::smatch sector, cluster, clusters;
  if (!std::regex_search(minfo, sector, std::regex("sector size: (\\d+) bytes")) ||
      !std::regex_search(minfo, cluster, std::regex("cluster size: (\\d+) sectors")) ||
      !std::regex_search(fsck, clusters, std::regex("\\d+/(\\d+) clusters")))
    return -1;
  return std::stoll(sector[1]) * std::stoll(cluster[1]) * std::stoll(clusters[1]);
}


TEST_F(FatImageTest, ListingMatchesMdirOnEveryFatType) {
  for (const ImageKind& kind : kImages) {
    SCOPED_TRACE(kind.name);
    const std::string img = kind.build(scratch.path);
    ASSERT_FALSE(img.empty());
    // The labelled floppy already comes with HELLO.TXT and SUBDIR, so adding them again would
    // clash.
    if (std::string(kind.name) != "floppy") Populate(img);
    Map('A', img);
    const std::vector<Found> root = FindAll("A:\\*.*", AttrAnyFile);
    // The label is left out here, since mdir does not list it among the files; it is checked on
    // its own below.
    EXPECT_EQ(Names(root, false), MdirNames(img, "::/"));
    EXPECT_EQ(Names(FindAll("A:\\SUBDIR\\*.*", AttrAnyFile)), MdirNames(img, "::/SUBDIR"));
    std::vector<std::string> labels;
    for (const Found& f : root)
      if (f.Attr & AttrVolumeId) labels.push_back(f.Name);
    // There must be exactly one label entry, or none at all on the image without a label.
    EXPECT_EQ(labels, kind.label[0] ? std::vector<std::string>{kind.label} : std::vector<std::string>{});
  }
}

TEST_F(FatImageTest, FloppyEntriesCarryTheirAttributesSizesAndTimes) {
  Floppy();
  // A small drive letter and a forward slash have to work like A:\.
  const std::vector<Found> root = FindAll("a:/*.*", AttrAnyFile);
  ASSERT_EQ(root.size(), 6u);
  // A packed DOS time has the date in its upper half: years since 1980 from bit 9, the month from
  // bit 5, then the day. This gives 0x28210000, and midnight leaves the lower half zero.
  const uint32_t y2000 = uint32_t((20 << 9 | 1 << 5 | 1) << 16);  // 1 January 2000, 0:00
  struct Want {
    // The attribute bits add up: 0x27 is archive, system, hidden and read-only together, 0x22
    // archive and hidden. Entries come in the order of their directory slots.
    const char* name;
    uint8_t attr;
    int64_t size;
  } want[] = {{"MYLABEL", 0x08, 0}, {"HELLO.TXT", 0x20, 7}, {"SUBDIR", 0x10, 0},
              {"HIDDEN.TXT", 0x22, 7}, {"IO.SYS", 0x27, 7}, {"LONGFI~1.TEX", 0x20, 7}};
  for (size_t i = 0; i < root.size(); ++i) {
    EXPECT_EQ(root[i].Name, want[i].name);
    EXPECT_EQ(root[i].Attr, want[i].attr) << want[i].name;
    EXPECT_EQ(root[i].Size, want[i].size) << want[i].name;
    if (i > 0) {
      EXPECT_EQ(root[i].Time, y2000) << want[i].name;
    }
  }
}

TEST_F(FatImageTest, LongNamesComeBesideTheEightThreeNames) {
  Floppy();
  SearchRec rec;
  std::vector<std::pair<std::string, std::string>> names;
  // The search is walked by hand because Found does not keep LongName, which stays empty for an
  // entry without long-name pieces.
  for (int rc = FindFirst("A:\\*.*", AttrAnyFile, rec); rc == DosOk; rc = FindNext(rec))
    names.emplace_back(rec.Name.Str(), rec.LongName);
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"MYLABEL", ""},
                                                                      {"HELLO.TXT", ""},
                                                                      {"SUBDIR", ""},
                                                                      {"HIDDEN.TXT", ""},
                                                                      {"IO.SYS", ""},
                                                                      {"LONGFI~1.TEX", "Long File Name.text"}}));
}

TEST_F(FatImageTest, SerialComesFromTheExtendedBootRecord) {
  // mkfs.fat --invariant writes the serial 1234-ABCD.
  for (const ImageKind& kind : kImages) {
    SCOPED_TRACE(kind.name);
    const std::string img = kind.build(scratch.path);
    ASSERT_FALSE(img.empty());
    Map('A', img);
    uint32_t serial = 0;
    ASSERT_EQ(DiskSerial(1, serial), DosOk);
    EXPECT_EQ(serial, 0x1234ABCDu);
    // Signature 28h keeps the serial alone; without either there is none.
    const uint64_t signature = kind.boot_label_offset - 5;
    ASSERT_TRUE(PatchFile(img, signature, {0x28}));
    // Reset so that the value of the first call cannot pass for an answer of the second.
    serial = 0;
    EXPECT_EQ(DiskSerial(1, serial), DosOk);
    EXPECT_EQ(serial, 0x1234ABCDu);
    ASSERT_TRUE(PatchFile(img, signature, {0x00}));
    // A disk without a serial is a different outcome from a drive that is not ready, which the end
    // of the test checks.
    EXPECT_EQ(DiskSerial(1, serial), DosNoMoreFiles);
  }
  UnmapAllDrives();
  uint32_t serial = 0;
  EXPECT_EQ(DiskSerial(1, serial), DosNotReady);
}

TEST_F(FatImageTest, AttributeMaskSelectsLikeDos) {
  Floppy();
  // Hidden files, directories and the label appear only when the mask asks for them, while plain
  // files come with every mask but the label's own.
  EXPECT_EQ(Names(FindAll("A:\\*.*", 0)), (std::vector<std::string>{"HELLO.TXT", "LONGFI~1.TEX"}));
  // The archive and read-only bits never filter: asking for them changes nothing.
  EXPECT_EQ(Names(FindAll("A:\\*.*", AttrArchive | AttrReadOnly)), (std::vector<std::string>{"HELLO.TXT", "LONGFI~1.TEX"}));
  EXPECT_EQ(Names(FindAll("A:\\*.*", AttrDirectory)), (std::vector<std::string>{"HELLO.TXT", "SUBDIR", "LONGFI~1.TEX"}));
  EXPECT_EQ(Names(FindAll("A:\\*.*", AttrHidden)),
            (std::vector<std::string>{"HELLO.TXT", "HIDDEN.TXT", "LONGFI~1.TEX"}));
  // The volume bit alone is a search for the label and brings no files.
  EXPECT_EQ(Names(FindAll("A:\\*.*", AttrVolumeId)), (std::vector<std::string>{"MYLABEL"}));
  // The label belongs to the disk, so it is found from a subdirectory as well, although its entry
  // is in the root.
  EXPECT_EQ(Names(FindAll("A:\\SUBDIR\\*.*", AttrVolumeId)), (std::vector<std::string>{"MYLABEL"}));
  int rc = 0;
  EXPECT_TRUE(FindAll("A:\\*.DOC", AttrAnyFile, &rc).empty());
  EXPECT_EQ(rc, DosNoMoreFiles);
  FindAll("A:\\NOSUCH\\*.*", AttrAnyFile, &rc);
  // A directory that does not exist is told apart from one where nothing matches.
  EXPECT_EQ(rc, DosPathNotFound);
  // None of these failed searches leaves an I/O result behind, unlike a drive that is not ready.
  EXPECT_EQ(TakeIoResult(), 0);
}

TEST_F(FatImageTest, SizeAndFreeBytesAgreeWithTheTools) {
  for (const ImageKind& kind : kImages) {
    SCOPED_TRACE(kind.name);
    const std::string img = kind.build(scratch.path);
    // Drives count from 1 for A:, so B: is 2 below.
    Map('B', img);
    EXPECT_EQ(DiskSize(2), ToolDiskSize(img));
    EXPECT_EQ(DiskFree(2), MdirFreeBytes(img));
  }
}

TEST_F(FatImageTest, LabelIsFoundAsTheToolsShowIt) {
  for (const ImageKind& kind : kImages) {
    SCOPED_TRACE(kind.name);
    const std::string img = kind.build(scratch.path);
    Map('A', img);
    std::string raw11;
    const int rc = FindDiskLabel(1, raw11);
    EXPECT_EQ(MlabelShow(img), kind.label);
    if (kind.label[0]) {
      EXPECT_EQ(rc, DosOk);
      // The raw label is the field of the directory entry, always eleven characters with blanks at
      // the end.
      EXPECT_EQ(raw11, JustifyLeft(kind.label, 11));
    } else {
      EXPECT_EQ(rc, DosNoMoreFiles);
    }
  }
}

TEST_F(FatImageTest, ReplacedLabelIsReadBackByToolsAndBootSector) {
  // One label fills all eleven places, one is short and needs padding, and one has small letters
  // and a blank inside.
  const char* labels[] = {"ABCDEFGHIJK", "WORK1", "my disk"};
  for (const ImageKind& kind : kImages) {
    for (const char* label : labels) {
      SCOPED_TRACE(std::string(kind.name) + " " + label);
      // Built anew for each label, so that every replacement starts from the label the image was
      // made with.
      const std::string img = kind.build(scratch.path);
      Map('A', img);
      ASSERT_EQ(ReplaceDiskLabel(1, label), DosOk);
      ExpectClean(img);  // fsck.fat also checks that the boot sector's copy agrees
      const std::string raw = JustifyLeft(label, 11);
      EXPECT_EQ(MlabelShow(img), StripChar('R', ' ', raw));
      EXPECT_EQ(ReadBytes(img, kind.boot_label_offset, 11), raw);
      // FAT32 keeps a second boot sector in sector 6, and its label has to follow the first one's.
      if (kind.boot_label_offset == 0x47) {
        EXPECT_EQ(ReadBytes(img, 6 * 512 + 0x47, 11), raw);  // the FAT32 backup boot sector
      }
      // Find First reports the label in its own form, which LabelFindName gives, while
      // FindDiskLabel returns the raw eleven characters.
      EXPECT_EQ(Names(FindAll("A:\\*.*", AttrVolumeId)), std::vector<std::string>{LabelFindName(raw)});
      std::string found;
      EXPECT_EQ(FindDiskLabel(1, found), DosOk);
      EXPECT_EQ(found, raw);
    }
  }
}

TEST_F(FatImageTest, ElevenBlanksRemoveTheLabel) {
  for (const ImageKind& kind : kImages) {
    SCOPED_TRACE(kind.name);
    const std::string img = kind.build(scratch.path);
    Map('A', img);
    ASSERT_EQ(ReplaceDiskLabel(1, "           "), DosOk);
    ExpectClean(img);
    EXPECT_EQ(MlabelShow(img), "");
    // NO NAME is what a boot sector conventionally holds when the root has no label entry, so the
    // two places agree.
    EXPECT_EQ(ReadBytes(img, kind.boot_label_offset, 11), "NO NAME    ");
    std::string raw11;
    EXPECT_EQ(FindDiskLabel(1, raw11), DosNoMoreFiles);
  }
}

TEST_F(FatImageTest, LabelFindDeleteCreateGiveTheFcbOutcomes) {
  const std::string img = Floppy();
  EXPECT_EQ(CreateDiskLabel(1, "SECOND"), DosAccessDenied);  // one label to a disk
  EXPECT_EQ(DeleteDiskLabel(1), DosOk);
  // The boot sector's copy must have gone with the directory entry, or fsck.fat would report that
  // they differ.
  ExpectClean(img);
  EXPECT_EQ(MlabelShow(img), "");
  EXPECT_EQ(DeleteDiskLabel(1), DosNoMoreFiles);
  EXPECT_EQ(CreateDiskLabel(1, "           "), DosOk);  // an emptied field leaves no label
  EXPECT_EQ(MlabelShow(img), "");
  EXPECT_EQ(CreateDiskLabel(1, "NEW LABEL"), DosOk);
  ExpectClean(img);
  EXPECT_EQ(MlabelShow(img), "NEW LABEL");
  // These are a wildcard, a dot, a control byte, a leading blank, a slash, and 0xE5, which as a
  // first byte would mark the entry deleted. The literals are split because a B right after the
  // escape would be read as another hex digit.
  for (const char* bad : {"A*B", "A.B", "A\x01" "B", " LEAD", "A/B", "\xE5" "BC"}) {
    EXPECT_EQ(ReplaceDiskLabel(1, bad), DosAccessDenied) << bad;
    // The label is checked before the old one is touched, so a refused replacement leaves it in
    // place.
    EXPECT_EQ(MlabelShow(img), "NEW LABEL");
  }
}

TEST_F(FatImageTest, LabelsFillAFullRootOnlyWhereThereIsRoom) {
  // A root of 16 slots, all taken by files: there is no place for a label on FAT12.
  const std::string img = BuildImage(scratch.path, "tiny.img", "-F 12 -r 16", 160);
  for (int i = 0; i < 16; ++i)
    ASSERT_EQ(RunTool("mcopy -i " + Quote(img) + " /dev/null ::/F" + std::to_string(i)), 0);
  Map('A', img);
  EXPECT_EQ(ReplaceDiskLabel(1, "FULL"), DosAccessDenied);
  // The refusal must come before the boot sector's copy is written, or the copy would name a label
  // that the root does not hold.
  ExpectClean(img);
  EXPECT_EQ(MlabelShow(img), "");
}

TEST_F(FatImageTest, ReadOnlyImageKeepsItsLabel) {
  const std::string img = Floppy();
  chmod(img.c_str(), 0444);
  // The other user has to pass through the scratch folder to reach the image at all.
  chmod(scratch.path.c_str(), 0755);
  // Root may write any file; the check runs as nobody so that the mode counts.
  const pid_t child = fork();
  if (child == 0) {
    // The group is changed first, because after setuid the process may no longer change it. Status
    // 99 tells a failed switch apart from a DOS result.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    // The result travels to the parent as the exit status. _exit leaves without running the
    // cleanup that belongs to the test process.
    _exit(ReplaceDiskLabel(1, "OTHER"));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), DosWriteProtected);
  EXPECT_EQ(MlabelShow(img), "MYLABEL");
}

TEST_F(FatImageTest, RecordFilesRoundTripOnEveryFatType) {
  for (const ImageKind& kind : kImages) {
    SCOPED_TRACE(kind.name);
    const std::string img = kind.build(scratch.path);
    Map('A', img);
    const int64_t free_before = DiskFree(1);
    std::string blocks(40 * 128, '\0');
    // The added (i / 128) % 5 and the step of 26 make neighbouring records differ, so a read from
    // the wrong record is noticed.
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = char('A' + i % 26 + (i / 128) % 5);
    RecordFile file;
    ASSERT_EQ(FileCreate(file, "A:\\SOWRK.$$$", 128), DosOk);
    int moved = 0;
    ASSERT_EQ(FileWrite(file, blocks.data(), 40, moved), DosOk);
    // Counts are in records of the size given at creation, not in bytes.
    EXPECT_EQ(moved, 40);
    EXPECT_EQ(FileRecords(file), 40);
    std::string back(5 * 128, '\0');
    // Record numbers start at 0, so this is byte 17 * 128.
    ASSERT_EQ(FileSeek(file, 17), DosOk);
    ASSERT_EQ(FileRead(file, back.data(), 5, moved), DosOk);
    EXPECT_EQ(moved, 5);
    EXPECT_EQ(back, blocks.substr(17 * 128, 5 * 128));
    // A seek past the end and a write there extend the file with zeros in between.
    ASSERT_EQ(FileSeek(file, 50), DosOk);
    ASSERT_EQ(FileWrite(file, blocks.data(), 1, moved), DosOk);
    // The single record went to number 50, so the file now counts 51, with records 40 to 49 as the
    // gap.
    EXPECT_EQ(FileRecords(file), 51);
    // The write left the position at the end, and reading there is no error: it succeeds with
    // nothing moved.
    ASSERT_EQ(FileRead(file, back.data(), 2, moved), DosOk);
    EXPECT_EQ(moved, 0);  // at the end
    EXPECT_EQ(FileClose(file), DosOk);
    ExpectClean(img);
    EXPECT_EQ(Mtype(img, "::/SOWRK.$$$"), blocks + std::string(10 * 128, '\0') + blocks.substr(0, 128));
    // Created again: emptied, its clusters given back.
    ASSERT_EQ(FileCreate(file, "a:\\sowrk.$$$", 128), DosOk);
    EXPECT_EQ(FileRecords(file), 0);
    FileClose(file);
    ExpectClean(img);
    // An empty file holds no cluster, so the free space is back to its start although the entry
    // still exists.
    EXPECT_EQ(DiskFree(1), free_before);
    EXPECT_EQ(FileErase("A:\\SOWRK.$$$"), DosOk);
    ExpectClean(img);
    EXPECT_EQ(FileErase("A:\\SOWRK.$$$"), DosFileNotFound);
    EXPECT_EQ(DiskFree(1), free_before);
  }
}

TEST_F(FatImageTest, NamesResolveByCaseLongNameAndAlias) {
  const std::string img = Floppy();
  // The same two files are reached by alias, by long name in another case, with either slash, and
  // through . and .. parts.
  for (const char* name : {"A:\\LONGFI~1.TEX", "a:/long file name.TEXT", "A:\\Long File Name.text",
                           "A:\\subdir\\inner.txt", "A:/SUBDIR/../SUBDIR/./INNER.TXT"}) {
    RecordFile file;
    ASSERT_EQ(FileOpen(file, name, 7, AccessRead), DosOk) << name;
    char bytes[7];
    int moved = 0;
    EXPECT_EQ(FileRead(file, bytes, 1, moved), DosOk);
    EXPECT_EQ(std::string(bytes, 7), "hello\r\n") << name;
  }
  RecordFile file;
  // The root has no parent, so .. there is a path that does not exist rather than the root again.
  EXPECT_EQ(FileOpen(file, "A:\\..\\HELLO.TXT", 7, AccessRead), DosPathNotFound);
  EXPECT_EQ(FileOpen(file, "A:\\NOSUCH\\HELLO.TXT", 7, AccessRead), DosPathNotFound);
  EXPECT_EQ(FileOpen(file, "A:\\NOSUCH.TXT", 7, AccessRead), DosFileNotFound);
  EXPECT_EQ(FileOpen(file, "A:\\SUBDIR", 7, AccessRead), DosAccessDenied);
  SearchRec rec;
  // A search by long name works too, but the name it reports is the alias.
  ASSERT_EQ(FindFirst("A:\\long file name.text", AttrAnyFile, rec), DosOk);
  EXPECT_EQ(rec.Name, "LONGFI~1.TEX");
}

TEST_F(FatImageTest, ConfigRecordIsSavedAndLoadedInASubdirectory) {
  const std::string img = Floppy();
  std::string record(1307, '\0');
  // The factor 7 is odd, so the bytes run through all 256 values and any that were treated
  // specially, such as an end-of-file mark, would show.
  for (size_t i = 0; i < record.size(); ++i) record[i] = char(i * 7);
  RecordFile file;
  ASSERT_EQ(FileCreate(file, "a:\\subdir\\lablet.cfg", 1307), DosOk);
  int moved = 0;
  ASSERT_EQ(FileWrite(file, record.data(), 1, moved), DosOk);
  FileClose(file);
  ExpectClean(img);
  // The name was given in small letters and fits 8.3, so it is stored in capitals.
  EXPECT_EQ(MdirNames(img, "::/SUBDIR"), (std::vector<std::string>{".", "..", "INNER.TXT", "LABLET.CFG"}));
  EXPECT_EQ(Mtype(img, "::/SUBDIR/LABLET.CFG"), record);
  std::string back(1307, '\0');
  ASSERT_EQ(FileOpen(file, "A:\\SUBDIR\\LABLET.CFG", 1307, AccessReadWrite), DosOk);
  EXPECT_EQ(FileRead(file, back.data(), 1, moved), DosOk);
  EXPECT_EQ(back, record);
  SearchRec rec;
  EXPECT_EQ(FindFirst("A:\\SUBDIR\\LABLET.CFG", AttrAnyFile, rec), DosOk);
  EXPECT_EQ(rec.Size, 1307);
}

TEST_F(FatImageTest, ReadOnlyFilesRefuseWritingAndErasing) {
  const std::string img = Floppy();
  RecordFile file;
  EXPECT_EQ(FileOpen(file, "A:\\IO.SYS", 7, AccessReadWrite), DosAccessDenied);
  EXPECT_EQ(FileOpen(file, "A:\\IO.SYS", 7, AccessWrite), DosAccessDenied);
  // Creating over an existing file would empty it, so the read-only attribute has to stop this as
  // well.
  EXPECT_EQ(FileCreate(file, "A:\\IO.SYS", 7), DosAccessDenied);
  EXPECT_EQ(FileErase("A:\\IO.SYS"), DosAccessDenied);
  EXPECT_EQ(FileErase("A:\\SUBDIR"), DosAccessDenied);
  ASSERT_EQ(FileOpen(file, "A:\\IO.SYS", 7, AccessRead), DosOk);
  int moved = 0;
  // The file opened for reading, but the mode is kept with it and refuses a write later.
  EXPECT_EQ(FileWrite(file, "x", 1, moved), DosAccessDenied);
  EXPECT_EQ(Mtype(img, "::/IO.SYS"), "hello\r\n");
}

TEST_F(FatImageTest, ErasingALongNameFreesItsNameEntriesToo) {
  const std::string img = Floppy();
  EXPECT_EQ(FileErase("A:\\Long File Name.text"), DosOk);
  ExpectClean(img);  // an orphaned long-name entry would be an error here
  EXPECT_EQ(MdirNames(img), (std::vector<std::string>{"HELLO.TXT", "SUBDIR", "HIDDEN.TXT", "IO.SYS"}));
}

TEST_F(FatImageTest, NewFilesGetUniqueAliasesAndGrowTheirDirectory) {
  const std::string img = Floppy();
  // 512-byte clusters hold 16 entries: twenty more files need two new clusters.
  std::vector<std::string> expect = {".", "..", "INNER.TXT"};
  for (int i = 1; i <= 20; ++i) {
    RecordFile file;
    // A name of 15 or 16 characters takes two long-name pieces and the short entry, so each file
    // uses three slots and the twenty use 60.
    ASSERT_EQ(FileCreate(file, "A:\\SUBDIR\\Long Name " + std::to_string(i) + ".txt", 16), DosOk);
    int moved = 0;
    ASSERT_EQ(FileWrite(file, "sixteen bytes!!\n", 1, moved), DosOk);
    // The alias has eight places before the dot including its number, so from 10 on one more
    // letter gives way: LONGNA~9, then LONGN~10.
    expect.push_back(i < 10 ? "LONGNA~" + std::to_string(i) + ".TXT" : "LONGN~" + std::to_string(i) + ".TXT");
  }
  ExpectClean(img);
  EXPECT_EQ(MdirNames(img, "::/SUBDIR"), expect);
  EXPECT_EQ(Mtype(img, "::/SUBDIR/LONGN~20.TXT"), "sixteen bytes!!\n");
}

TEST_F(FatImageTest, AFileMadeUnderALongNameIsFoundAgainByIt) {
  for (const ImageKind& kind : kImages) {
    SCOPED_TRACE(kind.name);
    const std::string img = kind.build(scratch.path);
    Map('A', img);
    ASSERT_EQ(FileReplace("A:\\My Settings File.cfg", "first", 5), DosOk);
    // The second call has to find the file by its long name. If it looked only for an alias it
    // would make a second file beside the first.
    ASSERT_EQ(FileReplace("A:\\My Settings File.cfg", "second", 6), DosOk);
    RecordFile file;
    ASSERT_EQ(FileCreate(file, "A:\\Work File.tmp", 4), DosOk);
    FileClose(file);
    ExpectClean(img);
    EXPECT_EQ(Mtype(img, "::/My Settings File.cfg"), "second");  // the tools read the long name
    ASSERT_EQ(FileOpen(file, "a:\\my settings file.CFG", 6, AccessRead), DosOk);
    char bytes[6];
    int moved = 0;
    EXPECT_EQ(FileRead(file, bytes, 1, moved), DosOk);
    EXPECT_EQ(std::string(bytes, 6), "second");
    FileClose(file);
    const std::vector<std::string> names = Names(FindAll("A:\\*.*", AttrAnyFile), false);
    // One entry with ~1 and none with ~2 proves that both calls worked on the same file.
    EXPECT_EQ(std::count(names.begin(), names.end(), "MYSETT~1.CFG"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "MYSETT~2.CFG"), 0);
    EXPECT_EQ(FileErase("A:\\Work File.tmp"), DosOk);
    ExpectClean(img);  // its long-name slots went with it
  }
}

TEST_F(FatImageTest, ReplaceSwapsTheWholeContent) {
  const std::string img = Floppy();
  const int64_t free_before = DiskFree(1);
  const std::string content(1500, 'z');
  ASSERT_EQ(FileReplace("A:\\HELLO.TXT", content.data(), content.size()), DosOk);
  ExpectClean(img);
  EXPECT_EQ(Mtype(img, "::/HELLO.TXT"), content);
  EXPECT_EQ(DiskFree(1), free_before - 2 * 512);  // three clusters now where one was
  ASSERT_EQ(FileReplace("A:\\NEW.CFG", "abc", 3), DosOk);
  ExpectClean(img);
  EXPECT_EQ(Mtype(img, "::/NEW.CFG"), "abc");
  FileFaults faults;
  // Zero lets no replacement pass, so the next one fails, and the old content must still be there.
  faults.FailReplaceAfter = 0;
  SetFileFaults(faults);
  EXPECT_EQ(FileReplace("A:\\HELLO.TXT", "x", 1), DosDiskFull);
  EXPECT_EQ(Mtype(img, "::/HELLO.TXT"), content);
  ClearFileFaults();
  // Too big for the disk: the old file stays.
  const std::string huge(size_t(DiskFree(1)) + 4096, 'h');
  // The size exceeds the free space by 4,096 bytes, more than the three clusters (1,536 bytes) of
  // the old content, so even giving those back first would not make room.
  EXPECT_EQ(FileReplace("A:\\HELLO.TXT", huge.data(), huge.size()), DosDiskFull);
  ExpectClean(img);
  EXPECT_EQ(Mtype(img, "::/HELLO.TXT"), content);
  // A new file that does not fit is not made at all, not even empty.
  EXPECT_EQ(FileReplace("A:\\NEW2.CFG", huge.data(), huge.size()), DosDiskFull);
  SearchRec rec;
  EXPECT_EQ(FindFirst("A:\\NEW2.CFG", AttrAnyFile, rec), DosNoMoreFiles);
  ExpectClean(img);
}

TEST_F(FatImageTest, AFullDiskPlacesWhatFits) {
  const std::string img = BuildImage(scratch.path, "small.img", "-F 12", 160);
  Map('A', img);
  const int64_t free_bytes = DiskFree(1);
  // Ten records more than the disk can take.
  const std::string blocks(size_t(free_bytes) + 10 * 128, 'w');
  RecordFile file;
  ASSERT_EQ(FileCreate(file, "A:\\BIG.DAT", 128), DosOk);
  int moved = 0;
  EXPECT_EQ(FileWrite(file, blocks.data(), int(blocks.size() / 128), moved), DosDiskFull);
  // Unlike FileReplace, a record write keeps the part that fits and reports it beside the error.
  // Clusters are whole multiples of 128 bytes, so no free byte is left over.
  EXPECT_EQ(moved, free_bytes / 128);
  EXPECT_EQ(DiskFree(1), 0);
  FileClose(file);
  ExpectClean(img);
  EXPECT_EQ(Mtype(img, "::/BIG.DAT").size(), size_t(free_bytes));
}

TEST_F(FatImageTest, FaultsFailOnDemand) {
  Floppy();
  FileFaults faults;
  // The number says how many calls pass before the fault: one creation succeeds and the second
  // fails, while the zeros strike at the first call.
  faults.FailCreateAfter = 1;
  faults.ShortWriteAfter = 0;
  faults.ShortReadAfter = 0;
  faults.FailOpenAfter = 0;
  SetFileFaults(faults);
  RecordFile file;
  ASSERT_EQ(FileCreate(file, "A:\\ONE.DAT", 4), DosOk);
  int moved = 0;
  EXPECT_EQ(FileWrite(file, "aaaabbbbcccc", 3, moved), DosDiskFull);
  // A short transfer moves one record less than asked for: 2 of 3 here, then 0 of 1, and 1 of 2
  // for the read below.
  EXPECT_EQ(moved, 2);
  EXPECT_EQ(FileWrite(file, "dddd", 1, moved), DosDiskFull);
  EXPECT_EQ(moved, 0);
  ASSERT_EQ(FileSeek(file, 0), DosOk);
  char back[8];
  FileRead(file, back, 2, moved);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(FileCreate(file, "A:\\TWO.DAT", 4), DosAccessDenied);
  EXPECT_EQ(FileOpen(file, "A:\\HELLO.TXT", 7, AccessRead), DosAccessDenied);
  ClearFileFaults();
  EXPECT_EQ(FileOpen(file, "A:\\HELLO.TXT", 7, AccessRead), DosOk);
}

TEST_F(FatImageTest, DrivesThatAreNotReadyFailAtOnce) {
  Map('B', (scratch.path / "missing.img").string());
  std::ofstream(scratch.path / "junk.img") << std::string(4096, 'j');
  Map('D', (scratch.path / "junk.img").string());
  // Drives 2 and 4 are mapped to a missing file and to a file that is no FAT image; the others are
  // not mapped at all.
  for (int drive : {1, 2, 4, 6, 7, 26}) {
    SCOPED_TRACE(drive);
    EXPECT_EQ(DiskSize(drive), -1);
    EXPECT_EQ(DiskFree(drive), -1);
    std::string raw11;
    EXPECT_EQ(FindDiskLabel(drive, raw11), DosNotReady);
    EXPECT_EQ(ReplaceDiskLabel(drive, "X"), DosNotReady);
  }
  SearchRec rec;
  EXPECT_EQ(FindFirst("B:\\*.*", AttrAnyFile, rec), DosNotReady);
  // Taking the I/O result also clears it, so the second call gives 0.
  EXPECT_EQ(TakeIoResult(), DosNotReady);
  EXPECT_EQ(TakeIoResult(), 0);
  RecordFile file;
  EXPECT_EQ(FileOpen(file, "D:\\LABLET.CFG", 1307, AccessReadWrite), DosNotReady);
  EXPECT_EQ(FileCreate(file, "G:\\LABLET.CFG", 1307), DosNotReady);
  // With a drive mapped, C: is no longer the current directory.
  EXPECT_EQ(DiskSize(3), -1);
  std::string error;
  EXPECT_FALSE(MapDrive('G', "/tmp", error));
  EXPECT_FALSE(error.empty());
}

TEST_F(FatImageTest, ANotReadyDriveKeepsItsReasonUntilItOpens) {
  const std::string dir = scratch.path.string();
  std::ofstream(scratch.path / "junk.img") << std::string(4096, 'j');
  std::ofstream(scratch.path / "empty.img");
  // Opening a pipe that nobody writes to can block for good, so the kind of file has to be
  // recognised first, or this test would hang.
  ASSERT_EQ(mkfifo((scratch.path / "pipe").c_str(), 0600), 0);
  Map('A', dir + "/missing.img");
  Map('B', dir + "/junk.img");
  Map('D', dir + "/empty.img");
  Map('E', dir + "/pipe");
  const std::pair<int, std::string> cases[] = {
      {1, "A: = " + dir + "/missing.img: no such file"},
      {2, "B: = " + dir + "/junk.img: not a FAT disk image"},
      {3, "C: is not mapped: use --drive C:=PATH"},
      {4, "D: = " + dir + "/empty.img: empty file"},
      {5, "E: = " + dir + "/pipe: not a folder, a disk image or a block device"},
      {6, "F: is not mapped: use --drive F:=PATH"},
  };
  for (const auto& [drive, reason] : cases) {
    // The size query makes the drive try to open, and the reason asked for next belongs to that
    // attempt.
    EXPECT_EQ(DiskSize(drive), -1);
    EXPECT_EQ(DriveNotReadyReason(drive), reason);
  }
  // Mapping the letter to a good image must drop the old reason, not only hide it behind a drive
  // that works.
  Map('A', Floppy());
  EXPECT_GT(DiskSize(1), 0);
  EXPECT_EQ(DriveNotReadyReason(1), "");
}

TEST_F(FatImageTest, FirstByteFiveAndControlBytesAreShownSafely) {
  const std::string img = Floppy();
  const uint64_t root = 19 * 512;  // after the boot sector and two 9-sector FATs
  ASSERT_EQ(ReadBytes(img, root + 32, 11), "HELLO   TXT");
  // FAT stores a name that begins with 0xE5 as 0x05, because 0xE5 itself marks a deleted entry.
  ASSERT_TRUE(PatchFile(img, root + 32, {0x05}));
  // Slot 3 is HIDDEN.TXT. An escape byte followed by [ would start a terminal command if it were
  // printed, so each control byte becomes an underscore while the [ stays.
  ASSERT_TRUE(PatchFile(img, root + 32 * 3, {'H', 0x01, 0x1B, '[', 0x07}));
  const std::vector<std::string> names = Names(FindAll("A:\\*.*", AttrAnyFile));
  EXPECT_EQ(names[1], "\xE5" "ELLO.TXT");
  EXPECT_EQ(names[3], "H__[_N.TXT");
  RecordFile file;
  // The name as shown must also lead back to the file, so the lookup uses the translated byte too.
  EXPECT_EQ(FileOpen(file, "A:\\\xE5" "ELLO.TXT", 7, AccessRead), DosOk);
}

// A command's volume keeps the directories it has read while it writes into them: after every
// kind of write, what it lists is what the image opened afresh lists.
TEST_F(FatImageTest, DirectoriesKeptAcrossWritesListAsTheImageOpenedAfresh) {
  for (const ImageKind& kind : kImages) {
    SCOPED_TRACE(kind.name);
    const std::string img = kind.build(scratch.path);
    ASSERT_EQ(RunTool("mmd -i " + Quote(img) + " ::/KEPT"), 0);
    Map('A', img);
    // The scope has to begin before the volume is fetched: only then do the services below write
    // through the same volume that kept refers to.
    DriveScope command;
    std::shared_ptr<Volume> kept;
    ASSERT_EQ(OpenDriveVolume(1, kept), DosOk);
    auto expect_same = [&](const char* step) {
      SCOPED_TRACE(step);
      std::shared_ptr<Volume> fresh;
      std::string why;
      // A second volume is opened from the file at each step, so this also needs every write to
      // have reached the image by the time the service returns.
      ASSERT_EQ(OpenFatVolume(img, fresh, why), DosOk) << why;
      for (const char* dir : {"", "KEPT"}) {
        std::vector<VolumeEntry> a, b;
        ASSERT_EQ(kept->List(SplitParts(dir), a), DosOk);
        ASSERT_EQ(fresh->List(SplitParts(dir), b), DosOk);
        // Sizes are asserted first, since the loop below indexes both lists together, and so the
        // order of the entries is compared as well.
        ASSERT_EQ(a.size(), b.size()) << dir;
        for (size_t i = 0; i < a.size(); ++i) {
          EXPECT_EQ(a[i].Name, b[i].Name);
          EXPECT_EQ(a[i].Short, b[i].Short);
          EXPECT_EQ(a[i].Attr, b[i].Attr);
          EXPECT_EQ(a[i].Size, b[i].Size);
          EXPECT_EQ(a[i].Time, b[i].Time);
        }
      }
    };
    expect_same("as opened");
    ASSERT_EQ(FileReplace("A:\\KEPT\\A Long Name Of Its Own.txt", "one", 3), DosOk);
    expect_same("a new file with a long name");
    // The other spelling names the same file, so the kept directory must change its entry and not
    // gain one.
    ASSERT_EQ(FileReplace("A:\\KEPT\\a long name of its own.TXT", "second", 6), DosOk);
    expect_same("the same file replaced");
    // Each name needs a long-name piece and a short entry, so 40 files take 80 slots. That
    // outgrows even a cluster of 64 slots, and the kept directory has to follow its new clusters.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(FileReplace("A:\\KEPT\\Many " + std::to_string(i) + ".dat", "m", 1), DosOk);
    expect_same("a folder grown by many files");
    ASSERT_EQ(FileErase("A:\\KEPT\\Many 3.dat"), DosOk);
    ASSERT_EQ(FileErase("A:\\KEPT\\A Long Name Of Its Own.txt"), DosOk);
    expect_same("files erased");
    RecordFile file;
    // The erasures freed slots in the middle of the folder, and a kept directory that still saw
    // them as taken would place this file elsewhere or list old names.
    ASSERT_EQ(FileCreate(file, "A:\\KEPT\\SHORT.TXT", 1), DosOk);
    int moved = 0;
    ASSERT_EQ(FileWrite(file, "abcdef", 6, moved), DosOk);
    FileClose(file);
    ASSERT_EQ(FileCreate(file, "A:\\New In The Root.text", 1), DosOk);
    FileClose(file);
    expect_same("files made in the slots erased and in the root");
    // The label is an entry in the root, so writing and removing it must show in the kept root as
    // well.
    ASSERT_EQ(ReplaceDiskLabel(1, "KEPTLABEL  "), DosOk);
    expect_same("the label written");
    ASSERT_EQ(ReplaceDiskLabel(1, "           "), DosOk);
    expect_same("the label removed");
    ExpectClean(img);
  }
}

}  // namespace
}  // namespace lablet::testing
