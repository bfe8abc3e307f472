// The printer model as a 24-pin (LQ class) printer with ESC/P2: its bit images of 24 and 48 dots,
// 1/180 and 1/360-inch steps, raster graphics with their run-length and delta-row coding, page
// formats and units (escp_checks.hpp says what must hold). The corpus is that of such printers,
// apart from the 9-pin streams of the model's own target.
#include <cstddef>
#include <cstdint>

#include "escp_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lablet;
  // The first byte picks label stock or 11-inch or 12-inch forms, and the carriage.
  const uint8_t pick = size > 0 ? data[0] : 0;
  PrinterOptions options;
  options.printer_class = PrinterClass::TwentyFourPin;
  options.class_from_stream = false;
  options.page_length_units = (pick & 3) == 0 ? 0 : (pick & 3) == 1 ? 11 * UnitsPerInch : 12 * UnitsPerInch;
  options.carriage_units = pick & 4 ? WideCarriageUnits : NarrowCarriageUnits;
  fuzzing::CheckPrinterModel(data, size, options);
  return 0;
}
