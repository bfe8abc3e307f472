// The FAT in memory: reading and setting links on FAT12, FAT16 and FAT32, following a chain with
// every link bounded, allocating and freeing clusters, and writing what changed back into every
// copy, with the FAT32 info sector's free count kept true.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/dos/dos.hpp"
#include "platform/dos/fat_image.hpp"

namespace lablet::fat {

uint32_t FatImage::Get(uint32_t cluster) const {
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

void FatImage::Set(uint32_t cluster, uint32_t value) {
  if (cluster < 2 || cluster >= clusters_ + 2) return;
  Note(cluster, 0);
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

int FatImage::FlushFat() {
  if (dirty_lo_ >= dirty_hi_) return DosOk;
  for (uint64_t copy : fat_copies_) {
    const int rc = WriteAt(copy + dirty_lo_, &fat_[dirty_lo_], dirty_hi_ - dirty_lo_);
    if (rc != DosOk) return rc;
  }
  dirty_lo_ = SIZE_MAX, dirty_hi_ = 0;
  return UpdateInfoSector();
}

namespace {

int ChainFault(std::string cause) {
  NoteFailure(DosGeneralFailure, std::move(cause));
  return DosGeneralFailure;
}

}  // namespace

// A loop is caught by Brent's method, which needs no memory of the clusters seen: the cluster
// met at each power of two is kept and every later link compared with it. Once caught, the
// chain is cut just before the first cluster that comes round again, so that what is left is
// every cluster of the chain once, in order, as fsck.fat and mtools follow it.
int FatImage::Chain(uint32_t first, std::vector<uint32_t>& chain) const {
  chain.clear();
  if (!InRange(first)) return ChainFault("its first cluster is off the disk");
  uint32_t c = first;
  uint32_t kept = first;
  size_t power = 1, since_kept = 1;
  while (true) {
    chain.push_back(c);
    const uint32_t next = Get(c);
    if (IsEnd(next)) return DosOk;
    if (next == 0) return ChainFault("its chain runs into a free cluster");
    if (next == BadMark()) return ChainFault("its chain runs into a bad cluster");
    if (!InRange(next)) return ChainFault("its chain runs off the disk");
    if (next == kept) {
      // The loop is since_kept links long; its first cluster is the first one that the link
      // since_kept further on comes back to.
      const size_t length = since_kept;
      chain.push_back(next);
      size_t start = 0;
      while (chain[start] != chain[start + length]) ++start;
      chain.resize(start + length);
      return ChainFault("loop in its cluster chain");
    }
    if (since_kept == power) {
      kept = next;
      power *= 2;
      since_kept = 0;
    }
    ++since_kept;
    c = next;
  }
}

// Counted once an image is opened (a command asks for the size and the free bytes more than once)
// and then kept in step with every link set since.
uint32_t FatImage::FreeClusters() const {
  if (counted_free_ < 0) {
    uint32_t free = 0;
    const uint32_t end = clusters_ + 2;
    // A FAT is mostly free on most disks: a block of zero bytes is taken as a whole, so that
    // only the blocks holding links are looked at entry by entry.
    static const uint8_t zeros[4096] = {};
    const size_t width = type_ == FatType::Fat16 ? 2 : 4;
    const size_t per_block = sizeof zeros / width;
    uint32_t c = 2;
    if (type_ != FatType::Fat12) {
      for (; end - c >= per_block; c += uint32_t(per_block)) {
        const uint8_t* block = &fat_[size_t(c) * width];
        if (std::memcmp(block, zeros, sizeof zeros) == 0) {
          free += uint32_t(per_block);
          continue;
        }
        for (size_t i = 0; i < per_block; ++i)
          free += (width == 2 ? Get16(block + i * 2) : Get32(block + i * 4) & 0x0FFFFFFF) == 0;
      }
    }
    for (; c < end; ++c) free += Get(c) == 0;
    counted_free_ = free;
    counted_at_delta_ = free_delta_;
  }
  return uint32_t(counted_free_ + (free_delta_ - counted_at_delta_));
}

uint32_t FatImage::Allocate(uint32_t after) {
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

void FatImage::FreeChain(const std::vector<uint32_t>& chain) {
  for (uint32_t c : chain) Set(c, 0);
}

int FatImage::UpdateInfoSector() {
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

}  // namespace lablet::fat
