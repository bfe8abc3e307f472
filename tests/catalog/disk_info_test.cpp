/*
 * Checks ReadDisk against FAT images and host folders: the label, the space figures, the list, and
 * the behaviour while a drive is not ready. ReadDisk waits for a key when the drive fails, so such
 * a test first installs an OnDry callback, which looks at the screen, may repair the disk, and
 * returns the key. The statvfs defined here lets a test fail the space query of a host folder from
 * a chosen call on. Each test of ReadDisk maps its disk through ResetCatalog first, because the
 * catalog, the settings and the drive map are globals shared by the tests.
 */
#include "catalog/disk_info.hpp"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>

#include "catalog/file_list.hpp"
#include "catalog_fixtures.hpp"
#include "platform/dos/dos.hpp"
#include "platform/runtime/notice.hpp"
#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"
#include "shell/settings.hpp"
#include "support/fat_fixtures.hpp"
#include "support/test_env.hpp"

// The space query of a host drive, failed on demand: from the given call on, until cleared, as a
// drive taken away between two queries would fail.
namespace {
// -1 passes each call to the real function, 0 fails it, and a larger n lets n more calls through.
std::atomic<int> SpaceCallsBeforeFailing{-1};
}

// A definition in the program itself is found before the C library's, so calls from the code under
// test arrive here as well. RTLD_NEXT asks for the next definition in the search order, which is
// the real one; a plain lookup by name could return this function and recurse.
extern "C" int statvfs(const char* path, struct statvfs* buf) noexcept {
  using Real = int (*)(const char*, struct statvfs*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "statvfs"));
  int left = SpaceCallsBeforeFailing.load();
  if (left == 0) return -1;
  // The count stops at 0 and stays there: set to 1, the first call succeeds and the second and
  // later ones fail until the test stores -1.
  if (left > 0) SpaceCallsBeforeFailing = left - 1;
  return real(path, buf);
}

namespace lablet::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class ReadTest : public ScreenTest {
 protected:
  void TearDown() override {
    // The list and the drive map would outlive the test, so they are released here even when an
    // assertion ended it early.
    if (ListHead != nullptr) FreeFileList();
    UnmapAllDrives();
    ScreenTest::TearDown();
  }

  // Answers the next window that waits for a key: checks what it says, lets the test change the
  // disk, and presses key.
  void AnswerWindow(int text_row, int key, std::function<void()> meanwhile = nullptr) {
    // The callback runs later, inside ReadDisk, when this function has already returned; its
    // arguments are therefore captured by value.
    keys().OnDry([this, text_row, key, meanwhile]() -> int {
      // A second window means the key did not have the expected effect. Throwing gets out of
      // ReadDisk, which could otherwise ask for a key without end.
      if (windows_seen > 0) {
        ADD_FAILURE() << "the window came back";
        throw KeysRanDry{};
      }
      EXPECT_EQ(At(18, text_row, 43), "My circuits tell me the drive is not ready.");
      EXPECT_EQ(AttrAt(18, text_row), 0x4F);
      ++windows_seen;
      // The disk changes before the key is handed back, so a retry caused by that key already
      // meets the new state.
      if (meanwhile) meanwhile();
      return key;
    });
  }

  // Tests compare this with 1 after the read; without that, a ReadDisk that never opened the
  // window would skip the checks in the callback unnoticed.
  int windows_seen = 0;
};

TEST_F(ReadTest, VolumeIdIsTheLabelWithoutItsDot) {
  struct Case {
    const char* label;  // empty: none
    uint8_t convert_under_bar;
    const char* shown;
  };
  const Case cases[] = {
      {"ABCDEFGHIJK", 1, "ABCDEFGHIJK"},  // found as ABCDEFGH.IJK
      {"MY_DISK_1", 1, "MY DISK 1"},
      {"MY_DISK_1", 0, "MY_DISK_1"},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path img = MakeFloppy(scratch, "label.img", c.label);
    PutFile(img, "::/FILE.TXT", 10);
    ResetCatalog(img);
    // Set after ResetCatalog, which takes the default settings and would overwrite it.
    Settings.ConvertUnderBar = c.convert_under_bar;
    // With a leftover value in place, the case without a label shows that ReadDisk empties the
    // field and does not merely leave it alone.
    DiskInfo.VolumeId = "STALE";
    ReadDisk();
    EXPECT_EQ(DiskInfo.VolumeId.Str(), c.shown);
    EXPECT_GT(DiskInfo.FileCount, 0);
  }
}

TEST_F(ReadTest, SizeAndFreeBytesAreThoseOfTheDisk) {
  const fs::path img = MakeFloppy(scratch, "space.img", "SPACE");
  PutFile(img, "::/BIG.DAT", 100000);
  ResetCatalog(img);
  ReadDisk();

  EXPECT_EQ(DiskInfo.DiskFree, MdirFreeBytes(img.string()));
  // Of the 2880 sectors, 1 boot sector, 18 FAT sectors and 14 root directory sectors are not data.
  // That leaves 2847 clusters of one sector, 1457664 bytes.
  EXPECT_EQ(DiskInfo.DiskSize, 2847 * 512);  // the clusters of a 1.44 MB floppy
}

TEST_F(ReadTest, EscAtTheSizeQueryKeepsThePreviousRead) {
  const fs::path img = MakeFloppy(scratch, "first.img", "FIRST");
  PutFile(img, "::/ONE.TXT", 1);
  PutFile(img, "::/TWO.TXT", 2);
  ResetCatalog(img);
  ReadDisk();
  DiskInfo.DiskTitle = "TITLE";
  const DiskInfoRecord before = DiskInfo;
  const std::vector<std::string> names = ListedNames();
  // The address is kept along with the names, since a list that was freed and built again could
  // show the same names.
  const FileEntry* head = ListHead;

  fs::remove(img);  // no disk in the drive
  AnswerWindow(11, KeyEsc);
  ReadDisk();

  EXPECT_EQ(windows_seen, 1);
  EXPECT_EQ(DiskInfo.DiskSize, before.DiskSize);
  EXPECT_EQ(DiskInfo.DiskFree, before.DiskFree);
  EXPECT_EQ(DiskInfo.VolumeId, before.VolumeId);
  EXPECT_EQ(DiskInfo.DiskTitle, "TITLE");
  EXPECT_EQ(DiskInfo.FileCount, before.FileCount);
  EXPECT_EQ(DiskInfo.ListedCount, before.ListedCount);
  EXPECT_EQ(ListHead, head);
  EXPECT_EQ(ListedNames(), names);
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(ReadTest, AnyOtherKeyAtTheSizeQueryTriesAgain) {
  const fs::path spare = MakeFloppy(scratch, "spare.img", "LATE");
  const fs::path drive = scratch / "drive.img";
  // MapDrive has to accept a path with no file behind it, and the file copied there while the
  // window waits has to be found on the next try.
  ResetCatalog(drive);  // nothing there yet
  AnswerWindow(11, KeyEnter, [&] { fs::copy_file(spare, drive); });
  ReadDisk();
  EXPECT_EQ(windows_seen, 1);
  EXPECT_EQ(DiskInfo.VolumeId, "LATE");
  EXPECT_EQ(DiskInfo.DiskSize, 2847 * 512);
}

TEST_F(ReadTest, ADriveThatGoesUnreadyAfterTheSizeQueryKeepsShowingTheNotice) {
  // A host folder is used because its space query goes through statvfs, which this test can make
  // fail.
  const fs::path root = scratch / "host";
  HostFile(root / "FILE.TXT", 10);
  ResetCatalog(root);
  SpaceCallsBeforeFailing = 1;  // the size query succeeds, every later one fails
  int notices = 0;
  keys().OnDry([&]() -> int {
    EXPECT_EQ(At(18, 12, 43), "My circuits tell me the drive is not ready.");
    EXPECT_EQ(At(18, 14, 37), "Please make it so, then press a key. ");
    // The first two notices are answered while the query still fails, so each must lead to
    // another. At the third the query works again and the read can finish; a fourth would throw.
    if (++notices == 3) SpaceCallsBeforeFailing = -1;  // the drive is back
    if (notices > 3) throw KeysRanDry{};
    return KeyEsc;  // no way out here: Esc only retries
  });
  ReadDisk();
  // Cleared again in case the third notice never came: a 0 left in this global would fail the
  // space queries of later tests.
  SpaceCallsBeforeFailing = -1;
  EXPECT_EQ(notices, 3);
  EXPECT_GT(DiskInfo.DiskFree, 0);
  EXPECT_GT(DiskInfo.DiskSize, 0);
  EXPECT_THAT(ListedNames(), ElementsAre("FILE.TXT"));
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(ReadTest, ShowFilesOffRefreshesTheFactsAndEmptiesTheList) {
  const fs::path img = MakeFloppy(scratch, "first.img", "FIRST");
  PutFile(img, "::/ONE.TXT", 1);
  ResetCatalog(img);
  ReadDisk();
  ASSERT_NE(ListHead, nullptr);

  const fs::path other = MakeFloppy(scratch, "other.img", "OTHER");
  std::string error;
  // The disk is swapped with MapDrive alone. ResetCatalog would free the old list itself, and the
  // test could not tell whether ReadDisk empties it.
  ASSERT_TRUE(MapDrive('A', other.string(), error));
  Settings.ShowFiles = 0;
  ReadDisk();
  EXPECT_EQ(DiskInfo.VolumeId, "OTHER");
  EXPECT_EQ(ListHead, nullptr);
  EXPECT_EQ(DiskInfo.FileCount, 0);
  EXPECT_EQ(DiskInfo.ListedCount, 0);
}

TEST_F(ReadTest, AFailedWalkKeepsWalkOrderAndCountsWhatItListed) {
  const fs::path img = MakeFloppy(scratch, "broken.img", "BROKEN");
  PutFile(img, "::/SMALL.TXT", 5);
  PutFile(img, "::/LARGE.TXT", 500);
  MakeDir(img, "::/BAD");
  // BAD remains an entry that the root search finds; it is the search inside it that fails. The
  // name is in raw form, eight characters and three for the extension, padded with blanks and
  // without a dot.
  BreakRootEntryCluster(img, "BAD        ");
  ResetCatalog(img);
  // Without subdirectories BAD would not be searched, and the walk would end without an error.
  Settings.IncludeSubs = 1;
  DiskInfo.ListedCount = 99;  // from an earlier disk

  ReadDisk();
  // No re-sort: the label entry stays, sizes fall, and the count describes this list.
  EXPECT_THAT(ListedNames(), ElementsAre("LARGE.TXT", "SMALL.TXT", "BROKEN"));
  EXPECT_EQ(DiskInfo.FileCount, 3);
  EXPECT_EQ(DiskInfo.ListedCount, 3);
  // Row 25 says what could not be read, and why.
  EXPECT_EQ(CurrentNotice(), "1 directory could not be read: A:\\BAD (its first cluster is off the disk)");
  EXPECT_EQ(CurrentNoticeKind(), NoticeKind::Failure);
}

TEST_F(ReadTest, AWalkWithoutErrorIsHandedToTheResort) {
  const fs::path img = MakeFloppy(scratch, "sorted.img", "SORTED");
  PutFile(img, "::/ZETA.TXT", 300);
  PutFile(img, "::/ALPHA.TXT", 5);
  PutFile(img, "::/MID.TXT", 50);
  ResetCatalog(img);
  ReadDisk();
  // By name now, and the label entry dropped.
  EXPECT_THAT(ListedNames(), ElementsAre("ALPHA.TXT", "MID.TXT", "ZETA.TXT"));
  // The walk stored four entries, three files and the label; dropping the label has to lower the
  // count as well.
  EXPECT_EQ(DiskInfo.FileCount, 3);
  EXPECT_EQ(DiskInfo.ListedCount, 3);
}

TEST_F(ReadTest, ADriveNumberWithoutALetterEmptiesTheVolumeIdAndLeavesTheList) {
  const fs::path img = MakeFloppy(scratch, "first.img", "FIRST");
  PutFile(img, "::/ONE.TXT", 1);
  ResetCatalog(img);
  ReadDisk();
  const FileEntry* head = ListHead;
  const std::vector<std::string> names = ListedNames();
  const DiskInfoRecord before = DiskInfo;

  Settings.Drive = 0;  // the current drive: the scratch folder, which has no label
  ReadDisk();
  struct statvfs host {};
  ASSERT_EQ(::statvfs(".", &host), 0);
  // f_blocks counts units of f_frsize, so the product is in bytes.
  EXPECT_EQ(DiskInfo.DiskSize, int64_t(host.f_blocks) * int64_t(host.f_frsize));
  EXPECT_EQ(DiskInfo.VolumeId, "");
  EXPECT_EQ(ListHead, head);
  EXPECT_EQ(ListedNames(), names);
  EXPECT_EQ(DiskInfo.FileCount, before.FileCount);
  EXPECT_EQ(DiskInfo.ListedCount, before.ListedCount);
}

TEST_F(ReadTest, AReadFaultDuringTheLabelSearchShowsTheNoticeAndSearchesAgain) {
  // FAT32 keeps its root directory in ordinary clusters behind the FATs, so an image can lose the
  // root and still have its FATs whole. On FAT12 the root has a fixed place before the data area.
  const fs::path whole = BuildFat32Image(scratch);
  ASSERT_FALSE(whole.empty());
  const fs::path drive = scratch / "drive.img";
  fs::copy_file(whole, drive);
  // Cut at the data area: size and free space come from the FAT, the root's clusters are gone.
  std::ifstream boot(whole, std::ios::binary);
  uint8_t bpb[0x28] = {};
  boot.read(reinterpret_cast<char*>(bpb), sizeof bpb);
  // Reserved sectors (0Eh) plus the number of FATs (10h) times the sectors per FAT (24h): 32
  // reserved sectors and 2 FATs of 100 would give 232. The low three bytes of the last field are
  // enough for a FAT below 16777216 sectors.
  const uint64_t sectors = uint64_t(bpb[0x0E] | bpb[0x0F] << 8) +
                           uint64_t(bpb[0x10]) * (bpb[0x24] | bpb[0x25] << 8 | bpb[0x26] << 16);
  fs::resize_file(drive, sectors * uint64_t(bpb[0x0B] | bpb[0x0C] << 8));
  ResetCatalog(drive);
  int notices = 0;
  keys().OnDry([&]() -> int {
    EXPECT_EQ(At(18, 12, 43), "My circuits tell me the drive is not ready.");
    if (++notices > 1) throw KeysRanDry{};
    // The image is whole again before the key is returned, so one more search must find the label.
    fs::copy_file(whole, drive, fs::copy_options::overwrite_existing);
    return KeyEnter;
  });
  ReadDisk();
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(DiskInfo.VolumeId, "FAT32VOL");
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(ReadTest, WhileTheDriveIsNotReadyRow25NamesItsMappingAndTheCause) {
  const fs::path img = MakeFloppy(scratch, "good.img", "GOOD");
  struct Case {
    const char* what;
    std::function<std::string()> map;  // maps the drive; gives the path it maps
    int drive;
    const char* cause;  // after "X: = PATH: "
  };
  auto map_a = [](const fs::path& path) {
    std::string error;
    MapDrive('A', path.string(), error);
    return path.string();
  };
  const Case cases[] = {
      {"a drive that is not mapped", [&] { return map_a(img); }, 2, nullptr},
      {"a path that is not there", [&] { return map_a(scratch / "gone.img"); }, 1, "no such file"},
      {"a file that is no FAT image", [&] {
         std::ofstream(scratch / "text.img") << std::string(4096, 'x');
         return map_a(scratch / "text.img");
       }, 1, "not a FAT disk image"},
      {"an empty file", [&] {
         std::ofstream(scratch / "empty.img").flush();
         return map_a(scratch / "empty.img");
       }, 1, "empty file"},
      {"an image the user may not read", [&] {
         // The modes are taken from a copy, so that img stays readable for the other cases.
         fs::copy_file(img, scratch / "locked.img", fs::copy_options::overwrite_existing);
         ::chmod((scratch / "locked.img").c_str(), 0);
         return map_a(scratch / "locked.img");
       }, 1, "permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetCatalog(img);
    // ResetCatalog has mapped A: to the good image; that mapping goes, so only the case's own
    // counts. The first case maps A: but reads drive 2, B:, which has none.
    UnmapAllDrives();
    const std::string path = c.map();
    Settings.Drive = uint8_t(c.drive);
    // Read as a user whom the modes bind; the window is as ever, row 25 says why.
    const std::string seen = AsUnprivileged([&] {
      std::string notice, window;
      keys().OnDry([&]() -> int {
        // Both texts are taken while the window waits, because the Esc returned below ends the
        // read and closes the window.
        notice = CurrentNotice();
        window = At(18, 11, 43);
        return KeyEsc;
      });
      ReadDisk();
      return notice + "|" + window;
    });
    const std::string want = c.cause == nullptr ? "B: is not mapped: use --drive B:=PATH"
                                                : "A: = " + path + ": " + c.cause;
    EXPECT_EQ(seen, want + "|My circuits tell me the drive is not ready.");
  }

  // A drive made ready while the window waits: the notice goes with the cause.
  const fs::path late = scratch / "late.img";
  ResetCatalog(late);
  int windows = 0;
  keys().OnDry([&]() -> int {
    EXPECT_EQ(CurrentNotice(), "A: = " + late.string() + ": no such file");
    if (++windows > 1) throw KeysRanDry{};
    fs::copy_file(img, late);
    return KeyEnter;
  });
  ReadDisk();
  EXPECT_EQ(DiskInfo.VolumeId, "GOOD");
  EXPECT_FALSE(HasNotice());
}

TEST_F(ReadTest, UnderbarsToBlanksKeepsTheLength) {
  EXPECT_EQ(UnderbarsToBlanks("MY_DISK_1"), "MY DISK 1");
  // Adjacent underbars, also at the ends, become one blank each; nothing is merged or trimmed.
  EXPECT_EQ(UnderbarsToBlanks("__"), "  ");
  EXPECT_EQ(UnderbarsToBlanks(""), "");
}

}  // namespace
}  // namespace lablet::testing
