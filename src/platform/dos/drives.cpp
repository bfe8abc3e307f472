// The drive table (A: to F: mapped to host directories or images) and the way a name finds
// its volume. Nothing is opened here ahead of time: each operation opens what it needs.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>

#include "platform/dos/dos.hpp"
#include "platform/dos/volume.hpp"

namespace lablet {
namespace {

constexpr int DriveCount = 6;  // A: to F:
std::array<std::string, DriveCount> drive_paths;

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

int OpenMapped(const std::string& host_path, std::unique_ptr<Volume>& volume) {
  struct stat st {};
  if (host_path.empty() || stat(host_path.c_str(), &st) != 0) return DosNotReady;
  if (S_ISDIR(st.st_mode)) {
    volume = OpenHostVolume(host_path, true);
    return DosOk;
  }
  return OpenFatVolume(host_path, volume);
}

}  // namespace

bool MapDrive(char letter, std::string_view host_path, std::string& error) {
  const char upper = (letter >= 'a' && letter <= 'z') ? char(letter - 32) : letter;
  if (upper < 'A' || upper >= 'A' + DriveCount) {
    error = std::string("drive letter must be A to F, not ") + letter;
    return false;
  }
  drive_paths[size_t(upper - 'A')] = std::string(host_path);
  error.clear();
  return true;
}

void UnmapAllDrives() {
  for (std::string& path : drive_paths) path.clear();
}

std::string DriveMapping(char letter) {
  const char upper = (letter >= 'a' && letter <= 'z') ? char(letter - 32) : letter;
  if (upper < 'A' || upper >= 'A' + DriveCount) return {};
  return drive_paths[size_t(upper - 'A')];
}

int OpenDriveVolume(int drive, std::unique_ptr<Volume>& volume) {
  std::string cwd;
  if (drive == 0 || (drive == 3 && !AnyDriveMapped())) {
    if (!CurrentDirectory(cwd)) return DosNotReady;
    volume = OpenHostVolume(cwd, true);
    return DosOk;
  }
  if (drive < 1 || drive > DriveCount) return DosNotReady;
  return OpenMapped(drive_paths[size_t(drive - 1)], volume);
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

int OpenNameVolume(std::string_view name, std::unique_ptr<Volume>& volume, PathParts& parts) {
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
