// The file list: one FileEntry per directory entry found by the walk, linked from ListHead.
// ListCursor is the one shared position that every part walking the list sets to ListHead and
// advances itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/text.hpp"

namespace lablet {

#pragma pack(push, 1)
// Packed, so that the sort engine can move it whole and hand references into its pages to the
// ordering test. 53 bytes: the 49 of the DOS layout with an 8-byte Next.
struct FileEntry {
  FileEntry* Next;
  CountedString<12> Name;          // 8.3 form as Find First returns it
  CountedString<12> ReservedText;
  int32_t Size;
  uint32_t Time;                   // DOS packed date and time
  uint16_t Attr;
  uint16_t ReservedWord1;
  int8_t DirRow;                   // DirTable row of the entry's directory, 1 = the start
  uint8_t ReservedByte1;
  uint8_t ReservedByte2;
  uint16_t ReservedWord2;
  uint16_t ReservedWord3;
};
#pragma pack(pop)
static_assert(sizeof(FileEntry) == 53, "FileEntry is the 49-byte DOS record with an 8-byte Next");

constexpr int FileEntryBytes = int(sizeof(FileEntry));

extern FileEntry* ListHead;
extern FileEntry* ListCursor;

// A walk numbers the start directory and at most 125 subdirectories.
constexpr int MaxWalkedDirectories = 126;

// A directory the walk could not search, or could search only in part (the entries read before
// the fault are in the list).
struct WalkFailure {
  std::string Directory;  // as its DirTable row holds it: "A:\GAMES\", code page 437
  int DosError = 0;       // what ended its search: 5, 162 ...
  std::string Cause;      // why, in words (UTF-8): "permission denied", "loop in its cluster chain"
};

void InitCatalog();
void WalkDirectories(std::string_view start_spec, bool include_subs, int& walk_result);
// What the last walk met, beside its list and its result (which only tells of the last row):
// every directory that failed, in walk order, and the count of subdirectories it found but left
// unwalked for the limit of MaxWalkedDirectories (theirs, never seen, are not counted).
const std::vector<WalkFailure>& WalkFailures();
int DirectoriesNotWalked();
void FreeFileList();
// The entry's own name where the disk holds one beside its 8.3 name (an image's long name, or
// the host's name), as the last walk found it; empty otherwise. The list itself holds 8.3 names.
std::string EntryLongName(const FileEntry& entry);
// The directory of DirTable row `row` as the last walk recorded it ("A:\GAMES\"); empty for a
// row that walk did not use.
std::string DirTablePath(int row);
// Stops the program when no memory is left for a new entry.
[[noreturn]] void OutOfHeapStop();

}  // namespace lablet
