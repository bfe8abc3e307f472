// A model of an ESC/P dot-matrix printer, 9-pin (FX/LX class) or 24-pin (LQ class, with the
// ESC/P2 raster commands): turns a byte stream into the dots the print head strikes on
// continuous paper, and cuts the paper into pages. No drawing happens here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lablet {

// Every position is a whole number of 1/2160 inch, a unit that each of the printers' steps
// divides: 1/60 to 1/360 (dot columns, ESC $ and ESC \), 1/72, 1/180 and 1/360 (pins), 1/216,
// 1/180 and 1/360 (line spacing), 1/720 (the finest ESC ( U unit), 1/17.14 (condensed).
constexpr int32_t UnitsPerInch = 2160;
constexpr int32_t PinPitchUnits = UnitsPerInch / 72;  // the 9-pin head
constexpr int32_t LabelPitchUnits = 3 * UnitsPerInch;  // continuous label stock, 3 inches a label
constexpr int32_t NarrowCarriageUnits = 8 * UnitsPerInch;
constexpr int32_t WideCarriageUnits = UnitsPerInch * 136 / 10;
constexpr int32_t MaxPageLengthUnits = 22 * UnitsPerInch;  // the longest form ESC C takes
// A 9-pin pin strikes a dot about 1/72 inch wide, a 24-pin pin one of about 0.2 mm.
constexpr int32_t NinePinDotUnits = PinPitchUnits;
constexpr int32_t TwentyFourPinDotUnits = 17;
// Kept for the callers that draw Lablet's own 9-pin labels.
constexpr int32_t DotDiameterUnits = NinePinDotUnits;

// Bounds that keep a hostile stream from taking unbounded memory or time; a stream that reaches
// one is interpreted up to that point and flagged.
#ifdef LABLET_FUZZING
// A fuzz run reaches the bound on dots at a 400th of the cost; the code that keeps it is the
// same.
constexpr size_t MaxPrintedDots = 20'000;
#else
constexpr size_t MaxPrintedDots = 8'000'000;
#endif
constexpr int32_t MaxPaperUnits = 1000 * LabelPitchUnits;
constexpr size_t MaxPaperPages = 1000;

enum class PrinterClass { NinePin, TwentyFourPin };

struct PrinterOptions {
  PrinterClass printer_class = PrinterClass::NinePin;
  // A stream that uses a command only 24-pin printers know is printed again on a 24-pin printer.
  bool class_from_stream = true;
  // The denominator of a 9-pin printer's ESC 3, ESC J and ESC j steps: 216, or 180 for a
  // printer that a calibrated stream was made for. 24-pin printers step in 1/180 inch.
  int line_unit_denominator = 216;
  // The form length the printer is set to at power-on (and after ESC @); 0 stands for Lablet's
  // label stock: 3-inch labels, the first one a pin pitch above the first printed line.
  int32_t page_length_units = 0;
  int32_t carriage_units = NarrowCarriageUnits;  // the longest line the head can print
};

// The centre of one dot on the paper; y grows down the paper from where the stream began, x from
// the head's leftmost column.
struct PrintedDot {
  int32_t x_units = 0;
  int32_t y_units = 0;
};

// One sheet of the continuous paper, in the order the paper passes the head.
struct PaperPage {
  int32_t top_y_units = 0;
  int32_t height_units = 0;
};

// What became of a command that the model does not carry out as the printer would.
enum class SkipEffect : uint8_t {
  NoInk,         // it changes nothing on the paper (speed, paper sensors, colour of a black ink)
  Approximated,  // its content is printed, in another form (a typeface, letter quality)
  Lost,          // content that the printer would have printed is missing
};

struct SkippedCode {
  std::string code;     // "ESC U", "ESC ( B", "FS 2", "control 01h"
  std::string meaning;  // "unidirectional printing"
  SkipEffect effect = SkipEffect::NoInk;
  int count = 0;
};

struct PrintedStream {
  std::vector<PrintedDot> dots;
  std::vector<PaperPage> pages;  // the forms the paper was cut into, contiguous and in order
  PrinterClass printer_class = PrinterClass::NinePin;
  std::string class_switched_by;  // the 24-pin command that made the model switch, if any
  int32_t dot_diameter_units = NinePinDotUnits;
  int32_t carriage_units = NarrowCarriageUnits;
  bool label_stock = true;  // no form length was set: the pages are 3-inch labels
  std::vector<SkippedCode> skipped;  // in the order each first appeared
  int unknown_codes = 0;             // all skipped codes, counted
  // Dots right of the right margin or of the carriage, which the printer does not print, and
  // the furthest place the stream wanted one.
  int64_t dots_beyond_margin = 0;
  int64_t dots_beyond_carriage = 0;
  int32_t widest_wanted_x_units = 0;
  bool reached_limit = false;  // a bound stopped the interpretation
  bool printed = false;
  int32_t first_line_y_units = 0;  // the head's top pin on the first line that printed a dot
  int32_t paper_end_y_units = 0;   // where the paper stood when the stream ended
};

// Interprets the whole stream from a printer that has just been switched on: 10 characters per
// inch, 1/6-inch lines, the graphics character table, the head at the left of the first line.
PrintedStream InterpretEscpStream(const uint8_t* bytes, size_t count,
                                  const PrinterOptions& options = {});
// The same into `out`, made new first: the storage it holds from an earlier stream is used again.
void InterpretEscpStream(const uint8_t* bytes, size_t count, const PrinterOptions& options,
                         PrintedStream& out);

// One page of the output.
struct LabelPage {
  int32_t top_y_units = 0;
  int32_t height_units = LabelPitchUnits;
  size_t first_dot = 0;  // into PrintedStream::dots, after CutIntoLabels has ordered them
  size_t dot_count = 0;
};

struct LabelLayout {
  int32_t width_units = 0;  // the same for every page: the widest line, rounded up to 1/2 inch
  int32_t left_margin_units = PinPitchUnits;  // blank paper left of the head's first column
  std::vector<LabelPage> pages;  // at least one: a stream with no dots gives a blank page
};

// Orders the stream's dots page by page and returns the pages, from the first to the last one
// that holds a dot; pages in between that hold none stay as blank pages.
LabelLayout CutIntoLabels(PrintedStream& stream);

}  // namespace lablet
