// The catalogue of a batch run as JSON or CSV, UTF-8. A catalogue of many disks runs to
// megabytes, so it is built in one buffer, without a temporary text per field, and a file gets
// it in pieces as it grows.
#include "shell/batch_catalog.hpp"

#include <cstring>
#include <ostream>

#include "platform/runtime/version.hpp"
#include "platform/text/cp437.hpp"

namespace lablet {
namespace {

// The length of the UTF-8 character at `at`, or 0 when the bytes there are none: a lone or
// missing continuation byte, a character spelt longer than it needs, a surrogate, one past
// U+10FFFF.
size_t Utf8CharLength(std::string_view s, size_t at) {
  const uint8_t b = uint8_t(s[at]);
  const size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || s.size() - at < n) return 0;
  uint32_t c = n == 1 ? b : n == 2 ? b & 0x1Fu : n == 3 ? b & 0x0Fu : b & 0x07u;
  for (size_t k = 1; k < n; ++k) {
    const uint8_t next = uint8_t(s[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    c = c << 6 | (next & 0x3Fu);
  }
  static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  return c >= least[n] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) ? n : 0;
}

constexpr size_t FlushBytes = size_t(64) << 10;
// The longest code page 437 text that is first tried as printable ASCII alone.
constexpr size_t PlainTextLimit = 256;

bool RealDate(unsigned year, unsigned month, unsigned day) {
  static constexpr unsigned Days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > Days[month - 1]) return false;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month != 2 || day < 29 || leap;
}

constexpr size_t NumberBytes = 20;  // the longest int64_t, its sign included

// The decimal digits of value at out; returns where they end.
char* FormatNumber(int64_t value, char* out) {
  char digits[NumberBytes];
  char* end = digits + sizeof digits;
  char* p = end;
  const bool negative = value < 0;
  uint64_t v = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  do {
    *--p = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) *--p = '-';
  const size_t n = size_t(end - p);
  std::memcpy(out, p, n);
  return out + n;
}

constexpr size_t DosTimeBytes = 19;  // 2024-05-01T12:30:00

// DOS packed date and time as ISO 8601 local time at out (DosTimeBytes); false, with nothing
// written, when the bytes name no real moment.
bool FormatDosTime(uint32_t packed, char* buf) {
  const unsigned date = packed >> 16, time = packed & 0xFFFF;
  const unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  const unsigned hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  if (!RealDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return false;
  auto two = [&](int at, unsigned value) {
    buf[at] = char('0' + value / 10 % 10);
    buf[at + 1] = char('0' + value % 10);
  };
  buf[0] = char('0' + year / 1000);
  buf[1] = char('0' + year / 100 % 10);
  two(2, year % 100);
  buf[4] = '-';
  two(5, month);
  buf[7] = '-';
  two(8, day);
  buf[10] = 'T';
  two(11, hour);
  buf[13] = ':';
  two(14, minute);
  buf[16] = ':';
  two(17, second);
  return true;
}

// A code page 437 text of printable ASCII alone, in quotes with its quotes and backslashes
// marked, at out (2 * size + 2 bytes at most); returns where it ends, or nullptr when the text
// holds any other byte.
char* FormatPlainText(std::string_view cp437, char* out) {
  bool plain = true;
  *out++ = '"';
  for (const char c : cp437) {
    plain = plain && uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F;
    if (c == '"' || c == '\\') *out++ = '\\';
    *out++ = c;
  }
  *out++ = '"';
  return plain ? out : nullptr;
}

char* Literal(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Where the text goes: kept whole, or handed to a stream whenever a piece is ready.
class CatalogText {
 public:
  explicit CatalogText(std::ostream* out) : out_(out) {}

  void Put(std::string_view text) { text_.append(text); }
  void Put(char c) { text_.push_back(c); }

  void Number(int64_t value) {
    char digits[NumberBytes];
    text_.append(digits, size_t(FormatNumber(value, digits) - digits));
  }

  // A UTF-8 text in quotes, with the quote, the backslash and control characters marked. Bytes
  // that are no UTF-8 character (a host's names and paths may hold any) become U+FFFD, so that
  // the catalogue is always JSON.
  void JsonUtf8(std::string_view utf8) {
    text_.push_back('"');
    size_t from = 0;
    for (size_t i = 0; i < utf8.size();) {
      const unsigned char c = uint8_t(utf8[i]);
      if (c >= 0x80) {
        const size_t n = Utf8CharLength(utf8, i);
        if (n > 0) {
          i += n;
          continue;
        }
        text_.append(utf8.data() + from, i - from);
        text_.append("\xEF\xBF\xBD");
        from = ++i;
        continue;
      }
      if (c != '"' && c != '\\' && c >= 0x20) {
        ++i;
        continue;
      }
      text_.append(utf8.data() + from, i - from);
      from = ++i;
      if (c < 0x20) {
        static const char hex[] = "0123456789abcdef";
        text_.append("\\u00");
        text_.push_back(hex[c >> 4]);
        text_.push_back(hex[c & 15]);
      } else {
        text_.push_back('\\');
        text_.push_back(char(c));
      }
    }
    text_.append(utf8.data() + from, utf8.size() - from);
    text_.push_back('"');
  }

  // A code page 437 text, in UTF-8 and in quotes. Every glyph of the code page is printable,
  // so only the quote and the backslash (a directory's separator) need a mark.
  void JsonText(std::string_view cp437) {
    // Printable ASCII is its own UTF-8, and nearly every name and directory is nothing else:
    // such a text goes in one pass.
    if (cp437.size() <= PlainTextLimit) {
      char quoted[2 * PlainTextLimit + 2];
      if (const char* end = FormatPlainText(cp437, quoted)) {
        text_.append(quoted, size_t(end - quoted));
        return;
      }
    }
    text_.push_back('"');
    size_t from = 0;
    for (size_t i = 0; i < cp437.size(); ++i) {
      const char c = cp437[i];
      if (c != '"' && c != '\\') continue;
      AppendCp437AsUtf8(text_, cp437.substr(from, i - from));
      text_.push_back('\\');
      text_.push_back(c);
      from = i + 1;
    }
    AppendCp437AsUtf8(text_, cp437.substr(from));
    text_.push_back('"');
  }

  void CsvUtf8(std::string_view utf8) {
    if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
      text_.append(utf8);
      return;
    }
    text_.push_back('"');
    for (char c : utf8) {
      if (c == '"') text_.push_back('"');
      text_.push_back(c);
    }
    text_.push_back('"');
  }

  // The glyphs of code page 437 hold no line break, so only a comma or a quote asks for quotes.
  void CsvText(std::string_view cp437) {
    if (cp437.find_first_of(",\"") == std::string_view::npos) {
      AppendCp437AsUtf8(text_, cp437);
      return;
    }
    std::string utf8;
    AppendCp437AsUtf8(utf8, cp437);
    CsvUtf8(utf8);
  }

  // DOS packed date and time as ISO 8601 local time; false, with nothing written, when the
  // bytes name no real moment.
  bool DosTime(uint32_t packed) {
    char buf[DosTimeBytes];
    if (!FormatDosTime(packed, buf)) return false;
    text_.append(buf, sizeof buf);
    return true;
  }

  void JsonDate(uint32_t packed) {
    Put("\"date\": \"");
    if (DosTime(packed)) {
      Put('"');
      return;
    }
    text_.resize(text_.size() - 1);
    Put("null, \"date_raw\": ");
    Number(packed);
  }

  void JsonErrors(const CatalogDisk& disk) {
    Put("\"errors\": [");
    for (size_t i = 0; i < disk.Errors.size(); ++i) {
      const CatalogError& e = disk.Errors[i];
      Put(i ? ", {\"directory\": " : "{\"directory\": ");
      JsonText(e.Directory);
      Put(", \"dos_error\": ");
      Number(e.DosError);
      Put(", \"cause\": ");
      JsonUtf8(e.Cause);
      Put('}');
    }
    Put("], \"directories_not_walked\": ");
    Number(disk.NotWalked);
  }

  // An entry whose name and directory are printable ASCII (nearly every one), made on the stack
  // and added in one piece, as the field by field way would write it; false, with nothing
  // written, for any other.
  bool JsonPlainEntry(const CatalogEntry& e, bool first) {
    if (e.Name.size() > PlainTextLimit || e.Directory.size() > PlainTextLimit) return false;
    char piece[2 * (2 * PlainTextLimit + 2) + 3 * NumberBytes + DosTimeBytes + 128];
    char* p = Literal(piece, first ? "\n       {\"name\": " : ",\n       {\"name\": ");
    if ((p = FormatPlainText(e.Name, p)) == nullptr) return false;
    p = Literal(p, ", \"directory\": ");
    if ((p = FormatPlainText(e.Directory, p)) == nullptr) return false;
    p = FormatNumber(e.SizeBytes, Literal(p, ", \"size_bytes\": "));
    p = Literal(p, ", \"date\": ");
    if (FormatDosTime(e.Time, p + 1)) {
      *p = '"';
      p += DosTimeBytes + 1;
      *p++ = '"';
    } else {
      p = FormatNumber(e.Time, Literal(p, "null, \"date_raw\": "));
    }
    p = FormatNumber(e.Attr, Literal(p, ", \"attributes\": "));
    *p++ = '}';
    text_.append(piece, size_t(p - piece));
    return true;
  }

  // Hands what is ready to the stream.
  void Flush(bool all) {
    if (out_ == nullptr || (!all && text_.size() < FlushBytes)) return;
    out_->write(text_.data(), std::streamsize(text_.size()));
    text_.clear();
  }

  std::string Take() { return std::move(text_); }

 private:
  std::ostream* out_;
  std::string text_;
};

void Json(const std::vector<CatalogDisk>& disks, CatalogText& out) {
  out.Put("{\n  \"program\": ");
  out.JsonText(std::string(ProgramName) + " " + ProgramVersion);
  out.Put(",\n  \"disks\": [");
  for (size_t d = 0; d < disks.size(); ++d) {
    const CatalogDisk& disk = disks[d];
    out.Put(d ? ",\n    {\"source\": " : "\n    {\"source\": ");
    out.JsonUtf8(disk.Source);
    if (!disk.Ok) {
      out.Put(", \"error\": ");
      out.JsonUtf8(disk.Error);
      out.Put(", ");
      out.JsonErrors(disk);
      out.Put('}');
      continue;
    }
    out.Put(", \"volume_id\": ");
    out.JsonText(disk.VolumeId);
    out.Put(", \"size_bytes\": ");
    out.Number(disk.SizeBytes);
    out.Put(", \"free_bytes\": ");
    out.Number(disk.FreeBytes);
    out.Put(", \"label\": ");
    out.JsonUtf8(disk.LabelFile);
    out.Put(",\n     ");
    out.JsonErrors(disk);
    out.Put(",\n     \"entries\": [");
    for (size_t i = 0; i < disk.Entries.size(); ++i) {
      const CatalogEntry& e = disk.Entries[i];
      if (out.JsonPlainEntry(e, i == 0)) {
        out.Flush(false);
        continue;
      }
      out.Put(i ? ",\n       {\"name\": " : "\n       {\"name\": ");
      out.JsonText(e.Name);
      out.Put(", \"directory\": ");
      out.JsonText(e.Directory);
      out.Put(", \"size_bytes\": ");
      out.Number(e.SizeBytes);
      out.Put(", ");
      out.JsonDate(e.Time);
      out.Put(", \"attributes\": ");
      out.Number(e.Attr);
      out.Put('}');
      out.Flush(false);
    }
    out.Put(disk.Entries.empty() ? "]}" : "\n     ]}");
  }
  out.Put(disks.empty() ? "]\n}\n" : "\n  ]\n}\n");
  out.Flush(true);
}

void Csv(const std::vector<CatalogDisk>& disks, CatalogText& out) {
  out.Put("source,volume_id,disk_size_bytes,disk_free_bytes,name,directory,size_bytes,date,attributes\n");
  for (const CatalogDisk& disk : disks) {
    if (!disk.Ok) continue;
    CatalogText head(nullptr);
    head.CsvUtf8(disk.Source);
    head.Put(',');
    head.CsvText(disk.VolumeId);
    head.Put(',');
    head.Number(disk.SizeBytes);
    head.Put(',');
    head.Number(disk.FreeBytes);
    const std::string columns = head.Take();
    if (disk.Entries.empty()) {
      out.Put(columns);
      out.Put(",,,,,\n");
    }
    for (const CatalogEntry& e : disk.Entries) {
      out.Put(columns);
      out.Put(',');
      out.CsvText(e.Name);
      out.Put(',');
      out.CsvText(e.Directory);
      out.Put(',');
      out.Number(e.SizeBytes);
      out.Put(',');
      out.DosTime(e.Time);
      out.Put(',');
      out.Number(e.Attr);
      out.Put('\n');
      out.Flush(false);
    }
  }
  out.Flush(true);
}

}  // namespace

std::string CatalogJson(const std::vector<CatalogDisk>& disks) {
  CatalogText text(nullptr);
  Json(disks, text);
  return text.Take();
}

std::string CatalogCsv(const std::vector<CatalogDisk>& disks) {
  CatalogText text(nullptr);
  Csv(disks, text);
  return text.Take();
}

void WriteCatalog(std::ostream& out, const std::string& format, const std::vector<CatalogDisk>& disks) {
  CatalogText text(&out);
  if (format == "json") {
    Json(disks, text);
  } else {
    Csv(disks, text);
  }
}

}  // namespace lablet
