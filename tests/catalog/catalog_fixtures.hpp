// What the catalog tests add to the shared FAT fixtures: files, folders and attributes put into
// an image, a crafted directory entry, host trees, and the reset the tests start from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lablet::testing {

// Runs a tool (support/fat_fixtures.hpp); a failing command fails the test.
void Sh(const std::string& command);

// A 1.44 MB FAT12 image, the same bytes on every run; an empty label makes one without a label.
std::filesystem::path MakeFloppy(const std::filesystem::path& dir, const std::string& name,
                                 const std::string& label);
// Copies a file of size_bytes into the image at a path such as "::/SUB/NAME.EXT".
void PutFile(const std::filesystem::path& image, const std::string& dos_path, int64_t size_bytes);
void MakeDir(const std::filesystem::path& image, const std::string& dos_path);
// flags as mattrib takes them: "+h", "+s +h +r", "+a".
void SetAttr(const std::filesystem::path& image, const std::string& flags,
             const std::string& dos_path);

// fsck.fat -n exits 0; its report is the failure message otherwise.
::testing::AssertionResult FsckFindsNoFault(const std::filesystem::path& image);
// The 11 label bytes of a FAT12/16 boot sector.
std::string BootSectorLabel(const std::filesystem::path& image);
// Points the start cluster of a root entry (11-byte raw name) past the end of the disk.
void BreakRootEntryCluster(const std::filesystem::path& image, const std::string& raw11);

// An empty file of size_bytes (sparse), with its directories.
void HostFile(const std::filesystem::path& path, int64_t size_bytes);

// Empties the catalog and the disk facts, takes the default settings and maps A: alone.
void ResetCatalog(const std::filesystem::path& drive_a);

// The list as it stands, from ListHead: names, or names with their sizes ("NAME:SIZE").
std::vector<std::string> ListedNames();
std::vector<std::string> ListedNamesAndSizes();

}  // namespace lablet::testing
