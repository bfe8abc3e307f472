// What holds of the printer model whatever stream it is given, for the ESC/P fuzz targets: it
// interprets the stream whole or stops at a bound; it never reads past the stream, never leaves
// the paper or the carriage; the pages it is cut into hold every dot exactly once, each inside
// its page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "preview/escp_interpreter.hpp"
#include "preview/render_report.hpp"

namespace lablet::fuzzing {

// One stream for every run, its storage for dots and pages as large as the bounds let them grow:
// no run grows it again. What a run adds beyond that storage goes when the run ends, so that no
// run leaves libFuzzer more allocations than it freed (which would make it run the input again).
class KeptStream {
 public:
  KeptStream() : stream_(Stream()) {}
  ~KeptStream() {
    stream_.skipped = {};
    stream_.class_switched_by = {};
  }
  KeptStream(const KeptStream&) = delete;
  KeptStream& operator=(const KeptStream&) = delete;
  PrintedStream& operator*() { return stream_; }

 private:
  static PrintedStream& Stream() {
    static PrintedStream& kept = *[] {
      auto* made = new PrintedStream;
      made->dots.reserve(MaxPrintedDots);
      made->pages.reserve(MaxPaperPages + 33);
      return made;
    }();
    return kept;
  }
  PrintedStream& stream_;
};

inline void CheckPrinterModel(const uint8_t* data, size_t size, const PrinterOptions& options) {
  KeptStream kept;
  PrintedStream& stream = *kept;
  InterpretEscpStream(data, size, options, stream);
  if (stream.dots.size() > MaxPrintedDots || stream.paper_end_y_units > MaxPaperUnits) abort();
  if (stream.pages.empty() || stream.pages.size() > MaxPaperPages + 32) abort();
  if (!options.class_from_stream && stream.printer_class != options.printer_class) abort();
  const size_t dots = stream.dots.size();
  const LabelLayout layout = CutIntoLabels(stream);
  if (layout.pages.empty() || layout.width_units > options.carriage_units + UnitsPerInch) abort();
  size_t counted = 0;
  for (const LabelPage& page : layout.pages) {
    if (page.first_dot != counted || page.height_units <= 0) abort();
    for (size_t i = page.first_dot; i < page.first_dot + page.dot_count; ++i) {
      const PrintedDot& dot = stream.dots[i];
      if (dot.x_units < 0 || dot.x_units >= options.carriage_units) abort();
      // (A stream stopped at the bound on pages may have struck dots past its last page, which
      // the drawing leaves out.)
      if (!stream.reached_limit &&
          (dot.y_units < page.top_y_units || dot.y_units >= page.top_y_units + page.height_units))
        abort();
    }
    counted += page.dot_count;
  }
  if (counted != dots) abort();
  (void)StreamNotes(stream, true);
}

}  // namespace lablet::fuzzing
