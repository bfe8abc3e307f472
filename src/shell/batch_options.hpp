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
  std::vector<std::string> Sources;
};

// 0: run; 1: --help was asked for; 2: a wrong option, with the reason in error.
int ParseBatchArgs(const std::vector<std::string>& args, BatchOptions& options, std::string& error);
std::string BatchUsage();

// "{volume}" and "{name}" replaced.
std::string ExpandTitle(const std::string& pattern, const std::string& volume, const std::string& name);

}  // namespace lablet
