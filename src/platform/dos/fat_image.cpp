// The image itself: opening a file or block device, checking the boot sector and deriving the
// geometry from it, the one place that reads and writes the image's bytes, and the boot
// sector's copy of the label. Nothing is trusted before it is checked, and no read or write
// ever reaches past the end of the image.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/dos/dos.hpp"
#include "platform/dos/fat_image.hpp"

namespace lablet::fat {
namespace {

bool IsMountedDevice(dev_t rdev) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, majmin;
    fields >> id >> parent >> majmin;
    unsigned maj = 0, min = 0;
    if (std::sscanf(majmin.c_str(), "%u:%u", &maj, &min) == 2 && makedev(maj, min) == rdev) return true;
  }
  return false;
}

}  // namespace

FatImage::~FatImage() {
  if (fd_ >= 0) close(fd_);
}

int FatImage::Sync() { return fdatasync(fd_) == 0 ? DosOk : DosGeneralFailure; }

int FatImage::Open(const std::string& path, std::shared_ptr<FatImage>& out, std::string& why) {
  auto image = std::make_shared<FatImage>();
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    why = HostErrorText(errno);
    return DosNotReady;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    why = "not a folder, a disk image or a block device";
    return DosNotReady;
  }
  // The kernel's buffers of a mounted device would undo or corrupt our writes.
  const bool may_write = !(S_ISBLK(st.st_mode) && IsMountedDevice(st.st_rdev));
  image->fd_ = may_write ? open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
  image->writable_ = image->fd_ >= 0;
  if (image->fd_ < 0) image->fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (image->fd_ < 0) {
    why = HostErrorText(errno);
    return DosNotReady;
  }
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (ioctl(image->fd_, BLKGETSIZE64, &bytes) != 0) {
      why = "the device's size cannot be read: " + HostErrorText(errno);
      return DosNotReady;
    }
    image->size_ = bytes;
  } else {
    image->size_ = uint64_t(st.st_size);
  }
  if (image->size_ == 0) {
    why = "empty file";
    return DosNotReady;
  }
  if (image->Parse() != 0) {
    why = "not a FAT disk image";
    return DosNotReady;
  }
  out = std::move(image);
  return DosOk;
}

int FatImage::ReadAt(uint64_t offset, void* buffer, size_t bytes) {
  if (offset > size_ || bytes > size_ - offset) return DosGeneralFailure;
  auto* p = static_cast<uint8_t*>(buffer);
  while (bytes > 0) {
    const ssize_t n = pread(fd_, p, bytes, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      NoteIoError(DosGeneralFailure);
      return DosGeneralFailure;
    }
    p += n, offset += uint64_t(n), bytes -= size_t(n);
  }
  return DosOk;
}

int FatImage::WriteAt(uint64_t offset, const void* buffer, size_t bytes) {
  if (!writable_) return DosWriteProtected;
  if (offset > size_ || bytes > size_ - offset) return DosGeneralFailure;
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (bytes > 0) {
    const ssize_t n = pwrite(fd_, p, bytes, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return errno == EROFS || errno == EPERM ? DosWriteProtected : DosGeneralFailure;
    p += n, offset += uint64_t(n), bytes -= size_t(n);
  }
  return DosOk;
}

int FatImage::WriteBootLabel(std::string_view raw11) {
  const ExtendedBootOffsets& ext = Extended();
  if (boot_[ext.Signature] != ExtendedSignature) return DosOk;
  int rc = WriteAt(ext.Label, raw11.data(), 11);
  if (rc != DosOk || type_ != FatType::Fat32) return rc;
  const uint16_t backup = bpb_.BackupSector;
  if (backup == 0 || backup == 0xFFFF || backup >= bpb_.ReservedSectors) return DosOk;
  const uint64_t at = uint64_t(backup) * bpb_.BytesPerSector;
  uint8_t sig = 0;
  if (ReadAt(at + ext.Signature, &sig, 1) != DosOk || sig != ExtendedSignature) return DosOk;
  return WriteAt(at + ext.Label, raw11.data(), 11);
}

int FatImage::Parse() {
  if (size_ < BootSectorMinBytes) return DosNotReady;
  boot_.resize(BootSectorMinBytes);
  if (ReadAt(0, boot_.data(), boot_.size()) != DosOk) return DosNotReady;
  bpb_ = DecodeBootSector(boot_.data());
  const uint32_t bps = bpb_.BytesPerSector;
  if (bps < 512 || bps > 4096 || (bps & (bps - 1)) != 0) return DosNotReady;
  const uint32_t spc = bpb_.SectorsPerCluster;
  if (spc == 0 || (spc & (spc - 1)) != 0) return DosNotReady;
  if (bpb_.ReservedSectors == 0 || bpb_.FatCount == 0 || bpb_.FatSectors == 0) return DosNotReady;
  if ((uint32_t(bpb_.RootEntries) * DirEntryBytes) % bps != 0) return DosNotReady;
  const uint64_t root_sectors = uint64_t(bpb_.RootEntries) * DirEntryBytes / bps;
  const uint64_t fat_start = bpb_.ReservedSectors;
  const uint64_t root_start = fat_start + uint64_t(bpb_.FatCount) * bpb_.FatSectors;
  const uint64_t data_start = root_start + root_sectors;
  if (data_start >= bpb_.TotalSectors) return DosNotReady;
  const uint64_t clusters = (bpb_.TotalSectors - data_start) / spc;
  if (clusters == 0 || clusters > 0x0FFFFFF5) return DosNotReady;
  type_ = clusters < 4085 ? FatType::Fat12 : clusters < 65525 ? FatType::Fat16 : FatType::Fat32;
  clusters_ = uint32_t(clusters);
  cluster_bytes_ = bps * spc;
  if (cluster_bytes_ > 64 * 1024) return DosNotReady;
  // The root is fixed on FAT12/16 and a chain on FAT32, whatever the fields claim.
  if ((type_ == FatType::Fat32) != (bpb_.RootEntries == 0)) return DosNotReady;
  if (type_ == FatType::Fat32 && !InRange(bpb_.RootCluster)) return DosNotReady;
  const uint64_t fat_bytes = uint64_t(bpb_.FatSectors) * bps;
  // FAT12 packs two entries in three bytes: an odd count ends on half a byte.
  const uint64_t needed = type_ == FatType::Fat12 ? ((clusters + 2) * 3 + 1) / 2
                        : type_ == FatType::Fat16 ? (clusters + 2) * 2 : (clusters + 2) * 4;
  if (needed > fat_bytes) return DosNotReady;
  // The FATs and the fixed root must be inside the image; the data area is checked on use.
  if (data_start * bps > size_) return DosNotReady;
  size_t active = 0;
  if (type_ == FatType::Fat32 && (bpb_.ExtFlags & 0x80) != 0) {
    active = bpb_.ExtFlags & 0x0F;
    if (active >= bpb_.FatCount) return DosNotReady;
    fat_copies_.push_back((fat_start + active * uint64_t(bpb_.FatSectors)) * bps);
  } else {
    for (size_t i = 0; i < bpb_.FatCount; ++i) fat_copies_.push_back((fat_start + i * uint64_t(bpb_.FatSectors)) * bps);
  }
  fat_.resize(size_t(needed) + 1, 0);
  if (ReadAt((fat_start + active * uint64_t(bpb_.FatSectors)) * bps, fat_.data(), size_t(needed)) != DosOk)
    return DosNotReady;
  root_offset_ = root_start * bps;
  data_offset_ = data_start * bps;
  return DosOk;
}

}  // namespace lablet::fat
