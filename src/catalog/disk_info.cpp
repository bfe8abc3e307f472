#include "catalog/disk_info.hpp"

#include "catalog/file_list.hpp"
#include "ordering/resort.hpp"
#include "platform/dos/dos.hpp"
#include "platform/runtime/notice.hpp"
#include "platform/text/cp437.hpp"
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

constexpr size_t NoticeColumns = 76;  // row 25 from column 5

// "A: = disks/game.img", "A:", or "the current drive".
std::string MappedName(int drive) {
  if (!DriveHasLetter(drive)) return "the current drive";
  const std::string letter = std::string(1, char(64 + drive)) + ":";
  const std::string mapping = DriveMapping(letter[0]);
  return mapping.empty() ? letter : letter + " = " + mapping;
}

// What row 25 says while the drive-not-ready windows wait: the drive's mapping and the cause,
// code page 437. Posted before the window opens, withdrawn once the drive answers.
std::string NotReadyNotice(int drive) {
  std::string why = DriveNotReadyReason(drive);
  if (why.empty() && drive > 6) why = "there is no drive " + std::to_string(drive) + " (the Drive setting)";
  if (why.empty()) why = MappedName(drive) + ": " + FailureText(DosNotReady);
  return Utf8ToCp437(why);
}

std::string LabelFaultNotice(int drive, int search_error) {
  return Utf8ToCp437(MappedName(drive) + ": the volume label cannot be read: " + FailureText(search_error));
}

// "A:\GAMES" as a user names a directory: without the trailing backslash, but for the root.
std::string ShownDirectory(const std::string& path) {
  if (path.size() > 3 && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

}  // namespace

std::string WalkNotice() {
  const std::vector<WalkFailure>& failures = WalkFailures();
  const int not_walked = DirectoriesNotWalked();
  const std::string limit = std::to_string(MaxWalkedDirectories);
  auto directories = [](size_t n) { return std::to_string(n) + (n == 1 ? " directory" : " directories"); };
  if (failures.empty()) {
    return not_walked == 0 ? std::string() : directories(size_t(not_walked)) + " not walked: the limit is " + limit;
  }
  std::string text = directories(failures.size()) + " could not be read";
  if (not_walked > 0) text += ", " + std::to_string(not_walked) + " not walked (the limit is " + limit + ")";
  text += ": ";
  // As many of them as the line holds, by name and cause; what does not fit ends in dots.
  const size_t room = NoticeColumns > text.size() ? NoticeColumns - text.size() : 0;
  std::string items;
  for (size_t i = 0; i < failures.size(); ++i) {
    const std::string piece = (i > 0 ? ", " : "") + ShownDirectory(failures[i].Directory) + " (" +
                              Utf8ToCp437(failures[i].Cause) + ")";
    const bool more = i + 1 < failures.size();
    if (items.size() + piece.size() + (more ? 3 : 0) <= room) {
      items += piece;
      continue;
    }
    if (items.empty()) items = piece.substr(0, room > 3 ? room - 3 : 0);
    items += "...";
    break;
  }
  return text + items;
}

void ReadDisk() {
  const int drive = Settings.Drive;
  DriveScope scope;  // one Read opens its disk once

  // Esc here is the only way out, and it leaves every fact of the previous read in place.
  std::string not_ready;
  for (;;) {
    const int64_t size_bytes = DiskSize(drive);
    if (size_bytes != -1) {
      DiskInfo.DiskSize = size_bytes;
      break;
    }
    not_ready = NotReadyNotice(drive);
    PostNotice(NoticeKind::Failure, not_ready);
    if (DriveNotReadyDialog() == 27) return;
  }

  for (;;) {
    DiskInfo.DiskFree = DiskFree(drive);
    if (DiskInfo.DiskFree != -1) break;
    not_ready = NotReadyNotice(drive);
    PostNotice(NoticeKind::Failure, not_ready);
    DriveNotReadyNotice();
  }

  DiskInfo.VolumeId = "";
  if (!DriveHasLetter(drive)) {
    WithdrawNotice(not_ready);
    return;
  }

  // A fault of the medium during the search asks for the drive again; a plain "no label" or any
  // other DOS answer just leaves the volume ID empty.
  for (;;) {
    SearchRec rec;
    const int search_error = FindFirst(RootSearchSpec(drive), AttrVolumeId, rec);
    if (TakeIoResult() != 0) {
      WithdrawNotice(not_ready);
      not_ready = LabelFaultNotice(drive, search_error);
      PostNotice(NoticeKind::Failure, not_ready);
      DriveNotReadyNotice();
      continue;
    }
    if (search_error == 0) DiskInfo.VolumeId = StripChar('A', '.', rec.Name.View());
    break;
  }
  // The drive answers now: what row 25 said of it no longer holds.
  WithdrawNotice(not_ready);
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
  const std::string walk_notice = WalkNotice();
  if (!walk_notice.empty()) PostNotice(NoticeKind::Failure, walk_notice);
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
