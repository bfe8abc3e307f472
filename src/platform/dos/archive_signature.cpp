// What compressed files and archives look like from their first bytes, and the limits of
// unpacking them: known before libarchive (a module of its own in the programs that may never
// need it) is loaded to read one.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/dos/archive_member.hpp"

namespace lablet {

ArchiveLimits& CurrentArchiveLimits() {
  static ArchiveLimits limits;
  return limits;
}

bool ContainerOf(const uint8_t* head, size_t size, std::string& name) {
  struct Signature {
    size_t at;
    const char* magic;
    size_t length;
    const char* name;
  };
  static const Signature signatures[] = {
      {0, "\x1F\x8B", 2, "a gzip-compressed file"},
      {0, "\xFD" "7zXZ\0", 6, "an xz-compressed file"},
      {0, "BZh", 3, "a bzip2-compressed file"},
      {0, "\x28\xB5\x2F\xFD", 4, "a zstd-compressed file"},
      {0, "\x04\x22\x4D\x18", 4, "an lz4-compressed file"},
      {0, "LZIP", 4, "an lzip-compressed file"},
      {0, "\x1F\x9D", 2, "a compressed (.Z) file"},
      {0, "PK\x03\x04", 4, "a zip archive"},
      {0, "PK\x05\x06", 4, "a zip archive"},
      {0, "7z\xBC\xAF\x27\x1C", 6, "a 7z archive"},
      {0, "Rar!\x1A\x07", 6, "a RAR archive"},
      {257, "ustar", 5, "a tar archive"},
  };
  for (const Signature& s : signatures) {
    if (s.at + s.length <= size && std::memcmp(head + s.at, s.magic, s.length) == 0) {
      // "BZh" alone is text; bzip2 follows it with the block size digit.
      if (s.magic[0] == 'B' && (size < 4 || head[3] < '1' || head[3] > '9')) continue;
      name = s.name;
      return true;
    }
  }
  return false;
}

}  // namespace lablet
