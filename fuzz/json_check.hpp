// A strict JSON reader for the fuzz targets: it takes a document as RFC 8259 has it (no comment,
// no trailing comma, no control byte inside a string, every escape known, UTF-8 throughout) and
// gives it back as a tree, so that a target can check what a writer put in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/cp437.hpp"

namespace lablet::fuzzing {

// Type decides which fields hold something: Text for Bool, Number and String, Items for Array,
// Items and Keys side by side for Object. A number keeps its spelling, so 1 and 1.0 are different
// texts.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } Type = Null;
  std::string Text;  // a string's value, a number's digits, "true" or "false"
  std::vector<Json> Items;       // an array's values, or an object's
  std::vector<std::string> Keys;  // an object's names, one for each of Items

  // Names are compared in document order, so of two equal names, which the reader keeps, the first
  // wins. Anything but an object has no Keys and gives nullptr. The pointer leads into Items and
  // lasts only as long as that vector is unchanged.
  const Json* Find(std::string_view key) const {
    for (size_t i = 0; i < Keys.size(); ++i)
      if (Keys[i] == key) return &Items[i];
    return nullptr;
  }
};

// A recursive descent over one text: each method starts at at_ and, on success, leaves it just
// past what it took. A failure doesn't rewind, so it must be passed straight up, and the tree is
// then only partly filled.
class JsonReader {
 public:
  // False when `text` is not one well-formed JSON value (surrounded by blanks at most).
  static bool Parse(std::string_view text, Json& out) {
    JsonReader r(text);
    r.Blanks();
    if (!r.Value(out, 0)) return false;
    r.Blanks();
    // Anything left over refuses the text: "1 2" stops with at_ at 2 of 3.
    return r.at_ == r.text_.size();
  }

 private:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool More() const { return at_ < text_.size(); }
  // The end reads as '\0', which no rule of the grammar accepts, so callers can compare without a
  // bounds check of their own.
  char Peek() const { return More() ? text_[at_] : '\0'; }
  void Blanks() {
    while (More() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++at_;
  }
  bool Literal(std::string_view word) {
    // substr cuts at the end of the text, so a word broken off there compares unequal; at_ may
    // equal the size but not exceed it, or substr throws.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool Value(Json& out, int depth) {
    // Bounds the recursion, and so the stack: the outermost value has depth 0, so 65 arrays may
    // nest, but the innermost must be empty.
    if (depth > 64) return false;
    switch (Peek()) {
      case '{': return ObjectValue(out, depth);
      case '[': return ArrayValue(out, depth);
      case '"': out.Type = Json::String; return StringValue(out.Text);
      case 't': out.Type = Json::Bool, out.Text = "true"; return Literal("true");
      case 'f': out.Type = Json::Bool, out.Text = "false"; return Literal("false");
      case 'n': out.Type = Json::Null; return Literal("null");
      // Stray characters and the end of the text land here too, and NumberValue refuses them.
      default: out.Type = Json::Number; return NumberValue(out.Text);
    }
  }

  bool ObjectValue(Json& out, int depth) {
    out.Type = Json::Object;
    ++at_;
    Blanks();
    if (Peek() == '}') return ++at_, true;
    for (;;) {
      Blanks();
      std::string key;
      // After a comma a name must follow, so {"a":1,} fails here.
      if (Peek() != '"' || !StringValue(key)) return false;
      Blanks();
      if (Peek() != ':') return false;
      ++at_;
      Blanks();
      Json value;
      if (!Value(value, depth + 1)) return false;
      out.Keys.push_back(std::move(key));
      out.Items.push_back(std::move(value));
      Blanks();
      if (Peek() == ',') {
        ++at_;
        continue;
      }
      if (Peek() != '}') return false;
      return ++at_, true;
    }
  }

  bool ArrayValue(Json& out, int depth) {
    out.Type = Json::Array;
    ++at_;
    Blanks();
    if (Peek() == ']') return ++at_, true;
    for (;;) {
      Blanks();
      Json value;
      // In [1,] the value after the comma would start with ']', which Value refuses.
      if (!Value(value, depth + 1)) return false;
      out.Items.push_back(std::move(value));
      Blanks();
      if (Peek() == ',') {
        ++at_;
        continue;
      }
      if (Peek() != ']') return false;
      return ++at_, true;
    }
  }

  bool Hex4(uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Peek();
      // This may step one past the end, but the '\0' read there is no digit, so false follows
      // before text_ is touched again.
      ++at_;
      v <<= 4;
      if (c >= '0' && c <= '9') v |= uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f') v |= uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= uint32_t(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // One UTF-8 character as it stands in the text; false for a byte sequence that is not one.
  bool Utf8Char(std::string& out) {
    const auto b0 = uint8_t(Peek());
    const size_t n = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || at_ + n > text_.size()) return false;
    uint32_t c = n == 1 ? b0 : n == 2 ? b0 & 0x1F : n == 3 ? b0 & 0x0F : b0 & 0x07;
    for (size_t i = 1; i < n; ++i) {
      const auto b = uint8_t(text_[at_ + i]);
      if ((b & 0xC0) != 0x80) return false;
      c = c << 6 | (b & 0x3F);
    }
    // The smallest code point that needs n bytes: C0 80 decodes to 0, below 0x80, and is refused
    // as overlong.
    static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out.append(text_.substr(at_, n));
    at_ += n;
    return true;
  }

  bool StringValue(std::string& out) {
    ++at_;  // the opening quote
    out.clear();
    for (;;) {
      if (!More()) return false;
      const auto c = uint8_t(Peek());
      if (c == '"') return ++at_, true;
      if (c < 0x20) return false;
      if (c != '\\') {
        if (!Utf8Char(out)) return false;
        continue;
      }
      ++at_;
      const char e = Peek();
      ++at_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t v = 0;
          if (!Hex4(v)) return false;
          if (v >= 0xD800 && v <= 0xDBFF) {
            uint32_t low = 0;
            if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
          } else if (v >= 0xDC00 && v <= 0xDFFF) {
            return false;
          }
          AppendUtf8(out, char32_t(v));
          break;
        }
        default: return false;
      }
    }
  }

  bool NumberValue(std::string& out) {
    const size_t start = at_;
    if (Peek() == '-') ++at_;
    // A leading zero ends the whole part, so 01 leaves its 1 over for the caller to refuse.
    if (Peek() == '0') {
      ++at_;
    } else if (Peek() >= '1' && Peek() <= '9') {
      while (Peek() >= '0' && Peek() <= '9') ++at_;
    } else {
      return false;
    }
    if (Peek() == '.') {
      ++at_;
      if (!(Peek() >= '0' && Peek() <= '9')) return false;
      while (Peek() >= '0' && Peek() <= '9') ++at_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++at_;
      if (Peek() == '+' || Peek() == '-') ++at_;
      if (!(Peek() >= '0' && Peek() <= '9')) return false;
      while (Peek() >= '0' && Peek() <= '9') ++at_;
    }
    out = std::string(text_.substr(start, at_ - start));
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace lablet::fuzzing
