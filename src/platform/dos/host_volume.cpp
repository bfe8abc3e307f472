// A host directory as a volume: names matched part by part, listed in name order with 8.3
// names and DOS attributes, space from statvfs, the label from the kernel where it has one.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos.hpp"
#include "platform/dos/dos_names.hpp"
#include "platform/dos/host_access.hpp"
#include "platform/dos/volume.hpp"

namespace lablet {
namespace {

constexpr long VfatMagic = 0x4d44;

int ErrnoToDos(int err) {
  switch (err) {
    case ENOENT: return DosFileNotFound;
    case ENOTDIR: return DosPathNotFound;
    case EMFILE: case ENFILE: return DosTooManyFiles;
    case ENOSPC: case EDQUOT: return DosDiskFull;
    case EROFS: return DosWriteProtected;
    case EIO: return DosGeneralFailure;
    default: return DosAccessDenied;
  }
}

// The names of an open directory in name order; 0, or the errno of a read that failed part way
// (the names read before it are kept).
int ReadNamesAt(int dirfd, std::vector<std::string>& names) {
  names.clear();
  const int fd = dup(dirfd);
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  if (d == nullptr) {
    const int error = errno;
    if (fd >= 0) close(fd);
    return error;
  }
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(d);
    if (e == nullptr) {
      error = errno;
      break;
    }
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return error;
}

std::vector<std::string> ReadNames(const std::string& dir) {
  std::vector<std::string> names;
  const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return names;
  ReadNamesAt(dirfd, names);
  close(dirfd);
  return names;
}

// DOS times of the files of one folder, which were mostly written within the same few seconds:
// the local time of a second is looked up once.
class PackedTimes {
 public:
  uint32_t Of(int64_t seconds) {
    if (!valid_ || seconds != seconds_) {
      seconds_ = seconds;
      packed_ = DosTimeFromUnix(seconds);
      valid_ = true;
    }
    return packed_;
  }

 private:
  bool valid_ = false;
  int64_t seconds_ = 0;
  uint32_t packed_ = 0;
};

// The DOS code of a host error that is about to be returned, with the host's words kept for it.
int HostFailure(int err) {
  const int code = ErrnoToDos(err);
  NoteFailure(code, HostErrorText(err));
  return code;
}

bool IsMountRoot(const std::string& dir) {
  struct stat self {}, parent {};
  if (stat(dir.c_str(), &self) != 0 || stat((dir + "/..").c_str(), &parent) != 0) return false;
  return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

// Attributes kept by a vfat mount; 0 elsewhere.
bool VfatAttributes(int dirfd, const std::string& name, uint8_t& attr) {
  const int fd = openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  uint32_t value = 0;
  const bool ok = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &value) == 0;
  close(fd);
  if (ok) attr = uint8_t(value & 0x27);
  return ok;
}

class HostFile : public VolumeFile {
 public:
  explicit HostFile(int fd) : fd_(fd) {}
  ~HostFile() override { close(fd_); }

  int Read(uint64_t offset, void* buffer, size_t bytes, size_t& done) override {
    done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < bytes) {
      const ssize_t n = pread(fd_, p + done, bytes - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        NoteIoError(DosReadFault);
        NoteFailure(DosReadFault, "read error: " + HostErrorText(errno));
        return DosReadFault;
      }
      if (n == 0) break;
      done += size_t(n);
    }
    return DosOk;
  }

  int Write(uint64_t offset, const void* buffer, size_t bytes, size_t& done) override {
    done = 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (done < bytes) {
      const ssize_t n = pwrite(fd_, p + done, bytes - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) return DosDiskFull;
      if (n < 0) return HostFailure(errno);
      done += size_t(n);
    }
    return DosOk;
  }

  int64_t Length() override {
    struct stat st {};
    return fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
  }

  int Flush() override { return SyncHostFile(fd_, false) ? DosOk : DosGeneralFailure; }

 private:
  int fd_ = -1;
};

// What holds for every entry of one open folder.
struct FolderFacts {
  bool Vfat = false;
  HostDirAccess Access;
};

FolderFacts FactsOf(int dirfd, bool vfat) {
  FolderFacts facts;
  facts.Vfat = vfat;
  if (!vfat) facts.Access = DirectoryAccess(dirfd);
  return facts;
}

// The attributes, size and time of `name` in the open folder; false with errno when it cannot
// be looked at. Name, Short and Raw are the caller's.
bool Describe(int dirfd, const FolderFacts& facts, const std::string& name, PackedTimes& times, VolumeEntry& e) {
  struct statx st {};
  if (statx(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
            HostAccessStatxMask | STATX_SIZE | STATX_MTIME, &st) != 0)
    return false;
  e.Time = times.Of(st.stx_mtime.tv_sec);
  const bool link = S_ISLNK(st.stx_mode), dir = S_ISDIR(st.stx_mode);
  if (link) {
    // A link is listed but never walked into: a link to a directory carries the archive bit as
    // well, which no walk descends through.
    struct stat target {};
    const bool alive = fstatat(dirfd, name.c_str(), &target, 0) == 0;
    e.Attr = AttrArchive | (alive && S_ISDIR(target.st_mode) ? AttrDirectory : 0);
    e.Size = alive && S_ISREG(target.st_mode) ? int64_t(target.st_size) : 0;
  } else if (dir) {
    e.Attr = AttrDirectory;
  } else {
    e.Attr = AttrArchive;
    e.Size = S_ISREG(st.stx_mode) ? int64_t(st.stx_size) : 0;
  }
  uint8_t fat_attr = 0;
  if (facts.Vfat && !link && VfatAttributes(dirfd, name, fat_attr)) {
    e.Attr = uint8_t((e.Attr & AttrDirectory) | fat_attr);
  } else {
    if (name[0] == '.') e.Attr |= AttrHidden;
    // DOS gives a directory's read-only bit no meaning, and a directory that carries it is
    // never walked: a tree the user may only read is still walked whole.
    if (!link && !dir && !HostWritable(dirfd, name.c_str(), st, facts.Access)) e.Attr |= AttrReadOnly;
  }
  return true;
}

// The most letters whose cases are tried one by one: 2^10 lookups at most.
constexpr int MaxProbedLetters = 10;

// A typed part that is a valid 8.3 name once upper-cased, with no "~" and no blank, can be
// matched (by a name without regard to case, or by an 8.3 name) only by a name that differs
// from it in the case of its ASCII letters alone: every other name's 8.3 name carries a tail or
// other characters. So the host's own lookups of those few spellings tell what a listing of the
// whole folder would: `found` gets the spellings there are, in name order. False when the
// folder must be read to tell (another part, too many letters, a lookup that failed).
bool ProbeCaseVariants(int dirfd, const std::string& part, std::vector<std::string>& found) {
  found.clear();
  if (part.find_first_of("~ ") != std::string::npos || part.find('\0') != std::string::npos) return false;
  std::string spelling = part;
  for (char& c : spelling)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  if (!IsValidShortName(spelling)) return false;
  std::vector<size_t> letters;
  for (size_t i = 0; i < spelling.size(); ++i)
    if (spelling[i] >= 'A' && spelling[i] <= 'Z') letters.push_back(i);
  // A folder's names are read when that costs less than trying the spellings; they decide the
  // same. A lookup that finds nothing costs about what reading four names does (a name takes
  // some 32 bytes of a folder), and the reading itself about eight lookups more.
  struct stat folder {};
  if (fstat(dirfd, &folder) == 0 && 8 + uint64_t(folder.st_size) / 128 < (uint64_t(1) << letters.size())) {
    std::vector<std::string> names;
    if (ReadNamesAt(dirfd, names) != 0) return false;
    for (std::string& name : names)
      if (EqualIgnoringCase(name, part)) found.push_back(std::move(name));
    return true;
  }
  if (letters.size() > size_t(MaxProbedLetters)) return false;
  for (uint32_t lower = 0; lower < (1u << letters.size()); ++lower) {
    for (size_t k = 0; k < letters.size(); ++k) {
      const char upper = spelling[letters[k]] >= 'a' ? char(spelling[letters[k]] - 32) : spelling[letters[k]];
      spelling[letters[k]] = (lower >> k & 1) ? char(upper + 32) : upper;
    }
    struct stat st {};
    if (fstatat(dirfd, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      found.push_back(spelling);
    } else if (errno != ENOENT) {
      return false;
    }
  }
  std::sort(found.begin(), found.end());
  return true;
}

class HostVolume : public Volume {
 public:
  HostVolume(std::string root, bool jailed) : root_(std::move(root)), jailed_(jailed) {}

  int Space(int64_t& total, int64_t& free) override {
    struct statvfs vfs {};
    if (statvfs(root_.c_str(), &vfs) != 0) {
      NoteFailure(DosNotReady, HostErrorText(errno));
      return DosNotReady;
    }
    total = int64_t(vfs.f_blocks) * int64_t(vfs.f_frsize);
    free = int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
    return DosOk;
  }

  int List(const PathParts& dir, std::vector<VolumeEntry>& entries) override {
    std::string path;
    int depth = 0;
    int rc = ResolveDir(dir, dir.size(), path, depth);
    if (rc != DosOk) return rc;
    const int dirfd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be read is an error (access denied for one the user may not read),
    // never an empty folder.
    if (dirfd < 0) return errno == ENOENT || errno == ENOTDIR ? DosPathNotFound : HostFailure(errno);
    struct statfs fs {};
    const bool vfat = fstatfs(dirfd, &fs) == 0 && long(fs.f_type) == VfatMagic;
    if (depth == 0) {
      std::string raw11;
      if (FindLabel(raw11) == DosOk) {
        VolumeEntry label;
        label.Name = label.Short = LabelFindName(raw11);
        std::memcpy(label.Raw, raw11.data(), 11);
        label.Attr = AttrVolumeId;
        entries.push_back(label);
      }
    } else {
      struct stat st {};
      fstat(dirfd, &st);
      for (const char* dot : {".", ".."}) {
        VolumeEntry e;
        e.Name = e.Short = dot;
        ShortNameToRaw(dot, e.Raw);
        e.Attr = AttrDirectory;
        e.Time = DosTimeFromUnix(st.st_mtime);
        entries.push_back(e);
      }
    }
    std::vector<std::string> names;
    int fault = ReadNamesAt(dirfd, names);
    std::vector<std::string> shorts = AssignShortNames(names);
    const FolderFacts facts = FactsOf(dirfd, vfat);
    PackedTimes times;
    entries.reserve(entries.size() + names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      VolumeEntry e;
      if (!Describe(dirfd, facts, names[i], times, e)) {
        // Gone since the folder was read, or not to be looked at (a folder the user may read but
        // not search): the entry is left out, and only the second is a fault.
        if (errno != ENOENT && fault == 0) fault = errno;
        continue;
      }
      ShortNameToRaw(shorts[i], e.Raw);
      e.Name = std::move(names[i]);
      e.Short = std::move(shorts[i]);
      entries.push_back(std::move(e));
    }
    close(dirfd);
    return fault == 0 ? DosOk : HostFailure(fault);
  }

  // Every listing works on its own descriptors and the host's thread-safe calls.
  bool ListsConcurrently() const override { return true; }

  // A name typed whole is looked up, never the folder read: a start-up in a folder of tens of
  // thousands of files asks for one configuration file there.
  int FindName(const PathParts& dir, const std::string& part, std::vector<VolumeEntry>& found) override {
    std::string path;
    int depth = 0;
    if (ResolveDir(dir, dir.size(), path, depth) != DosOk) return Volume::FindName(dir, part, found);
    const int dirfd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return Volume::FindName(dir, part, found);
    std::vector<std::string> spellings;
    const bool told = ProbeCaseVariants(dirfd, part, spellings);
    // The exact name wins; else the one spelling there is. Several spellings share out the
    // 8.3 names among themselves, which only the whole folder tells.
    const bool exact = told && std::find(spellings.begin(), spellings.end(), part) != spellings.end();
    if (!told || (!exact && spellings.size() > 1)) {
      close(dirfd);
      return Volume::FindName(dir, part, found);
    }
    found.clear();
    if (spellings.empty()) {
      close(dirfd);
      return DosOk;
    }
    const std::string name = exact ? part : spellings.front();
    // Its 8.3 name: itself when valid as it stands, else its upper-case form, which no other
    // name of the folder can have taken when it is the only spelling there.
    std::string upper = name;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (name != upper && spellings.size() > 1) {
      close(dirfd);
      return Volume::FindName(dir, part, found);
    }
    struct statfs fs {};
    const bool vfat = fstatfs(dirfd, &fs) == 0 && long(fs.f_type) == VfatMagic;
    PackedTimes times;
    VolumeEntry e;
    const bool described = Describe(dirfd, FactsOf(dirfd, vfat), name, times, e);
    close(dirfd);
    if (!described) return Volume::FindName(dir, part, found);
    e.Name = name;
    e.Short = upper;
    ShortNameToRaw(e.Short, e.Raw);
    found.push_back(std::move(e));
    return DosOk;
  }

  int FindLabel(std::string& raw11) override {
#ifdef FS_IOC_GETFSLABEL
    if (!IsMountRoot(root_)) return DosNoMoreFiles;
    const int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DosNoMoreFiles;
    char label[FSLABEL_MAX + 1] = {};
    const bool ok = ioctl(fd, FS_IOC_GETFSLABEL, label) == 0;
    close(fd);
    label[FSLABEL_MAX] = 0;
    if (!ok || label[0] == 0) return DosNoMoreFiles;
    raw11.assign(label, std::min<size_t>(std::strlen(label), 11));
    // The label is UTF-8 on the host; what is not plain ASCII would show as other glyphs.
    for (char& c : raw11)
      if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x80) c = '_';
    raw11.resize(11, ' ');
    return DosOk;
#else
    (void)raw11;
    return DosNoMoreFiles;
#endif
  }

  // Only the root of a mounted file system has a label on the host, and only some file systems
  // let it be set; everything else is refused as a write-protected disk is.
  int WriteLabel(std::string_view raw11) override {
#ifdef FS_IOC_SETFSLABEL
    if (!IsMountRoot(root_)) {
      NoteFailure(DosWriteProtected, "only a file system's root folder has a label");
      return DosWriteProtected;
    }
    std::string text(raw11.substr(0, 11));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      NoteFailure(DosWriteProtected, HostErrorText(errno));
      return DosWriteProtected;
    }
    char label[FSLABEL_MAX] = {};
    std::memcpy(label, text.data(), text.size());
    const bool ok = ioctl(fd, FS_IOC_SETFSLABEL, label) == 0;
    const int error = errno;
    close(fd);
    if (ok) return DosOk;
    if (error == ENOTTY || error == EOPNOTSUPP || error == EINVAL)
      NoteFailure(DosWriteProtected, "the folder's file system cannot take a label");
    else if (error == EPERM)
      NoteFailure(DosWriteProtected, "setting a file system's label needs administrator rights");
    else
      NoteFailure(DosWriteProtected, HostErrorText(error));
#else
    (void)raw11;
    NoteFailure(DosWriteProtected, "this system cannot set a file system's label");
#endif
    return DosWriteProtected;
  }

  int Open(const PathParts& path, int access, std::unique_ptr<VolumeFile>& file) override {
    std::string full;
    int rc = LocateExisting(path, full);
    if (rc != DosOk) return rc;
    const int mode = access == AccessRead ? O_RDONLY : access == AccessWrite ? O_WRONLY : O_RDWR;
    return OpenChecked(full, mode, file);
  }

  int Create(const PathParts& path, std::unique_ptr<VolumeFile>& file) override {
    std::string dir, name;
    int rc = LocateForWrite(path, dir, name);
    if (rc != DosOk) return rc;
    return OpenChecked(JoinHostPath(dir, name), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, file);
  }

  int Erase(const PathParts& path) override {
    std::string full;
    int rc = LocateExisting(path, full);
    if (rc != DosOk) return rc;
    struct stat st {};
    if (lstat(full.c_str(), &st) != 0) return HostFailure(errno);
    if (S_ISDIR(st.st_mode)) {
      NoteFailure(DosAccessDenied, "it is a folder");
      return DosAccessDenied;
    }
    return unlink(full.c_str()) == 0 ? DosOk : HostFailure(errno);
  }

  int Replace(const PathParts& path, const void* bytes, size_t count) override {
    std::string dir, name;
    int rc = LocateForWrite(path, dir, name);
    if (rc != DosOk) return rc;
    std::string target = JoinHostPath(dir, name);
    struct stat st {};
    mode_t mode = 0;
    if (lstat(target.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        // The new content goes where the link points, and the link stays.
        char resolved[PATH_MAX];
        if (realpath(target.c_str(), resolved) == nullptr) {
          NoteFailure(DosAccessDenied, "a symbolic link that leads nowhere: " + HostErrorText(errno));
          return DosAccessDenied;
        }
        target = resolved;
        if (stat(target.c_str(), &st) != 0) return HostFailure(errno);
      }
      if (!S_ISREG(st.st_mode)) {
        NoteFailure(DosAccessDenied, S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
        return DosAccessDenied;
      }
      // A file the user may not write is not replaced, as DOS refuses to create over a
      // read-only file, though the directory would allow the rename.
      if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return HostFailure(errno);
      mode = st.st_mode & 07777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    const size_t slash = target.rfind('/');
    std::string temp = target.substr(0, slash + 1) + ".lablet-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return HostFailure(errno);
    const auto* p = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    int err = 0;
    bool stopped = false;
    // (The test hooks: a step that fails as an I/O error, or the program stopped half way.)
    const auto step = [&](bool ok) {
      if (ok && HostStepFails()) errno = EIO, ok = false;
      if (!ok && err == 0) err = errno;
      return ok;
    };
    while (done < count && !stopped) {
      const size_t allowed = HostBytesAllowed(count - done, stopped);
      const ssize_t n = allowed == 0 ? 0 : write(fd, p + done, allowed);
      if (n < 0 && errno == EINTR) continue;
      if (stopped) break;
      if (n <= 0 || !step(true)) {
        if (err == 0) err = n == 0 ? ENOSPC : errno;
        break;
      }
      done += size_t(n);
    }
    if (stopped) {
      // Killed here: the new file stays as far as it got, the old one as it was.
      close(fd);
      NoteFailure(DosGeneralFailure, "stopped half way");
      return DosGeneralFailure;
    }
    if (err == 0) step(fchmod(fd, mode) == 0);
    if (err == 0) step(SyncHostFile(fd, false));
    step(close(fd) == 0);
    if (err == 0) step(rename(temp.c_str(), target.c_str()) == 0);
    if (err != 0) {
      unlink(temp.c_str());
      return HostFailure(err);
    }
    const int dirfd = open(target.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
      SyncHostFile(dirfd, false);
      close(dirfd);
    }
    return DosOk;
  }

 private:
  // The host name in `dir` that a typed part stands for.
  bool MatchName(const std::string& dir, const std::string& part, std::string& name) const {
    if (part.empty() || part.find('\0') != std::string::npos) return false;
    struct stat st {};
    if (lstat(JoinHostPath(dir, part).c_str(), &st) == 0) {
      name = part;
      return true;
    }
    const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
      std::vector<std::string> spellings;
      const bool told = ProbeCaseVariants(dirfd, part, spellings);
      close(dirfd);
      if (told && spellings.size() <= 1) {
        if (spellings.empty()) return false;
        name = spellings.front();
        return true;
      }
    }
    const std::vector<std::string> names = ReadNames(dir);
    const std::vector<std::string> shorts = AssignShortNames(names);
    std::vector<NameCandidate> candidates;
    for (size_t i = 0; i < names.size(); ++i) candidates.push_back({names[i], shorts[i]});
    const int hit = MatchPart(candidates, part);
    if (hit < 0) return false;
    name = names[size_t(hit)];
    return true;
  }

  int ResolveDir(const PathParts& parts, size_t count, std::string& path, int& depth) const {
    path = root_;
    depth = 0;
    for (size_t i = 0; i < count; ++i) {
      const std::string& part = parts[i];
      if (part == ".") continue;
      if (part == "..") {
        if (jailed_ && depth == 0) return DosPathNotFound;
        path = JoinHostPath(path, "..");
        depth = depth > 0 ? depth - 1 : 0;
        continue;
      }
      std::string name;
      if (!MatchName(path, part, name)) return DosPathNotFound;
      path = JoinHostPath(path, name);
      ++depth;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DosPathNotFound;
    return DosOk;
  }

  int LocateExisting(const PathParts& path, std::string& full) const {
    if (path.empty()) return DosFileNotFound;
    std::string dir;
    int depth = 0;
    int rc = ResolveDir(path, path.size() - 1, dir, depth);
    if (rc != DosOk) return rc;
    std::string name;
    if (path.back() == "." || path.back() == ".." || !MatchName(dir, path.back(), name)) return DosFileNotFound;
    full = JoinHostPath(dir, name);
    return DosOk;
  }

  int LocateForWrite(const PathParts& path, std::string& dir, std::string& name) const {
    if (path.empty()) return DosPathNotFound;
    int depth = 0;
    int rc = ResolveDir(path, path.size() - 1, dir, depth);
    if (rc != DosOk) return rc;
    if (path.back() == "." || path.back() == ".." || path.back().empty()) return DosAccessDenied;
    if (!MatchName(dir, path.back(), name)) name = path.back();
    return DosOk;
  }

  static int OpenChecked(const std::string& full, int flags, std::unique_ptr<VolumeFile>& file) {
    // Non-blocking, so that a FIFO planted under the name cannot hang the open.
    const int fd = open(full.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
      if (errno == ENOENT) return DosFileNotFound;
      if (errno == ELOOP) {
        NoteFailure(DosAccessDenied, "a symbolic link stands under that name");
        return DosAccessDenied;
      }
      return HostFailure(errno);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      NoteFailure(DosAccessDenied, S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
      close(fd);
      return DosAccessDenied;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file = std::make_unique<HostFile>(fd);
    return DosOk;
  }

  std::string root_;
  bool jailed_ = true;
};

}  // namespace

std::unique_ptr<Volume> OpenHostVolume(std::string root, bool jailed) {
  return std::make_unique<HostVolume>(std::move(root), jailed);
}

}  // namespace lablet
