// Directories of an image: reading the slots of the fixed root or of a cluster chain (capped),
// growing a chained directory, and decoding slots into the entries Find First sees, long names
// included.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/dos/dos.hpp"
#include "platform/dos/dos_names.hpp"
#include "platform/dos/fat_image.hpp"
#include "platform/text/cp437.hpp"

namespace lablet::fat {

uint8_t LongNameChecksum(const uint8_t* name) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

int FatImage::ReadDir(const DirRef& dir, DirListing& listing) {
  listing = DirListing{};
  int fault = DosOk;
  if (dir.FixedRoot) {
    listing.Offsets.resize(bpb_.RootEntries);
    for (size_t i = 0; i < listing.Offsets.size(); ++i) listing.Offsets[i] = root_offset_ + i * DirEntryBytes;
    listing.Bytes.resize(listing.Offsets.size() * DirEntryBytes);
    const int rc = ReadAt(root_offset_, listing.Bytes.data(), listing.Bytes.size());
    if (rc != DosOk) return rc;
  } else {
    // A chain with a fault still gives the clusters before it, as fsck.fat and mtools read them.
    fault = Chain(dir.Cluster, listing.Chain);
    listing.ChainBroken = fault != DosOk;
    const size_t per_cluster = cluster_bytes_ / DirEntryBytes;
    const size_t keep = std::min(listing.Chain.size(), (MaxDirSlots + per_cluster - 1) / per_cluster);
    listing.Chain.resize(keep);
    listing.Bytes.resize(keep * cluster_bytes_);
    listing.Offsets.reserve(keep * per_cluster);
    // Clusters that lie one after another are read in one go; a run whose read fails is read
    // again cluster by cluster, so that what comes before the fault is kept.
    auto add_offsets = [&](size_t k) {
      for (size_t i = 0; i < per_cluster; ++i)
        listing.Offsets.push_back(ClusterOffset(listing.Chain[k]) + i * DirEntryBytes);
    };
    for (size_t k = 0; k < keep;) {
      size_t run = 1;
      while (k + run < keep && listing.Chain[k + run] == listing.Chain[k + run - 1] + 1) ++run;
      // A run that would reach past the image is read cluster by cluster, which tells where.
      if (ClusterOffset(listing.Chain[k]) + run * cluster_bytes_ > source_->Size()) run = 1;
      if (run > 1 &&
          ReadAt(ClusterOffset(listing.Chain[k]), &listing.Bytes[k * cluster_bytes_], run * cluster_bytes_) == DosOk) {
        for (size_t j = k; j < k + run; ++j) add_offsets(j);
        k += run;
        continue;
      }
      bool failed = false;
      for (size_t j = k; j < k + run; ++j) {
        const int rc = ReadAt(ClusterOffset(listing.Chain[j]), &listing.Bytes[j * cluster_bytes_], cluster_bytes_);
        if (rc != DosOk) {
          listing.Chain.resize(j);
          listing.Bytes.resize(j * cluster_bytes_);
          listing.ChainBroken = false;
          fault = rc;
          failed = true;
          break;
        }
        add_offsets(j);
      }
      if (failed) break;
      k += run;
    }
  }
  listing.Used = listing.Offsets.size();
  for (size_t i = 0; i < listing.Offsets.size(); ++i) {
    if (listing.Bytes[i * DirEntryBytes] == EntryEnd) {
      listing.Used = i;
      break;
    }
  }
  return fault;
}

int FatImage::GrowDir(const DirRef& dir, DirListing& listing) {
  if (dir.FixedRoot) {
    NoteFailure(DosAccessDenied, "no free slot in the root directory");
    return DosAccessDenied;
  }
  if (listing.Chain.empty() || listing.Offsets.size() + cluster_bytes_ / DirEntryBytes > MaxDirSlots) {
    NoteFailure(DosAccessDenied, "the directory is full");
    return DosAccessDenied;
  }
  const uint32_t c = Allocate(listing.Chain.back());
  if (c == 0) return DosDiskFull;
  static const uint8_t zeros[MaxClusterBytes] = {};
  int rc = WriteAt(ClusterOffset(c), zeros, cluster_bytes_);
  if (rc == DosOk) rc = FlushFat();
  if (rc != DosOk) return rc;
  listing.Chain.push_back(c);
  for (size_t i = 0; i < cluster_bytes_ / DirEntryBytes; ++i) listing.Offsets.push_back(ClusterOffset(c) + i * DirEntryBytes);
  listing.Bytes.resize(listing.Bytes.size() + cluster_bytes_, 0);
  return DosOk;
}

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
  found.reserve(listing.Used);
  bool label_seen = false;
  DecodeSlots(listing, is_root, 0, listing.Used, label_seen, found);
  return found;
}

void DecodeSlots(const DirListing& listing, bool is_root, size_t from, size_t to, bool& label_seen,
                 std::vector<FoundEntry>& found) {
  // The long-name slots just before the slot at hand, [lfn_first, lfn_first + pieces): a piece
  // that does not follow on from them leaves none.
  size_t pieces = 0;
  uint8_t lfn_sum = 0;
  size_t lfn_first = 0;
  for (size_t i = from; i < to; ++i) {
    const uint8_t* b = &listing.Bytes[i * DirEntryBytes];
    if (b[0] == EntryDeleted) {
      pieces = 0;
      continue;
    }
    if ((b[11] & 0x3F) == AttrLongName) {
      if (b[0] & 0x40) {
        pieces = 0;
        lfn_sum = b[13];
        lfn_first = i;
      } else if (pieces == 0 || b[13] != lfn_sum) {
        // A piece that no first piece began, or of another name: an orphan, which must not
        // lend an earlier name's first slot to the entry after it.
        pieces = 0;
        continue;
      }
      ++pieces;
      continue;
    }
    FoundEntry f;
    f.Slot = i;
    f.FirstSlot = i;
    f.Entry = DecodeDirEntry(b);
    f.View.Attr = uint8_t(f.Entry.Attr & 0x3F);
    const bool label = (f.View.Attr & AttrVolumeId) != 0;
    if (label && (!is_root || label_seen)) {
      pieces = 0;
      continue;
    }
    label_seen = label_seen || label;
    std::memcpy(f.View.Raw, f.Entry.Name, 11);
    if (f.View.Raw[0] == EntryKanjiE5) f.View.Raw[0] = 0xE5;
    f.View.Short = label ? LabelFindName(std::string_view(reinterpret_cast<const char*>(f.View.Raw), 11))
                         : ShortNameFromRaw(f.Entry.Name);
    f.View.Name = f.View.Short;
    auto piece = [&](size_t k) { return &listing.Bytes[(lfn_first + k) * DirEntryBytes]; };
    bool chain_ok = pieces > 0 && !label && LongNameChecksum(f.Entry.Name) == lfn_sum;
    for (size_t k = 0; chain_ok && k < pieces; ++k) chain_ok = size_t(piece(k)[0] & 0x1F) == pieces - k;
    if (chain_ok) {
      std::string name;
      for (size_t k = pieces; k-- > 0;) {
        for (int off : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
          const char16_t ch = char16_t(Get16(piece(k) + off));
          if (ch == 0 || ch == 0xFFFF) break;
          AppendUtf8(name, ch < 0x20 ? char32_t('_') : char32_t(ch));
        }
      }
      if (!name.empty()) {
        f.View.Name = name;
        f.FirstSlot = lfn_first;
      }
    }
    pieces = 0;
    f.View.Time = (uint32_t(f.Entry.WriteDate) << 16) | f.Entry.WriteTime;
    f.View.Size = (f.View.Attr & (AttrDirectory | AttrVolumeId)) ? 0 : f.Entry.Size;
    found.push_back(std::move(f));
  }
}

int MatchEntry(const std::vector<FoundEntry>& entries, std::string_view part) {
  // MatchPart's order (exactly, then without regard to case, then by the 8.3 name) over the
  // entries but the label, without copying out their names.
  auto first = [&](auto&& same) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (!(entries[i].View.Attr & AttrVolumeId) && same(entries[i].View)) return int(i);
    return -1;
  };
  int hit = first([&](const VolumeEntry& v) { return v.Name == part; });
  if (hit < 0) hit = first([&](const VolumeEntry& v) { return EqualIgnoringCase(v.Name, part); });
  if (hit < 0) hit = first([&](const VolumeEntry& v) { return EqualIgnoringCase(v.Short, part); });
  return hit;
}

}  // namespace lablet::fat
