// A label's printer stream built by hand, byte for byte as the print job sends it, so that the
// renderer's tests and bench do not depend on the printing modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lablet::testing {

struct LabelStreamShape {
  int used_columns = 63;       // the bar's filled part, 0..500
  char graphics_letter = 'Z';  // the letter after ESC in the bit-image command
  // Line spacings in the printer's unit: Round(k x Aspect) for k = 36, 21, 18, 16.
  uint8_t a36 = 36, a21 = 21, a18 = 18, a16 = 16;
  int file_names = 22;
};

inline void Put(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
  out.insert(out.end(), bytes);
}
inline void Put(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}
inline void EndLine(std::vector<uint8_t>& out) { Put(out, {0x0D, 0x0A}); }
inline std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

inline std::vector<uint8_t> LabelStream(const LabelStreamShape& shape = {}) {
  std::vector<uint8_t> out;
  Put(out, {0x1B, '3', shape.a36});
  Put(out, {0x1B, static_cast<uint8_t>(shape.graphics_letter), 246, 1, 0xFF});
  for (int i = 1; i < shape.used_columns; ++i) out.push_back(0xFF);
  if (shape.used_columns > 0) out.push_back(0xFF);
  for (int i = shape.used_columns; i < 500; ++i) out.push_back(0x81);
  out.push_back(0xFF);
  Put(out, {0x1B, '3', shape.a21, 0x1B, 'G', 0x0F, 0x1B, 'S', 1});
  EndLine(out);
  Put(out, "Disk size: 1424k.  Free bytes: 1213952.");
  EndLine(out);
  Put(out, "Labeled Monday January 7, 1991.");
  EndLine(out);
  Put(out, "Volume name: SAMPLE       Lablet Ver. 2.11");
  EndLine(out);
  Put(out, Padded("Utilities", 30) + "    LIB-042");
  EndLine(out);
  Put(out, " ");
  EndLine(out);
  Put(out, {0x12, 0x1B, 'T', 0x1B, 'E'});
  Put(out, Padded("Utilities", 25));
  EndLine(out);
  Put(out, {0x1B, 'F', 0x1B, '3', shape.a18, 0x0F, 0x1B, 'S', 1});
  std::string rule(42, static_cast<char>(0xCD));
  rule[13] = rule[28] = static_cast<char>(0xD1);
  Put(out, rule);
  EndLine(out);
  for (int row = 0; row < 21; ++row) {
    std::string cells[3];
    for (int c = 0; c < 3; ++c) {
      const int index = c * 21 + row;
      if (index < shape.file_names) cells[c] = "FILE" + std::to_string(index + 1) + ".TXT";
    }
    const std::string bar = std::string(" ") + static_cast<char>(0xB3) + " ";
    Put(out, Padded(cells[0], 12) + bar + Padded(cells[1], 12) + bar + cells[2]);
    EndLine(out);
  }
  EndLine(out);
  for (int i = 0; i < 4; ++i) EndLine(out);
  Put(out, {0x1B, '3', shape.a16});
  EndLine(out);
  return out;
}

}  // namespace lablet::testing
