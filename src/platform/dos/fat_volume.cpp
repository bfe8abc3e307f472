// A FAT12/16/32 image (a file or a block device) as a volume: space, listings, the label and
// names found through the directory tree, and files opened for reading and writing.
#include <algorithm>
#include <cstddef>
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
  const std::shared_ptr<const ReadDirectory> read = Directory(ref, rc);
  entries.reserve(entries.size() + read->Entries.size());
  for (const FoundEntry& f : read->Entries) entries.push_back(f.View);
  return rc;
}

int FatVolume::FindLabel(std::string& raw11) {
  // A root whose chain is broken holds only what was read of it, so a label not among that is
  // none; a root that could not be read is a fault of the medium.
  int rc = DosOk;
  const std::shared_ptr<const ReadDirectory> read = Directory(image_->Root(), rc);
  if (rc != DosOk && !read->Listing.ChainBroken) return rc;
  for (const FoundEntry& f : read->Entries) {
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
constexpr size_t MaxKeptDirs = 4;

std::shared_ptr<const FatVolume::ReadDirectory> FatVolume::Directory(const DirRef& ref, int& rc) {
  rc = DosOk;
  const uint64_t now = image_->ChangesAsked();
  for (size_t i = 0; i < kept_.size();) {
    ReadDirectory& kept = *kept_[i];
    if (kept.Changes != now && image_->ChangedSince(kept.Changes, kept.Dir, kept.Clusters, kept.Cut)) {
      kept_.erase(kept_.begin() + ptrdiff_t(i));
      continue;
    }
    kept.Changes = now;
    ++i;
  }
  for (const std::shared_ptr<ReadDirectory>& kept : kept_)
    if (kept->Dir.FixedRoot == ref.FixedRoot && kept->Dir.Cluster == ref.Cluster) return kept;
  auto read = std::make_shared<ReadDirectory>();
  read->Dir = ref;
  read->Changes = now;
  rc = image_->ReadDir(ref, read->Listing);
  read->Entries = DecodeListing(read->Listing, IsRoot(ref));
  if (rc == DosOk) {
    read->Clusters = read->Listing.Chain;
    std::sort(read->Clusters.begin(), read->Clusters.end());
    const size_t per_cluster = image_->ClusterBytes() / DirEntryBytes;
    read->Cut = read->Listing.Chain.size() >= (MaxDirSlots + per_cluster - 1) / per_cluster;
    if (kept_.size() >= MaxKeptDirs) kept_.erase(kept_.begin());
    kept_.push_back(read);
  }
  return read;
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
    const std::shared_ptr<const ReadDirectory> read = Directory(ref, rc);
    const std::vector<FoundEntry>& entries = read->Entries;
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

int FatVolume::Find(const PathParts& path, DirRef& dir, std::shared_ptr<const ReadDirectory>& read, int& index) {
  if (path.empty()) return DosPathNotFound;
  int rc = ResolveDir(path, path.size() - 1, dir);
  if (rc != DosOk) return rc;
  read = Directory(dir, rc);
  if (rc != DosOk) return rc;
  const std::string& part = path.back();
  if (part == "." || part == "..") return DosAccessDenied;
  index = MatchEntry(read->Entries, part);
  return DosOk;
}

int FatVolume::Locate(const PathParts& path, Located& at) {
  const int rc = Find(path, at.Dir, at.Read, at.Index);
  if (rc != DosOk) return rc;
  at.Part = path.back();
  return DosOk;
}

int FatVolume::Open(const PathParts& path, int access, std::unique_ptr<VolumeFile>& file) {
  DirRef dir;
  std::shared_ptr<const ReadDirectory> read;
  int index = -1;
  int rc = Find(path, dir, read, index);
  if (rc != DosOk) return rc == DosAccessDenied ? DosFileNotFound : rc;
  if (index < 0) return DosFileNotFound;
  const FoundEntry& f = read->Entries[size_t(index)];
  if (f.View.Attr & AttrDirectory) return DosAccessDenied;
  if (access != AccessRead && (f.View.Attr & AttrReadOnly)) return DosAccessDenied;
  std::vector<uint32_t> chain;
  const uint32_t first = FirstCluster(*image_, f.Entry);
  if (first != 0 && (rc = image_->Chain(first, chain)) != DosOk) return rc;
  file = std::make_unique<FatFile>(*this, read->Listing.Offsets[f.Slot], f.Entry, std::move(chain));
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
