// The facts of the disk last read and the user's texts for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/text.hpp"

namespace lablet {

struct DiskInfoRecord {
  int64_t DiskSize = 0;          // bytes; 64-bit so that a large disk shows its true size
  int64_t DiskFree = 0;
  CountedString<12> VolumeId;
  CountedString<30> DiskTitle;
  CountedString<11> LibraryRef;
  int16_t FileCount = 0;         // FileEntry nodes now in the file list
  int16_t ListedCount = 0;       // FileCount as of the last completed re-sort
};

extern DiskInfoRecord DiskInfo;

// The Read command: size, free bytes, volume ID and (when ShowFiles is on) a fresh file list.
void ReadDisk();
std::string UnderbarsToBlanks(std::string_view text);
// One line for row 25 (code page 437, at most 76 columns) of what the last walk could not do:
// the directories it could not read and why, and those it left out for the limit; empty when
// it did all it was asked.
std::string WalkNotice();

}  // namespace lablet
