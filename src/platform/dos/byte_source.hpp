// The bytes a disk volume lives in: a host file or block device, a window of another source (a
// partition), or a buffer in memory (an image unpacked from an archive, a floppy image read
// through libdsk). The FAT code reads and writes through this and nothing else, so it cannot
// tell where the bytes come from. Results are DOS error codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lablet {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  virtual uint64_t Size() const = 0;
  // False when every write is refused; WriteRefusal says why, in words for the user.
  virtual bool Writable() const = 0;
  virtual std::string WriteRefusal() const = 0;

  // All of the bytes or an error: 162 for a range past the end or a failed read.
  virtual int Read(uint64_t offset, void* buffer, size_t bytes) = 0;
  // 150 when the source is not writable, 162 for a range past the end or a failed write.
  virtual int Write(uint64_t offset, const void* buffer, size_t bytes) = 0;
  // Makes the writes so far durable (an image format written back whole does it here).
  virtual int Sync() = 0;
};

// A regular file or a block device, read-write where the host allows it. A mounted block device
// is opened read-only: the kernel's buffers would undo or corrupt our writes. 152 with the reason
// in `why` when it cannot be opened ("no such file", "permission denied", "empty file").
int OpenFileSource(const std::string& path, std::shared_ptr<ByteSource>& source, std::string& why);

// An open descriptor of `size` bytes, owned by the source from now on; read-only with the reason.
std::shared_ptr<ByteSource> FdSource(int fd, uint64_t size, std::string refusal);

// The bytes [offset, offset + length) of `whole`; nothing outside them can be read or written.
std::shared_ptr<ByteSource> SliceSource(std::shared_ptr<ByteSource> whole, uint64_t offset, uint64_t length);

// For tests: every source OpenFileSource opens is handed to `wrap`, which gives back the source
// to use (one that fails or stops writes on demand); an empty function ends it.
using SourceWrapper = std::function<std::shared_ptr<ByteSource>(std::shared_ptr<ByteSource>)>;
void SetFileSourceWrapper(SourceWrapper wrap);

// Bytes held in memory. Read-only with the reason given, or writable (writes stay in memory).
std::shared_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes, std::string refusal);

}  // namespace lablet
