/*
 * Builds the images and host trees the catalog tests read, and puts the catalog's global state
 * back to a known start. Images are filled by running command-line tools through RunTool, while a
 * few helpers read or patch the image's bytes directly. A test makes and fills its disk, then
 * calls ResetCatalog to map it as A: before ReadDisk or a walk. The list helpers follow the chain
 * from ListHead, so they show whatever the last walk or re-sort left there.
 */
#include "catalog_fixtures.hpp"

#include <fstream>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "platform/runtime/notice.hpp"
#include "platform/dos/dos.hpp"
#include "shell/settings.hpp"
#include "support/fat_fixtures.hpp"
#include "support/test_env.hpp"

namespace lablet::testing {

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A buffer too short for either byte makes at() throw instead of reading past the end.
int Le16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | (b.at(at + 1) << 8); }

}  // namespace

void Sh(const std::string& command) {
  std::string output;
  const int status = RunTool(command, &output);
  // ASSERT_EQ leaves Sh alone, not its caller: the calling helper or test runs on with the failure
  // recorded.
  ASSERT_EQ(status, 0) << command << "\n" << output;
}

fs::path MakeFloppy(const fs::path& dir, const std::string& name, const std::string& label) {
  const fs::path image = dir / name;
  // Some tests reuse a name inside a loop, so the previous round's image goes first.
  fs::remove(image);
  return BuildImage(dir, name, "-F 12" + (label.empty() ? std::string() : " -n " + Quote(label)),
                    1440);
}

void PutFile(const fs::path& image, const std::string& dos_path, int64_t size_bytes) {
  const fs::path body = image.parent_path() / "body.tmp";
  {
    // The inner block closes the stream, so the whole body is written before mcopy reads it.
    std::ofstream out(body, std::ios::binary | std::ios::trunc);
    out << std::string(size_t(size_bytes), 'x');
  }
  Sh("mcopy -o -i " + Quote(image.string()) + " " + Quote(body.string()) + " " + Quote(dos_path));
  fs::remove(body);
}

void MakeDir(const fs::path& image, const std::string& dos_path) {
  Sh("mmd -i " + Quote(image.string()) + " " + Quote(dos_path));
}

void SetAttr(const fs::path& image, const std::string& flags, const std::string& dos_path) {
  Sh("mattrib -i " + Quote(image.string()) + " " + flags + " " + Quote(dos_path));
}

::testing::AssertionResult FsckFindsNoFault(const fs::path& image) {
  std::string report;
  if (FsckClean(image.string(), &report)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fsck.fat -n finds faults:\n" << report;
}

std::string BootSectorLabel(const fs::path& image) {
  const std::vector<uint8_t> bytes = ReadBytes(image);
  // The label field ends at byte 54 (43 + 11).
  if (bytes.size() < 0x2B + 11) return "";
  return std::string(bytes.begin() + 0x2B, bytes.begin() + 0x2B + 11);
}

void BreakRootEntryCluster(const fs::path& image, const std::string& raw11) {
  const std::vector<uint8_t> bytes = ReadBytes(image);
  const int bytes_per_sector = Le16(bytes, 11);
  // The root directory follows the reserved sectors and the FATs. On the usual 1.44 MB layout that
  // is (1 + 2 * 9) * 512 = 9728.
  const size_t root = size_t(Le16(bytes, 14) + bytes.at(16) * Le16(bytes, 22)) * bytes_per_sector;
  const size_t entries = size_t(Le16(bytes, 17));
  for (size_t i = 0; i < entries; ++i) {
    const size_t at = root + 32 * i;
    if (std::string(bytes.begin() + at, bytes.begin() + at + 11) != raw11) continue;
    // FFF0h: beyond every cluster a floppy has.
    EXPECT_TRUE(PatchFile(image.string(), at + 26, {0xF0, 0xFF}));
    return;
  }
  ADD_FAILURE() << "no root entry " << raw11;
}

void HostFile(const fs::path& path, int64_t size_bytes) {
  fs::create_directories(path.parent_path());
  { std::ofstream out(path, std::ios::binary | std::ios::trunc); }
  // The size is set without writing data, which is what makes a 3 GiB file practical in a test.
  fs::resize_file(path, uintmax_t(size_bytes));
}

void ResetCatalog(const fs::path& drive_a) {
  if (ListHead != nullptr) FreeFileList();
  InitCatalog();
  DiskInfo = DiskInfoRecord{};
  ClearNotice();
  DefaultSettings();
  // Drive 1 is A:, the one mapped below, whatever the defaults chose.
  Settings.Drive = 1;
  UnmapAllDrives();
  std::string error;
  ASSERT_TRUE(MapDrive('A', drive_a.string(), error)) << error;
}

std::vector<std::string> ListedNames() {
  std::vector<std::string> names;
  for (const FileEntry* e = ListHead; e != nullptr; e = e->Next) names.push_back(e->Name.Str());
  return names;
}

std::vector<std::string> ListedNamesAndSizes() {
  std::vector<std::string> names;
  for (const FileEntry* e = ListHead; e != nullptr; e = e->Next) {
    names.push_back(e->Name.Str() + ":" + std::to_string(e->Size));
  }
  return names;
}

}  // namespace lablet::testing
