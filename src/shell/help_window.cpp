#include "shell/help_window.hpp"

#include <algorithm>
#include <filesystem>
#include <string>

#include "catalog/disk_info.hpp"
#include "platform/dos/dos.hpp"
#include "platform/printer/printer_port.hpp"
#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/readable.hpp"
#include "platform/text/text.hpp"
#include "printing/printer_channel.hpp"
#include "shell/panels.hpp"
#include "shell/settings.hpp"

namespace lablet {

namespace {

// The window covers the bar and the panels and leaves the notice line.
constexpr int Left = 1;
constexpr int Top = 1;
constexpr int Right = 80;
constexpr int Bottom = 24;
constexpr int TextColumn = Left + 2;
constexpr int TextWidth = Right - 1 - TextColumn;  // one blank before the frame
constexpr int NameWidth = 15;                       // the key column, and the one of the labels

constexpr int DriveLetters = 6;

struct Colours {
  int Fg, Bg, HiFg, HiBg;
};

Colours Current() {
  return {ColourOf(Settings.Foreground), ColourOf(Settings.Background),
          ColourOf(Settings.HiForeground), ColourOf(Settings.HiBackground)};
}

// A heading line, in the highlight.
void Heading(const Colours& c, int row, std::string_view text) {
  WriteAt(TextColumn, row, c.HiFg, c.Bg, FitText(text, TextWidth));
}

// A name (a key, a drive) in the highlight and what it stands for beside it; the text gives up
// the middle of a path rather than its end when it is too long for the window.
void Line(const Colours& c, int row, std::string_view name, std::string_view text) {
  WriteAt(TextColumn + 2, row, c.HiFg, c.HiBg, name);
  const int col = TextColumn + 2 + NameWidth;
  WriteAt(col, row, c.Fg, c.Bg, FitText(text, TextColumn + TextWidth - col));
}

std::string SizeInWords(int64_t bytes) {
  if (bytes < 1024) return ReadableSize(bytes);
  return ReadableSize(bytes) + " (" + GroupedNumber(bytes) + " bytes)";
}

std::string ShownNames() {
  const int count = DiskInfo.FileCount;
  if (!Settings.ShowFiles) return "move the file list by a column (the list is off)";
  if (count <= 0) return "move the file list by a column (no names yet)";
  const int first = FilePanelFirst() + 1;
  const int last = std::min(count, first - 1 + FilePanelShown);
  return "move the file list by a column: names " + IntToStr(first) + "-" + IntToStr(last) +
         " of " + IntToStr(count) + " show";
}

// What a drive letter stands for on this host, in code page 437 as the screen takes it.
std::string DriveText(char letter) {
  std::string path = DriveMapping(letter);
  bool any = false;
  for (int d = 0; d < DriveLetters; ++d) any = any || !DriveMapping(char('A' + d)).empty();
  if (path.empty() && !any && letter == 'C') {
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    return "= " + Utf8ToCp437(cwd) + " (the current folder)";
  }
  if (path.empty()) return "not mapped";
  return "= " + Utf8ToCp437(path);
}

}  // namespace

void HelpWindow() {
  const Colours c = Current();
  OpenWindow(Left, Top, Right, Bottom, c.Fg, c.Bg, 4);
  int row = Top + 1;
  Heading(c, row++, "Keys at the menu bar");
  Line(c, row++, "Left, Right", "move between the headings");
  Line(c, row++, "Enter, Down", "open the heading, or carry it out");
  Line(c, row++, "a letter", "the heading or item whose letter stands out");
  Line(c, row++, "Esc", "close the pull-down; at the bar, ask whether to exit");
  Line(c, row++, "PgDn, PgUp", ShownNames());
  Line(c, row++, "F1, ?", "this help");
  Line(c, row++, "In a list", "Up, Down, Home, End move; Enter chooses; Esc leaves");
  Line(c, row++, "In a field", "Left, Right, Home, End, Backspace, Del, Enter, Esc");
  Line(c, row++, "Mouse", "click a heading or an item; the wheel moves the file list");
  ++row;
  Heading(c, row++, std::string("Drives: Read catalogues ") + char('@' + Settings.Drive) + ":");
  for (int d = 0; d < DriveLetters; ++d) {
    const char letter = char('A' + d);
    Line(c, row++, std::string(1, letter) + ":", DriveText(letter));
  }
  ++row;
  Line(c, row++, "Printer", Utf8ToCp437(PrinterTarget()) + (NoPrinterCheck ? " (always ready: /N)" : ""));
  Line(c, row++, "Disk size", SizeInWords(DiskInfo.DiskSize));
  Line(c, row++, "Free space", SizeInWords(DiskInfo.DiskFree));
  WriteCentred(Left, Right, Bottom, c.HiFg, c.HiBg, "\xB5 Press a key to close \xC6");
  GetKey();
  CloseWindow();
}

}  // namespace lablet
