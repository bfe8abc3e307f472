// Containers through libarchive. Only the formats and filters named here are enabled, so that
// libarchive never takes a plain disk image (or an ISO) for an archive and never runs a helper
// program. A member is unpacked into a memfd and moved to an unlinked temporary file once it
// outgrows the memory bound; either way the bytes are gone when the last descriptor closes.
#include "platform/dos/archive_member.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos.hpp"
#include "platform/dos/volume.hpp"

namespace lablet {
namespace {

constexpr char MemberRefusal[] = "an image inside a compressed file or an archive is read-only";

// A size for a message: "9.0 GiB", "1.5 MiB".
std::string Size(uint64_t bytes) {
  char text[32];
  if (bytes >= (1ull << 30))
    std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(1ull << 30));
  else
    std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / double(1ull << 20));
  return text;
}

// 10000 as "10,000".
std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  return digits;
}

// An archive reader with the enabled formats; freed with it.
class Reader {
 public:
  explicit Reader(const std::string& path) : a_(archive_read_new()) {
    for (int (*filter)(struct archive*) :
         {archive_read_support_filter_gzip, archive_read_support_filter_xz, archive_read_support_filter_bzip2,
          archive_read_support_filter_zstd, archive_read_support_filter_lz4, archive_read_support_filter_lzip,
          archive_read_support_filter_lzma, archive_read_support_filter_compress})
      filter(a_);
    archive_read_support_format_zip(a_);
    archive_read_support_format_7zip(a_);
    archive_read_support_format_rar(a_);
    archive_read_support_format_rar5(a_);
    archive_read_support_format_tar(a_);
    archive_read_support_format_raw(a_);  // a compressed image, which is no archive
    open_ = archive_read_open_filename(a_, path.c_str(), 1 << 16) == ARCHIVE_OK;
  }
  ~Reader() { archive_read_free(a_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool Open() const { return open_; }
  struct archive* Get() { return a_; }
  std::string Error() {
    const char* text = archive_error_string(a_);
    return text != nullptr ? text : "an error libarchive does not name";
  }
  bool Single() { return archive_format(a_) == ARCHIVE_FORMAT_RAW; }

  struct archive_entry* Entry = nullptr;  // the header a listing stopped at

 private:
  struct archive* a_;
  bool open_ = false;
};

std::string EntryName(struct archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  if (name == nullptr) name = archive_entry_pathname(entry);
  std::string s = name != nullptr ? name : "";
  while (s.rfind("./", 0) == 0) s.erase(0, 2);
  return s;
}

bool IsRegular(struct archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFREG; }

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// A file in the temporary folder that has no name, so that nothing is left when it closes.
int UnnamedTempFile(std::string& why) {
  const std::string dir = TempFolder();
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = dir + "/lablet-member-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
  }
  if (fd < 0) why = "cannot be unpacked into " + dir + ": " + HostErrorText(errno);
  return fd;
}

bool RoomFor(uint64_t bytes, std::string& why) {
  struct statvfs fs {};
  const std::string dir = TempFolder();
  if (statvfs(dir.c_str(), &fs) != 0) return true;  // nothing to go by
  const uint64_t free_bytes = uint64_t(fs.f_bavail) * fs.f_frsize;
  if (free_bytes >= bytes + CurrentArchiveLimits().SpareTempBytes) return true;
  why = "needs " + Size(bytes) + " unpacked, more than " + dir + " has room for";
  return false;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= size_t(n);
  }
  return true;
}

// A member's bytes in memory, in blocks, so that it grows without being copied and without
// being set to zero first; only what has been unpacked is ever read.
constexpr size_t Block = 128 << 10;
using Blocks = std::vector<std::unique_ptr<uint8_t[]>>;

// Unpacks up to `bytes` more onto blocks that hold `held`; as archive_read_data, the count (short
// only at the end) or a failure.
la_ssize_t UnpackOnto(Reader& reader, Blocks& blocks, uint64_t held, size_t bytes) {
  size_t got = 0;
  while (got < bytes) {
    const uint64_t end = held + got;
    const size_t index = size_t(end / Block), at = size_t(end % Block);
    if (index == blocks.size()) blocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(Block));
    const size_t ask = std::min(bytes - got, Block - at);
    const la_ssize_t n = archive_read_data(reader.Get(), blocks[index].get() + at, ask);
    if (n < 0) return n;
    got += size_t(n);
    if (size_t(n) < ask) break;
  }
  return la_ssize_t(got);
}

bool WriteBlocks(int fd, const Blocks& blocks, uint64_t size) {
  for (size_t i = 0; uint64_t(i) * Block < size; ++i)
    if (!WriteAll(fd, blocks[i].get(), size_t(std::min<uint64_t>(Block, size - uint64_t(i) * Block)))) return false;
  return true;
}

}  // namespace

int ListArchive(const std::string& path, size_t head_bytes, ArchiveListing& listing, std::string& why) {
  const ArchiveLimits& limits = CurrentArchiveLimits();
  listing = ArchiveListing{};
  auto reader = std::make_shared<Reader>(path);
  if (!reader->Open()) {
    why = "cannot be opened: " + reader->Error();
    return DosNotReady;
  }
  struct archive_entry* entry = nullptr;
  size_t members = 0;
  for (;;) {
    const int rc = archive_read_next_header(reader->Get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      why = "cannot be read: " + reader->Error();
      return DosNotReady;
    }
    if (reader->Single()) {
      // One content, whose size is known only once it is unpacked: from this reader, which is
      // at its start already, rather than one that would set up the decompressor again.
      listing.Single = true;
      listing.Entries.push_back(ArchiveEntry{"", 0, false, {}});
      reader->Entry = entry;
      listing.Opened = std::move(reader);
      return DosOk;
    }
    listing.Tar = (archive_format(reader->Get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
    if (++members > limits.Members) {
      why = "holds more than " + Grouped(limits.Members) + " members: an archive that large is not opened";
      return DosNotReady;
    }
    if (!IsRegular(entry)) continue;
    ArchiveEntry e;
    e.Name = EntryName(entry);
    e.SizeKnown = archive_entry_size_is_set(entry) != 0;
    e.Size = e.SizeKnown ? uint64_t(archive_entry_size(entry)) : 0;
    if (e.SizeKnown && e.Size > limits.MemberBytes) {
      why = "holds " + e.Name + " of " + Size(e.Size) + ": a member above " + Size(limits.MemberBytes) +
            " is not unpacked";
      return DosNotReady;
    }
    if (head_bytes > 0 && archive_entry_is_encrypted(entry) == 0) {
      e.Head.resize(head_bytes);
      const la_ssize_t n = archive_read_data(reader->Get(), e.Head.data(), e.Head.size());
      e.Head.resize(n > 0 ? size_t(n) : 0);
    }
    listing.Entries.push_back(std::move(e));
  }
  return DosOk;
}

namespace {

// A member's bytes: in memory, unpacked as far as they have been read when the member's size is
// known (a catalogue reads little more than a disk's first tracks), or in an unnamed temporary
// file when it is large.
class Member : public MemberSource {
 public:
  Member(std::string shown, uint64_t size) : shown_(std::move(shown)), size_(size) {}
  ~Member() override {
    if (fd_ >= 0) close(fd_);
  }

  uint64_t Size() const override { return size_; }
  bool Writable() const override { return false; }
  std::string WriteRefusal() const override { return MemberRefusal; }
  int Write(uint64_t, const void*, size_t) override { return DosWriteProtected; }
  int Sync() override { return DosOk; }

  int Read(uint64_t offset, void* buffer, size_t bytes) override {
    if (offset > size_ || bytes > size_ - offset) return DosGeneralFailure;
    if (in_file_) {
      auto* p = static_cast<uint8_t*>(buffer);
      while (bytes > 0) {
        const ssize_t n = pread(fd_, p, bytes, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return DosGeneralFailure;
        p += n, offset += uint64_t(n), bytes -= size_t(n);
      }
      return DosOk;
    }
    if (Fill(offset + bytes) != DosOk) return DosGeneralFailure;
    auto* p = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
      const size_t at = size_t(offset % Block), n = std::min(bytes, Block - at);
      std::memcpy(p, blocks_[size_t(offset / Block)].get() + at, n);
      p += n, offset += n, bytes -= n;
    }
    return DosOk;
  }

  int HostPath(std::string& path, std::string& why) override {
    if (fd_ < 0) {
      if (Fill(size_) != DosOk) {
        why = "cannot be unpacked: " + FailureText(DosGeneralFailure);
        return DosNotReady;
      }
      fd_ = memfd_create("lablet-member", MFD_CLOEXEC);
      if (fd_ < 0 || !WriteBlocks(fd_, blocks_, held_)) {
        why = "cannot be unpacked into memory: " + HostErrorText(errno);
        return DosNotReady;
      }
    }
    // The program's own descriptor by a name that libdsk's helper process can open too.
    path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
    return DosOk;
  }

  // The whole member in memory already.
  void TakeBytes(Blocks blocks, uint64_t size) {
    blocks_ = std::move(blocks);
    size_ = held_ = size;
  }
  // The rest to be unpacked from the reader as it is read.
  void TakeReader(std::shared_ptr<Reader> reader) {
    reader_ = std::move(reader);
  }
  // The whole member in a file.
  void TakeFile(int fd, uint64_t size) {
    fd_ = fd;
    size_ = size;
    in_file_ = true;
  }

 private:
  int Fill(uint64_t wanted) {
    constexpr size_t Step = 256 << 10;
    while (held_ < wanted) {
      if (reader_ == nullptr) return DosGeneralFailure;
      const uint64_t had = held_;
      const uint64_t target = std::min<uint64_t>(size_, std::max<uint64_t>(wanted, had + Step));
      while (held_ < target) {
        const la_ssize_t n = UnpackOnto(*reader_, blocks_, held_, size_t(target - held_));
        if (n <= 0) {
          NoteFailure(DosGeneralFailure, n == 0 ? "the member " + shown_ + " ends before its stated size"
                                                : "the member " + shown_ + " cannot be unpacked: " + reader_->Error());
          held_ = had;
          reader_.reset();
          return DosGeneralFailure;
        }
        held_ += uint64_t(n);
      }
      if (held_ == size_) reader_.reset();
    }
    return DosOk;
  }

  std::string shown_;
  uint64_t size_ = 0;
  Blocks blocks_;
  uint64_t held_ = 0;  // bytes unpacked into blocks_
  std::shared_ptr<Reader> reader_;
  int fd_ = -1;
  bool in_file_ = false;
};

}  // namespace

int UnpackMember(const std::string& path, ArchiveListing& listing, const std::string& member,
                 std::shared_ptr<MemberSource>& out, std::string& why) {
  const ArchiveLimits& limits = CurrentArchiveLimits();
  auto reader = std::static_pointer_cast<Reader>(std::move(listing.Opened));
  listing.Opened.reset();
  struct archive_entry* entry = reader != nullptr ? reader->Entry : nullptr;
  if (reader == nullptr) reader = std::make_shared<Reader>(path);
  if (!reader->Open()) {
    why = "cannot be opened: " + reader->Error();
    return DosNotReady;
  }
  while (entry == nullptr) {
    const int rc = archive_read_next_header(reader->Get(), &entry);
    if (rc == ARCHIVE_EOF) {
      why = "has no member " + member;
      return DosNotReady;
    }
    if (rc < ARCHIVE_WARN) {
      why = "cannot be read: " + reader->Error();
      return DosNotReady;
    }
    if (!reader->Single() && (!IsRegular(entry) || EntryName(entry) != member)) entry = nullptr;
  }
  const std::string shown = reader->Single() ? std::string("its content") : member;
  if (archive_entry_is_encrypted(entry) != 0) {
    why = "holds " + shown + " encrypted, which is not unpacked";
    return DosNotReady;
  }
  const bool size_known = archive_entry_size_is_set(entry) != 0 && !reader->Single();
  const uint64_t declared = size_known ? uint64_t(archive_entry_size(entry)) : 0;
  if (size_known && declared > limits.MemberBytes) {
    why = "holds " + shown + " of " + Size(declared) + ": a member above " + Size(limits.MemberBytes) + " is not unpacked";
    return DosNotReady;
  }
  if (size_known && declared == 0) {
    why = "holds " + shown + " empty";
    return DosNotReady;
  }
  auto unpacked = std::make_shared<Member>(shown, declared);
  if (size_known && declared <= limits.InMemoryBytes) {
    unpacked->TakeReader(std::move(reader));
    out = std::move(unpacked);
    return DosOk;
  }

  // Unpacked whole: a large member into a file, one of unknown size into memory until it
  // outgrows the bound.
  int fd = -1;
  if (size_known) {
    if (!RoomFor(declared, why) || (fd = UnnamedTempFile(why)) < 0) return DosNotReady;
  }
  Blocks memory;
  uint64_t written = 0;
  std::vector<uint8_t> buffer;
  auto fail = [&](std::string text) {
    why = std::move(text);
    if (fd >= 0) close(fd);
    return DosNotReady;
  };
  constexpr size_t Chunk = 256 << 10;
  for (;;) {
    // Into memory straight from libarchive while it fits there, else through a buffer.
    la_ssize_t n = 0;
    if (fd < 0) {
      n = UnpackOnto(*reader, memory, written, Chunk);
    } else {
      buffer.resize(Chunk);
      n = archive_read_data(reader->Get(), buffer.data(), Chunk);
    }
    if (n == 0) break;
    if (n < 0) return fail("cannot be unpacked: " + reader->Error());
    written += uint64_t(n);
    if (written > limits.MemberBytes)
      return fail("holds " + shown + " of more than " + Size(limits.MemberBytes) + ", which is not unpacked");
    if (fd < 0 && written > limits.InMemoryBytes) {
      // Out of memory's bound: into a file, while the folder has room for what may still come.
      if (!RoomFor(written, why) || (fd = UnnamedTempFile(why)) < 0) return fail(why);
      if (!WriteBlocks(fd, memory, written)) return fail("cannot be unpacked: " + HostErrorText(errno));
      Blocks().swap(memory);
    } else if (fd >= 0) {
      if (!size_known && written % limits.InMemoryBytes < uint64_t(n) && !RoomFor(limits.InMemoryBytes, why))
        return fail(why);
      if (!WriteAll(fd, buffer.data(), size_t(n))) return fail("cannot be unpacked: " + HostErrorText(errno));
    }
  }
  if (written == 0) return fail("holds " + shown + " empty");
  if (fd >= 0) {
    unpacked->TakeFile(fd, written);
  } else {
    unpacked->TakeBytes(std::move(memory), written);
  }
  out = std::move(unpacked);
  return DosOk;
}

}  // namespace lablet
