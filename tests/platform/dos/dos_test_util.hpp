// What the DOS service tests share: a clean drive table and fault set, a scratch folder that is
// the current directory, and small readers of what the services report.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos.hpp"
#include "support/fat_fixtures.hpp"

namespace lablet::testing {

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UnmapAllDrives();
    ClearFileFaults();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    UnmapAllDrives();
    ClearFileFaults();
    TakeIoResult();
  }

  void Map(char letter, const std::string& path) {
    std::string error;
    ASSERT_TRUE(MapDrive(letter, path, error)) << error;
  }

  struct Found {
    std::string Name;
    uint8_t Attr;
    int64_t Size;
    uint32_t Time;
  };
  // Every entry Find First and Find Next report for filespec and mask.
  static std::vector<Found> FindAll(const std::string& filespec, uint8_t mask, int* first_rc = nullptr) {
    std::vector<Found> found;
    SearchRec rec;
    int rc = FindFirst(filespec, mask, rec);
    if (first_rc != nullptr) *first_rc = rc;
    for (int guard = 0; rc == DosOk && guard < 100000; ++guard) {
      found.push_back({rec.Name.Str(), rec.Attr, rec.Size, rec.Time});
      rc = FindNext(rec);
    }
    return found;
  }
  static std::vector<std::string> Names(const std::vector<Found>& found, bool with_label = true) {
    std::vector<std::string> names;
    for (const Found& f : found)
      if (with_label || !(f.Attr & AttrVolumeId)) names.push_back(f.Name);
    return names;
  }

  static std::string ReadBytes(const std::string& path, uint64_t offset, size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::string bytes(count, '\0');
    in.read(bytes.data(), std::streamsize(count));
    return bytes;
  }

  ScratchFolder scratch{"dos"};

 private:
  std::filesystem::path old_cwd_;
};

}  // namespace lablet::testing
