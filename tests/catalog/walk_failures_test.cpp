// What the walk records of the directories it cannot read: host folders the user may not read and
// FAT directories whose chain is damaged. Each is listed as far as the tools read it, and named
// with its DOS error and the cause.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "catalog_fixtures.hpp"
#include "platform/dos/dos.hpp"
#include "platform/runtime/notice.hpp"
#include "support/fat_fixtures.hpp"
#include "support/test_env.hpp"

namespace lablet::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A walk's outcome as text, so that a walk run as another user can hand it back through a pipe:
// "DIR|ERROR|CAUSE" per failure, then the names listed in the directories of `rows`.
struct WalkOutcome {
  int result = -1;
  std::vector<std::string> failures;
  std::vector<std::string> names;
  std::string notice;  // row 25's line for it
};

WalkOutcome WalkHere(bool include_subs) {
  WalkOutcome out;
  WalkDirectories("A:\\*.*", include_subs, out.result);
  for (const WalkFailure& f : WalkFailures())
    out.failures.push_back(f.Directory + "|" + std::to_string(f.DosError) + "|" + f.Cause);
  for (const FileEntry* e = ListHead; e != nullptr; e = e->Next)
    if (e->DirRow > 1) out.names.push_back(e->Name.Str());
  std::sort(out.names.begin(), out.names.end());
  out.notice = WalkNotice();
  return out;
}

// The walk as a user whom the modes bind (nobody, when the tests run as root).
WalkOutcome WalkAsUser(bool include_subs) {
  const std::string text = AsUnprivileged([&] {
    const WalkOutcome out = WalkHere(include_subs);
    std::string text = std::to_string(out.result) + "\n" + out.notice + "\n";
    for (const std::string& f : out.failures) text += "F" + f + "\n";
    for (const std::string& n : out.names) text += "N" + n + "\n";
    return text;
  });
  WalkOutcome out;
  std::istringstream lines(text);
  std::string line;
  if (std::getline(lines, line)) out.result = std::stoi(line);
  std::getline(lines, out.notice);
  while (std::getline(lines, line)) (line[0] == 'F' ? out.failures : out.names).push_back(line.substr(1));
  return out;
}

class WalkFailureTest : public ScreenTest {
 protected:
  void TearDown() override {
    for (const fs::path& p : locked) ::chmod(p.c_str(), 0755);
    if (ListHead != nullptr) FreeFileList();
    UnmapAllDrives();
    ClearNotice();
    ScreenTest::TearDown();
  }
  void Lock(const fs::path& path, mode_t mode) {
    locked.push_back(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  std::vector<fs::path> locked;
};

TEST_F(WalkFailureTest, AHostFolderThatCannotBeReadIsAnErrorNeverAnEmptyFolder) {
  struct Case {
    const char* what;
    const char* locked;  // relative to the drive's folder; "" for the folder itself
    mode_t mode;
    const char* directory;
  };
  const Case cases[] = {
      {"a folder without any right", "SECRET", 0000, "A:\\SECRET\\"},
      {"a folder that may be read but not searched", "SECRET", 0444, "A:\\SECRET\\"},
      {"a folder that may be searched but not read", "SECRET", 0311, "A:\\SECRET\\"},
      {"the drive's own folder", "", 0000, "A:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = scratch / c.what;
    HostFile(root / "OPEN" / "SEEN.TXT", 1);
    HostFile(root / "SECRET" / "HIDDEN.TXT", 1);
    HostFile(root / "ROOT.TXT", 1);
    ResetCatalog(root);
    Lock(root / c.locked, c.mode);

    const WalkOutcome out = WalkAsUser(true);
    EXPECT_THAT(out.failures, ElementsAre(std::string(c.directory) + "|5|permission denied"));
    // Nothing of the locked folder is listed; the others are.
    if (*c.locked != 0) {
      EXPECT_THAT(out.names, ElementsAre("SEEN.TXT"));
    }
    EXPECT_EQ(out.result, 5);  // SECRET is the last row walked
  }
}

// The root of a 1.44 MB FAT12 floppy starts at sector 19.
constexpr uint64_t RootAt = 19 * 512;

uint32_t Fat12(const fs::path& img, uint32_t c) { return Fat12Link(img.string(), c); }
void SetFat12(const fs::path& img, uint32_t c, uint32_t value) { ASSERT_TRUE(SetFat12Link(img.string(), c, value)); }

// The root's second slot, after the label: SUB's entry.
uint32_t SubCluster(const fs::path& img) {
  std::ifstream in(img, std::ios::binary);
  in.seekg(std::streamoff(RootAt + 32));
  char e[32] = {};
  in.read(e, 32);
  EXPECT_EQ(std::string(e, 11), "SUB        ");
  return uint8_t(e[26]) | uint8_t(e[27]) << 8;
}

// The names of ::/SUB as mtools lists them once fsck.fat has mended the image: what a walk of
// the damaged one must list.
std::vector<std::string> MendedNames(const fs::path& img) {
  const fs::path mended = img.string() + ".mended";
  fs::copy_file(img, mended, fs::copy_options::overwrite_existing);
  RunTool("fsck.fat -a " + Quote(mended.string()));
  std::vector<std::string> names;
  for (const std::string& n : MdirNames(mended.string(), "::/SUB"))
    if (n != "." && n != "..") names.push_back(n);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(WalkFailureTest, ADamagedChainGivesTheEntriesBeforeTheFaultAndIsReported) {
  // SUB holds F01..F20: F01..F14 in its first cluster (after "." and ".."), the rest in its second.
  const fs::path clean = MakeFloppy(scratch, "clean.img", "DAMAGED");
  MakeDir(clean, "::/SUB");
  for (int i = 1; i <= 20; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "::/SUB/F%02d.TXT", i);
    PutFile(clean, name, 1);
  }
  const uint32_t first = SubCluster(clean);
  const uint32_t second = Fat12(clean, first);
  ASSERT_GE(second, 2u);
  ASSERT_EQ(Fat12(clean, second), 0xFFFu);
  const uint32_t free_cluster = 2000;
  ASSERT_EQ(Fat12(clean, free_cluster), 0u);

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    int error;
    const char* cause;
    size_t listed;
  };
  const Case cases[] = {
      {"the second cluster leads back to the first", [&](auto& img) { SetFat12(img, second, first); },
       DosGeneralFailure, "loop in its cluster chain", 20},
      {"the first cluster leads to itself", [&](auto& img) { SetFat12(img, first, first); },
       DosGeneralFailure, "loop in its cluster chain", 14},
      {"the chain runs into a free cluster", [&](auto& img) { SetFat12(img, first, free_cluster); },
       DosGeneralFailure, "its chain runs into a free cluster", 14},
      {"the chain points past the end of the disk", [&](auto& img) { SetFat12(img, first, 0xFF0); },
       DosGeneralFailure, "its chain runs off the disk", 14},
      {"the chain runs into a bad cluster", [&](auto& img) { SetFat12(img, first, 0xFF7); },
       DosGeneralFailure, "its chain runs into a bad cluster", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path img = scratch / "damaged.img";
    fs::copy_file(clean, img, fs::copy_options::overwrite_existing);
    c.damage(img);
    const std::vector<std::string> tools = MendedNames(img);
    ASSERT_EQ(tools.size(), c.listed);
    ResetCatalog(img);

    const WalkOutcome out = WalkHere(true);
    EXPECT_EQ(out.names, tools);
    EXPECT_THAT(out.failures, ElementsAre("A:\\SUB\\|" + std::to_string(c.error) + "|" + c.cause));
    EXPECT_EQ(out.result, c.error);
    // The root, read whole, still gives the label and the folder.
    SearchRec rec;
    EXPECT_EQ(FindFirst("A:\\*.*", AttrVolumeId, rec), DosOk);
    EXPECT_EQ(rec.Name, "DAMAGED");
  }
}

TEST_F(WalkFailureTest, AFat32RootWhoseChainLoopsKeepsItsLabelAndFilesAndIsReported) {
  const fs::path img = BuildFat32Image(scratch);
  ASSERT_FALSE(img.empty());
  PutFile(img, "::/ONE.TXT", 10);
  PutFile(img, "::/TWO.TXT", 20);
  std::string boot(512, '\0');
  std::ifstream(img, std::ios::binary).read(boot.data(), 512);
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(boot[at]) | uint8_t(boot[at + 1]) << 8); };
  const uint32_t reserved = u16(0x0E), fat_sectors = u16(0x24) | u16(0x26) << 16, root = u16(0x2C) | u16(0x2E) << 16;
  for (uint32_t copy = 0; copy < 2; ++copy) {
    const uint64_t at = (reserved + copy * uint64_t(fat_sectors)) * 512 + 4 * uint64_t(root);
    PatchFile(img.string(), at, {uint8_t(root), uint8_t(root >> 8), uint8_t(root >> 16), uint8_t(root >> 24)});
  }
  ResetCatalog(img);
  int result = -1;
  WalkDirectories("A:\\*.*", true, result);
  EXPECT_EQ(result, DosGeneralFailure);
  EXPECT_THAT(ListedNames(), ElementsAre("TWO.TXT", "ONE.TXT", "FAT32VOL"));
  ASSERT_EQ(WalkFailures().size(), 1u);
  EXPECT_EQ(WalkFailures()[0].Directory, "A:\\");
  EXPECT_EQ(WalkFailures()[0].Cause, "loop in its cluster chain");
  SearchRec rec;
  EXPECT_EQ(FindFirst("A:\\*.*", AttrVolumeId, rec), DosOk);
  EXPECT_EQ(rec.Name, "FAT32VOL");
}

TEST_F(WalkFailureTest, AFolderThatCannotBeFoundOnTheDiskIsReportedWithItsCause) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    int error;
    const char* cause;
  };
  const Case cases[] = {
      {"a folder that starts at cluster 0",
       [](auto& img) { PatchFile(img.string(), RootAt + 32 + 26, {0, 0}); }, DosPathNotFound,
       "its first cluster is off the disk"},
      {"a folder whose clusters lie past the end of a cut image",
       [](auto& img) { fs::resize_file(img, 33 * 512); }, DosGeneralFailure,
       "it lies past the end of the image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path img = MakeFloppy(scratch, "cut.img", "CUT");
    MakeDir(img, "::/SUB");
    PutFile(img, "::/SUB/INNER.TXT", 1);
    c.damage(img);
    ResetCatalog(img);
    const WalkOutcome out = WalkHere(true);
    EXPECT_TRUE(out.names.empty());
    EXPECT_THAT(out.failures, ElementsAre("A:\\SUB\\|" + std::to_string(c.error) + "|" + c.cause));
  }
}

TEST_F(WalkFailureTest, Row25SaysInOneLineWhatTheWalkCouldNotDo) {
  // Folders no one may read, and a tree of more folders than a walk numbers.
  struct Case {
    size_t locked;
    int folders;
    const char* line;
  };
  const Case cases[] = {
      {0, 4, ""},
      {1, 4, "1 directory could not be read: A:\\D000 (permission denied)"},
      {3, 4, "3 directories could not be read: A:\\D000 (permission denied)..."},
      {0, 130, "5 directories not walked: the limit is 126"},
      {1, 127, "1 directory could not be read, 2 not walked (the limit is 126): A:\\D000 (..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const fs::path root = scratch / ("tree" + std::to_string(c.locked) + "-" + std::to_string(c.folders));
    for (int i = 0; i < c.folders; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "D%03d", i);
      HostFile(root / name / "F.TXT", 1);
      if (size_t(i) < c.locked) Lock(root / name, 0);
    }
    ResetCatalog(root);
    const WalkOutcome out = WalkAsUser(true);
    EXPECT_EQ(out.notice, c.line);
    EXPECT_LE(out.notice.size(), 76u);
    EXPECT_EQ(out.failures.size(), c.locked);
  }
}

}  // namespace
}  // namespace lablet::testing
