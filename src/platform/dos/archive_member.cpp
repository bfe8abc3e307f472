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

// Moves what the memfd holds into a temporary file, which takes its place.
bool SpillToTemp(int& fd, uint64_t written, std::string& why) {
  const int temp = UnnamedTempFile(why);
  if (temp < 0) return false;
  std::vector<uint8_t> buffer(1 << 20);
  for (uint64_t at = 0; at < written;) {
    const ssize_t n = pread(fd, buffer.data(), buffer.size(), off_t(at));
    if (n <= 0 || !WriteAll(temp, buffer.data(), size_t(n))) {
      why = "cannot be unpacked into " + TempFolder() + ": " + HostErrorText(errno);
      close(temp);
      return false;
    }
    at += uint64_t(n);
  }
  close(fd);
  fd = temp;
  return true;
}

}  // namespace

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

int ListArchive(const std::string& path, size_t head_bytes, ArchiveListing& listing, std::string& why) {
  const ArchiveLimits& limits = CurrentArchiveLimits();
  listing = ArchiveListing{};
  Reader reader(path);
  if (!reader.Open()) {
    why = "cannot be opened: " + reader.Error();
    return DosNotReady;
  }
  struct archive_entry* entry = nullptr;
  size_t members = 0;
  for (;;) {
    const int rc = archive_read_next_header(reader.Get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      why = "cannot be read: " + reader.Error();
      return DosNotReady;
    }
    if (reader.Single()) {
      // One content, whose size is known only once it is unpacked.
      listing.Single = true;
      listing.Entries.push_back(ArchiveEntry{"", 0, false, {}});
      return DosOk;
    }
    listing.Tar = (archive_format(reader.Get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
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
      const la_ssize_t n = archive_read_data(reader.Get(), e.Head.data(), e.Head.size());
      e.Head.resize(n > 0 ? size_t(n) : 0);
    }
    listing.Entries.push_back(std::move(e));
  }
  return DosOk;
}

int UnpackMember(const std::string& path, const std::string& member, UnpackedMember& out, std::string& why) {
  const ArchiveLimits& limits = CurrentArchiveLimits();
  Reader reader(path);
  if (!reader.Open()) {
    why = "cannot be opened: " + reader.Error();
    return DosNotReady;
  }
  struct archive_entry* entry = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(reader.Get(), &entry);
    if (rc == ARCHIVE_EOF) {
      why = "has no member " + member;
      return DosNotReady;
    }
    if (rc < ARCHIVE_WARN) {
      why = "cannot be read: " + reader.Error();
      return DosNotReady;
    }
    if (reader.Single() || (IsRegular(entry) && EntryName(entry) == member)) break;
  }
  const std::string shown = reader.Single() ? std::string("its content") : member;
  if (archive_entry_is_encrypted(entry) != 0) {
    why = "holds " + shown + " encrypted, which is not unpacked";
    return DosNotReady;
  }
  const bool size_known = archive_entry_size_is_set(entry) != 0 && !reader.Single();
  const uint64_t declared = size_known ? uint64_t(archive_entry_size(entry)) : 0;
  if (size_known && declared > limits.MemberBytes) {
    why = "holds " + shown + " of " + Size(declared) + ": a member above " + Size(limits.MemberBytes) + " is not unpacked";
    return DosNotReady;
  }
  int fd = -1;
  if (size_known && declared > limits.InMemoryBytes) {
    if (!RoomFor(declared, why)) return DosNotReady;
    fd = UnnamedTempFile(why);
  } else {
    fd = memfd_create("lablet-member", MFD_CLOEXEC);
    if (fd < 0) why = "cannot be unpacked into memory: " + HostErrorText(errno);
  }
  if (fd < 0) return DosNotReady;
  bool in_memory = !(size_known && declared > limits.InMemoryBytes);
  uint64_t written = 0;
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    const la_ssize_t n = archive_read_data(reader.Get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      why = "cannot be unpacked: " + reader.Error();
      close(fd);
      return DosNotReady;
    }
    written += uint64_t(n);
    if (written > limits.MemberBytes) {
      why = "holds " + shown + " of more than " + Size(limits.MemberBytes) + ", which is not unpacked";
      close(fd);
      return DosNotReady;
    }
    // Out of memory's bound: into a file, while the folder has room for what may still come.
    if (in_memory && written > limits.InMemoryBytes) {
      if (!RoomFor(size_known ? declared : written, why) || !SpillToTemp(fd, written - uint64_t(n), why)) {
        close(fd);
        return DosNotReady;
      }
      in_memory = false;
    } else if (!in_memory && !size_known && written % limits.InMemoryBytes < uint64_t(n) &&
               !RoomFor(limits.InMemoryBytes, why)) {
      close(fd);
      return DosNotReady;
    }
    if (!WriteAll(fd, buffer.data(), size_t(n))) {
      why = "cannot be unpacked: " + HostErrorText(errno);
      close(fd);
      return DosNotReady;
    }
  }
  if (written == 0) {
    why = "holds " + shown + " empty";
    close(fd);
    return DosNotReady;
  }
  out.Path = "/proc/self/fd/" + std::to_string(fd);
  out.Bytes = FdSource(fd, written, MemberRefusal);
  return DosOk;
}

}  // namespace lablet
