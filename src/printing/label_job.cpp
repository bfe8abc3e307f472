/*
 * Prints the label of the current disk as printer commands and text, taken from DiskInfo, the file
 * list and Settings. PrintLabel frames the job, waits for the printer, and sends the usage bar,
 * the disk facts, the large title, the file grid and the final feed. The parts depend on their
 * order, because type styles and line spacing stay in force on the printer until a later part
 * changes them.
 */
#include "printing/label_job.hpp"

#include <string>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/runtime/version.hpp"
#include "platform/text/text.hpp"
#include "printing/printer_channel.hpp"
#include "shell/settings.hpp"

namespace lablet {
namespace {

// With the two edge columns this makes the 502 that the header in PrintUsageBar announces; the
// header bytes are fixed and must change with it.
constexpr int BarColumns = 500;  // between the two edge columns
constexpr int GridColumns = 3;
constexpr int GridRows = 21;
constexpr int GridCells = GridColumns * GridRows;

// One rising dot every 12 columns between the bar's top and bottom outline (81h).
constexpr uint16_t SlashPattern[12] = {0x83, 0x81, 0x85, 0x81, 0x89, 0x81,
                                       0x91, 0x81, 0xA1, 0x81, 0xC1, 0x81};

const char* const DayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const MonthNames[12] = {"January", "February", "March", "April", "May", "June", "July",
                                    "August", "September", "October", "November", "December"};

using GridCell = CountedString<12>;

std::string_view Title() {
  return Settings.TitleIsVolId ? DiskInfo.VolumeId.View() : DiskInfo.DiskTitle.View();
}

std::string_view LibraryField() {
  return Settings.LibRefIsVolId ? DiskInfo.VolumeId.View() : DiskInfo.LibraryRef.View();
}

// Column by column, from the smaller of FileCount and the list's real length, so a count that
// disagrees with the list never reads past its end or prints a stale name.
void FillFileGrid(GridCell (&grid)[GridColumns][GridRows]) {
  const int wanted = DiskInfo.FileCount > 0 ? DiskInfo.FileCount : 0;
  int taken = 0;
  // The walk moves the shared ListCursor, so a caller cannot count on its earlier position.
  ListCursor = ListHead;
  for (int c = 0; c < GridColumns; ++c) {
    for (int r = 0; r < GridRows; ++r) {
      if (taken < wanted && ListCursor != nullptr) {
        grid[c][r] = ListCursor->Name;
        ListCursor = ListCursor->Next;
        ++taken;
      } else {
        grid[c][r] = "";
      }
    }
  }
}

}  // namespace

// Converts k/216 inch into the printer's own step. With an Aspect of 180/216, k = 36 gives 30, and
// 30/180 inch is the same 1/6 inch.
uint8_t ScaledSpacing(int k) {
  const int64_t units = Real6Round(Real6Mul(Real6FromInt(k), Settings.Aspect));
  return uint8_t(units & 0xFF);
}

// A free count above the size never comes from a real disk; it is held to an empty bar rather
// than let the bar's column count run past its header.
Real6 UsedRatio(int64_t disk_size, int64_t disk_free) {
  // Tested first, so a disk with both counts 0 shows as full. For a usual disk, a size of 362496
  // with 90624 free gives 0.75.
  if (disk_free == 0) return Real6FromInt(1);
  if (disk_size == disk_free) return Real6{};
  const Real6 ratio = Real6Div(Real6FromInt(disk_size - disk_free), Real6FromInt(disk_size));
  const double value = Real6ToDouble(ratio);
  if (disk_size <= 0 || value < 0.0) return Real6{};
  // A negative free count gives a ratio above 1: size 100 with -50 free makes 1.5, held to a full
  // bar.
  if (value > 1.0) return Real6FromInt(1);
  return ratio;
}

// Sends 502 column bytes whatever the ratio, as the printer reads that many as dots and a
// shortfall would swallow the commands after the bar. A ratio of 0.75 gives an edge, 375 used
// columns, 125 outline columns and an edge.
void PrintUsageBar(Real6 ratio, int fill_type) {
  PutByte(0x1B);
  PutByte(Settings.GraphicsModeChar);
  PutByte(0xF6);  // 246 + 1 x 256 = 502 columns
  PutByte(0x01);
  PutByte(0xFF);
  int64_t used = Real6Round(Real6Mul(Real6FromInt(BarColumns), ratio));
  if (used < 0) used = 0;
  if (used > BarColumns) used = BarColumns;
  if (used != 0) {
    int slash = 0;
    for (int64_t i = 0; i < used - 1; ++i) {
      if (fill_type == 2) {
        PutByte(uint8_t(SlashPattern[slash] & 0xFF));
        slash = (slash + 1) % 12;
      } else {
        PutByte(0xFF);
      }
    }
    // The last used column is solid in both fills, so the slash fill also ends in a clear stroke.
    PutByte(0xFF);
  }
  for (int64_t i = used; i < BarColumns; ++i) PutByte(0x81);
  PutByte(0xFF);
}

void PrintDateLine() {
  const DosDate date = GetDate();
  PutText("Labeled ");
  // Days count from 0 and months from 1; a value outside its table prints as nothing instead of
  // reading past the end.
  PutText(date.DayOfWeek >= 0 && date.DayOfWeek <= 6 ? DayNames[date.DayOfWeek] : "");
  PutText(" ");
  PutText(date.Month >= 1 && date.Month <= 12 ? MonthNames[date.Month - 1] : "");
  PutText(" ");
  PutNumber(date.Day, 0);
  PutText(", ");
  PutNumber(date.Year, 0);
  PutText(".");
}

void PrintTwoFields(std::string_view left, std::string_view right) {
  PutText(JustifyLeft(left, 30));
  PutText(JustifyRight(right, 11));
  EndLine();
  PutText(" ");
  EndLine();
}

// Leaves the line open and emphasized on: PrintLabel ends the line, and PrintFileBlock turns the
// style off.
void PrintLargeLine(std::string_view text) {
  PutByte(0x12);          // condensed off
  PutText("\x1B\x54");    // subscript off
  PutText("\x1B\x45");    // emphasized on
  PutText(JustifyLeft(text, 25));
}

void PrintFileBlock() {
  PutText("\x1B\x46");  // emphasized off
  PutByte(0x1B);
  PutByte('3');
  PutByte(ScaledSpacing(18));
  PutByte(0x0F);            // condensed on
  PutText("\x1B\x53\x01");  // subscript on

  const bool ibm = Settings.IbmGraphicsSet != 0;
  if (ibm) {
    // The pieces add up to 13 + 1 + 14 + 1 + 13 = 42 characters, the width of the plain rule.
    PutText(std::string(13, '\xCD') + '\xD1' + std::string(14, '\xCD') + '\xD1' + std::string(13, '\xCD'));
  } else {
    PutText(std::string(42, '-'));
  }
  EndLine();

  GridCell grid[GridColumns][GridRows];
  FillFileGrid(grid);
  // The bars fall under the rule's junctions at characters 14 and 29.
  const std::string_view first_bar = ibm ? " \xB3 " : " |";
  const std::string_view second_bar = ibm ? " \xB3 " : " | ";
  for (int r = 0; r < GridRows; ++r) {
    // The grid was filled by columns but goes out by rows, so neighbours in a row are 21 files
    // apart in the list. The last name needs no padding.
    PutText(JustifyLeft(grid[0][r].View(), 12) + std::string(first_bar) +
            JustifyLeft(grid[1][r].View(), 12) + std::string(second_bar) + grid[2][r].Str());
    EndLine();
  }

  // Counts what the 63 cells cannot hold: 70 listed files print "7 more files on disk."
  if (DiskInfo.ListedCount > GridCells) {
    PutText("        ");
    PutNumber(DiskInfo.ListedCount - GridCells, 0);
    PutText(" more files on disk.");
  }
  // Sent with or without the text above, so the label keeps the same height for any number of
  // files.
  EndLine();
}

void PrintLabel() {
  BeginPrintJob("Label");
  // When the wait is given up nothing is sent, but EndPrintJob below must still run to balance
  // BeginPrintJob.
  if (WaitUntilPrinterReady()) {
    PutByte(0x1B);
    PutByte('3');
    PutByte(ScaledSpacing(36));

    PrintUsageBar(UsedRatio(DiskInfo.DiskSize, DiskInfo.DiskFree), Settings.BarFill);
    // Set before the EndLine that finishes the bar, so that line feed already advances by this
    // spacing.
    PutByte(0x1B);
    PutByte('3');
    PutByte(ScaledSpacing(21));
    PutText("\x1B\x47");      // double-strike on
    PutByte(0x0F);            // condensed on
    PutText("\x1B\x53\x01");  // subscript on
    EndLine();

    PutText("Disk size:");
    // The size is rounded to whole units of 1024 bytes, 362496 giving 354, while the free space
    // stays in bytes.
    PutWhole(Real6Div(Real6FromInt(DiskInfo.DiskSize), Real6FromInt(1024)), 5);
    PutText("k. ");
    PutText(" Free bytes:");
    PutNumber(DiskInfo.DiskFree, 7);
    PutText(".");
    EndLine();

    PrintDateLine();
    EndLine();

    PutText("Volume name: ");
    PutText(JustifyLeft(DiskInfo.VolumeId.View(), 11));
    PutText(std::string("  ") + ProgramName + " Ver. ");
    PutText(ProgramVersion);
    EndLine();

    PrintTwoFields(Title(), LibraryField());
    PrintLargeLine(Title());
    EndLine();
    PrintFileBlock();
    // These lines use the spacing of 18 left by PrintFileBlock. With an Aspect of 1 the label's
    // feeds come to 7 x 21 + 27 x 18 + 16 = 649 units of 1/216 inch, about 3 inches. A line added
    // or removed anywhere shifts each label after it, unless the feeds here make up for it.
    for (int i = 0; i < 4; ++i) EndLine();
    PaperFeed(ScaledSpacing(16));
  }
  EndPrintJob();
}

}  // namespace lablet
