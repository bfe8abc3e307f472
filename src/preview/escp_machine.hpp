// The printer model's interpreter: the state that a stream's commands change and the handlers
// of those commands, shared by escp_interpreter.cpp (the loop, control codes and ESC commands),
// escp_graphics.cpp (bit images and raster graphics) and escp_extended.cpp (ESC ( and FS
// commands, fonts and user-defined characters).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "preview/escp_interpreter.hpp"
#include "preview/escp_paper.hpp"
#include "preview/escp_text.hpp"

namespace lablet::escp {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t FS = 0x1C;

constexpr int32_t DefaultLineSpacingUnits = UnitsPerInch / 6;
// The power-on tab stops stand every eight pica characters; they are places on the line, so a
// later change of pitch or width does not move them.
constexpr int32_t DefaultTabStopUnits = 8 * UnitsPerInch / 10;
constexpr size_t MaxHorizontalTabs = 32;
constexpr size_t MaxVerticalTabs = 16;

// A unit of the ESC ( U kind: steps of num/den of our units.
struct StepUnit {
  int64_t num = UnitsPerInch / 360;
  int64_t den = 1;
  int64_t Of(int64_t steps) const { return steps * num / den; }
};

// A bit-image density: columns per inch, pins a column and their pitch, and whether the pin can
// fire in two adjacent columns.
struct ImageMode {
  int columns_per_inch = 60;
  int pins = 8;
  int32_t pin_pitch_units = PinPitchUnits;
  bool no_adjacent = false;
};

// A command's name as the user reads it: "ESC U", "ESC ( G", "control 01h".
std::string CodeText(const char* prefix, uint8_t code);

class Interpreter {
 public:
  Interpreter(const uint8_t* bytes, size_t count, const PrinterOptions& options,
              PrintedStream& out)
      : bytes_(bytes),
        count_(count),
        options_(options),
        nine_pin_(options.printer_class == PrinterClass::NinePin),
        out_(out),
        paper_(options, out),
        text_(paper_, options.printer_class) {
    out_.printer_class = options.printer_class;
    out_.dot_diameter_units = nine_pin_ ? NinePinDotUnits : TwentyFourPinDotUnits;
    ResetTabs();
  }

  // Interprets the stream; false when it met a 24-pin command and must be read again on a
  // 24-pin printer (the command is in `switch_command`).
  bool Run();

  std::string switch_command;

 private:
  bool Take(uint8_t& byte) {
    if (pos_ >= count_) return false;
    byte = bytes_[pos_++];
    return true;
  }
  bool Take16(int64_t& value) {
    uint8_t low = 0, high = 0;
    if (!Take(low) || !Take(high)) return false;
    value = low + 256 * high;
    return true;
  }
  size_t TakeCount() {
    int64_t n = 0;
    return Take16(n) ? static_cast<size_t>(n) : 0;
  }
  void Skip(size_t count) { pos_ = count >= count_ - pos_ ? count_ : pos_ + count; }
  // The parameters of an extended command, cut short where the stream ends.
  const uint8_t* TakeBlock(size_t count, size_t& got) {
    got = std::min(count, count_ - pos_);
    const uint8_t* block = bytes_ + pos_;
    pos_ += got;
    return block;
  }

  void Skipped(const std::string& code, const char* meaning, SkipEffect effect) {
    ++out_.unknown_codes;
    for (SkippedCode& s : out_.skipped)
      if (s.code == code && s.effect == effect) {
        ++s.count;
        return;
      }
    out_.skipped.push_back({code, meaning, effect, 1});
  }
  // A command that only 24-pin printers know: carried out on one, and on a 9-pin printer either
  // the reason to read the stream again on a 24-pin one or, when the class is fixed, skipped.
  bool TwentyFourPin(const std::string& code, const char* meaning) {
    if (!nine_pin_) return true;
    if (options_.class_from_stream) switch_command = code;
    else Skipped(code, meaning, SkipEffect::Lost);
    return false;
  }
  bool NinePin(const std::string& code, const char* meaning) {
    if (nine_pin_) return true;
    Skipped(code, meaning, SkipEffect::Lost);
    return false;
  }

  // ESC 3, ESC J and ESC j.
  int64_t LineSteps(int64_t n) const {
    return nine_pin_ ? n * UnitsPerInch / options_.line_unit_denominator
                     : n * (UnitsPerInch / 180);
  }

  static bool On(uint8_t n) { return n == 1 || n == '1'; }
  static bool Off(uint8_t n) { return n == 0 || n == '0'; }
  static void Switch(bool& flag, uint8_t n) { flag = On(n) ? true : Off(n) ? false : flag; }
  // A little-endian number of n bytes.
  static int64_t Little(const uint8_t* p, size_t n) {
    int64_t v = 0;
    for (size_t i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
  }
  // Under ESC I 1 the codes that have no function print as characters.
  static bool PrintableControl(uint8_t byte) {
    return byte <= 6 || byte == 16 || byte == 17 || (byte >= 21 && byte <= 23) || byte == 25 ||
           byte == 26 || byte >= 28;
  }

  // Text, control codes and the ESC commands (escp_interpreter.cpp).
  void Data(uint8_t byte);
  void PrintText(uint8_t code);
  void Control(uint8_t byte);
  void EndOfLine();
  void LineDone();
  void NewLine();
  void ResetTabs();
  void HorizontalTab();
  std::vector<int64_t> TakeStops(size_t most, int64_t unit);
  void VerticalTab();
  void Reset();
  void MasterSelect(uint8_t n);
  void SetPitch(Pitch pitch);
  void SetCondensed(bool on);
  void Escape();

  // Graphics (escp_graphics.cpp).
  std::optional<ImageMode> ModeFor(int mode) const;
  static bool TwentyFourPinMode(int mode);
  void BitImage(const ImageMode& mode, size_t columns);
  void SelectBitImage(int mode, size_t columns, const std::string& code);
  void NineDotImage();
  void RasterImage();

  // ESC ( and FS commands, fonts and user-defined characters (escp_extended.cpp).
  void Extended();
  void RemoteMode();
  void FileSeparator();
  void SelectFont();
  void DefineCharacters();

  const uint8_t* bytes_;
  size_t count_;
  size_t pos_ = 0;
  const PrinterOptions& options_;
  bool nine_pin_;
  PrintedStream& out_;
  Paper paper_;
  CharacterPrinter text_;
  int64_t line_spacing_ = DefaultLineSpacingUnits;
  std::array<int, 4> graphics_assignment_ = {0, 1, 2, 3};  // ESC K, L, Y, Z
  std::vector<int64_t> horizontal_tabs_;  // from the left margin
  std::array<std::vector<int64_t>, 8> vertical_tabs_;  // from the top of the page
  size_t vertical_channel_ = 0;
  int justification_ = 0;
  bool graphics_mode_ = false;
  bool units_set_ = false;
  StepUnit page_unit_, vertical_unit_, horizontal_unit_;
};

}  // namespace lablet::escp
