// Any byte stream is either interpreted whole or stopped at a bound; the model never reads past
// the stream, never leaves the paper, and the labels it is cut into hold every dot exactly once.
// Drawing the labels is the render target's work: this one runs the model alone, at speed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "preview/escp_interpreter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lablet;
  PrinterOptions options;
  // The first byte picks the printer's line unit, so both readings are explored.
  options.line_unit_denominator = size > 0 && (data[0] & 1) ? 180 : 216;
  PrintedStream stream = InterpretEscpStream(data, size, options);
  if (stream.dots.size() > MaxPrintedDots || stream.paper_end_y_units > MaxPaperUnits) abort();
  if (!stream.reached_limit && stream.dots.size() == MaxPrintedDots) abort();
  const size_t dots = stream.dots.size();
  const LabelLayout layout = CutIntoLabels(stream);
  if (layout.pages.empty() || layout.width_units > LineWidthUnits + UnitsPerInch) abort();
  size_t counted = 0;
  for (const LabelPage& page : layout.pages) {
    if (page.first_dot != counted) abort();
    for (size_t i = page.first_dot; i < page.first_dot + page.dot_count; ++i) {
      const PrintedDot& dot = stream.dots[i];
      if (dot.x_units < 0 || dot.x_units >= LineWidthUnits) abort();
      if (dot.y_units < page.top_y_units || dot.y_units >= page.top_y_units + layout.height_units)
        abort();
    }
    counted += page.dot_count;
  }
  if (counted != dots) abort();
  return 0;
}
