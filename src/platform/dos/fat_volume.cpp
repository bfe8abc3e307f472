// A FAT12/16/32 image (a file or a block device) as a volume. This is the one place that reads
// and writes an image. Nothing in it is trusted before it is checked: the boot sector is
// validated first, every cluster number and chain is bounded, every directory is capped, and no
// read or write ever reaches past the end of the image.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/dos/dos.hpp"
#include "platform/dos/dos_names.hpp"
#include "platform/dos/fat_layout.hpp"
#include "platform/dos/volume.hpp"
#include "platform/text/cp437.hpp"

namespace lablet {
namespace {

using namespace fat;

enum class FatType { Fat12, Fat16, Fat32 };

// A directory never holds more than this many slots; a longer chain is read no further.
constexpr size_t MaxDirSlots = 65536;
constexpr uint64_t MaxFileBytes = 0xFFFFFFFFull;
constexpr char NoNameLabel[] = "NO NAME    ";

// A directory: the fixed root of FAT12/16, or a chain of clusters.
struct DirRef {
  bool FixedRoot = false;
  uint32_t Cluster = 0;
};

// Every 32-byte slot of a directory with its place in the image; `Used` stops at the 00h mark.
struct DirListing {
  std::vector<uint64_t> Offsets;
  std::vector<uint8_t> Bytes;
  std::vector<uint32_t> Chain;
  size_t Used = 0;
};

struct FoundEntry {
  size_t Slot = 0;       // index into the listing
  size_t FirstSlot = 0;  // the first of its long-name slots (Slot when it has none)
  DirEntry Entry;
  VolumeEntry View;
};

bool IsMountedDevice(dev_t rdev) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, majmin;
    fields >> id >> parent >> majmin;
    unsigned maj = 0, min = 0;
    if (std::sscanf(majmin.c_str(), "%u:%u", &maj, &min) == 2 && makedev(maj, min) == rdev) return true;
  }
  return false;
}

uint8_t LongNameChecksum(const uint8_t* name) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

class FatImage {
 public:
  ~FatImage() {
    if (fd_ >= 0) close(fd_);
  }

  static int Open(const std::string& path, std::shared_ptr<FatImage>& out) {
    auto image = std::make_shared<FatImage>();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return DosNotReady;
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return DosNotReady;
    // The kernel's buffers of a mounted device would undo or corrupt our writes.
    const bool may_write = !(S_ISBLK(st.st_mode) && IsMountedDevice(st.st_rdev));
    image->fd_ = may_write ? open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
    image->writable_ = image->fd_ >= 0;
    if (image->fd_ < 0) image->fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (image->fd_ < 0) return DosNotReady;
    if (S_ISBLK(st.st_mode)) {
      uint64_t bytes = 0;
      if (ioctl(image->fd_, BLKGETSIZE64, &bytes) != 0) return DosNotReady;
      image->size_ = bytes;
    } else {
      image->size_ = uint64_t(st.st_size);
    }
    if (image->Parse() != 0) return DosNotReady;
    out = std::move(image);
    return DosOk;
  }

  bool Writable() const { return writable_; }
  FatType Type() const { return type_; }
  uint32_t Clusters() const { return clusters_; }
  uint32_t ClusterBytes() const { return cluster_bytes_; }
  DirRef Root() const { return type_ == FatType::Fat32 ? DirRef{false, bpb_.RootCluster} : DirRef{true, 0}; }

  int ReadAt(uint64_t offset, void* buffer, size_t bytes) {
    if (offset > size_ || bytes > size_ - offset) return DosGeneralFailure;
    auto* p = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
      const ssize_t n = pread(fd_, p, bytes, off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        NoteIoError(DosGeneralFailure);
        return DosGeneralFailure;
      }
      p += n, offset += uint64_t(n), bytes -= size_t(n);
    }
    return DosOk;
  }

  int WriteAt(uint64_t offset, const void* buffer, size_t bytes) {
    if (!writable_) return DosWriteProtected;
    if (offset > size_ || bytes > size_ - offset) return DosGeneralFailure;
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (bytes > 0) {
      const ssize_t n = pwrite(fd_, p, bytes, off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return errno == EROFS || errno == EPERM ? DosWriteProtected : DosGeneralFailure;
      p += n, offset += uint64_t(n), bytes -= size_t(n);
    }
    return DosOk;
  }

  int Sync() { return fdatasync(fd_) == 0 ? DosOk : DosGeneralFailure; }

  // ---- The FAT ---------------------------------------------------------------------------------
  uint32_t Get(uint32_t cluster) const {
    if (cluster >= clusters_ + 2) return BadMark();
    switch (type_) {
      case FatType::Fat12: {
        const size_t at = cluster + cluster / 2;
        const uint32_t v = fat_[at] | (fat_[at + 1] << 8);
        return (cluster & 1) ? v >> 4 : v & 0xFFF;
      }
      case FatType::Fat16: return Get16(&fat_[size_t(cluster) * 2]);
      case FatType::Fat32: return Get32(&fat_[size_t(cluster) * 4]) & 0x0FFFFFFF;
    }
    return BadMark();
  }

  void Set(uint32_t cluster, uint32_t value) {
    if (cluster < 2 || cluster >= clusters_ + 2) return;
    const bool was_free = Get(cluster) == 0;
    if (was_free != (value == 0)) free_delta_ += was_free ? -1 : 1;
    size_t at = 0, width = 0;
    switch (type_) {
      case FatType::Fat12:
        at = cluster + cluster / 2, width = 2;
        if (cluster & 1) {
          fat_[at] = uint8_t((fat_[at] & 0x0F) | ((value << 4) & 0xF0));
          fat_[at + 1] = uint8_t(value >> 4);
        } else {
          fat_[at] = uint8_t(value);
          fat_[at + 1] = uint8_t((fat_[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
        }
        break;
      case FatType::Fat16:
        at = size_t(cluster) * 2, width = 2;
        Put16(&fat_[at], uint16_t(value));
        break;
      case FatType::Fat32:
        at = size_t(cluster) * 4, width = 4;
        // The top four bits are reserved and kept as found.
        Put32(&fat_[at], (Get32(&fat_[at]) & 0xF0000000) | (value & 0x0FFFFFFF));
        break;
    }
    dirty_lo_ = std::min(dirty_lo_, at);
    dirty_hi_ = std::max(dirty_hi_, at + width);
  }

  // Writes what changed into every copy of the FAT (only the active one when mirroring is off).
  int FlushFat() {
    if (dirty_lo_ >= dirty_hi_) return DosOk;
    for (uint64_t copy : fat_copies_) {
      const int rc = WriteAt(copy + dirty_lo_, &fat_[dirty_lo_], dirty_hi_ - dirty_lo_);
      if (rc != DosOk) return rc;
    }
    dirty_lo_ = SIZE_MAX, dirty_hi_ = 0;
    return UpdateInfoSector();
  }

  uint32_t EndMark() const { return type_ == FatType::Fat12 ? 0xFFF : type_ == FatType::Fat16 ? 0xFFFF : 0x0FFFFFFF; }
  uint32_t BadMark() const { return EndMark() - 8; }
  bool IsEnd(uint32_t v) const { return v >= EndMark() - 7; }
  bool InRange(uint32_t c) const { return c >= 2 && c < clusters_ + 2; }

  // The clusters of a chain, every link checked; a loop, a free or bad cluster inside the
  // chain, or a number out of range make the image damaged.
  int Chain(uint32_t first, std::vector<uint32_t>& chain) const {
    chain.clear();
    if (!InRange(first)) return DosGeneralFailure;
    uint32_t c = first;
    while (true) {
      chain.push_back(c);
      const uint32_t next = Get(c);
      if (IsEnd(next)) return DosOk;
      if (!InRange(next) || chain.size() >= clusters_) return DosGeneralFailure;
      c = next;
    }
  }

  uint32_t FreeClusters() const {
    uint32_t free = 0;
    for (uint32_t c = 2; c < clusters_ + 2; ++c)
      if (Get(c) == 0) ++free;
    return free;
  }

  // A free cluster marked as the end of a chain and linked after `after` (0: a new chain).
  uint32_t Allocate(uint32_t after) {
    for (uint32_t i = 0; i < clusters_; ++i) {
      const uint32_t c = 2 + (next_hint_ - 2 + i) % clusters_;
      if (Get(c) != 0) continue;
      Set(c, EndMark());
      if (after != 0) Set(after, c);
      next_hint_ = c + 1 < clusters_ + 2 ? c + 1 : 2;
      return c;
    }
    return 0;
  }

  void FreeChain(const std::vector<uint32_t>& chain) {
    for (uint32_t c : chain) Set(c, 0);
  }

  uint64_t ClusterOffset(uint32_t c) const {
    return data_offset_ + uint64_t(c - 2) * cluster_bytes_;
  }

  // ---- Directories -----------------------------------------------------------------------------
  int ReadDir(const DirRef& dir, DirListing& listing) {
    listing = DirListing{};
    if (dir.FixedRoot) {
      for (size_t i = 0; i < bpb_.RootEntries; ++i) listing.Offsets.push_back(root_offset_ + i * DirEntryBytes);
      listing.Bytes.resize(listing.Offsets.size() * DirEntryBytes);
      const int rc = ReadAt(root_offset_, listing.Bytes.data(), listing.Bytes.size());
      if (rc != DosOk) return rc;
    } else {
      int rc = Chain(dir.Cluster, listing.Chain);
      if (rc != DosOk) return rc;
      const size_t per_cluster = cluster_bytes_ / DirEntryBytes;
      const size_t keep = std::min(listing.Chain.size(), (MaxDirSlots + per_cluster - 1) / per_cluster);
      listing.Chain.resize(keep);
      listing.Bytes.resize(keep * cluster_bytes_);
      for (size_t k = 0; k < keep; ++k) {
        rc = ReadAt(ClusterOffset(listing.Chain[k]), &listing.Bytes[k * cluster_bytes_], cluster_bytes_);
        if (rc != DosOk) return rc;
        for (size_t i = 0; i < per_cluster; ++i)
          listing.Offsets.push_back(ClusterOffset(listing.Chain[k]) + i * DirEntryBytes);
      }
    }
    listing.Used = listing.Offsets.size();
    for (size_t i = 0; i < listing.Offsets.size(); ++i) {
      if (listing.Bytes[i * DirEntryBytes] == EntryEnd) {
        listing.Used = i;
        break;
      }
    }
    return DosOk;
  }

  // Adds one zeroed cluster to a chained directory.
  int GrowDir(const DirRef& dir, DirListing& listing) {
    if (dir.FixedRoot || listing.Chain.empty() || listing.Offsets.size() + cluster_bytes_ / DirEntryBytes > MaxDirSlots)
      return DosAccessDenied;
    const uint32_t c = Allocate(listing.Chain.back());
    if (c == 0) return DosDiskFull;
    std::vector<uint8_t> zeros(cluster_bytes_, 0);
    int rc = WriteAt(ClusterOffset(c), zeros.data(), zeros.size());
    if (rc == DosOk) rc = FlushFat();
    if (rc != DosOk) return rc;
    listing.Chain.push_back(c);
    for (size_t i = 0; i < cluster_bytes_ / DirEntryBytes; ++i) listing.Offsets.push_back(ClusterOffset(c) + i * DirEntryBytes);
    listing.Bytes.resize(listing.Bytes.size() + cluster_bytes_, 0);
    return DosOk;
  }

  // ---- The boot sector's label -----------------------------------------------------------------
  const ExtendedBootOffsets& Extended() const { return type_ == FatType::Fat32 ? ExtendedBoot32 : ExtendedBoot16; }
  int WriteBootLabel(std::string_view raw11) {
    const ExtendedBootOffsets& ext = Extended();
    if (boot_[ext.Signature] != ExtendedSignature) return DosOk;
    int rc = WriteAt(ext.Label, raw11.data(), 11);
    if (rc != DosOk || type_ != FatType::Fat32) return rc;
    const uint16_t backup = bpb_.BackupSector;
    if (backup == 0 || backup == 0xFFFF || backup >= bpb_.ReservedSectors) return DosOk;
    const uint64_t at = uint64_t(backup) * bpb_.BytesPerSector;
    uint8_t sig = 0;
    if (ReadAt(at + ext.Signature, &sig, 1) != DosOk || sig != ExtendedSignature) return DosOk;
    return WriteAt(at + ext.Label, raw11.data(), 11);
  }

 private:
  int Parse() {
    if (size_ < BootSectorMinBytes) return DosNotReady;
    boot_.resize(BootSectorMinBytes);
    if (ReadAt(0, boot_.data(), boot_.size()) != DosOk) return DosNotReady;
    bpb_ = DecodeBootSector(boot_.data());
    const uint32_t bps = bpb_.BytesPerSector;
    if (bps < 512 || bps > 4096 || (bps & (bps - 1)) != 0) return DosNotReady;
    const uint32_t spc = bpb_.SectorsPerCluster;
    if (spc == 0 || (spc & (spc - 1)) != 0) return DosNotReady;
    if (bpb_.ReservedSectors == 0 || bpb_.FatCount == 0 || bpb_.FatSectors == 0) return DosNotReady;
    if ((uint32_t(bpb_.RootEntries) * DirEntryBytes) % bps != 0) return DosNotReady;
    const uint64_t root_sectors = uint64_t(bpb_.RootEntries) * DirEntryBytes / bps;
    const uint64_t fat_start = bpb_.ReservedSectors;
    const uint64_t root_start = fat_start + uint64_t(bpb_.FatCount) * bpb_.FatSectors;
    const uint64_t data_start = root_start + root_sectors;
    if (data_start >= bpb_.TotalSectors) return DosNotReady;
    const uint64_t clusters = (bpb_.TotalSectors - data_start) / spc;
    if (clusters == 0 || clusters > 0x0FFFFFF5) return DosNotReady;
    type_ = clusters < 4085 ? FatType::Fat12 : clusters < 65525 ? FatType::Fat16 : FatType::Fat32;
    clusters_ = uint32_t(clusters);
    cluster_bytes_ = bps * spc;
    if (cluster_bytes_ > 64 * 1024) return DosNotReady;
    // The root is fixed on FAT12/16 and a chain on FAT32, whatever the fields claim.
    if ((type_ == FatType::Fat32) != (bpb_.RootEntries == 0)) return DosNotReady;
    if (type_ == FatType::Fat32 && !InRange(bpb_.RootCluster)) return DosNotReady;
    const uint64_t fat_bytes = uint64_t(bpb_.FatSectors) * bps;
    // FAT12 packs two entries in three bytes: an odd count ends on half a byte.
    const uint64_t needed = type_ == FatType::Fat12 ? ((clusters + 2) * 3 + 1) / 2
                          : type_ == FatType::Fat16 ? (clusters + 2) * 2 : (clusters + 2) * 4;
    if (needed > fat_bytes) return DosNotReady;
    // The FATs and the fixed root must be inside the image; the data area is checked on use.
    if (data_start * bps > size_) return DosNotReady;
    size_t active = 0;
    if (type_ == FatType::Fat32 && (bpb_.ExtFlags & 0x80) != 0) {
      active = bpb_.ExtFlags & 0x0F;
      if (active >= bpb_.FatCount) return DosNotReady;
      fat_copies_.push_back((fat_start + active * uint64_t(bpb_.FatSectors)) * bps);
    } else {
      for (size_t i = 0; i < bpb_.FatCount; ++i) fat_copies_.push_back((fat_start + i * uint64_t(bpb_.FatSectors)) * bps);
    }
    fat_.resize(size_t(needed) + 1, 0);
    if (ReadAt((fat_start + active * uint64_t(bpb_.FatSectors)) * bps, fat_.data(), size_t(needed)) != DosOk)
      return DosNotReady;
    root_offset_ = root_start * bps;
    data_offset_ = data_start * bps;
    return DosOk;
  }

  // FAT32 keeps a count of free clusters in its info sector, which fsck checks; it is rewritten
  // from our own count (never trusted) whenever the FAT changes.
  int UpdateInfoSector() {
    // Written after every change of the FAT, even one that leaves the count where it began:
    // an earlier flush of the same operation may have stored a count on the way.
    if (type_ != FatType::Fat32) return DosOk;
    const uint16_t sector = bpb_.InfoSector;
    if (sector == 0 || sector == 0xFFFF || sector >= bpb_.ReservedSectors) return DosOk;
    const uint64_t at = uint64_t(sector) * bpb_.BytesPerSector;
    uint8_t info[512];
    if (ReadAt(at, info, sizeof info) != DosOk) return DosOk;
    if (Get32(info) != InfoLeadSignature || Get32(info + 484) != InfoStructSignature) return DosOk;
    if (free_before_ < 0) free_before_ = int64_t(FreeClusters()) - free_delta_;
    const int64_t free_now = free_before_ + free_delta_;
    uint8_t fields[8];
    Put32(fields, uint32_t(free_now));
    Put32(fields + 4, next_hint_);
    return WriteAt(at + InfoFreeCount, fields, sizeof fields);
  }

  int fd_ = -1;
  bool writable_ = false;
  int64_t free_delta_ = 0;     // clusters freed less clusters taken since the image was opened
  int64_t free_before_ = -1;   // free clusters when it was opened, counted on first need
  uint64_t size_ = 0;
  BootParameters bpb_;
  std::vector<uint8_t> boot_;
  FatType type_ = FatType::Fat12;
  uint32_t clusters_ = 0;
  uint32_t cluster_bytes_ = 0;
  std::vector<uint64_t> fat_copies_;
  std::vector<uint8_t> fat_;
  size_t dirty_lo_ = SIZE_MAX;
  size_t dirty_hi_ = 0;
  uint32_t next_hint_ = 2;
  uint64_t root_offset_ = 0;
  uint64_t data_offset_ = 0;
};

uint32_t FirstCluster(const FatImage& image, const DirEntry& e) {
  return (image.Type() == FatType::Fat32 ? uint32_t(e.ClusterHigh) << 16 : 0) | e.ClusterLow;
}
void SetFirstCluster(const FatImage& image, DirEntry& e, uint32_t c) {
  e.ClusterLow = uint16_t(c);
  e.ClusterHigh = image.Type() == FatType::Fat32 ? uint16_t(c >> 16) : e.ClusterHigh;
}
void Stamp(DirEntry& e) {
  const uint32_t now = DosTimeNow();
  e.WriteDate = uint16_t(now >> 16);
  e.WriteTime = uint16_t(now);
}

// The entries of a listing that Find First can see, each with its long name where one is
// attached (the checksum and sequence must agree, or the long name is ignored).
std::vector<FoundEntry> DecodeListing(const DirListing& listing, bool is_root) {
  std::vector<FoundEntry> found;
  std::vector<std::pair<int, std::u16string>> pieces;  // sequence number and characters
  uint8_t lfn_sum = 0;
  size_t lfn_first = 0;
  bool label_seen = false;
  for (size_t i = 0; i < listing.Used; ++i) {
    const uint8_t* b = &listing.Bytes[i * DirEntryBytes];
    if (b[0] == EntryDeleted) {
      pieces.clear();
      continue;
    }
    if ((b[11] & 0x3F) == AttrLongName) {
      if (b[0] & 0x40) {
        pieces.clear();
        lfn_sum = b[13];
        lfn_first = i;
      } else if (pieces.empty() || b[13] != lfn_sum) {
        // A piece that no first piece began, or of another name: an orphan, which must not
        // lend an earlier name's first slot to the entry after it.
        pieces.clear();
        continue;
      }
      std::u16string chars;
      for (int off : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) chars.push_back(char16_t(Get16(b + off)));
      pieces.emplace_back(b[0] & 0x1F, chars);
      continue;
    }
    FoundEntry f;
    f.Slot = i;
    f.FirstSlot = i;
    f.Entry = DecodeDirEntry(b);
    f.View.Attr = uint8_t(f.Entry.Attr & 0x3F);
    const bool label = (f.View.Attr & AttrVolumeId) != 0;
    if (label && (!is_root || label_seen)) {
      pieces.clear();
      continue;
    }
    label_seen = label_seen || label;
    std::memcpy(f.View.Raw, f.Entry.Name, 11);
    if (f.View.Raw[0] == EntryKanjiE5) f.View.Raw[0] = 0xE5;
    f.View.Short = label ? LabelFindName(std::string_view(reinterpret_cast<const char*>(f.View.Raw), 11))
                         : ShortNameFromRaw(f.Entry.Name);
    f.View.Name = f.View.Short;
    bool chain_ok = !pieces.empty() && !label && LongNameChecksum(f.Entry.Name) == lfn_sum;
    for (size_t k = 0; chain_ok && k < pieces.size(); ++k) chain_ok = pieces[k].first == int(pieces.size() - k);
    if (chain_ok) {
      std::string name;
      for (size_t k = pieces.size(); k-- > 0;) {
        for (char16_t ch : pieces[k].second) {
          if (ch == 0 || ch == 0xFFFF) break;
          AppendUtf8(name, ch < 0x20 ? char32_t('_') : char32_t(ch));
        }
      }
      if (!name.empty()) {
        f.View.Name = name;
        f.FirstSlot = lfn_first;
      }
    }
    pieces.clear();
    f.View.Time = (uint32_t(f.Entry.WriteDate) << 16) | f.Entry.WriteTime;
    f.View.Size = (f.View.Attr & (AttrDirectory | AttrVolumeId)) ? 0 : f.Entry.Size;
    found.push_back(std::move(f));
  }
  return found;
}

int MatchEntry(const std::vector<FoundEntry>& entries, std::string_view part) {
  std::vector<NameCandidate> names;
  std::vector<size_t> index;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].View.Attr & AttrVolumeId) continue;
    names.push_back({entries[i].View.Name, entries[i].View.Short});
    index.push_back(i);
  }
  const int hit = MatchPart(names, part);
  return hit < 0 ? -1 : int(index[size_t(hit)]);
}

class FatFile;

class FatVolume : public Volume {
 public:
  explicit FatVolume(std::shared_ptr<FatImage> image) : image_(std::move(image)) {}

  int Space(int64_t& total, int64_t& free) override {
    total = int64_t(image_->Clusters()) * image_->ClusterBytes();
    free = int64_t(image_->FreeClusters()) * image_->ClusterBytes();
    return DosOk;
  }

  int List(const PathParts& dir, std::vector<VolumeEntry>& entries) override {
    DirRef ref;
    int rc = ResolveDir(dir, dir.size(), ref);
    if (rc != DosOk) return rc;
    DirListing listing;
    rc = image_->ReadDir(ref, listing);
    if (rc != DosOk) return rc;
    for (FoundEntry& f : DecodeListing(listing, IsRoot(ref))) entries.push_back(std::move(f.View));
    return DosOk;
  }

  int FindLabel(std::string& raw11) override {
    DirListing listing;
    int rc = image_->ReadDir(image_->Root(), listing);
    if (rc != DosOk) return rc;
    for (const FoundEntry& f : DecodeListing(listing, true)) {
      if (f.View.Attr & AttrVolumeId) {
        raw11.assign(reinterpret_cast<const char*>(f.View.Raw), 11);
        return DosOk;
      }
    }
    return DosNoMoreFiles;
  }

  int WriteLabel(std::string_view raw11) override {
    if (!image_->Writable()) return DosWriteProtected;
    const DirRef root = image_->Root();
    DirListing listing;
    int rc = image_->ReadDir(root, listing);
    if (rc != DosOk) return rc;
    const std::vector<FoundEntry> found = DecodeListing(listing, true);
    const FoundEntry* old = nullptr;
    for (const FoundEntry& f : found)
      if (f.View.Attr & AttrVolumeId) old = &f;
    const bool remove = raw11.find_first_not_of(' ') == std::string_view::npos;
    if (remove) {
      if (old != nullptr) {
        DirEntry e = old->Entry;
        e.Name[0] = EntryDeleted;
        e.Attr = 0;
        rc = WriteEntry(listing.Offsets[old->Slot], e);
        if (rc != DosOk) return rc;
      }
      rc = image_->WriteBootLabel(NoNameLabel);
      return rc != DosOk ? rc : image_->Sync();
    }
    DirEntry e;
    size_t slot = 0;
    if (old != nullptr) {
      e = old->Entry;
      slot = old->Slot;
    } else {
      rc = TakeFreeSlots(root, listing, 1, slot);
      if (rc != DosOk) return rc;
      e.Attr = AttrVolumeId;
    }
    std::memcpy(e.Name, raw11.data(), 11);
    if (e.Name[0] == EntryDeleted) e.Name[0] = EntryKanjiE5;
    Stamp(e);
    rc = WriteEntry(listing.Offsets[slot], e);
    if (rc == DosOk) rc = image_->WriteBootLabel(raw11.substr(0, 11));
    return rc != DosOk ? rc : image_->Sync();
  }

  int Open(const PathParts& path, int access, std::unique_ptr<VolumeFile>& file) override;
  int Create(const PathParts& path, std::unique_ptr<VolumeFile>& file) override;

  int Erase(const PathParts& path) override {
    Located at;
    int rc = Locate(path, at);
    if (rc != DosOk) return rc;
    if (at.Index < 0) return DosFileNotFound;
    const FoundEntry& f = at.Entries[size_t(at.Index)];
    if (f.View.Attr & (AttrDirectory | AttrReadOnly)) return DosAccessDenied;
    if (!image_->Writable()) return DosWriteProtected;
    std::vector<uint32_t> chain;
    const uint32_t first = FirstCluster(*image_, f.Entry);
    if (first != 0 && (rc = image_->Chain(first, chain)) != DosOk) return rc;
    for (size_t s = f.FirstSlot; s <= f.Slot; ++s) {
      const uint8_t mark = EntryDeleted;
      if ((rc = image_->WriteAt(at.Listing.Offsets[s], &mark, 1)) != DosOk) return rc;
    }
    image_->FreeChain(chain);
    rc = image_->FlushFat();
    return rc != DosOk ? rc : image_->Sync();
  }

  int Replace(const PathParts& path, const void* bytes, size_t count) override {
    Located at;
    int rc = Locate(path, at);
    if (rc != DosOk) return rc;
    if (!image_->Writable()) return DosWriteProtected;
    if (count > MaxFileBytes) return DosDiskFull;
    DirEntry e;
    size_t slot = 0;
    std::vector<uint32_t> old_chain;
    if (at.Index >= 0) {
      const FoundEntry& f = at.Entries[size_t(at.Index)];
      if (f.View.Attr & (AttrDirectory | AttrReadOnly)) return DosAccessDenied;
      e = f.Entry;
      slot = f.Slot;
      const uint32_t first = FirstCluster(*image_, e);
      if (first != 0 && (rc = image_->Chain(first, old_chain)) != DosOk) return rc;
    } else {
      rc = NewEntry(at, e, slot);
      if (rc != DosOk) return rc;
    }
    // The new content goes to new clusters; the entry then points at them in one write, so the
    // old file stays whole until the moment it is replaced.
    const uint32_t cb = image_->ClusterBytes();
    std::vector<uint32_t> chain;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t done = 0; done < count; done += cb) {
      const uint32_t c = image_->Allocate(chain.empty() ? 0 : chain.back());
      if (c == 0) {
        image_->FreeChain(chain);
        return DosDiskFull;
      }
      chain.push_back(c);
      std::vector<uint8_t> block(cb, 0);
      std::memcpy(block.data(), p + done, std::min<size_t>(cb, count - done));
      if ((rc = image_->WriteAt(image_->ClusterOffset(c), block.data(), cb)) != DosOk) {
        image_->FreeChain(chain);
        return rc;
      }
    }
    if ((rc = image_->FlushFat()) != DosOk || (rc = image_->Sync()) != DosOk) return rc;
    SetFirstCluster(*image_, e, chain.empty() ? 0 : chain.front());
    e.Size = uint32_t(count);
    Stamp(e);
    if ((rc = WriteEntry(at.Listing.Offsets[slot], e)) != DosOk) return rc;
    image_->FreeChain(old_chain);
    rc = image_->FlushFat();
    return rc != DosOk ? rc : image_->Sync();
  }

  // ---- Shared with the open files --------------------------------------------------------------
  int WriteEntry(uint64_t offset, const DirEntry& e) {
    uint8_t bytes[DirEntryBytes];
    EncodeDirEntry(e, bytes);
    return image_->WriteAt(offset, bytes, sizeof bytes);
  }

 private:
  struct Located {
    DirRef Dir;
    DirListing Listing;
    std::vector<FoundEntry> Entries;
    int Index = -1;
    std::string Part;  // the last part as typed
  };

  bool IsRoot(const DirRef& ref) const {
    const DirRef root = image_->Root();
    return ref.FixedRoot == root.FixedRoot && ref.Cluster == root.Cluster;
  }

  // Follows the first `count` parts from the root, each naming a directory.
  int ResolveDir(const PathParts& parts, size_t count, DirRef& ref) {
    ref = image_->Root();
    std::vector<DirRef> trail;
    for (size_t i = 0; i < count; ++i) {
      const std::string& part = parts[i];
      if (part == ".") continue;
      if (part == "..") {
        if (trail.empty()) return DosPathNotFound;
        ref = trail.back();
        trail.pop_back();
        continue;
      }
      DirListing listing;
      int rc = image_->ReadDir(ref, listing);
      if (rc != DosOk) return rc;
      const std::vector<FoundEntry> entries = DecodeListing(listing, IsRoot(ref));
      const int hit = MatchEntry(entries, part);
      if (hit < 0 || !(entries[size_t(hit)].View.Attr & AttrDirectory)) return DosPathNotFound;
      const uint32_t cluster = FirstCluster(*image_, entries[size_t(hit)].Entry);
      // A directory that starts at cluster 0, outside the range, or where one of its parents
      // starts, is a damaged tree.
      if (!image_->InRange(cluster)) return DosPathNotFound;
      for (const DirRef& parent : trail)
        if (!parent.FixedRoot && parent.Cluster == cluster) return DosPathNotFound;
      if (!ref.FixedRoot && ref.Cluster == cluster) return DosPathNotFound;
      trail.push_back(ref);
      ref = DirRef{false, cluster};
    }
    return DosOk;
  }

  int Locate(const PathParts& path, Located& at) {
    if (path.empty()) return DosPathNotFound;
    int rc = ResolveDir(path, path.size() - 1, at.Dir);
    if (rc != DosOk) return rc;
    if ((rc = image_->ReadDir(at.Dir, at.Listing)) != DosOk) return rc;
    at.Entries = DecodeListing(at.Listing, IsRoot(at.Dir));
    at.Part = path.back();
    if (at.Part == "." || at.Part == "..") return DosAccessDenied;
    at.Index = MatchEntry(at.Entries, at.Part);
    return DosOk;
  }

  // `count` adjacent free slots: a run of deleted ones, or the end of the directory (grown
  // where it must), which then still ends after them.
  int TakeFreeSlots(const DirRef& dir, DirListing& listing, size_t count, size_t& first) {
    size_t run = 0;
    for (size_t i = 0; i < listing.Used; ++i) {
      run = listing.Bytes[i * DirEntryBytes] == EntryDeleted ? run + 1 : 0;
      if (run == count) {
        first = i + 1 - count;
        return DosOk;
      }
    }
    first = listing.Used - run;
    while (listing.Offsets.size() < first + count) {
      const int rc = image_->GrowDir(dir, listing);
      if (rc != DosOk) return rc;
    }
    const size_t after = first + count;
    if (after < listing.Offsets.size() && listing.Bytes[after * DirEntryBytes] != EntryEnd) {
      const uint8_t end = EntryEnd;
      const int rc = image_->WriteAt(listing.Offsets[after], &end, 1);
      if (rc != DosOk) return rc;
    }
    return DosOk;
  }

  // The long-name slots that keep a name its 8.3 alias loses, last piece first, so that the
  // name finds the same file again; none for a plain ASCII name the alias only upper-cases.
  static std::vector<std::array<uint8_t, DirEntryBytes>> LongNameSlots(std::string_view name, const uint8_t* raw11) {
    std::vector<std::array<uint8_t, DirEntryBytes>> slots;
    if (name.size() > 255 || EqualIgnoringCase(name, ShortNameFromRaw(raw11))) return slots;
    for (char c : name)
      if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) return slots;
    const size_t pieces = (name.size() + 12) / 13;
    for (size_t k = pieces; k >= 1; --k) {
      std::array<uint8_t, DirEntryBytes> b{};
      b[0] = uint8_t(k | (k == pieces ? 0x40 : 0));
      b[11] = AttrLongName;
      b[13] = LongNameChecksum(raw11);
      size_t i = (k - 1) * 13;
      for (int off : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
        Put16(&b[size_t(off)], i < name.size() ? uint8_t(name[i]) : i == name.size() ? 0 : 0xFFFF);
        ++i;
      }
      slots.push_back(b);
    }
    return slots;
  }

  // A new, empty file entry for the last part of a located name, with a short name of its own
  // and, where that loses the name, the long name before it.
  int NewEntry(Located& at, DirEntry& e, size_t& slot) {
    std::vector<std::string> shorts;
    for (const FoundEntry& f : at.Entries) shorts.push_back(f.View.Short);
    const std::string name = AssignShortNames({at.Part}, shorts).front();
    e = DirEntry{};
    if (name.empty() || !ShortNameToRaw(name, e.Name)) return DosAccessDenied;
    if (e.Name[0] == EntryDeleted) e.Name[0] = EntryKanjiE5;
    e.Attr = AttrArchive;
    Stamp(e);
    e.CreateDate = e.WriteDate;
    e.CreateTime = e.WriteTime;
    e.AccessDate = e.WriteDate;
    std::vector<std::array<uint8_t, DirEntryBytes>> pieces = LongNameSlots(at.Part, e.Name);
    size_t first = 0;
    int rc = TakeFreeSlots(at.Dir, at.Listing, pieces.size() + 1, first);
    if (rc == DosAccessDenied && !pieces.empty()) {
      // A full fixed root still takes the short name alone.
      pieces.clear();
      rc = TakeFreeSlots(at.Dir, at.Listing, 1, first);
    }
    if (rc != DosOk) return rc;
    for (size_t k = 0; k < pieces.size(); ++k)
      if ((rc = image_->WriteAt(at.Listing.Offsets[first + k], pieces[k].data(), DirEntryBytes)) != DosOk) return rc;
    slot = first + pieces.size();
    return WriteEntry(at.Listing.Offsets[slot], e);
  }

  friend class FatFile;
  std::shared_ptr<FatImage> image_;
};

// An open file of an image: the image stays open for as long as the file does, and every write
// lands in the image at once, FAT copies and directory entry included.
class FatFile : public VolumeFile {
 public:
  FatFile(FatVolume& volume, uint64_t entry_offset, const DirEntry& entry, std::vector<uint32_t> chain)
      : volume_(volume.image_), image_(*volume.image_), entry_offset_(entry_offset), entry_(entry),
        chain_(std::move(chain)) {}

  int Read(uint64_t offset, void* buffer, size_t bytes, size_t& done) override {
    done = 0;
    const uint64_t cb = image_.ClusterBytes();
    const uint64_t end = std::min<uint64_t>(entry_.Size, chain_.size() * cb);
    if (offset >= end) return DosOk;
    bytes = size_t(std::min<uint64_t>(bytes, end - offset));
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < bytes) {
      const uint64_t at = offset + done;
      const size_t piece = size_t(std::min<uint64_t>(bytes - done, cb - at % cb));
      const int rc = image_.ReadAt(image_.ClusterOffset(chain_[size_t(at / cb)]) + at % cb, p + done, piece);
      if (rc != DosOk) return rc;
      done += piece;
    }
    return DosOk;
  }

  int Write(uint64_t offset, const void* buffer, size_t bytes, size_t& done) override {
    done = 0;
    if (!image_.Writable()) return DosWriteProtected;
    if (offset > entry_.Size) {
      // A write beyond the end fills the gap with zeros first.
      std::vector<uint8_t> zeros(size_t(std::min<uint64_t>(offset - entry_.Size, 1 << 20)), 0);
      while (entry_.Size < offset) {
        size_t put = 0;
        const size_t n = size_t(std::min<uint64_t>(zeros.size(), offset - entry_.Size));
        const int rc = Write(entry_.Size, zeros.data(), n, put);
        if (rc != DosOk) return rc;
      }
    }
    const uint64_t cb = image_.ClusterBytes();
    uint64_t want = std::min<uint64_t>(uint64_t(offset) + bytes, MaxFileBytes);
    while (chain_.size() * cb < want) {
      const uint32_t c = image_.Allocate(chain_.empty() ? 0 : chain_.back());
      if (c == 0) break;
      if (chain_.empty()) SetFirstCluster(image_, entry_, c);
      chain_.push_back(c);
    }
    const uint64_t room = chain_.size() * cb;
    const size_t placed = offset >= room ? 0 : size_t(std::min<uint64_t>(bytes, std::min(room, want) - offset));
    int rc = image_.FlushFat();
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (rc == DosOk && done < placed) {
      const uint64_t at = offset + done;
      const size_t piece = size_t(std::min<uint64_t>(placed - done, cb - at % cb));
      rc = image_.WriteAt(image_.ClusterOffset(chain_[size_t(at / cb)]) + at % cb, p + done, piece);
      if (rc == DosOk) done += piece;
    }
    entry_.Size = uint32_t(std::max<uint64_t>(entry_.Size, offset + done));
    Stamp(entry_);
    const int entry_rc = WriteBack();
    if (rc == DosOk) rc = entry_rc;
    if (rc == DosOk) rc = image_.Sync();
    if (rc == DosOk && done < bytes) rc = DosDiskFull;
    return rc;
  }

  int64_t Length() override { return entry_.Size; }
  int Flush() override { return image_.Sync(); }

  // Empties the file: its clusters go back to the FAT.
  int Truncate() {
    if (!image_.Writable()) return DosWriteProtected;
    image_.FreeChain(chain_);
    chain_.clear();
    SetFirstCluster(image_, entry_, 0);
    entry_.Size = 0;
    Stamp(entry_);
    int rc = image_.FlushFat();
    if (rc == DosOk) rc = WriteBack();
    return rc != DosOk ? rc : image_.Sync();
  }

 private:
  int WriteBack() {
    uint8_t bytes[DirEntryBytes];
    EncodeDirEntry(entry_, bytes);
    return image_.WriteAt(entry_offset_, bytes, sizeof bytes);
  }

  std::shared_ptr<FatImage> volume_;
  FatImage& image_;
  uint64_t entry_offset_ = 0;
  DirEntry entry_;
  std::vector<uint32_t> chain_;
};

int FatVolume::Open(const PathParts& path, int access, std::unique_ptr<VolumeFile>& file) {
  Located at;
  int rc = Locate(path, at);
  if (rc != DosOk) return rc == DosAccessDenied ? DosFileNotFound : rc;
  if (at.Index < 0) return DosFileNotFound;
  const FoundEntry& f = at.Entries[size_t(at.Index)];
  if (f.View.Attr & AttrDirectory) return DosAccessDenied;
  if (access != AccessRead && (f.View.Attr & AttrReadOnly)) return DosAccessDenied;
  std::vector<uint32_t> chain;
  const uint32_t first = FirstCluster(*image_, f.Entry);
  if (first != 0 && (rc = image_->Chain(first, chain)) != DosOk) return rc;
  file = std::make_unique<FatFile>(*this, at.Listing.Offsets[f.Slot], f.Entry, std::move(chain));
  return DosOk;
}

int FatVolume::Create(const PathParts& path, std::unique_ptr<VolumeFile>& file) {
  Located at;
  int rc = Locate(path, at);
  if (rc != DosOk) return rc;
  if (!image_->Writable()) return DosWriteProtected;
  if (at.Index >= 0) {
    const FoundEntry& f = at.Entries[size_t(at.Index)];
    if (f.View.Attr & (AttrDirectory | AttrReadOnly)) return DosAccessDenied;
    std::vector<uint32_t> chain;
    const uint32_t first = FirstCluster(*image_, f.Entry);
    if (first != 0 && (rc = image_->Chain(first, chain)) != DosOk) return rc;
    auto opened = std::make_unique<FatFile>(*this, at.Listing.Offsets[f.Slot], f.Entry, std::move(chain));
    if ((rc = opened->Truncate()) != DosOk) return rc;
    file = std::move(opened);
    return DosOk;
  }
  DirEntry e;
  size_t slot = 0;
  if ((rc = NewEntry(at, e, slot)) != DosOk) return rc;
  if ((rc = image_->FlushFat()) != DosOk || (rc = image_->Sync()) != DosOk) return rc;
  file = std::make_unique<FatFile>(*this, at.Listing.Offsets[slot], e, std::vector<uint32_t>{});
  return DosOk;
}

}  // namespace

int OpenFatVolume(const std::string& image_path, std::unique_ptr<Volume>& volume) {
  std::shared_ptr<FatImage> image;
  const int rc = FatImage::Open(image_path, image);
  if (rc != DosOk) return rc;
  volume = std::make_unique<FatVolume>(std::move(image));
  return DosOk;
}

}  // namespace lablet
