// Bit images and raster graphics: the columns of pins and rows of dots that a stream sends.
#include <algorithm>

#include "preview/escp_machine.hpp"

namespace lablet::escp {

std::optional<ImageMode> Interpreter::ModeFor(int mode) const {
  if (nine_pin_) {
    static constexpr int Density[8] = {60, 120, 120, 240, 80, 72, 90, 144};
    if (mode < 0 || mode > 7) return std::nullopt;
    return ImageMode{Density[mode], 8, PinPitchUnits, mode == 2 || mode == 3};
  }
  // A 24-pin head prints the 8-dot modes with every third pin, 1/60 inch apart.
  switch (mode) {
    case 0: return ImageMode{60, 8, UnitsPerInch / 60, false};
    case 1: return ImageMode{120, 8, UnitsPerInch / 60, false};
    case 2: return ImageMode{120, 8, UnitsPerInch / 60, true};
    case 3: return ImageMode{240, 8, UnitsPerInch / 60, true};
    case 4: return ImageMode{80, 8, UnitsPerInch / 60, false};
    case 6: return ImageMode{90, 8, UnitsPerInch / 60, false};
    case 32: return ImageMode{60, 24, UnitsPerInch / 180, false};
    case 33: return ImageMode{120, 24, UnitsPerInch / 180, false};
    case 38: return ImageMode{90, 24, UnitsPerInch / 180, false};
    case 39: return ImageMode{180, 24, UnitsPerInch / 180, false};
    case 40: return ImageMode{360, 24, UnitsPerInch / 180, true};
    case 71: return ImageMode{180, 48, UnitsPerInch / 360, false};
    case 72: return ImageMode{360, 48, UnitsPerInch / 360, true};
    case 73: return ImageMode{360, 48, UnitsPerInch / 360, false};
    default: return std::nullopt;
  }
}

bool Interpreter::TwentyFourPinMode(int mode) {
  return mode == 32 || mode == 33 || mode == 38 || mode == 39 || mode == 40 || mode >= 71;
}

// Columns of pins, bit 7 of a column's first byte the top pin. In the modes that cannot fire
// a pin in two adjacent columns, the second of two adjacent dots is not printed.
void Interpreter::BitImage(const ImageMode& mode, size_t columns) {
  const int bytes_per_column = mode.pins / 8;
  const int64_t pitch = UnitsPerInch / mode.columns_per_inch;
  const int64_t x0 = paper_.x(), y = paper_.y();
  uint64_t fired_before = 0;
  for (size_t i = 0; i < columns && !paper_.stopped(); ++i) {
    uint64_t column = 0;
    for (int b = 0; b < bytes_per_column; ++b) {
      uint8_t byte = 0;
      if (!Take(byte)) return;
      column = column << 8 | byte;
    }
    const uint64_t fired = mode.no_adjacent ? column & ~fired_before : column;
    if (fired != 0) {
      const int64_t x = x0 + static_cast<int64_t>(i) * pitch;
      for (int pin = 0; pin < mode.pins; ++pin)
        if (fired >> (mode.pins - 1 - pin) & 1) paper_.Strike(x, y + pin * mode.pin_pitch_units);
    }
    fired_before = fired;
  }
  paper_.MoveRightBy(static_cast<int64_t>(columns) * pitch);
}

void Interpreter::SelectBitImage(int mode, size_t columns, const std::string& code) {
  if (const std::optional<ImageMode> image = ModeFor(mode)) {
    BitImage(*image, columns);
    return;
  }
  const size_t bytes_per_column = mode >= 64 ? 6 : mode >= 32 ? 3 : 1;
  Skip(columns * bytes_per_column);
  if (nine_pin_ && TwentyFourPinMode(mode)) {
    if (options_.class_from_stream) {
      switch_command = code;
      return;
    }
    Skipped(code, "24-pin bit-image graphics on a 9-pin printer", SkipEffect::Lost);
  } else {
    Skipped(code, "a bit-image density this printer lacks", SkipEffect::Lost);
  }
}

// ESC ^ m n: 9-pin graphics, two bytes a column, the second one's bit 7 the ninth pin.
void Interpreter::NineDotImage() {
  uint8_t density = 0;
  if (!Take(density)) return;
  const size_t columns = TakeCount();
  if (!NinePin("ESC ^", "9-pin 9-dot graphics on a 24-pin printer") || density > 1) {
    if (nine_pin_) Skipped("ESC ^", "an unknown 9-dot density", SkipEffect::Lost);
    Skip(2 * columns);
    return;
  }
  const int64_t pitch = UnitsPerInch / (density == 0 ? 60 : 120);
  const int64_t x0 = paper_.x(), y = paper_.y();
  for (size_t i = 0; i < columns && !paper_.stopped(); ++i) {
    uint8_t top = 0, ninth = 0;
    if (!Take(top) || !Take(ninth)) return;
    const uint16_t column = static_cast<uint16_t>(top << 1 | ninth >> 7);
    for (int pin = 0; pin < 9; ++pin)
      if (column >> (8 - pin) & 1)
        paper_.Strike(x0 + static_cast<int64_t>(i) * pitch, y + pin * PinPitchUnits);
  }
  paper_.MoveRightBy(static_cast<int64_t>(columns) * pitch);
}

// ESC . c v h m nL nH: m rows of nL + 256 nH dots, a bit a dot, rows v/3600 inch apart and dots
// h/3600 inch, sent as they are (c = 0) or run-length coded (c = 1: a count byte below 128 is
// followed by count + 1 bytes, a higher one by one byte repeated 257 - count times). The
// other codings keep their length in commands of their own, which the model does not read.
void Interpreter::RasterImage() {
  uint8_t coding = 0, v = 0, h = 0, rows = 0;
  if (!Take(coding) || !Take(v) || !Take(h) || !Take(rows)) return;
  const size_t dots = TakeCount();
  const size_t bytes_per_row = (dots + 7) / 8;
  const size_t total = rows * bytes_per_row;
  const bool print = TwentyFourPin("ESC .", "raster graphics on a 9-pin printer");
  if (!switch_command.empty()) return;
  if (coding > 1) {
    Skipped("ESC .", "raster graphics in TIFF or delta-row coding", SkipEffect::Lost);
    return;
  }
  const int64_t row_pitch = std::max<int64_t>(1, v * UnitsPerInch / 3600);
  const int64_t dot_pitch = std::max<int64_t>(1, h * UnitsPerInch / 3600);
  const int64_t x0 = paper_.x(), y0 = paper_.y();
  size_t done = 0;
  auto put = [&](uint8_t byte) {
    if (print && byte != 0) {
      const size_t row = done / bytes_per_row, column = done % bytes_per_row * 8;
      for (int bit = 0; bit < 8; ++bit)
        if (byte & (0x80 >> bit) && column + static_cast<size_t>(bit) < dots)
          paper_.Strike(x0 + static_cast<int64_t>(column + static_cast<size_t>(bit)) * dot_pitch,
                        y0 + static_cast<int64_t>(row) * row_pitch);
    }
    ++done;
  };
  uint8_t byte = 0, run = 0;
  while (done < total && !paper_.stopped()) {
    if (coding == 0) {
      if (!Take(byte)) break;
      put(byte);
    } else if (!Take(run)) {
      break;
    } else if (run < 128) {
      for (int i = 0; i <= run && done < total && Take(byte); ++i) put(byte);
    } else {
      if (!Take(byte)) break;
      for (int i = 0; i < 257 - run && done < total; ++i) put(byte);
    }
  }
  if (print) paper_.MoveRightBy(static_cast<int64_t>(dots) * dot_pitch);
}
}  // namespace lablet::escp
