// fuzz-runs: 50% (half the runs open an SQLite database)
// The catalogue writers with any disks and names: the JSON catalogue is well-formed and gives back
// every name, folder and size; the CSV catalogue reads back row by row; the database records every
// disk and entry, and a search by any DOS mask finds exactly the entries that the mask matches,
// whether an index answers it or every entry is read.
//
// Input: a flag byte (subdirectories, serials, the database, its lists), then disks (a source, whether it was read, its label, its sizes and serial,
// then its entries: an 8.3 name and a folder in code page 437, any bytes, a long name in UTF-8 or
// not, a size, a DOS time, attributes), then up to three masks. The database lives in memory
// (a folder of /dev/shm).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "json_check.hpp"
#include "platform/text/cp437.hpp"
#include "shell/batch_catalog.hpp"
#include "shell/batch_db.hpp"
#include "shell/batch_options.hpp"
#include "shell/find.hpp"
#include "shell/find_mask.hpp"

namespace {

using namespace lablet;
using lablet::fuzzing::Json;
using lablet::fuzzing::JsonReader;

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool More() const { return p < end; }
  uint8_t U8() { return p < end ? *p++ : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(U8()) << (8 * i);
    return v;
  }
  // Up to `most` bytes, none of them 0 (a text of the program never holds one).
  std::string Text(size_t most) {
    const size_t length = U8() % (most + 1);
    std::string s;
    for (size_t i = 0; i < length; ++i) s.push_back(char(U8()));
    s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    return s;
  }
};

// The folder of the database: in memory, removed at exit through a path in a plain array.
const char* DatabaseFolder() {
  static char folder[] = "/dev/shm/lablet-catalog-fuzz-XXXXXX";
  static const bool made = [] {
    if (mkdtemp(folder) == nullptr) abort();
    std::atexit([] {
      for (const char* tail : {"/catalog.sqlite", "/catalog.sqlite-wal", "/catalog.sqlite-shm", "/catalog.sqlite-journal"})
        unlink((std::string(folder) + tail).c_str());
      rmdir(folder);
    });
    return true;
  }();
  (void)made;
  return folder;
}

void CheckJson(const std::vector<CatalogDisk>& disks) {
  Json doc;
  const std::string text = CatalogJson(disks);
  CHECK(JsonReader::Parse(text, doc));
  const Json* list = doc.Find("disks");
  CHECK(list != nullptr && list->Type == Json::Array && list->Items.size() == disks.size());
  for (size_t d = 0; d < disks.size(); ++d) {
    const Json& disk = list->Items[d];
    CHECK(disk.Find("source") != nullptr);
    if (!disks[d].Ok) continue;
    const Json* volume = disk.Find("volume_id");
    CHECK(volume != nullptr && volume->Text == Cp437ToUtf8(disks[d].VolumeId));
    const Json* entries = disk.Find("entries");
    CHECK(entries != nullptr && entries->Items.size() == disks[d].Entries.size());
    for (size_t i = 0; i < entries->Items.size(); ++i) {
      const CatalogEntry& e = disks[d].Entries[i];
      const Json* name = entries->Items[i].Find("name");
      const Json* dir = entries->Items[i].Find("directory");
      const Json* size = entries->Items[i].Find("size_bytes");
      CHECK(name != nullptr && name->Text == Cp437ToUtf8(e.Name));
      CHECK(dir != nullptr && dir->Text == Cp437ToUtf8(e.Directory));
      CHECK(size != nullptr && size->Text == std::to_string(e.SizeBytes));
    }
  }
}

// RFC 4180: fields split by commas, a quoted field doubling its quotes, rows ending in a line feed.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false, was_quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      CHECK(field.empty() && !was_quoted);  // a quote only opens a field
      quoted = was_quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field), field.clear(), was_quoted = false;
    } else if (c == '\n') {
      rows.back().push_back(field), field.clear(), was_quoted = false;
      rows.emplace_back();
    } else {
      CHECK(!was_quoted);  // nothing after a closing quote but a comma or the line's end
      field += c;
    }
  }
  CHECK(!quoted && field.empty() && rows.back().empty());
  rows.pop_back();
  return rows;
}

void CheckCsv(const std::vector<CatalogDisk>& disks) {
  const std::vector<std::vector<std::string>> rows = ReadCsv(CatalogCsv(disks));
  CHECK(!rows.empty());
  const size_t columns = rows[0].size();
  size_t r = 1;
  for (const CatalogDisk& disk : disks) {
    if (!disk.Ok) continue;
    const size_t count = std::max<size_t>(1, disk.Entries.size());
    for (size_t i = 0; i < count; ++i, ++r) {
      CHECK(r < rows.size() && rows[r].size() == columns);
      CHECK(rows[r][1] == Cp437ToUtf8(disk.VolumeId));
      if (disk.Entries.empty()) continue;
      CHECK(rows[r][4] == Cp437ToUtf8(disk.Entries[i].Name));
      CHECK(rows[r][5] == Cp437ToUtf8(disk.Entries[i].Directory));
      CHECK(rows[r][6] == std::to_string(disk.Entries[i].SizeBytes));
    }
  }
  CHECK(r == rows.size());
}

// The entries a mask must find: their 8.3 name or their long name matches it.
size_t ExpectedHits(const std::vector<CatalogDisk>& disks, const std::vector<std::string>& masks) {
  size_t hits = 0;
  for (const CatalogDisk& disk : disks) {
    if (!disk.Ok) continue;
    for (const CatalogEntry& e : disk.Entries) {
      if (e.Attr & 0x08) continue;  // the label is no file
      const std::string name = Cp437ToUtf8(e.Name);
      const std::string name_key = FoldName(name);
      const std::string long_key = !e.LongName.empty() && e.LongName != name ? FoldName(e.LongName) : std::string();
      bool found = false;
      for (const std::string& mask : masks) {
        const std::string folded = CompileMask(mask).Folded;
        found = found || FoldedMaskMatches(folded, name_key) || (!long_key.empty() && FoldedMaskMatches(folded, long_key));
      }
      hits += found ? 1 : 0;
    }
  }
  return hits;
}

void CheckDatabase(const std::vector<CatalogDisk>& disks, const std::vector<std::string>& masks, uint8_t flags) {
  // The database and its schema stay from run to run; the records of the run before go, as
  // those of sources that are gone (no /fuzz/ source is there).
  const std::string path = std::string(DatabaseFolder()) + "/catalog.sqlite";
  BatchOptions options;
  options.Database = path;
  options.IncludeSubs = flags & 1;
  std::string error;
  {
    std::unique_ptr<BatchDb> db = BatchDb::Open(options, error);
    CHECK(db != nullptr);
    std::vector<std::string> removed;
    CHECK(db->Prune(removed, error));
    for (size_t d = 0; d < disks.size(); ++d) {
      if (!disks[d].Ok) continue;
      SourceFacts facts;
      // Sources of their own, so that no record replaces another.
      facts.FileName = std::to_string(d) + "-" + disks[d].Source;
      facts.Path = "/fuzz/" + facts.FileName;
      facts.Known = true;
      facts.Kind = "image";
      facts.SizeBytes = disks[d].SizeBytes;
      if (!db->Record(facts, disks[d], error)) std::fprintf(stderr, "record: %s\n", error.c_str());
      CHECK(error.empty());
    }
    CHECK(db->Commit(error));
  }
  std::ostringstream out, err;
  FindOptions find;
  find.Database = path;
  find.Json = true;
  find.Patterns = masks;
  const int status = RunFind(find, out, err);
  Json hits;
  CHECK(JsonReader::Parse(out.str(), hits) && hits.Type == Json::Array);
  const size_t expected = ExpectedHits(disks, masks);
  CHECK(hits.Items.size() == expected);
  CHECK(status == (expected > 0 ? 0 : 1));
  // The lists of disks and of names on several disks read back as JSON too.
  for (int mode = 0; mode < 2 && (flags & 4); ++mode) {
    std::ostringstream listed, listed_err;
    FindOptions other;
    other.Database = path;
    other.Json = true;
    (mode == 0 ? other.Disks : other.Duplicates) = true;
    const int rc = RunFind(other, listed, listed_err);
    CHECK(rc == 0 || rc == 1);
    Json doc;
    CHECK(JsonReader::Parse(listed.str(), doc));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, data + size};
  const uint8_t flags = in.U8();
  std::vector<CatalogDisk> disks(in.U8() % 4);
  for (CatalogDisk& disk : disks) {
    disk.Source = in.Text(24);
    disk.Ok = in.U8() % 4 != 0;
    disk.Error = in.Text(16);
    disk.VolumeId = in.Text(11);
    disk.SizeBytes = in.U32();
    disk.FreeBytes = std::min<int64_t>(disk.SizeBytes, in.U32());
    disk.HasSerial = flags & 2;
    disk.Serial = in.U32();
    disk.LabelFile = in.Text(16);
    disk.Entries.resize(in.U8() % 12);
    for (CatalogEntry& e : disk.Entries) {
      e.Name = in.Text(12);
      e.Directory = "A:\\" + in.Text(16);
      e.SizeBytes = in.U32();
      e.Time = in.U32();
      e.Attr = in.U8();
      e.LongName = in.Text(32);
    }
  }
  std::vector<std::string> masks;
  while (in.More() && masks.size() < 3) {
    std::string mask = in.Text(12);
    if (!mask.empty()) masks.push_back(mask);
  }
  if (masks.empty()) masks.push_back("*");
  CheckJson(disks);
  CheckCsv(disks);
  // SQLite takes a millisecond to open a database and prepare its statements: the runs that go
  // through the database are those whose flags ask for it.
  if (flags & 8) CheckDatabase(disks, masks, flags);
  return 0;
}
