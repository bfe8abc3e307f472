/*
 * Turns the bytes sent to a printer into the dots and pages of a PrintedStream. Run takes one byte
 * at a time and hands it to Escape, FileSeparator or Data; these read their operands from the same
 * position, so each must consume exactly what its command carries. Style lives in text_, position
 * and paper in paper_, and the commands change both for the bytes that follow. A command that
 * belongs to a 24-pin printer can set switch_command, which ends the run, and InterpretEscpStream
 * then reads the stream again from its first byte.
 */
#include "preview/escp_interpreter.hpp"

#include <cstdio>
#include <cstring>
#include <utility>

#include "preview/escp_machine.hpp"

namespace lablet {
namespace escp {

// Names a code for messages: prefix "ESC" gives "ESC K" for the letter K, "ESC SP" for a space,
// which would not be seen, and "ESC 19h" for an unprintable 0x19. A prefix too long for the buffer
// is cut off by snprintf.
std::string CodeText(const char* prefix, uint8_t code) {
  char text[24];
  if (code > 0x20 && code < 0x7F) std::snprintf(text, sizeof text, "%s %c", prefix, code);
  else if (code == 0x20) std::snprintf(text, sizeof text, "%s SP", prefix);
  else std::snprintf(text, sizeof text, "%s %02Xh", prefix, code);
  return text;
}

// False means that the run was given up for a switch of printer class and that the output is only
// partial. A run that ends because the paper stopped still counts as complete.
bool Interpreter::Run() {
  while (pos_ < count_ && !paper_.stopped() && switch_command.empty()) {
    const uint8_t byte = bytes_[pos_++];
    if (byte == ESC) Escape();
    else if (byte == FS) FileSeparator();
    else Data(byte);
  }
  // Finish is left out here, because the caller throws these pages away and starts over.
  if (!switch_command.empty()) return false;
  paper_.Finish();
  return true;
}

// Justifies the line by moving its struck dots. It must run before the carriage return, as it
// takes the head's position for the end of the line. With 100 units left before the right margin,
// centring shifts by 50 and flush right by 100. An empty line, or one already at the margin, stays
// put.
void Interpreter::EndOfLine() {
  if (justification_ == 1 || justification_ == 2) {
    const int64_t room = paper_.right_margin() - paper_.x();
    if (paper_.LineHasInk() && room > 0) paper_.ShiftLine(justification_ == 2 ? room : room / 2);
  }
}

// Double width chosen for one line ends here. A bare carriage return calls LinePrinted directly
// instead, so that width outlasts it.
void Interpreter::LineDone() {
  text_.style.double_width_line = false;
  paper_.LinePrinted();
}

void Interpreter::NewLine() {
  EndOfLine();
  paper_.FeedForward(line_spacing_);
  paper_.CarriageReturn();
  LineDone();
}

// An msb of -1 leaves bytes alone, 0 clears bit 7 and 1 sets it. This comes before the sorting
// into text and controls, so with msb 0 a byte 0x8D becomes 0x0D and acts as a carriage return.
// Real control codes are exempt, or msb 1 would turn them into characters.
void Interpreter::Data(uint8_t byte) {
  if (text_.style.msb >= 0 && byte >= 0x20 && byte != 0x7F)
    byte = text_.style.msb ? static_cast<uint8_t>(byte | 0x80) : static_cast<uint8_t>(byte & 0x7F);
  if (byte < 0x20 || byte == 0x7F) {
    if (text_.style.print_controls && PrintableControl(byte)) PrintText(byte);
    else Control(byte);
  } else if (byte >= 0x80 && byte < 0xA0 && text_.UpperIsControl()) {
    // The upper control range mirrors the lower one: 0x8A acts as 0x0A, a line feed.
    Control(static_cast<uint8_t>(byte & 0x7F));
  } else {
    PrintText(byte);
  }
}

void Interpreter::PrintText(uint8_t code) {
  if (graphics_mode_) {
    Skipped("text", "characters sent in graphics mode, which the printer ignores",
            SkipEffect::NoInk);
    return;
  }
  // Text that runs past the right margin continues on the next line, as the printer does when
  // its line buffer is full.
  if (!text_.Fits(code)) NewLine();
  // Tested again on the fresh line, where one-line double width has ended. A character that still
  // does not fit is reported and dropped; wrapping once more would only feed paper without end.
  if (!text_.Fits(code)) {
    Skipped(CodeText("character", code), "wider than the space between the margins",
            SkipEffect::Lost);
    return;
  }
  text_.Print(code);
}

void Interpreter::Control(uint8_t byte) {
  switch (byte) {
    case 0x0D:
      EndOfLine();
      paper_.CarriageReturn();
      paper_.LinePrinted();
      break;
    case 0x0A: NewLine(); break;
    case 0x0B: VerticalTab(); break;
    case 0x0C:
      EndOfLine();
      paper_.FormFeed();
      LineDone();
      break;
    // Backspace stops at the left margin, however wide the character was.
    case 0x08:
      paper_.MoveTo(std::max(paper_.left_margin(), paper_.x() - text_.BackspaceUnits()));
      break;
    case 0x09: HorizontalTab(); break;
    case 0x0E: text_.style.double_width_line = true; break;
    case 0x0F: SetCondensed(true); break;
    case 0x12: SetCondensed(false); break;
    case 0x14: text_.style.double_width_line = false; break;
    case 0x18: paper_.CancelLine(); break;
    case 0x7F:
      if (nine_pin_) paper_.DeleteCharacter();
      break;
    // NUL, bell and printer select or deselect change nothing on the paper.
    case 0x00: case 0x07: case 0x11: case 0x13: break;
    default:
      Skipped(CodeText("control", byte), "not a printer control code", SkipEffect::NoInk);
      break;
  }
}

// A fixed advance from ESC c or ESC X is dropped, so that the width follows the style again.
// SetPitch, MasterSelect, ESC W and ESC p do the same.
void Interpreter::SetCondensed(bool on) {
  text_.style.condensed = on;
  text_.style.fixed_advance_units = 0;
}

// Stops are distances from the left margin, in rising order and short of the carriage's width.
// With the vertical channels emptied, a vertical tab acts as a line feed.
void Interpreter::ResetTabs() {
  horizontal_tabs_.clear();
  for (int64_t stop = DefaultTabStopUnits; stop < paper_.carriage(); stop += DefaultTabStopUnits)
    horizontal_tabs_.push_back(stop);
  for (auto& channel : vertical_tabs_) channel.clear();
  vertical_channel_ = 0;
}

// The first stop strictly beyond the head wins, so a head standing on a stop goes to the next one.
// This relies on the rising order of the list. Past the last stop the head does not move.
void Interpreter::HorizontalTab() {
  for (int64_t stop : horizontal_tabs_) {
    const int64_t x = paper_.left_margin() + stop;
    if (x > paper_.x()) {
      paper_.MoveTo(x);
      return;
    }
  }
}

// Stops are read up to a NUL byte, or a stop that does not increase, which ends the list.
std::vector<int64_t> Interpreter::TakeStops(size_t most, int64_t unit) {
  std::vector<int64_t> stops;
  uint8_t stop = 0, last = 0;
  // One pass more than the list can hold, to consume the NUL that ends a full list. With most = 3,
  // the bytes 8 16 24 0 take four passes and store three stops. Stops are scaled as they are read,
  // so a later change of pitch or spacing does not move them.
  for (size_t i = 0; i <= most && Take(stop); ++i) {
    if (stop == 0 || stop <= last) break;
    last = stop;
    if (stops.size() < most) stops.push_back(stop * unit);
  }
  return stops;
}

// With no stops in the channel, VT is a line feed; past its last stop, a form feed.
void Interpreter::VerticalTab() {
  EndOfLine();
  paper_.CarriageReturn();
  const std::vector<int64_t>& stops = vertical_tabs_[vertical_channel_];
  if (stops.empty()) {
    paper_.FeedForward(line_spacing_);
  } else {
    // Vertical stops count from the top of the page. upper_bound needs them in rising order and
    // passes over a stop equal to the present height: with stops at 1000 and 2000 and the head at
    // 1000, the feed is 1000.
    const int64_t into = paper_.y() - paper_.PageTop();
    const auto next = std::upper_bound(stops.begin(), stops.end(), into);
    if (next == stops.end()) paper_.FormFeed();
    else paper_.FeedForward(*next - into);
  }
  LineDone();
}

void Interpreter::Reset() {
  text_.ResetStyle();
  line_spacing_ = DefaultLineSpacingUnits;
  graphics_assignment_ = {0, 1, 2, 3};
  justification_ = 0;
  graphics_mode_ = false;
  units_set_ = false;
  page_unit_ = vertical_unit_ = horizontal_unit_ = StepUnit{};
  paper_.ResetMargins();
  paper_.PowerOnForm();
  paper_.CarriageReturn();
  ResetTabs();
  paper_.LinePrinted();
}

// Every bit is a full setting, so a clear bit switches its style off: n = 0x21 gives elite and
// double width, and ends italic, underline and the others listed. Script and double height are not
// touched.
void Interpreter::MasterSelect(uint8_t n) {
  escp::TextStyle& s = text_.style;
  s.pitch = n & 0x01 ? Pitch::Elite : Pitch::Pica;
  s.proportional = n & 0x02;
  s.condensed = n & 0x04;
  s.emphasized = n & 0x08;
  s.double_strike = n & 0x10;
  s.double_width = n & 0x20;
  s.italic = n & 0x40;
  s.underline = n & 0x80;
  s.fixed_advance_units = 0;
}

void Interpreter::SetPitch(Pitch pitch) {
  text_.style.pitch = pitch;
  text_.style.fixed_advance_units = 0;
}

// Operands are consumed before their values are judged, so a refused value still leaves the reader
// at the next command. When the stream ends inside a command, Take fails and the setting stays as
// it was.
void Interpreter::Escape() {
  uint8_t code = 0, n = 0, m = 0;
  int64_t value = 0;
  if (!Take(code)) return;
  escp::TextStyle& s = text_.style;
  switch (code) {
    case '@': Reset(); break;
    case 'K': case 'L': case 'Y': case 'Z': {
      const size_t columns = TakeCount();
      // The letters are only names for densities that ESC ? can change. By default ESC L looks up
      // mode 1, which is 120 columns an inch.
      const int mode = graphics_assignment_[code == 'K'   ? 0
                                            : code == 'L' ? 1
                                            : code == 'Y' ? 2
                                                          : 3];
      SelectBitImage(mode, columns, CodeText("ESC", code));
      break;
    }
    case '*':
      if (Take(n)) {
        const size_t columns = TakeCount();
        SelectBitImage(n, columns, "ESC * " + std::to_string(n));
      }
      break;
    case '^': NineDotImage(); break;
    case '?':
      if (Take(n) && Take(m)) {
        const char* letters = "KLYZ";
        // strchr would find the closing NUL for n = 0 and give index 4, past the four assignments.
        const char* at = n != 0 ? std::strchr(letters, n) : nullptr;
        // A 24-pin density is accepted on nine pins too, so that the image that later uses it can
        // ask for the switch of class.
        if (at != nullptr && (ModeFor(m) || TwentyFourPinMode(m)))
          graphics_assignment_[static_cast<size_t>(at - letters)] = m;
      }
      break;
    case '.': RasterImage(); break;
    // ESC J and ESC j move the paper without a carriage return, so text goes on from the same
    // column.
    case 'J':
      if (Take(n)) {
        paper_.FeedForward(LineSteps(n));
        paper_.LinePrinted();
      }
      break;
    case 'j':
      if (Take(n)) {
        paper_.FeedBackward(LineSteps(n));
        paper_.LinePrinted();
      }
      break;
    case '3':
      if (Take(n)) line_spacing_ = LineSteps(n);
      break;
    case '+':
      if (Take(n) && TwentyFourPin("ESC +", "n/360-inch line spacing on a 9-pin printer"))
        line_spacing_ = n * (UnitsPerInch / 360);
      break;
    case 'A':
      if (Take(n)) line_spacing_ = n * (nine_pin_ ? PinPitchUnits : UnitsPerInch / 60);
      break;
    case '0': line_spacing_ = UnitsPerInch / 8; break;
    case '1': line_spacing_ = 7 * PinPitchUnits; break;
    case '2': line_spacing_ = DefaultLineSpacingUnits; break;
    case 'C':
      // Page length in lines of the current spacing, or ESC C 0 n in inches.
      if (Take(n)) {
        // A zero announces a second byte with the length in inches. Otherwise the length is worked
        // out from the spacing in force now, and later changes do not alter it: 88 lines at the
        // 1/8 inch of ESC 0 make 11 inches.
        if (n == 0) {
          if (Take(m) && m >= 1 && m <= 22) paper_.SetFormLength(m * int64_t{UnitsPerInch});
        } else if (line_spacing_ > 0 && n <= 127) {
          paper_.SetFormLength(n * line_spacing_);
        }
      }
      break;
    case 'N':
      if (Take(n)) paper_.SetSkipOverPerforation(n * line_spacing_);
      break;
    case 'O': paper_.SetSkipOverPerforation(0); break;
    case 'B': vertical_tabs_[0] = TakeStops(MaxVerticalTabs, line_spacing_); break;
    case 'b':
      if (Take(m)) {
        // Read before the channel is checked, because the bytes of a list for an unknown channel
        // would otherwise be run as data.
        std::vector<int64_t> stops = TakeStops(MaxVerticalTabs, line_spacing_);
        if (m < vertical_tabs_.size()) vertical_tabs_[m] = std::move(stops);
      }
      break;
    case '/':
      if (Take(m) && m < vertical_tabs_.size()) vertical_channel_ = m;
      break;
    case 'D': horizontal_tabs_ = TakeStops(MaxHorizontalTabs, text_.ColumnUnits()); break;
    case 'e':  // a tab stop every n columns (m = 0) or lines (m = 1)
      if (Take(m) && Take(n) && n > 0) {
        std::vector<int64_t> stops;
        const int64_t step = n * (m == 0 ? text_.ColumnUnits() : line_spacing_);
        // With n = 8 the stops fall at 8, 16, 24 and so on until the list is full. A line spacing
        // of zero gives no stops, which leaves vertical tabs acting as line feeds.
        for (int64_t at = step;
             step > 0 && stops.size() < (m == 0 ? MaxHorizontalTabs : MaxVerticalTabs); at += step)
          stops.push_back(at);
        if (m == 0) horizontal_tabs_ = std::move(stops);
        else vertical_tabs_[0] = std::move(stops);
      }
      break;
    case 'f':  // skip n columns (m = 0) or n lines (m = 1)
      if (Take(m) && Take(n)) {
        if (m == 0) {
          paper_.MoveRightBy(n * text_.ColumnUnits());
        } else {
          // Skipping lines ends the current one as a line feed does, even when n is 0.
          EndOfLine();
          paper_.FeedForward(n * line_spacing_);
          paper_.CarriageReturn();
          LineDone();
        }
      }
      break;
    case 'l':
      if (Take(n)) paper_.SetLeftMargin(n * text_.ColumnUnits());
      break;
    case 'Q':
      if (Take(n)) paper_.SetRightMargin(n * text_.ColumnUnits());
      break;
    case '$':  // from the left margin, in 1/60 inch or the unit of ESC ( U
      if (Take16(value))
        paper_.MoveTo(paper_.left_margin() +
                      (units_set_ ? horizontal_unit_.Of(value) : value * (UnitsPerInch / 60)));
      break;
    case '\\':  // a signed move in 1/120 inch, 1/180 in letter quality on 24 pins
      if (Take16(value)) {
        // The 16 bits are read as signed: 0xFFC4 is -60, half an inch to the left at 1/120 inch a
        // step.
        const int64_t steps = static_cast<int16_t>(value);
        const int64_t unit =
            nine_pin_ || !s.letter_quality ? UnitsPerInch / 120 : UnitsPerInch / 180;
        paper_.MoveTo(paper_.x() +
                      (units_set_ && !nine_pin_ ? horizontal_unit_.Of(steps) : steps * unit));
      }
      break;
    case 'W':
      if (Take(n)) {
        Switch(s.double_width, n);
        s.fixed_advance_units = 0;
      }
      break;
    case 'w':
      if (Take(n)) Switch(s.double_height, n);
      break;
    case '-':
      if (Take(n)) Switch(s.underline, n);
      break;
    case 'S':
      // A byte that means neither on nor off keeps the script. On 24 pins the script also decides
      // whether DefineCharacters reads two or three bytes a column, so it must be tracked even
      // where no text follows.
      if (Take(n)) s.script = Off(n) ? Script::Super : On(n) ? Script::Sub : s.script;
      break;
    case 'T': s.script = Script::None; break;
    case 'E': s.emphasized = true; break;
    case 'F': s.emphasized = false; break;
    case 'G': s.double_strike = true; break;
    case 'H': s.double_strike = false; break;
    case '4': s.italic = true; break;
    case '5': s.italic = false; break;
    case 'M': SetPitch(Pitch::Elite); break;
    case 'P': SetPitch(Pitch::Pica); break;
    case 'g': SetPitch(Pitch::Fifteen); break;
    case 'p':
      if (Take(n)) {
        Switch(s.proportional, n);
        s.fixed_advance_units = 0;
      }
      break;
    case 0x0F: SetCondensed(true); break;
    case 0x0E: s.double_width_line = true; break;
    case '!':
      if (Take(n)) MasterSelect(n);
      break;
    case ' ':
      if (Take(n))
        s.extra_space_units =
            n * (nine_pin_ || !s.letter_quality ? UnitsPerInch / 120 : UnitsPerInch / 180);
      break;
    case 'R':
      if (Take(n) && (n <= 13 || n == 64)) s.national = n;
      break;
    case 't':
      if (Take(n)) {
        s.italic_table = n == 0 || n == '0';
        if (n == 2 || n == '2')
          Skipped("ESC t 2", "the user-defined table, printed from the graphics table",
                  SkipEffect::Approximated);
      }
      break;
    case '6': s.upper_controls = 0; break;
    case '7': s.upper_controls = 1; break;
    case 'm':
      if (Take(n)) s.upper_controls = n == 4 ? 1 : 0;
      break;
    case 'I':
      if (Take(n)) s.print_controls = On(n);
      break;
    case '=': s.msb = 0; break;
    case '>': s.msb = 1; break;
    case '#': s.msb = -1; break;
    case '%':
      // The low bit alone counts, so the digits '0' (0x30) and '1' (0x31) work like 0 and 1.
      if (Take(n)) s.user_set = n & 1;
      break;
    case '&': DefineCharacters(); break;
    // Its three operand bytes must be passed over, or they would be taken for controls or text.
    case ':': Skip(3); break;  // copy the ROM characters to the user-defined set
    case 'a':
      if (Take(n) && n <= 3) {
        // EndOfLine acts on 1 and 2 only, so 3 is stored but leaves lines flush left.
        justification_ = n;
        if (n == 3)
          Skipped("ESC a 3", "full justification, printed flush left", SkipEffect::Approximated);
      }
      break;
    case 'c':  // the advance of a character in 1/360 inch
      // A value of 36 gives ten characters an inch, and the limit of 1080 is three inches. Zero or
      // a larger value keeps the former advance.
      if (Take16(value) && TwentyFourPin("ESC c", "a character advance on a 9-pin printer") &&
          value > 0 && value <= 1080)
        s.fixed_advance_units = static_cast<int32_t>(value * (UnitsPerInch / 360));
      break;
    case 'X': SelectFont(); break;
    case 'x':
      if (Take(n)) {
        s.letter_quality = On(n) || n == 2 || n == '2';
        if (s.letter_quality)
          Skipped("ESC x 1", "letter quality, printed with the draft characters",
                  SkipEffect::Approximated);
      }
      break;
    case 'k':
      if (Take(n))
        Skipped("ESC k", "a typeface, printed with the draft characters", SkipEffect::Approximated);
      break;
    case 'q':
      if (Take(n) && n != 0)
        Skipped("ESC q", "outline or shadow characters, printed plain", SkipEffect::Approximated);
      break;
    case 'h':
      if (Take(n) && n != 0)
        Skipped("ESC h", "enlarged characters, printed at normal size", SkipEffect::Approximated);
      break;
    case 'r':
      if (Take(n) && n != 0)
        Skipped("ESC r", "a ribbon colour, printed in black", SkipEffect::Approximated);
      break;
    case 'U': case 's': case 0x19: case 'i':
      // The operand is only consumed; nothing depends on its value or on whether it was there.
      Take(n);
      Skipped(CodeText("ESC", code), code == 'U' ? "unidirectional printing"
                                     : code == 's' ? "half-speed printing"
                                     : code == 'i' ? "immediate printing"
                                                   : "the cut-sheet feeder",
              SkipEffect::NoInk);
      break;
    case '<': Skipped("ESC <", "unidirectional printing for one line", SkipEffect::NoInk); break;
    case '8':
    case '9': Skipped(CodeText("ESC", code), "the paper-out detector", SkipEffect::NoInk); break;
    case '(': Extended(); break;
    // The length of an unknown command cannot be known, so only its code is consumed and the bytes
    // after it are read as ordinary data.
    default: Skipped(CodeText("ESC", code), "not an ESC/P command", SkipEffect::Lost); break;
  }
}
}  // namespace escp

namespace {

// A stream made new, keeping the storage its vectors hold.
void Clear(PrintedStream& out) {
  // The vectors are moved out first because assigning a new PrintedStream would give up their
  // storage; clear() empties them but keeps their capacity.
  std::vector<PrintedDot> dots = std::move(out.dots);
  std::vector<PaperPage> pages = std::move(out.pages);
  dots.clear();
  pages.clear();
  out = PrintedStream{};
  out.dots = std::move(dots);
  out.pages = std::move(pages);
}

// switch_command is written only when the run was given up, so a caller that passes an empty
// string can tell a finished run by its staying empty.
void RunOnce(const uint8_t* bytes, size_t count, const PrinterOptions& options,
             PrintedStream& out, std::string& switch_command) {
  Clear(out);
  escp::Interpreter interpreter(bytes, count, options, out);
  if (!interpreter.Run()) switch_command = interpreter.switch_command;
}

}  // namespace

// A null pointer counts as an empty stream, and a line unit denominator of zero or less becomes
// 216. The options are copied because a second pass changes them.
void InterpretEscpStream(const uint8_t* bytes, size_t count, const PrinterOptions& options,
                         PrintedStream& out) {
  if (bytes == nullptr) count = 0;
  PrinterOptions checked = options;
  if (checked.line_unit_denominator <= 0) checked.line_unit_denominator = 216;
  std::string switch_command;
  RunOnce(bytes, count, checked, out, switch_command);
  if (switch_command.empty()) return;
  // A 24-pin command means a 24-pin printer: the whole stream is read again on one, as its
  // units differ from the first byte on.
  checked.printer_class = PrinterClass::TwentyFourPin;
  // The second pass is final: the class is no longer taken from the stream, and what it leaves in
  // again is not looked at.
  checked.class_from_stream = false;
  std::string again;
  RunOnce(bytes, count, checked, out, again);
  // Set after the second pass, since RunOnce begins by replacing the whole stream and would wipe
  // it.
  out.class_switched_by = switch_command;
}

// For a single stream. Callers that read many can pass the same PrintedStream to the other form
// and reuse its storage.
PrintedStream InterpretEscpStream(const uint8_t* bytes, size_t count,
                                  const PrinterOptions& options) {
  PrintedStream out;
  InterpretEscpStream(bytes, count, options, out);
  return out;
}


}  // namespace lablet
