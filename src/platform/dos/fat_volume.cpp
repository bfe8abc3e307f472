// A FAT12/16/32 image (a file or a block device) as a volume: space, listings, the label and
// names found through the directory tree, and files opened for reading and writing.
#include <memory>
#include <utility>

#include "platform/dos/dos.hpp"
#include "platform/dos/fat_volume.hpp"

namespace lablet::fat {

int FatVolume::Space(int64_t& total, int64_t& free) {
  total = int64_t(image_->Clusters()) * image_->ClusterBytes();
  free = int64_t(image_->FreeClusters()) * image_->ClusterBytes();
  return DosOk;
}

int FatVolume::List(const PathParts& dir, std::vector<VolumeEntry>& entries) {
  DirRef ref;
  int rc = ResolveDir(dir, dir.size(), ref);
  if (rc != DosOk) return rc;
  // A directory read in part lists what was read, and its fault is the result.
  DirListing listing;
  rc = image_->ReadDir(ref, listing);
  for (FoundEntry& f : DecodeListing(listing, IsRoot(ref))) entries.push_back(std::move(f.View));
  return rc;
}

int FatVolume::FindLabel(std::string& raw11) {
  // A root whose chain is broken holds only what was read of it, so a label not among that is
  // none; a root that could not be read is a fault of the medium.
  DirListing listing;
  int rc = image_->ReadDir(image_->Root(), listing);
  if (rc != DosOk && !listing.ChainBroken) return rc;
  for (const FoundEntry& f : DecodeListing(listing, true)) {
    if (f.View.Attr & AttrVolumeId) {
      raw11.assign(reinterpret_cast<const char*>(f.View.Raw), 11);
      return DosOk;
    }
  }
  return DosNoMoreFiles;
}

int FatVolume::FindSerial(uint32_t& serial) {
  return image_->VolumeSerial(serial) ? DosOk : DosNoMoreFiles;
}

bool FatVolume::IsRoot(const DirRef& ref) const {
  const DirRef root = image_->Root();
  return ref.FixedRoot == root.FixedRoot && ref.Cluster == root.Cluster;
}

// The directories kept: enough for the parents of a walk's folders a few levels down.
constexpr size_t MaxPassedDirs = 4;

const std::vector<FoundEntry>* FatVolume::PassedEntries(const DirRef& ref) {
  for (size_t i = 0; i < passed_.size(); ++i) {
    PassedDir& p = passed_[i];
    if (p.Writes != image_->WritesAsked()) {
      passed_.clear();
      return nullptr;
    }
    if (p.Dir.FixedRoot == ref.FixedRoot && p.Dir.Cluster == ref.Cluster) return &p.Entries;
  }
  return nullptr;
}

int FatVolume::ResolveDir(const PathParts& parts, size_t count, DirRef& ref) {
  ref = image_->Root();
  std::vector<DirRef> trail;
  for (size_t i = 0; i < count; ++i) {
    const std::string& part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (trail.empty()) return DosPathNotFound;
      ref = trail.back();
      trail.pop_back();
      continue;
    }
    // A name found in the part of a damaged directory that could be read is found; one not
    // found there may stand beyond the fault, which is then the answer.
    int rc = DosOk;
    std::vector<FoundEntry> read;
    const std::vector<FoundEntry>* passed = PassedEntries(ref);
    if (passed == nullptr) {
      DirListing listing;
      rc = image_->ReadDir(ref, listing);
      read = DecodeListing(listing, IsRoot(ref));
      if (rc == DosOk) {
        if (passed_.size() >= MaxPassedDirs) passed_.erase(passed_.begin());
        passed_.push_back({ref, image_->WritesAsked(), read});
      }
    }
    const std::vector<FoundEntry>& entries = passed != nullptr ? *passed : read;
    const int hit = MatchEntry(entries, part);
    if (hit < 0 && rc != DosOk) return rc;
    if (hit < 0 || !(entries[size_t(hit)].View.Attr & AttrDirectory)) return DosPathNotFound;
    const uint32_t cluster = FirstCluster(*image_, entries[size_t(hit)].Entry);
    // A directory that starts at cluster 0, outside the range, or where one of its parents
    // starts, is a damaged tree.
    if (!image_->InRange(cluster)) {
      NoteFailure(DosPathNotFound, "its first cluster is off the disk");
      return DosPathNotFound;
    }
    bool own_parent = !ref.FixedRoot && ref.Cluster == cluster;
    for (const DirRef& parent : trail) own_parent = own_parent || (!parent.FixedRoot && parent.Cluster == cluster);
    if (own_parent) {
      NoteFailure(DosPathNotFound, "it loops back to a directory above it");
      return DosPathNotFound;
    }
    trail.push_back(ref);
    ref = DirRef{false, cluster};
  }
  return DosOk;
}

int FatVolume::Locate(const PathParts& path, Located& at) {
  if (path.empty()) return DosPathNotFound;
  int rc = ResolveDir(path, path.size() - 1, at.Dir);
  if (rc != DosOk) return rc;
  if ((rc = image_->ReadDir(at.Dir, at.Listing)) != DosOk) return rc;
  at.Entries = DecodeListing(at.Listing, IsRoot(at.Dir));
  at.Part = path.back();
  if (at.Part == "." || at.Part == "..") return DosAccessDenied;
  at.Index = MatchEntry(at.Entries, at.Part);
  return DosOk;
}

int FatVolume::Open(const PathParts& path, int access, std::unique_ptr<VolumeFile>& file) {
  Located at;
  int rc = Locate(path, at);
  if (rc != DosOk) return rc == DosAccessDenied ? DosFileNotFound : rc;
  if (at.Index < 0) return DosFileNotFound;
  const FoundEntry& f = at.Entries[size_t(at.Index)];
  if (f.View.Attr & AttrDirectory) return DosAccessDenied;
  if (access != AccessRead && (f.View.Attr & AttrReadOnly)) return DosAccessDenied;
  std::vector<uint32_t> chain;
  const uint32_t first = FirstCluster(*image_, f.Entry);
  if (first != 0 && (rc = image_->Chain(first, chain)) != DosOk) return rc;
  file = std::make_unique<FatFile>(*this, at.Listing.Offsets[f.Slot], f.Entry, std::move(chain));
  return DosOk;
}

}  // namespace lablet::fat

namespace lablet {

int OpenFatVolumeOn(std::shared_ptr<ByteSource> source, std::shared_ptr<Volume>& volume, std::string& why) {
  std::shared_ptr<fat::FatImage> image;
  const int rc = fat::FatImage::Open(std::move(source), image, why);
  if (rc != DosOk) return rc;
  volume = std::make_shared<fat::FatVolume>(std::move(image));
  return DosOk;
}

int OpenFatVolume(const std::string& image_path, std::shared_ptr<Volume>& volume, std::string& why) {
  std::shared_ptr<ByteSource> source;
  const int rc = OpenFileSource(image_path, source, why);
  return rc != DosOk ? rc : OpenFatVolumeOn(std::move(source), volume, why);
}

}  // namespace lablet
