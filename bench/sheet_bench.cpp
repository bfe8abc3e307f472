// Label sheets: placing one label (interpreting its stream and drawing its picture), and
// writing the PDF of a run of sheets, which the sheet: target does again after every label.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "preview/label_sheet.hpp"
#include "preview/label_stream.hpp"

namespace {

std::vector<uint8_t> FullLabel() {
  lablet::testing::LabelStreamShape shape;
  shape.file_names = 63;
  return lablet::testing::LabelStream(shape);
}

void BM_PlaceALabel(benchmark::State& state) {
  const std::vector<uint8_t> stream = FullLabel();
  lablet::LabelSheet sheet;
  lablet::BuiltInSheetTemplate("letter-9", sheet.Template);
  std::string error;
  for (auto _ : state) {
    size_t added = 0;
    if (!lablet::AddJobToSheet(sheet, stream, 216, added, error)) state.SkipWithError(error.c_str());
    // Empties the sheet after each job, so that every iteration places its label on an empty sheet
    // and the list does not grow with the iteration count.
    sheet.Labels.clear();
  }
}
BENCHMARK(BM_PlaceALabel)->Unit(benchmark::kMillisecond);

void BM_WriteSheets(benchmark::State& state) {
  lablet::LabelSheet sheet;
  lablet::BuiltInSheetTemplate("letter-9", sheet.Template);
  std::string error;
  size_t added = 0;
  lablet::AddJobToSheet(sheet, FullLabel(), 216, added, error);
  // One label is interpreted before the loop and then copied: an argument of 90 keeps the first
  // and adds 89 copies. The loop therefore times the PDF writing alone.
  sheet.Labels.resize(size_t(state.range(0)), sheet.Labels.front());
  char path[] = "/tmp/lablet-sheet-bench-XXXXXX";
  const int fd = mkstemp(path);
  // mkstemp is used only to reserve a unique name; WriteSheetPdf takes the path, so the descriptor
  // is not needed.
  if (fd >= 0) close(fd);
  long bytes = 0;
  for (auto _ : state) {
    if (!lablet::WriteSheetPdf(sheet, path, error)) state.SkipWithError(error.c_str());
  }
  // Measures the file left by the last write; if it cannot be opened, the counter stays at 0.
  if (FILE* f = std::fopen(path, "rb")) {
    std::fseek(f, 0, SEEK_END);
    bytes = std::ftell(f);
    std::fclose(f);
  }
  std::remove(path);
  state.counters["pdf_kb"] = double(bytes) / 1024;
}
BENCHMARK(BM_WriteSheets)->Arg(1)->Arg(9)->Arg(90)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
