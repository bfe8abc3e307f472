// The catalogues, labels and screens of a fixed set of disks, byte for byte as they are kept in
// tests/golden/expected/. Whatever is made faster underneath, nothing of what a user gets may
// change. After a change that is meant to alter an output, LABLET_GOLDEN_UPDATE=1 writes the
// expected files anew from the code as it stands; review the difference before committing it.
//
// The disks: a FAT12 floppy, a FAT16 shelf of folders with long names, equal sizes and every
// attribute, a FAT32 volume, and a host tree of names that need aliases, links and hidden entries.
// Each is read in memory and again under a budget so small that the re-sort goes through its
// work file. A host tree's size and free bytes belong to the disk it lies on, so they are masked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/heap.hpp"
#include "platform/runtime/notice.hpp"
#include "platform/screen/screen.hpp"
#include "platform/text/cp437.hpp"
#include "shell/batch.hpp"
#include "shell/panels.hpp"
#include "shell/settings.hpp"
#include "support/fat_fixtures.hpp"
#include "support/test_env.hpp"

namespace lablet::testing {
namespace {

namespace fs = std::filesystem;

// Three slots of four blocks: 27 entries in memory, the rest through the work file.
constexpr int64_t WorkFileBudget = 4000;
constexpr time_t FixtureTime = 694224000;  // 1992-01-01 00:00:00 UTC

const fs::path ExpectedDir = fs::path(LABLET_SOURCE_DIR) / "tests" / "golden" / "expected";

bool Updating() {
  const char* update = std::getenv("LABLET_GOLDEN_UPDATE");
  return update != nullptr && *update != 0 && std::string(update) != "0";
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares with the kept file, or keeps the text when updating.
void ExpectGolden(const std::string& name, const std::string& actual) {
  const fs::path path = ExpectedDir / name;
  if (Updating()) {
    fs::create_directories(ExpectedDir);
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(fs::exists(path)) << "no golden file " << path;
  const std::string expected = ReadText(path);
  if (expected == actual) return;
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const size_t from = at < 80 ? 0 : at - 80;
  ADD_FAILURE() << name << " differs from byte " << at << " on:\nexpected: ..."
                << expected.substr(from, 200) << "\nactual:   ..." << actual.substr(from, 200);
}

void Shell(const std::string& command) {
  std::string output;
  ASSERT_EQ(RunTool(command, &output), 0) << command << "\n" << output;
}

void HostFile(const fs::path& path, off_t size) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// The FAT images, built by mkfs.fat and mtools with fixed serials and dates.
void BuildImages(const fs::path& dir) {
  ASSERT_FALSE(BuildLabelledFloppy(dir).empty());
  std::string shelf =
      "cd " + Quote(dir.string()) +
      " && mkfs.fat -C --invariant -F 16 -s 1 -n MY_SHELF shelf.img 8192 >/dev/null"
      " && mkdir -p content/SUBA/DEEP content/SUBB content/Program\\ Files content/HIDE";
  struct File {
    const char* path;
    int size;
  } files[] = {
      {"README.TXT", 100},   {"GAME.EXE", 5000},      {"SETUP.COM", 2000},   {"DATA.ZIP", 3000},
      {"NOTES.DOC", 300},    {"COMMAND", 2000},       {"A.TXT", 512},        {"AB.COM", 512},
      {"READ.ME", 512},      {"READ", 512},           {"Z.EXE", 512},        {"MIXED.Exe", 40},
      {"Long File Name.text", 7}, {"Another long name.txt", 9}, {"LONGFILE.TXT", 512},
      {"SUBA/README.TXT", 10}, {"SUBA/PLAN.DOC", 700}, {"SUBA/DEEP/CORE.SYS", 1024},
      {"SUBA/DEEP/Deep long name.dat", 3}, {"SUBB/README.TXT", 11}, {"SUBB/TOOL.COM", 1500},
      {"Program Files/APP.EXE", 9000}, {"HIDE/SECRET.TXT", 5},
  };
  for (const File& f : files) {
    shelf += " && head -c " + std::to_string(f.size) + " /dev/zero > " + Quote("content/" + std::string(f.path));
  }
  for (int k = 0; k < 24; ++k) {
    shelf += " && head -c " + std::to_string(k % 3 * 256) + " /dev/zero > content/SUBB/F" +
             std::to_string(k) + ".DAT";
  }
  shelf += " && mcopy -s -i shelf.img content/* ::/"
           " && mattrib -i shelf.img +h ::/NOTES.DOC"
           " && mattrib -i shelf.img +s +r ::/SUBA/DEEP/CORE.SYS"
           " && mattrib -i shelf.img +h ::/HIDE"
           " && mattrib -i shelf.img -a ::/README.TXT";
  Shell(shelf);
  Shell("cd " + Quote(dir.string()) +
        " && mkfs.fat -C --invariant -F 32 -n BIG32 big32.img 40960 >/dev/null"
        " && head -c 70000 /dev/zero > big.bin && mcopy -i big32.img big.bin ::/BIG.BIN"
        " && mmd -i big32.img ::/DOCS && mcopy -i big32.img big.bin ::/DOCS/COPY.BIN");
}

// A host tree whose names need aliases, with links, a pipe and hidden entries, every time
// stamp fixed.
void BuildHostTree(const fs::path& root) {
  const std::vector<std::pair<std::string, off_t>> files = {
      {"README.TXT", 120},         {"readme.md", 64},        {"Makefile", 300},
      {"a.b.c", 1},                {"name with spaces.txt", 77}, {"\xC3\x9cnic\xC3\xB6" "de.txt", 5},
      {"x+y=z.txt", 9},            {".hidden", 3},           {"UPPER.TXT", 300},
      {"upper.txt", 301},          {".config/settings", 40}, {"sub/inner.txt", 12},
      {"sub/deeper/x.dat", 4096},  {"sub/deeper/Long name in deep.txt", 8}, {"empty/.keep", 0},
  };
  for (const auto& [name, size] : files) HostFile(root / name, size);
  for (int k = 1; k <= 12; ++k) HostFile(root / ("Long file name " + std::to_string(k) + ".txt"), 1000 + k % 4);
  ASSERT_EQ(::symlink("sub", (root / "link-to-sub").c_str()), 0);
  ASSERT_EQ(::symlink("README.TXT", (root / "link-to-file").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (root / "dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
  // Children first, so that setting a folder's time is not undone by what goes in it.
  std::vector<fs::path> all;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    all.push_back(it->path());
  all.push_back(root);
  for (auto p = all.rbegin(); p != all.rend(); ++p) {
    const timespec times[2] = {{FixtureTime, 0}, {FixtureTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p->c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << *p;
  }
}

// "size_bytes": N and "free_bytes": N of each disk line that reads a host folder.
std::string MaskHostSpace(const std::string& text) {
  static const std::regex json_space("(\"source\": \"tree[^\n]*\"size_bytes\": )[0-9]+(, \"free_bytes\": )[0-9]+");
  static const std::regex csv_space("(\n)(tree,[^,]*,)[0-9]+,[0-9]+");
  std::string out = std::regex_replace(text, json_space, "$1HOST$2HOST");
  return std::regex_replace(out, csv_space, "$1$2HOST,HOST");
}

// The screen as text, CP437 shown as UTF-8, then each cell's attribute in hex.
std::string ScreenDump(int first_col, int last_col) {
  std::string text, attrs;
  for (int row = 1; row <= ScreenRows; ++row) {
    const int width = last_col - first_col + 1;
    text += Cp437ToUtf8(ScreenText(first_col, row, width)) + "\n";
    for (int col = first_col; col <= last_col; ++col) {
      static const char hex[] = "0123456789ABCDEF";
      const uint8_t a = ScreenCell(col, row).Attr;
      attrs += hex[a >> 4];
      attrs += hex[a & 15];
    }
    attrs += "\n";
  }
  return text + attrs;
}

class GoldenTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    old_tz_ = std::getenv("TZ") ? std::getenv("TZ") : "";
    had_tz_ = std::getenv("TZ") != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    SetProgramPath((scratch / "prog" / "lablet").string());
    SetLargestFreeBlock(-1);
    BuildImages(scratch);
    BuildHostTree(scratch / "tree");
  }
  void TearDown() override {
    SetLargestFreeBlock(-1);
    if (ListHead != nullptr) FreeFileList();
    UnmapAllDrives();
    SetProgramPath("");
    if (had_tz_) {
      ::setenv("TZ", old_tz_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
    ScreenTest::TearDown();
  }

  // One lablet-batch run over the sources; the label files and the catalogue it wrote.
  std::string Batch(const std::vector<std::string>& sources, const std::string& catalog, bool subs,
                    bool priority) {
    BatchOptions options;
    options.Sources = sources;
    options.Catalog = catalog;
    options.IncludeSubs = subs;
    options.UsePriority = priority;
    options.Title = "{volume} {name}";
    options.LibRef = "REF-1";
    options.OutDir = "out";
    fs::remove_all("out");
    std::ostringstream err;
    EXPECT_EQ(RunBatch(options, err, false), 0) << err.str();
    SetBackend(&DefaultHeadless());  // the run put its own backend back
    return MaskHostSpace(ReadText(fs::path("out") / ("catalog." + catalog)));
  }

  // Read of drive A: as the user's settings say, and the main screen's three panels.
  std::string ReadScreen(const std::string& source, bool subs, bool priority, int first_col) {
    std::string error;
    UnmapAllDrives();
    EXPECT_TRUE(MapDrive('A', source, error)) << error;
    DefaultSettings();
    Settings.Drive = 1;
    Settings.IncludeSubs = subs;
    Settings.UsePriorityExt = priority;
    if (ListHead != nullptr) FreeFileList();  // the screen before's
    InitCatalog();
    DiskInfo = DiskInfoRecord{};
    ClearNotice();  // what the batch runs before said
    ReadDisk();
    ClearScreen();
    DrawStatusPanel();
    DrawDiskPanel();
    DrawFilePanel();
    DrawNoticeLine();
    return ScreenDump(first_col, ScreenColumns);
  }

  void CheckEverything() {
    const std::vector<std::string> images = {"floppy.img", "shelf.img", "big32.img"};
    ExpectGolden("catalog.json", Batch(images, "json", true, false));
    for (const char* name : {"floppy", "shelf", "big32"})
      ExpectGolden(std::string(name) + ".prn", ReadText(fs::path("out") / (std::string(name) + ".prn")));
    ExpectGolden("catalog-priority.csv", Batch(images, "csv", false, true));
    ExpectGolden("shelf-priority.prn", ReadText("out/shelf.prn"));
    ExpectGolden("tree.json", Batch({"tree"}, "json", true, false));
    ExpectGolden("tree-priority.csv", Batch({"tree"}, "csv", false, true));

    std::string screens;
    screens += "== shelf.img, subs\n" + ReadScreen("shelf.img", true, false, 1);
    screens += "== shelf.img, priority\n" + ReadScreen("shelf.img", false, true, 1);
    screens += "== floppy.img\n" + ReadScreen("floppy.img", false, false, 1);
    // The file panel alone: the disk panel shows the host disk's own size.
    screens += "== tree, subs\n" + ReadScreen("tree", true, false, 52);
    screens += "== tree, priority\n" + ReadScreen("tree", false, true, 52);
    ExpectGolden("screens.txt", screens);
  }

  std::string old_tz_;
  bool had_tz_ = false;
};

TEST_F(GoldenTest, CataloguesLabelsAndScreensAreAsKept) {
  CheckEverything();
}

TEST_F(GoldenTest, ThroughTheWorkFileEverythingIsTheSame) {
  if (Updating()) GTEST_SKIP() << "the expected files come from the run in memory";
  SetLargestFreeBlock(WorkFileBudget);
  CheckEverything();
}

}  // namespace
}  // namespace lablet::testing
