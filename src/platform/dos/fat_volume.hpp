// The FAT volume and its open files, whose members live in fat_volume.cpp (reading and finding),
// fat_writes.cpp (the label, new entries, replacing and erasing) and fat_file.cpp (open files).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/fat_image.hpp"

namespace lablet::fat {

class FatFile;

class FatVolume : public Volume {
 public:
  explicit FatVolume(std::shared_ptr<FatImage> image) : image_(std::move(image)) {}

  int Space(int64_t& total, int64_t& free) override;
  int List(const PathParts& dir, std::vector<VolumeEntry>& entries) override;
  int FindLabel(std::string& raw11) override;
  int WriteLabel(std::string_view raw11) override;
  int FindSerial(uint32_t& serial) override;

  int Open(const PathParts& path, int access, std::unique_ptr<VolumeFile>& file) override;
  int Create(const PathParts& path, std::unique_ptr<VolumeFile>& file) override;
  int Erase(const PathParts& path) override;
  int Replace(const PathParts& path, const void* bytes, size_t count) override;

  // ---- Shared with the open files --------------------------------------------------------------
  int WriteEntry(uint64_t offset, const DirEntry& e);

 private:
  // A directory read whole without a fault and decoded, kept while no FAT entry along its chain
  // is set: the folders of a walk go through the same few directories, and the files listed in
  // a folder are then opened in it one by one. The slots a write lands on are read again and
  // decoded again with the entries their long names and neighbours make.
  struct ReadDirectory {
    DirRef Dir;
    uint64_t Changes = 0;  // the image's changes when it was known to be as read
    DirListing Listing;
    std::vector<FoundEntry> Entries;
    std::vector<std::pair<uint32_t, size_t>> Clusters;  // its chain's clusters, sorted, each with its place
    bool Cut = false;  // its chain goes on beyond the slots a directory may have
  };
  // A name found for a write: the directory as read before it (never written into: a write
  // that adds slots works on a copy of its listing).
  struct Located {
    DirRef Dir;
    std::shared_ptr<const ReadDirectory> Read;
    int Index = -1;
    std::string Part;  // the last part as typed
    const DirListing& Listing() const { return Read->Listing; }
    const std::vector<FoundEntry>& Entries() const { return Read->Entries; }
  };

  bool IsRoot(const DirRef& ref) const;

  // Follows the first `count` parts from the root, each naming a directory.
  int ResolveDir(const PathParts& parts, size_t count, DirRef& ref);
  std::vector<std::shared_ptr<ReadDirectory>> kept_;
  // The directory read and decoded (a kept one while it is still as read); `rc` is the read's
  // fault, and the part before the fault is what comes back then.
  std::shared_ptr<const ReadDirectory> Directory(const DirRef& ref, int& rc);
  // Brings a kept directory up to the image's changes; false when it must be read again.
  bool Refresh(std::shared_ptr<ReadDirectory>& kept);
#ifdef LABLET_FUZZING
  void CheckRefreshed(const ReadDirectory& kept);
#endif
  // The directory of the last part of `path`, read, and the entry that part names (-1: none).
  int Find(const PathParts& path, DirRef& dir, std::shared_ptr<const ReadDirectory>& read, int& index);
  int Locate(const PathParts& path, Located& at);

  // `count` adjacent free slots: a run of deleted ones, or the end of the directory (grown
  // where it must), which then still ends after them. `slots` is left at the listing that
  // holds them: `listing` itself, or `grown`, a copy of it grown by the clusters needed.
  int TakeFreeSlots(const DirRef& dir, const DirListing& listing, DirListing& grown, const DirListing*& slots,
                    size_t count, size_t& first);

  // The long-name slots that keep a name its 8.3 alias loses, last piece first, so that the
  // name finds the same file again; none for a plain ASCII name the alias only upper-cases.
  static std::vector<std::array<uint8_t, DirEntryBytes>> LongNameSlots(std::string_view name, const uint8_t* raw11);

  // A new file entry for the last part of a located name, with a short name of its own and,
  // where that loses the name, the long name before it; it points at `first_cluster` and holds
  // `size` bytes from the moment it is written, at `offset` in the image.
  int NewEntry(const Located& at, DirEntry& e, uint64_t& offset, uint32_t first_cluster, uint32_t size);

  friend class FatFile;
  std::shared_ptr<FatImage> image_;
};

// An open file of an image: the image stays open for as long as the file does, and every write
// lands in the image at once, FAT copies and directory entry included.
class FatFile : public VolumeFile {
 public:
  FatFile(FatVolume& volume, uint64_t entry_offset, const DirEntry& entry, std::vector<uint32_t> chain)
      : volume_(volume.image_), image_(*volume.image_), entry_offset_(entry_offset), entry_(entry),
        chain_(std::move(chain)) {}

  int Read(uint64_t offset, void* buffer, size_t bytes, size_t& done) override;
  int Write(uint64_t offset, const void* buffer, size_t bytes, size_t& done) override;

  int64_t Length() override { return entry_.Size; }
  int Flush() override { return image_.Sync(); }

  // Empties the file: its clusters go back to the FAT.
  int Truncate();

 private:
  int WriteBack();

  std::shared_ptr<FatImage> volume_;
  FatImage& image_;
  uint64_t entry_offset_ = 0;
  DirEntry entry_;
  std::vector<uint32_t> chain_;
};

}  // namespace lablet::fat
