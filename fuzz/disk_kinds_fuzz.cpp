// What the volume opener makes of any disk: a partition table (MBR with its logical chain, GPT)
// is read with every entry inside the disk, a kind is named for what is not FAT, an early floppy
// is known by its media byte, and a FAT volume found in a partition is read and written without
// a byte outside that partition changing.
//
// Input: the partition to pick (0 for the first FAT one), the disk's size in sectors, then
// pieces of the disk: a sector number, a length and the bytes. The disk is sparse in memory:
// what no piece holds reads as zeros, so that a table may point anywhere on a disk of gigabytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "platform/dos/byte_source.hpp"
#include "platform/dos/disk_signatures.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/partition_table.hpp"
#include "platform/dos/volume.hpp"
#include "platform/dos/volume_opener.hpp"

namespace {

using namespace lablet;

constexpr uint64_t SectorBytes = 512;

// A disk of any size whose sectors live in a map; it notes the lowest and highest byte written.
class SparseDisk : public ByteSource {
 public:
  explicit SparseDisk(uint64_t size) : size_(size) {}

  uint64_t Size() const override { return size_; }
  bool Writable() const override { return true; }
  std::string WriteRefusal() const override { return {}; }

  int Read(uint64_t offset, void* buffer, size_t bytes) override {
    if (offset > size_ || bytes > size_ - offset) return DosGeneralFailure;
    auto* out = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
      const uint64_t sector = offset / SectorBytes;
      const size_t at = size_t(offset % SectorBytes);
      const size_t n = std::min<size_t>(bytes, SectorBytes - at);
      const auto it = sectors_.find(sector);
      if (it == sectors_.end()) {
        std::memset(out, 0, n);
      } else {
        std::memcpy(out, it->second.data() + at, n);
      }
      out += n, offset += n, bytes -= n;
    }
    return DosOk;
  }

  int Write(uint64_t offset, const void* buffer, size_t bytes) override {
    if (offset > size_ || bytes > size_ - offset) return DosGeneralFailure;
    if (bytes == 0) return DosOk;
    low_ = std::min(low_, offset);
    high_ = std::max(high_, offset + bytes);
    Put(offset, buffer, bytes);
    return DosOk;
  }

  int Sync() override { return DosOk; }

  // Bytes the input places, not counted as written.
  void Put(uint64_t offset, const void* buffer, size_t bytes) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (bytes > 0) {
      const uint64_t sector = offset / SectorBytes;
      const size_t at = size_t(offset % SectorBytes);
      const size_t n = std::min<size_t>(bytes, SectorBytes - at);
      std::vector<uint8_t>& s = sectors_[sector];
      if (s.empty()) s.assign(SectorBytes, 0);
      std::memcpy(s.data() + at, in, n);
      in += n, offset += n, bytes -= n;
    }
  }

  bool Written() const { return high_ > 0; }
  uint64_t Low() const { return low_; }
  uint64_t High() const { return high_; }

 private:
  uint64_t size_;
  std::map<uint64_t, std::vector<uint8_t>> sectors_;
  uint64_t low_ = UINT64_MAX;
  uint64_t high_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int pick = data[0] % 10;
  uint32_t sectors = 0;
  std::memcpy(&sectors, data + 1, 4);
  const uint64_t disk_bytes = (uint64_t(sectors) % (1u << 24) + 1) * SectorBytes;  // up to 8 GiB
  auto disk = std::make_shared<SparseDisk>(disk_bytes);
  for (size_t at = 5; at + 6 <= size;) {
    uint32_t sector = 0;
    uint16_t length = 0;
    std::memcpy(&sector, data + at, 4);
    std::memcpy(&length, data + at + 4, 2);
    at += 6;
    const size_t n = std::min<size_t>(length, size - at);
    const uint64_t offset = uint64_t(sector) * SectorBytes;
    if (offset < disk_bytes) disk->Put(offset, data + at, size_t(std::min<uint64_t>(n, disk_bytes - offset)));
    at += n;
  }

  // The table: every partition inside the disk (cut to it), numbered in order.
  const PartitionTable table = ReadPartitionTable(*disk);
  int last = 0;
  for (const Partition& p : table.Partitions) {
    CHECK(p.Number > last);
    last = p.Number;
    // An entry past the end of the disk is listed with nothing in it.
    CHECK(p.Offset >= disk_bytes ? p.Length == 0 : p.Length <= disk_bytes - p.Offset);
    CHECK(!p.Type.empty());
  }
  if (table.Kind == TableKind::None) CHECK(table.Partitions.empty());
  IdentifyDisk(*disk);
  MediaByteGeometry(*disk);

  std::shared_ptr<Volume> volume;
  std::string why;
  const int rc = OpenDiskOn(disk, pick, volume, why);
  if (rc != DosOk) {
    CHECK(!why.empty());  // a disk that is refused says why
    return 0;
  }
  int64_t total = 0, free = 0;
  if (volume->Space(total, free) == DosOk) CHECK(free >= 0 && free <= total);
  std::string raw11;
  volume->FindLabel(raw11);
  std::vector<VolumeEntry> entries;
  volume->List({}, entries);
  for (const VolumeEntry& e : entries)
    if (e.Attr & AttrDirectory && e.Short != "." && e.Short != "..") {
      std::vector<VolumeEntry> inner;
      volume->List({e.Name}, inner);
    }
  // Writes stay inside the volume: the whole disk when it is one FAT volume (and no partition
  // was asked for), else the partition the volume was found in.
  std::shared_ptr<Volume> whole;
  std::string ignored;
  const bool whole_disk = table.Kind == TableKind::None || (pick == 0 && OpenFatVolumeOn(disk, whole, ignored) == DosOk);
  volume->WriteLabel("FUZZ LABEL ");
  const char record[] = "a record of the settings";
  volume->Replace({"LABLET.CFG"}, record, sizeof record);
  if (disk->Written() && !whole_disk) {
    bool inside = false;
    for (const Partition& p : table.Partitions)
      inside = inside || (!p.Container && (pick == 0 || p.Number == pick) && disk->Low() >= p.Offset &&
                          disk->High() <= p.Offset + p.Length);
    CHECK(inside);
  }
  return 0;
}
