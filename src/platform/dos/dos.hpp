// The DOS services of the program, on a Linux host: drives A: to F: mapped to host directories
// or FAT disk images, Find First and Find Next, disk space, the volume label, and files of
// fixed-size records. Callers cannot tell a host directory from an image.
//
// Names: "X:\DIR\NAME.EXT" on a mapped drive, a relative name in the current directory, or a host
// path; "\" and "/" both separate; each part matches exactly first, then without regard to case,
// then by its 8.3 alias.
//
// Results are DOS error codes. A drive that is not ready fails at once, as a critical error that
// is failed rather than prompted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/text.hpp"

namespace lablet {

enum DosError : int {
  DosOk = 0,
  DosFileNotFound = 2,
  DosPathNotFound = 3,
  DosTooManyFiles = 4,
  DosAccessDenied = 5,
  DosInvalidHandle = 6,
  DosNoMoreFiles = 18,
  DosDiskFull = 101,        // a write that could not place all its records
  DosReadFault = 100,
  DosWriteProtected = 150,  // 150 + critical error 0
  DosNotReady = 152,        // 150 + critical error 2
  DosGeneralFailure = 162,  // 150 + critical error 12: a damaged image, an I/O error
};

enum DosAttr : uint8_t {
  AttrReadOnly = 0x01,
  AttrHidden = 0x02,
  AttrSystem = 0x04,
  AttrVolumeId = 0x08,
  AttrDirectory = 0x10,
  AttrArchive = 0x20,
  AttrAnyFile = 0x3F,
};

// ---- Drives -------------------------------------------------------------------------------
// Drive numbers: 0 is the current drive (the one that holds the current directory), 1 = A: ...
// 6 = F:. With no drive mapped at all, C: is the current directory.

// Maps letter A..F to a host directory or a FAT12/16/32 image (a regular file or a block
// device). Returns false, with a reason, for a letter outside A..F. The path is not checked here:
// a missing path is a drive that is not ready.
bool MapDrive(char letter, std::string_view host_path, std::string& error);
void UnmapAllDrives();
// The host path a drive letter is mapped to, or empty.
std::string DriveMapping(char letter);

// Whether a path names something a drive can be mapped to: a file, folder or device that
// exists, or one followed by a pick of the drive forms ("disk.img@2", "old.zip#disk.img"). What
// it holds is not looked at.
bool NamesADisk(const std::string& path);

// The disk images inside an archive (zip, 7z, RAR, tar, also compressed), found by content,
// in archive order, each to be mapped as "ARCHIVE/MEMBER" (or "ARCHIVE#MEMBER"). False when
// `path` is no archive of several members (a folder, an image, a compressed image): it is a
// disk of its own. True with no members, and the reason, for an archive that cannot be listed,
// breaks a bound (10,000 members, a member above 8 GiB) or holds no disk image.
bool ArchiveImageMembers(const std::string& path, std::vector<std::string>& members, std::string& why);

// Why the drive was not ready when it was last opened, in words for the user, UTF-8 as the host
// spells its paths: "A: = disks/game.img: no such file", "A: is not mapped: use --drive
// A:=PATH". Empty when that open succeeded, or before any.
std::string DriveNotReadyReason(int drive);

// One command: while a DriveScope lives (the outermost one, when they nest), each drive is
// opened at most once, and an image (or one unpacked from an archive) is read once, whatever
// the number of queries; when it ends, everything it opened is closed. Outside a scope every
// query opens its drive afresh. A drive that was not ready is tried again at the next query.
class DriveScope {
 public:
  DriveScope();
  ~DriveScope();
  DriveScope(const DriveScope&) = delete;
  DriveScope& operator=(const DriveScope&) = delete;
};

// Total and free bytes; -1 when the drive is not ready, does not exist or cannot be read.
int64_t DiskSize(int drive);
int64_t DiskFree(int drive);

// ---- Find First / Find Next ----------------------------------------------------------------
// Mask: bits 01h and 20h are ignored; an entry matches when all of its hidden, system, directory
// and volume bits are in the mask; a mask of exactly 08h finds only the label, in the root.
// Names come back in 8.3 form ("NAME.EXT", "SUBDIR", a label as "ABCDEFGH.IJK"), never with a
// byte below 20h. Host directories list in name order, so a listing is repeatable.

struct SearchState;

struct SearchRec {
  uint8_t Attr = 0;
  uint32_t Time = 0;   // DOS packed date (high 16 bits) and time (low 16 bits)
  int64_t Size = 0;
  CountedString<12> Name;
  // Beside the DOS record: the entry's own name where it is not its 8.3 name (an image's long
  // name in UTF-8, or the host's name), for the catalogue. Empty otherwise.
  std::string LongName;
  std::shared_ptr<SearchState> State;
};

// filespec: a directory and a wild-card name ("A:\*.*", "A:\GAMES\*.*", "LABLET.CFG").
// Returns 0 with the first entry, 18 when nothing matches, 3 for a missing directory, 152 for a
// drive that is not ready.
int FindFirst(std::string_view filespec, uint8_t attr_mask, SearchRec& rec);
int FindNext(SearchRec& rec);

// A directory that cannot be read whole (a host folder the user may not read, a FAT chain that
// loops or runs off the disk, a read error) gives the entries read before the fault; the search
// then ends with the fault's code instead of 18. One that cannot be read at all fails Find First.

// A walk that knows which folders it will search next says so, and their listings are made on
// other processors while it works: the Find First for that filespec and mask then takes the
// listing made ahead, which holds exactly what it would have found itself. Only host folders are
// searched ahead. EndSearchAhead forgets what was not taken; a walk calls it when it ends.
void SearchAhead(std::string_view filespec, uint8_t attr_mask);
void EndSearchAhead();

// The pending I/O error code, read and cleared in one step (0 = none). Set by a read of a drive
// that fails part way (an image that vanishes or cannot be read during a search).
int TakeIoResult();

// ---- Why a service failed ----------------------------------------------------------------------
// The words for a failure code of the last service called: what the host or the disk said when it
// gave that code ("permission denied", "loop in its cluster chain", "no free slot in the root
// directory", "A: = disks/game.img: no such file"), or else what the code itself means ("access
// denied"). UTF-8, as the host spells its paths. Each service forgets the cause of the one before.
std::string FailureText(int dos_error);

// ---- The volume label ------------------------------------------------------------------------
// raw11: the 11 label bytes as stored, blank padded, no dot.
int FindDiskLabel(int drive, std::string& raw11);        // 0 found, 18 none
int DeleteDiskLabel(int drive);                          // 0, 18 none, or the failure
int CreateDiskLabel(int drive, std::string_view raw11);  // 0 or the failure
// Rewrites the label in place (or creates it where there is none), keeping the boot sector's
// copy in step, so that no moment leaves the disk without a label. Eleven blanks remove it.
// A read-only image or a write-protected disk fails with 150 and keeps the old label.
int ReplaceDiskLabel(int drive, std::string_view raw11);

// ---- The volume serial number ----------------------------------------------------------------
// 0 with the serial of the boot sector's extended record (shown by DOS as "1234-ABCD"); 18 when
// the volume has none (a host folder, a boot sector without that record); 152 when not ready.
int DiskSerial(int drive, uint32_t& serial);

// ---- Files of fixed-size records -----------------------------------------------------------

struct OpenFile;

struct RecordFile {
  int RecordSize = 128;
  std::shared_ptr<OpenFile> Handle;
  bool IsOpen() const { return Handle != nullptr; }
};

enum FileAccess : int { AccessRead = 0, AccessWrite = 1, AccessReadWrite = 2 };

int FileOpen(RecordFile& file, std::string_view name, int record_size, int access);
// Creates the file, or empties an existing one. Never follows a symbolic link in the last part
// of the name (a link planted under that name fails with 5).
int FileCreate(RecordFile& file, std::string_view name, int record_size);
int FileSeek(RecordFile& file, int64_t record);
// count records; moved receives how many were moved whole.
int FileRead(RecordFile& file, void* buffer, int count, int& moved);
int FileWrite(RecordFile& file, const void* buffer, int count, int& moved);
int FileFlush(RecordFile& file);
int64_t FileRecords(RecordFile& file);  // the size in whole records, -1 on failure
int FileClose(RecordFile& file);
int FileErase(std::string_view name);
// Replaces the whole content of a file without ever leaving it half written: on a host
// directory the bytes go to a new file beside it, are flushed and renamed into place (through a
// symbolic link, onto its target); on a FAT image the file is rewritten in place and flushed.
// On failure the old file is as it was.
int FileReplace(std::string_view name, const void* bytes, size_t count);

// ---- The program itself ---------------------------------------------------------------------

// The path of the running executable; tests set another.
std::string ProgramPath();
void SetProgramPath(std::string_view path);

// ---- Faults on demand, for tests -----------------------------------------------------------
// Each count is the number of calls that still succeed; every later call fails. -1: never.
struct FileFaults {
  int FailCreateAfter = -1;   // FileCreate gives 5
  int FailOpenAfter = -1;     // FileOpen gives 5
  int ShortWriteAfter = -1;   // FileWrite moves one record fewer than asked (at least 0)
  int ShortReadAfter = -1;    // FileRead moves one record fewer than asked
  int FailReplaceAfter = -1;  // FileReplace gives 101 and leaves the old file
  // A host folder's replace, step by step (each write of the new file, setting its mode,
  // flushing it, closing it, renaming it into place): that many steps succeed and the next
  // fails as an I/O error would.
  int FailHostStepAfter = -1;
  // A host folder's replace as if the program were killed once that many bytes were written
  // into the new file: nothing more happens, and nothing is cleaned up.
  int64_t StopHostAfterBytes = -1;
};
void SetFileFaults(const FileFaults& faults);
void ClearFileFaults();

}  // namespace lablet
