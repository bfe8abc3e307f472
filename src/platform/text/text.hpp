// Texts as the program holds them: code page 437 bytes with a length and a fixed capacity,
// and the string operations every screen and the label are built with.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lablet {

// A length byte and up to N bytes. Assigning a longer text keeps its first N bytes, so a
// record never holds more than its field can store in the configuration file.
template <int N>
struct CountedString {
  static_assert(N >= 1 && N <= 255, "a counted string holds 1 to 255 characters");
  static constexpr int Capacity = N;

  uint8_t Length = 0;
  uint8_t Chars[N] = {};

  CountedString() = default;
  CountedString(std::string_view text) { Assign(text); }
  CountedString(const char* text) { Assign(std::string_view(text)); }
  CountedString(const std::string& text) { Assign(std::string_view(text)); }
  template <int M>
  CountedString(const CountedString<M>& other) { Assign(other.View()); }

  CountedString& operator=(std::string_view text) { Assign(text); return *this; }
  CountedString& operator=(const char* text) { Assign(std::string_view(text)); return *this; }
  CountedString& operator=(const std::string& text) { Assign(std::string_view(text)); return *this; }
  template <int M>
  CountedString& operator=(const CountedString<M>& other) { Assign(other.View()); return *this; }

  void Assign(std::string_view text) {
    const size_t n = text.size() < size_t(N) ? text.size() : size_t(N);
    if (n > 0) std::memmove(Chars, text.data(), n);
    Length = uint8_t(n);
  }
  // Appends what still fits and drops the rest.
  void Append(std::string_view text) {
    std::string joined(View());
    joined.append(text);
    Assign(joined);
  }

  std::string_view View() const { return {reinterpret_cast<const char*>(Chars), Length}; }
  std::string Str() const { return std::string(View()); }
  int Size() const { return Length; }
  bool Empty() const { return Length == 0; }
  // Character i counted from 0; 0 outside the text.
  uint8_t At(int i) const { return (i >= 0 && i < Length) ? Chars[i] : 0; }
};

// Byte by byte as unsigned values; a text that is the start of another is the smaller.
// Returns below 0, 0 or above 0. Inline: every comparison of a sort of names calls it.
inline int CompareText(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const uint8_t x = uint8_t(a[i]);
    const uint8_t y = uint8_t(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <int A, int B>
bool operator==(const CountedString<A>& a, const CountedString<B>& b) { return a.View() == b.View(); }
template <int A>
bool operator==(const CountedString<A>& a, std::string_view b) { return a.View() == b; }
template <int A>
bool operator==(const CountedString<A>& a, const char* b) { return a.View() == std::string_view(b); }
template <int A, int B>
bool operator<(const CountedString<A>& a, const CountedString<B>& b) { return CompareText(a.View(), b.View()) < 0; }

// Pads on the right with fill to width, or keeps the first width characters.
std::string JustifyLeft(std::string_view text, int width, char fill = ' ');
// Pads on the left with fill to width; a longer text also keeps its first width characters.
std::string JustifyRight(std::string_view text, int width, char fill = ' ');
// a..z to A..Z; every other byte unchanged.
std::string UpperCase(std::string_view text);
// mode 'L' left end, 'R' right end, 'B' both ends, 'A' everywhere (either case of the letter).
std::string StripChar(char mode, char ch, std::string_view text);
// Position (from 1) of the last ch in text; 0 when absent.
int LastPos(char ch, std::string_view text);
std::string IntToStr(int64_t value);
// The whole text as a decimal number with an optional sign; 0 when empty, not a number or
// out of the 32-bit range.
int32_t StrToInt(std::string_view text);

}  // namespace lablet
