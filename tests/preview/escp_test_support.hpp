// Small helpers for the printer model's tests: interpreting a few bytes and reading where the
// dots went.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "preview/escp_interpreter.hpp"

namespace lablet::testing {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t FullBlock = 0xDB;  // every even half-dot column of all 9 rows

inline PrintedStream Interpret(const std::vector<uint8_t>& bytes, int unit = 216) {
  PrinterOptions options;
  options.line_unit_denominator = unit;
  return InterpretEscpStream(bytes.data(), bytes.size(), options);
}
inline PrintedStream Interpret(const std::vector<uint8_t>& bytes, const PrinterOptions& options) {
  return InterpretEscpStream(bytes.data(), bytes.size(), options);
}
inline PrinterOptions TwentyFourPin() {
  PrinterOptions options;
  options.printer_class = PrinterClass::TwentyFourPin;
  options.class_from_stream = false;
  return options;
}
inline PrinterOptions FixedNinePin() {
  PrinterOptions options;
  options.class_from_stream = false;
  return options;
}
inline PrinterOptions Forms(int32_t page_length_units) {
  PrinterOptions options;
  options.page_length_units = page_length_units;
  return options;
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

inline int32_t MinX(const PrintedStream& s) {
  int32_t x = INT32_MAX;
  for (const PrintedDot& d : s.dots) x = std::min(x, d.x_units);
  return x;
}
inline int32_t MaxX(const PrintedStream& s) {
  int32_t x = INT32_MIN;
  for (const PrintedDot& d : s.dots) x = std::max(x, d.x_units);
  return x;
}
inline int32_t MinY(const PrintedStream& s) {
  int32_t y = INT32_MAX;
  for (const PrintedDot& d : s.dots) y = std::min(y, d.y_units);
  return y;
}
inline int32_t MaxY(const PrintedStream& s) {
  int32_t y = INT32_MIN;
  for (const PrintedDot& d : s.dots) y = std::max(y, d.y_units);
  return y;
}
inline std::set<std::pair<int32_t, int32_t>> DotSet(const PrintedStream& s) {
  std::set<std::pair<int32_t, int32_t>> set;
  for (const PrintedDot& d : s.dots) set.insert({d.x_units, d.y_units});
  return set;
}
// x of the dots on one pin row, left to right.
inline std::vector<int32_t> RowXs(const PrintedStream& s, int32_t y) {
  std::vector<int32_t> xs;
  for (const PrintedDot& d : s.dots)
    if (d.y_units == y) xs.push_back(d.x_units);
  std::sort(xs.begin(), xs.end());
  return xs;
}
// The y of the topmost dot of each page, from the page's top.
inline std::vector<int32_t> PageTops(PrintedStream& s) {
  std::vector<int32_t> tops;
  const LabelLayout layout = CutIntoLabels(s);
  for (const LabelPage& page : layout.pages) {
    int32_t top = INT32_MAX;
    for (size_t i = page.first_dot; i < page.first_dot + page.dot_count; ++i)
      top = std::min(top, s.dots[i].y_units - page.top_y_units);
    tops.push_back(top);
  }
  return tops;
}
inline const SkippedCode* FindSkipped(const PrintedStream& s, const std::string& code) {
  for (const SkippedCode& c : s.skipped)
    if (c.code == code) return &c;
  return nullptr;
}

}  // namespace lablet::testing
