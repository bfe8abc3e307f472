#include "platform/dos/dos_names.hpp"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/text/cp437.hpp"

namespace lablet {
namespace {

uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }

// Characters a FAT short name may hold, lower case aside.
bool IsShortChar(uint8_t c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~ ", c) != nullptr && c != 0;
}

// One character of a host name on its way into an alias: UTF-8 decoded and mapped to code page
// 437. Malformed sequences and what the code page lacks give "_".
size_t NextAliasChar(std::string_view s, size_t i, uint8_t& out, bool& lossy) {
  const uint8_t b = uint8_t(s[i]);
  if (b < 0x80) {
    out = Upper(b);
    return i + 1;
  }
  int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  char32_t cp = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  size_t j = i + 1;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= s.size() || (uint8_t(s[j]) & 0xC0) != 0x80) { extra = -1; break; }
    cp = (cp << 6) | (uint8_t(s[j]) & 0x3F);
  }
  if (extra < 0) {
    out = '_';
    lossy = true;
    return i + 1;
  }
  const int mapped = UnicodeToCp437(cp);
  if (mapped < 0x80) {
    out = '_';
    lossy = true;
  } else {
    out = uint8_t(mapped);
  }
  return j;
}

struct AliasParts {
  std::string Base;
  std::string Ext;
  bool NeedsTail = false;  // lossy, blanks or dots dropped, or cut
};

AliasParts SplitForAlias(std::string_view name) {
  AliasParts parts;
  size_t start = 0;
  while (start < name.size() && (name[start] == '.' || name[start] == ' ')) {
    ++start;
    parts.NeedsTail = true;
  }
  const std::string_view rest = name.substr(start);
  const size_t last_dot = rest.rfind('.');
  auto take = [&](std::string_view piece, std::string& into, size_t limit) {
    for (size_t i = 0; i < piece.size();) {
      uint8_t c = 0;
      bool lossy = false;
      if (piece[i] == ' ' || piece[i] == '.') {
        parts.NeedsTail = true;
        ++i;
        continue;
      }
      i = NextAliasChar(piece, i, c, lossy);
      if (!IsShortChar(c) || c == ' ') {
        c = '_';
        lossy = true;
      }
      if (lossy) parts.NeedsTail = true;
      if (into.size() < limit) into.push_back(char(c));
      else parts.NeedsTail = true;
    }
  };
  if (last_dot == std::string_view::npos) {
    take(rest, parts.Base, 8);
  } else {
    take(rest.substr(0, last_dot), parts.Base, 8);
    take(rest.substr(last_dot + 1), parts.Ext, 3);
  }
  if (parts.Base.empty()) {
    parts.Base = "_";
    parts.NeedsTail = true;
  }
  return parts;
}

std::string Join(const std::string& base, const std::string& ext) {
  return ext.empty() ? base : base + "." + ext;
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(Upper(uint8_t(c)));
  return out;
}

// The 8.3 names taken in a folder, as views of the texts that hold them: an open table of
// twice as many places as names, a few bytes a name where a set of strings would take dozens.
class NameSet {
 public:
  explicit NameSet(size_t expected) {
    size_t places = 16;
    while (places < expected * 2) places *= 2;
    places_.resize(places);
  }
  bool Contains(std::string_view name) const { return places_[Find(name)].data() != nullptr; }
  void Insert(std::string_view name) {
    const size_t at = Find(name);
    if (places_[at].data() != nullptr) return;
    places_[at] = name;
    if (++used_ * 2 > places_.size()) Grow();
  }

 private:
  static size_t Hash(std::string_view name) {
    uint64_t h = 1469598103934665603ull;
    for (char c : name) h = (h ^ uint8_t(c)) * 1099511628211ull;
    return size_t(h);
  }
  size_t Find(std::string_view name) const {
    const size_t mask = places_.size() - 1;
    size_t at = Hash(name) & mask;
    while (places_[at].data() != nullptr && places_[at] != name) at = (at + 1) & mask;
    return at;
  }
  void Grow() {
    std::vector<std::string_view> old;
    old.swap(places_);
    places_.resize(old.size() * 2);
    for (std::string_view name : old)
      if (name.data() != nullptr) places_[Find(name)] = name;
  }

  std::vector<std::string_view> places_;
  size_t used_ = 0;
};

}  // namespace

bool IsValidShortName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  if (base[0] == ' ') return false;
  for (std::string_view part : {base, ext}) {
    for (char ch : part) {
      const uint8_t c = uint8_t(ch);
      // Bytes above 7Fh are valid on disk, but a host name holding them is UTF-8, not an 8.3 name.
      if (c >= 0x80 || !IsShortChar(c)) return false;
    }
  }
  return base.back() != ' ' && (ext.empty() || ext.back() != ' ');
}

std::vector<std::string> AssignShortNames(const std::vector<std::string>& host_names,
                                          const std::vector<std::string>& reserved) {
  // A blank is valid on disk, but the VFAT manner drops it from a host name.
  auto plain = [](const std::string& name) { return name.find(' ') == std::string::npos; };
  std::vector<std::string> result(host_names.size());
  size_t kept = 0;
  for (size_t i = 0; i < host_names.size(); ++i) {
    if (plain(host_names[i]) && IsValidShortName(host_names[i])) {
      result[i] = host_names[i];
      ++kept;
    }
  }
  // Host names are distinct, so names that are valid short names already cannot collide: a
  // folder of such names needs nothing more.
  if (kept == host_names.size()) return result;

  std::vector<std::string> reserved_upper;
  reserved_upper.reserve(reserved.size());  // never moved: the set points into these
  NameSet taken(host_names.size() + reserved.size());
  for (const std::string& name : reserved) {
    reserved_upper.push_back(UpperAscii(name));
    taken.Insert(reserved_upper.back());
  }
  for (size_t i = 0; i < host_names.size(); ++i)
    if (!result[i].empty()) taken.Insert(result[i]);
  // Where the search for a free tail resumes, by the part of the alias that stays before the
  // tail (at most six characters) and the extension: names that share it try the very same
  // aliases in the same order, so every lower tail is taken already, and a folder of thousands
  // of such names stays linear.
  std::unordered_map<std::string, int> next_tail;
  for (size_t i = 0; i < host_names.size(); ++i) {
    if (!result[i].empty()) continue;
    const std::string& name = host_names[i];
    if (name == "." || name == "..") {
      result[i] = name;
      continue;
    }
    // Each name goes into the set once it stands in the result, where the set can point to it.
    std::string upper = UpperAscii(name);
    if (plain(name) && IsValidShortName(upper) && !taken.Contains(upper)) {
      result[i] = std::move(upper);
      taken.Insert(result[i]);
      continue;
    }
    const AliasParts parts = SplitForAlias(name);
    if (!parts.NeedsTail) {
      std::string plain = Join(parts.Base, parts.Ext);
      if (!taken.Contains(plain)) {
        result[i] = std::move(plain);
        taken.Insert(result[i]);
        continue;
      }
    }
    // The tail grows a digit at 10, 100, ...; the base gives up characters to keep 8 in all.
    int& next = next_tail[Join(parts.Base.substr(0, 6), parts.Ext)];
    for (int n = std::max(next, 1); n < 1000000; ++n) {
      const std::string tail = "~" + std::to_string(n);
      const size_t keep = std::min(parts.Base.size(), std::min<size_t>(6, 8 - tail.size()));
      std::string alias = Join(parts.Base.substr(0, keep) + tail, parts.Ext);
      if (!taken.Contains(alias)) {
        result[i] = std::move(alias);
        taken.Insert(result[i]);
        next = n + 1;
        break;
      }
    }
  }
  return result;
}

std::string ShortNameFromRaw(const uint8_t raw[11]) {
  // Built in place: a listing of thousands of entries makes one text each, no pieces.
  char out[12];
  size_t n = 0;
  auto piece = [&](int from, int width) {
    const size_t start = n;
    for (int i = from; i < from + width; ++i) {
      uint8_t c = raw[i];
      if (i == 0 && c == 0x05) c = 0xE5;
      out[n++] = c < 0x20 ? '_' : char(c);
    }
    while (n > start && out[n - 1] == ' ') --n;
    return n > start;
  };
  if (!piece(0, 8)) out[n++] = '_';
  const size_t dot = n;
  out[n++] = '.';
  if (!piece(8, 3)) n = dot;  // no extension, no dot
  return std::string(out, n);
}

std::string LabelFindName(std::string_view raw11) {
  std::string padded(raw11.substr(0, 11));
  padded.resize(11, ' ');
  for (char& c : padded)
    if (uint8_t(c) < 0x20) c = '_';
  std::string base = padded.substr(0, 8);
  std::string ext = padded.substr(8);
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  if (ext.empty()) {
    while (!base.empty() && base.back() == ' ') base.pop_back();
    return base;
  }
  return base + "." + ext;
}

bool ShortNameToRaw(std::string_view name, uint8_t raw[11]) {
  std::memset(raw, ' ', 11);
  if (name == "." || name == "..") {
    std::memcpy(raw, name.data(), name.size());
    return true;
  }
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  std::memcpy(raw, base.data(), base.size());
  if (!ext.empty()) std::memcpy(raw + 8, ext.data(), ext.size());
  return true;
}

bool HasWildcards(std::string_view mask) {
  return mask.find_first_of("*?") != std::string_view::npos;
}

NameMask::NameMask(std::string_view mask) {
  std::memset(pattern_, ' ', sizeof pattern_);
  size_t pos = 0;
  auto fill = [&](int from, int width) {
    int i = from;
    while (pos < mask.size() && mask[pos] != '.') {
      if (mask[pos] == '*') {
        while (i < from + width) pattern_[i++] = '?';
      } else if (i < from + width) {
        pattern_[i++] = Upper(uint8_t(mask[pos]));
      }
      ++pos;
    }
  };
  fill(0, 8);
  if (pos < mask.size() && mask[pos] == '.') ++pos;
  fill(8, 3);
  all_ = std::all_of(pattern_, pattern_ + 11, [](uint8_t c) { return c == '?'; });
}

bool NameMask::Matches(const uint8_t raw[11]) const {
  if (all_) return true;
  for (int i = 0; i < 11; ++i) {
    uint8_t c = raw[i];
    if (i == 0 && c == 0x05) c = 0xE5;
    if (pattern_[i] != '?' && pattern_[i] != Upper(c)) return false;
  }
  return true;
}

bool MaskMatches(std::string_view mask, const uint8_t raw[11]) { return NameMask(mask).Matches(raw); }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(uint8_t(a[i])) != Upper(uint8_t(b[i]))) return false;
  return true;
}

int MatchPart(const std::vector<NameCandidate>& entries, std::string_view part) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].Name == part) return int(i);
  for (size_t i = 0; i < entries.size(); ++i)
    if (EqualIgnoringCase(entries[i].Name, part)) return int(i);
  for (size_t i = 0; i < entries.size(); ++i)
    if (EqualIgnoringCase(entries[i].Short, part)) return int(i);
  return -1;
}

}  // namespace lablet
