// lablet-batch: Read and Print for many disks in one run, with one catalogue for all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lablet {

struct BatchOptions {
  std::optional<std::string> ConfigFile;  // LABLET.CFG found as at start-up when absent
  std::optional<std::string> Title;       // may hold {volume} and {name}
  std::optional<std::string> LibRef;
  bool IncludeSubs = false;
  bool UsePriority = false;
  std::string Format = "prn";             // prn, png or pdf
  std::string Catalog;                    // empty, json or csv
  std::string OutDir = ".";
  std::vector<std::string> Sources;
};

// 0: run; 1: --help was asked for; 2: a wrong option, with the reason in error.
int ParseBatchArgs(const std::vector<std::string>& args, BatchOptions& options, std::string& error);
std::string BatchUsage();

// One catalogued entry of a disk.
struct CatalogEntry {
  std::string Name;       // 8.3, code page 437
  std::string Directory;  // "A:\SUB\"
  int64_t SizeBytes = 0;
  uint32_t Time = 0;      // DOS packed date and time
  uint16_t Attr = 0;
};

struct CatalogDisk {
  std::string Source;
  bool Ok = false;
  std::string Error;
  std::string VolumeId;
  int64_t SizeBytes = 0;
  int64_t FreeBytes = 0;
  std::string LabelFile;
  std::vector<CatalogEntry> Entries;
};

// Runs the whole batch; progress and one line per failed source go to `err`. Returns the exit
// code: 0 when every source was done, 1 when any failed.
int RunBatch(const BatchOptions& options, std::ostream& err, bool show_progress);

// The catalogue texts, UTF-8.
std::string CatalogJson(const std::vector<CatalogDisk>& disks);
std::string CatalogCsv(const std::vector<CatalogDisk>& disks);

// "{volume}" and "{name}" replaced.
std::string ExpandTitle(const std::string& pattern, const std::string& volume, const std::string& name);

}  // namespace lablet
