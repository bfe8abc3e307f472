// The time to turn one label's printer stream into a picture: interpretation alone,
// interpretation with a PNG at the preview's 300 dpi and at 600 dpi, with a PDF of one image and
// with a vector PDF; and a page of a stream that reaches the interpreter's bound on dots.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "preview/escp_interpreter.hpp"
#include "preview/label_drawing.hpp"
#include "preview/label_stream.hpp"

namespace {

void BM_InterpretLabel(benchmark::State& state) {
  const std::vector<uint8_t> bytes = lablet::testing::LabelStream();
  for (auto _ : state) {
    lablet::PrintedStream stream = lablet::InterpretEscpStream(bytes.data(), bytes.size());
    lablet::LabelLayout layout = lablet::CutIntoLabels(stream);
    benchmark::DoNotOptimize(layout);
  }
}
BENCHMARK(BM_InterpretLabel)->Unit(benchmark::kMicrosecond);

void BM_RenderLabelPng(benchmark::State& state) {
  lablet::testing::LabelStreamShape shape;
  shape.file_names = 63;  // a full file block: the most dots a label holds
  const std::vector<uint8_t> bytes = lablet::testing::LabelStream(shape);
  const int dpi = static_cast<int>(state.range(0));
  std::vector<uint8_t> png;
  std::string error;
  size_t dots = 0;
  for (auto _ : state) {
    lablet::PrintedStream stream = lablet::InterpretEscpStream(bytes.data(), bytes.size());
    const lablet::LabelLayout layout = lablet::CutIntoLabels(stream);
    if (!lablet::EncodeLabelPng(stream, layout, 0, dpi, png, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    dots = stream.dots.size();
  }
  state.counters["dots"] = static_cast<double>(dots);
  state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_RenderLabelPng)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_RenderLabelPdf(benchmark::State& state) {
  lablet::testing::LabelStreamShape shape;
  shape.file_names = 63;
  const std::vector<uint8_t> bytes = lablet::testing::LabelStream(shape);
  const std::string path = "/tmp/lablet-render-bench.pdf";
  lablet::PdfStyle style;
  style.vector = state.range(0) != 0;
  std::string error;
  for (auto _ : state) {
    lablet::PrintedStream stream = lablet::InterpretEscpStream(bytes.data(), bytes.size());
    const lablet::LabelLayout layout = lablet::CutIntoLabels(stream);
    if (!lablet::WriteLabelsPdf(stream, layout, 0, 1, path, error, style)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_RenderLabelPdf)->Arg(0)->Arg(1)->ArgName("vector")->Unit(benchmark::kMillisecond);

// A hostile stream at the interpreter's dot bound: blocks struck four times each, all on one
// line (no line spacing), drawn at the preview's 300 dpi.
void BM_RenderOverprintedPng(benchmark::State& state) {
  std::vector<uint8_t> bytes = {0x1B, '3', 0, 0x1B, 'E', 0x1B, 'G'};
  bytes.insert(bytes.end(), 64000, 0xDB);
  std::vector<uint8_t> png;
  std::string error;
  size_t dots = 0;
  for (auto _ : state) {
    lablet::PrintedStream stream = lablet::InterpretEscpStream(bytes.data(), bytes.size());
    const lablet::LabelLayout layout = lablet::CutIntoLabels(stream);
    if (!lablet::EncodeLabelPng(stream, layout, 0, 300, png, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    dots = stream.dots.size();
  }
  state.counters["dots"] = static_cast<double>(dots);
}
BENCHMARK(BM_RenderOverprintedPng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
