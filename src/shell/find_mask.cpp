// DOS masks over folded names: the case mapping, the matcher and what an index can take of a mask.
#include "shell/find_mask.hpp"

#include <locale.h>
#include <stdint.h>
#include <wctype.h>

#include "platform/text/cp437.hpp"

namespace lablet {
namespace {

// The Unicode case mapping whatever locale the user runs in, so that the keys one run stores
// are the keys the next one looks for. Without that locale only ASCII is mapped.
locale_t CaseLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  return locale;
}

// The code point at s[i] and the length of its sequence; 0 length for a byte that starts none.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  const uint8_t b = uint8_t(s[i]);
  const int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || i + size_t(extra) >= s.size()) return 0;
  cp = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k <= extra; ++k) {
    const uint8_t c = uint8_t(s[i + size_t(k)]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // An overlong form or a number past Unicode is no character: its bytes stay as they are.
  const char32_t least[] = {0, 0x80, 0x800, 0x10000};
  if (cp < least[extra] || cp > 0x10FFFF) return 0;
  return size_t(extra) + 1;
}

// The index just past the character that starts at i (a stray byte counts as one).
size_t NextChar(std::string_view s, size_t i) {
  ++i;
  while (i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// A "?" that belongs to a run ending at a dot or at the end of the mask.
bool OptionalAt(std::string_view mask, size_t i) {
  while (i < mask.size() && mask[i] == '?') ++i;
  return i == mask.size() || mask[i] == '.';
}

bool Glob(std::string_view m, std::string_view n) {
  size_t mi = 0, ni = 0;
  size_t star_m = std::string_view::npos, star_n = 0;
  while (ni < n.size()) {
    if (mi < m.size()) {
      const char c = m[mi];
      if (c == '*') {
        star_m = ++mi;
        star_n = ni;
        continue;
      }
      if (c == '?') {
        if (n[ni] == '.' && OptionalAt(m, mi)) {
          ++mi;
        } else {
          ni = NextChar(n, ni);
          ++mi;
        }
        continue;
      }
      if (c == n[ni]) {
        ++mi;
        ++ni;
        continue;
      }
    }
    if (star_m == std::string_view::npos) return false;
    ni = star_n = NextChar(n, star_n);
    mi = star_m;
  }
  while (mi < m.size() && (m[mi] == '*' || (m[mi] == '?' && OptionalAt(m, mi)))) ++mi;
  return mi == m.size();
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() > tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string FoldName(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const locale_t locale = CaseLocale();
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t b = uint8_t(utf8[i]);
    if (b < 0x80) {
      out += (b >= 'a' && b <= 'z') ? char(b - 32) : char(b);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t length = DecodeUtf8(utf8, i, cp);
    if (length == 0) {
      out += char(b);
      ++i;
      continue;
    }
    if (locale != locale_t(0)) cp = char32_t(towupper_l(wint_t(cp), locale));
    AppendUtf8(out, cp);
    i += length;
  }
  return out;
}

std::string_view NameExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

DosMask CompileMask(std::string_view mask) {
  DosMask out;
  out.Folded = FoldName(mask);
  std::string_view m = out.Folded;
  const bool no_extension = EndsWith(m, ".");
  const bool any_extension = EndsWith(m, ".*");
  // The prefix of the form without its ending, which the other form also starts with.
  if (no_extension) m.remove_suffix(1);
  if (any_extension) m.remove_suffix(2);
  out.Prefix = std::string(m.substr(0, m.find_first_of("*?")));
  if (no_extension) {
    out.FixedExtension = true;
  } else if (!any_extension) {
    const size_t dot = m.rfind('.');
    const bool wild = m.find_first_of("*?") != std::string_view::npos;
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : m.substr(dot + 1);
    // After the mask's last dot only fixed characters: a match ends in that dot and them.
    if (!wild || (dot != std::string_view::npos && extension.find_first_of("*?") == std::string_view::npos)) {
      out.FixedExtension = true;
      out.Extension = std::string(extension);
    }
  }
  return out;
}

bool FoldedMaskMatches(std::string_view m, std::string_view n) {
  if (EndsWith(m, ".*")) return Glob(m, n) || Glob(m.substr(0, m.size() - 2), n);
  if (EndsWith(m, ".")) return n.find('.') == std::string_view::npos && Glob(m.substr(0, m.size() - 1), n);
  return Glob(m, n);
}

}  // namespace lablet
