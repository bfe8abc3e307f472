// Characters of the printer model: pitches and print modes, the character tables and national
// sets, proportional spacing and user-defined characters, struck as dots on the paper.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "preview/dot_font.hpp"
#include "preview/escp_interpreter.hpp"
#include "preview/escp_paper.hpp"

namespace lablet::escp {

enum class Pitch : uint8_t { Pica, Elite, Fifteen };
enum class Script : uint8_t { None, Super, Sub };

struct TextStyle {
  Pitch pitch = Pitch::Pica;
  bool condensed = false;
  bool proportional = false;
  bool emphasized = false;
  bool double_strike = false;
  bool double_width = false;       // ESC W, until switched off
  bool double_width_line = false;  // SO, until the end of the line
  bool double_height = false;
  bool italic = false;
  bool underline = false;
  bool strike_through = false;
  bool overscore = false;
  Script script = Script::None;
  int32_t fixed_advance_units = 0;  // ESC c and ESC X: an advance in place of the pitch's
  int32_t extra_space_units = 0;    // ESC SP, after every character
  bool italic_table = false;        // ESC t 0: codes 80h..FFh are the italics of 00h..7Fh
  int8_t upper_controls = -1;       // 1: 80h..9Fh are control codes (ESC 7), 0: they print
                                    // (ESC 6), -1: as the table has them
  uint8_t national = 0;             // ESC R
  bool print_controls = false;      // ESC I 1: control codes print as characters
  int8_t msb = -1;                  // ESC = and ESC >: bit 7 forced to 0 or 1; -1: as sent
  bool letter_quality = false;      // ESC x 1
  bool user_set = false;            // ESC % 1
};

class CharacterPrinter {
 public:
  CharacterPrinter(Paper& paper, PrinterClass printer_class);

  TextStyle style;
  void ResetStyle() { style = TextStyle{}; }

  // One column of the current pitch, as margins and tab stops count them.
  int32_t ColumnUnits() const;
  // The head's move for one character, and for a backspace.
  int64_t AdvanceUnits(uint8_t code) const;
  int64_t BackspaceUnits() const;
  bool Fits(uint8_t code) const { return paper_.x() + AdvanceUnits(code) <= paper_.right_margin(); }
  // Strikes the character at the head and moves the head past it.
  void Print(uint8_t code);
  // True when a byte from 80h to 9Fh acts as the control code 80h below it.
  bool UpperIsControl() const {
    return style.upper_controls < 0 ? style.italic_table : style.upper_controls == 1;
  }

  // User-defined characters (ESC &), printed while ESC % 1 holds. A 9-pin character is 11
  // columns of 8 pins, the top or the bottom eight; a 24-pin one `width` columns of 24 (or 16)
  // pins between blank columns, 1/120 inch apart in draft and 1/360 in letter quality.
  void DefineNinePin(uint8_t code, uint8_t attribute, const uint8_t* columns);
  void DefineTwentyFourPin(uint8_t code, uint8_t left, uint8_t width, uint8_t right,
                           const uint8_t* data, int bytes_per_column);

 private:
  struct UserCharacter {
    bool defined = false;
    bool twenty_four = false;
    GlyphMatrix glyph{};                 // 9-pin
    uint8_t left = 0, width = 0, right = 0;
    bool draft = true;
    std::vector<uint32_t> columns;       // 24-pin, bit 23 the top pin
  };

  int32_t PitchUnits() const;  // a character cell of the pitch, without double width
  int32_t CellUnits() const;   // the glyph's drawn width
  const UserCharacter* User(uint8_t code) const;
  const GlyphMatrix& Glyph(uint8_t code, bool& italic) const;
  int64_t RowOffset(int row) const;

  Paper& paper_;
  bool nine_pin_;
  std::array<UserCharacter, 256> user_{};
};

}  // namespace lablet::escp
