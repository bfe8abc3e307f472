// Any byte stream through the printer model (escp_checks.hpp says what must hold), on every kind
// of printer the model knows. Drawing the pages is the render target's work: this one runs the
// model alone, at speed.
#include <cstddef>
#include <cstdint>

#include "escp_checks.hpp"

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
  fuzzing::CheckPrinterModel(data, size, options);
  return 0;
}
