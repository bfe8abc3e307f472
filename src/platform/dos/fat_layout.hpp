// The on-disk records of a FAT12/16/32 volume: the boot sector with its BIOS parameter block and
// the 32-byte directory entry. They are decoded and encoded field by field, little-endian, from
// byte buffers (a directory entry copied whole where the host's order is the disk's); nothing
// here is ever cast onto a buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lablet::fat {

inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// ---- Boot sector ------------------------------------------------------------------------------
// Byte offsets of the fields we use; the common BPB first, then the two extended layouts.
constexpr size_t BootBytesPerSector = 0x0B;     // u16: 512, 1024, 2048 or 4096
constexpr size_t BootSectorsPerCluster = 0x0D;  // u8: a power of two
constexpr size_t BootReservedSectors = 0x0E;    // u16: sectors before the first FAT, at least 1
constexpr size_t BootFatCount = 0x10;           // u8: copies of the FAT
constexpr size_t BootRootEntries = 0x11;        // u16: fixed root slots (0 on FAT32)
constexpr size_t BootTotalSectors16 = 0x13;     // u16: 0 when the 32-bit count is used
constexpr size_t BootFatSectors16 = 0x16;       // u16: 0 on FAT32
constexpr size_t BootTotalSectors32 = 0x20;     // u32
constexpr size_t BootFatSectors32 = 0x24;       // u32, FAT32 only
constexpr size_t BootExtFlags32 = 0x28;         // u16, FAT32: bit 7 set = only one FAT is active
constexpr size_t BootRootCluster32 = 0x2C;      // u32, FAT32: first cluster of the root
constexpr size_t BootInfoSector32 = 0x30;       // u16, FAT32: sector of the info sector
constexpr size_t BootBackupSector32 = 0x32;     // u16, FAT32: sector of the backup boot sector

// The FAT32 info sector: two signatures around a free-cluster count and a next-free hint.
constexpr uint32_t InfoLeadSignature = 0x41615252;    // u32 at 0
constexpr uint32_t InfoStructSignature = 0x61417272;  // u32 at 484
constexpr size_t InfoFreeCount = 488;                 // u32, FFFFFFFFh when unknown
constexpr size_t InfoNextFree = 492;                  // u32, a hint only
static_assert(InfoFreeCount + 4 == InfoNextFree);

// The extended boot record: signature 29h, serial, label, type. Where it starts depends on the
// FAT type; the label is valid only when the signature is there.
struct ExtendedBootOffsets {
  size_t Signature;  // u8: 29h when the next three fields are present
  size_t Serial;     // u32
  size_t Label;      // 11 bytes, blank padded; "NO NAME    " when there is none
  size_t Type;       // 8 bytes, "FAT12   " and so on
};
constexpr ExtendedBootOffsets ExtendedBoot16{0x26, 0x27, 0x2B, 0x36};
constexpr ExtendedBootOffsets ExtendedBoot32{0x42, 0x43, 0x47, 0x52};
static_assert(ExtendedBoot16.Serial + 4 == ExtendedBoot16.Label);
static_assert(ExtendedBoot16.Label + 11 == ExtendedBoot16.Type);
static_assert(ExtendedBoot32.Serial + 4 == ExtendedBoot32.Label);
static_assert(ExtendedBoot32.Label + 11 == ExtendedBoot32.Type);
constexpr uint8_t ExtendedSignature = 0x29;
constexpr uint8_t ExtendedSignatureSerialOnly = 0x28;  // the serial, without label and type
constexpr size_t BootSectorMinBytes = 512;

// The decoded BIOS parameter block, before any check.
struct BootParameters {
  uint16_t BytesPerSector = 0;
  uint8_t SectorsPerCluster = 0;
  uint16_t ReservedSectors = 0;
  uint8_t FatCount = 0;
  uint16_t RootEntries = 0;
  uint32_t TotalSectors = 0;  // the 16-bit count, or the 32-bit one when that is 0
  uint32_t FatSectors = 0;    // the 16-bit size, or the FAT32 one when that is 0
  uint16_t ExtFlags = 0;
  uint32_t RootCluster = 0;
  uint16_t InfoSector = 0;
  uint16_t BackupSector = 0;
};

inline BootParameters DecodeBootSector(const uint8_t* b) {
  BootParameters p;
  p.BytesPerSector = Get16(b + BootBytesPerSector);
  p.SectorsPerCluster = b[BootSectorsPerCluster];
  p.ReservedSectors = Get16(b + BootReservedSectors);
  p.FatCount = b[BootFatCount];
  p.RootEntries = Get16(b + BootRootEntries);
  const uint16_t total16 = Get16(b + BootTotalSectors16);
  p.TotalSectors = total16 != 0 ? total16 : Get32(b + BootTotalSectors32);
  const uint16_t fat16 = Get16(b + BootFatSectors16);
  const bool wide = fat16 == 0;
  p.FatSectors = wide ? Get32(b + BootFatSectors32) : fat16;
  if (wide) {
    p.ExtFlags = Get16(b + BootExtFlags32);
    p.RootCluster = Get32(b + BootRootCluster32);
    p.InfoSector = Get16(b + BootInfoSector32);
    p.BackupSector = Get16(b + BootBackupSector32);
  }
  return p;
}

// ---- Directory entry --------------------------------------------------------------------------
struct DirEntry {
  uint8_t Name[11] = {};        // 8 + 3, blank padded; first byte 00h end, E5h deleted, 05h = E5h
  uint8_t Attr = 0;             // DOS attribute bits; 0Fh in the low six bits marks a long name
  uint8_t CaseFlags = 0;        // lower-case hints of Windows NT; kept as found
  uint8_t CreateTenths = 0;
  uint16_t CreateTime = 0;
  uint16_t CreateDate = 0;
  uint16_t AccessDate = 0;
  uint16_t ClusterHigh = 0;     // FAT32 only: high 16 bits of the first cluster
  uint16_t WriteTime = 0;       // DOS packed time of the last write
  uint16_t WriteDate = 0;       // DOS packed date of the last write
  uint16_t ClusterLow = 0;
  uint32_t Size = 0;            // bytes; 0 for a directory or a label
};
constexpr size_t DirEntryBytes = 32;
static_assert(sizeof(DirEntry) == DirEntryBytes, "a directory entry is 32 bytes");

constexpr uint8_t EntryEnd = 0x00;
constexpr uint8_t EntryDeleted = 0xE5;
constexpr uint8_t EntryKanjiE5 = 0x05;
constexpr uint8_t AttrLongName = 0x0F;

// On a little-endian host the record's fields lie exactly as the entry's bytes do, so the entry is
// copied whole: a field-by-field build made on the stack would be read back before its last
// small stores had landed.
static_assert(offsetof(DirEntry, Attr) == 11 && offsetof(DirEntry, CreateTime) == 14 &&
                  offsetof(DirEntry, ClusterHigh) == 20 && offsetof(DirEntry, WriteTime) == 22 &&
                  offsetof(DirEntry, ClusterLow) == 26 && offsetof(DirEntry, Size) == 28,
              "a directory entry's fields lie at their offsets on the disk");

inline DirEntry DecodeDirEntry(const uint8_t* b) {
  DirEntry e;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&e, b, DirEntryBytes);
    return e;
  }
  for (int i = 0; i < 11; ++i) e.Name[i] = b[i];
  e.Attr = b[11];
  e.CaseFlags = b[12];
  e.CreateTenths = b[13];
  e.CreateTime = Get16(b + 14);
  e.CreateDate = Get16(b + 16);
  e.AccessDate = Get16(b + 18);
  e.ClusterHigh = Get16(b + 20);
  e.WriteTime = Get16(b + 22);
  e.WriteDate = Get16(b + 24);
  e.ClusterLow = Get16(b + 26);
  e.Size = Get32(b + 28);
  return e;
}

inline void EncodeDirEntry(const DirEntry& e, uint8_t* b) {
  for (int i = 0; i < 11; ++i) b[i] = e.Name[i];
  b[11] = e.Attr;
  b[12] = e.CaseFlags;
  b[13] = e.CreateTenths;
  Put16(b + 14, e.CreateTime);
  Put16(b + 16, e.CreateDate);
  Put16(b + 18, e.AccessDate);
  Put16(b + 20, e.ClusterHigh);
  Put16(b + 22, e.WriteTime);
  Put16(b + 24, e.WriteDate);
  Put16(b + 26, e.ClusterLow);
  Put32(b + 28, e.Size);
}

}  // namespace lablet::fat
