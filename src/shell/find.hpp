// lablet-find: searches the catalogue database that lablet-batch --db fills (shell/catalog_db.hpp)
// for entries by DOS mask, disk, size and date; lists the disks; finds the files that several
// disks hold, and the images catalogued under more than one name.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lablet {

class CatalogDb;

struct FindOptions {
  std::optional<std::string> Database;    // a file, or "default" (also when absent)
  std::vector<std::string> DiskPatterns;  // DOS masks against the label or the source's name
  std::optional<int64_t> MinSize;
  std::optional<int64_t> MaxSize;
  std::optional<uint32_t> Since;          // DOS packed date and time
  bool Json = false;
  bool Duplicates = false;
  bool Disks = false;
  std::vector<std::string> Patterns;      // DOS masks against the 8.3 and the long names
  int BusyTimeoutMs = 2000;
};

enum class FindParse { Run, Help, Version, UsageError };

FindParse ParseFindArgs(const std::vector<std::string>& args, FindOptions& options, std::string& error);
std::string FindUsage();

// The exit status as grep has it: 0 when something was found, 1 when nothing was, 2 on an error
// (the database cannot be opened or read). Results go to out, errors to err.
int RunFind(const FindOptions& options, std::ostream& out, std::ostream& err);

// How SQLite answers the name search of these options, one step a line (EXPLAIN QUERY PLAN):
// "SEARCH ... USING INDEX" where an index answers it, "SCAN" where every entry is read.
std::string FindQueryPlan(const FindOptions& options, CatalogDb& catalog);

}  // namespace lablet
