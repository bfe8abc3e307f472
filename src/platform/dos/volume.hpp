// A drive as the DOS services see it: a host directory or a FAT image behind one interface, so
// that nothing above this layer can tell them apart. A volume lives for one operation, one
// command (dos.hpp: DriveScope) or one open file; nothing is kept between commands. Results are
// DOS error codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lablet {

class ByteSource;

// Where a name lives: the parts below the volume's root, in the form they were typed.
using PathParts = std::vector<std::string>;

struct VolumeEntry {
  std::string Name;   // the name as the host (or the image) holds it
  std::string Short;  // the 8.3 name Find First reports
  uint8_t Raw[11] = {};  // Short as 11 blank-padded bytes, for wild-card masks
  uint8_t Attr = 0;
  uint32_t Time = 0;  // DOS packed date (high 16 bits) and time
  int64_t Size = 0;
};

class VolumeFile {
 public:
  virtual ~VolumeFile() = default;
  // Moves up to `bytes` at byte `offset`; `done` receives how many were moved. A read past the
  // end moves fewer and is no error; a write that runs out of room gives 101.
  virtual int Read(uint64_t offset, void* buffer, size_t bytes, size_t& done) = 0;
  virtual int Write(uint64_t offset, const void* buffer, size_t bytes, size_t& done) = 0;
  virtual int64_t Length() = 0;
  virtual int Flush() = 0;
};

class Volume {
 public:
  virtual ~Volume() = default;
  virtual int Space(int64_t& total_bytes, int64_t& free_bytes) = 0;
  // The entries of a directory: "." and ".." below the root, the label (attribute 8) in the root.
  // A directory that can be read only in part gives what was read before the fault, and the
  // fault's code.
  virtual int List(const PathParts& dir, std::vector<VolumeEntry>& entries) = 0;
  // 0 with the 11 label bytes, 18 when the volume has none.
  virtual int FindLabel(std::string& raw11) = 0;
  // Rewrites the label in place or creates it; eleven blanks remove it.
  virtual int WriteLabel(std::string_view raw11) = 0;
  // 0 with the volume serial number, 18 (no more files) when the volume has none.
  virtual int FindSerial(uint32_t& serial) {
    (void)serial;
    return 18;
  }
  virtual int Open(const PathParts& path, int access, std::unique_ptr<VolumeFile>& file) = 0;
  // Creates the file or empties the one there, never through a symbolic link.
  virtual int Create(const PathParts& path, std::unique_ptr<VolumeFile>& file) = 0;
  virtual int Erase(const PathParts& path) = 0;
  virtual int Replace(const PathParts& path, const void* bytes, size_t count) = 0;
  // True when List may run on another thread, beside the program's own calls.
  virtual bool ListsConcurrently() const { return false; }
  // The entry a plain name (no wild cards) names in dir, matched as a path part is: exactly,
  // then without regard to case, then by its 8.3 name (the label takes no part). found holds
  // that entry alone, or nothing; the result is List's. A volume that can tell without listing
  // the whole directory says so here.
  virtual int FindName(const PathParts& dir, const std::string& part, std::vector<VolumeEntry>& found);
};

// A host directory. `jailed`: ".." never climbs above the root (a mapped drive); otherwise the
// root is only where relative names start.
std::unique_ptr<Volume> OpenHostVolume(std::string root, bool jailed);
// A FAT12/16/32 image in a file or on a block device; 152 when it is missing or does not parse,
// with `why` saying which in words for the user ("not a FAT disk image", "permission denied").
int OpenFatVolume(const std::string& image_path, std::shared_ptr<Volume>& volume, std::string& why);
// A FAT12/16/32 volume on any bytes (a partition, an image in memory).
int OpenFatVolumeOn(std::shared_ptr<ByteSource> source, std::shared_ptr<Volume>& volume, std::string& why);

// The volume of drive 0 (the current directory) or 1..6 (A: to F:); 152 when it is not ready.
// Inside a DriveScope the same volume comes back for the rest of the command.
int OpenDriveVolume(int drive, std::shared_ptr<Volume>& volume);
// The volume a name lives on and its parts below that volume's root: "X:\DIR\NAME.EXT" on a
// drive, a host path from "/", or a relative name from the current directory.
int OpenNameVolume(std::string_view name, std::shared_ptr<Volume>& volume, PathParts& parts);
// "dir/a\\b" to {"dir", "a", "b"}: both separators count, empty parts are dropped.
PathParts SplitParts(std::string_view path);
// dir + "/" + name without doubling the separator at the host root.
std::string JoinHostPath(const std::string& dir, const std::string& name);

// A host error in a few words for the user: "no such file", "permission denied", or the
// system's own text, lower case.
std::string HostErrorText(int error_number);

// The pending I/O error code shared by both kinds of volume (dos.hpp: TakeIoResult). A fault
// also drops the volumes kept for the command, so that the retry after the not-ready notice
// reads the disk afresh, as the user may have put it right meanwhile.
void NoteIoError(int code);
void ForgetScopedVolumes();
// Keeps the words for a failure that a volume is about to return as `dos_error`
// (dos.hpp: FailureText); the last one noted is kept. ForgetFailure starts each service afresh.
void NoteFailure(int dos_error, std::string cause);
void ForgetFailure();

// The current local time in DOS packed form.
uint32_t DosTimeNow();
uint32_t DosTimeFromUnix(int64_t seconds);

// Flushes a host file to its disk (only its data and size with `data_only`); false with errno
// set when that fails. Builds for fuzzing, where nothing outlives a run, skip the flush.
bool SyncHostFile(int fd, bool data_only);

// Test hooks of dos.hpp, consulted by the volumes: true when this call is to fail.
bool FaultFires(int& remaining);
// The host folder's replace: true when its next step is to fail; and how many of `bytes` may
// still be written before the program is taken to stop, `stopped` set once it has.
bool HostStepFails();
size_t HostBytesAllowed(size_t bytes, bool& stopped);

}  // namespace lablet
