// What a mapped path is. The order of the checks matters: containers and floppy image formats
// have signatures of their own and are unpacked or read first; then a FAT boot sector is tried
// before a partition table (a superfloppy's boot sector also ends in 55h AAh), the table before
// the media-byte floppies, and the signatures of other file systems only name what is left.
#include "platform/dos/volume_opener.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/dos/archive_member.hpp"
#include "platform/dos/disk_signatures.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/dos_names.hpp"
#include "platform/dos/dsk_image.hpp"
#include "platform/dos/fat_volume.hpp"
#include "platform/dos/partition_table.hpp"

namespace lablet {
namespace {

constexpr size_t MaxListed = 8;  // partitions named in a message; the rest are counted

// A path as the user wrote it, split into the host file and the picks after it.
struct MappedName {
  std::string File;
  bool HasMember = false;
  std::string Member;       // after "#" (or "/" after a file), without a partition pick
  std::string WholeMember;  // the same with it: a member of that whole name is taken first
  int Partition = 0;
  char Separator = '#';     // as it was typed, for the messages
};

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

// What a path that names no file stands for: PATH@N, or a member of the archive that the path
// starts with ("old.zip#disk.img", "old.zip/disks/one.img"). False when it is none of them.
bool ResolvePicks(const std::string& mapped, MappedName& name) {
  std::string base = mapped;
  int number = 0;
  if (SplitPartitionPick(mapped, base, number) && Exists(base)) {
    name = MappedName{base, false, "", "", number, '#'};
    return true;
  }
  if (number == 0) base = mapped;
  for (size_t i = 1; i < base.size(); ++i) {
    if (base[i] != '#' && base[i] != '/') continue;
    const std::string file = base.substr(0, i);
    if (!IsRegularFile(file)) continue;
    name = MappedName{file, true, base.substr(i + 1), mapped.substr(i + 1), number, base[i]};
    return true;
  }
  return false;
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

constexpr int MaxNesting = 2;     // an archive inside an archive, and no deeper
constexpr size_t MemberHeadBytes = 4096;

// The bytes at the start of an archive member, standing in for the member of that size, so that
// the disk checks can be asked of it without unpacking it whole.
class HeadSource : public ByteSource {
 public:
  HeadSource(const std::vector<uint8_t>& head, uint64_t size) : head_(head), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool Writable() const override { return false; }
  std::string WriteRefusal() const override { return {}; }
  int Read(uint64_t offset, void* buffer, size_t bytes) override {
    if (offset > head_.size() || bytes > head_.size() - offset) return DosGeneralFailure;
    std::copy_n(head_.begin() + long(offset), bytes, static_cast<uint8_t*>(buffer));
    return DosOk;
  }
  int Write(uint64_t, const void*, size_t) override { return DosWriteProtected; }
  int Sync() override { return DosOk; }

 private:
  const std::vector<uint8_t>& head_;
  uint64_t size_;
};

// Whether an archive member looks like a disk image from its first bytes and its size: a boot
// sector, a partition table, an early floppy, a floppy image format, or a container again.
bool LooksLikeDisk(const ArchiveEntry& e) {
  if (e.Head.size() < 512) return false;
  std::string ignored;
  if (fat::LooksLikeBootSector(e.Head.data()) || DskFormatOf(e.Head.data(), e.Head.size(), ignored, ignored) ||
      ContainerOf(e.Head.data(), e.Head.size(), ignored))
    return true;
  HeadSource head(e.Head, e.SizeKnown ? e.Size : e.Head.size());
  return ReadPartitionTable(head).Kind != TableKind::None || MediaByteGeometry(head).has_value();
}

std::string ListMembers(const ArchiveListing& listing) {
  std::string list;
  size_t listed = 0;
  for (const ArchiveEntry& e : listing.Entries) {
    if (listed == MaxListed) {
      list += ", and " + std::to_string(listing.Entries.size() - listed) + " more";
      break;
    }
    list += (list.empty() ? "" : ", ") + e.Name;
    ++listed;
  }
  return list.empty() ? std::string("no files") : list;
}

// An inner reason as a predicate: "is not a FAT disk image", "is an ext4 file system".
std::string AsPredicate(const std::string& why) {
  if (why.rfind("is ", 0) == 0 || why.rfind("has ", 0) == 0 || why.rfind("holds ", 0) == 0) return why;
  if (why == "empty file") return "is empty";
  if (why.rfind("not ", 0) == 0) return "is " + why;
  return "cannot be opened: " + why;
}

int OpenImage(const std::string& path, std::shared_ptr<ByteSource> file, MemberSource* member, const MappedName& pick,
              int depth, std::shared_ptr<Volume>& volume, std::string& why);

// The member of a compressed file or an archive that the pick names, or the first disk image in
// it, unpacked and opened in its turn.
int OpenContainer(const std::string& path, std::string container, const MappedName& pick, int depth,
                  std::shared_ptr<Volume>& volume, std::string& why) {
  if (depth >= MaxNesting) {
    why = "is " + container + " inside another archive: Lablet unpacks one level of nesting";
    return DosNotReady;
  }
  ArchiveListing listing;
  std::string cause;
  const int listed = ListArchive(path, pick.HasMember ? 0 : MemberHeadBytes, listing, cause);
  const std::string compressed = "-compressed file";
  if (listing.Tar && container.size() > compressed.size() &&
      container.compare(container.size() - compressed.size(), compressed.size(), compressed) == 0)
    container.replace(container.size() - 4, 4, "tar archive");  // "a gzip-compressed tar archive"
  if (listed != DosOk) {
    why = "is " + container + " that " + cause;
    return DosNotReady;
  }
  const ArchiveEntry* chosen = nullptr;
  int partition = pick.Partition;
  if (listing.Single) {
    if (pick.HasMember) {
      why = "is " + container + " of one image, so " + pick.Separator + pick.WholeMember + " picks nothing";
      return DosNotReady;
    }
    chosen = &listing.Entries.front();
  } else if (pick.HasMember) {
    // The whole name first, then without the partition pick, then without regard to case.
    for (const std::string& wanted : {pick.WholeMember, pick.Member}) {
      for (const ArchiveEntry& e : listing.Entries)
        if (chosen == nullptr && e.Name == wanted) chosen = &e;
      if (chosen != nullptr) {
        if (wanted == pick.WholeMember && wanted != pick.Member) partition = 0;
        break;
      }
    }
    for (const ArchiveEntry& e : listing.Entries)
      if (chosen == nullptr && EqualIgnoringCase(e.Name, pick.Member)) chosen = &e;
    if (chosen == nullptr) {
      why = "is " + container + " without " + pick.Member + ": it holds " + ListMembers(listing);
      return DosNotReady;
    }
  } else {
    for (const ArchiveEntry& e : listing.Entries)
      if (chosen == nullptr && LooksLikeDisk(e)) chosen = &e;
    if (chosen == nullptr) {
      why = "is " + container + " with no disk image in it: it holds " + ListMembers(listing);
      return DosNotReady;
    }
  }
  std::shared_ptr<MemberSource> member;
  if (UnpackMember(path, listing, chosen->Name, member, cause) != DosOk) {
    why = "is " + container + " that " + cause;
    return DosNotReady;
  }
  MappedName inner;
  inner.Partition = partition;
  MemberSource* bytes = member.get();
  const int rc = OpenImage("", std::move(member), bytes, inner, depth + 1, volume, cause);
  if (rc != DosOk)
    why = "is " + container + " whose " + (listing.Single ? std::string("content") : chosen->Name) + " " +
          AsPredicate(cause);
  return rc;
}

// An image file at `path`, or a member of an archive: a compressed file or an archive, a floppy
// image format that libdsk reads, or plain sectors.
int OpenImage(const std::string& path, std::shared_ptr<ByteSource> file, MemberSource* member, const MappedName& pick,
              int depth, std::shared_ptr<Volume>& volume, std::string& why) {
  uint8_t head[512] = {};
  const size_t got = size_t(std::min<uint64_t>(file->Size(), sizeof head));
  if (got > 0 && file->Read(0, head, got) != DosOk) {
    why = "cannot be read";
    return DosNotReady;
  }
  // libarchive and libdsk open files themselves: a member gets a host path of its own.
  std::string host_path = path;
  auto need_path = [&]() { return !host_path.empty() || member->HostPath(host_path, why) == DosOk; };
  std::string container;
  if (ContainerOf(head, got, container)) {
    if (!need_path()) return DosNotReady;
    return OpenContainer(host_path, container, pick, depth, volume, why);
  }
  if (pick.HasMember) {
    why = std::string("is no archive, so ") + pick.Separator + pick.WholeMember + " picks nothing";
    return DosNotReady;
  }
  std::string driver, format;
  if (!DskFormatOf(head, got, driver, format)) return OpenDiskOn(std::move(file), pick.Partition, volume, why);
  // `file` keeps an unpacked member's bytes alive while libdsk reads them.
  if (!need_path()) return DosNotReady;
  const std::string refusal = file->Writable() ? std::string() : file->WriteRefusal();
  std::shared_ptr<ByteSource> sectors;
  int rc = OpenDskSource(host_path, driver, format, refusal, sectors, why);
  if (rc != DosOk) return rc;
  rc = OpenDiskOn(std::move(sectors), pick.Partition, volume, why);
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
  MappedName name;
  name.File = mapped;
  struct stat st {};
  if (stat(mapped.c_str(), &st) != 0) {
    const int error = errno;
    if (!ResolvePicks(mapped, name)) {
      why = HostErrorText(error);
      return DosNotReady;
    }
    if (stat(name.File.c_str(), &st) != 0) {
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
  return rc != DosOk ? rc : OpenImage(name.File, std::move(source), nullptr, name, 0, volume, why);
}

bool NamesADisk(const std::string& path) {
  MappedName name;
  return Exists(path) || ResolvePicks(path, name);
}

bool ArchiveImageMembers(const std::string& path, std::vector<std::string>& members, std::string& why) {
  members.clear();
  if (!IsRegularFile(path)) return false;
  std::shared_ptr<ByteSource> source;
  if (OpenFileSource(path, source, why) != DosOk) return false;
  uint8_t head[512] = {};
  const size_t got = size_t(std::min<uint64_t>(source->Size(), sizeof head));
  std::string container;
  if (got == 0 || source->Read(0, head, got) != DosOk || !ContainerOf(head, got, container)) return false;
  source.reset();
  ArchiveListing listing;
  std::string cause;
  if (ListArchive(path, MemberHeadBytes, listing, cause) != DosOk) {
    why = "is " + container + " that " + cause;
    return true;
  }
  if (listing.Tar && container.find("-compressed file") != std::string::npos)
    container.replace(container.size() - 4, 4, "tar archive");
  if (listing.Single) return false;  // a compressed image is a source of its own
  for (const ArchiveEntry& e : listing.Entries)
    if (LooksLikeDisk(e)) members.push_back(e.Name);
  if (members.empty()) why = "is " + container + " with no disk image in it: it holds " + ListMembers(listing);
  return true;
}

}  // namespace lablet
