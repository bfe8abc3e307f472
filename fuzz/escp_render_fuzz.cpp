// The drawing of labels from any stream: a PNG of a label at a low resolution, and a PDF,
// each encoded whole. Streams are kept short here (the model
// target takes the long ones), so that each run stays quick.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "escp_checks.hpp"
#include "preview/escp_interpreter.hpp"
#include "preview/label_drawing.hpp"

namespace {

constexpr size_t MaxStreamBytes = 512;
constexpr size_t MaxDrawnDots = 3'000;
// A vector PDF costs a stroke for each run of dots; a few pages of text cover its code.
constexpr size_t MaxPdfDots = 300;

// The PDF goes to a file in memory, rewritten by every run.
const std::string& PdfPath() {
  static const std::string path = [] {
    const int fd = memfd_create("lablet-render-fuzz", MFD_CLOEXEC);
    if (fd < 0) abort();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

bool IsPng(const std::vector<uint8_t>& png) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < sizeof signature) return false;
  for (size_t i = 0; i < sizeof signature; ++i)
    if (png[i] != signature[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lablet;
  if (size > MaxStreamBytes) return 0;
  PrinterOptions options;
  options.line_unit_denominator = size > 0 && (data[0] & 1) ? 180 : 216;
  fuzzing::KeptStream kept;
  PrintedStream& stream = *kept;
  InterpretEscpStream(data, size, options, stream);
  if (stream.dots.size() > MaxDrawnDots) return 0;
  const LabelLayout layout = CutIntoLabels(stream);
  const size_t last = layout.pages.size() - 1;
  // The second byte picks a low resolution, the page drawn (the first, the last, or the one past
  // the last, which must come out blank), and whether a PDF of the first and last is written
  // too, of images or of vectors. One picture a run keeps the run quick: a millisecond for any
  // PDF.
  const uint8_t choice = size > 1 ? data[1] : 0;
  const int dpi = MinPreviewDpi + (choice & 3) * 5;
  const size_t page = (choice & 0x0C) == 0 ? 0 : (choice & 0x0C) == 4 ? last + 1 : last;
  std::vector<uint8_t> png;
  std::string error;
  // A page too large for a picture is refused with the reason; any other comes out whole.
  if (EncodeLabelPng(stream, layout, page, dpi, png, error) ? !IsPng(png) : error.empty()) abort();
  PdfStyle style;
  style.dpi = dpi;
  style.vector = (choice & 0x40) != 0;
  if (!(choice & 0x80) || (style.vector && stream.dots.size() > MaxPdfDots)) return 0;
  const size_t pages = last > 0 ? 2 : 1;
  error.clear();
  if (!WriteLabelsPdf(stream, layout, last + 1 - pages, pages, PdfPath(), error, style) && error.empty()) abort();
  return 0;
}
