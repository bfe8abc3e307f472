// The fixture of the FAT image tests: the images of every FAT type, each with the label the
// tools show for it, and a drive A: mapped to a fresh floppy.
#pragma once

#include <string>

#include "dos_test_util.hpp"

namespace lablet::testing {

struct ImageKind {
  const char* name;
  std::string (*build)(const std::filesystem::path&);
  const char* label;             // as mlabel shows it, "" for none
  uint64_t boot_label_offset;    // the boot sector's copy
};
inline const ImageKind kImages[] = {
    {"floppy", BuildLabelledFloppy, "MYLABEL", 0x2B},
    {"nolabel", BuildUnlabelledFloppy, "", 0x2B},
    {"fat16", BuildFat16Image, "FAT16VOL", 0x2B},
    {"fat32", BuildFat32Image, "FAT32VOL", 0x47},
};

class FatImageTest : public DosTest {
 protected:
  std::string Floppy() {
    const std::string img = BuildLabelledFloppy(scratch.path);
    Map('A', img);
    return img;
  }
  // Adds the same few entries to any image, so that every FAT type is listed with content.
  void Populate(const std::string& img) {
    ASSERT_EQ(RunTool("cd " + Quote(scratch.path.string()) + " && printf 'hello\\r\\n' > h.txt && mcopy -i " +
                      Quote(img) + " h.txt ::/HELLO.TXT && mmd -i " + Quote(img) + " ::/SUBDIR && mcopy -i " +
                      Quote(img) + " h.txt '::/SUBDIR/A Long Name.txt'"),
              0);
  }
  void ExpectClean(const std::string& img) {
    std::string report;
    EXPECT_TRUE(FsckClean(img, &report)) << report;
  }
};

}  // namespace lablet::testing
