// lablet-find: the command line, the searches over the catalogue and how their results are shown.
#include "shell/find.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <variant>

#include "shell/catalog_db.hpp"
#include "shell/find_mask.hpp"

namespace lablet {
namespace {

// ---- The command line ---------------------------------------------------------------------------

// "123", "64k", "1.5M" is not taken: whole numbers with an optional K, M or G (powers of 1024).
bool ParseBytes(std::string_view text, int64_t& value) {
  // A suffix sets a shift: "64k" leaves "64" and gives 64 << 10, or 65536. An unknown letter stays
  // in the text and fails at the digit test.
  if (text.empty()) return false;
  int shift = 0;
  const char unit = text.back();
  if (unit == 'k' || unit == 'K') shift = 10;
  if (unit == 'm' || unit == 'M') shift = 20;
  if (unit == 'g' || unit == 'G') shift = 30;
  if (shift != 0) text.remove_suffix(1);
  if (text.empty() || text.size() > 15) return false;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  value = n << shift;
  return true;
}

// MIN..MAX, MIN.., ..MAX or one size exactly.
bool ParseSizeRange(const std::string& text, FindOptions& options) {
  // Only the first ".." splits the text, so "1...2" leaves ".2" on the right and fails. "1k..2k"
  // gives 1024 and 2048; a plain "5" sets both bounds to 5.
  const size_t dots = text.find("..");
  int64_t low = 0, high = 0;
  if (dots == std::string::npos) {
    if (!ParseBytes(text, low)) return false;
    options.MinSize = options.MaxSize = low;
    return true;
  }
  const std::string_view a = std::string_view(text).substr(0, dots), b = std::string_view(text).substr(dots + 2);
  if (a.empty() && b.empty()) return false;
  if (!a.empty() && !ParseBytes(a, low)) return false;
  if (!b.empty() && !ParseBytes(b, high)) return false;
  if (!a.empty() && !b.empty() && low > high) return false;
  // Nothing is stored before both sides have passed. A side left out keeps the bound options
  // already had, so "--size 1k.." and then "--size ..2k" add up to 1024..2048.
  if (!a.empty()) options.MinSize = low;
  if (!b.empty()) options.MaxSize = high;
  return true;
}

// Reads exactly count digits from position at and refuses a text too short for them, so ParseDate
// can call it before testing the length. After a failure value may hold part of the number.
bool ParseDigits(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// YYYY-MM-DD, optionally followed by THH:MM[:SS] or a blank and the same, as a DOS packed stamp.
bool ParseDate(std::string_view text, uint32_t& packed) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ParseDigits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !ParseDigits(text, 5, 2, month) ||
      text[7] != '-' || !ParseDigits(text, 8, 2, day))
    return false;
  if (text.size() > 10) {
    if ((text[10] != 'T' && text[10] != ' ') || !ParseDigits(text, 11, 2, hour) || text.size() < 16 ||
        text[13] != ':' || !ParseDigits(text, 14, 2, minute))
      return false;
    if (text.size() > 16 && (text.size() != 19 || text[16] != ':' || !ParseDigits(text, 17, 2, second))) return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return false;
  // A DOS date holds 1980 to 2107: anything earlier is every date.
  if (year < 1980) {
    // Zero still counts as a date given, so "--since 1970-01-01" without a mask is a complete
    // request.
    packed = 0;
    return true;
  }
  if (year > 2107) return false;
  // The fields run from the year in the top bits down to the seconds, so comparing stamps as
  // numbers compares moments; the dos_time test in AddEntryFilter relies on that. An odd second
  // rounds down. 1994-05-17T13:45:30 gives 7345 for the date and 28079 for the time, together
  // 1CB16DAFh.
  packed = uint32_t((year - 1980) << 9 | month << 5 | day) << 16 | uint32_t(hour << 11 | minute << 5 | second / 2);
  return true;
}

// ---- Texts out -------------------------------------------------------------------------------------

// One field of a result line: no byte of a name can break the line or the columns.
std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = uint8_t(text[i]);
    if (b < 0x20 || b == 0x7F) {
      out += '?';
      ++i;
      continue;
    }
    if (b < 0x80) {
      out += char(b);
      ++i;
      continue;
    }
    // The lead byte tells the length; 0 marks a byte that starts no sequence. Only the one bad
    // byte becomes "?", and reading goes on at the next: C3h 41h comes out as "?A".
    const size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = n != 0 && i + n <= text.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (uint8_t(text[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}

// A JSON string; bytes that are not UTF-8 become U+FFFD.
std::string Json(std::string_view text) {
  // Cleaning comes first so that the escaping below can go byte by byte: bytes from 80h up then
  // belong to whole characters and pass unchanged.
  const std::string clean = [&] {
    std::string out;
    for (size_t i = 0; i < text.size();) {
      const uint8_t b = uint8_t(text[i]);
      const size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
      bool ok = n != 0 && i + n <= text.size();
      uint32_t c = n == 1 ? b : n == 2 ? b & 0x1Fu : n == 3 ? b & 0x0Fu : b & 0x07u;
      for (size_t k = 1; ok && k < n; ++k) {
        ok = (uint8_t(text[i + k]) & 0xC0) == 0x80;
        c = c << 6 | (uint8_t(text[i + k]) & 0x3Fu);
      }
      // Nor is a character spelt longer than it needs, a surrogate, or one past U+10FFFF.
      static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
      // When n is 0, ok is already false and least is not indexed. C0h AFh decodes to 2Fh, below
      // the 80h that two bytes need, and becomes two replacement characters, one for each byte.
      ok = ok && c >= least[n] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
      if (ok) {
        out.append(text.substr(i, n));
        i += n;
      } else {
        out += "\xEF\xBF\xBD";
        ++i;
      }
    }
    return out;
  }();
  std::string out = "\"";
  for (unsigned char c : clean) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// The date and time of a DOS packed stamp, or "" when its bytes name no real moment.
std::string DateText(uint32_t packed, char separator, bool seconds) {
  // Undoes the packing of ParseDate: 1CB16DAFh reads back as 1994-05-17 and 13:45:30. A stamp of 0
  // has month 0 and gives the empty text.
  const unsigned date = packed >> 16, time = packed & 0xFFFF;
  const unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  const unsigned hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  static constexpr unsigned Days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // The month must be tested before it indexes Days. February has 29 there, and the leap test
  // takes that day away in other years. Five bits of doubled seconds reach 62, hence the last
  // test.
  if (month < 1 || month > 12 || day < 1 || day > Days[month - 1] || (month == 2 && day == 29 && !leap) ||
      hour > 23 || minute > 59 || second > 59)
    return std::string();
  char buf[32];
  std::snprintf(buf, sizeof buf, seconds ? "%04u-%02u-%02u%c%02u:%02u:%02u" : "%04u-%02u-%02u%c%02u:%02u", year,
                month, day, separator, hour, minute, second);
  return buf;
}

std::string TextOr(const std::string& text, const char* none) { return text.empty() ? none : text; }

// As the batch catalogue writes it: a stamp that is no date is null, its bytes beside it.
std::string JsonDate(uint32_t packed) {
  const std::string text = DateText(packed, 'T', true);
  if (!text.empty()) return "\"date\": \"" + text + "\"";
  return "\"date\": null, \"date_raw\": " + std::to_string(packed);
}

std::string SerialText(int64_t serial) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X-%04X", unsigned(serial >> 16) & 0xFFFF, unsigned(serial) & 0xFFFF);
  return buf;
}

// Local time without an offset, so the text depends on the time zone set where the search runs. A
// moment that localtime_r cannot convert gives the empty text.
std::string UnixTimeText(int64_t seconds) {
  const time_t t = time_t(seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return std::string();
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

// ---- Queries -------------------------------------------------------------------------------------

// lablet_mask(mask, key, other_key): 1 when the folded mask matches either folded key.
void MaskFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  // The text is fetched before its length because sqlite3_value_text may convert the value, and
  // the length must be that of the converted bytes.
  const auto text = [&](int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
    return p == nullptr ? std::string_view() : std::string_view(p, size_t(sqlite3_value_bytes(argv[i])));
  };
  // A NULL key is passed over, not matched as an empty text, and the loop stops at the first key
  // that matches. The result is 0 or 1, never NULL.
  const std::string_view mask = text(0);
  bool hit = false;
  for (int i = 1; i < argc && !hit; ++i)
    if (sqlite3_value_type(argv[i]) != SQLITE_NULL) hit = FoldedMaskMatches(mask, text(i));
  sqlite3_result_int(context, hit ? 1 : 0);
}

using Param = std::variant<int64_t, std::string>;

// SQL text and its parameters, grown side by side. Placeholders are bound by position, so each
// piece of SQL must bring its values in the order of its "?" marks. Masks, sizes and dates travel
// as parameters and are not written into Sql.
struct Query {
  std::string Sql;
  std::vector<Param> Params;

  // Appends SQL in which each "?" takes the next parameter.
  Query& Add(std::string_view sql, std::initializer_list<Param> params = {}) {
    Sql += sql;
    Params.insert(Params.end(), params);
    return *this;
  }
  Query& Add(const Query& other) {
    Sql += other.Sql;
    Params.insert(Params.end(), other.Params.begin(), other.Params.end());
    return *this;
  }
};

// Returns false when the statement could not be prepared, which the callers turn into an error or
// an empty plan. SQLite numbers parameters from 1, hence i + 1.
bool Bind(Statement& stmt, const Query& q) {
  if (!stmt.Prepared()) return false;
  for (size_t i = 0; i < q.Params.size(); ++i) {
    if (const auto* n = std::get_if<int64_t>(&q.Params[i])) {
      stmt.Bind(int(i + 1), *n);
    } else {
      stmt.Bind(int(i + 1), std::get<std::string>(q.Params[i]));
    }
  }
  return true;
}

// The smallest text above every text that starts with prefix, byte by byte.
std::string PrefixEnd(std::string prefix) {
  while (!prefix.empty() && uint8_t(prefix.back()) == 0xFF) prefix.pop_back();
  // A final FFh cannot be raised, so it has been dropped and the byte before it is raised instead:
  // "GAME" gives "GAMF", and "A" followed by FFh gives "B". An empty result means that there is no
  // end.
  if (!prefix.empty()) prefix.back() = char(uint8_t(prefix.back()) + 1);
  return prefix;
}

// The candidates an index gives for one mask, over the 8.3 keys and the long keys alike; empty
// when the mask has neither a fixed extension nor a fixed start.
bool AddCandidates(Query& q, const DosMask& mask) {
  const bool prefix = !mask.Prefix.empty();
  if (!prefix && !mask.FixedExtension) return false;
  const std::string end = PrefixEnd(mask.Prefix);
  // Writes the test for one pair of columns. With Extension "EXE" and Prefix "GAME" it amounts to
  // (f.ext_key = 'EXE' AND f.name_key >= 'GAME' AND f.name_key < 'GAMF'). An index can serve such
  // a range, but not a call of lablet_mask.
  const auto side = [&](const char* key, const char* ext) {
    q.Add("(");
    if (mask.FixedExtension) q.Add(std::string("f.") + ext + " = ?", {mask.Extension});
    if (mask.FixedExtension && prefix) q.Add(" AND ");
    // A start of nothing but FFh bytes has no end: every key from it on follows.
    if (prefix && end.empty()) q.Add(std::string("f.") + key + " >= ?", {mask.Prefix});
    if (prefix && !end.empty()) q.Add(std::string("f.") + key + " >= ? AND f." + key + " < ?", {mask.Prefix, end});
    q.Add(")");
  };
  q.Add("(");
  side("name_key", "ext_key");
  q.Add(" OR ");
  side("long_key", "long_ext_key");
  q.Add(")");
  return true;
}

// The WHERE clause of the entries the options ask for (f the entries, d their disks).
void AddEntryFilter(Query& q, const FindOptions& options) {
  // A true start lets every condition below, and any a caller adds, begin with AND.
  q.Add(" WHERE 1");
  std::vector<DosMask> masks;
  for (const std::string& p : options.Patterns) masks.push_back(CompileMask(p));
  if (!masks.empty()) {
    // Only when every mask has candidates is the search answered from the indexes.
    Query candidates;
    // One mask without candidates spoils the whole OR, since its matches could lie anywhere. The
    // loop then stops and the half-built text is dropped, which is why it is gathered in a Query
    // of its own.
    bool indexed = true;
    for (size_t i = 0; i < masks.size() && indexed; ++i) {
      if (i > 0) candidates.Add(" OR ");
      indexed = AddCandidates(candidates, masks[i]);
    }
    if (indexed) q.Add(" AND (").Add(candidates).Add(")");
    q.Add(" AND (");
    // The candidates only narrow the rows; the mask itself still decides, since a start and an
    // extension say nothing of what lies between, such as the 1 in GAME?1.EXE.
    for (size_t i = 0; i < masks.size(); ++i) q.Add(i > 0 ? " OR " : "").Add("lablet_mask(?, f.name_key, f.long_key)", {masks[i].Folded});
    q.Add(")");
  }
  if (options.MinSize) q.Add(" AND f.size >= ?", {*options.MinSize});
  if (options.MaxSize) q.Add(" AND f.size <= ?", {*options.MaxSize});
  if (options.Since) q.Add(" AND f.dos_time >= ?", {int64_t(*options.Since)});
  if (!options.DiskPatterns.empty()) {
    // A false start lets each pattern begin with OR. Several disk patterns widen the choice, while
    // the conditions above narrow it.
    q.Add(" AND f.disk_id IN (SELECT id FROM disks WHERE 0");
    for (const std::string& p : options.DiskPatterns) q.Add(" OR lablet_mask(?, label_key, name_key)", {FoldName(p)});
    q.Add(")");
  }
}

// Printer::Hit reads these by position, 0 to 8. DuplicateEntries spells out the same list and adds
// its key as column 9, so a change here must be made there and in Hit too.
constexpr const char* HitColumns =
    "d.label, d.source, f.directory, f.name, f.long_name, f.size, f.dos_time, f.attributes, d.serial";

// Writes one file as a text line or a JSON object. The caller raises count after each Hit, and Hit
// puts a comma before an object when count is above 0; DuplicateEntries sets it back to 0 for each
// group.
struct Printer {
  std::ostream& out;
  bool json;
  size_t count = 0;

  void Hit(const Statement& row, const char* indent = "  ") {
    const std::string path = std::string(row.Text(2)) + std::string(row.Text(3));
    if (!json) {
      out << Printable(row.Text(0)) << '\t' << Printable(row.Text(1)) << '\t' << Printable(path) << '\t'
          << row.Int(5) << '\t' << TextOr(DateText(uint32_t(row.Int(6)), ' ', false), "-");
      if (!row.IsNull(4)) out << '\t' << Printable(row.Text(4));
      out << '\n';
      return;
    }
    out << (count > 0 ? ",\n" : "\n") << indent << "{\"label\": " << Json(row.Text(0))
        << ", \"serial\": " << (row.IsNull(8) ? std::string("null") : "\"" + SerialText(row.Int(8)) + "\"")
        << ", \"source\": " << Json(row.Text(1)) << ", \"path\": " << Json(path)
        << ", \"name\": " << Json(row.Text(3))
        << ", \"long_name\": " << (row.IsNull(4) ? std::string("null") : Json(row.Text(4)))
        << ", \"size\": " << row.Int(5) << ", " << JsonDate(uint32_t(row.Int(6)))
        << ", \"attributes\": " << row.Int(7) << "}";
  }
};

int Failed(std::ostream& err, const CatalogDb& catalog) {
  err << "lablet-find: " << catalog.Failure() << "\n";
  return 2;
}

int SearchEntries(const FindOptions& options, CatalogDb& catalog, std::ostream& out, std::ostream& err) {
  Query q;
  q.Add(std::string("SELECT ") + HitColumns + " FROM files AS f JOIN disks AS d ON d.id = f.disk_id");
  AddEntryFilter(q, options);
  q.Add(" ORDER BY d.source, f.directory, f.name_key");
  Statement stmt(catalog.Handle(), q.Sql);
  if (!Bind(stmt, q)) return Failed(err, catalog);
  Printer printer{out, options.Json};
  if (options.Json) out << "[";
  int rc = SQLITE_ROW;
  while ((rc = stmt.Step()) == SQLITE_ROW) {
    printer.Hit(stmt);
    ++printer.count;
  }
  // The array is closed before rc is looked at, so its brackets balance even when reading broke
  // off; status 2 then tells that rows may be missing. No rows give "[]".
  if (options.Json) out << (printer.count > 0 ? "\n]\n" : "]\n");
  if (rc != SQLITE_DONE) return Failed(err, catalog);
  return printer.count > 0 ? 0 : 1;
}

// Files of the same name and size on more than one disk, a group each (a blank line between
// groups, as fdupes writes them).
int DuplicateEntries(const FindOptions& options, CatalogDb& catalog, std::ostream& out, std::ostream& err) {
  Query q;
  // m holds the entries that pass the filter, keyed by the long name or else the 8.3 name; g holds
  // the pairs of key and size found on more than one disk. The filter works before the grouping,
  // so with --disk only copies on the chosen disks count.
  q.Add("WITH m AS (SELECT f.*, coalesce(f.long_key, f.name_key) AS k FROM files AS f");
  AddEntryFilter(q, options);
  // Bit 16 is the DOS directory attribute, so directories form no groups. DISTINCT makes two
  // copies on one disk count once. The order by k and size brings each group together, which the
  // loop below depends on.
  q.Add(" AND (f.attributes & 16) = 0),"
        " g AS (SELECT k, size FROM m GROUP BY k, size HAVING count(DISTINCT disk_id) > 1)"
        " SELECT d.label, d.source, f.directory, f.name, f.long_name, f.size, f.dos_time, f.attributes, d.serial, f.k"
        " FROM m AS f JOIN g ON g.k = f.k AND g.size = f.size JOIN disks AS d ON d.id = f.disk_id"
        " ORDER BY f.k, f.size, d.source, f.directory");
  Statement stmt(catalog.Handle(), q.Sql);
  if (!Bind(stmt, q)) return Failed(err, catalog);
  Printer printer{out, options.Json};
  std::string group;
  size_t groups = 0;
  if (options.Json) out << "[";
  int rc = SQLITE_ROW;
  while ((rc = stmt.Step()) == SQLITE_ROW) {
    // The NUL keeps name and size apart: without it "A1" with size 23 and "A12" with size 3 would
    // be one key. No key is empty, so the first row always opens a group.
    const std::string key = std::string(stmt.Text(9)) + '\0' + std::to_string(stmt.Int(5));
    if (key != group) {
      if (options.Json) {
        // Opening a group closes the one before it; the last is closed after the loop. The first
        // row gives the group its name.
        out << (groups > 0 ? "\n  ]},\n" : "\n") << "  {\"name\": " << Json(stmt.IsNull(4) ? stmt.Text(3) : stmt.Text(4))
            << ", \"size\": " << stmt.Int(5) << ", \"files\": [";
      } else if (groups > 0) {
        out << "\n";
      }
      group = key;
      ++groups;
      printer.count = 0;
    }
    printer.Hit(stmt, "    ");
    ++printer.count;
  }
  if (options.Json) out << (groups > 0 ? "\n  ]}\n]\n" : "]\n");
  if (rc != SQLITE_DONE) return Failed(err, catalog);
  return groups > 0 ? 0 : 1;
}

// One line a disk; with --duplicates only the images that hold the same bytes as another.
int ListDisks(const FindOptions& options, CatalogDb& catalog, std::ostream& out, std::ostream& err) {
  Query q;
  q.Add("SELECT label, source, file_count, size_bytes - free_bytes, free_bytes, serial, kind, size_bytes,"
        " catalogued, content_hash, label_file FROM disks WHERE 1");
  if (!options.DiskPatterns.empty()) {
    q.Add(" AND (0");
    for (const std::string& p : options.DiskPatterns) q.Add(" OR lablet_mask(?, label_key, name_key)", {FoldName(p)});
    q.Add(")");
  }
  if (options.Duplicates) {
    // The inner SELECT counts hashes over all disks, not only those --disk chose, so a chosen
    // image is listed even when its twin is not. Ordering by hash puts equal images together for
    // the blank lines.
    q.Add(" AND content_hash IN (SELECT content_hash FROM disks WHERE content_hash IS NOT NULL"
          " GROUP BY content_hash HAVING count(*) > 1) ORDER BY content_hash, source");
  } else {
    q.Add(" ORDER BY source");
  }
  Statement stmt(catalog.Handle(), q.Sql);
  if (!Bind(stmt, q)) return Failed(err, catalog);
  size_t count = 0;
  std::string hash;
  if (options.Json) out << "[";
  int rc = SQLITE_ROW;
  while ((rc = stmt.Step()) == SQLITE_ROW) {
    if (options.Json) {
      out << (count > 0 ? ",\n" : "\n") << "  {\"label\": " << Json(stmt.Text(0))
          << ", \"serial\": " << (stmt.IsNull(5) ? std::string("null") : "\"" + SerialText(stmt.Int(5)) + "\"")
          << ", \"source\": " << Json(stmt.Text(1)) << ", \"kind\": " << Json(stmt.Text(6))
          << ", \"files\": " << stmt.Int(2) << ", \"size\": " << stmt.Int(7) << ", \"used\": " << stmt.Int(3)
          << ", \"free\": " << stmt.Int(4) << ", \"catalogued\": " << Json(UnixTimeText(stmt.Int(8)))
          << ", \"hash\": " << (stmt.IsNull(9) ? std::string("null") : Json(stmt.Text(9)))
          << ", \"label_file\": " << (stmt.IsNull(10) ? std::string("null") : Json(stmt.Text(10))) << "}";
    } else {
      if (options.Duplicates && count > 0 && stmt.Text(9) != hash) out << "\n";
      out << Printable(stmt.Text(0)) << '\t' << Printable(stmt.Text(1)) << '\t' << stmt.Int(2) << '\t' << stmt.Int(3)
          << '\t' << stmt.Int(4) << '\n';
    }
    hash = std::string(stmt.Text(9));
    ++count;
  }
  if (options.Json) out << (count > 0 ? "\n]\n" : "]\n");
  if (rc != SQLITE_DONE) return Failed(err, catalog);
  return count > 0 ? 0 : 1;
}

bool RegisterFunctions(CatalogDb& catalog) {
#ifdef LABLET_FUZZING
  // A connection kept from a run before has it already; registering it again would make every
  // statement kept on the connection prepare again.
  if (catalog.Kept()) return true;
#endif
  // SQLite looks up function names while it prepares a statement, so this must come before any
  // query with lablet_mask. -1 accepts any number of arguments. SQLITE_DETERMINISTIC promises the
  // same result for the same arguments, so MaskFunction must not depend on outside state.
  return sqlite3_create_function_v2(catalog.Handle(), "lablet_mask", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                    MaskFunction, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

std::string FindUsage() {
  return "usage: lablet-find [--db FILE] [--disk LABEL] [--size MIN..MAX] [--since DATE]\n"
         "                   [--json] PATTERN...\n"
         "       lablet-find [--db FILE] [--disk LABEL] [--json] --duplicates [PATTERN...]\n"
         "       lablet-find [--db FILE] [--disk LABEL] [--json] --disks [--duplicates]\n"
         "  PATTERN       a DOS mask (*.EXE, GAME?.*) for the 8.3 or the long name, in\n"
         "                any case; one line a file: label, source, path, size, date\n"
         "  --db          the catalogue lablet-batch --db made (default:\n"
         "                ~/.local/share/lablet/catalog.sqlite)\n"
         "  --disk        only the disks whose label or source file name LABEL matches\n"
         "                (a DOS mask); may be given more than once\n"
         "  --size        sizes in bytes, from MIN to MAX (either may be left out; K, M\n"
         "                and G multiply by 1024, 1024^2, 1024^3)\n"
         "  --since       only files dated DATE (YYYY-MM-DD[THH:MM]) or later\n"
         "  --json        the results as JSON\n"
         "  --duplicates  files of the same name and size on several disks, in groups;\n"
         "                with --disks, the images catalogued under several names\n"
         "  --disks       one line a disk: label, source, files, used and free bytes\n"
         "exit status: 0 something found, 1 nothing found, 2 a wrong option or a\n"
         "catalogue that cannot be read\n";
}

// Walks the arguments once and fills options as it goes, so after an error they may be set in
// part. Whatever ends the walk first wins: an unknown option after --help is not seen. Checks on
// combinations wait until the end, since options come in any order.
FindParse ParseFindArgs(const std::vector<std::string>& args, FindOptions& options, std::string& error) {
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_done || a.empty() || a[0] != '-' || a == "-") {
      if (a.empty()) {
        error = "an empty PATTERN";
        return FindParse::UsageError;
      }
      options.Patterns.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    if (a == "--help" || a == "-h") return FindParse::Help;
    if (a == "--version") return FindParse::Version;
    if (a == "--json" || a == "--duplicates" || a == "--disks") {
      (a == "--json" ? options.Json : a == "--duplicates" ? options.Duplicates : options.Disks) = true;
      continue;
    }
    // Options with a value: "--size 1k..2k" or "--size=1k..2k".
    const size_t eq = a.find('=');
    // Without "=" eq is npos and substr takes the whole argument. Only the first "=" counts, so
    // "--db=a=b" names the file "a=b". The flags above match only as a whole, so "--json=1" is an
    // unknown option.
    const std::string name = a.substr(0, eq);
    if (name != "--db" && name != "--disk" && name != "--size" && name != "--since") {
      error = "unknown option " + a;
      return FindParse::UsageError;
    }
    std::string value;
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      error = name + " needs a value";
      return FindParse::UsageError;
    }
    if (name == "--db") {
      if (value.empty()) {
        error = "--db needs a file, or default";
        return FindParse::UsageError;
      }
      options.Database = value;
    } else if (name == "--disk") {
      if (value.empty()) {
        error = "--disk needs a label pattern";
        return FindParse::UsageError;
      }
      options.DiskPatterns.push_back(value);
    } else if (name == "--size") {
      if (!ParseSizeRange(value, options)) {
        error = "--size takes MIN..MAX in bytes (K, M or G after a number), not " + value;
        return FindParse::UsageError;
      }
    } else {
      uint32_t packed = 0;
      if (!ParseDate(value, packed)) {
        error = "--since takes a date YYYY-MM-DD (1980 to 2107), not " + value;
        return FindParse::UsageError;
      }
      options.Since = packed;
    }
  }
  // The bounds are tested for being set, not for being non-zero, so "--size 0.." counts as a
  // filter.
  const bool filtered = !options.DiskPatterns.empty() || options.MinSize || options.MaxSize || options.Since;
  if (options.Disks && (!options.Patterns.empty() || options.MinSize || options.MaxSize || options.Since)) {
    error = "--disks takes no PATTERN, --size or --since";
    return FindParse::UsageError;
  }
  // Without a mask every file of the chosen disks, sizes or dates is meant; with nothing at all
  // chosen, a mask is missing.
  if (options.Patterns.empty() && !filtered && !options.Disks && !options.Duplicates) {
    error = "no PATTERN given";
    return FindParse::UsageError;
  }
  return FindParse::Run;
}

// Finds the catalogue's path, opens it for reading, registers the mask function and hands over to
// one search, whose return value is the exit status. --disks is tested before --duplicates,
// because together they mean equal images and not equal files.
int RunFind(const FindOptions& options, std::ostream& out, std::ostream& err) {
  std::string error;
  const std::string path = CatalogPathFor(options.Database.value_or("default"), error);
  std::unique_ptr<CatalogDb> catalog;
  if (!path.empty()) catalog = CatalogDb::Open(path, CatalogMode::Read, options.BusyTimeoutMs, error);
  if (catalog == nullptr) {
    err << "lablet-find: " << error << "\n";
    return 2;
  }
  if (!RegisterFunctions(*catalog)) return Failed(err, *catalog);
  if (options.Disks) return ListDisks(options, *catalog, out, err);
  if (options.Duplicates) return DuplicateEntries(options, *catalog, out, err);
  return SearchEntries(options, *catalog, out, err);
}

// Explains the filter of SearchEntries without its ORDER BY, so a sorting step of the real search
// does not show. Column 3 of SQLite's plan rows is the readable detail. The text is empty when the
// statement cannot be prepared.
std::string FindQueryPlan(const FindOptions& options, CatalogDb& catalog) {
  RegisterFunctions(catalog);
  Query q;
  q.Add(std::string("EXPLAIN QUERY PLAN SELECT ") + HitColumns + " FROM files AS f JOIN disks AS d ON d.id = f.disk_id");
  AddEntryFilter(q, options);
  Statement stmt(catalog.Handle(), q.Sql);
  std::string plan;
  if (!Bind(stmt, q)) return plan;
  while (stmt.Step() == SQLITE_ROW) plan += std::string(stmt.Text(3)) + "\n";
  return plan;
}

}  // namespace lablet
