// The catalogue lablet-batch writes: every disk it read with every entry of its file list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lablet {

// One catalogued entry of a disk.
struct CatalogEntry {
  std::string Name;       // 8.3, code page 437
  std::string Directory;  // "A:\SUB\"
  int64_t SizeBytes = 0;
  uint32_t Time = 0;      // DOS packed date and time
  uint16_t Attr = 0;
  std::string LongName;   // the disk's own name beside the 8.3 one, UTF-8; empty when none
};

struct CatalogDisk {
  std::string Source;
  bool Ok = false;
  std::string Error;
  std::string VolumeId;
  int64_t SizeBytes = 0;
  int64_t FreeBytes = 0;
  bool HasSerial = false;
  uint32_t Serial = 0;    // the FAT volume serial number
  std::string LabelFile;
  std::vector<CatalogEntry> Entries;
};

// The catalogue texts, UTF-8.
std::string CatalogJson(const std::vector<CatalogDisk>& disks);
std::string CatalogCsv(const std::vector<CatalogDisk>& disks);

}  // namespace lablet
