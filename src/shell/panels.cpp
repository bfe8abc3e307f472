#include "shell/panels.hpp"

#include <algorithm>
#include <string>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "platform/runtime/notice.hpp"
#include "platform/runtime/version.hpp"
#include "platform/screen/screen.hpp"
#include "platform/text/readable.hpp"
#include "platform/text/text.hpp"
#include "shell/settings.hpp"

namespace lablet {

namespace {

void Label(int col, int row, std::string_view text) {
  WriteAt(col, row, Settings.Foreground, Settings.Background, text);
}

void Value(int col, int row, std::string_view text) {
  WriteAt(col, row, Settings.HiForeground, Settings.HiBackground, text);
}

std::string_view OnOff(uint8_t flag) { return flag ? "ON" : "OFF"; }

std::string MakerNotice() {
  return std::string(ProgramName) + " " + ProgramVersion +
         " - catalogues a disk and prints its label";
}

constexpr int NoticeColumn = 5;
constexpr int NoticeRow = 25;
constexpr int NoticeWidth = ScreenColumns - NoticeColumn + 1;
int notice_drawn = 0;  // columns the line took when last drawn
int panel_first = 0;   // the list's name shown first in the file panel, from 0

// The first 19 names down one column; left counts the names still to show.
void ListColumn(int col, int& left) {
  for (int row = 5; row <= 23; ++row) {
    if (left <= 0 || ListCursor == nullptr) return;
    Value(col, row, ListCursor->Name.View());
    ListCursor = ListCursor->Next;
    --left;
  }
}

}  // namespace

void DrawDiskPanel() {
  FramedBox(1, 4, 50, 10, Settings.Foreground, Settings.Background, 1);
  Label(3, 5, "Disk size: ");
  Value(14, 5, IntToStr(DiskInfo.DiskSize));
  Label(3, 7, "Free space: ");
  Value(15, 7, IntToStr(DiskInfo.DiskFree));
  Label(3, 9, "Volume ID: ");
  Value(14, 9, DiskInfo.VolumeId.View());
}

void DrawStatusPanel() {
  FramedBox(1, 11, 50, 23, Settings.Foreground, Settings.Background, 1);
  Label(3, 12, "Drive: ");
  Value(10, 12, std::string(1, char(64 + Settings.Drive)));
  Label(3, 14, "Disk title: ");
  Value(15, 14, Settings.TitleIsVolId ? DiskInfo.VolumeId.View() : DiskInfo.DiskTitle.View());
  Label(3, 16, "Library Ref: ");
  Value(16, 16, Settings.LibRefIsVolId ? DiskInfo.VolumeId.View() : DiskInfo.LibraryRef.View());
  Label(3, 18, "Showfiles: ");
  Value(14, 18, OnOff(Settings.ShowFiles));
  Label(25, 18, "Convert Under Bar: ");
  Value(44, 18, OnOff(Settings.ConvertUnderBar));
  Label(3, 20, "Bar fill type: ");
  Value(18, 20, Settings.BarFill == 1 ? "SOLID" : "SLASH");
  Label(25, 20, "Include Subs:");
  Value(39, 20, OnOff(Settings.IncludeSubs));
  Label(3, 22, "Priority Extensions:");
  CountedString<255> extensions = Settings.PriorityExt[0];
  for (int i = 1; i < 5; ++i) {
    extensions.Append(", ");
    extensions.Append(Settings.PriorityExt[i].View());
  }
  // Long extensions run over the frame; the screen's edge cuts the rest.
  Value(24, 22, extensions.View());
  Label(17, 24, "Press ESC to exit");
  DrawNoticeLine();
}

void DrawNoticeLine() {
  // A message longer than the line gives up the middle of its paths, never its end.
  const std::string text = FitText(HasNotice() ? CurrentNotice() : MakerNotice(), NoticeWidth);
  const int width = int(text.size());
  Label(NoticeColumn, NoticeRow, text);
  if (notice_drawn > width) {
    const uint8_t attr = TextAttr();
    WriteAt(NoticeColumn + width, NoticeRow, attr & 0x0F, attr >> 4, std::string(size_t(notice_drawn - width), ' '));
  }
  notice_drawn = width;
}

void DrawFilePanel() {
  int left = DiskInfo.FileCount;
  FramedBox(52, 4, 80, 24, Settings.Foreground, Settings.Background, 1);
  ListCursor = ListHead;
  // Moved on by the user: the names before the first shown are passed over, and the frame's
  // foot says which part of the list shows.
  const int first = FilePanelFirst();
  for (int i = 0; i < first && ListCursor != nullptr && left > 0; ++i, --left) ListCursor = ListCursor->Next;
  ListColumn(53, left);
  ListColumn(67, left);
  if (first > 0) {
    const int last = std::min(int(DiskInfo.FileCount), first + FilePanelShown);
    WriteCentred(52, 80, 24, Settings.Foreground, Settings.Background,
                 " " + IntToStr(first + 1) + "-" + IntToStr(last) + " of " + IntToStr(DiskInfo.FileCount) + " ");
  }
}

int FilePanelFirst() {
  // A list that became shorter (a Read of another disk) never leaves the panel past its end.
  if (panel_first >= DiskInfo.FileCount) panel_first = 0;
  return panel_first;
}

bool ScrollFilePanel(int columns) {
  const int count = DiskInfo.FileCount;
  int first = FilePanelFirst();
  for (; columns > 0 && first + FilePanelShown < count; --columns) first += FilePanelColumn;
  for (; columns < 0 && first > 0; ++columns) first -= FilePanelColumn;
  if (first < 0) first = 0;
  const bool moved = first != panel_first;
  panel_first = first;
  return moved;
}

void ResetFilePanelScroll() { panel_first = 0; }

}  // namespace lablet
