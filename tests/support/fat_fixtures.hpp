// FAT images for tests, built at test time by mkfs.fat and mtools, and the tools' own view of an
// image to compare ours with. Every image is made the same way each run (fixed serial, fixed
// dates), in a folder the test owns. A helper that fails adds a test failure and returns an
// empty result, so a test can simply ASSERT on the path it gets back.
//
//   ScratchFolder dir("mytest");
//   const std::string img = BuildLabelledFloppy(dir.path);   // A: with MYLABEL and files
//   MapDrive('A', img, error);
//   ... write through the DOS services ...
//   EXPECT_TRUE(FsckClean(img));
//   EXPECT_EQ(MlabelShow(img), "NEWLABEL");
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lablet::testing {

// A fresh folder under the temporary directory, removed (with all it holds) at scope exit.
struct ScratchFolder {
  explicit ScratchFolder(const std::string& tag);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::filesystem::path path;
};

// Runs a shell command with MTOOLS_SKIP_CHECK=1, SOURCE_DATE_EPOCH=946684800 and TZ=UTC, standard
// error joined to standard output. Returns the exit status (-1 when it could not run).
int RunTool(const std::string& command, std::string* output = nullptr);
std::string Quote(const std::string& text);

// The images of the fixture recipes, each in `dir`; the path of the image, or "" on failure.
// 1.44 MB FAT12 labelled MYLABEL: HELLO.TXT, SUBDIR\INNER.TXT, HIDDEN.TXT (+h), IO.SYS (+s +h +r)
// and "Long File Name.text" (LONGFI~1.TEX); each file holds "hello\r\n".
std::string BuildLabelledFloppy(const std::filesystem::path& dir);
std::string BuildUnlabelledFloppy(const std::filesystem::path& dir);  // empty 1.44 MB, no label
std::string BuildFat16Image(const std::filesystem::path& dir);        // 20 MB, FAT16VOL, empty
std::string BuildFat32Image(const std::filesystem::path& dir);        // 40 MB, FAT32VOL, empty
// Any other: `mkfs_args` go to mkfs.fat before the image name (for example "-F 12 -n X").
std::string BuildImage(const std::filesystem::path& dir, const std::string& name,
                       const std::string& mkfs_args, int size_kib);

// The disk images of tools/make-disk-fixtures.sh (whole disks with partition tables, early DOS
// floppies, big clusters, other file systems), made in `dir` once: the path, or "" on failure.
std::string BuildDiskFixture(const std::filesystem::path& dir, const std::string& kind);

// The bytes [offset, offset + length) of a file copied to a file of their own (a partition, for
// fsck.fat); the new file's path, or "" on failure.
std::string ExtractBytes(const std::string& path, uint64_t offset, uint64_t length, const std::string& out);

// Overwrites bytes of a file in place (a crafted image).
bool PatchFile(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);
// The FAT12 link of a cluster, and setting it in every copy of the FAT, for an image whose boot
// sector gives its geometry (a crafted chain: a loop, a link into a free cluster).
uint32_t Fat12Link(const std::string& image, uint32_t cluster);
bool SetFat12Link(const std::string& image, uint32_t cluster, uint32_t value);

// What the tools read from an image.
bool FsckClean(const std::string& image, std::string* report = nullptr);  // fsck.fat -n exits 0
// The 8.3 names of one directory ("::/" or "::/SUBDIR") as `mdir -a` lists them, in its order,
// in Find First form ("HELLO.TXT", "SUBDIR").
std::vector<std::string> MdirNames(const std::string& image, const std::string& dir = "::/");
int64_t MdirFreeBytes(const std::string& image);  // -1 when mdir gives no figure
// The label as `mlabel -s` shows it, trailing blanks dropped; "" for "no label".
std::string MlabelShow(const std::string& image);
// The bytes of a file as `mtype` gives them ("::/DIR/NAME.EXT").
std::string Mtype(const std::string& image, const std::string& file);

}  // namespace lablet::testing
