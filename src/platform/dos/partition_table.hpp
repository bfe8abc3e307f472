// Partition tables of whole-disk images and devices: MBR (primary, extended and logical
// partitions) and GPT. Partitions are numbered as `fdisk -l` numbers them: MBR slots 1 to 4,
// logical partitions from 5 on, GPT entries by their place in the entry array.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/byte_source.hpp"

namespace lablet {

struct Partition {
  int Number = 0;
  uint64_t Offset = 0;  // bytes from the start of the disk
  uint64_t Length = 0;  // bytes, cut to what the disk holds
  std::string Type;     // as fdisk names the type ("W95 FAT32 (LBA)", "EFI System", "type 0x42")
  bool Container = false;  // an MBR extended partition, which holds the logical ones
};

enum class TableKind { None, Mbr, Gpt };

struct PartitionTable {
  TableKind Kind = TableKind::None;
  std::vector<Partition> Partitions;  // in number order
};

// Reads the table at the start of `disk`; Kind None when there is no table that makes sense
// (every entry is checked against the disk's size, the logical chain is bounded).
PartitionTable ReadPartitionTable(ByteSource& disk);

}  // namespace lablet
