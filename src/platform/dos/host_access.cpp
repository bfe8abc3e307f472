// The write test of a host file. The kernel grants a write when the file system is writable,
// the file is not immutable, the permission bits allow it and no security module says no. For a
// regular file that belongs to the user (the file-system user ID), lies on ext2/3/4, XFS or tmpfs
// (which take the generic test, where the owner's bits decide whatever an ACL adds), is not a
// mount point of its own and carries the owner's write bit, each of these is known from statx
// and the directory's mount, so the answer is "writable" without asking. Every other file is
// put to faccessat as before: one that is not the user's, one without the write bit (a process
// with CAP_DAC_OVERRIDE may write it all the same), other file systems, and every file while a
// security module that checks each access (SELinux, Smack, TOMOYO, or one not known here) is
// active or the active ones cannot be told.
#include "platform/dos/host_access.hpp"

#include <sys/statfs.h>
#include <sys/fsuid.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace lablet {
namespace {

constexpr long Ext234Magic = 0xEF53;
constexpr long XfsMagic = 0x58465342;
constexpr long TmpfsMagic = 0x01021994;
constexpr uint32_t OverflowId = 65534;  // what an ID unmapped in this namespace reads as

#ifndef SYS_lsm_list_modules
#define SYS_lsm_list_modules 461
#endif

// The security modules that decide nothing when a file's permission is tested: the capability
// rules, and those that act when a file is opened or on other operations (AppArmor, Landlock,
// the integrity modules, the lockdown and the ptrace rules). A BPF program may be attached to
// the permission test in principle; none of the usual ones is.
bool IsInertModuleId(uint64_t id) {
  switch (id) {
    case 100:  // capability
    case 105:  // AppArmor
    case 106:  // Yama
    case 107:  // LoadPin
    case 108:  // SafeSetID
    case 109:  // lockdown
    case 110:  // BPF
    case 111:  // Landlock
    case 112:  // IMA
    case 113:  // EVM
      return true;
    default:
      return false;
  }
}

bool IsInertModuleName(const std::string& name) {
  for (const char* inert : {"capability", "apparmor", "yama", "loadpin", "safesetid", "lockdown", "bpf",
                            "landlock", "integrity", "ima", "evm"})
    if (name == inert) return true;
  return false;
}

bool NoModuleTestsAccess() {
  uint64_t ids[64];
  uint32_t size = sizeof ids;
  const long count = syscall(SYS_lsm_list_modules, ids, &size, 0);
  if (count >= 0) {
    for (long i = 0; i < count; ++i)
      if (!IsInertModuleId(ids[i])) return false;
    return true;
  }
  // Kernels before 6.8 name them in securityfs, where it is mounted.
  std::ifstream list("/sys/kernel/security/lsm");
  std::string names;
  if (!std::getline(list, names) || names.empty()) return false;
  std::stringstream split(names);
  std::string name;
  while (std::getline(split, name, ','))
    if (!IsInertModuleName(name)) return false;
  return true;
}

// The file-system user ID, the one the kernel tests permissions with: asking to set an invalid
// one changes nothing and answers the current one.
uint32_t FileSystemUid() { return uint32_t(setfsuid(uid_t(-1))); }

bool ModulesLetTheModelStand() {
  static const bool inert = NoModuleTestsAccess();
  return inert;
}

}  // namespace

HostDirAccess DirectoryAccess(int dirfd) {
  HostDirAccess access;
  struct statfs fs {};
  struct statvfs vfs {};
  if (!ModulesLetTheModelStand() || fstatfs(dirfd, &fs) != 0 || fstatvfs(dirfd, &vfs) != 0) return access;
  const long type = long(fs.f_type);
  access.Uid = FileSystemUid();
  access.Modelled = access.Uid != OverflowId && (type == Ext234Magic || type == XfsMagic || type == TmpfsMagic);
  access.ReadOnly = (vfs.f_flag & ST_RDONLY) != 0;
  return access;
}

bool HostWritable(int dirfd, const char* name, const struct statx& st, const HostDirAccess& dir) {
  constexpr uint64_t known = STATX_ATTR_IMMUTABLE | STATX_ATTR_MOUNT_ROOT;
  const bool plain_file = dir.Modelled && (st.stx_mask & HostAccessStatxMask) == HostAccessStatxMask &&
                          S_ISREG(st.stx_mode) && (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                          (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0;
  // A regular file on a read-only mount is never writable, whoever owns it.
  if (plain_file && dir.ReadOnly) return false;
  if (plain_file && (st.stx_attributes_mask & known) == known && (st.stx_attributes & known) == 0 &&
      st.stx_uid == dir.Uid && (st.stx_mode & S_IWUSR) != 0)
    return true;
  return KernelSaysWritable(dirfd, name);
}

bool KernelSaysWritable(int dirfd, const char* name) { return faccessat(dirfd, name, W_OK, AT_EACCESS) == 0; }

}  // namespace lablet
