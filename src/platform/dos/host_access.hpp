// Whether the user may write a host file, as faccessat(W_OK, AT_EACCESS) answers, for the
// read-only bit of a listing. A folder of thousands of files would cost a system call for each;
// where the kernel's answer follows from what statx has already told, no call is made.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

namespace lablet {

// What holds for every file of one open directory.
struct HostDirAccess {
  bool Modelled = false;  // a local file system whose permission test is the generic one
  bool ReadOnly = false;  // the mount (or the file system) is read-only
  unsigned Uid = 0;       // the user the kernel tests permissions for
};
HostDirAccess DirectoryAccess(int dirfd);

// The statx fields HostWritable reads.
constexpr unsigned HostAccessStatxMask = STATX_TYPE | STATX_MODE | STATX_UID;

// name in dirfd, whose statx (without following a link) is st.
bool HostWritable(int dirfd, const char* name, const struct statx& st, const HostDirAccess& dir);

// The same question always put to the kernel, for tests that hold the two side by side.
bool KernelSaysWritable(int dirfd, const char* name);

}  // namespace lablet
