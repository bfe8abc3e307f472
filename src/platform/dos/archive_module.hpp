// The functions of archive_member (libarchive) that lablet and lablet-batch reach through the
// module lablet-archive.so (platform/runtime/program_module.hpp). A function added to
// archive_member.hpp that the programs call goes here too.
#pragma once

#include "platform/dos/archive_member.hpp"
#include "platform/dos/dos.hpp"

#define LABLET_ARCHIVE_FUNCTIONS(X)                                                                \
  X(ListArchive, int, (const std::string& path, size_t head_bytes, ArchiveListing& listing, std::string& why), \
    (path, head_bytes, listing, why), { why = module_why; return DosNotReady; })                   \
  X(UnpackMember, int,                                                                               \
    (const std::string& path, ArchiveListing& listing, const std::string& member, std::shared_ptr<MemberSource>& out, \
     std::string& why),                                                                              \
    (path, listing, member, out, why), { why = module_why; return DosNotReady; })
