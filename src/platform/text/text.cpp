/*
 * Pads, cuts, strips, searches and converts short texts byte by byte, without regard to locale.
 * Results are returned as new values and the input stays untouched. Widths count bytes, so a
 * multi-byte UTF-8 character could be cut apart.
 */
#include "platform/text/text.hpp"

#include <limits>

namespace lablet {

std::string JustifyLeft(std::string_view text, int width, char fill) {
  if (width <= 0) return {};
  const size_t w = size_t(width);
  // Tested before the subtraction below, which is unsigned and would wrap for a longer text.
  if (text.size() >= w) return std::string(text.substr(0, w));
  std::string out(text);
  out.append(w - text.size(), fill);
  return out;
}

std::string JustifyRight(std::string_view text, int width, char fill) {
  if (width <= 0) return {};
  const size_t w = size_t(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  std::string out(w - text.size(), fill);
  out.append(text);
  return out;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  return out;
}

std::string StripChar(char mode, char ch, std::string_view text) {
  // A mode other than A, L, R or B strips nothing and returns the text whole.
  const char m = (mode >= 'a' && mode <= 'z') ? char(mode - 'a' + 'A') : mode;
  if (m == 'A') {
    std::string out;
    for (char c : text)
      if (c != ch) out.push_back(c);
    return out;
  }
  size_t begin = 0;
  size_t end = text.size();
  if (m == 'L' || m == 'B')
    while (begin < end && text[begin] == ch) ++begin;
  // If the text is all ch, mode B has already moved begin to end, and the result is empty.
  if (m == 'R' || m == 'B')
    while (end > begin && text[end - 1] == ch) --end;
  return std::string(text.substr(begin, end - begin));
}

int LastPos(char ch, std::string_view text) {
  const size_t at = text.rfind(ch);
  // The last '/' of "a/b/c" is at index 3, so the result is 4.
  return at == std::string_view::npos ? 0 : int(at) + 1;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

int32_t StrToInt(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // Lets 2147483648 pass, since a minus sign may still make it the smallest int32; the final
    // check refuses it when positive. Stopping here also keeps a long run of digits from
    // overflowing value.
    if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) return 0;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return 0;
  return int32_t(value);
}

}  // namespace lablet
