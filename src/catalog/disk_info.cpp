#include "catalog/disk_info.hpp"

#include "catalog/file_list.hpp"
#include "ordering/resort.hpp"
#include "platform/dos/dos.hpp"
#include "platform/text/text.hpp"
#include "shell/drive_dialogs.hpp"
#include "shell/settings.hpp"

namespace lablet {

DiskInfoRecord DiskInfo;

namespace {

// "A:\*.*": every entry of the drive's root directory.
std::string RootSearchSpec(int drive) {
  std::string filespec(1, char(64 + drive));
  filespec += ":\\*.*";
  return filespec;
}

bool DriveHasLetter(int drive) { return drive >= 1 && drive <= 6; }

}  // namespace

void ReadDisk() {
  const int drive = Settings.Drive;
  DriveScope scope;  // one Read opens its disk once

  // Esc here is the only way out, and it leaves every fact of the previous read in place.
  for (;;) {
    const int64_t size_bytes = DiskSize(drive);
    if (size_bytes != -1) {
      DiskInfo.DiskSize = size_bytes;
      break;
    }
    if (DriveNotReadyDialog() == 27) return;
  }

  for (;;) {
    DiskInfo.DiskFree = DiskFree(drive);
    if (DiskInfo.DiskFree != -1) break;
    DriveNotReadyNotice();
  }

  DiskInfo.VolumeId = "";
  if (!DriveHasLetter(drive)) return;

  // A fault of the medium during the search asks for the drive again; a plain "no label" or any
  // other DOS answer just leaves the volume ID empty.
  for (;;) {
    SearchRec rec;
    const int search_error = FindFirst(RootSearchSpec(drive), AttrVolumeId, rec);
    if (TakeIoResult() != 0) {
      DriveNotReadyNotice();
      continue;
    }
    if (search_error == 0) DiskInfo.VolumeId = StripChar('A', '.', rec.Name.View());
    break;
  }
  if (Settings.ConvertUnderBar) DiskInfo.VolumeId = UnderbarsToBlanks(DiskInfo.VolumeId.View());

  if (!Settings.ShowFiles) {
    // The label prints the file block whatever ShowFiles says, so an old list would put another
    // disk's names on this one.
    if (ListHead != nullptr) FreeFileList();
    DiskInfo.FileCount = 0;
    DiskInfo.ListedCount = 0;
    return;
  }

  int walk_result = 0;
  WalkDirectories(RootSearchSpec(drive), Settings.IncludeSubs != 0, walk_result);
  if (walk_result == 0) {
    ResortFileList();
  } else {
    // Without the re-sort the count of names left off the label must still describe this list.
    DiskInfo.ListedCount = DiskInfo.FileCount;
  }
}

std::string UnderbarsToBlanks(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch == '_') ch = ' ';
  }
  return out;
}

}  // namespace lablet
