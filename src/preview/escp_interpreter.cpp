#include "preview/escp_interpreter.hpp"

#include <algorithm>

#include "preview/dot_font.hpp"

namespace lablet {
namespace {

constexpr uint8_t ESC = 0x1B;

// Character advances: pica 10 cpi, elite 12 cpi, condensed 120/7 = 17.14 cpi.
constexpr int32_t PicaAdvanceUnits = UnitsPerInch / 10;
constexpr int32_t EliteAdvanceUnits = UnitsPerInch / 12;
constexpr int32_t CondensedAdvanceUnits = UnitsPerInch * 7 / 120;
constexpr int32_t DefaultLineSpacingUnits = UnitsPerInch / 6;
// Double-strike prints the line again 1/216 inch lower; emphasized prints each dot again half a
// dot column (1/240 inch) to the right.
constexpr int32_t DoubleStrikeDropUnits = UnitsPerInch / 216;
constexpr int32_t EmphasizedShiftUnits = UnitsPerInch / 240;
// Super- and subscript characters are two thirds high: their pins step 1/108 inch, and a
// subscript cell sits at the bottom of the normal one.
constexpr int32_t ScriptPinPitchUnits = PinPitchUnits * 2 / 3;
constexpr int32_t SubscriptDropUnits = (GlyphRows - 1) * (PinPitchUnits - ScriptPinPitchUnits);
// The power-on tab stops stand every eight pica characters; they are places on the line, so a
// later change of pitch or width does not move them.
constexpr int32_t DefaultTabStopUnits = 8 * PicaAdvanceUnits;

enum class Script { None, Super, Sub };

struct HeadState {
  int64_t x_units = 0;
  int64_t y_units = 0;
  int64_t line_spacing_units = DefaultLineSpacingUnits;
  bool condensed = false;
  bool elite = false;
  bool emphasized = false;
  bool double_strike = false;
  bool double_width = false;       // ESC W, until switched off
  bool double_width_line = false;  // SO, until the end of the line
  bool underline = false;
  Script script = Script::None;
};

class Interpreter {
 public:
  Interpreter(const uint8_t* bytes, size_t count, const PrinterOptions& options)
      : bytes_(bytes), count_(count), line_unit_(options.line_unit_denominator > 0
                                                     ? options.line_unit_denominator
                                                     : 216) {}

  PrintedStream Run() {
    while (pos_ < count_ && !out_.reached_limit) {
      const uint8_t byte = bytes_[pos_++];
      if (byte == ESC) Escape();
      else if (byte < 0x20 || byte == 0x7F) Control(byte);
      else PrintCharacter(byte);
    }
    out_.paper_end_y_units = static_cast<int32_t>(head_.y_units);
    return std::move(out_);
  }

 private:
  bool Take(uint8_t& byte) {
    if (pos_ >= count_) return false;
    byte = bytes_[pos_++];
    return true;
  }
  void Skip(size_t count) { pos_ = count >= count_ - pos_ ? count_ : pos_ + count; }
  void Unknown() { ++out_.unknown_codes; }

  // Steps of the printer's own line unit, in 1/2160 inch.
  int64_t LineUnits(int n) const { return static_cast<int64_t>(n) * UnitsPerInch / line_unit_; }

  void Feed(int64_t units) {
    head_.y_units += units;
    if (head_.y_units > MaxPaperUnits) {
      head_.y_units = MaxPaperUnits;
      out_.reached_limit = true;
    }
  }

  void LineFeed() {
    Feed(head_.line_spacing_units);
    head_.x_units = 0;
    head_.double_width_line = false;
  }

  // A form feed runs the paper on to where the next label's first line goes; before anything
  // is printed the paper is taken as standing there already.
  void FormFeed() {
    head_.x_units = 0;
    head_.double_width_line = false;
    if (!out_.printed) return;
    const int64_t into = head_.y_units - out_.first_line_y_units;
    Feed((into / LabelPitchUnits + 1) * LabelPitchUnits - into);
  }

  void Dot(int64_t x, int64_t y) {
    if (x < 0 || x >= LineWidthUnits) return;
    if (out_.dots.size() >= MaxPrintedDots) {
      out_.reached_limit = true;
      return;
    }
    if (!out_.printed) {
      out_.printed = true;
      out_.first_line_y_units = static_cast<int32_t>(head_.y_units);
    }
    out_.dots.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
  }

  int64_t Advance() const {
    int64_t advance = head_.condensed ? CondensedAdvanceUnits
                      : head_.elite   ? EliteAdvanceUnits
                                      : PicaAdvanceUnits;
    if (head_.double_width || head_.double_width_line) advance *= 2;
    return advance;
  }

  int64_t RowOffset(int row) const {
    switch (head_.script) {
      case Script::Super: return row * ScriptPinPitchUnits;
      case Script::Sub: return SubscriptDropUnits + row * ScriptPinPitchUnits;
      case Script::None: break;
    }
    return row * PinPitchUnits;
  }

  void StrikeTextDot(int64_t x, int64_t y) {
    const int passes = head_.double_strike ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int64_t y_pass = y + pass * DoubleStrikeDropUnits;
      Dot(x, y_pass);
      if (head_.emphasized) Dot(x + EmphasizedShiftUnits, y_pass);
    }
  }

  void PrintCharacter(uint8_t code) {
    const int64_t advance = Advance();
    // Text that runs past the right end of the line continues on the next one, as the printer
    // does when its line buffer is full.
    if (head_.x_units + advance > LineWidthUnits) LineFeed();
    const GlyphMatrix& glyph = PrinterGlyph(code);
    for (int row = 0; row < GlyphRows; ++row)
      for (int column = 0; column < GlyphColumns; ++column)
        if (GlyphDot(glyph, row, column))
          StrikeTextDot(head_.x_units + column * advance / GlyphColumns,
                        head_.y_units + RowOffset(row));
    if (head_.underline)
      for (int column = 0; column < GlyphColumns; column += 2)
        StrikeTextDot(head_.x_units + column * advance / GlyphColumns,
                      head_.y_units + (GlyphRows - 1) * PinPitchUnits);
    head_.x_units += advance;
  }

  // Bit-image graphics: count columns of 8 pins, bit 7 the top pin. In the high-speed modes the
  // pin cannot fire in two adjacent columns, so the second of two adjacent dots is not printed.
  void BitImage(int dots_per_inch, bool no_adjacent, size_t columns) {
    const int64_t pitch = UnitsPerInch / dots_per_inch;
    uint8_t fired_before = 0;
    for (size_t i = 0; i < columns && !out_.reached_limit; ++i) {
      uint8_t column = 0;
      if (!Take(column)) break;
      const int64_t x = head_.x_units + static_cast<int64_t>(i) * pitch;
      const uint8_t fired = no_adjacent ? static_cast<uint8_t>(column & ~fired_before) : column;
      for (int pin = 0; pin < 8; ++pin)
        if (fired & (0x80 >> pin)) Dot(x, head_.y_units + pin * PinPitchUnits);
      fired_before = fired;
    }
    head_.x_units = std::min<int64_t>(head_.x_units + static_cast<int64_t>(columns) * pitch,
                                      LineWidthUnits);
  }

  size_t TakeCount() {
    uint8_t low = 0, high = 0;
    if (!Take(low) || !Take(high)) return 0;
    return low + 256u * high;
  }

  // ESC * m: the densities of the 9-pin modes 0 to 7; other modes belong to 24-pin printers
  // (three bytes a column) and are skipped.
  void SelectBitImage() {
    uint8_t mode = 0;
    if (!Take(mode)) return;
    const size_t columns = TakeCount();
    static constexpr int Density[8] = {60, 120, 120, 240, 80, 72, 90, 144};
    if (mode < 8) {
      BitImage(Density[mode], mode == 2 || mode == 3, columns);
    } else {
      Unknown();
      Skip(columns * (mode >= 64 ? 6 : 3));
    }
  }

  static bool On(uint8_t n) { return n == 1 || n == '1'; }
  static bool Off(uint8_t n) { return n == 0 || n == '0'; }

  void MasterSelect(uint8_t n) {
    head_.elite = n & 0x01;
    head_.condensed = n & 0x04;
    head_.emphasized = n & 0x08;
    head_.double_strike = n & 0x10;
    head_.double_width = n & 0x20;
    head_.underline = n & 0x80;
  }

  void Reset() {
    const int64_t x = 0, y = head_.y_units;
    head_ = HeadState{};
    head_.x_units = x;
    head_.y_units = y;
  }

  void Escape() {
    uint8_t code = 0, n = 0;
    if (!Take(code)) return;
    switch (code) {
      case '@': Reset(); break;
      case 'K': BitImage(60, false, TakeCount()); break;
      case 'L': BitImage(120, false, TakeCount()); break;
      case 'Y': BitImage(120, true, TakeCount()); break;
      case 'Z': BitImage(240, true, TakeCount()); break;
      case '*': SelectBitImage(); break;
      case 'J':
        if (Take(n)) Feed(LineUnits(n));
        break;
      case '3':
        if (Take(n)) head_.line_spacing_units = LineUnits(n);
        break;
      case 'A':
        if (Take(n)) head_.line_spacing_units = static_cast<int64_t>(n) * PinPitchUnits;
        break;
      case '0': head_.line_spacing_units = UnitsPerInch / 8; break;
      case '1': head_.line_spacing_units = 7 * PinPitchUnits; break;
      case '2': head_.line_spacing_units = DefaultLineSpacingUnits; break;
      case 'W':
        if (Take(n)) head_.double_width = On(n) ? true : Off(n) ? false : head_.double_width;
        break;
      case '-':
        if (Take(n)) head_.underline = On(n) ? true : Off(n) ? false : head_.underline;
        break;
      case 'S':
        if (Take(n)) head_.script = Off(n) ? Script::Super : On(n) ? Script::Sub : head_.script;
        break;
      case 'T': head_.script = Script::None; break;
      case 'E': head_.emphasized = true; break;
      case 'F': head_.emphasized = false; break;
      case 'G': head_.double_strike = true; break;
      case 'H': head_.double_strike = false; break;
      case 'M': head_.elite = true; break;
      case 'P': head_.elite = false; break;
      case 0x0F: head_.condensed = true; break;
      case 0x0E: head_.double_width_line = true; break;
      case '!':
        if (Take(n)) MasterSelect(n);
        break;
      case '$': {  // absolute position in 1/60 inch from the left end of the line
        uint8_t low = 0, high = 0;
        if (Take(low) && Take(high)) {
          const int64_t x = (low + 256 * high) * static_cast<int64_t>(UnitsPerInch / 60);
          if (x < LineWidthUnits) head_.x_units = x;
        }
        break;
      }
      case '\\': {  // relative position in 1/120 inch, a signed 16-bit count
        uint8_t low = 0, high = 0;
        if (Take(low) && Take(high)) {
          const int64_t x = head_.x_units + static_cast<int16_t>(low | high << 8) *
                                                static_cast<int64_t>(UnitsPerInch / 120);
          if (x >= 0 && x < LineWidthUnits) head_.x_units = x;
        }
        break;
      }
      default: SkipUnknownEscape(code); break;
    }
  }

  // Commands of the ESC/P set that the model does not act on, skipped with the parameters the
  // command set gives them; a letter the set does not define is skipped alone.
  void SkipUnknownEscape(uint8_t code) {
    Unknown();
    uint8_t n = 0, m = 0;
    switch (code) {
      case 'C':  // page length in lines, or ESC C 0 n in inches
        if (Take(n) && n == 0) Skip(1);
        break;
      case 'N': case 'Q': case 'l': case 'R': case 't': case 'U': case 's': case 'x':
      case 'k': case 'p': case 'j': case 'I': case 'i': case 'm': case 'r': case 'a':
      case '/': case '%': case ' ': case 0x19: case 'w': case 'q': case '+': case 'h':
        Skip(1);
        break;
      case 'e': case 'f': case '?': case 'c': Skip(2); break;
      case ':': case 'X': Skip(3); break;
      case '^': {  // 9-pin graphics, two bytes a column
        Skip(1);
        Skip(2 * TakeCount());
        break;
      }
      case '&': {  // user-defined characters n..m, an attribute byte and 11 columns each
        uint8_t zero = 0;
        if (Take(zero) && Take(n) && Take(m) && m >= n) Skip(12u * (m - n + 1u));
        break;
      }
      case 'B': case 'D': SkipList(code == 'B' ? 16 : 32); break;
      case 'b':
        Skip(1);
        SkipList(16);
        break;
      case '(': Skip(1), Skip(TakeCount()); break;
      case '.': SkipRaster(); break;
      default: break;
    }
  }

  // ESC . c v h m nL nH: m rows of nL + 256 nH dots, a bit a dot, sent as they are (c = 0) or
  // run-length coded (c = 1: a count byte below 128 is followed by count + 1 bytes, a higher one
  // by one byte repeated 257 - count times). Other codings carry no length that can be told.
  void SkipRaster() {
    uint8_t coding = 0, rows = 0;
    if (!Take(coding)) return;
    Skip(2);
    if (!Take(rows)) return;
    const size_t bytes = rows * ((TakeCount() + 7) / 8);
    if (coding == 0) {
      Skip(bytes);
    } else if (coding == 1) {
      uint8_t run = 0;
      for (size_t done = 0; done < bytes && Take(run);) {
        if (run < 128) {
          Skip(run + 1u);
          done += run + 1u;
        } else {
          Skip(1);
          done += 257u - run;
        }
      }
    }
  }

  // Tab stop lists end with a NUL byte (or a stop that does not increase).
  void SkipList(int most) {
    uint8_t stop = 0, last = 0;
    for (int i = 0; i <= most && Take(stop); ++i) {
      if (stop == 0 || stop <= last) return;
      last = stop;
    }
  }

  void Control(uint8_t byte) {
    switch (byte) {
      case 0x0D: head_.x_units = 0; break;
      case 0x0A: case 0x0B: LineFeed(); break;
      case 0x0C: FormFeed(); break;
      case 0x08: head_.x_units = std::max<int64_t>(0, head_.x_units - Advance()); break;
      case 0x09: {
        const int64_t x = (head_.x_units / DefaultTabStopUnits + 1) * DefaultTabStopUnits;
        if (x < LineWidthUnits) head_.x_units = x;
        break;
      }
      case 0x0F: head_.condensed = true; break;
      case 0x12: head_.condensed = false; break;
      case 0x0E: head_.double_width_line = true; break;
      case 0x14: head_.double_width_line = false; break;
      // NUL, bell and printer select or deselect change nothing on the paper.
      case 0x00: case 0x07: case 0x11: case 0x13: break;
      default: Unknown(); break;
    }
  }

  const uint8_t* bytes_;
  size_t count_;
  size_t pos_ = 0;
  int line_unit_;
  HeadState head_;
  PrintedStream out_;
};

}  // namespace

PrintedStream InterpretEscpStream(const uint8_t* bytes, size_t count,
                                  const PrinterOptions& options) {
  if (bytes == nullptr) count = 0;
  return Interpreter(bytes, count, options).Run();
}

LabelLayout CutIntoLabels(PrintedStream& stream) {
  LabelLayout layout;
  int32_t right = 0;
  for (const PrintedDot& dot : stream.dots) right = std::max(right, dot.x_units);
  // The page is as wide as the widest line with a margin on both sides, 3 inches at least.
  const int32_t half_inch = UnitsPerInch / 2;
  const int32_t needed = right + layout.left_margin_units + UnitsPerInch / 8;
  layout.width_units =
      std::max<int32_t>(3 * UnitsPerInch, (needed + half_inch - 1) / half_inch * half_inch);
  if (stream.dots.empty()) {
    layout.pages.push_back({0, 0, 0});
    return layout;
  }
  const int32_t top = stream.first_line_y_units - PinPitchUnits;
  auto label_of = [&](const PrintedDot& dot) {
    return static_cast<size_t>(std::max(0, dot.y_units - top) / LabelPitchUnits);
  };
  // The dots go label by label, each label's in the order they were struck: a counting sort,
  // as a hostile stream may hold millions of dots over at most a thousand labels.
  const size_t labels = 1 + label_of(*std::max_element(
                                stream.dots.begin(), stream.dots.end(),
                                [](const PrintedDot& a, const PrintedDot& b) {
                                  return a.y_units < b.y_units;
                                }));
  std::vector<size_t> next(labels + 1, 0);
  for (const PrintedDot& dot : stream.dots) ++next[label_of(dot) + 1];
  for (size_t label = 0; label < labels; ++label) {
    next[label + 1] += next[label];
    layout.pages.push_back({top + static_cast<int32_t>(label) * LabelPitchUnits, next[label],
                            next[label + 1] - next[label]});
  }
  std::vector<PrintedDot> ordered(stream.dots.size());
  for (const PrintedDot& dot : stream.dots) ordered[next[label_of(dot)]++] = dot;
  stream.dots = std::move(ordered);
  return layout;
}

}  // namespace lablet
