// fuzz-runs: 30% (a run builds a volume and makes dozens of DOS calls on it)
// fuzz-flags: -entropic_feature_frequency_threshold=8 -entropic_number_of_rarest_features=20
// (a run reaches thousands of features: with few of them kept as the rare ones, libFuzzer's
// bookkeeping of their frequencies no longer costs more than the run itself)
// The FAT volume from any image: a compact input is expanded into a sparse image in memory, which
// is mapped as A:, measured, walked, read and written. Every walk is bounded, every read is
// checked against the bytes the image holds or at least against the file's size, and the image
// never grows.
//
// Input: the geometry (8 bytes), then records that fill the FAT and the directories, then the
// operations.
//   geometry  0: kind (FAT12, FAT16, FAT32) and flags: extended boot record, FSInfo sector, backup
//                boot sector, one active FAT, the active FAT's number, a stale free count
//             1: bytes per sector (512..4096), sectors per cluster (1..128), FAT copies (1..4)
//             2-3: the cluster count within the kind's range
//             4: fixed root sectors (FAT12/16), or the first root cluster (FAT32)
//             5: extra reserved sectors, the media byte
//             6-7: where the files' clusters start, a step between them (fragmentation)
//   records   a tag byte, then its fields: a file (in a folder, with a long name or not, its size
//             and a byte its content is made from), a folder, the label entry, and for damage: a
//             raw FAT entry, a raw directory slot, raw bytes anywhere in the image. A tag of 7
//             ends the records; the rest is operations.
//   operations  a byte each and its fields: rewrite the label, create and write a file, replace
//             a file whole, write past a file's end, erase a file, create many files (a folder
//             grows), read a file back, walk the tree again.
// Files are named in many ways: plain 8.3, lower case, long, lossy, through "..", over an
// existing file. While no damaging record was given, the image is sound, and then every file's
// content (those the records made and those the operations wrote) must read back exactly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "fuzz_images.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/dos_names.hpp"
#include "platform/dos/volume.hpp"

namespace {

using namespace lablet;
using namespace lablet::fuzzing;

constexpr uint32_t MaxFileBytes = 12 * 1024;   // content of a file the records make
constexpr size_t MaxReadBytes = 64 * 1024;     // read of any one file
constexpr size_t MaxOperations = 24;
constexpr uint32_t MaxClusterBytes = 256 * 1024;

MemoryImage& Image() {
  static MemoryImage image("lablet-fat-fuzz");
  return image;
}

// Reads the input field by field; past its end every field is 0.
struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool More() const { return p < end; }
  uint8_t U8() { return p < end ? *p++ : 0; }
  uint16_t U16() { return uint16_t(U8() | U8() << 8); }
  uint32_t U24() { return uint32_t(U16()) | uint32_t(U8()) << 16; }
  uint32_t U32() { return uint32_t(U16()) | uint32_t(U16()) << 16; }
  void Bytes(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = U8();
  }
};

// The content the records give a file: a byte pattern from its seed.
uint8_t ContentByte(uint8_t seed, size_t i) { return uint8_t(seed + i * 7 + (i >> 8)); }

// A file of the model. A write that fails part way leaves a file whose content is not known,
// or (for a new one) that may or may not be there.
struct FileState {
  bool Exists = true;
  bool Known = true;
  std::vector<uint8_t> Bytes;
};

// What the image holds, as the builder and then the operations made it.
struct Model {
  bool Sound = true;  // no damaging record: the tree and every known content must read back
  std::map<std::string, FileState> Files;  // by "A:\DIR\SHORT.EXT"
  std::vector<std::string> Dirs{"A:\\"};  // every folder, "A:\DIR\"

  const std::vector<uint8_t>* Known(const std::string& key) const {
    const auto it = Files.find(key);
    return Sound && it != Files.end() && it->second.Known ? &it->second.Bytes : nullptr;
  }
  void Forget(const std::string& key, bool exists) {
    if (key.empty()) return;
    FileState& f = Files[key];
    f.Known = false;
    f.Exists = f.Exists && exists;
    f.Bytes.clear();
  }
};

// ---- The builder ------------------------------------------------------------------------------

struct BuiltDir {
  std::string Path;       // "A:\DIR\"
  uint32_t Cluster = 0;   // 0: the fixed root
  std::vector<uint32_t> Chain;
  size_t Slots = 0;       // slots used
  std::vector<std::string> Names;  // names and short names already there, for collisions
};

class Builder {
 public:
  Builder(FatShape& shape, MemoryImage& image, Model& model)
      : s_(shape), image_(image), model_(model), table_(Table()), used_(Used()) {}
  // The table is left all zero for the next run, at the cost of the entries this one used.
  ~Builder() { std::fill(table_.begin(), table_.begin() + std::min<size_t>(table_.size(), highest_ + 1), 0); }

  void Start(uint32_t first_cluster, uint32_t step) {
    next_ = 2 + first_cluster % std::max<uint32_t>(1, s_.Clusters / 2);
    step_ = step % 8;
    used_.assign(s_.Clusters + 2, false);
    used_[0] = used_[1] = true;
    // The FAT is built in memory and written once, at the end.
    if (table_.size() < s_.Clusters + 2) table_.resize(s_.Clusters + 2, 0);
    table_[0] = s_.EndMark() & (0xFFFFFF00u | s_.Media);
    table_[1] = s_.EndMark();
    BuiltDir root;
    root.Path = "A:\\";
    if (s_.Bits == 32) {
      root.Cluster = s_.RootCluster;
      root.Chain = {s_.RootCluster};
      used_[s_.RootCluster] = true;
      Link(s_.RootCluster, s_.EndMark());
    }
    dirs_.push_back(root);
  }

  // A cluster no one holds, marked as the end of a chain; 0 when the volume is full.
  uint32_t Take() {
    for (uint32_t tries = 0; tries < s_.Clusters; ++tries) {
      const uint32_t c = 2 + (next_ - 2 + tries) % s_.Clusters;
      if (used_[c]) continue;
      used_[c] = true;
      next_ = 2 + (c - 2 + 1 + step_) % s_.Clusters;
      ++taken_;
      Link(c, s_.EndMark());
      return c;
    }
    return 0;
  }

  // The short name of a record: 11 bytes made valid (letters, digits and marks a name may
  // hold), or false when the folder already has it.
  bool ShortName(Reader& in, const BuiltDir& dir, uint8_t (&raw)[11], std::string& shown) {
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-~!#$%&'(){}@^` ";
    for (int i = 0; i < 11; ++i) {
      const uint8_t b = in.U8();
      raw[i] = uint8_t(chars[b % (sizeof chars - 1)]);
      // Blanks only at the end of each part.
      if (raw[i] == ' ' && (i == 0 || i == 8)) raw[i] = 'A';
      if (i > 0 && i != 8 && raw[i - 1] == ' ') raw[i] = ' ';
    }
    shown = ShortNameFromRaw(raw);
    return !Collides(dir, shown);
  }

  bool Collides(const BuiltDir& dir, const std::string& name) const {
    for (const std::string& other : dir.Names)
      if (EqualIgnoringCase(other, name)) return true;
    return false;
  }

  // One slot of a folder, the folder grown by a cluster when it is full; false when it cannot
  // grow (the fixed root, or a full volume).
  bool Slot(BuiltDir& dir, uint64_t& offset) {
    const uint32_t per_cluster = s_.ClusterBytes() / 32;
    if (dir.Cluster == 0) {
      if (dir.Slots >= s_.RootEntries) return false;
      offset = s_.RootOffset() + dir.Slots++ * 32;
      return true;
    }
    if (dir.Slots >= dir.Chain.size() * per_cluster) {
      if (dir.Chain.size() >= 8) return false;
      const uint32_t c = Take();
      if (c == 0) return false;
      Link(dir.Chain.back(), c);
      dir.Chain.push_back(c);
    }
    offset = s_.ClusterOffset(dir.Chain[dir.Slots / per_cluster]) + (dir.Slots % per_cluster) * 32;
    ++dir.Slots;
    return true;
  }

  // False when the folder has no slot left for it: nothing is written.
  bool PutSlot(BuiltDir& dir, const std::vector<uint8_t>& entry) {
    uint64_t at = 0;
    if (!Slot(dir, at)) return false;
    image_.Write(at, entry.data(), 32);
    return true;
  }

  // A long name of up to 64 characters, from the input.
  std::string LongName(Reader& in) {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .+,;=[]~_-";
    const size_t length = 1 + in.U8() % 64;
    std::string name;
    for (size_t i = 0; i < length; ++i) name.push_back(chars[in.U8() % (sizeof chars - 1)]);
    return name;
  }

  // The long-name slots for `name` before the entry of `raw`, as a VFAT writer lays them.
  static std::vector<std::vector<uint8_t>> LongSlots(const std::string& name, const uint8_t (&raw)[11]) {
    uint8_t sum = 0;
    for (uint8_t b : raw) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + b);
    const size_t pieces = (name.size() + 12) / 13;
    std::vector<std::vector<uint8_t>> slots;
    for (size_t k = pieces; k >= 1; --k) {
      std::vector<uint8_t> b(32, 0);
      b[0] = uint8_t(k | (k == pieces ? 0x40 : 0));
      b[11] = 0x0F;
      b[13] = sum;
      size_t i = (k - 1) * 13;
      for (int off : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
        Put16(&b[size_t(off)], i < name.size() ? uint8_t(name[i]) : i == name.size() ? 0 : 0xFFFF);
        ++i;
      }
      slots.push_back(b);
    }
    return slots;
  }

  void File(Reader& in, bool with_long_name) {
    BuiltDir& dir = dirs_[in.U8() % dirs_.size()];
    uint8_t raw[11];
    std::string shown;
    const bool unique = ShortName(in, dir, raw, shown);
    const std::string long_name = with_long_name ? LongName(in) : std::string();
    const uint8_t attr = in.U8() & 0x27;  // read-only, hidden, system, archive
    const uint32_t size = in.U16() % (MaxFileBytes + 1);
    const uint8_t seed = in.U8();
    if (!unique || (with_long_name && (Collides(dir, long_name) || EqualIgnoringCase(long_name, shown))))
      return;
    std::vector<uint8_t> content(size);
    for (size_t i = 0; i < size; ++i) content[i] = ContentByte(seed, i);
    uint32_t first = 0, last = 0;
    for (uint32_t done = 0; done < size; done += s_.ClusterBytes()) {
      const uint32_t c = Take();
      if (c == 0) return;  // the volume is full: the file is not made (its clusters stay taken)
      if (last != 0) Link(last, c);
      if (first == 0) first = c;
      last = c;
      image_.Write(s_.ClusterOffset(c), &content[done], std::min<size_t>(s_.ClusterBytes(), size - done));
    }
    if (with_long_name)
      for (const std::vector<uint8_t>& slot : LongSlots(long_name, raw)) PutSlot(dir, slot);
    char name11[12];
    std::memcpy(name11, raw, 11);
    name11[11] = 0;
    // A folder with no slot left for the entry (a full fixed root) does not hold the file; its
    // clusters stay taken, and long-name slots already laid stay as orphans a reader skips.
    if (!PutSlot(dir, Entry(name11, attr, first, size))) return;
    dir.Names.push_back(shown);
    if (with_long_name) dir.Names.push_back(long_name);
    model_.Files[dir.Path + shown] = FileState{true, true, std::move(content)};
  }

  void Folder(Reader& in) {
    const size_t parent_index = in.U8() % dirs_.size();
    uint8_t raw[11];
    std::string shown;
    if (!ShortName(in, dirs_[parent_index], raw, shown) || dirs_.size() >= 24) return;
    const uint32_t c = Take();
    if (c == 0) return;
    BuiltDir& parent = dirs_[parent_index];
    char name11[12];
    std::memcpy(name11, raw, 11);
    name11[11] = 0;
    if (!PutSlot(parent, Entry(name11, 0x10, c, 0))) return;  // no slot left: no folder
    parent.Names.push_back(shown);
    BuiltDir dir;
    dir.Path = parent.Path + shown + "\\";
    dir.Cluster = c;
    dir.Chain = {c};
    const uint32_t up = parent.Cluster == s_.RootCluster && s_.Bits == 32 ? 0 : parent.Cluster;
    PutSlot(dir, Entry(".          ", 0x10, c, 0));
    PutSlot(dir, Entry("..         ", 0x10, up, 0));
    model_.Dirs.push_back(dir.Path);
    dirs_.push_back(std::move(dir));
  }

  void Label(Reader& in) {
    uint8_t raw[11];
    std::string shown;
    ShortName(in, dirs_[0], raw, shown);
    char name11[12];
    std::memcpy(name11, raw, 11);
    name11[11] = 0;
    if (!labelled_) PutSlot(dirs_[0], Entry(name11, 0x08, 0, 0));
    labelled_ = true;
  }

  // ---- Damage ----
  void RawFat(Reader& in) {
    const uint32_t cluster = in.U24() % (s_.Clusters + 2);
    const uint32_t value = in.U32();
    const uint8_t copies = in.U8();
    raw_fat_.push_back({cluster, value, copies == 0 ? ~0u : copies});
    model_.Sound = false;
  }

  void RawSlot(Reader& in) {
    BuiltDir& dir = dirs_[in.U8() % dirs_.size()];
    std::vector<uint8_t> slot(32);
    in.Bytes(slot.data(), 32);
    PutSlot(dir, slot);
    model_.Sound = false;
  }

  void RawBytes(Reader& in) {
    // Where: a reserved sector (the boot sector, FSInfo, the backup), a FAT sector, a root
    // sector, or a cluster; then an offset in it and the bytes.
    const uint8_t area = in.U8();
    const uint32_t index = in.U16();
    const uint32_t offset = in.U16() % s_.BytesPerSector;
    const size_t length = 1 + in.U8() % 32;
    uint64_t at = 0;
    switch (area % 4) {
      case 0: at = uint64_t(index % s_.ReservedSectors) * s_.BytesPerSector; break;
      case 1: at = s_.FatOffset(0) + uint64_t(index % (uint64_t(s_.FatSectors) * s_.FatCount)) * s_.BytesPerSector; break;
      case 2:
        if (s_.RootEntries > 0)
          at = s_.RootOffset() + uint64_t(index % (uint32_t(s_.RootEntries) * 32 / s_.BytesPerSector)) * s_.BytesPerSector;
        break;
      default: at = s_.ClusterOffset(2 + index % s_.Clusters); break;
    }
    at += offset;
    std::vector<uint8_t> bytes(length);
    in.Bytes(bytes.data(), length);
    if (at + length <= s_.ImageBytes()) image_.Write(at, bytes.data(), length);
    model_.Sound = false;
  }

  void Finish(bool stale_free_count) {
    WriteFat();
    for (const RawFatEntry& raw : raw_fat_) SetFat(s_, image_, raw.Cluster, raw.Value, raw.Copies);
    if (s_.Bits != 32 || s_.InfoSector == 0) return;
    uint8_t count[4];
    Put32(count, stale_free_count ? s_.Clusters / 3 : s_.Clusters - taken_ - 1);
    image_.Write(uint64_t(s_.InfoSector) * s_.BytesPerSector + 488, count, 4);
  }

 private:
  FatShape& s_;
  MemoryImage& image_;
  Model& model_;
  void Link(uint32_t cluster, uint32_t value) {
    table_[cluster] = value;
    highest_ = std::max(highest_, cluster);
  }

  // Every copy of the FAT up to the last entry that holds something.
  void WriteFat() {
    const uint32_t count = highest_ + 1;
    std::vector<uint8_t> bytes(s_.Bits == 12 ? (size_t(count) * 3 + 1) / 2 + 1 : size_t(count) * (s_.Bits / 8), 0);
    for (uint32_t c = 0; c < count; ++c) {
      const uint32_t v = table_[c];
      if (s_.Bits == 12) {
        const size_t at = c + c / 2;
        if (c & 1) {
          bytes[at] = uint8_t((bytes[at] & 0x0F) | (v << 4 & 0xF0));
          bytes[at + 1] = uint8_t(v >> 4);
        } else {
          bytes[at] = uint8_t(v);
          bytes[at + 1] = uint8_t((bytes[at + 1] & 0xF0) | (v >> 8 & 0x0F));
        }
      } else if (s_.Bits == 16) {
        Put16(&bytes[size_t(c) * 2], v);
      } else {
        Put32(&bytes[size_t(c) * 4], v);
      }
    }
    // FAT12's last byte holds half of the next entry, which is free: it stays zero.
    const size_t length = std::min<size_t>(bytes.size(), uint64_t(s_.FatSectors) * s_.BytesPerSector);
    for (unsigned copy = 0; copy < s_.FatCount; ++copy) image_.Write(s_.FatOffset(copy), bytes.data(), length);
  }

  struct RawFatEntry {
    uint32_t Cluster, Value, Copies;
  };

  std::vector<BuiltDir> dirs_;
  // Kept from run to run, so that a FAT32 table of 65,525 entries is not mapped afresh each time.
  static std::vector<uint32_t>& Table() {
    static std::vector<uint32_t> table;
    return table;
  }
  static std::vector<bool>& Used() {
    static std::vector<bool> used;
    return used;
  }

  std::vector<uint32_t>& table_;
  std::vector<RawFatEntry> raw_fat_;
  uint32_t highest_ = 1;
  std::vector<bool>& used_;
  uint32_t next_ = 2;
  uint32_t step_ = 0;
  uint32_t taken_ = 0;
  bool labelled_ = false;
};

// The geometry of the first bytes; false when the input is too short to hold it.
bool ReadShape(Reader& in, FatShape& s, bool& stale_free_count) {
  if (in.end - in.p < 8) return false;
  const uint8_t kind = in.U8();
  const uint8_t sizes = in.U8();
  const uint16_t count = in.U16();
  const uint8_t root = in.U8();
  const uint8_t reserved = in.U8();
  const int bits = (kind & 3) % 3 == 0 ? 12 : (kind & 3) % 3 == 1 ? 16 : 32;
  s.ExtendedSignature = (kind & 0x04) == 0;
  s.BytesPerSector = uint16_t(512 << (sizes & 3));
  s.SectorsPerCluster = uint8_t(1 << (sizes >> 2 & 7));
  s.FatCount = uint8_t(1 + (sizes >> 5 & 3));
  s.Media = (reserved & 0x80) ? 0xF8 : 0xF0;
  s.ReservedSectors = uint16_t(1 + (reserved & 7));
  if (bits == 12) s.Clusters = 1 + count % 4084;
  if (bits == 16) s.Clusters = 4085 + count % (65525 - 4085);
  if (bits == 32) {
    s.Clusters = 65525 + count % 4096;
    s.InfoSector = (kind & 0x08) ? 0 : 1;
    s.BackupSector = (kind & 0x10) ? 0 : 6;
    s.ReservedSectors = uint16_t(std::max(s.ReservedSectors, uint16_t(8)));
    // One active FAT (bit 7) and its number; the number may name a copy that is not there.
    s.ExtFlags = (kind & 0x20) ? uint16_t(0x80 | ((kind >> 6) & 1)) : 0;
    s.RootCluster = 2 + root % 16;
  } else {
    s.RootEntries = uint16_t((1 + root % 32) * (s.BytesPerSector / 32));
  }
  stale_free_count = (kind & 0x80) != 0;
  return true;
}

// ---- Checks through the DOS services --------------------------------------------------------

// Reads a file whole (up to MaxReadBytes) with records of one byte; its length must match what
// Find First said, a read in records of 512 bytes must give the same bytes, and a file whose
// content is known must read exactly so. What is read may stop short only on a damaged image,
// where a chain can end before the size does.
void CheckFile(const std::string& path, int64_t listed_size, const Model& model) {
  RecordFile file;
  const int opened = FileOpen(file, path, 1, AccessRead);
  const std::vector<uint8_t>* known = model.Known(path);
  if (known != nullptr) CHECK(opened == DosOk);
  if (opened != DosOk) return;
  // On a damaged image two entries may share a name, and the name then opens the first.
  const int64_t length = FileRecords(file);
  if (model.Sound) CHECK(length == listed_size);
  const size_t want = size_t(std::min<int64_t>(length, int64_t(MaxReadBytes)));
  // Kept from call to call: a fresh buffer each time costs more than the read.
  static std::vector<uint8_t> bytes, blocks;
  bytes.assign(want + 1, 0);
  int moved = 0;
  const int rc = FileRead(file, bytes.data(), int(want), moved);
  CHECK(moved >= 0 && size_t(moved) <= want);
  // Again from the start, in records of 512 bytes.
  CHECK(FileSeek(file, 0) == DosOk);
  file.RecordSize = 512;
  blocks.assign(want + 512, 0);
  int records = 0;
  const int rc2 = FileRead(file, blocks.data(), int((want + 511) / 512), records);
  CHECK(int64_t(records) * 512 <= length);
  if (rc == DosOk && rc2 == DosOk)
    CHECK(std::memcmp(blocks.data(), bytes.data(), std::min<size_t>(size_t(records) * 512, size_t(moved))) == 0);
  FileClose(file);
  if (known == nullptr) return;
  CHECK(rc == DosOk);
  CHECK(int64_t(known->size()) == listed_size);
  CHECK(size_t(moved) == want);
  CHECK(want == 0 || std::memcmp(bytes.data(), known->data(), want) == 0);
}

// Every folder and file, each file read and checked; on a sound image the tree is exactly the
// one the model holds.
void Walk(const Model& model) {
  std::vector<std::string> dirs{"A:\\"};
  std::map<std::string, bool> seen;
  for (size_t d = 0; d < dirs.size() && d < 32; ++d) {
    SearchRec rec;
    int rc = FindFirst(dirs[d] + "*.*", AttrAnyFile, rec);
    for (int n = 0; rc == DosOk && n < 5000; ++n) {
      const std::string name = rec.Name.Str();
      for (char c : name) CHECK(uint8_t(c) >= 0x20);  // no control byte may come out
      if (rec.Attr & AttrDirectory) {
        if (!name.empty() && name[0] != '.') dirs.push_back(dirs[d] + name + "\\");
      } else if (!(rec.Attr & AttrVolumeId)) {
        const std::string key = dirs[d] + name;
        if (model.Sound) CHECK(model.Files.count(key) == 1 && !seen[key]);
        seen[key] = true;
        if (n < 64) CheckFile(key, rec.Size, model);
      }
      rc = FindNext(rec);
    }
    if (model.Sound) CHECK(rc == DosNoMoreFiles);
  }
  TakeIoResult();
  if (!model.Sound) return;
  CHECK(dirs.size() == model.Dirs.size());
  for (const auto& [key, file] : model.Files) CHECK(!file.Exists || seen.count(key) == 1);
}

// ---- Operations ---------------------------------------------------------------------------

// Names a file may be given, in the ways a user types them.
const char* const FixedNames[] = {
    "NEW.TXT", "new.txt", "Long File Name.text", "LONGFI~1.TEX", "a+b;c=d.txt", "x",
    "README", "NOEXT.", "two.dots.in.it", "UPPER.CASE.NAME.EXT", "LABLET.CFG", "MiXeD.Cfg",
    "A Name Of Many Words That Takes Several Long Name Slots Of Thirteen Each.data",
};

struct Target {
  std::string Dir;    // the folder, canonical ("A:\DIR\")
  std::string Typed;  // the name as typed, perhaps through a folder and ".."
  std::string Part;   // its last part
};

// A name in a folder of the model: a fixed name, an existing file's name, or one made from the
// input; sometimes reached through a subfolder and "..".
Target PickTarget(Reader& in, const Model& model) {
  Target t;
  t.Dir = model.Dirs[in.U8() % model.Dirs.size()];
  const uint8_t how = in.U8();
  const size_t fixed = sizeof FixedNames / sizeof FixedNames[0];
  if (how % 32 < fixed) {
    t.Part = FixedNames[how % 32];
  } else if (how % 32 < fixed + 8 && !model.Files.empty()) {
    auto it = model.Files.begin();
    std::advance(it, in.U8() % model.Files.size());
    const size_t slash = it->first.rfind('\\');
    t.Dir = it->first.substr(0, slash + 1);
    t.Part = it->first.substr(slash + 1);
  } else {
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ._~+,;=[]-";
    const size_t length = 1 + in.U8() % 24;
    for (size_t i = 0; i < length; ++i) t.Part.push_back(chars[in.U8() % (sizeof chars - 1)]);
  }
  t.Typed = t.Dir;
  if (how & 0x80) {
    // Through a subfolder of the folder and back up.
    for (const std::string& other : model.Dirs) {
      if (other.size() > t.Dir.size() && other.compare(0, t.Dir.size(), t.Dir) == 0 &&
          other.find('\\', t.Dir.size()) == other.size() - 1) {
        t.Typed = other + "..\\";
        break;
      }
    }
  }
  t.Typed += t.Part;
  return t;
}

// The model's key of the file a name finds: its folder and its 8.3 name; empty when none, and
// when the image is damaged (the model then follows no file, and no key is wanted).
std::string KeyOf(const Target& t, const Model& model) {
  if (!model.Sound) return {};
  std::shared_ptr<Volume> volume;
  if (OpenDriveVolume(1, volume) != DosOk) return {};
  std::vector<VolumeEntry> entries;
  if (volume->List(SplitParts(t.Dir.substr(2)), entries) != DosOk) return {};
  std::vector<NameCandidate> names;
  std::vector<size_t> index;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].Attr & (AttrVolumeId | AttrDirectory)) continue;
    names.push_back({entries[i].Name, entries[i].Short});
    index.push_back(i);
  }
  const int hit = MatchPart(names, t.Part);
  return hit < 0 ? std::string() : t.Dir + entries[index[size_t(hit)]].Short;
}

// The one file of a folder that the model does not hold; empty when there is not exactly one.
std::string Newcomer(const Model& model, const std::string& dir) {
  std::string found;
  int count = 0;
  SearchRec rec;
  for (int rc = FindFirst(dir + "*.*", AttrAnyFile, rec); rc == DosOk; rc = FindNext(rec)) {
    if (rec.Attr & (AttrDirectory | AttrVolumeId)) continue;
    const std::string key = dir + rec.Name.Str();
    if (model.Files.count(key) == 0) found = key, ++count;
  }
  return count == 1 ? found : std::string();
}

// The outcomes a write may have on a sound image: done, or refused for want of room or leave.
bool ExpectedFailure(int rc) {
  return rc == DosDiskFull || rc == DosAccessDenied || rc == DosFileNotFound || rc == DosPathNotFound;
}

// After a write through `t` that reported `rc`: the model follows, and the file reads back.
void Wrote(Model& model, const Target& t, const std::string& key_before, int rc,
           const std::vector<uint8_t>& content) {
  if (!model.Sound) return;
  if (rc != DosOk) {
    // A write that stopped part way leaves the file with a content we do not know (and a new
    // one may or may not be there). Any other file stays as it was.
    CHECK(ExpectedFailure(rc));
    std::string key = KeyOf(t, model);
    // (A new file that a full fixed root took under its 8.3 name alone is found as the newcomer.)
    if (key.empty() && key_before.empty()) key = Newcomer(model, t.Dir);
    if (!key_before.empty()) model.Forget(key_before, true);
    if (key != key_before) model.Forget(key, key_before.empty() ? !key.empty() : true);
    return;
  }
  std::string key = KeyOf(t, model);
  // A fixed root too full for a long name's slots takes the file under its 8.3 name alone,
  // which the long name then no longer finds: it is the one file the model does not know.
  if (key.empty() && key_before.empty()) key = Newcomer(model, t.Dir);
  CHECK(!key.empty());
  CHECK(key_before.empty() || key_before == key);
  model.Files[key] = FileState{true, true, content};
  CheckFile(key, int64_t(content.size()), model);
}

void OpLabel(Reader& in, const Model& model) {
  static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-!#$%&'()@^~abcdefgh";
  std::string raw(11, ' ');
  const size_t length = in.U8() % 12;
  for (size_t i = 0; i < length; ++i) raw[i] = chars[in.U8() % (sizeof chars - 1)];
  const int rc = ReplaceDiskLabel(1, raw);
  if (rc != DosOk || !model.Sound) return;
  std::string found;
  const int find = FindDiskLabel(1, found);
  if (raw == std::string(11, ' ')) {
    CHECK(find == DosNoMoreFiles);
  } else {
    CHECK(find == DosOk && found == raw);
  }
}

void OpCreate(Reader& in, Model& model) {
  const Target t = PickTarget(in, model);
  const int record_size = 1 + in.U8() * 4;
  const int records = in.U8() % 32;
  const uint8_t seed = in.U8();
  const std::string before = KeyOf(t, model);
  RecordFile file;
  int rc = FileCreate(file, t.Typed, record_size);
  if (rc != DosOk) {
    // Refused before anything was written (a read-only file, a folder, a full root), or
    // stopped part way: the model forgets what it no longer knows.
    if (model.Sound) {
      CHECK(ExpectedFailure(rc));
      std::string key = before.empty() ? KeyOf(t, model) : before;
      if (key.empty()) key = Newcomer(model, t.Dir);
      if (rc != DosAccessDenied) model.Forget(key, !before.empty());
    }
    return;
  }
  std::vector<uint8_t> content(size_t(record_size) * size_t(records));
  for (size_t i = 0; i < content.size(); ++i) content[i] = ContentByte(seed, i);
  int moved = 0;
  rc = FileWrite(file, content.data(), records, moved);
  FileClose(file);
  content.resize(size_t(moved) * size_t(record_size));
  Wrote(model, t, before, rc, content);
}

void OpReplace(Reader& in, Model& model) {
  const Target t = PickTarget(in, model);
  const size_t length = in.U16() % 20000;
  const uint8_t seed = in.U8();
  std::vector<uint8_t> content(length);
  for (size_t i = 0; i < length; ++i) content[i] = ContentByte(seed, i);
  const std::string before = KeyOf(t, model);
  const int rc = FileReplace(t.Typed, content.data(), content.size());
  if (rc != DosOk) {
    // Replacing never leaves the old file half written: it reads as it did.
    if (!model.Sound) return;
    CHECK(ExpectedFailure(rc));
    if (const std::vector<uint8_t>* old = model.Known(before)) CheckFile(before, int64_t(old->size()), model);
    return;
  }
  Wrote(model, t, before, rc, content);
}

void OpWritePastEnd(Reader& in, Model& model) {
  const Target t = PickTarget(in, model);
  const int record_size = 1 + in.U8();
  const int64_t gap_records = in.U8() % 64;
  const int records = 1 + in.U8() % 16;
  const uint8_t seed = in.U8();
  const std::string key = KeyOf(t, model);
  RecordFile file;
  if (FileOpen(file, t.Typed, record_size, AccessReadWrite) != DosOk) return;
  const int64_t length = FileRecords(file);
  const int64_t at = length + gap_records;
  CHECK(FileSeek(file, at) == DosOk);
  std::vector<uint8_t> data(size_t(record_size) * size_t(records));
  for (size_t i = 0; i < data.size(); ++i) data[i] = ContentByte(seed, i);
  int moved = 0;
  const int rc = FileWrite(file, data.data(), records, moved);
  FileClose(file);
  const std::vector<uint8_t>* known = model.Known(key);
  if (known == nullptr) return;
  std::vector<uint8_t> content = *known;
  if (rc != DosOk) {
    Wrote(model, t, key, rc, content);
    return;
  }
  // The gap reads as zeros, then the records written.
  content.resize(size_t(at) * size_t(record_size), 0);
  content.insert(content.end(), data.begin(), data.end());
  Wrote(model, t, key, rc, content);
}

void OpErase(Reader& in, Model& model) {
  const Target t = PickTarget(in, model);
  const std::string key = KeyOf(t, model);
  const int rc = FileErase(t.Typed);
  if (rc != DosOk || !model.Sound) return;
  CHECK(!key.empty());
  model.Files.erase(key);
  RecordFile file;
  if (model.Sound) CHECK(FileOpen(file, key, 1, AccessRead) == DosFileNotFound);
}

// Many files in one folder, so that it must grow (or, for a fixed root, fill).
void OpMany(Reader& in, Model& model) {
  const std::string dir = model.Dirs[in.U8() % model.Dirs.size()];
  const uint8_t how = in.U8();
  const int count = 1 + how % 16;
  const bool long_names = how & 0x80;
  // The names all begin MANY: while the model holds none such in the folder, none is there.
  bool any_before = !model.Sound;
  for (const auto& [key, file] : model.Files)
    any_before = any_before || key.compare(0, dir.size() + 4, dir + "MANY") == 0;
  for (int i = 0; i < count; ++i) {
    Target t;
    t.Dir = t.Typed = dir;
    t.Part = long_names ? "Many files number " + std::to_string(i) + " of a growing folder.text"
                        : "MANY" + std::to_string(i) + ".DAT";
    t.Typed += t.Part;
    const std::vector<uint8_t> content(size_t(i % 3) * 700, uint8_t(i));
    const std::string before = any_before ? KeyOf(t, model) : std::string();
    const int rc = FileReplace(t.Typed, content.data(), content.size());
    Wrote(model, t, before, rc, content);
    if (rc != DosOk) break;
  }
}

void OpRead(Reader& in, const Model& model) {
  const Target t = PickTarget(in, model);
  const std::string key = KeyOf(t, model);
  const int record_size = 1 + in.U8();
  const int64_t record = in.U8();
  RecordFile file;
  if (FileOpen(file, t.Typed, record_size, AccessRead) != DosOk) return;
  const int64_t length = FileRecords(file);
  std::vector<uint8_t> buffer(size_t(record_size) * 4);
  int moved = 0;
  CHECK(FileSeek(file, record) == DosOk);
  const int rc = FileRead(file, buffer.data(), 4, moved);
  FileClose(file);
  CHECK(moved >= 0 && moved <= 4);
  if (length >= 0) CHECK(moved <= std::max<int64_t>(0, length - record));
  const std::vector<uint8_t>* known = model.Known(key);
  if (known == nullptr) return;
  const std::vector<uint8_t>& content = *known;
  CHECK(rc == DosOk);
  const size_t from = size_t(record) * size_t(record_size);
  const size_t whole = from >= content.size() ? 0 : (content.size() - from) / size_t(record_size);
  CHECK(size_t(moved) == std::min<size_t>(4, whole));
  CHECK(moved == 0 || std::memcmp(buffer.data(), content.data() + std::min(from, content.size()), size_t(moved) * size_t(record_size)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, data + size};
  FatShape shape;
  bool stale_free_count = false;
  if (!ReadShape(in, shape, stale_free_count)) return 0;
  MemoryImage& image = Image();
  Format(shape, image);
  const uint64_t image_bytes = image.Size();
  Model model;
  Builder builder(shape, image, model);
  builder.Start(in.U8(), in.U8());
  while (in.More()) {
    const uint8_t tag = in.U8();
    if (tag % 8 == 7) break;
    switch (tag % 8) {
      case 0: builder.File(in, false); break;
      case 1: builder.File(in, true); break;
      case 2: builder.Folder(in); break;
      case 3: builder.Label(in); break;
      case 4: builder.RawFat(in); break;
      case 5: builder.RawSlot(in); break;
      case 6: builder.RawBytes(in); break;
    }
  }
  builder.Finish(stale_free_count);

  std::string error;
  UnmapAllDrives();
  MapDrive('A', image.Path(), error);
  // One scope for the whole run, as a command has: the image is opened and its FAT read once.
  DriveScope scope;
  const int64_t total = DiskSize(1);
  const int64_t free = DiskFree(1);
  if (model.Sound) {
    // A sound image opens (unless its clusters are larger than any FAT driver takes, or the
    // FAT it names as the one in use is not there), and its space is what its geometry gives.
    const bool active_fat_missing = (shape.ExtFlags & 0x80) && (shape.ExtFlags & 0x0F) >= shape.FatCount;
    if (shape.ClusterBytes() > MaxClusterBytes || active_fat_missing) {
      CHECK(total == -1);
      model.Sound = false;
    } else {
      CHECK(total == int64_t(shape.Clusters) * shape.ClusterBytes());
      CHECK(free >= 0 && free <= total);
    }
  }
  std::string raw11;
  FindDiskLabel(1, raw11);

  for (size_t n = 0; in.More() && n < MaxOperations; ++n) {
    switch (in.U8() % 8) {
      case 0: OpLabel(in, model); break;
      case 1: OpCreate(in, model); break;
      case 2: OpReplace(in, model); break;
      case 3: OpWritePastEnd(in, model); break;
      case 4: OpErase(in, model); break;
      case 5: OpMany(in, model); break;
      case 6: OpRead(in, model); break;
      case 7: Walk(model); break;
    }
  }
  Walk(model);
  CHECK(image.Size() == image_bytes);  // nothing was written outside the image
  UnmapAllDrives();
  return 0;
}
