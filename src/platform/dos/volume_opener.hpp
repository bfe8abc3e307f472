// The one place that decides what a mapped path is, from what it holds and never from its name:
// a host folder, a FAT volume (the whole image, an early floppy without a parameter block, or a
// partition of a whole-disk image), or anything else, named for the user.
//
// Path forms: PATH (a folder, an image, a device); PATH@N, partition N as `fdisk -l` numbers
// it (the first FAT partition when no N is given); ARCHIVE#MEMBER or ARCHIVE/MEMBER, a member
// of a compressed file or archive (the first disk image in it when none is named), which may
// carry @N too. A file whose own name holds "@" or "#" is taken whole first: the suffix is read
// as a pick only when no file of the whole name exists, and likewise a member of the whole name.
#pragma once

#include <memory>
#include <string>

#include "platform/dos/byte_source.hpp"
#include "platform/dos/volume.hpp"

namespace lablet {

// 0 with the volume; 152 with the reason in words: "no such file", "empty file", "is an ext4
// file system", "has a partition table with no FAT partition: it holds 1: Linux (ext4)".
int OpenMappedPath(const std::string& mapped, std::shared_ptr<Volume>& volume, std::string& why);

// The same decision on bytes already open; `partition` 0 for the first FAT partition.
int OpenDiskOn(std::shared_ptr<ByteSource> disk, int partition, std::shared_ptr<Volume>& volume, std::string& why);

}  // namespace lablet
