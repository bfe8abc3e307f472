// The re-sort of a full file list through the paged sort engine, under the default budget (the
// work file is used) and with every entry in memory, beside std::sort of the same records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "ordering/priority.hpp"
#include "ordering/resort.hpp"
#include "ordering/sort_engine.hpp"
#include "platform/dos/heap.hpp"
#include "shell/settings.hpp"
#include "support/file_list_builder.hpp"

namespace lablet {
namespace {

constexpr int FullList = 32767;
// The most entries the default plan holds in its slots: 10 pages of 1,226 FileEntry records.
constexpr int InMemoryList = 12260;
// Past what 11 slots can use: the largest plan there is, 11 pages of 65,024 bytes.
constexpr int64_t LargestPlanBudget = 4 * 1024 * 1024;

// The same records every time: 8.3 names with extensions some of which are ranked.
const std::vector<FileEntry>& Records() {
  static const std::vector<FileEntry> records = [] {
    std::mt19937 gen(1991);
    const char* extensions[] = {"EXE", "COM", "ZIP", "DOC", "TXT", "BAT", "SYS", "DAT", "", "C"};
    std::vector<FileEntry> out(FullList);
    for (int i = 0; i < FullList; ++i) {
      std::string name;
      const int length = 1 + int(gen() % 8);
      for (int c = 0; c < length; ++c) name += char('A' + gen() % 26);
      const std::string extension = extensions[gen() % 10];
      if (!extension.empty()) name += "." + extension;
      FileEntry& e = out[size_t(i)];
      e = FileEntry{};
      e.Name = name;
      e.Size = int32_t(gen() % 100000);
      e.Attr = 0x20;
      e.DirRow = 1;
    }
    return out;
  }();
  return records;
}

// The program's own extensions (EXE, COM, ZIP, DOC, TXT) put first.
void PriorityOrder() {
  DefaultSettings();
  Settings.UsePriorityExt = 1;
}

void BuildList(int count) {
  FileEntry* tail = nullptr;
  DiskInfo.FileCount = 0;
  for (int i = 0; i < count; ++i) testing::AppendFileEntry(tail, Records()[size_t(i)]);
}

// The work file goes to the current directory: a scratch one, removed at the end.
struct ScratchDirectory {
  ScratchDirectory() {
    char pattern[] = "/tmp/lablet-sort-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) {
      path = pattern;
      old = std::filesystem::current_path();
      std::filesystem::current_path(path);
    }
  }
  ~ScratchDirectory() {
    if (path.empty()) return;
    std::filesystem::current_path(old);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
  std::filesystem::path old;
};

void ResortUnder(benchmark::State& state, int64_t budget) {
  ScratchDirectory scratch;
  const int count = int(state.range(0));
  PriorityOrder();
  PrepareExtensionMenu();
  SetLargestFreeBlock(budget);
  int64_t reads = 0, writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BuildList(count);
    state.ResumeTiming();
    ResortFileList();
    benchmark::DoNotOptimize(ListHead);
    state.PauseTiming();
    reads = SortPageReads();
    writes = SortPageWrites();
    if (DiskInfo.FileCount != count) state.SkipWithError("entries lost");
    FreeFileList();
    state.ResumeTiming();
  }
  SetLargestFreeBlock(-1);
  state.counters["page_reads"] = double(reads);
  state.counters["page_writes"] = double(writes);
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_ResortDefaultBudget(benchmark::State& state) { ResortUnder(state, DefaultLargestFreeBlock); }
void BM_ResortLargestPlan(benchmark::State& state) { ResortUnder(state, LargestPlanBudget); }

// Out of line, so that a profile can tell the sort from the rest of the loop.
[[gnu::noinline]] void StdSortRecords(std::vector<FileEntry>& records) {
  std::sort(records.begin(), records.end(), [](const FileEntry& a, const FileEntry& b) { return EntryLess(a, b); });
}

void BM_StdSort(benchmark::State& state) {
  const int count = int(state.range(0));
  PriorityOrder();
  std::vector<FileEntry> records;
  for (auto _ : state) {
    state.PauseTiming();
    records.assign(Records().begin(), Records().begin() + count);
    state.ResumeTiming();
    StdSortRecords(records);
    benchmark::DoNotOptimize(records.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_ResortDefaultBudget)->Arg(FullList)->Arg(InMemoryList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResortLargestPlan)->Arg(FullList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSort)->Arg(FullList)->Arg(InMemoryList)->Unit(benchmark::kMillisecond);

// Prints the table as usual, then each re-sort beside std::sort of the same records.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // The median of the repetitions where there are several.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration && medians_.count(run.run_name.str()) == 0) {
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
        medians_.insert(run.run_name.str());
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    struct Pair {
      const char* title;
      std::string ours;
      std::string peer;
      double limit;
    } pairs[] = {
        {"re-sort in memory, 12,260 entries", "BM_ResortDefaultBudget/12260", "BM_StdSort/12260", 1.2},
        {"re-sort through the work file, 32,767 entries", "BM_ResortDefaultBudget/32767", "BM_StdSort/32767", 2.0},
    };
    for (const Pair& p : pairs) {
      if (times_.count(p.ours) == 0 || times_.count(p.peer) == 0) continue;
      const double ratio = times_[p.ours] / times_[p.peer];
      char line[160];
      std::snprintf(line, sizeof line, "%s: %.2fx std::sort (target at most %.1fx) %s\n", p.title,
                    ratio, p.limit, ratio <= p.limit ? "ok" : "OVER");
      GetOutputStream() << line;
    }
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace
}  // namespace lablet

int main(int argc, char** argv) {
  // Five repetitions unless told otherwise: the ratio is of the medians.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  bool given = false;
  for (char* arg : args) given = given || std::string(arg).rfind("--benchmark_repetitions", 0) == 0;
  if (!given) args.push_back(repetitions.data());
  argc = int(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  lablet::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
