// The write test of a listing against the kernel's own answer, file by file: every owner and
// mode, immutable files, links and pipes, for root and for an ordinary user.
#include "platform/dos/host_access.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fat_fixtures.hpp"

namespace lablet::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;
constexpr uid_t SomeoneElse = 4321;

// Every name in dir, with where the answers differ.
std::vector<std::string> Disagreements(const fs::path& dir) {
  std::vector<std::string> wrong;
  const int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirfd < 0) return {"cannot open " + dir.string()};
  const HostDirAccess access = DirectoryAccess(dirfd);
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    struct statx st {};
    if (statx(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, HostAccessStatxMask, &st) != 0) continue;
    if (HostWritable(dirfd, name.c_str(), st, access) != KernelSaysWritable(dirfd, name.c_str()))
      wrong.push_back(name);
  }
  ::close(dirfd);
  return wrong;
}

TEST(HostAccessTest, TheListingAgreesWithTheKernelForEveryOwnerAndMode) {
  ScratchFolder scratch("host-access");
  const fs::path dir = scratch.path / "files";
  fs::create_directories(dir);
  ::chmod(scratch.path.c_str(), 0755);
  ::chmod(dir.c_str(), 0777);
  const bool root = ::geteuid() == 0;
  std::vector<fs::path> immutable;
  for (const mode_t mode : {0644, 0444, 0200, 0000, 0600, 0660, 0666, 0604, 0622}) {
    for (const uid_t owner : {::geteuid(), SomeoneElse, Nobody}) {
      if (!root && owner != ::geteuid()) continue;
      const fs::path path = dir / ("f" + std::to_string(mode) + "-" + std::to_string(owner));
      std::ofstream(path) << "x";
      ASSERT_EQ(::chown(path.c_str(), owner, owner == Nobody ? Nobody : ::getegid()), 0);
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
  }
  // An immutable file of the user's own with every write bit: the kernel says no.
  const fs::path frozen = dir / "frozen";
  std::ofstream(frozen) << "x";
  ::chmod(frozen.c_str(), 0666);
  const int fd = ::open(frozen.c_str(), O_RDONLY);
  int flags = 0;
  const bool froze = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) ::close(fd);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("f420-0", (dir / "link").c_str()), 0);

  EXPECT_EQ(Disagreements(dir), std::vector<std::string>{});
  if (froze) {
    EXPECT_FALSE(KernelSaysWritable(AT_FDCWD, frozen.c_str()));
  }
  if (root) {
    // The same files seen by an ordinary user, who owns some of them.
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) ::_exit(2);
      ::_exit(Disagreements(dir).empty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "as nobody the answers differ";
  }
  if (froze) {
    const int again = ::open(frozen.c_str(), O_RDONLY);
    flags &= ~FS_IMMUTABLE_FL;
    if (again >= 0) {
      ::ioctl(again, FS_IOC_SETFLAGS, &flags);
      ::close(again);
    }
  }
}

}  // namespace
}  // namespace lablet::testing
