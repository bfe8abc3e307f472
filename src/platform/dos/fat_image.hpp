// The open image that the files of the FAT volume share: its geometry, its FAT in memory, the
// directory listings read from it, and the helpers of directory entries. Nothing outside the
// FAT volume includes this; the rest of the program sees only volume.hpp.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/byte_source.hpp"
#include "platform/dos/fat_layout.hpp"
#include "platform/dos/volume.hpp"

namespace lablet::fat {

enum class FatType { Fat12, Fat16, Fat32 };

// A directory never holds more than this many slots; a longer chain is read no further.
constexpr size_t MaxDirSlots = 65536;
constexpr uint64_t MaxFileBytes = 0xFFFFFFFFull;
// Linux and mtools read clusters of up to 256 KiB (4096-byte sectors, 64 to a cluster).
constexpr uint32_t MaxClusterBytes = 256 * 1024;
constexpr char NoNameLabel[] = "NO NAME    ";

// A directory: the fixed root of FAT12/16, or a chain of clusters.
struct DirRef {
  bool FixedRoot = false;
  uint32_t Cluster = 0;
};

// Every 32-byte slot of a directory with its place in the image; `Used` stops at the 00h mark.
// A directory read in part holds the slots read before the fault; `ChainBroken` says the fault
// was in its chain (a loop, a link off the disk), so the part read is all the directory has.
struct DirListing {
  std::vector<uint64_t> Offsets;
  std::vector<uint8_t> Bytes;
  std::vector<uint32_t> Chain;
  size_t Used = 0;
  bool ChainBroken = false;
};

struct FoundEntry {
  size_t Slot = 0;       // index into the listing
  size_t FirstSlot = 0;  // the first of its long-name slots (Slot when it has none)
  DirEntry Entry;
  VolumeEntry View;
};

// A volume opened for one command (or one open file) on the bytes of its source; its FAT is
// read whole when it opens.
class FatImage {
 public:
  // 152 with the reason in `why` when the bytes do not hold a FAT volume. `assumed`: the
  // geometry of a disk whose boot sector has no parameter block (an early DOS floppy); its boot
  // sector then stays as it is, label copy and all.
  static int Open(std::shared_ptr<ByteSource> source, std::shared_ptr<FatImage>& out, std::string& why,
                  const BootParameters* assumed = nullptr);

  bool Writable() const { return source_->Writable(); }
  // The refusal of a write to a volume that cannot be written, with the reason noted.
  int WriteProtected() const;
  FatType Type() const { return type_; }
  uint32_t Clusters() const { return clusters_; }
  uint32_t ClusterBytes() const { return cluster_bytes_; }
  DirRef Root() const { return type_ == FatType::Fat32 ? DirRef{false, bpb_.RootCluster} : DirRef{true, 0}; }

  int ReadAt(uint64_t offset, void* buffer, size_t bytes);
  int WriteAt(uint64_t offset, const void* buffer, size_t bytes);
  // The changes asked of the image so far (bytes written, FAT entries set), counted; with the
  // latest of them noted, so that what was read of a directory can be known to be as it was.
  uint64_t ChangesAsked() const { return changes_base_ + changes_.size(); }
  // A change: bytes [At, At + Length) written, or (Length 0) the FAT entry of cluster At set.
  struct Change {
    uint64_t At = 0;
    uint64_t Length = 0;
  };
  // The changes since `mark`, [begin, end); false when some of them are no longer noted.
  bool ChangesSince(uint64_t mark, const Change*& begin, const Change*& end) const {
    if (mark < changes_base_) return false;
    begin = changes_.data() + (mark - changes_base_);
    end = changes_.data() + changes_.size();
    return true;
  }
  int Sync();

  // ---- The FAT ---------------------------------------------------------------------------------
  uint32_t Get(uint32_t cluster) const;
  void Set(uint32_t cluster, uint32_t value);

  // Writes what changed into every copy of the FAT (only the active one when mirroring is off).
  int FlushFat();

  uint32_t EndMark() const { return type_ == FatType::Fat12 ? 0xFFF : type_ == FatType::Fat16 ? 0xFFFF : 0x0FFFFFFF; }
  uint32_t BadMark() const { return EndMark() - 8; }
  bool IsEnd(uint32_t v) const { return v >= EndMark() - 7; }
  bool InRange(uint32_t c) const { return c >= 2 && c < clusters_ + 2; }

  // The clusters of a chain, every link checked; a loop, a free or bad cluster inside the
  // chain, or a number out of range make the image damaged (162, with the cause noted), and
  // `chain` then holds the clusters before the fault, each once.
  int Chain(uint32_t first, std::vector<uint32_t>& chain) const;
  uint32_t FreeClusters() const;

  // A free cluster marked as the end of a chain and linked after `after` (0: a new chain).
  uint32_t Allocate(uint32_t after);
  void FreeChain(const std::vector<uint32_t>& chain);

  uint64_t ClusterOffset(uint32_t c) const {
    return data_offset_ + uint64_t(c - 2) * cluster_bytes_;
  }

  // ---- Directories -----------------------------------------------------------------------------
  // The whole directory, or on a fault the part before it and the fault's code.
  int ReadDir(const DirRef& dir, DirListing& listing);

  // Adds one zeroed cluster to a chained directory.
  int GrowDir(const DirRef& dir, DirListing& listing);

  // ---- The boot sector's label -----------------------------------------------------------------
  const ExtendedBootOffsets& Extended() const { return type_ == FatType::Fat32 ? ExtendedBoot32 : ExtendedBoot16; }
  int WriteBootLabel(std::string_view raw11);
  // The serial of the extended boot record, which DOS 4 began to write (signature 28h carries
  // the serial alone, 29h the label and type as well); false when the record is not there.
  bool VolumeSerial(uint32_t& serial) const;

 private:
  int Parse(const BootParameters* assumed);

  // FAT32 keeps a count of free clusters in its info sector, which fsck checks; it is rewritten
  // from our own count (never trusted) whenever the FAT changes.
  int UpdateInfoSector();

  std::shared_ptr<ByteSource> source_;
  void Note(uint64_t at, uint64_t length);
  std::vector<Change> changes_;
  uint64_t changes_base_ = 0;  // changes no longer noted
  int64_t free_delta_ = 0;     // clusters freed less clusters taken since the image was opened
  int64_t free_before_ = -1;   // free clusters when it was opened, counted on first need
  mutable int64_t counted_free_ = -1;     // free clusters when first counted
  mutable int64_t counted_at_delta_ = 0;  // free_delta_ at that count
  BootParameters bpb_;
  std::vector<uint8_t> boot_;
  bool boot_has_bpb_ = true;
  FatType type_ = FatType::Fat12;
  uint32_t clusters_ = 0;
  uint32_t cluster_bytes_ = 0;
  std::vector<uint64_t> fat_copies_;
  std::unique_ptr<uint8_t[]> fat_;  // read whole from the image, and a zero byte after it
  size_t dirty_lo_ = SIZE_MAX;
  size_t dirty_hi_ = 0;
  uint32_t next_hint_ = 2;
  uint64_t root_offset_ = 0;
  uint64_t data_offset_ = 0;
};

// Whether a boot sector's parameter block may describe a FAT volume, by the checks that need
// nothing beyond its 512 bytes (the FAT and the size are checked when the volume opens).
bool LooksLikeBootSector(const uint8_t* boot);

// The first cluster an entry points at (the high half only counts on FAT32).
uint32_t FirstCluster(const FatImage& image, const DirEntry& e);
void SetFirstCluster(const FatImage& image, DirEntry& e, uint32_t c);
// Stamps the entry with the time of now.
void Stamp(DirEntry& e);
uint8_t LongNameChecksum(const uint8_t* name);
// The entries of a listing that Find First can see, each with its long name where one is
// attached (the checksum and sequence must agree, or the long name is ignored).
std::vector<FoundEntry> DecodeListing(const DirListing& listing, bool is_root);
// The same for the slots [from, to) alone, as met after a slot that leaves no long name pending
// (a regular or a deleted entry, or none), with a label met before them or not; what is found is
// added to `found`.
void DecodeSlots(const DirListing& listing, bool is_root, size_t from, size_t to, bool& label_seen,
                 std::vector<FoundEntry>& found);
// Whether a slot leaves no long name pending for the entry after it.
inline bool EndsLongName(const uint8_t* slot) { return slot[0] == EntryDeleted || (slot[11] & 0x3F) != AttrLongName; }
// The entry a typed name part finds (exactly, then without regard to case, then by its alias);
// -1 when none does. The label is never found by name.
int MatchEntry(const std::vector<FoundEntry>& entries, std::string_view part);

}  // namespace lablet::fat
