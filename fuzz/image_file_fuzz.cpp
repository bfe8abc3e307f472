// fuzz-runs: 10% (libdsk runs in a helper process, archives are unpacked)
// Any file mapped as a drive, as the volume opener takes it by its content: a floppy image in a
// format libdsk reads (ImageDisk, TeleDisk, CopyQM, the CPCEMU DSK forms, ApriDisk, LDBS, YAZE),
// an image compressed or in an archive (gzip, xz, bzip2, zstd, zip, 7z, tar), or a plain one. It
// either opens as a FAT volume or is refused with a reason, never a crash; one that opens is
// listed, and a label written to it (where the format can be written) goes back into the file,
// which then opens again with that label.
//
// Input: the image file itself. It lives in a folder in memory (/dev/shm), since a write goes
// back through a copy beside the image that then takes its place.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "platform/dos/archive_member.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/volume.hpp"
#include "platform/dos/volume_opener.hpp"

namespace {

using namespace lablet;

// The image's path, in a folder removed at exit through a path in a plain array.
const std::string& ImagePath() {
  static char folder[] = "/dev/shm/lablet-image-fuzz-XXXXXX";
  static const std::string path = [] {
    if (mkdtemp(folder) == nullptr) abort();
    std::atexit([] {
      unlink((std::string(folder) + "/image").c_str());
      rmdir(folder);
    });
    return std::string(folder) + "/image";
  }();
  return path;
}

void WriteImage(const uint8_t* data, size_t size) {
  const int fd = open(ImagePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) abort();
  if (size > 0 && write(fd, data, size) != ssize_t(size)) abort();
  close(fd);
}

}  // namespace

// A few kilobytes of gzip, bzip2 or xz unpack into many megabytes of nothing: the bounds are
// those of a floppy's size, so that a run stays short, and both ways of holding a member (in
// memory, and in a temporary file beyond the memory bound) and the refusal of one too large are
// still reached.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ArchiveLimits& limits = CurrentArchiveLimits();
  limits.MemberBytes = 3 << 20;  // a 2.88 MB floppy fits
  limits.InMemoryBytes = 512 << 10;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteImage(data, size);
  std::shared_ptr<Volume> volume;
  std::string why;
  if (OpenMappedPath(ImagePath(), volume, why) != DosOk) {
    CHECK(!why.empty());  // a file that is refused says why
    return 0;
  }
  int64_t total = 0, free = 0;
  if (volume->Space(total, free) == DosOk) CHECK(free >= 0 && free <= total);
  std::vector<VolumeEntry> entries;
  volume->List({}, entries);
  const int written = volume->WriteLabel("FUZZED     ");
  volume.reset();  // the image is written back when its volume closes, if not before
  if (written != DosOk) return 0;
  // What was written back opens again, with the new label.
  std::string raw11;
  CHECK(OpenMappedPath(ImagePath(), volume, why) == DosOk);
  CHECK(volume->FindLabel(raw11) == DosOk && raw11 == "FUZZED     ");
  return 0;
}
