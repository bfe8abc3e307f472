// Disk images for the fuzz targets: files in memory (memfd), which a drive maps by their
// /proc/self/fd path, and a builder of FAT12/16/32 volumes of any geometry, written sparsely so
// that a FAT32 volume of 65,525 clusters costs only the sectors that hold something.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace lablet::fuzzing {

// A file that lives in memory only; it is gone when the process ends, however it ends.
class MemoryImage {
 public:
  explicit MemoryImage(const char* name) {
    fd_ = memfd_create(name, MFD_CLOEXEC);
    if (fd_ < 0) abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  MemoryImage(const MemoryImage&) = delete;
  MemoryImage& operator=(const MemoryImage&) = delete;

  const std::string& Path() const { return path_; }

  // Every byte zero, and no memory taken until a byte is written.
  void Reset(uint64_t size) {
    if (ftruncate(fd_, 0) != 0 || ftruncate(fd_, off_t(size)) != 0) abort();
  }
  void Write(uint64_t offset, const void* bytes, size_t count) {
    if (count > 0 && pwrite(fd_, bytes, count, off_t(offset)) != ssize_t(count)) abort();
  }
  std::vector<uint8_t> Read(uint64_t offset, size_t count) const {
    std::vector<uint8_t> bytes(count);
    const ssize_t n = count > 0 ? pread(fd_, bytes.data(), count, off_t(offset)) : 0;
    bytes.resize(n > 0 ? size_t(n) : 0);
    return bytes;
  }
  uint64_t Size() const {
    const off_t end = lseek(fd_, 0, SEEK_END);
    return end < 0 ? 0 : uint64_t(end);
  }

 private:
  int fd_ = -1;
  std::string path_;
};

inline void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
inline void Put32(uint8_t* p, uint32_t v) { Put16(p, v), Put16(p + 2, v >> 16); }

// The geometry of a FAT volume. Set the fields above the line; Lay() derives the rest, so that
// the volume has exactly `Clusters` clusters (which decide its FAT type).
struct FatShape {
  uint16_t BytesPerSector = 512;
  uint8_t SectorsPerCluster = 1;
  uint16_t ReservedSectors = 1;
  uint8_t FatCount = 2;
  uint16_t RootEntries = 224;  // forced to 0 on FAT32
  uint32_t Clusters = 2847;
  uint8_t Media = 0xF0;
  bool ExtendedSignature = true;
  uint16_t ExtFlags = 0;        // FAT32: bit 7 set = only FAT number (bits 0..3) is in use
  uint16_t InfoSector = 1;      // FAT32; 0 = none
  uint16_t BackupSector = 6;    // FAT32; 0 = none
  uint32_t RootCluster = 2;     // FAT32
  char Label[12] = "NO NAME    ";
  // ---- derived ----
  int Bits = 12;
  uint32_t FatSectors = 0;
  uint32_t TotalSectors = 0;

  uint32_t ClusterBytes() const { return uint32_t(BytesPerSector) * SectorsPerCluster; }
  uint64_t FatOffset(unsigned copy) const {
    return (uint64_t(ReservedSectors) + uint64_t(copy) * FatSectors) * BytesPerSector;
  }
  uint64_t RootOffset() const { return FatOffset(FatCount); }
  uint64_t DataOffset() const { return RootOffset() + uint64_t(RootEntries) * 32; }
  uint64_t ClusterOffset(uint32_t c) const { return DataOffset() + uint64_t(c - 2) * ClusterBytes(); }
  uint64_t ImageBytes() const { return uint64_t(TotalSectors) * BytesPerSector; }
  uint32_t EndMark() const { return Bits == 12 ? 0xFFF : Bits == 16 ? 0xFFFF : 0x0FFFFFFF; }

  void Lay() {
    Bits = Clusters < 4085 ? 12 : Clusters < 65525 ? 16 : 32;
    if (Bits == 32) {
      RootEntries = 0;
      ReservedSectors = std::max<uint16_t>(ReservedSectors, uint16_t(std::max(InfoSector, BackupSector) + 1));
    } else {
      // The fixed root fills whole sectors.
      const uint32_t per_sector = BytesPerSector / 32;
      RootEntries = uint16_t(std::max<uint32_t>(per_sector, (RootEntries + per_sector - 1) / per_sector * per_sector));
    }
    const uint64_t fat_bytes = Bits == 12 ? (uint64_t(Clusters + 2) * 3 + 1) / 2 : uint64_t(Clusters + 2) * (Bits / 8);
    FatSectors = uint32_t((fat_bytes + BytesPerSector - 1) / BytesPerSector);
    const uint64_t data_start = uint64_t(ReservedSectors) + uint64_t(FatCount) * FatSectors +
                                uint64_t(RootEntries) * 32 / BytesPerSector;
    TotalSectors = uint32_t(data_start + uint64_t(Clusters) * SectorsPerCluster);
  }
};

// Writes a FAT entry into the copies of `copies` (bit n = copy n; all by default).
inline void SetFat(const FatShape& s, MemoryImage& image, uint32_t cluster, uint32_t value, unsigned copies = ~0u) {
  for (unsigned copy = 0; copy < s.FatCount && copy < 32; ++copy) {
    if (!(copies >> copy & 1)) continue;
    const uint64_t base = s.FatOffset(copy);
    if (s.Bits == 12) {
      const uint64_t at = base + cluster + cluster / 2;
      std::vector<uint8_t> two = image.Read(at, 2);
      two.resize(2, 0);
      if (cluster & 1) {
        two[0] = uint8_t((two[0] & 0x0F) | (value << 4 & 0xF0));
        two[1] = uint8_t(value >> 4);
      } else {
        two[0] = uint8_t(value);
        two[1] = uint8_t((two[1] & 0xF0) | (value >> 8 & 0x0F));
      }
      image.Write(at, two.data(), 2);
    } else if (s.Bits == 16) {
      uint8_t b[2];
      Put16(b, value);
      image.Write(base + uint64_t(cluster) * 2, b, 2);
    } else {
      uint8_t b[4];
      Put32(b, value);
      image.Write(base + uint64_t(cluster) * 4, b, 4);
    }
  }
}

// An empty volume of the shape, as a formatter leaves it: boot sector (and its FAT32 backup and
// info sector), the two reserved FAT entries, an empty root.
inline void Format(FatShape& s, MemoryImage& image) {
  s.Lay();
  image.Reset(s.ImageBytes());
  std::vector<uint8_t> boot(s.BytesPerSector, 0);
  uint8_t* b = boot.data();
  b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
  std::memcpy(b + 3, "MSWIN4.1", 8);
  Put16(b + 0x0B, s.BytesPerSector);
  b[0x0D] = s.SectorsPerCluster;
  Put16(b + 0x0E, s.ReservedSectors);
  b[0x10] = s.FatCount;
  Put16(b + 0x11, s.RootEntries);
  if (s.TotalSectors < 0x10000 && s.Bits != 32)
    Put16(b + 0x13, s.TotalSectors);
  else
    Put32(b + 0x20, s.TotalSectors);
  b[0x15] = s.Media;
  Put16(b + 0x18, 18), Put16(b + 0x1A, 2);
  size_t ext = 0x24;
  if (s.Bits == 32) {
    Put32(b + 0x24, s.FatSectors);
    Put16(b + 0x28, s.ExtFlags);
    Put32(b + 0x2C, s.RootCluster);
    Put16(b + 0x30, s.InfoSector);
    Put16(b + 0x32, s.BackupSector);
    ext = 0x40;
  } else {
    Put16(b + 0x16, uint16_t(s.FatSectors));
  }
  if (s.ExtendedSignature) {
    b[ext] = 0x80;
    b[ext + 2] = 0x29;
    Put32(b + ext + 3, 0x1234ABCD);
    std::memcpy(b + ext + 7, s.Label, 11);
    std::memcpy(b + ext + 18, s.Bits == 12 ? "FAT12   " : s.Bits == 16 ? "FAT16   " : "FAT32   ", 8);
  }
  b[510] = 0x55, b[511] = 0xAA;
  image.Write(0, b, boot.size());
  if (s.Bits == 32) {
    if (s.BackupSector != 0) image.Write(uint64_t(s.BackupSector) * s.BytesPerSector, b, boot.size());
    if (s.InfoSector != 0) {
      std::vector<uint8_t> info(s.BytesPerSector, 0);
      Put32(&info[0], 0x41615252);
      Put32(&info[484], 0x61417272);
      Put32(&info[488], s.Clusters - 1);  // all free but the root's cluster
      Put32(&info[492], 3);
      info[510] = 0x55, info[511] = 0xAA;
      image.Write(uint64_t(s.InfoSector) * s.BytesPerSector, info.data(), info.size());
    }
  }
  SetFat(s, image, 0, s.EndMark() & (0xFFFFFF00u | s.Media));
  SetFat(s, image, 1, s.EndMark());
  if (s.Bits == 32) SetFat(s, image, s.RootCluster, s.EndMark());
}

// A 32-byte directory entry.
inline std::vector<uint8_t> Entry(const char* name11, uint8_t attr, uint32_t cluster, uint32_t size) {
  std::vector<uint8_t> e(32, 0);
  std::memcpy(e.data(), name11, 11);
  e[11] = attr;
  Put16(&e[20], cluster >> 16);
  Put16(&e[22], 0x6000);  // 12:00
  Put16(&e[24], 0x2821);  // 2000-01-01
  Put16(&e[26], cluster);
  Put32(&e[28], size);
  return e;
}

}  // namespace lablet::fuzzing
