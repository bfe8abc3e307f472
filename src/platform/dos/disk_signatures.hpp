// What the first bytes of a disk say it is when it is not a FAT volume: other file systems by
// their signatures (so that the user is told "an ext4 file system" rather than "not a FAT disk
// image"), and the geometries of the early IBM floppies, whose boot sector has no BIOS parameter
// block and whose format is known only from the media byte and the size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos/byte_source.hpp"
#include "platform/dos/fat_layout.hpp"

namespace lablet {

struct DiskKind {
  std::string Short;  // "ext4", for a list of partitions
  std::string Long;   // "an ext4 file system", for a sentence
};

// The file system or volume kind the signatures name; nullopt when none is known.
std::optional<DiskKind> IdentifyDisk(ByteSource& disk);

// The geometry of a floppy without a BIOS parameter block, from the media byte in the first
// FAT byte (F8h..FFh, followed by FFh FFh) and the image's size; nullopt when they name none of
// the standard IBM formats (160K, 180K, 320K, 360K, 720K, 1.2M).
std::optional<fat::BootParameters> MediaByteGeometry(ByteSource& disk);

}  // namespace lablet
