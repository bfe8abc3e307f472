#include "preview/escp_text.hpp"

#include <algorithm>
#include <bit>

namespace lablet::escp {
namespace {

// Character cells: pica 10 cpi, elite 12, 15 cpi; condensed pica 120/7 = 17.14 cpi and
// condensed elite 20 cpi. Proportional characters are measured on the pica cell.
constexpr int32_t PicaUnits = UnitsPerInch / 10;
constexpr int32_t EliteUnits = UnitsPerInch / 12;
constexpr int32_t FifteenUnits = UnitsPerInch / 15;
constexpr int32_t CondensedPicaUnits = UnitsPerInch * 7 / 120;
constexpr int32_t CondensedEliteUnits = UnitsPerInch / 20;

// Super- and subscript characters are two thirds high: their rows step 1/108 inch, and a
// subscript cell sits at the bottom of the normal one.
constexpr int32_t ScriptPitchUnits = PinPitchUnits * 2 / 3;
constexpr int32_t SubscriptDropUnits = (GlyphRows - 1) * (PinPitchUnits - ScriptPitchUnits);

// Double-strike prints the line again a little lower, emphasized each dot again half a dot
// column to the right: 1/216 and 1/240 inch on a 9-pin head, 1/360 on a 24-pin one.
constexpr int32_t NinePinDropUnits = UnitsPerInch / 216;
constexpr int32_t NinePinShiftUnits = UnitsPerInch / 240;
constexpr int32_t TwentyFourPinStepUnits = UnitsPerInch / 360;
// A 24-pin head draws the draft matrix with two pins a row and two strikes a column, 1/180
// inch apart, so that its small dots cover what one 9-pin dot covers.
constexpr int32_t TwentyFourPinPitchUnits = UnitsPerInch / 180;

// The codes each national set replaces, and what it puts there: a graphics-table code, or a
// sign the table lacks.
constexpr uint8_t NationalCodes[12] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D,
                                       0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
constexpr uint16_t S(Sign sign) { return static_cast<uint16_t>(0x100 + static_cast<int>(sign)); }
constexpr uint16_t NationalSets[15][12] = {
    {'#', '$', '@', '[', '\\', ']', '^', '`', '{', '|', '}', '~'},  // USA
    {'#', '$', 0x85, 0xF8, 0x87, S(Sign::Section), '^', '`', 0x82, 0x97, 0x8A,
     S(Sign::Diaeresis)},                                                              // France
    {'#', '$', S(Sign::Section), 0x8E, 0x99, 0x9A, '^', '`', 0x84, 0x94, 0x81, 0xE1},  // Germany
    {0x9C, '$', '@', '[', '\\', ']', '^', '`', '{', '|', '}', '~'},                    // UK
    {'#', '$', '@', 0x92, S(Sign::OSlash), 0x8F, '^', '`', 0x91, S(Sign::OSlashSmall), 0x86,
     '~'},  // Denmark I
    {'#', S(Sign::Currency), 0x90, 0x8E, 0x99, 0x8F, 0x9A, 0x82, 0x84, 0x94, 0x86, 0x81},  // Sweden
    {'#', '$', '@', 0xF8, '\\', 0x82, '^', 0x97, 0x85, 0x95, 0x8A, 0x8D},                  // Italy
    {0x9E, '$', '@', 0xAD, 0xA5, 0xA8, '^', '`', S(Sign::Diaeresis), 0xA4, '}', '~'},  // Spain I
    {'#', '$', '@', '[', 0x9D, ']', '^', '`', '{', '|', '}', '~'},                     // Japan
    {'#', S(Sign::Currency), 0x90, 0x92, S(Sign::OSlash), 0x8F, 0x9A, 0x82, 0x91,
     S(Sign::OSlashSmall), 0x86, 0x81},  // Norway
    {'#', '$', 0x90, 0x92, S(Sign::OSlash), 0x8F, 0x9A, 0x82, 0x91, S(Sign::OSlashSmall), 0x86,
     0x81},                                                                  // Denmark II
    {'#', '$', 0xA0, 0xAD, 0xA5, 0xA8, 0x82, '`', 0xA1, 0xA4, 0xA2, 0xA3},   // Spain II
    {'#', '$', 0xA0, 0xAD, 0xA5, 0xA8, 0x82, 0x81, 0xA1, 0xA4, 0xA2, 0xA3},  // Latin America
    {'#', '$', '@', '[', S(Sign::Won), ']', '^', '`', '{', '|', '}', '~'},   // Korea
    {'#', '$', S(Sign::Section), 0xF8, '\'', '"', S(Sign::Pilcrow), '`', S(Sign::Copyright),
     S(Sign::Registered), S(Sign::Dagger), S(Sign::TradeMark)},  // Legal
};

// Where a proportional character's ink begins and how wide its cell is, in half-dot columns.
struct Proportion {
  int shift = 0;
  int width = GlyphColumns;
};

Proportion MeasureProportion(const GlyphMatrix& glyph) {
  uint16_t ink = 0;
  for (uint16_t row : glyph) ink |= row;
  if (ink == 0) return {0, 8};  // a blank is two thirds of the pica cell
  int first = 0, last = GlyphColumns - 1;
  while (!GlyphDot(GlyphMatrix{ink}, 0, first)) ++first;
  while (!GlyphDot(GlyphMatrix{ink}, 0, last)) --last;
  // One half-dot of paper before the ink and one after it; a glyph that reaches both edges
  // (a box line) keeps its full cell so that it joins its neighbours.
  Proportion p;
  p.shift = first > 0 ? first - 1 : 0;
  p.width = std::clamp(last - p.shift + 2, 4, GlyphColumns);
  return p;
}

}  // namespace

CharacterPrinter::CharacterPrinter(Paper& paper, PrinterClass printer_class)
    : paper_(paper), nine_pin_(printer_class == PrinterClass::NinePin) {}

int32_t CharacterPrinter::PitchUnits() const {
  if (style.proportional) return style.condensed ? CondensedPicaUnits : PicaUnits;
  switch (style.pitch) {
    case Pitch::Pica: return style.condensed ? CondensedPicaUnits : PicaUnits;
    case Pitch::Elite: return style.condensed ? CondensedEliteUnits : EliteUnits;
    case Pitch::Fifteen: break;
  }
  return FifteenUnits;
}

int32_t CharacterPrinter::ColumnUnits() const {
  return style.fixed_advance_units > 0 ? style.fixed_advance_units : PitchUnits();
}

int32_t CharacterPrinter::CellUnits() const {
  const bool wide = style.double_width || style.double_width_line;
  return PitchUnits() * (wide ? 2 : 1);
}

const CharacterPrinter::UserCharacter* CharacterPrinter::User(uint8_t code) const {
  if (!style.user_set || !user_[code].defined || user_[code].twenty_four == nine_pin_)
    return nullptr;
  return &user_[code];
}

int64_t CharacterPrinter::AdvanceUnits(uint8_t code) const {
  const bool wide = style.double_width || style.double_width_line;
  const int64_t extra = static_cast<int64_t>(style.extra_space_units) * (wide ? 2 : 1);
  if (style.fixed_advance_units > 0) return style.fixed_advance_units + extra;
  if (const UserCharacter* user = User(code); user != nullptr && user->twenty_four) {
    const int32_t column = user->draft ? UnitsPerInch / 120 : UnitsPerInch / 360;
    return static_cast<int64_t>(user->left + user->width + user->right) * column *
               (wide ? 2 : 1) + extra;
  }
  if (!style.proportional) return CellUnits() + extra;
  bool italic = false;
  const Proportion p = MeasureProportion(Glyph(code, italic));
  return static_cast<int64_t>(p.width) * CellUnits() / GlyphColumns + extra;
}

int64_t CharacterPrinter::BackspaceUnits() const {
  const bool wide = style.double_width || style.double_width_line;
  if (style.fixed_advance_units > 0) return style.fixed_advance_units;
  return CellUnits() + static_cast<int64_t>(style.extra_space_units) * (wide ? 2 : 1);
}

const GlyphMatrix& CharacterPrinter::Glyph(uint8_t code, bool& italic) const {
  if (const UserCharacter* user = User(code); user != nullptr) return user->glyph;
  if (style.italic_table && code >= 0x80) {
    italic = true;
    code = static_cast<uint8_t>(code - 0x80);
  }
  const uint8_t set = style.national == 64 ? 14 : style.national;
  if (set > 0 && set < 15) {
    const uint8_t* at = std::find(std::begin(NationalCodes), std::end(NationalCodes), code);
    if (at != std::end(NationalCodes)) {
      const uint16_t glyph = NationalSets[set][at - std::begin(NationalCodes)];
      if (glyph >= 0x100) return SignGlyph(static_cast<Sign>(glyph - 0x100));
      code = static_cast<uint8_t>(glyph);
    }
  }
  return PrinterGlyph(code);
}

int64_t CharacterPrinter::RowOffset(int row) const {
  if (style.double_height) return 2 * row * PinPitchUnits;
  switch (style.script) {
    case Script::Super: return row * ScriptPitchUnits;
    case Script::Sub: return SubscriptDropUnits + row * ScriptPitchUnits;
    case Script::None: break;
  }
  return row * PinPitchUnits;
}

void CharacterPrinter::Print(uint8_t code) {
  paper_.CharacterBegins();
  const int64_t x = paper_.x(), y = paper_.y();
  const int64_t advance = AdvanceUnits(code);
  const int64_t cell = CellUnits();
  const UserCharacter* user = User(code);
  const bool user_twenty_four = user != nullptr && user->twenty_four;
  const bool double_height = style.double_height;

  // How a text dot is struck: once by one pin, or again a little lower (double-strike) and again
  // to the right (emphasized); a 24-pin head strikes each as four of its small dots.
  const bool nine_pin = nine_pin_;
  const bool single = nine_pin && !style.double_strike && !style.emphasized;
  const int passes = style.double_strike ? 2 : 1;
  const int strikes = style.emphasized ? 2 : 1;
  const int32_t drop = nine_pin ? NinePinDropUnits : TwentyFourPinStepUnits;
  const int32_t shift_units = nine_pin ? NinePinShiftUnits : TwentyFourPinStepUnits;
  const size_t text_dot_strikes =
      single ? 1 : static_cast<size_t>(passes * strikes * (nine_pin ? 1 : 4));
  const int64_t text_dot_reach =
      single ? 0 : (strikes - 1) * shift_units + (nine_pin ? 0 : TwentyFourPinPitchUnits);
  auto text_dot = [&](auto& strike, int64_t dx, int64_t dy) LABLET_INLINE {
    if (single) {
      strike(dx, dy);
      return;
    }
    for (int pass = 0; pass < passes; ++pass)
      for (int again = 0; again < strikes; ++again) {
        const int64_t sx = dx + again * shift_units, sy = dy + pass * drop;
        strike(sx, sy);
        if (nine_pin) continue;
        // Two pins a row, two strikes a column.
        strike(sx + TwentyFourPinPitchUnits, sy);
        strike(sx, sy + TwentyFourPinPitchUnits);
        strike(sx + TwentyFourPinPitchUnits, sy + TwentyFourPinPitchUnits);
      }
  };

  // The character's matrix: a 24-pin user-defined character's columns, or a 9-pin matrix.
  int64_t user_column = 0;
  const GlyphMatrix* glyph = nullptr;
  bool italic = style.italic;
  int shift = 0;
  size_t most = 0;
  int64_t reach = 0;  // from x to the rightmost dot the matrix may strike
  if (user_twenty_four) {
    user_column = (user->draft ? UnitsPerInch / 120 : UnitsPerInch / 360) *
                  (style.double_width || style.double_width_line ? 2 : 1);
    most = 24 * user->columns.size();
    reach = (user->left + static_cast<int64_t>(user->columns.size())) * user_column;
  } else {
    glyph = &Glyph(code, italic);
    shift = style.proportional && style.fixed_advance_units == 0 && user == nullptr
                ? MeasureProportion(*glyph).shift
                : 0;
    most = GlyphRows * GlyphColumns * (double_height ? 2 : 1) * text_dot_strikes;
    reach = (GlyphColumns - 1) * cell / GlyphColumns +
            (italic ? (GlyphRows - 1) * cell / 48 : 0) + text_dot_reach;
  }

  // Underline, strike-through and overscore run unbroken under the whole advance, a dot every two
  // half-dot columns, as the head prints a line of adjacent characters.
  const int scale = double_height ? 2 : 1;
  int64_t score_rows[3];
  int scores = 0;
  if (style.underline) score_rows[scores++] = (GlyphRows - 1) * PinPitchUnits * scale;
  if (style.strike_through) score_rows[scores++] = 4 * PinPitchUnits * scale;
  if (style.overscore) score_rows[scores++] = 0;
  if (scores > 0 && advance > 0) {
    most += static_cast<size_t>(scores) * static_cast<size_t>(6 * advance / cell + 1) *
            text_dot_strikes;
    reach = std::max(reach, advance - 1 + text_dot_reach);
  }

  paper_.StrikeAll(most, x, x + reach, [&](auto&& strike) LABLET_INLINE {
    if (user_twenty_four) {
      for (size_t c = 0; c < user->columns.size(); ++c)
        for (int pin = 0; pin < 24; ++pin)
          if (user->columns[c] >> (23 - pin) & 1)
            strike(x + (user->left + static_cast<int64_t>(c)) * user_column,
                   y + pin * TwentyFourPinPitchUnits);
    } else {
      for (int row = 0; row < GlyphRows; ++row) {
        // The row's dots, from the column `shift` on (bit 11 is the first column).
        unsigned dots = (*glyph)[static_cast<size_t>(row)] & ((1u << (GlyphColumns - shift)) - 1);
        if (dots == 0) continue;
        // Italics lean the cell: its top row a sixth of the cell right of its bottom row.
        const int64_t lean = italic ? (GlyphRows - 1 - row) * cell / 48 : 0;
        const int64_t row_y = y + RowOffset(row);
        // From the left, one dot at a time: the columns without ink cost nothing.
        while (dots != 0) {
          const int bit = std::bit_width(dots) - 1;
          dots &= ~(1u << bit);
          const int column = GlyphColumns - 1 - bit;
          const int64_t dx = x + (column - shift) * cell / GlyphColumns + lean;
          text_dot(strike, dx, row_y);
          if (double_height) text_dot(strike, dx, row_y + PinPitchUnits);
        }
      }
    }
    for (int r = 0; r < scores; ++r)
      for (int64_t i = 0; i * cell / 6 < advance; ++i)
        text_dot(strike, x + i * cell / 6, y + score_rows[r]);
  });
  paper_.MoveRightBy(advance);
}

void CharacterPrinter::DefineNinePin(uint8_t code, uint8_t attribute, const uint8_t* columns) {
  UserCharacter& user = user_[code];
  user = UserCharacter{};
  user.defined = true;
  // Bit 7 of the attribute byte set: the top eight pins; clear: the bottom eight (descenders).
  const int top_row = attribute & 0x80 ? 0 : 1;
  for (int column = 0; column < 11; ++column)
    for (int pin = 0; pin < 8; ++pin)
      if (columns[column] & (0x80 >> pin)) {
        const int row = top_row + pin;
        user.glyph[static_cast<size_t>(row)] |=
            static_cast<uint16_t>(1u << (GlyphColumns - 1 - column));
      }
}

void CharacterPrinter::DefineTwentyFourPin(uint8_t code, uint8_t left, uint8_t width,
                                           uint8_t right, const uint8_t* data,
                                           int bytes_per_column) {
  UserCharacter& user = user_[code];
  user = UserCharacter{};
  user.defined = true;
  user.twenty_four = true;
  user.left = left, user.width = width, user.right = right;
  user.draft = !style.letter_quality;
  for (int c = 0; c < width; ++c) {
    uint32_t column = 0;
    for (int b = 0; b < bytes_per_column; ++b)
      column |= static_cast<uint32_t>(data[c * bytes_per_column + b]) << (16 - 8 * b);
    user.columns.push_back(column);
  }
}

}  // namespace lablet::escp
