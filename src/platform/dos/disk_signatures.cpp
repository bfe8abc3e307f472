// Signatures of the file systems a disk image may hold instead of FAT, each at its documented
// place, and the table of IBM floppy formats that DOS 1 knew by their media byte.
#include "platform/dos/disk_signatures.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "platform/dos/dos.hpp"

namespace lablet {
namespace {

using fat::Get16;
using fat::Get32;

constexpr size_t ProbeBytes = 0x10100;  // far enough for btrfs's superblock at 64 KiB

bool Has(std::span<const uint8_t> head, size_t at, const char* magic, size_t length) {
  return at + length <= head.size() && std::memcmp(&head[at], magic, length) == 0;
}

// ext2, ext3 and ext4 share the superblock at 1024 bytes; the features tell them apart.
std::optional<DiskKind> ExtKind(std::span<const uint8_t> head) {
  constexpr size_t Super = 1024;
  if (head.size() < Super + 104 || Get16(&head[Super + 56]) != 0xEF53) return std::nullopt;
  const uint32_t compat = Get32(&head[Super + 92]), incompat = Get32(&head[Super + 96]);
  constexpr uint32_t HasJournal = 0x4, Extents = 0x40, Bit64 = 0x80, FlexBg = 0x200;
  if (incompat & (Extents | Bit64 | FlexBg)) return DiskKind{"ext4", "an ext4 file system"};
  if (compat & HasJournal) return DiskKind{"ext3", "an ext3 file system"};
  return DiskKind{"ext2", "an ext2 file system"};
}

struct OldFloppy {
  uint8_t Media;
  uint32_t Sectors;
  uint8_t SectorsPerCluster;
  uint16_t RootEntries;
  uint16_t FatSectors;
};

// 512-byte sectors, one reserved sector, two FATs.
constexpr OldFloppy OldFloppies[] = {
    {0xFE, 320, 1, 64, 1},    // 160K: 40 tracks, 8 sectors, one side
    {0xFC, 360, 1, 64, 2},    // 180K: 40 tracks, 9 sectors, one side
    {0xFF, 640, 2, 112, 1},   // 320K: 40 tracks, 8 sectors, two sides
    {0xFD, 720, 2, 112, 2},   // 360K: 40 tracks, 9 sectors, two sides
    {0xF9, 1440, 2, 112, 3},  // 720K: 80 tracks, 9 sectors
    {0xF9, 2400, 1, 224, 7},  // 1.2M: 80 tracks, 15 sectors
};
// 1.44M and 2.88M disks (media byte F0h) always carry a parameter block: one that does not
// parse is damaged, and is not guessed at.

}  // namespace

std::optional<DiskKind> IdentifyDisk(ByteSource& disk) {
  // Not zeroed first: every byte of it is read.
  const size_t probe = size_t(std::min<uint64_t>(disk.Size(), ProbeBytes));
  const std::unique_ptr<uint8_t[]> bytes(new uint8_t[probe]);
  const std::span<const uint8_t> head(bytes.get(), probe);
  if (head.empty() || disk.Read(0, bytes.get(), probe) != DosOk) return std::nullopt;
  if (auto ext = ExtKind(head)) return ext;
  if (Has(head, 32769, "CD001", 5)) return DiskKind{"ISO 9660", "an ISO 9660 image without a FAT partition"};
  if (Has(head, 3, "NTFS    ", 8)) return DiskKind{"NTFS", "an NTFS file system"};
  if (Has(head, 3, "EXFAT   ", 8)) return DiskKind{"exFAT", "an exFAT file system"};
  if (Has(head, 0, "XFSB", 4)) return DiskKind{"XFS", "an XFS file system"};
  if (Has(head, 0x10040, "_BHRfS_M", 8)) return DiskKind{"btrfs", "a btrfs file system"};
  if (Has(head, 0, "hsqs", 4)) return DiskKind{"squashfs", "a squashfs file system"};
  if (Has(head, 1024, "H+", 2) || Has(head, 1024, "HX", 2)) return DiskKind{"HFS+", "an HFS+ file system"};
  if (Has(head, 0, "LUKS\xBA\xBE", 6)) return DiskKind{"LUKS", "a LUKS encrypted volume"};
  if (Has(head, 512, "LABELONE", 8)) return DiskKind{"LVM", "an LVM physical volume"};
  if (Has(head, 4086, "SWAPSPACE2", 10) || Has(head, 4086, "SWAP-SPACE", 10))
    return DiskKind{"swap", "a Linux swap area"};
  return std::nullopt;
}

std::optional<fat::BootParameters> MediaByteGeometry(ByteSource& disk) {
  uint8_t fat[3];
  if (disk.Size() < 1024 || disk.Read(512, fat, sizeof fat) != DosOk) return std::nullopt;
  if (fat[1] != 0xFF || fat[2] != 0xFF) return std::nullopt;
  for (const OldFloppy& f : OldFloppies) {
    if (f.Media != fat[0] || disk.Size() != uint64_t(f.Sectors) * 512) continue;
    fat::BootParameters p;
    p.BytesPerSector = 512;
    p.SectorsPerCluster = f.SectorsPerCluster;
    p.ReservedSectors = 1;
    p.FatCount = 2;
    p.RootEntries = f.RootEntries;
    p.TotalSectors = f.Sectors;
    p.FatSectors = f.FatSectors;
    return p;
  }
  return std::nullopt;
}

}  // namespace lablet
