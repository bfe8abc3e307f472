// Writes to an image's directories and files: the label entry with the boot sector in step, new
// entries with their long names, a file replaced whole, a file erased. Each write lands in the
// image at once and is flushed.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/dos/dos.hpp"
#include "platform/dos/dos_names.hpp"
#include "platform/dos/fat_volume.hpp"

namespace lablet::fat {

// A root that cannot be read without a fault stops the call before anything is written. The root
// entry is changed before the boot sector's label, so a failed entry write leaves the boot sector
// as it was.
int FatVolume::WriteLabel(std::string_view raw11) {
  if (!image_->Writable()) return image_->WriteProtected();
  const DirRef root = image_->Root();
  int rc = DosOk;
  const std::shared_ptr<const ReadDirectory> read = Directory(root, rc);
  if (rc != DosOk) return rc;
  const DirListing& listing = read->Listing;
  const FoundEntry* old = nullptr;
  for (const FoundEntry& f : read->Entries)
    if (f.View.Attr & AttrVolumeId) old = &f;
  // An empty label and one of spaces alone both give npos here, so either one removes the label.
  const bool remove = raw11.find_first_not_of(' ') == std::string_view::npos;
  if (remove) {
    if (old != nullptr) {
      DirEntry e = old->Entry;
      e.Name[0] = EntryDeleted;
      e.Attr = 0;
      rc = WriteEntry(listing.Offsets[old->Slot], e);
      if (rc != DosOk) return rc;
    }
    rc = image_->WriteBootLabel(NoNameLabel);
    return rc != DosOk ? rc : image_->Sync();
  }
  DirEntry e;
  size_t slot = 0;
  uint64_t offset = 0;
  // An existing label is rewritten in its own slot and keeps its other fields; otherwise one free
  // slot is taken, which may grow the root.
  if (old != nullptr) {
    e = old->Entry;
    offset = listing.Offsets[old->Slot];
  } else {
    DirListing grown;
    const DirListing* slots = nullptr;
    rc = TakeFreeSlots(root, listing, grown, slots, 1, slot);
    if (rc != DosOk) return rc;
    offset = slots->Offsets[slot];
    e.Attr = AttrVolumeId;
  }
  // Eleven bytes are copied whatever the view's length, so a caller setting a label must pass at
  // least 11, padded.
  std::memcpy(e.Name, raw11.data(), 11);
  // A first byte equal to the deletion mark would make the slot read as free, so the substitute
  // byte is stored instead.
  if (e.Name[0] == EntryDeleted) e.Name[0] = EntryKanjiE5;
  Stamp(e);
  rc = WriteEntry(offset, e);
  if (rc == DosOk) rc = image_->WriteBootLabel(raw11.substr(0, 11));
  return rc != DosOk ? rc : image_->Sync();
}

// The name is looked up and its chain read before the first write, so a missing file, a directory,
// a read-only file or a broken chain fails with the image unchanged. The slots are marked before
// the clusters are freed, so no live entry points at clusters that may be handed out again.
int FatVolume::Erase(const PathParts& path) {
  Located at;
  int rc = Locate(path, at);
  if (rc != DosOk) return rc;
  if (at.Index < 0) return DosFileNotFound;
  const FoundEntry& f = at.Entries()[size_t(at.Index)];
  if (f.View.Attr & (AttrDirectory | AttrReadOnly)) return DosAccessDenied;
  if (!image_->Writable()) return image_->WriteProtected();
  std::vector<uint32_t> chain;
  const uint32_t first = FirstCluster(*image_, f.Entry);
  if (first != 0 && (rc = image_->Chain(first, chain)) != DosOk) return rc;
  // The range covers the long name's slots and the short entry after them: with two pieces in
  // slots 4 and 5 and the entry in 6, all three are marked. One byte each is enough, as the mark
  // is the slot's first byte.
  for (size_t s = f.FirstSlot; s <= f.Slot; ++s) {
    const uint8_t mark = EntryDeleted;
    if ((rc = image_->WriteAt(at.Listing().Offsets[s], &mark, 1)) != DosOk) return rc;
  }
  image_->FreeChain(chain);
  rc = image_->FlushFat();
  return rc != DosOk ? rc : image_->Sync();
}

int FatVolume::Replace(const PathParts& path, const void* bytes, size_t count) {
  Located at;
  int rc = Locate(path, at);
  if (rc != DosOk) return rc;
  if (!image_->Writable()) return image_->WriteProtected();
  if (count > MaxFileBytes) return DosDiskFull;
  DirEntry e;
  uint64_t entry_offset = 0;
  std::vector<uint32_t> old_chain;
  const bool existing = at.Index >= 0;
  if (existing) {
    const FoundEntry& f = at.Entries()[size_t(at.Index)];
    if (f.View.Attr & (AttrDirectory | AttrReadOnly)) return DosAccessDenied;
    e = f.Entry;
    entry_offset = at.Listing().Offsets[f.Slot];
    const uint32_t first = FirstCluster(*image_, e);
    // The old chain is collected now, while a fault in it can still refuse the call without a
    // write; it is freed only after the entry has moved off it.
    if (first != 0 && (rc = image_->Chain(first, old_chain)) != DosOk) return rc;
  }
  // The new content goes to new clusters; the entry then points at them in one write, so the
  // old file stays whole until the moment it is replaced, and a new file appears only whole.
  const uint32_t cb = image_->ClusterBytes();
  std::vector<uint32_t> chain;
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Whole clusters are written from the content itself; the last one, in part, through a
  // cluster of zeros.
  std::vector<uint8_t> tail;
  // With 4096-byte clusters and 10000 bytes, the passes start at 0, 4096 and 8192, and the last
  // takes 1808 bytes and 2288 zeros. A count of 0 allocates nothing, and the entry gets first
  // cluster 0.
  for (size_t done = 0; done < count; done += cb) {
    const uint32_t c = image_->Allocate(chain.empty() ? 0 : chain.back());
    if (c == 0) {
      image_->FreeChain(chain);
      return DosDiskFull;
    }
    chain.push_back(c);
    const uint8_t* from = p + done;
    if (count - done < cb) {
      tail.resize(cb);
      std::memcpy(tail.data(), from, count - done);
      std::memset(tail.data() + (count - done), 0, cb - (count - done));
      from = tail.data();
    }
    if ((rc = image_->WriteAt(image_->ClusterOffset(c), from, cb)) != DosOk) {
      image_->FreeChain(chain);
      return rc;
    }
  }
  // The data and the FAT must reach the image before an entry refers to them.
  if ((rc = image_->FlushFat()) != DosOk || (rc = image_->Sync()) != DosOk) return rc;
  const uint32_t first = chain.empty() ? 0 : chain.front();
  if (!existing) {
    if ((rc = NewEntry(at, e, entry_offset, first, uint32_t(count))) != DosOk) {
      // The new clusters belong to no entry yet, so they are given back; the flush's own result is
      // dropped in favour of the fault that caused this.
      image_->FreeChain(chain);
      image_->FlushFat();
      return rc;
    }
    return image_->Sync();
  }
  // The entry was copied from the old one, so its name, attributes and creation time carry over.
  SetFirstCluster(*image_, e, first);
  e.Size = uint32_t(count);
  Stamp(e);
  if ((rc = WriteEntry(entry_offset, e)) != DosOk) return rc;
  image_->FreeChain(old_chain);
  rc = image_->FlushFat();
  return rc != DosOk ? rc : image_->Sync();
}

int FatVolume::WriteEntry(uint64_t offset, const DirEntry& e) {
  uint8_t bytes[DirEntryBytes];
  EncodeDirEntry(e, bytes);
  return image_->WriteAt(offset, bytes, sizeof bytes);
}

// Takes the first run of deleted slots that is long enough, and otherwise works at the end of the
// directory. `count` must be at least 1. Nothing is reserved: the slots stay free until the caller
// writes them.
int FatVolume::TakeFreeSlots(const DirRef& dir, const DirListing& listing, DirListing& grown,
                              const DirListing*& slots, size_t count, size_t& first) {
  slots = &listing;
  size_t run = 0;
  for (size_t i = 0; i < listing.Used; ++i) {
    run = listing.Bytes[i * DirEntryBytes] == EntryDeleted ? run + 1 : 0;
    if (run == count) {
      first = i + 1 - count;
      return DosOk;
    }
  }
  // Deleted slots just before the end count towards the run: with 10 used, the last 2 deleted and
  // 4 wanted, `first` is 8 and the directory needs 12 slots.
  first = listing.Used - run;
  if (listing.Offsets.size() < first + count) {
    // NewEntry's second try may pass the grown copy as `listing` too, and it is then extended
    // where it stands.
    if (&grown != &listing) grown = listing;
    slots = &grown;
    while (grown.Offsets.size() < first + count) {
      const int rc = image_->GrowDir(dir, grown);
      if (rc != DosOk) return rc;
    }
  }
  const DirListing& l = *slots;
  const size_t after = first + count;
  // The new entries will cover the old end mark, and the slots beyond it may hold stale bytes that
  // would then read as entries. The new mark goes in first, while the old one still ends the
  // directory. A directory filled to its last slot needs none.
  if (after < l.Offsets.size() && l.Bytes[after * DirEntryBytes] != EntryEnd) {
    const uint8_t end = EntryEnd;
    const int rc = image_->WriteAt(l.Offsets[after], &end, 1);
    if (rc != DosOk) return rc;
  }
  return DosOk;
}

std::vector<std::array<uint8_t, DirEntryBytes>> FatVolume::LongNameSlots(std::string_view name, const uint8_t* raw11) {
  std::vector<std::array<uint8_t, DirEntryBytes>> slots;
  if (name.size() > 255 || EqualIgnoringCase(name, ShortNameFromRaw(raw11))) return slots;
  // Each byte becomes one 16-bit unit below, which is right for ASCII alone; any other name gets
  // no long-name slots.
  for (char c : name)
    if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) return slots;
  // Rounded up to 13 characters a piece: 13 make one piece, 14 make two.
  const size_t pieces = (name.size() + 12) / 13;
  for (size_t k = pieces; k >= 1; --k) {
    std::array<uint8_t, DirEntryBytes> b{};
    // The piece stored first carries the highest number and the 0x40 flag, so two pieces begin
    // with 0x42 and 0x01.
    b[0] = uint8_t(k | (k == pieces ? 0x40 : 0));
    b[11] = AttrLongName;
    b[13] = LongNameChecksum(raw11);
    size_t i = (k - 1) * 13;
    for (int off : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
      // A five-character name fills units 0 to 4, then a zero, then 0xFFFF in the other seven. A
      // name of exactly 13 fills its piece and has no terminating zero.
      Put16(&b[size_t(off)], i < name.size() ? uint8_t(name[i]) : i == name.size() ? 0 : 0xFFFF);
      ++i;
    }
    slots.push_back(b);
  }
  return slots;
}

int FatVolume::NewEntry(const Located& at, DirEntry& e, uint64_t& offset, uint32_t first_cluster, uint32_t size) {
  std::vector<std::string> shorts;
  shorts.reserve(at.Entries().size());
  for (const FoundEntry& f : at.Entries()) shorts.push_back(f.View.Short);
  const std::string name = AssignShortNames({at.Part}, shorts).front();
  e = DirEntry{};
  if (name.empty() || !ShortNameToRaw(name, e.Name)) return DosAccessDenied;
  // This must come before LongNameSlots, whose checksum is taken over the short name's bytes as
  // they are stored.
  if (e.Name[0] == EntryDeleted) e.Name[0] = EntryKanjiE5;
  e.Attr = AttrArchive;
  SetFirstCluster(*image_, e, first_cluster);
  e.Size = size;
  Stamp(e);
  e.CreateDate = e.WriteDate;
  e.CreateTime = e.WriteTime;
  e.AccessDate = e.WriteDate;
  std::vector<std::array<uint8_t, DirEntryBytes>> pieces = LongNameSlots(at.Part, e.Name);
  // The slots as read, or a copy grown by the clusters the entry needed.
  DirListing grown;
  const DirListing* slots = nullptr;
  size_t first = 0;
  int rc = TakeFreeSlots(at.Dir, at.Listing(), grown, slots, pieces.size() + 1, first);
  if (rc == DosAccessDenied && !pieces.empty()) {
    // A full fixed root still takes the short name alone (in what was grown on the way).
    pieces.clear();
    // Starting from `*slots` rather than the listing as read keeps the clusters the first try may
    // have added.
    rc = TakeFreeSlots(at.Dir, *slots, grown, slots, 1, first);
  }
  if (rc != DosOk) return rc;
  // The long-name pieces go in first and the short entry last, so the file does not appear before
  // its long name is in place.
  for (size_t k = 0; k < pieces.size(); ++k)
    if ((rc = image_->WriteAt(slots->Offsets[first + k], pieces[k].data(), DirEntryBytes)) != DosOk) return rc;
  offset = slots->Offsets[first + pieces.size()];
  return WriteEntry(offset, e);
}

// An existing file keeps its entry and is emptied through Truncate, which needs the chain read
// here to free it. `file` is set only on success.
int FatVolume::Create(const PathParts& path, std::unique_ptr<VolumeFile>& file) {
  Located at;
  int rc = Locate(path, at);
  if (rc != DosOk) return rc;
  if (!image_->Writable()) return image_->WriteProtected();
  if (at.Index >= 0) {
    const FoundEntry& f = at.Entries()[size_t(at.Index)];
    if (f.View.Attr & (AttrDirectory | AttrReadOnly)) return DosAccessDenied;
    std::vector<uint32_t> chain;
    const uint32_t first = FirstCluster(*image_, f.Entry);
    if (first != 0 && (rc = image_->Chain(first, chain)) != DosOk) return rc;
    auto opened = std::make_unique<FatFile>(*this, at.Listing().Offsets[f.Slot], f.Entry, std::move(chain));
    if ((rc = opened->Truncate()) != DosOk) return rc;
    file = std::move(opened);
    return DosOk;
  }
  DirEntry e;
  uint64_t offset = 0;
  // A new file starts with first cluster 0 and size 0, so it owns no clusters; the FAT is still
  // flushed, since the directory may have grown.
  if ((rc = NewEntry(at, e, offset, 0, 0)) != DosOk) return rc;
  if ((rc = image_->FlushFat()) != DosOk || (rc = image_->Sync()) != DosOk) return rc;
  file = std::make_unique<FatFile>(*this, offset, e, std::vector<uint32_t>{});
  return DosOk;
}

}  // namespace lablet::fat
