// A Read (walk and re-sort) of a large host tree and of a FAT image with several thousand files,
// timed beside find and mdir on the same trees in the same run.
//   read_bench [--benchmark_...]   (the fixtures go to a scratch folder under $TMPDIR)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "platform/dos/dos.hpp"
#include "shell/settings.hpp"

namespace fs = std::filesystem;
using namespace lablet;

namespace {

// These make 100 x 300 = 30,000 files in the host tree and 20 x 250 = 5,000 in the image.
constexpr int HostDirs = 100;
constexpr int HostFilesPerDir = 300;
constexpr int ImageDirs = 20;
constexpr int ImageFilesPerDir = 250;

fs::path Scratch;
fs::path HostTree;
fs::path Image;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

void MakeHostTree() {
  // A fixed seed gives the same sequence of file sizes in every run, so figures of different runs
  // can be compared.
  std::mt19937 rng(30000);
  for (int d = 0; d < HostDirs; ++d) {
    const fs::path dir = HostTree / ("DIR" + std::to_string(d));
    fs::create_directories(dir);
    for (int k = 0; k < HostFilesPerDir; ++k) {
      const std::string name = (dir / ("F" + std::to_string(k) + ".DAT")).string();
      const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      if (fd < 0) continue;
      // Sets a length of 0 to 99,999 bytes without writing data. A walk sees real sizes, while the
      // 30,000 files take little disk space where sparse files are supported.
      if (::ftruncate(fd, off_t(rng() % 100000)) != 0) std::perror("ftruncate");
      ::close(fd);
    }
  }
}

bool MakeImage() {
  const fs::path content = Scratch / "content";
  std::mt19937 rng(5000);
  for (int d = 0; d < ImageDirs; ++d) {
    const fs::path dir = content / ("SUB" + std::to_string(d));
    fs::create_directories(dir);
    for (int k = 0; k < ImageFilesPerDir; ++k) {
      std::ofstream(dir / ("F" + std::to_string(k) + ".TXT")) << std::string(rng() % 1500, 'x');
    }
  }
  return Shell("mkfs.fat -C --invariant -F 16 -s 1 -n BENCH '" + Image.string() +
               "' 32768 >/dev/null") &&
         Shell("MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + Image.string() + "' '" + content.string() +
               "'/* ::/");
}

// A figure of a drive that did not map, or of a tool that failed, would time nothing.
bool MapA(benchmark::State& state, const fs::path& path) {
  std::string error;
  // Drops the mapping left by an earlier benchmark. The settings are put to their defaults before
  // Drive and IncludeSubs are set, so that the defaults do not replace them.
  UnmapAllDrives();
  DefaultSettings();
  Settings.Drive = 1;
  Settings.IncludeSubs = 1;
  if (MapDrive('A', path.string(), error)) return true;
  state.SkipWithError(error.c_str());
  return false;
}

// The figure includes starting the shell and the tool, which the in-process reads do not pay. A
// non-zero exit status ends the benchmark with the command as its error.
void TimeCommand(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (!Shell(command)) {
      state.SkipWithError(command.c_str());
      break;
    }
  }
}

void BM_ReadHostTree(benchmark::State& state) {
  if (!MapA(state, HostTree)) return;
  for (auto _ : state) ReadDisk();
  state.counters["files"] = DiskInfo.FileCount;
}

// The walk without the re-sort: set against BM_ReadHostTree, it shows what the rest of a Read
// costs.
void BM_WalkHostTree(benchmark::State& state) {
  if (!MapA(state, HostTree)) return;
  int result = 0;
  for (auto _ : state) WalkDirectories("A:\\*.*", true, result);
  state.counters["files"] = DiskInfo.FileCount;
}

void BM_FindHostTree(benchmark::State& state) {
  // Printing %s makes find fetch the size of each file, as a catalogue of sizes must, instead of
  // listing names alone.
  TimeCommand(state, "find '" + HostTree.string() + "' -printf '%s %p\\n' >/dev/null");
}

void BM_ReadFatImage(benchmark::State& state) {
  if (!MapA(state, Image)) return;
  for (auto _ : state) ReadDisk();
  state.counters["files"] = DiskInfo.FileCount;
}

void BM_MdirFatImage(benchmark::State& state) {
  TimeCommand(state, "MTOOLS_SKIP_CHECK=1 mdir -/ -a -i '" + Image.string() + "' :: >/dev/null");
}

// Wall time is used because the work of find and mdir runs in child processes, whose CPU time is
// not in this process's own.
BENCHMARK(BM_ReadHostTree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkHostTree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindHostTree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFatImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MdirFatImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // mkdtemp writes the final name over the X's, so base has to be a writable string.
  std::string base = (fs::temp_directory_path() / "lablet-read-bench-XXXXXX").string();
  if (::mkdtemp(base.data()) == nullptr) return 1;
  Scratch = base;
  HostTree = Scratch / "tree";
  Image = Scratch / "bench.img";
  MakeHostTree();
  if (!MakeImage()) return 1;
  // The re-sort's work file goes to the current directory.
  fs::current_path(Scratch);
  InitCatalog();
  benchmark::RunSpecifiedBenchmarks();
  // The last read can leave its list allocated, so it is freed here.
  if (ListHead != nullptr) FreeFileList();
  // Leaves the scratch folder before it is removed, so that the process is not left in a deleted
  // directory.
  fs::current_path(Scratch.parent_path());
  fs::remove_all(Scratch);
  benchmark::Shutdown();
  return 0;
}
