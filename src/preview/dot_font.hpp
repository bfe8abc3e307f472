// The printer's own character matrices: the graphics character table of a 9-pin printer (code
// page 437), drawn dot by dot so that the preview shows what the print head would strike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lablet {

// A character cell is 9 pin rows (row 0 the top pin, row 8 the descender pin) by 12 half-dot
// columns; bit 11 of a row is column 0. Printable glyphs never set two horizontally adjacent
// half-dots, as the head cannot fire a pin twice that quickly.
constexpr int GlyphRows = 9;
constexpr int GlyphColumns = 12;
using GlyphMatrix = std::array<uint16_t, GlyphRows>;

// The matrix for a byte of the graphics table; control codes (00h..1Fh, 7Fh) and FFh are blank.
const GlyphMatrix& PrinterGlyph(uint8_t code);

// Signs of the national character sets that the graphics table lacks.
enum class Sign : uint8_t {
  Section, Currency, OSlash, OSlashSmall, Diaeresis, Won, Pilcrow, Copyright, Registered, Dagger,
  TradeMark,
};
const GlyphMatrix& SignGlyph(Sign sign);

inline bool GlyphDot(const GlyphMatrix& glyph, int row, int column) {
  return row >= 0 && row < GlyphRows && column >= 0 && column < GlyphColumns &&
         (glyph[static_cast<size_t>(row)] >> (GlyphColumns - 1 - column) & 1) != 0;
}

}  // namespace lablet
