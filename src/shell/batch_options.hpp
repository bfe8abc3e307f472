// lablet-batch's options, as its command line gives them.
#pragma once

#include <optional>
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
  std::optional<std::string> Database;    // --db: the catalogue database, a file or "default"
  bool Hash = false;                      // a content hash of each image, in the catalogue
  bool Verify = false;                    // every source read again, changed or not
  bool Prune = false;                     // the records of sources that are gone removed
  int BusyTimeoutMs = 5000;               // how long a catalogue in use is waited for
  // Label sheets, DIR/sheets.pdf: a built-in template or a template file, the layout's offset
  // in millimetres, and the cells of the first sheet already used.
  std::string Sheet;
  std::string SheetFile;
  double OffsetX = 0, OffsetY = 0;
  size_t Start = 0;
  std::vector<std::string> Sources;
};

// 0: run; 1: --help was asked for; 2: a wrong option, with the reason in error; 3: --version.
int ParseBatchArgs(const std::vector<std::string>& args, BatchOptions& options, std::string& error);
std::string BatchUsage();

// "{volume}" and "{name}" replaced.
std::string ExpandTitle(const std::string& pattern, const std::string& volume, const std::string& name);

}  // namespace lablet
