// A model of a 9-pin ESC/P printer: turns the byte stream Lablet sends into the dots the print
// head strikes on continuous stock, and cuts the stock into labels. No drawing happens here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lablet {

// Every position is a whole number of 1/2160 inch, a unit that each of the printer's steps
// divides: 1/216 and 1/180 (line spacing), 1/72 (pins), 1/60 to 1/240 (dot columns), 1/17.14
// (condensed characters).
constexpr int32_t UnitsPerInch = 2160;
constexpr int32_t PinPitchUnits = UnitsPerInch / 72;
constexpr int32_t LineWidthUnits = 8 * UnitsPerInch;    // the 8-inch line of a narrow carriage
constexpr int32_t LabelPitchUnits = 3 * UnitsPerInch;   // continuous label stock, 3 inches a label
constexpr int32_t DotDiameterUnits = PinPitchUnits;     // a pin strikes a dot about 1/72 inch wide

// Bounds that keep a hostile stream from taking unbounded memory; a stream that reaches one is
// interpreted up to that point and flagged.
constexpr size_t MaxPrintedDots = 4'000'000;
constexpr int32_t MaxPaperUnits = 1000 * LabelPitchUnits;

struct PrinterOptions {
  // The denominator of the printer's ESC 3 and ESC J steps: 216 for a 9-pin printer, 180 for a
  // printer that a calibrated stream was made for.
  int line_unit_denominator = 216;
};

// The centre of one dot on the paper; y grows down the stock from where the stream began.
struct PrintedDot {
  int32_t x_units = 0;
  int32_t y_units = 0;
};

struct PrintedStream {
  std::vector<PrintedDot> dots;
  // Commands that the model does not act on; each was skipped with its parameters.
  int unknown_codes = 0;
  bool reached_limit = false;  // MaxPrintedDots or MaxPaperUnits stopped the interpretation
  bool printed = false;
  int32_t first_line_y_units = 0;  // the head's top pin on the first line that printed a dot
  int32_t paper_end_y_units = 0;   // where the paper stood when the stream ended
};

// Interprets the whole stream from a printer that has just been switched on: 10 characters per
// inch, 1/6-inch lines, the graphics character table, the head at the left of the first line.
PrintedStream InterpretEscpStream(const uint8_t* bytes, size_t count,
                                  const PrinterOptions& options = {});

// One label of the stock. Labels follow one another every LabelPitchUnits, the first beginning a
// pin pitch above the first printed line (where the user lined the head up with the alignment
// mark); a form feed moves the paper on to the next label's first line.
struct LabelPage {
  int32_t top_y_units = 0;
  size_t first_dot = 0;  // into PrintedStream::dots, after CutIntoLabels has ordered them
  size_t dot_count = 0;
};

struct LabelLayout {
  int32_t width_units = 0;   // the same for every page: the widest line, rounded up to 1/2 inch
  int32_t height_units = LabelPitchUnits;
  int32_t left_margin_units = PinPitchUnits;  // blank paper left of the head's first column
  std::vector<LabelPage> pages;  // at least one: a stream with no dots gives a blank page
};

// Orders the stream's dots label by label and returns the pages, from the first label to the
// last one that holds a dot; labels in between that hold none stay as blank pages.
LabelLayout CutIntoLabels(PrintedStream& stream);

}  // namespace lablet
