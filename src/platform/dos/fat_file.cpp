// An open file of an image: reads along its chain, writes that allocate as they go (a gap
// before the end filled with zeros), and emptying it for a create over an existing file.
#include <algorithm>
#include <vector>

#include "platform/dos/dos.hpp"
#include "platform/dos/fat_volume.hpp"

namespace lablet::fat {

int FatFile::Read(uint64_t offset, void* buffer, size_t bytes, size_t& done) {
  done = 0;
  const uint64_t cb = image_.ClusterBytes();
  const uint64_t end = std::min<uint64_t>(entry_.Size, chain_.size() * cb);
  if (offset >= end) return DosOk;
  bytes = size_t(std::min<uint64_t>(bytes, end - offset));
  auto* p = static_cast<uint8_t*>(buffer);
  bool one_by_one = false;
  while (done < bytes) {
    // Clusters that lie one after another are read in one go; a run whose read fails is read
    // again cluster by cluster, so that what comes before the fault is kept.
    const uint64_t at = offset + done;
    const size_t k = size_t(at / cb);
    size_t run = 1;
    while (!one_by_one && k + run < chain_.size() && chain_[k + run] == chain_[k + run - 1] + 1 &&
           run * cb < at % cb + (bytes - done))
      ++run;
    const size_t piece = size_t(std::min<uint64_t>(bytes - done, run * cb - at % cb));
    const int rc = image_.ReadAt(image_.ClusterOffset(chain_[k]) + at % cb, p + done, piece);
    if (rc != DosOk && run > 1) {
      one_by_one = true;
      continue;
    }
    if (rc != DosOk) return rc;
    done += piece;
  }
  return DosOk;
}

int FatFile::Write(uint64_t offset, const void* buffer, size_t bytes, size_t& done) {
  done = 0;
  if (!image_.Writable()) return image_.WriteProtected();
  if (offset > entry_.Size) {
    // A write beyond the end fills the gap with zeros first.
    std::vector<uint8_t> zeros(size_t(std::min<uint64_t>(offset - entry_.Size, 1 << 20)), 0);
    while (entry_.Size < offset) {
      size_t put = 0;
      const size_t n = size_t(std::min<uint64_t>(zeros.size(), offset - entry_.Size));
      const int rc = Write(entry_.Size, zeros.data(), n, put);
      if (rc != DosOk) return rc;
    }
  }
  const uint64_t cb = image_.ClusterBytes();
  uint64_t want = std::min<uint64_t>(uint64_t(offset) + bytes, MaxFileBytes);
  while (chain_.size() * cb < want) {
    const uint32_t c = image_.Allocate(chain_.empty() ? 0 : chain_.back());
    if (c == 0) break;
    if (chain_.empty()) SetFirstCluster(image_, entry_, c);
    chain_.push_back(c);
  }
  const uint64_t room = chain_.size() * cb;
  const size_t placed = offset >= room ? 0 : size_t(std::min<uint64_t>(bytes, std::min(room, want) - offset));
  int rc = image_.FlushFat();
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (rc == DosOk && done < placed) {
    const uint64_t at = offset + done;
    const size_t piece = size_t(std::min<uint64_t>(placed - done, cb - at % cb));
    rc = image_.WriteAt(image_.ClusterOffset(chain_[size_t(at / cb)]) + at % cb, p + done, piece);
    if (rc == DosOk) done += piece;
  }
  entry_.Size = uint32_t(std::max<uint64_t>(entry_.Size, offset + done));
  Stamp(entry_);
  const int entry_rc = WriteBack();
  if (rc == DosOk) rc = entry_rc;
  if (rc == DosOk) rc = image_.Sync();
  if (rc == DosOk && done < bytes) rc = DosDiskFull;
  return rc;
}

int FatFile::Truncate() {
  if (!image_.Writable()) return image_.WriteProtected();
  image_.FreeChain(chain_);
  chain_.clear();
  SetFirstCluster(image_, entry_, 0);
  entry_.Size = 0;
  Stamp(entry_);
  int rc = image_.FlushFat();
  if (rc == DosOk) rc = WriteBack();
  return rc != DosOk ? rc : image_.Sync();
}

int FatFile::WriteBack() {
  uint8_t bytes[DirEntryBytes];
  EncodeDirEntry(entry_, bytes);
  return image_.WriteAt(entry_offset_, bytes, sizeof bytes);
}

}  // namespace lablet::fat
