// Host files and block devices, windows of them, and buffers in memory as byte sources. No read
// or write ever reaches past the end of a source.
#include "platform/dos/byte_source.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/dos/dos.hpp"
#include "platform/dos/volume.hpp"

namespace lablet {
namespace {

// Subtracting instead of adding keeps the test right when offset + bytes would wrap around 64
// bits. With size 1000 and offset 990, 10 bytes pass and 11 fail; zero bytes at offset 1000 pass.
bool InBounds(uint64_t size, uint64_t offset, size_t bytes) { return offset <= size && bytes <= size - offset; }

// True when `device` is a partition of the whole disk `disk` (sysfs files a partition in the
// folder of its disk).
bool IsPartitionOf(unsigned maj, unsigned min, dev_t disk) {
  const std::string dir = "/sys/dev/block/" + std::to_string(maj) + ":" + std::to_string(min);
  struct stat st {};
  if (stat((dir + "/partition").c_str(), &st) != 0) return false;
  // The sysfs entry is a symbolic link, and ".." is resolved after following it, so it names the
  // folder of the disk that holds the partition. For 8:1 the link ends in sda/sda1, and ../dev
  // reads "8:0".
  std::ifstream parent(dir + "/../dev");
  std::string majmin;
  unsigned pmaj = 0, pmin = 0;
  return bool(parent >> majmin) && std::sscanf(majmin.c_str(), "%u:%u", &pmaj, &pmin) == 2 &&
         makedev(pmaj, pmin) == disk;
}

// A device is in use when it, or one of its partitions, is mounted.
bool IsMountedDevice(dev_t rdev) {
  // The third field of each mountinfo line is the major:minor number of the mounted device; the
  // first two are mount ids, read only to get past them.
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, majmin;
    fields >> id >> parent >> majmin;
    unsigned maj = 0, min = 0;
    if (std::sscanf(majmin.c_str(), "%u:%u", &maj, &min) != 2) continue;
    // The second test covers opening a whole disk: with 8:1 mounted, opening 8:0 counts as in use
    // although 8:0 itself is in no mount line.
    if (makedev(maj, min) == rdev || IsPartitionOf(maj, min, rdev)) return true;
  }
  return false;
}

// Owns the descriptor and closes it when destroyed. The size is fixed at construction, so writes
// cannot grow the file, and an empty refusal is what marks the source as writable.
class FileSource : public ByteSource {
 public:
  FileSource(int fd, uint64_t size, std::string refusal) : fd_(fd), size_(size), refusal_(std::move(refusal)) {}
  ~FileSource() override { close(fd_); }

  uint64_t Size() const override { return size_; }
  bool Writable() const override { return refusal_.empty(); }
  std::string WriteRefusal() const override { return refusal_; }

  int Read(uint64_t offset, void* buffer, size_t bytes) override {
    if (!InBounds(size_, offset, bytes)) return DosGeneralFailure;
    auto* p = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
      // pread takes its own offset and may return fewer bytes than asked, so the loop goes on from
      // where it stopped; an interrupted call is simply repeated.
      const ssize_t n = pread(fd_, p, bytes, off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The range was inside the recorded size, so a read of zero bytes means the file has
        // become shorter since then.
        NoteFailure(DosGeneralFailure, n == 0 ? std::string("the image ended while it was read")
                                              : "read error: " + HostErrorText(errno));
        return DosGeneralFailure;
      }
      p += n, offset += uint64_t(n), bytes -= size_t(n);
    }
    return DosOk;
  }

  int Write(uint64_t offset, const void* buffer, size_t bytes) override {
    if (!Writable()) return DosWriteProtected;
    if (!InBounds(size_, offset, bytes)) return DosGeneralFailure;
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (bytes > 0) {
      const ssize_t n = pwrite(fd_, p, bytes, off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A pwrite that returns 0 sets no errno, so a full disk is assumed rather than reporting a
        // stale error.
        const int error = n == 0 ? ENOSPC : errno;
        // A read-only file system or a forbidden operation is reported as write protection, like a
        // source opened read-only; other errors are general failures.
        const int code = error == EROFS || error == EPERM ? DosWriteProtected : DosGeneralFailure;
        NoteFailure(code, "write error: " + HostErrorText(error));
        return code;
      }
      p += n, offset += uint64_t(n), bytes -= size_t(n);
    }
    return DosOk;
  }

  int Sync() override {
    if (SyncHostFile(fd_, true)) return DosOk;
    NoteFailure(DosGeneralFailure, "write error: " + HostErrorText(errno));
    return DosGeneralFailure;
  }

 private:
  int fd_;
  uint64_t size_;
  std::string refusal_;
};

// Shares ownership of the whole source, which therefore outlives its windows. SliceSource keeps
// offset_ + length_ within the whole, so once a range passes the check against length_, adding
// offset_ cannot overflow.
class Slice : public ByteSource {
 public:
  Slice(std::shared_ptr<ByteSource> whole, uint64_t offset, uint64_t length)
      : whole_(std::move(whole)), offset_(offset), length_(length) {}

  uint64_t Size() const override { return length_; }
  bool Writable() const override { return whole_->Writable(); }
  std::string WriteRefusal() const override { return whole_->WriteRefusal(); }

  int Read(uint64_t offset, void* buffer, size_t bytes) override {
    if (!InBounds(length_, offset, bytes)) return DosGeneralFailure;
    return whole_->Read(offset_ + offset, buffer, bytes);
  }
  int Write(uint64_t offset, const void* buffer, size_t bytes) override {
    if (!Writable()) return DosWriteProtected;
    if (!InBounds(length_, offset, bytes)) return DosGeneralFailure;
    return whole_->Write(offset_ + offset, buffer, bytes);
  }
  int Sync() override { return whole_->Sync(); }

 private:
  std::shared_ptr<ByteSource> whole_;
  uint64_t offset_;
  uint64_t length_;
};

class Memory : public ByteSource {
 public:
  Memory(std::vector<uint8_t> bytes, std::string refusal) : bytes_(std::move(bytes)), refusal_(std::move(refusal)) {}

  uint64_t Size() const override { return bytes_.size(); }
  bool Writable() const override { return refusal_.empty(); }
  std::string WriteRefusal() const override { return refusal_; }

  int Read(uint64_t offset, void* buffer, size_t bytes) override {
    if (!InBounds(bytes_.size(), offset, bytes)) return DosGeneralFailure;
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (bytes > 0) std::memcpy(buffer, bytes_.data() + offset, bytes);
    return DosOk;
  }
  int Write(uint64_t offset, const void* buffer, size_t bytes) override {
    if (!Writable()) return DosWriteProtected;
    if (!InBounds(bytes_.size(), offset, bytes)) return DosGeneralFailure;
    if (bytes > 0) std::memcpy(bytes_.data() + offset, buffer, bytes);
    return DosOk;
  }
  int Sync() override { return DosOk; }

 private:
  std::vector<uint8_t> bytes_;
  std::string refusal_;
};

}  // namespace

namespace {
// Applied by OpenFileSource alone; sources from FdSource, SliceSource and MemorySource do not pass
// through it.
SourceWrapper source_wrapper;
}  // namespace

int OpenFileSource(const std::string& path, std::shared_ptr<ByteSource>& source, std::string& why) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    why = HostErrorText(errno);
    return DosNotReady;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    why = "not a folder, a disk image or a block device";
    return DosNotReady;
  }
  std::string refusal;
  int fd = -1;
  // A mounted device skips the read-write attempt and leaves fd at -1, so the read-only open below
  // serves both this case and a failed read-write open. In both, the refusal is already set and
  // makes the source read-only.
  if (S_ISBLK(st.st_mode) && IsMountedDevice(st.st_rdev)) {
    refusal = "the device is mounted, so it is opened read-only";
  } else {
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) refusal = "the image cannot be written: " + HostErrorText(errno);
  }
  if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = HostErrorText(errno);
    return DosNotReady;
  }
  uint64_t size = uint64_t(st.st_size);
  // stat gives no usable length for a block device, so the kernel is asked for its size in bytes.
  if (S_ISBLK(st.st_mode) && ioctl(fd, BLKGETSIZE64, &size) != 0) {
    // The message is built before close, which may change errno.
    why = "the device's size cannot be read: " + HostErrorText(errno);
    close(fd);
    return DosNotReady;
  }
  if (size == 0) {
    why = S_ISBLK(st.st_mode) ? "no medium in the drive" : "empty file";
    close(fd);
    return DosNotReady;
  }
  // From here the source closes the descriptor; the failure paths above had to do it themselves.
  source = std::make_shared<FileSource>(fd, size, std::move(refusal));
  if (source_wrapper) source = source_wrapper(std::move(source));
  return DosOk;
}

void SetFileSourceWrapper(SourceWrapper wrap) { source_wrapper = std::move(wrap); }

std::shared_ptr<ByteSource> FdSource(int fd, uint64_t size, std::string refusal) {
  return std::make_shared<FileSource>(fd, size, std::move(refusal));
}

std::shared_ptr<ByteSource> SliceSource(std::shared_ptr<ByteSource> whole, uint64_t offset, uint64_t length) {
  const uint64_t size = whole->Size();
  // The offset is clamped first so that size - offset cannot wrap below zero. With a size of 1000,
  // offset 900 and length 200 give 100 bytes; offset 1200 gives an empty window at 1000.
  if (offset > size) offset = size;
  if (length > size - offset) length = size - offset;
  return std::make_shared<Slice>(std::move(whole), offset, length);
}

std::shared_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes, std::string refusal) {
  return std::make_shared<Memory>(std::move(bytes), std::move(refusal));
}

}  // namespace lablet
