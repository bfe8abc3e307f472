// The drive table (A: to F: mapped to host directories or images) and the way a name finds
// its volume. Nothing is opened here ahead of time: each operation opens what it needs, and
// inside a command (a DriveScope) each drive is opened once and kept until the command ends.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/dos/dos.hpp"
#include "platform/dos/volume.hpp"
#include "platform/dos/volume_opener.hpp"

namespace lablet {
namespace {

constexpr int DriveCount = 6;  // A: to F:
std::array<std::string, DriveCount> drive_paths;
std::array<std::string, DriveCount + 1> not_ready_reasons;  // by drive number, 0 the current one

// The volumes opened during the command now running, by drive number. Only opens that succeeded
// are kept: a drive that was not ready is tried afresh, so a retry after the not-ready window
// sees the disk the user has put right.
int scope_depth = 0;
std::array<std::shared_ptr<Volume>, DriveCount + 1> scoped_volumes;

bool AnyDriveMapped() {
  for (const std::string& path : drive_paths)
    if (!path.empty()) return true;
  return false;
}

bool CurrentDirectory(std::string& path) {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return false;
  path = buffer;
  return true;
}

char DriveLetter(int drive) { return char('A' + drive - 1); }

int OpenMapped(int drive, const std::string& host_path, std::shared_ptr<Volume>& volume, std::string& why) {
  const std::string letter(1, DriveLetter(drive));
  if (host_path.empty()) {
    why = letter + ": is not mapped: use --drive " + letter + ":=PATH";
    return DosNotReady;
  }
  std::string cause;
  const int rc = OpenMappedPath(host_path, volume, cause);
  // "A: = disk.img is an ext4 file system", but "A: = disk.img: no such file".
  const bool sentence = cause.rfind("is ", 0) == 0 || cause.rfind("has ", 0) == 0;
  if (rc != DosOk) why = letter + ": = " + host_path + (sentence ? " " : ": ") + cause;
  return rc;
}

}  // namespace

bool MapDrive(char letter, std::string_view host_path, std::string& error) {
  const char upper = (letter >= 'a' && letter <= 'z') ? char(letter - 32) : letter;
  if (upper < 'A' || upper >= 'A' + DriveCount) {
    error = std::string("drive letter must be A to F, not ") + letter;
    return false;
  }
  drive_paths[size_t(upper - 'A')] = std::string(host_path);
  // A new mapping may change what C: (the current folder while nothing is mapped) stands for.
  for (std::shared_ptr<Volume>& volume : scoped_volumes) volume.reset();
  error.clear();
  return true;
}

void UnmapAllDrives() {
  for (std::string& path : drive_paths) path.clear();
  for (std::string& reason : not_ready_reasons) reason.clear();
  for (std::shared_ptr<Volume>& volume : scoped_volumes) volume.reset();
}

DriveScope::DriveScope() { ++scope_depth; }

void ForgetScopedVolumes() {
  for (std::shared_ptr<Volume>& volume : scoped_volumes) volume.reset();
}

DriveScope::~DriveScope() {
  if (--scope_depth == 0) ForgetScopedVolumes();
}

std::string DriveMapping(char letter) {
  const char upper = (letter >= 'a' && letter <= 'z') ? char(letter - 32) : letter;
  if (upper < 'A' || upper >= 'A' + DriveCount) return {};
  return drive_paths[size_t(upper - 'A')];
}

namespace {

int OpenDriveAfresh(int drive, std::shared_ptr<Volume>& volume) {
  std::string cwd;
  if (drive == 0 || (drive == 3 && !AnyDriveMapped())) {
    if (!CurrentDirectory(cwd)) {
      not_ready_reasons[size_t(drive)] = "the current folder cannot be found: " + HostErrorText(errno);
      NoteFailure(DosNotReady, not_ready_reasons[size_t(drive)]);
      return DosNotReady;
    }
    not_ready_reasons[size_t(drive)].clear();
    volume = OpenHostVolume(cwd, true);
    return DosOk;
  }
  if (drive < 1 || drive > DriveCount) return DosNotReady;
  std::string why;
  const int rc = OpenMapped(drive, drive_paths[size_t(drive - 1)], volume, why);
  not_ready_reasons[size_t(drive)] = rc == DosOk ? std::string() : why;
  if (rc != DosOk) NoteFailure(rc, why);
  return rc;
}

}  // namespace

int OpenDriveVolume(int drive, std::shared_ptr<Volume>& volume) {
  if (drive < 0 || drive > DriveCount) {
    NoteFailure(DosNotReady, "there is no drive " + std::to_string(drive));
    return DosNotReady;
  }
  std::shared_ptr<Volume>& kept = scoped_volumes[size_t(drive)];
  if (scope_depth > 0 && kept != nullptr) {
    volume = kept;
    return DosOk;
  }
  const int rc = OpenDriveAfresh(drive, volume);
  if (rc == DosOk && scope_depth > 0) kept = volume;
  return rc;
}

std::string DriveNotReadyReason(int drive) {
  if (drive < 0 || drive > DriveCount) return {};
  return not_ready_reasons[size_t(drive)];
}

std::string HostErrorText(int error_number) {
  switch (error_number) {
    case ENOENT: return "no such file";
    case EACCES:
    case EPERM: return "permission denied";
    default: break;
  }
  std::string text = std::strerror(error_number);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] + 32);
  return text;
}

PathParts SplitParts(std::string_view path) {
  PathParts parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string JoinHostPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

int OpenNameVolume(std::string_view name, std::shared_ptr<Volume>& volume, PathParts& parts) {
  const bool has_drive = name.size() >= 2 && name[1] == ':' &&
                         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (has_drive) {
    const int letter = (name[0] & ~0x20) - 'A';
    parts = SplitParts(name.substr(2));
    return OpenDriveVolume(letter + 1, volume);
  }
  parts = SplitParts(name);
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
    volume = OpenHostVolume("/", false);
    return DosOk;
  }
  std::string cwd;
  if (!CurrentDirectory(cwd)) return DosNotReady;
  volume = OpenHostVolume(cwd, false);
  return DosOk;
}

}  // namespace lablet
