// libdsk's formats as byte sources, libdsk itself running in its helper process (dsk_helper).
// The image is opened once for a command and each sector read the first time it is needed, then
// kept; a sector that libdsk cannot read (a bad or missing one in the original) fails every read
// that touches it, as it would on the disk. Writes change the sectors in memory, and the flush
// writes the changed ones into a copy of the image through libdsk and renames the copy over the
// image, so that a write cut short leaves the old image.
#include "platform/dos/dsk_image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/dos/dos.hpp"
#include "platform/dos/dsk_helper.hpp"
#include "platform/dos/volume.hpp"

namespace lablet {
namespace {

constexpr uint64_t MaxDskBytes = 64ull << 20;  // far beyond any floppy

// TeleDisk's header check: a CRC-16 of polynomial A097h over the first ten bytes.
uint16_t TeleDiskCrc(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0xA097) : uint16_t(crc << 1);
  }
  return crc;
}

bool StartsWith(const uint8_t* head, size_t size, const char* magic, size_t length) {
  return size >= length && std::memcmp(head, magic, length) == 0;
}

bool CopyFile(const std::string& from, int to_fd) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = write(to_fd, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      done += w > 0 ? w : 0;
    }
    if (!ok) break;
  }
  close(in);
  return ok;
}

class DskSource : public ByteSource {
 public:
  DskSource(std::string path, std::string driver, std::string format, const dsk::Opened& image, std::string refusal)
      : path_(std::move(path)), driver_(std::move(driver)), format_(std::move(format)), image_(image),
        bytes_(size_t(image.Sectors * image.Geometry.dg_secsize), 0), loaded_(size_t(image.Sectors), 0),
        bad_(size_t(image.Sectors), 0), refusal_(std::move(refusal)), probed_(!refusal_.empty()) {}
  ~DskSource() override { dsk::CloseImage(image_); }
  DskSource(const DskSource&) = delete;
  DskSource& operator=(const DskSource&) = delete;

  uint64_t Size() const override { return bytes_.size(); }

  bool Writable() const override {
    if (!probed_) Probe();
    return refusal_.empty();
  }
  std::string WriteRefusal() const override {
    Writable();
    return refusal_;
  }

  int Read(uint64_t offset, void* buffer, size_t bytes) override {
    if (offset > bytes_.size() || bytes > bytes_.size() - offset) return DosGeneralFailure;
    if (bytes == 0) return DosOk;
    if (!Load(offset, bytes)) return DosGeneralFailure;
    std::memcpy(buffer, &bytes_[size_t(offset)], bytes);
    return DosOk;
  }

  int Write(uint64_t offset, const void* buffer, size_t bytes) override {
    if (!Writable()) return DosWriteProtected;
    if (offset > bytes_.size() || bytes > bytes_.size() - offset) return DosGeneralFailure;
    if (bytes == 0) return DosOk;
    // A sector written in part keeps the rest of what it held; a bad one is written whole.
    Load(offset, bytes);
    const size_t sector = image_.Geometry.dg_secsize;
    for (size_t s = size_t(offset / sector); s <= size_t((offset + bytes - 1) / sector); ++s) {
      if (original_.count(s) == 0) original_[s].assign(&bytes_[s * sector], &bytes_[s * sector] + sector);
    }
    std::memcpy(&bytes_[size_t(offset)], buffer, bytes);
    return DosOk;
  }

  int Sync() override {
    if (original_.empty()) return DosOk;
    std::vector<size_t> changed;
    for (const auto& entry : original_) changed.push_back(entry.first);
    std::string error;
    const bool ok = WriteBack(changed, true, error);
    if (ok) {
      for (size_t s : changed) loaded_[s] = 1, bad_[s] = 0;  // written whole, it reads again
    } else {
      // Nothing reached the image: the sectors go back to what it holds, and the volumes of the
      // command are read afresh, so that nobody sees a write that did not happen.
      const size_t sector = image_.Geometry.dg_secsize;
      for (const auto& [s, old] : original_) std::memcpy(&bytes_[s * sector], old.data(), sector);
      ForgetScopedVolumes();
      NoteFailure(DosGeneralFailure, error);
    }
    original_.clear();
    return ok ? DosOk : DosGeneralFailure;
  }

 private:
  // Reads from libdsk the sectors of a range that are not in memory yet, in one call; false when
  // one of the range cannot be read.
  bool Load(uint64_t offset, size_t bytes) const {
    const size_t sector = image_.Geometry.dg_secsize;
    const size_t first = size_t(offset / sector), last = size_t((offset + bytes - 1) / sector);
    size_t from = first, to = last;
    while (from <= last && loaded_[from] != 0) ++from;
    while (to > from && loaded_[to] != 0) --to;
    if (from <= to && from <= last) {
      std::string why;
      if (!dsk::ReadSectors(image_, from, to - from + 1, &bytes_[from * sector], &bad_[from], why)) {
        NoteFailure(DosGeneralFailure, why);
        return false;
      }
      for (size_t s = from; s <= to; ++s) loaded_[s] = 1;
    }
    for (size_t s = first; s <= last; ++s)
      if (bad_[s] != 0) return false;
    return true;
  }

  // Writes the given sectors into a copy of the image beside it and renames the copy over the
  // image; a probe (`commit` false) stops before the rename and throws the copy away.
  bool WriteBack(const std::vector<size_t>& sectors, bool commit, std::string& error) const {
    // Through a symbolic link, onto its target; the copy beside the target, so that the rename
    // stays on one file system.
    char resolved[PATH_MAX];
    const std::string target = realpath(path_.c_str(), resolved) != nullptr ? std::string(resolved) : path_;
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    std::string temp = (slash == std::string::npos ? std::string() : dir) + ".lablet-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
      error = "a new copy cannot be made beside it: " + HostErrorText(errno);
      return false;
    }
    struct stat st {};
    bool ok = stat(target.c_str(), &st) == 0 && CopyFile(target, fd) && fchmod(fd, st.st_mode & 07777) == 0;
    if (!ok) error = "it cannot be copied: " + HostErrorText(errno);
    close(fd);
    if (ok) {
      int code = 0;
      std::string died;
      const dsk::WriteResult result = dsk::WriteSectors(temp, driver_, image_.Geometry, sectors, bytes_, code, died);
      ok = result == dsk::WriteResult::Written;
      if (result == dsk::WriteResult::ReadOnly)
        error = "libdsk reads " + format_ + " images but cannot write them";
      else if (result == dsk::WriteResult::HelperFailed)
        error = "libdsk fails on writing this " + format_ + " image (" + died + ")";
      else if (!ok)
        error = "libdsk cannot write this " + format_ + " image (" + dsk::ErrorText(code) + ")";
    }
    if (ok && commit) {
      const int synced = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
      ok = synced >= 0 && SyncHostFile(synced, false);
      if (synced >= 0) close(synced);
      if (ok && rename(temp.c_str(), target.c_str()) != 0) ok = false;
      if (!ok) error = "the new copy cannot take its place: " + HostErrorText(errno);
      if (ok) {
        const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
          SyncHostFile(folder, false);
          close(folder);
        }
      }
    }
    if (!ok || !commit) unlink(temp.c_str());
    return ok;
  }

  // Finds out once whether libdsk can write this image, by writing sector 0 as it is into a copy
  // that is then thrown away.
  void Probe() const {
    probed_ = true;
    if (access(path_.c_str(), W_OK) != 0) {
      refusal_ = "the image cannot be written: " + HostErrorText(errno);
      return;
    }
    Load(0, 1);
    std::string error;
    if (!WriteBack({0}, false, error)) refusal_ = error;
  }

  std::string path_;
  std::string driver_;
  std::string format_;
  dsk::Opened image_;
  mutable std::vector<uint8_t> bytes_;
  mutable std::vector<uint8_t> loaded_;  // by sector: read from libdsk
  mutable std::vector<uint8_t> bad_;     // by sector: libdsk could not read it
  std::map<size_t, std::vector<uint8_t>> original_;  // sectors changed since the last flush
  mutable std::string refusal_;
  mutable bool probed_ = false;
};

}  // namespace

std::string DskFormatPhrase(const std::string& format) {
  const bool vowel = !format.empty() && (std::strchr("AEIOUaeiou", format[0]) != nullptr || format == "LDBS");
  return (vowel ? "an " : "a ") + format + " image";
}

bool DskFormatOf(const uint8_t* head, size_t size, std::string& driver, std::string& format) {
  struct Signature {
    const char* magic;
    size_t length;
    const char* driver;
    const char* format;
  };
  static const Signature signatures[] = {
      {"IMD ", 4, "imd", "ImageDisk"},
      {"CQ\x14", 3, "copyqm", "CopyQM"},
      {"MV - CPC", 8, "dsk", "CPCEMU DSK"},
      {"EXTENDED CPC DSK", 16, "edsk", "extended CPCEMU DSK"},
      {"ACT Apricot disk image\x1a\x04", 24, "apridisk", "ApriDisk"},
      {"LBS\x01", 4, "ldbs", "LDBS"},
      {"<CPM_Disk>", 10, "ydsk", "YAZE"},
  };
  for (const Signature& s : signatures) {
    if (StartsWith(head, size, s.magic, s.length)) {
      driver = s.driver;
      format = s.format;
      return true;
    }
  }
  // TeleDisk: "TD", or "td" with advanced compression, and the header's own check.
  if (size >= 12 && (StartsWith(head, size, "TD", 2) || StartsWith(head, size, "td", 2))) {
    uint8_t plain[10];
    std::memcpy(plain, head, sizeof plain);
    const uint16_t stored = uint16_t(head[10] | head[11] << 8);
    plain[0] = 'T', plain[1] = 'D';
    if (TeleDiskCrc(head, 10) == stored || TeleDiskCrc(plain, 10) == stored) {
      driver = "tele";
      format = head[0] == 't' ? "TeleDisk (advanced compression)" : "TeleDisk";
      return true;
    }
  }
  return false;
}

int OpenDskSource(const std::string& path, const std::string& driver, const std::string& format,
                  const std::string& refusal, std::shared_ptr<ByteSource>& source, std::string& why) {
  dsk::Opened image;
  int error = 0;
  std::string died;
  const std::string phrase = DskFormatPhrase(format);
  switch (dsk::OpenImage(path, driver, image, error, died)) {
    case dsk::OpenStep::Rejected:
      why = "is " + phrase + " that libdsk cannot read (" + dsk::ErrorText(error) + ")";
      return DosNotReady;
    case dsk::OpenStep::NoGeometry:
      why = "is " + phrase + " whose geometry libdsk cannot tell (" + dsk::ErrorText(error) + ")";
      return DosNotReady;
    case dsk::OpenStep::HelperFailed:
      why = "is " + phrase + " that libdsk fails on (" + died + ")";
      return DosNotReady;
    case dsk::OpenStep::Opened: break;
  }
  const DSK_GEOMETRY& g = image.Geometry;
  if (image.Sectors == 0 || g.dg_secsize < 128 || g.dg_secsize > 4096 || image.Sectors * g.dg_secsize > MaxDskBytes) {
    dsk::CloseImage(image);
    why = "is " + phrase + " whose geometry libdsk cannot tell";
    return DosNotReady;
  }
  auto opened = std::make_shared<DskSource>(path, driver, format, image, refusal);
  uint8_t first[4096];
  if (opened->Read(0, first, g.dg_secsize) != DosOk) {
    why = "is " + phrase + " whose first sector libdsk cannot read";
    return DosNotReady;
  }
  source = std::move(opened);
  return DosOk;
}

}  // namespace lablet
