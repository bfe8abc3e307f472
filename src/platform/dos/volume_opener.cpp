// What a mapped path is. The order of the checks matters: a FAT boot sector is tried before a
// partition table (a superfloppy's boot sector also ends in 55h AAh), the table before the
// media-byte floppies, and the signatures of other file systems only name what is left.
#include "platform/dos/volume_opener.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/dos/disk_signatures.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/dsk_image.hpp"
#include "platform/dos/fat_volume.hpp"
#include "platform/dos/partition_table.hpp"

namespace lablet {
namespace {

constexpr size_t MaxListed = 8;  // partitions named in a message; the rest are counted

// A path as the user wrote it, split into the host file and the pick after it.
struct MappedName {
  std::string File;
  int Partition = 0;
};

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// "disk.img@2" picks partition 2 of disk.img, unless a file of that whole name exists.
bool SplitPartitionPick(const std::string& mapped, std::string& base, int& number) {
  const size_t at = mapped.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 >= mapped.size() || mapped.size() - at - 1 > 3) return false;
  int n = 0;
  for (size_t i = at + 1; i < mapped.size(); ++i) {
    if (mapped[i] < '0' || mapped[i] > '9') return false;
    n = n * 10 + (mapped[i] - '0');
  }
  if (n < 1) return false;
  base = mapped.substr(0, at);
  number = n;
  return true;
}

int OpenFat(std::shared_ptr<ByteSource> source, std::shared_ptr<Volume>& volume, const fat::BootParameters* assumed) {
  std::shared_ptr<fat::FatImage> image;
  std::string ignored;
  if (fat::FatImage::Open(std::move(source), image, ignored, assumed) != DosOk) return DosNotReady;
  volume = std::make_shared<fat::FatVolume>(std::move(image));
  return DosOk;
}

std::string ListPartitions(const std::shared_ptr<ByteSource>& disk, const PartitionTable& table) {
  std::string list;
  size_t listed = 0;
  for (const Partition& p : table.Partitions) {
    if (listed == MaxListed) {
      list += ", and " + std::to_string(table.Partitions.size() - listed) + " more";
      break;
    }
    if (!list.empty()) list += ", ";
    list += std::to_string(p.Number) + ": " + p.Type;
    if (!p.Container) {
      auto part = SliceSource(disk, p.Offset, p.Length);
      if (auto kind = IdentifyDisk(*part)) list += " (" + kind->Short + ")";
    }
    ++listed;
  }
  return list;
}

int OpenPartition(const std::shared_ptr<ByteSource>& disk, const PartitionTable& table, int number,
                  std::shared_ptr<Volume>& volume, std::string& why) {
  for (const Partition& p : table.Partitions) {
    if (p.Number != number) continue;
    if (p.Container) {
      why = "has partition " + std::to_string(number) + " as an extended partition: the ones inside it are "
            "numbered from 5";
      return DosNotReady;
    }
    auto part = SliceSource(disk, p.Offset, p.Length);
    if (OpenFat(part, volume, nullptr) == DosOk) return DosOk;
    const auto kind = IdentifyDisk(*part);
    why = "has partition " + std::to_string(number) + " (" + p.Type + ") that is " +
          (kind ? kind->Long.substr(0, kind->Long.find(" without")) : std::string("not a FAT volume"));
    return DosNotReady;
  }
  why = "has no partition " + std::to_string(number) + ": it holds " + ListPartitions(disk, table);
  return DosNotReady;
}

// An image file (or the file an archive member was unpacked into): a floppy image format that
// libdsk reads, or plain sectors.
int OpenImage(const std::string& path, std::shared_ptr<ByteSource> file, int partition, std::shared_ptr<Volume>& volume,
              std::string& why) {
  uint8_t head[64] = {};
  const size_t got = size_t(std::min<uint64_t>(file->Size(), sizeof head));
  if (got > 0 && file->Read(0, head, got) != DosOk) {
    why = "cannot be read";
    return DosNotReady;
  }
  std::string driver, format;
  if (!DskFormatOf(head, got, driver, format)) return OpenDiskOn(std::move(file), partition, volume, why);
  const std::string refusal = file->Writable() ? std::string() : file->WriteRefusal();
  file.reset();  // libdsk opens the file itself
  std::shared_ptr<ByteSource> sectors;
  int rc = OpenDskSource(path, driver, format, refusal, sectors, why);
  if (rc != DosOk) return rc;
  rc = OpenDiskOn(std::move(sectors), partition, volume, why);
  if (rc != DosOk && why == "not a FAT disk image") why = "is " + DskFormatPhrase(format) + " that holds no FAT volume";
  return rc;
}

}  // namespace

int OpenDiskOn(std::shared_ptr<ByteSource> disk, int partition, std::shared_ptr<Volume>& volume, std::string& why) {
  if (disk->Size() == 0) {
    why = "empty file";
    return DosNotReady;
  }
  if (partition == 0 && OpenFat(disk, volume, nullptr) == DosOk) return DosOk;

  const PartitionTable table = ReadPartitionTable(*disk);
  if (table.Kind != TableKind::None) {
    if (partition != 0) return OpenPartition(disk, table, partition, volume, why);
    // A partition from sector 0 is the whole disk again, which was tried above.
    for (const Partition& p : table.Partitions)
      if (!p.Container && p.Offset != 0 && OpenFat(SliceSource(disk, p.Offset, p.Length), volume, nullptr) == DosOk)
        return DosOk;
    const auto whole = IdentifyDisk(*disk);
    if (whole && whole->Short == "ISO 9660") {
      why = "is " + whole->Long;
    } else if (table.Partitions.empty()) {
      why = "has a partition table with no partitions";
    } else {
      why = "has a partition table with no FAT partition: it holds " + ListPartitions(disk, table);
    }
    return DosNotReady;
  }
  if (partition != 0) {
    why = "has no partition table, so @" + std::to_string(partition) + " picks nothing";
    return DosNotReady;
  }
  if (const auto geometry = MediaByteGeometry(*disk)) {
    if (OpenFat(disk, volume, &*geometry) == DosOk) return DosOk;
  }
  if (const auto kind = IdentifyDisk(*disk)) {
    why = "is " + kind->Long;
    return DosNotReady;
  }
  why = "not a FAT disk image";
  return DosNotReady;
}

int OpenMappedPath(const std::string& mapped, std::shared_ptr<Volume>& volume, std::string& why) {
  MappedName name{mapped, 0};
  struct stat st {};
  if (stat(mapped.c_str(), &st) != 0) {
    const int error = errno;
    std::string base;
    int number = 0;
    if (!SplitPartitionPick(mapped, base, number) || !Exists(base)) {
      why = HostErrorText(error);
      return DosNotReady;
    }
    name = MappedName{base, number};
    if (stat(base.c_str(), &st) != 0) {
      why = HostErrorText(errno);
      return DosNotReady;
    }
  }
  if (S_ISDIR(st.st_mode)) {
    if (name.Partition != 0) {
      why = "is a folder, so @" + std::to_string(name.Partition) + " picks nothing";
      return DosNotReady;
    }
    volume = OpenHostVolume(name.File, true);
    return DosOk;
  }
  std::shared_ptr<ByteSource> source;
  const int rc = OpenFileSource(name.File, source, why);
  return rc != DosOk ? rc : OpenImage(name.File, std::move(source), name.Partition, volume, why);
}

}  // namespace lablet
