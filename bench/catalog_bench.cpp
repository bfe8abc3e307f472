// The catalogue database at the size of a large collection: 10,000 disks of 100 entries each
// (1,000,000 entries), written straight into the database through lablet-batch's own records.
// Searches as lablet-find makes them (open, query, every hit written out), and the record of a
// disk of 200 entries beside the Read of such a disk from a FAT image.
//   catalog_bench [--benchmark_...]   (the catalogue goes to a scratch folder under $TMPDIR)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "platform/dos/dos.hpp"
#include "shell/batch_db.hpp"
#include "shell/find.hpp"
#include "shell/settings.hpp"

namespace fs = std::filesystem;
using namespace lablet;

namespace {

constexpr int Disks = 10000;
constexpr int EntriesPerDisk = 100;
constexpr int RecordedEntries = 200;

fs::path Scratch;
std::string Catalogue;
fs::path Floppy;

const char* const Extensions[] = {"EXE", "COM", "TXT", "DOC", "BAT", "SYS", "DAT", "ZIP", "ARC", "PCX",
                                  "BAS", "C",   "H",   "PAS", "OVL", "DRV", "FNT", "CFG", "INI", "HLP"};

// A disk as a collection holds them: 8.3 names of random letters, one in five with a long name,
// a few subdirectories, dates across the years of DOS.
CatalogDisk GeneratedDisk(std::mt19937& rng, int disk, int entries) {
  CatalogDisk d;
  d.Ok = true;
  d.VolumeId = "DISK" + std::to_string(disk);
  d.SizeBytes = 1474560;
  d.FreeBytes = int64_t(rng() % 1474560);
  d.HasSerial = true;
  d.Serial = uint32_t(rng());
  d.LabelFile = "disk" + std::to_string(disk) + ".prn";
  for (int i = 0; i < entries; ++i) {
    CatalogEntry e;
    std::string base;
    for (int n = 3 + int(rng() % 6); n > 0; --n) base += char('A' + rng() % 26);
    e.Name = base + "." + Extensions[rng() % std::size(Extensions)];
    if (rng() % 5 == 0) e.LongName = "The " + base + " program " + std::to_string(i) + ".txt";
    const int dir = int(rng() % 4);
    e.Directory = dir == 0 ? "A:\\" : "A:\\SUB" + std::to_string(dir) + "\\";
    e.SizeBytes = int64_t(rng() % 200000);
    e.Time = uint32_t((rng() % 28) << 25 | (1 + rng() % 12) << 21 | (1 + rng() % 28) << 16);
    e.Attr = AttrArchive;
    d.Entries.push_back(std::move(e));
  }
  return d;
}

SourceFacts GeneratedSource(int disk) {
  SourceFacts facts;
  facts.Path = (Scratch / "disks" / ("disk" + std::to_string(disk) + ".img")).string();
  facts.FileName = "disk" + std::to_string(disk) + ".img";
  facts.Known = true;
  facts.Kind = "image";
  facts.SizeBytes = 1474560;
  facts.Inode = disk;
  return facts;
}

BatchOptions CatalogueOptions() {
  BatchOptions options;
  options.Database.emplace(Catalogue);
  return options;
}

bool MakeCatalogue() {
  const BatchOptions options = CatalogueOptions();
  std::string error;
  std::unique_ptr<BatchDb> db = BatchDb::Open(options, error);
  if (db == nullptr) {
    std::cerr << error << "\n";
    return false;
  }
  std::mt19937 rng(19);
  const auto start = std::chrono::steady_clock::now();
  for (int disk = 0; disk < Disks; ++disk) {
    CatalogDisk d = GeneratedDisk(rng, disk, EntriesPerDisk);
    // Names to look for: one on every thousandth disk, and a family that shares a start.
    if (disk % 1000 == 7) d.Entries[0].Name = "DOOM.EXE";
    if (disk % 500 == 3) d.Entries[1].Name = "GAME" + std::to_string(disk % 10) + ".EXE";
    if (!db->Record(GeneratedSource(disk), d, error)) {
      std::cerr << error << "\n";
      return false;
    }
  }
  const bool committed = db->Commit(error);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "catalogue of %d disks, %d entries: written in %.1f s, %.0f MB\n", Disks,
               Disks * EntriesPerDisk, seconds, double(fs::file_size(Catalogue)) / 1e6);
  return committed;
}

// A FAT12 floppy whose root holds 200 files, as mkfs.fat and mcopy make it.
bool MakeFloppy() {
  const fs::path content = Scratch / "content";
  fs::create_directories(content);
  std::mt19937 rng(200);
  for (int k = 0; k < RecordedEntries; ++k)
    std::ofstream(content / ("FILE" + std::to_string(k) + ".TXT")) << std::string(rng() % 4000, 'x');
  const std::string img = Floppy.string();
  return std::system(("mkfs.fat -C --invariant -F 12 -n BENCH '" + img + "' 1440 >/dev/null && MTOOLS_SKIP_CHECK=1 "
                      "mcopy -i '" + img + "' '" + content.string() + "'/* ::/")
                         .c_str()) == 0;
}

void Search(benchmark::State& state, std::vector<std::string> patterns) {
  FindOptions options;
  options.Database = Catalogue;
  options.Patterns = std::move(patterns);
  std::string last;
  for (auto _ : state) {
    std::ostringstream out, err;
    if (RunFind(options, out, err) == 2) {
      state.SkipWithError(err.str().c_str());
      break;
    }
    last = out.str();
  }
  state.counters["hits"] = double(std::count(last.begin(), last.end(), '\n'));
}

void BM_FindName(benchmark::State& state) { Search(state, {"doom.exe"}); }
void BM_FindPrefixMask(benchmark::State& state) { Search(state, {"GAME?.*"}); }
void BM_FindLongNamePrefix(benchmark::State& state) { Search(state, {"the doo*"}); }
void BM_FindExtensionMask(benchmark::State& state) { Search(state, {"*.PCX"}); }
void BM_FindScanMask(benchmark::State& state) { Search(state, {"*OOM*"}); }

void BM_FindDuplicates(benchmark::State& state) {
  FindOptions options;
  options.Database = Catalogue;
  options.Duplicates = true;
  options.Patterns = {"GAME*"};
  for (auto _ : state) {
    std::ostringstream out, err;
    if (RunFind(options, out, err) == 2) state.SkipWithError(err.str().c_str());
  }
}

// One disk of 200 entries recorded into the large catalogue, in the run's transaction, and as a
// run of its own (the open, the write lock and the commit with its sync included).
void BM_RecordDisk200(benchmark::State& state) {
  const BatchOptions options = CatalogueOptions();
  std::string error;
  std::unique_ptr<BatchDb> db = BatchDb::Open(options, error);
  if (db == nullptr) return state.SkipWithError(error.c_str());
  std::mt19937 rng(1);
  const CatalogDisk disk = GeneratedDisk(rng, 0, RecordedEntries);
  int n = Disks;
  for (auto _ : state) {
    if (!db->Record(GeneratedSource(n++), disk, error)) return state.SkipWithError(error.c_str());
  }
  // Rolled back: the catalogue stays at its size for the other figures.
}

void BM_RecordDisk200AsARun(benchmark::State& state) {
  const BatchOptions options = CatalogueOptions();
  std::mt19937 rng(2);
  const CatalogDisk disk = GeneratedDisk(rng, 0, RecordedEntries);
  std::string error;
  for (auto _ : state) {
    std::unique_ptr<BatchDb> db = BatchDb::Open(options, error);
    if (db == nullptr || !db->Record(GeneratedSource(Disks + 1000000), disk, error) || !db->Commit(error))
      return state.SkipWithError(error.c_str());
  }
}

// What the record stands beside: the Read of a floppy of 200 files (size, free bytes, label,
// walk and re-sort).
void BM_ReadDisk200(benchmark::State& state) {
  std::string error;
  UnmapAllDrives();
  DefaultSettings();
  Settings.Drive = 1;
  if (!MapDrive('A', Floppy.string(), error)) return state.SkipWithError(error.c_str());
  for (auto _ : state) ReadDisk();
  state.counters["files"] = DiskInfo.FileCount;
}

BENCHMARK(BM_FindName)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindPrefixMask)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindLongNamePrefix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindExtensionMask)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindScanMask)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindDuplicates)->Unit(benchmark::kMillisecond)->UseRealTime();
// A run of 100 disks, as one batch of a collection records them in one transaction.
BENCHMARK(BM_RecordDisk200)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(100);
BENCHMARK(BM_RecordDisk200AsARun)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadDisk200)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string base = (fs::temp_directory_path() / "lablet-catalog-bench-XXXXXX").string();
  if (::mkdtemp(base.data()) == nullptr) return 1;
  Scratch = base;
  Catalogue = (Scratch / "catalog.sqlite").string();
  Floppy = Scratch / "floppy.img";
  fs::current_path(Scratch);
  InitCatalog();
  const bool made = MakeCatalogue() && MakeFloppy();
  if (made) benchmark::RunSpecifiedBenchmarks();
  if (ListHead != nullptr) FreeFileList();
  fs::current_path(Scratch.parent_path());
  fs::remove_all(Scratch);
  benchmark::Shutdown();
  return made ? 0 : 1;
}
