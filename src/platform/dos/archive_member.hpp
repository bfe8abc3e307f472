// Images inside compressed files and archives, through libarchive: a compressed image (gzip,
// xz, bzip2, zstd, lz4, lzip, compress) is one member; an archive (zip, 7z, RAR, tar, also
// compressed) holds several. A member is unpacked once, into memory or, when it is large, into
// a temporary file that is gone when its source is; it is read-only. What is unpacked is bounded,
// so that no archive fills the memory or the disk: a member above 8 GiB, an archive of more than
// 10,000 members, or a member the temporary folder has no room for is refused at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/byte_source.hpp"

namespace lablet {

// The container whose first bytes are `head`, named for a sentence ("a gzip-compressed file",
// "a zip archive"); false for anything else.
bool ContainerOf(const uint8_t* head, size_t size, std::string& name);

struct ArchiveEntry {
  std::string Name;
  uint64_t Size = 0;
  bool SizeKnown = false;
  std::vector<uint8_t> Head;  // the first bytes, when they were asked for
};

struct ArchiveListing {
  bool Single = false;  // a compressed file of one content, which has no member names
  bool Tar = false;     // a tar archive (compressed or not)
  std::vector<ArchiveEntry> Entries;  // the regular files, in archive order
  std::shared_ptr<void> Opened;       // a compressed file's, left at its content for UnpackMember
};

// Lists the members of the container at `path` (a host path, or an unpacked member's), with the
// first `head_bytes` of each. 152 with the reason when it cannot be read or breaks a bound.
int ListArchive(const std::string& path, size_t head_bytes, ArchiveListing& listing, std::string& why);

// A member's bytes, read-only.
class MemberSource : public ByteSource {
 public:
  // A host path to the same bytes, for a library that opens files itself (libdsk, or libarchive
  // for an archive inside the archive): the member is unpacked whole on the first call.
  virtual int HostPath(std::string& path, std::string& why) = 0;
};

// Unpacks the member of that name from the container `listing` lists (any name for a compressed
// file of one content, which goes on from the listing's reader): at once when its size is
// unknown or large, else as far as it is read.
int UnpackMember(const std::string& path, ArchiveListing& listing, const std::string& member,
                 std::shared_ptr<MemberSource>& out, std::string& why);

// The bounds, which tests lower.
struct ArchiveLimits {
  uint64_t MemberBytes = 8ull << 30;     // largest member unpacked
  size_t Members = 10000;                // most members in one archive
  uint64_t InMemoryBytes = 256ull << 20;  // larger members go to a temporary file
  uint64_t SpareTempBytes = 512ull << 20;  // room left free in the temporary folder
};
ArchiveLimits& CurrentArchiveLimits();

}  // namespace lablet
