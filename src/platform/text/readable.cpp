#include "platform/text/readable.hpp"

#include <vector>

namespace lablet {

namespace {

constexpr std::string_view Ellipsis = "...";

// Characters and the byte offsets where they start: every byte in code page 437, every byte but
// a continuation byte in UTF-8.
bool StartsCharacter(char byte, bool utf8) { return !utf8 || (uint8_t(byte) & 0xC0) != 0x80; }

int CharacterCount(std::string_view text, bool utf8) {
  int count = 0;
  for (char byte : text) count += StartsCharacter(byte, utf8) ? 1 : 0;
  return count;
}

// The first n characters.
std::string_view Head(std::string_view text, int n, bool utf8) {
  size_t at = 0;
  for (int seen = 0; at < text.size(); ++at) {
    if (StartsCharacter(text[at], utf8) && seen++ == n) break;
  }
  return text.substr(0, at);
}

// The last n characters.
std::string_view Tail(std::string_view text, int n, bool utf8) {
  size_t at = text.size();
  for (int seen = 0; at > 0 && seen < n;) {
    --at;
    if (StartsCharacter(text[at], utf8)) ++seen;
  }
  return text.substr(at);
}

// A word of the message that names a path, split at its separators, and how far it is shortened:
// the first Kept parts, "...", and the last Tail parts.
struct PathWord {
  std::vector<std::string> Parts;
  std::string Separators;  // Separators[i] stands between Parts[i] and Parts[i + 1]
  int Kept = 0;
  int Tail = 0;
  bool Shortened = false;
  int FirstKept = 0;  // the lead an absolute path keeps: "/tmp", "A:", "disks"
  int MinTail = 1;    // the file name, or "labels/" for a folder with its separator

  std::string Shown() const {
    const int n = int(Parts.size());
    std::string out;
    if (!Shortened) {
      for (int i = 0; i < n; ++i) {
        out += Parts[size_t(i)];
        if (i + 1 < n) out += Separators[size_t(i)];
      }
      return out;
    }
    for (int i = 0; i < Kept; ++i) out += Parts[size_t(i)] + Separators[size_t(i)];
    out += Ellipsis;
    for (int i = n - Tail; i < n; ++i) out += Separators[size_t(i - 1)] + Parts[size_t(i)];
    return out;
  }

  // One step shorter: one more folder goes from the middle, then the lead. False when there is
  // nothing left to give up.
  bool Step() {
    const int n = int(Parts.size());
    if (!Shortened) {
      Kept = FirstKept;
      Tail = n - FirstKept - 1;
      if (Tail >= MinTail) {
        Shortened = true;
        return true;
      }
    } else if (Kept > 0 && Tail > MinTail) {
      --Tail;
      return true;
    }
    if (Kept > 0 && n > MinTail) {
      Kept = 0;
      Tail = MinTail;
      Shortened = true;
      return true;
    }
    return false;
  }
};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

PathWord SplitPath(std::string_view word) {
  PathWord path;
  std::string part;
  for (char c : word) {
    if (IsSeparator(c)) {
      path.Parts.push_back(part);
      path.Separators.push_back(c);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  path.Parts.push_back(part);
  const int n = int(path.Parts.size());
  path.FirstKept = (path.Parts[0].empty() && n > 1) ? 2 : 1;
  path.MinTail = path.Parts.back().empty() && n > 1 ? 2 : 1;
  return path;
}

// Keeps the start and the end, with "..." for the middle; the end has the larger half, so that
// even a narrow place keeps the last character.
std::string CutMiddle(std::string_view text, int width, bool utf8) {
  const int keep = width - int(Ellipsis.size());
  if (keep <= 0) return std::string(Tail(text, width, utf8));
  const int head = keep / 2;
  return std::string(Head(text, head, utf8)) + std::string(Ellipsis) +
         std::string(Tail(text, keep - head, utf8));
}

}  // namespace

std::string ReadableSize(int64_t bytes) {
  if (bytes < 0) return GroupedNumber(bytes) + " bytes";
  if (bytes < 1024) return GroupedNumber(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* const Units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // Tenths of the unit, rounded half up, in integers so that no size rounds differently by chance;
  // a figure that rounds up to 1024.0 is shown in the next unit.
  unsigned __int128 unit = 1024;
  for (int u = 0; u < 6; ++u, unit *= 1024) {
    const unsigned __int128 tenths = (unsigned __int128)(bytes) * 10 + unit / 2;
    const uint64_t shown = uint64_t(tenths / unit);
    if (shown < 10240 || u == 5) {
      return std::to_string(shown / 10) + "." + std::to_string(shown % 10) + " " + Units[u];
    }
  }
  return GroupedNumber(bytes) + " bytes";
}

std::string GroupedNumber(int64_t value) {
  const bool negative = value < 0;
  uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return negative ? "-" + out : out;
}

std::string FitText(std::string_view text, int width, bool utf8) {
  if (width <= 0) return {};
  if (CharacterCount(text, utf8) <= width) return std::string(text);

  // The words, with the paths among them ready to give up their middles.
  std::vector<std::string> words;
  std::vector<PathWord> paths;
  std::vector<int> path_of;  // index into paths, or -1
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    words.emplace_back(word);
    bool is_path = false;
    for (char c : word) is_path = is_path || IsSeparator(c);
    path_of.push_back(is_path ? int(paths.size()) : -1);
    if (is_path) paths.push_back(SplitPath(word));
    start = end + 1;
  }
  auto joined = [&] {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
      if (i > 0) out.push_back(' ');
      out += path_of[i] >= 0 ? paths[size_t(path_of[i])].Shown() : words[i];
    }
    return out;
  };

  std::string shown(text);
  for (;;) {
    // The longest path that can still give something up goes first.
    int longest = -1;
    int longest_size = -1;
    for (size_t p = 0; p < paths.size(); ++p) {
      PathWord trial = paths[p];
      if (!trial.Step()) continue;
      const int size = CharacterCount(paths[p].Shown(), utf8);
      if (size > longest_size) {
        longest = int(p);
        longest_size = size;
      }
    }
    if (longest < 0) break;
    paths[size_t(longest)].Step();
    const std::string next = joined();
    if (CharacterCount(next, utf8) <= width) return next;
    if (CharacterCount(next, utf8) < CharacterCount(shown, utf8)) shown = next;
  }
  return CutMiddle(shown, width, utf8);
}

}  // namespace lablet
