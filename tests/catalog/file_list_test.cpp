/*
 * Checks the directory walk that builds the file list: which entries it stores, in what order, and
 * what happens at its limits. After ResetCatalog has mapped an image or host folder as A:, a test
 * runs WalkDirectories and reads the list from ListHead, the count in DiskInfo and the directory
 * table through DirTablePath. Except where ResortFileList is called, the list is in walk order:
 * one group per directory, in the order searched, with sizes falling inside a group. Expected
 * results are written out or worked out from FindFirst and FindNext.
 */
#include "catalog/file_list.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "catalog/disk_info.hpp"
#include "catalog_fixtures.hpp"
#include "ordering/resort.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/heap.hpp"
#include "platform/runtime/fatal.hpp"
#include "support/test_env.hpp"

namespace lablet::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class WalkTest : public ScreenTest {
 protected:
  void TearDown() override {
    if (ListHead != nullptr) FreeFileList();
    // The heap limit and the fatal handler are global. Clearing them here covers a test that ended
    // before it could do so itself.
    FailHeapAfter(-1);
    SetFatalHandler(nullptr);
    UnmapAllDrives();
    ScreenTest::TearDown();
  }

  int Walk(bool include_subs) {
    // Starts at a value other than 0, so a walk that never stored its result could not pass for a
    // successful one.
    int result = -1;
    WalkDirectories("A:\\*.*", include_subs, result);
    return result;
  }
};

// Gives the first match in list order, or nullptr. Names may repeat across directories, so for a
// repeated name this is the entry of the directory searched earliest.
const FileEntry* Find(std::string_view name) {
  for (const FileEntry* e = ListHead; e != nullptr; e = e->Next) {
    if (e->Name == name) return e;
  }
  return nullptr;
}

TEST_F(WalkTest, EachDirectoryGroupFallsBySizeAndEqualSizesKeepTheirDosOrder) {
  const fs::path img = MakeFloppy(scratch, "sizes.img", "SIZES");
  PutFile(img, "::/A.TXT", 100);
  PutFile(img, "::/B.TXT", 300);
  PutFile(img, "::/C.TXT", 300);
  PutFile(img, "::/D.TXT", 50);
  MakeDir(img, "::/SUB");
  PutFile(img, "::/SUB/E.TXT", 10);
  PutFile(img, "::/SUB/F.TXT", 999);
  ResetCatalog(img);

  // In the root, B.TXT (300) goes ahead of A.TXT (100), C.TXT (300) goes behind its equal B.TXT,
  // and D.TXT (50) follows A.TXT.
  EXPECT_EQ(Walk(true), 0);
  // The root's label is an entry of size 0 until the re-sort drops it; the subdirectory's
  // entries follow the root's whatever their sizes.
  EXPECT_THAT(ListedNamesAndSizes(), ElementsAre("B.TXT:300", "C.TXT:300", "A.TXT:100", "D.TXT:50",
                                                 "SIZES:0", "F.TXT:999", "E.TXT:10"));
  EXPECT_EQ(DiskInfo.FileCount, 7);
  EXPECT_EQ(int(Find("SIZES")->Attr), AttrVolumeId);
  // DirRow numbers the searched directories from 1: the root is 1 and SUB is 2.
  EXPECT_EQ(Find("A.TXT")->DirRow, 1);
  EXPECT_EQ(Find("E.TXT")->DirRow, 2);
  EXPECT_EQ(int(Find("E.TXT")->ReservedWord2), 0xFFFF);
  // ListCursor follows the order of storing, not of the list: E.TXT was found first, and the
  // larger F.TXT then went in ahead of it.
  EXPECT_EQ(ListCursor, Find("F.TXT"));  // the entry stored last
}

TEST_F(WalkTest, EveryEntryHoldsWhatDosFoundAndTheFixedFieldValues) {
  const fs::path img = MakeFloppy(scratch, "fields.img", "FIELDS");
  PutFile(img, "::/ROOT.TXT", 5);
  MakeDir(img, "::/SUB");
  PutFile(img, "::/SUB/INNER.TXT", 7);
  SetAttr(img, "+h", "::/SUB/INNER.TXT");
  ResetCatalog(img);
  EXPECT_EQ(Walk(true), 0);
  ASSERT_EQ(DiskInfo.FileCount, 3);

  // Keyed by name alone, which works because no listed name occurs in both directories. SUB and
  // the dot entries get in too, but they are not looked up, as the list does not hold them.
  std::map<std::string, SearchRec> found;  // what each directory's search returns
  for (const char* dir : {"A:\\*.*", "A:\\SUB\\*.*"}) {
    SearchRec rec;
    for (int err = FindFirst(dir, AttrAnyFile, rec); err == 0; err = FindNext(rec)) {
      found[rec.Name.Str()] = rec;
    }
  }
  for (const FileEntry* e = ListHead; e != nullptr; e = e->Next) {
    SCOPED_TRACE(e->Name.Str());
    ASSERT_EQ(found.count(e->Name.Str()), 1u);
    const SearchRec& rec = found[e->Name.Str()];
    // The comparison macros take their arguments by reference, and a field of a packed record may
    // lie at an address that does not suit its type.
    const int32_t size = e->Size;
    const uint32_t time = e->Time;
    EXPECT_EQ(size, rec.Size);
    EXPECT_EQ(time, rec.Time);
    EXPECT_EQ(int(e->Attr), int(rec.Attr));
    EXPECT_EQ(e->ReservedText.Size(), 0);
    EXPECT_EQ(int(e->ReservedWord1), 0);
    EXPECT_EQ(int(e->ReservedByte1), 0);
    EXPECT_EQ(int(e->ReservedByte2), 0);
    EXPECT_EQ(int(e->ReservedWord2), 0xFFFF);
    EXPECT_EQ(int(e->ReservedWord3), 0xFFFF);
  }
  EXPECT_EQ(int(Find("INNER.TXT")->DirRow), 2);
  const uint32_t root_time = Find("ROOT.TXT")->Time;  // packed: copied before it is compared
  EXPECT_NE(root_time, 0u);
}

TEST_F(WalkTest, LongNamesAreKeptBesideTheListByDirectoryAndOutlastTheResort) {
  const fs::path img = MakeFloppy(scratch, "long.img", "LONG");
  PutFile(img, "::/Read Me First.txt", 5);
  PutFile(img, "::/PLAIN.TXT", 3);
  MakeDir(img, "::/SUB");
  PutFile(img, "::/SUB/Read Me Later.txt", 7);  // the same alias in another directory
  ResetCatalog(img);
  ASSERT_EQ(Walk(true), 0);
  ResortFileList();
  std::vector<std::string> names;
  for (const FileEntry* e = ListHead; e != nullptr; e = e->Next)
    names.push_back(DirTablePath(e->DirRow) + e->Name.Str() + "=" + EntryLongName(*e));
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("A:\\PLAIN.TXT=", "A:\\README~1.TXT=Read Me First.txt",
                                 "A:\\SUB\\README~1.TXT=Read Me Later.txt"));
  FreeFileList();
  // This entry has the name and row that led to a long name a moment ago. It must find none now,
  // since freeing the list drops the long names with it.
  FileEntry alone{};
  alone.Name = "README~1.TXT";
  alone.DirRow = 1;
  EXPECT_EQ(EntryLongName(alone), "");
}

TEST_F(WalkTest, TheStartSpecGivesTheFirstDirectoryAndTheMaskOfEveryRow) {
  const fs::path img = MakeFloppy(scratch, "masks.img", "");
  PutFile(img, "::/ROOT.TXT", 1);
  MakeDir(img, "::/SUB");
  PutFile(img, "::/SUB/A.TXT", 20);
  PutFile(img, "::/SUB/B.DOC", 30);
  MakeDir(img, "::/SUB/INNER");
  PutFile(img, "::/SUB/INNER/C.TXT", 5);
  PutFile(img, "::/SUB/INNER/D.DOC", 6);

  struct Case {
    const char* filespec;
    std::vector<std::string> names;
    std::vector<std::string> rows;
  };
  // ROOT.TXT appears in neither case, as the walk starts below it. In the first case SUB gives 30
  // before 20, then INNER gives 6 before 5.
  const Case cases[] = {
      {"A:\\SUB\\*.*", {"B.DOC", "A.TXT", "D.DOC", "C.TXT"}, {"A:\\SUB\\", "A:\\SUB\\INNER\\"}},
      // The mask applies to directories too, so INNER is never found to be walked.
      {"A:\\SUB\\*.TXT", {"A.TXT"}, {"A:\\SUB\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filespec);
    ResetCatalog(img);
    int result = -1;
    WalkDirectories(c.filespec, true, result);
    EXPECT_EQ(result, 0);
    EXPECT_THAT(ListedNames(), ElementsAreArray(c.names));
    std::vector<std::string> rows;
    // Rows count from 1, and the first empty path marks the end of the table.
    for (int row = 1; !DirTablePath(row).empty(); ++row) rows.push_back(DirTablePath(row));
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(WalkTest, DotsAndPlainDirectoriesAreNeverListed) {
  const fs::path img = MakeFloppy(scratch, "dirs.img", "");
  PutFile(img, "::/ROOT.TXT", 5);
  MakeDir(img, "::/SUB");
  PutFile(img, "::/SUB/INNER.TXT", 7);
  MakeDir(img, "::/SUB/DEEPER");
  PutFile(img, "::/SUB/DEEPER/LAST.TXT", 9);

  struct Case {
    bool include_subs;
    std::vector<std::string> names;
  };
  // The sizes grow with the depth (5, 7, 9), so a list sorted by size across directories would
  // come out reversed and fail.
  for (const Case& c :
       {Case{false, {"ROOT.TXT"}}, Case{true, {"ROOT.TXT", "INNER.TXT", "LAST.TXT"}}}) {
    SCOPED_TRACE(c.include_subs ? "with subdirectories" : "start directory only");
    ResetCatalog(img);
    EXPECT_EQ(Walk(c.include_subs), 0);
    EXPECT_THAT(ListedNames(), ElementsAreArray(c.names));
    EXPECT_EQ(DiskInfo.FileCount, int(c.names.size()));
    FreeFileList();
  }
}

TEST_F(WalkTest, HiddenOrArchivedDirectoriesAreListedButNeverWalked) {
  const fs::path img = MakeFloppy(scratch, "attrs.img", "");
  for (const char* dir : {"HID", "ARC", "PLAIN", "PLAIN2"}) {
    MakeDir(img, std::string("::/") + dir);
    PutFile(img, std::string("::/") + dir + "/INNER.TXT", 3);
  }
  // A directory is walked when its attribute is the directory bit and nothing else. With another
  // bit set, HID and ARC are stored like files of size 0, and their INNER.TXT stays unseen; the
  // two listed come from PLAIN and PLAIN2.
  SetAttr(img, "+h", "::/HID");
  SetAttr(img, "+a", "::/ARC");
  PutFile(img, "::/HIDDEN.TXT", 20);
  SetAttr(img, "+h", "::/HIDDEN.TXT");
  PutFile(img, "::/IO.SYS", 40);
  SetAttr(img, "+s +h +r", "::/IO.SYS");
  ResetCatalog(img);

  EXPECT_EQ(Walk(true), 0);
  // A name found in two walked directories is listed twice: the list holds names only.
  EXPECT_THAT(ListedNamesAndSizes(), ElementsAre("IO.SYS:40", "HIDDEN.TXT:20", "HID:0", "ARC:0",
                                                 "INNER.TXT:3", "INNER.TXT:3"));
  EXPECT_EQ(int(Find("HID")->Attr), AttrDirectory | AttrHidden);
  EXPECT_EQ(int(Find("ARC")->Attr), AttrDirectory | AttrArchive);
  EXPECT_EQ(Find("IO.SYS")->Attr & (AttrSystem | AttrHidden), AttrSystem | AttrHidden);
}

TEST_F(WalkTest, AnEmptyRootWithoutLabelGivesAnEmptyList) {
  ResetCatalog(MakeFloppy(scratch, "empty.img", ""));
  // A leftover count, which the walk must set to 0 even though it stores nothing.
  DiskInfo.FileCount = 12;
  EXPECT_EQ(Walk(true), 0);
  EXPECT_EQ(ListHead, nullptr);
  EXPECT_EQ(DiskInfo.FileCount, 0);
}

TEST_F(WalkTest, TheResultIsThatOfTheLastDirectorySearched) {
  struct Case {
    const char* broken;
    bool fails;
    std::vector<std::string> names;
  };
  for (const Case& c :
       {Case{"AAA        ", false, {"INB.TXT"}}, Case{"BBB        ", true, {"INA.TXT"}}}) {
    SCOPED_TRACE(c.broken);
    const fs::path img = MakeFloppy(scratch, "broken.img", "");
    MakeDir(img, "::/AAA");
    PutFile(img, "::/AAA/INA.TXT", 1);
    MakeDir(img, "::/BBB");
    PutFile(img, "::/BBB/INB.TXT", 2);
    BreakRootEntryCluster(img, c.broken);
    ResetCatalog(img);
    // The root is searched first, then AAA, then BBB, and a failure does not stop the walk. With
    // AAA broken, the later success of BBB replaces the error and the result is 0; with BBB
    // broken, its error is the last word, though INA.TXT is listed all the same.
    const int result = Walk(true);
    if (c.fails) {
      EXPECT_NE(result, 0);
    } else {
      EXPECT_EQ(result, 0);
    }
    EXPECT_THAT(ListedNames(), ElementsAreArray(c.names));
    if (ListHead != nullptr) FreeFileList();
  }
}

TEST_F(WalkTest, ADirectoryWithALongPathIsSearchedWhole) {
  const fs::path root = scratch / "tree";
  fs::path deep = root;
  for (int level = 1; level <= 8; ++level) deep /= "DEEPDIR" + std::to_string(level);
  HostFile(deep / "BOTTOM.TXT", 12);  // A:\DEEPDIR1\...\DEEPDIR8\ is 75 characters
  ResetCatalog(root);

  EXPECT_EQ(Walk(true), 0);
  ASSERT_THAT(ListedNames(), ElementsAre("BOTTOM.TXT"));
  // The root is row 1 and each level adds one row, so the folder holding BOTTOM.TXT is row 9.
  EXPECT_EQ(ListHead->DirRow, 9);
}

TEST_F(WalkTest, SubdirectoriesPastTheTableAreLeftUnwalked) {
  const fs::path root = scratch / "many";
  // Each F.TXT has its folder's number as its size, which lets the last check recognise D000 as
  // the first subdirectory walked.
  for (int i = 0; i < 130; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "D%03d", i);
    HostFile(root / name / "F.TXT", i);
  }
  ResetCatalog(root);

  EXPECT_EQ(Walk(true), 0);
  // The start directory and 125 subdirectories: D000 to D124, in the order they were found.
  EXPECT_EQ(DiskInfo.FileCount, 125);
  std::vector<int> rows;
  for (const FileEntry* e = ListHead; e != nullptr; e = e->Next) rows.push_back(e->DirRow);
  // Row 1, the root, holds no files of its own, so the entries run from row 2 to row 126: 125
  // folders with one file each.
  EXPECT_EQ(rows.front(), 2);
  EXPECT_EQ(rows.back(), 126);
  EXPECT_EQ(int(Find("F.TXT")->Size), 0);
}

// The order by the plain rule: every insertion scans from the head of the list.
struct RefEntry {
  std::string name;
  int32_t size;
  int row;
};

// Skips to the first entry of the same row, then past those of equal or larger size, and inserts
// before a smaller one or before another row. With 300 and 100 in the row, a new 200 goes between
// them and a new 100 goes last. An entry whose row is not in the list yet goes to the end.
void InsertByScan(std::vector<RefEntry>& list, const RefEntry& e) {
  auto it =
      std::find_if(list.begin(), list.end(), [&](const RefEntry& x) { return x.row == e.row; });
  for (; it != list.end(); ++it) {
    if (e.size > it->size || it->row != e.row) break;
  }
  list.insert(it, e);
}

TEST_F(WalkTest, TheOrderIsThatOfAScanFromTheHeadForEveryEntry) {
  const fs::path root = scratch / "random";
  // For a given seed this generator yields the same numbers everywhere, so a failing tree can be
  // built again.
  std::mt19937 rng(1991);
  const int32_t sizes[] = {0, 1, 7, 100, 100, 4096, 65536};
  const std::vector<fs::path> dirs = {root,           root / "ALPHA",
                                      root / "BETA",  root / "ALPHA" / "INNER",
                                      root / "GAMMA", root / "BETA" / "X"};
  int n = 0;
  for (const fs::path& dir : dirs) {
    for (int k = 0; k < 300; ++k) {
      // About two files in three take a size from the short table, which gives each folder many
      // equal sizes and so tests the order among equals.
      const int32_t size = (rng() % 3 == 0) ? int32_t(rng() % 5000) : sizes[rng() % 7];
      HostFile(dir / ("F" + std::to_string(n++) + ".DAT"), size);
    }
  }
  // A folder of more sizes than a small group holds, some of them twice.
  for (int k = 0; k < 1500; ++k) HostFile(root / "MANY" / ("F" + std::to_string(n++) + ".DAT"), int32_t(rng() % 3000));
  ResetCatalog(root);

  // What DOS returns, directory by directory, breadth-first.
  std::vector<RefEntry> expected;
  // The queue stands in for the walk's directory table: the directory at index 0 is row 1. It is
  // read by index because the loop appends to it, which may move its elements.
  std::vector<std::string> queue = {"A:\\"};
  for (size_t row = 0; row < queue.size(); ++row) {
    SearchRec rec;
    for (int err = FindFirst(queue[row] + "*.*", AttrAnyFile, rec); err == 0; err = FindNext(rec)) {
      if (rec.Name.At(0) == '.') continue;
      // The comparison is for equality, not a bit test, the same rule by which the walk picks
      // directories to search.
      if (rec.Attr == AttrDirectory) {
        queue.push_back(queue[row] + rec.Name.Str() + "\\");
      } else {
        InsertByScan(expected, {rec.Name.Str(), int32_t(rec.Size), int(row) + 1});
      }
    }
  }
  // The six folders of dirs and MANY. Without this check, a search that missed a folder could
  // shorten both lists alike and still compare equal.
  ASSERT_EQ(queue.size(), dirs.size() + 1);

  EXPECT_EQ(Walk(true), 0);
  std::vector<std::string> want, got;
  for (const RefEntry& e : expected)
    want.push_back(e.name + ":" + std::to_string(e.size) + "@" + std::to_string(e.row));
  for (const FileEntry* e = ListHead; e != nullptr; e = e->Next) {
    got.push_back(e->Name.Str() + ":" + std::to_string(e->Size) + "@" + std::to_string(e->DirRow));
  }
  EXPECT_EQ(got, want);
  // 6 * 300 files and the 1500 of MANY make 3300.
  EXPECT_EQ(DiskInfo.FileCount, n);
}

TEST_F(WalkTest, EveryBlockIsReleasedByTheNextWalkAndByFreeFileList) {
  const fs::path img = MakeFloppy(scratch, "blocks.img", "BLOCKS");
  PutFile(img, "::/ONE.TXT", 1);
  PutFile(img, "::/TWO.TXT", 2);
  ResetCatalog(img);
  // Taken after ResetCatalog, so blocks already in use do not disturb the differences below.
  const int64_t before = HeapBlocksInUse();

  Walk(false);
  // One block per entry: the label, ONE.TXT and TWO.TXT. The same figure after the second walk
  // shows that the first list was released and not just forgotten.
  EXPECT_EQ(HeapBlocksInUse(), before + 3);
  Walk(false);
  EXPECT_EQ(HeapBlocksInUse(), before + 3);
  FreeFileList();
  EXPECT_EQ(HeapBlocksInUse(), before);
  EXPECT_EQ(ListHead, nullptr);
  EXPECT_EQ(ListCursor, nullptr);
}

// Carries the fatal handler's arguments from deep inside the walk to the test's catch.
struct StopSeen {
  std::string message;
  int exit_code;
};

// The handler must not return, so it throws: that leaves the walk and lets the test go on, where
// the normal stop would end the process.
[[noreturn]] void ThrowStop(std::string_view message, int exit_code) {
  throw StopSeen{std::string(message), exit_code};
}

TEST_F(WalkTest, RunningOutOfHeapStopsTheProgramWithAFailure) {
  const fs::path img = MakeFloppy(scratch, "heap.img", "");
  for (const char* name : {"::/A.TXT", "::/B.TXT", "::/C.TXT"}) PutFile(img, name, 10);
  ResetCatalog(img);
  SetFatalHandler(ThrowStop);
  // Two allocations succeed, for A.TXT and B.TXT, and the one for C.TXT fails.
  FailHeapAfter(2);
  try {
    Walk(false);
    ADD_FAILURE() << "the walk went on without memory";
  } catch (const StopSeen& stop) {
    EXPECT_EQ(stop.message, "\nERROR - out of Heap memory.\nExecution terminated.\n");
    EXPECT_EQ(stop.exit_code, 1);
  }
  EXPECT_EQ(DiskInfo.FileCount, 2);  // the list built so far stays
  FailHeapAfter(-1);
  // The throwing handler has to be gone before the next line, which expects OutOfHeapStop to end
  // its process with code 1. EXPECT_EXIT runs that call in a child process, so the test itself
  // survives.
  SetFatalHandler(nullptr);
  EXPECT_EXIT(OutOfHeapStop(), ::testing::ExitedWithCode(1), "");
}

TEST_F(WalkTest, AFileAbove2GiBKeepsItsPlaceAmongTheLargest) {
  const fs::path root = scratch / "big";
  HostFile(root / "SMALL.DAT", 10);
  // 3 GiB is 3221225472, above the int32_t limit of 2147483647. The stored size stops at that
  // limit; a wrapped one would be -1073741824 and put the file last.
  HostFile(root / "BIG.DAT", int64_t(3) << 30);
  HostFile(root / "MID.DAT", 2000000000);
  ResetCatalog(root);
  EXPECT_EQ(Walk(false), 0);
  EXPECT_THAT(ListedNamesAndSizes(),
              ElementsAre("BIG.DAT:" + std::to_string(std::numeric_limits<int32_t>::max()),
                          "MID.DAT:2000000000", "SMALL.DAT:10"));
}

TEST_F(WalkTest, TheListStopsAtTheLargestCountItCanHold) {
  const fs::path root = scratch / "crowd";
  for (int d = 0; d < 4; ++d) {
    const fs::path dir = root / ("DIR" + std::to_string(d));
    fs::create_directories(dir);
    // Four folders of 8200 make 32800 files, 33 more than the list takes. The first three hold
    // 24600, so the limit is met in the fourth, after 8167 of its files.
    for (int k = 0; k < 8200; ++k) {
      const std::string name = (dir / ("F" + std::to_string(k))).string();
      const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  }
  ResetCatalog(root);
  // Reaching the limit is not reported as an error: the result is still 0.
  EXPECT_EQ(Walk(true), 0);
  EXPECT_EQ(DiskInfo.FileCount, 32767);
  // The entries are counted by following the chain too, so the count and the list must stop at the
  // same place.
  EXPECT_EQ(ListedNames().size(), 32767u);
}

}  // namespace
}  // namespace lablet::testing
