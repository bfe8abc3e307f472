#include "catalog/volume_label.hpp"

#include <algorithm>
#include <string>

#include "catalog/disk_info.hpp"
#include "platform/dos/dos.hpp"
#include "platform/runtime/notice.hpp"
#include "platform/screen/edit_field.hpp"
#include "platform/screen/screen.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/text.hpp"
#include "shell/settings.hpp"

namespace lablet {

namespace {

constexpr int LabelChars = 11;
constexpr int DosInvalidData = 13;

enum class LabelFault { None, BadCharacter, LeadingBlank };

// FAT keeps a label as 11 raw bytes: none below 20h, no 7Fh, none of the name separators and
// wild cards, no E5h in front (the mark of a deleted entry), and (unless it is all blank, which
// removes the label) no blank in front. The disk refuses the same, but silently.
LabelFault CheckLabel(std::string_view label11) {
  static constexpr std::string_view Forbidden = "\"*+,./:;<=>?[\\]|";
  for (const char ch : label11) {
    if (uint8_t(ch) < 0x20 || uint8_t(ch) == 0x7F || Forbidden.find(ch) != std::string_view::npos)
      return LabelFault::BadCharacter;
  }
  if (!label11.empty() && uint8_t(label11.front()) == 0xE5) return LabelFault::BadCharacter;
  if (label11.find_first_not_of(' ') != std::string_view::npos && label11.front() == ' ') {
    return LabelFault::LeadingBlank;
  }
  return LabelFault::None;
}

std::string LabelOf(std::string_view text) {
  return JustifyLeft(text.substr(0, std::min<size_t>(text.size(), LabelChars)), LabelChars, ' ');
}

}  // namespace

int WriteVolumeLabel(std::string_view text) {
  const std::string label = LabelOf(text);
  if (CheckLabel(label) != LabelFault::None) return DosInvalidData;
  // Rewritten in place, so a write that fails still leaves the old label on the disk.
  return ReplaceDiskLabel(Settings.Drive, label);
}

void SetVolIdCommand() {
  const bool opened = OpenWindow(32, 10, 46, 12, Settings.Foreground, Settings.Background, 1);
  std::string text = StripChar('A', '.', DiskInfo.VolumeId.View());
  for (;;) {
    bool escaped = false;
    EditField(34, 11, LabelChars, Settings.HiForeground, Settings.HiBackground, text, escaped);
    if (escaped) break;
    const LabelFault fault = CheckLabel(LabelOf(text));
    if (fault == LabelFault::BadCharacter) {
      ShowUntilKey(19, 14, 15, 4, "A volume label cannot hold that character.");
      continue;
    }
    if (fault == LabelFault::LeadingBlank) {
      ShowUntilKey(19, 14, 15, 4, "A volume label cannot begin with a blank.");
      continue;
    }
    // A write that fails (a write-protected disk) shows in the re-read, which finds the old
    // label, and row 25 says why. The reason is taken before the re-read asks the disk again,
    // and posted after it, so that it is what the line shows when the command ends.
    const int result = WriteVolumeLabel(text);
    const std::string why = result == DosOk ? std::string() : FailureText(result);
    ReadDisk();
    if (result != DosOk) PostNotice(NoticeKind::Failure, "Volume label not written: " + Utf8ToCp437(why));
    break;
  }
  if (opened) CloseWindow();
}

}  // namespace lablet
