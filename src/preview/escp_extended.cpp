// The ESC ( commands of the 24-pin printers and ESC/P2, the FS commands, fonts chosen by pitch,
// and user-defined characters.
#include <algorithm>

#include "preview/escp_machine.hpp"

namespace lablet::escp {

// ESC X m nL nH: m = 1 proportional spacing, m >= 5 a pitch of 360/m characters an inch; the
// point size in halves of a point (21: the printer's one size).
void Interpreter::SelectFont() {
  uint8_t m = 0;
  int64_t size = 0;
  if (!Take(m) || !Take16(size) ||
      !TwentyFourPin("ESC X", "a font by pitch and size on a 9-pin printer"))
    return;
  escp::TextStyle& s = text_.style;
  if (m == 1) {
    s.proportional = true;
    s.fixed_advance_units = 0;
  } else if (m >= 5) {
    s.proportional = false;
    s.fixed_advance_units = m * (UnitsPerInch / 360);
  }
  if (size != 0 && size != 21)
    Skipped("ESC X", "a point size, printed at the one size", SkipEffect::Approximated);
}

// ESC & 0 n m: characters n..m, each an attribute byte and 11 columns on 9 pins, or the left
// space, the width and the right space and 3 bytes a column (2 in super- or subscript) on 24.
void Interpreter::DefineCharacters() {
  uint8_t zero = 0, first = 0, last = 0;
  if (!Take(zero) || !Take(first) || !Take(last) || last < first) return;
  for (int code = first; code <= last; ++code) {
    if (nine_pin_) {
      uint8_t attribute = 0;
      size_t got = 0;
      if (!Take(attribute)) return;
      const uint8_t* columns = TakeBlock(11, got);
      if (got < 11) return;
      text_.DefineNinePin(static_cast<uint8_t>(code), attribute, columns);
    } else {
      uint8_t left = 0, width = 0, right = 0;
      size_t got = 0;
      if (!Take(left) || !Take(width) || !Take(right)) return;
      const int bytes = text_.style.script != Script::None ? 2 : 3;
      const uint8_t* data = TakeBlock(static_cast<size_t>(width) * bytes, got);
      if (got < static_cast<size_t>(width) * bytes) return;
      text_.DefineTwentyFourPin(static_cast<uint8_t>(code), left, width, right, data, bytes);
    }
  }
}

void Interpreter::Extended() {
  uint8_t letter = 0;
  if (!Take(letter)) return;
  const size_t count = TakeCount();
  size_t got = 0;
  const uint8_t* p = TakeBlock(count, got);
  const std::string code = CodeText("ESC (", letter);
  if (got < count) return;
  if (!TwentyFourPin(code, "an ESC/P2 command on a 9-pin printer")) return;
  switch (letter) {
    case 'G': graphics_mode_ = count >= 1 && On(p[0]); break;
    case 'U':
      if (count == 1 && p[0] > 0) {
        page_unit_ = vertical_unit_ = horizontal_unit_ =
            StepUnit{p[0] * int64_t{UnitsPerInch}, 3600};
        units_set_ = true;
      } else if (count == 5 && Little(p + 3, 2) > 0) {
        const int64_t base = Little(p + 3, 2);
        page_unit_ = StepUnit{p[0] * int64_t{UnitsPerInch}, base};
        vertical_unit_ = StepUnit{p[1] * int64_t{UnitsPerInch}, base};
        horizontal_unit_ = StepUnit{p[2] * int64_t{UnitsPerInch}, base};
        units_set_ = true;
      }
      break;
    case 'C':
      if (count == 2 || count == 4) {
        const int64_t length = page_unit_.Of(Little(p, count));
        if (length > 0) paper_.SetFormLength(length);
      }
      break;
    case 'c':
      if (count == 4 || count == 8) {
        const size_t half = count / 2;
        paper_.SetPageFormat(page_unit_.Of(Little(p, half)), page_unit_.Of(Little(p + half, half)));
      }
      break;
    case 'V':
      if (count == 2 || count == 4) {
        paper_.MoveToVertical(vertical_unit_.Of(Little(p, count)));
        paper_.LinePrinted();
      }
      break;
    case 'v':
      if (count == 2 || count == 4) {
        const int64_t steps = count == 2 ? static_cast<int16_t>(Little(p, 2))
                                         : static_cast<int32_t>(Little(p, 4));
        if (steps >= 0) paper_.FeedForward(vertical_unit_.Of(steps));
        else paper_.FeedBackward(vertical_unit_.Of(-steps));
        paper_.LinePrinted();
      }
      break;
    case '$':
      if (count == 4) paper_.MoveTo(paper_.left_margin() + horizontal_unit_.Of(Little(p, 4)));
      break;
    case '/':
      if (count == 4)
        paper_.MoveTo(paper_.x() + horizontal_unit_.Of(static_cast<int32_t>(Little(p, 4))));
      break;
    case '\\':  // a base (steps per inch) and a signed move in it
      if (count == 4 && Little(p, 2) > 0)
        paper_.MoveTo(paper_.x() + static_cast<int16_t>(Little(p + 2, 2)) * int64_t{UnitsPerInch} /
                                       Little(p, 2));
      break;
    case '^':
      for (size_t i = 0; i < count; ++i) PrintText(p[i]);
      break;
    case '-':  // score lines: d1 1 underline, 2 strike-through, 3 overscore; d2 0 off
      if (count == 3) {
        bool& score = p[1] == 1 ? text_.style.underline
                      : p[1] == 2 ? text_.style.strike_through
                                  : text_.style.overscore;
        if (p[1] >= 1 && p[1] <= 3) score = p[2] != 0;
      }
      break;
    case 't':
      Skipped(code, "a character table, printed from the graphics table", SkipEffect::Approximated);
      break;
    case 'B': Skipped(code, "a bar code", SkipEffect::Lost); break;
    case 'R': RemoteMode(); break;
    case 'i': case 'e': case 'K': case 'D': case 'S': case 'm': case 'r': case 'a':
      Skipped(code, "a setting of the print mechanism", SkipEffect::NoInk);
      break;
    default: Skipped(code, "not an ESC/P2 command", SkipEffect::Lost); break;
  }
}

// After ESC ( R ... "REMOTE1", two-letter commands with a 16-bit count run until ESC 00 00 00.
void Interpreter::RemoteMode() {
  Skipped("ESC ( R", "remote-mode settings of the mechanism", SkipEffect::NoInk);
  while (pos_ < count_) {
    if (count_ - pos_ >= 4 && bytes_[pos_] == ESC && bytes_[pos_ + 1] == 0 &&
        bytes_[pos_ + 2] == 0 && bytes_[pos_ + 3] == 0) {
      pos_ += 4;
      return;
    }
    Skip(2);
    Skip(TakeCount());
  }
}

void Interpreter::FileSeparator() {
  uint8_t code = 0, n = 0;
  if (!Take(code)) return;
  const std::string name = CodeText("FS", code);
  switch (code) {
    case '3':
      if (Take(n) && TwentyFourPin(name, "n/360-inch line spacing on a 9-pin printer"))
        line_spacing_ = n * (UnitsPerInch / 360);
      return;
    case '2': Skip(74); break;  // a Kanji character of 24 x 24 dots
    case 'S': case 'T': Skip(2); break;
    case '!': case '-': case 'W': case 'r': case 'k': case 'x': case 'w': case 'C': case 'V':
    case 'E': case 'I':
      Skip(1);
      break;
    default: break;
  }
  if (TwentyFourPin(name, "a Kanji command on a 9-pin printer"))
    Skipped(name, "a Kanji printing command", SkipEffect::Lost);
}
}  // namespace lablet::escp
