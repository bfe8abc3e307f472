// The image itself: checking the boot sector and deriving the geometry from it, the one place
// that reads and writes the volume's bytes, and the boot sector's copy of the label. Nothing is
// trusted before it is checked, and no read or write ever reaches past the end of the source.
#include <algorithm>

#include "platform/dos/dos.hpp"
#include "platform/dos/fat_image.hpp"
#include "platform/dos/volume.hpp"

namespace lablet::fat {

int FatImage::Sync() { return source_->Sync(); }

int FatImage::Open(std::shared_ptr<ByteSource> source, std::shared_ptr<FatImage>& out, std::string& why,
                   const BootParameters* assumed) {
  auto image = std::make_shared<FatImage>();
  image->source_ = std::move(source);
  if (image->source_->Size() == 0) {
    why = "empty file";
    return DosNotReady;
  }
  if (image->Parse(assumed) != 0) {
    why = "not a FAT disk image";
    return DosNotReady;
  }
  out = std::move(image);
  return DosOk;
}

int FatImage::ReadAt(uint64_t offset, void* buffer, size_t bytes) {
  const uint64_t size = source_->Size();
  if (offset > size || bytes > size - offset) {
    NoteFailure(DosGeneralFailure, "it lies past the end of the image");
    return DosGeneralFailure;
  }
  const int rc = source_->Read(offset, buffer, bytes);
  if (rc != DosOk) NoteIoError(DosGeneralFailure);
  return rc;
}

int FatImage::WriteProtected() const {
  const std::string refusal = source_->WriteRefusal();
  NoteFailure(DosWriteProtected, refusal.empty() ? std::string("the image is read-only") : refusal);
  return DosWriteProtected;
}

// The changes noted are bounded: past that, the older ones are forgotten (and whatever was
// read before them is read again).
constexpr size_t MaxChangesNoted = 4096;

void FatImage::Note(uint64_t at, uint64_t length) {
  if (changes_.size() >= MaxChangesNoted) {
    changes_base_ += changes_.size();
    changes_.clear();
  }
  changes_.push_back(Change{at, length});
}

int FatImage::WriteAt(uint64_t offset, const void* buffer, size_t bytes) {
  Note(offset, bytes);
  if (!source_->Writable()) return WriteProtected();
  const uint64_t size = source_->Size();
  if (offset > size || bytes > size - offset) {
    NoteFailure(DosGeneralFailure, "it lies past the end of the image");
    return DosGeneralFailure;
  }
  return source_->Write(offset, buffer, bytes);
}

int FatImage::WriteBootLabel(std::string_view raw11) {
  const ExtendedBootOffsets& ext = Extended();
  if (!boot_has_bpb_ || boot_[ext.Signature] != ExtendedSignature) return DosOk;
  int rc = WriteAt(ext.Label, raw11.data(), 11);
  if (rc != DosOk || type_ != FatType::Fat32) return rc;
  const uint16_t backup = bpb_.BackupSector;
  if (backup == 0 || backup == 0xFFFF || backup >= bpb_.ReservedSectors) return DosOk;
  const uint64_t at = uint64_t(backup) * bpb_.BytesPerSector;
  uint8_t sig = 0;
  if (ReadAt(at + ext.Signature, &sig, 1) != DosOk || sig != ExtendedSignature) return DosOk;
  return WriteAt(at + ext.Label, raw11.data(), 11);
}

bool FatImage::VolumeSerial(uint32_t& serial) const {
  const ExtendedBootOffsets& ext = Extended();
  if (!boot_has_bpb_) return false;
  const uint8_t signature = boot_[ext.Signature];
  if (signature != ExtendedSignature && signature != ExtendedSignatureSerialOnly) return false;
  serial = Get32(&boot_[ext.Serial]);
  return true;
}

bool LooksLikeBootSector(const uint8_t* boot) {
  const BootParameters p = DecodeBootSector(boot);
  const uint32_t bps = p.BytesPerSector, spc = p.SectorsPerCluster;
  return bps >= 512 && bps <= 4096 && (bps & (bps - 1)) == 0 && spc != 0 && (spc & (spc - 1)) == 0 &&
         p.ReservedSectors != 0 && p.FatCount != 0 && p.FatSectors != 0 && p.TotalSectors != 0 &&
         (uint32_t(p.RootEntries) * DirEntryBytes) % bps == 0;
}

int FatImage::Parse(const BootParameters* assumed) {
  const uint64_t size = source_->Size();
  if (size < BootSectorMinBytes) return DosNotReady;
  boot_.resize(BootSectorMinBytes);
  if (ReadAt(0, boot_.data(), boot_.size()) != DosOk) return DosNotReady;
  bpb_ = assumed != nullptr ? *assumed : DecodeBootSector(boot_.data());
  boot_has_bpb_ = assumed == nullptr;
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
  if (cluster_bytes_ > MaxClusterBytes) return DosNotReady;
  // The root is fixed on FAT12/16 and a chain on FAT32, whatever the fields claim.
  if ((type_ == FatType::Fat32) != (bpb_.RootEntries == 0)) return DosNotReady;
  if (type_ == FatType::Fat32 && !InRange(bpb_.RootCluster)) return DosNotReady;
  const uint64_t fat_bytes = uint64_t(bpb_.FatSectors) * bps;
  // FAT12 packs two entries in three bytes: an odd count ends on half a byte.
  const uint64_t needed = type_ == FatType::Fat12 ? ((clusters + 2) * 3 + 1) / 2
                        : type_ == FatType::Fat16 ? (clusters + 2) * 2 : (clusters + 2) * 4;
  if (needed > fat_bytes) return DosNotReady;
  // The FATs and the fixed root must be inside the image; the data area is checked on use.
  if (data_start * bps > size) return DosNotReady;
  size_t active = 0;
  if (type_ == FatType::Fat32 && (bpb_.ExtFlags & 0x80) != 0) {
    active = bpb_.ExtFlags & 0x0F;
    if (active >= bpb_.FatCount) return DosNotReady;
    fat_copies_.push_back((fat_start + active * uint64_t(bpb_.FatSectors)) * bps);
  } else {
    for (size_t i = 0; i < bpb_.FatCount; ++i) fat_copies_.push_back((fat_start + i * uint64_t(bpb_.FatSectors)) * bps);
  }
  // Not zeroed first: every byte but the last is read.
  fat_.reset(new uint8_t[size_t(needed) + 1]);
  fat_[size_t(needed)] = 0;
  if (ReadAt((fat_start + active * uint64_t(bpb_.FatSectors)) * bps, fat_.get(), size_t(needed)) != DosOk)
    return DosNotReady;
  root_offset_ = root_start * bps;
  data_offset_ = data_start * bps;
  return DosOk;
}

}  // namespace lablet::fat
