// Any byte stream is either interpreted whole or stopped at a bound; the model never reads past
// the stream, never leaves the paper or the carriage, and the pages it is cut into hold every dot
// exactly once. Drawing the pages is the render target's work: this one runs the model alone, at
// speed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "preview/escp_interpreter.hpp"
#include "preview/render_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lablet;
  // The first byte picks the printer, so that every reading is explored: the line unit, the
  // class and whether the stream may change it, label stock or forms, the carriage.
  const uint8_t pick = size > 0 ? data[0] : 0;
  PrinterOptions options;
  options.line_unit_denominator = pick & 1 ? 180 : 216;
  options.printer_class = pick & 2 ? PrinterClass::TwentyFourPin : PrinterClass::NinePin;
  options.class_from_stream = (pick & 4) == 0;
  options.page_length_units = pick & 8 ? 11 * UnitsPerInch : 0;
  options.carriage_units = pick & 16 ? WideCarriageUnits : NarrowCarriageUnits;
  PrintedStream stream = InterpretEscpStream(data, size, options);
  if (stream.dots.size() > MaxPrintedDots || stream.paper_end_y_units > MaxPaperUnits) abort();
  if (!stream.reached_limit && stream.dots.size() == MaxPrintedDots) abort();
  if (stream.pages.empty() || stream.pages.size() > MaxPaperPages + 32) abort();
  const size_t dots = stream.dots.size();
  const LabelLayout layout = CutIntoLabels(stream);
  if (layout.pages.empty() || layout.width_units > options.carriage_units + UnitsPerInch) abort();
  size_t counted = 0;
  for (const LabelPage& page : layout.pages) {
    if (page.first_dot != counted || page.height_units <= 0) abort();
    for (size_t i = page.first_dot; i < page.first_dot + page.dot_count; ++i) {
      const PrintedDot& dot = stream.dots[i];
      if (dot.x_units < 0 || dot.x_units >= options.carriage_units) abort();
      if (dot.y_units < page.top_y_units || dot.y_units >= page.top_y_units + page.height_units)
        abort();
    }
    counted += page.dot_count;
  }
  if (counted != dots) abort();
  (void)StreamNotes(stream, true);
  return 0;
}
