// A FAT12/16/32 image (a file or a block device) as a volume: space, listings, the label and
// names found through the directory tree, and files opened for reading and writing.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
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

bool FatVolume::Refresh(std::shared_ptr<ReadDirectory>& kept) {
  const FatImage::Change* begin = nullptr;
  const FatImage::Change* end = nullptr;
  if (!image_->ChangesSince(kept->Changes, begin, end)) return false;
  const DirListing& listing = kept->Listing;
  const size_t slots = listing.Offsets.size();
  if (slots == 0) return false;
  const uint64_t cb = image_->ClusterBytes();
  const size_t per_cluster = size_t(cb / DirEntryBytes);
  // The slots the writes landed on: [first, last].
  size_t first = SIZE_MAX, last = 0;
  auto touch = [&](size_t from, size_t to) {
    first = std::min(first, from);
    last = std::max(last, to);
  };
  for (const FatImage::Change* c = begin; c != end; ++c) {
    const uint64_t stop = c->At + c->Length;
    if (kept->Dir.FixedRoot) {
      if (c->Length == 0) continue;  // the FAT does not say where a fixed root lies
      const uint64_t base = listing.Offsets.front();
      const uint64_t bytes = slots * DirEntryBytes;
      if (stop > base && c->At < base + bytes)
        touch(size_t((std::max(c->At, base) - base) / DirEntryBytes), size_t((std::min(stop, base + bytes) - 1 - base) / DirEntryBytes));
      continue;
    }
    if (c->Length == 0) {
      // A link set along the chain (or anywhere, beyond a chain that was cut) may change it.
      if (kept->Cut) return false;
      const auto at = std::lower_bound(kept->Clusters.begin(), kept->Clusters.end(), std::make_pair(uint32_t(c->At), size_t(0)));
      if (at != kept->Clusters.end() && at->first == c->At) return false;
      continue;
    }
    const uint64_t data = image_->ClusterOffset(2);
    if (stop <= data) continue;
    const uint64_t lo = (std::max(c->At, data) - data) / cb + 2;
    const uint64_t hi = (stop - 1 - data) / cb + 2;
    for (auto at = std::lower_bound(kept->Clusters.begin(), kept->Clusters.end(),
                                    std::make_pair(uint32_t(std::min<uint64_t>(lo, UINT32_MAX)), size_t(0)));
         at != kept->Clusters.end() && at->first <= hi; ++at) {
      const uint64_t base = image_->ClusterOffset(at->first);
      const size_t from = size_t((std::max(c->At, base) - base) / DirEntryBytes);
      const size_t to = size_t((std::min(stop, base + cb) - 1 - base) / DirEntryBytes);
      touch(at->second * per_cluster + from, at->second * per_cluster + to);
    }
  }
  kept->Changes = image_->ChangesAsked();
  if (first > last) return true;  // nothing of it was written
  // A directory a caller still holds stays as it was: the new state is a copy.
  if (kept.use_count() > 1) kept = std::make_shared<ReadDirectory>(*kept);
  DirListing& l = kept->Listing;
  // The slots written are read again, those that lie one after another in one go.
  for (size_t i = first; i <= last;) {
    size_t n = 1;
    while (i + n <= last && l.Offsets[i + n] == l.Offsets[i + n - 1] + DirEntryBytes) ++n;
    if (image_->ReadAt(l.Offsets[i], &l.Bytes[i * DirEntryBytes], n * DirEntryBytes) != DosOk) return false;
    i += n;
  }
  const size_t old_used = l.Used;
  l.Used = slots;
  for (size_t i = std::min(first, old_used); i < slots; ++i) {
    if (l.Bytes[i * DirEntryBytes] == EntryEnd) {
      l.Used = i;
      break;
    }
  }
  if (first >= old_used && l.Used == old_used) return true;  // written beyond the end mark only
  // Decoded again from a slot that leaves no long name pending, before the first one written;
  // up to one such after the last one written, when the end mark stayed where it was.
  size_t from = std::min({first, old_used, l.Used});
  while (from > 0 && !EndsLongName(&l.Bytes[(from - 1) * DirEntryBytes])) --from;
  size_t to = l.Used;
  if (l.Used == old_used) {
    for (size_t i = std::max(last + 1, from); i < l.Used; ++i) {
      if (EndsLongName(&l.Bytes[i * DirEntryBytes])) {
        to = i + 1;
        break;
      }
    }
  }
  std::vector<FoundEntry>& old = kept->Entries;
  const auto before = std::find_if(old.begin(), old.end(), [&](const FoundEntry& f) { return f.Slot >= from; });
  const auto after = std::find_if(before, old.end(), [&](const FoundEntry& f) { return f.Slot >= to; });
  const bool is_root = IsRoot(kept->Dir);
  bool label_seen = false, label_was = false;
  for (auto f = old.begin(); f != before; ++f) label_seen = label_seen || (f->View.Attr & AttrVolumeId);
  label_was = label_seen;
  for (auto f = before; f != after; ++f) label_was = label_was || (f->View.Attr & AttrVolumeId);
  std::vector<FoundEntry> middle;
  DecodeSlots(l, is_root, from, to, label_seen, middle);
  if (label_seen != label_was && to < l.Used) {
    // A label came or went: the entries after it are decoded again too.
    DecodeSlots(l, is_root, to, l.Used, label_seen, middle);
    to = l.Used;
  }
  const auto at = old.erase(before, to < l.Used ? after : old.end());
  old.insert(at, std::make_move_iterator(middle.begin()), std::make_move_iterator(middle.end()));
  return true;
}

#ifdef LABLET_FUZZING
// The fuzz build proves directories brought up to date in place against the same directory read
// and decoded afresh.
void FatVolume::CheckRefreshed(const ReadDirectory& kept) {
  DirListing listing;
  if (image_->ReadDir(kept.Dir, listing) != DosOk) return;
  const std::vector<FoundEntry> entries = DecodeListing(listing, IsRoot(kept.Dir));
  const DirListing& l = kept.Listing;
  bool same = l.Offsets == listing.Offsets && l.Bytes == listing.Bytes && l.Chain == listing.Chain &&
              l.Used == listing.Used && l.ChainBroken == listing.ChainBroken && kept.Entries.size() == entries.size();
  for (size_t i = 0; same && i < entries.size(); ++i) {
    const FoundEntry& a = kept.Entries[i];
    const FoundEntry& b = entries[i];
    same = a.Slot == b.Slot && a.FirstSlot == b.FirstSlot && std::memcmp(&a.Entry, &b.Entry, sizeof a.Entry) == 0 &&
           a.View.Name == b.View.Name && a.View.Short == b.View.Short &&
           std::memcmp(a.View.Raw, b.View.Raw, sizeof a.View.Raw) == 0 && a.View.Attr == b.View.Attr &&
           a.View.Time == b.View.Time && a.View.Size == b.View.Size;
  }
  if (!same) {
    std::fprintf(stderr, "a directory brought up to date in place differs from the same read afresh\n");
    std::abort();
  }
}
#endif

std::shared_ptr<const FatVolume::ReadDirectory> FatVolume::Directory(const DirRef& ref, int& rc) {
  rc = DosOk;
  const uint64_t now = image_->ChangesAsked();
  for (size_t i = 0; i < kept_.size();) {
    if (kept_[i]->Changes != now) {
      if (!Refresh(kept_[i])) {
        kept_.erase(kept_.begin() + ptrdiff_t(i));
        continue;
      }
#ifdef LABLET_FUZZING
      // One in every few (a check costs what keeping the directory saves).
      static unsigned refreshed = 0;
      if (++refreshed % 8 == 0) CheckRefreshed(*kept_[i]);
#endif
    }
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
    const std::vector<uint32_t>& chain = read->Listing.Chain;
    for (size_t k = 0; k < chain.size(); ++k) read->Clusters.emplace_back(chain[k], k);
    std::sort(read->Clusters.begin(), read->Clusters.end());
    const size_t per_cluster = image_->ClusterBytes() / DirEntryBytes;
    read->Cut = chain.size() >= (MaxDirSlots + per_cluster - 1) / per_cluster;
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
