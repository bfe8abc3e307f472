// The catalogue lablet-batch writes: every disk it read with every entry of its file list.
#pragma once

#include <cstdint>
#include <iosfwd>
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

// A directory of a disk that could not be read, or only in part.
struct CatalogError {
  std::string Directory;  // "A:\SUB\", code page 437
  int DosError = 0;
  std::string Cause;      // UTF-8
};

struct CatalogDisk {
  std::string Source;
  bool Ok = false;
  std::string Error;
  std::vector<CatalogError> Errors;  // what the read could not list; empty when it listed all
  int NotWalked = 0;                 // subdirectories left out for the limit of the walk
  std::string VolumeId;
  int64_t SizeBytes = 0;
  int64_t FreeBytes = 0;
  bool HasSerial = false;
  uint32_t Serial = 0;    // the FAT volume serial number
  std::string LabelFile;
  std::vector<CatalogEntry> Entries;  // made when a catalogue or the database asks for them
  size_t Files = 0;                    // the entries the read listed, made or not
};

// The catalogue texts, UTF-8. A stored date that is no real date (month 0, 31 February, 25
// o'clock) is written as null in JSON with the packed value beside it, and left empty in CSV.
std::string CatalogJson(const std::vector<CatalogDisk>& disks);
std::string CatalogCsv(const std::vector<CatalogDisk>& disks);
// The same text written to out as it is made ("json" or "csv"), never held whole.
void WriteCatalog(std::ostream& out, const std::string& format, const std::vector<CatalogDisk>& disks);

}  // namespace lablet
