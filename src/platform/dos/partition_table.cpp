// MBR and GPT partition tables, read field by field and checked against the disk's size. A GPT
// disk is recognised by its protective MBR entry (type EEh) and the "EFI PART" header on the
// second sector of 512 or 4096 bytes, as fdisk does; anything else with the 55h AAh mark and sane
// entries is an MBR table.
#include "platform/dos/partition_table.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/dos/dos.hpp"
#include "platform/dos/fat_layout.hpp"

namespace lablet {
namespace {

using fat::Get16;
using fat::Get32;

constexpr uint64_t MbrSectorBytes = 512;
constexpr size_t MbrEntries = 0x1BE;  // four entries of 16 bytes, then 55h AAh
constexpr uint8_t TypeProtective = 0xEE;
constexpr int MaxLogical = 128;       // a chain of extended boot records is read no further
constexpr uint32_t MaxGptEntries = 1024;

uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

bool IsExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

std::string MbrTypeName(uint8_t type) {
  switch (type) {
    case 0x01: return "FAT12";
    case 0x04: return "FAT16 <32M";
    case 0x05: return "Extended";
    case 0x06: return "FAT16";
    case 0x07: return "HPFS/NTFS/exFAT";
    case 0x0B: return "W95 FAT32";
    case 0x0C: return "W95 FAT32 (LBA)";
    case 0x0E: return "W95 FAT16 (LBA)";
    case 0x0F: return "W95 Ext'd (LBA)";
    case 0x11: return "Hidden FAT12";
    case 0x14: return "Hidden FAT16 <32M";
    case 0x16: return "Hidden FAT16";
    case 0x1B: return "Hidden W95 FAT32";
    case 0x1C: return "Hidden W95 FAT32 (LBA)";
    case 0x1E: return "Hidden W95 FAT16 (LBA)";
    case 0x82: return "Linux swap / Solaris";
    case 0x83: return "Linux";
    case 0x85: return "Linux extended";
    case 0x8E: return "Linux LVM";
    case 0xA5: return "FreeBSD";
    case 0xA6: return "OpenBSD";
    case 0xA9: return "NetBSD";
    case 0xAF: return "HFS / HFS+";
    case 0xEE: return "GPT";
    case 0xEF: return "EFI (FAT-12/16/32)";
    case 0xFD: return "Linux raid autodetect";
    default: break;
  }
  char text[16];
  std::snprintf(text, sizeof text, "type 0x%02x", type);
  return text;
}

// A GUID in its usual text form: the first three fields are stored little-endian.
std::string GuidText(const uint8_t* g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Get32(g), Get16(g + 4),
                Get16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

std::string GptTypeName(const uint8_t* guid) {
  static const struct {
    const char* guid;
    const char* name;
  } names[] = {
      {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System"},
      {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
      {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
      {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery environment"},
      {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
      {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
      {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
      {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
      {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)"},
      {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux home"},
      {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
      {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS/HFS+"},
      {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
      {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD data"},
  };
  const std::string text = GuidText(guid);
  for (const auto& n : names)
    if (text == n.guid) return n.name;
  return text;
}

bool EntryStatusSane(const uint8_t* e) { return e[0] == 0x00 || e[0] == 0x80; }

void AddPartition(PartitionTable& table, int number, uint64_t first_sector, uint64_t sectors, uint64_t sector_bytes,
                  uint64_t disk_bytes, std::string type, bool container) {
  Partition p;
  p.Number = number;
  p.Offset = first_sector * sector_bytes;
  const uint64_t wanted = sectors * sector_bytes;
  p.Length = p.Offset >= disk_bytes ? 0 : std::min(wanted, disk_bytes - p.Offset);
  p.Type = std::move(type);
  p.Container = container;
  table.Partitions.push_back(std::move(p));
}

// The logical partitions of an extended one: a chain of boot records, each holding one logical
// partition (relative to itself) and the link to the next (relative to the extended partition).
// Their numbers go on from `number`: a table with a second extended partition (which fdisk would
// not make, but the kernel reads) numbers its logical ones after the first one's, so that no
// number names two partitions.
void ReadLogical(ByteSource& disk, uint64_t extended_start, uint64_t extended_sectors, PartitionTable& table,
                 int& number) {
  const uint64_t disk_bytes = disk.Size();
  std::set<uint64_t> seen;
  uint64_t record = extended_start;
  for (int links = 0; links < MaxLogical; ++links) {
    if (!seen.insert(record).second) return;
    uint8_t sector[MbrSectorBytes];
    if (record * MbrSectorBytes >= disk_bytes || disk.Read(record * MbrSectorBytes, sector, sizeof sector) != DosOk)
      return;
    if (sector[510] != 0x55 || sector[511] != 0xAA) return;
    const uint8_t* first = sector + MbrEntries;
    const uint8_t* next = first + 16;
    const uint32_t start = Get32(first + 8), count = Get32(first + 12);
    const int this_number = number++;  // every boot record of the chain takes a number
    if (first[4] != 0 && count != 0)
      AddPartition(table, this_number, record + start, count, MbrSectorBytes, disk_bytes, MbrTypeName(first[4]), false);
    const uint32_t link = Get32(next + 8);
    if (!IsExtendedType(next[4]) || link == 0 || link >= extended_sectors) return;
    record = extended_start + link;
  }
}

bool ReadGpt(ByteSource& disk, uint64_t sector_bytes, PartitionTable& table) {
  const uint64_t disk_bytes = disk.Size();
  uint8_t header[92];
  if (disk_bytes < 2 * sector_bytes || disk.Read(sector_bytes, header, sizeof header) != DosOk) return false;
  if (std::string(reinterpret_cast<const char*>(header), 8) != "EFI PART") return false;
  const uint64_t entries_lba = Get64(header + 72);
  const uint32_t count = Get32(header + 80), entry_bytes = Get32(header + 84);
  if (count == 0 || count > MaxGptEntries || entry_bytes < 128 || entry_bytes > 4096 || (entry_bytes % 8) != 0)
    return false;
  if (entries_lba == 0 || entries_lba > disk_bytes / sector_bytes) return false;
  std::vector<uint8_t> entries(size_t(count) * entry_bytes);
  if (disk.Read(entries_lba * sector_bytes, entries.data(), entries.size()) != DosOk) return false;
  table.Kind = TableKind::Gpt;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = &entries[size_t(i) * entry_bytes];
    bool unused = true;
    for (int k = 0; k < 16; ++k) unused = unused && e[k] == 0;
    if (unused) continue;
    const uint64_t first = Get64(e + 32), last = Get64(e + 40);
    if (last < first) continue;
    AddPartition(table, int(i + 1), first, last - first + 1, sector_bytes, disk_bytes, GptTypeName(e), false);
  }
  return true;
}

}  // namespace

PartitionTable ReadPartitionTable(ByteSource& disk) {
  PartitionTable table;
  const uint64_t disk_bytes = disk.Size();
  uint8_t mbr[MbrSectorBytes];
  if (disk_bytes < MbrSectorBytes || disk.Read(0, mbr, sizeof mbr) != DosOk) return table;
  if (mbr[510] != 0x55 || mbr[511] != 0xAA) return table;
  // A table needs an entry that starts past the table itself: a floppy's boot sector may carry
  // one entry for the whole disk from sector 0 (mformat writes it), which is no table at all,
  // and only a hybrid image's first entry covers the table too (an ISO that starts at 0).
  bool beyond = false, protective = false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = mbr + MbrEntries + 16 * i;
    if (!EntryStatusSane(e)) return table;
    const uint32_t start = Get32(e + 8), count = Get32(e + 12);
    if (e[4] == 0 || count == 0) continue;
    if (start == 0 && e[4] != TypeProtective && i != 0) return table;
    if (uint64_t(start) * MbrSectorBytes >= disk_bytes) return table;
    beyond = beyond || start != 0;
    protective = protective || e[4] == TypeProtective;
  }
  if (!beyond) return table;
  if (protective && (ReadGpt(disk, 512, table) || ReadGpt(disk, 4096, table))) return table;
  table.Kind = TableKind::Mbr;
  int next_logical = 5;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = mbr + MbrEntries + 16 * i;
    const uint32_t start = Get32(e + 8), count = Get32(e + 12);
    if (e[4] == 0 || count == 0) continue;
    const bool extended = IsExtendedType(e[4]);
    AddPartition(table, i + 1, start, count, MbrSectorBytes, disk_bytes, MbrTypeName(e[4]), extended);
    if (extended) ReadLogical(disk, start, count, table, next_logical);
  }
  // Logical partitions were added after their extended one; number order puts them last.
  std::stable_sort(table.Partitions.begin(), table.Partitions.end(),
                   [](const Partition& a, const Partition& b) { return a.Number < b.Number; });
  return table;
}

}  // namespace lablet
