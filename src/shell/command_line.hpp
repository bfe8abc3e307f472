// The host's options and the program's own command line:
//   lablet [--drive X:=PATH]... [--printer TARGET] [--no-mouse] [--help] [--version] [PATH]
//          [--] [/N]
// Options begin with "--" and are read wherever they stand, up to a "--". The first other
// argument that names something that exists (a folder, an image, a device) is PATH, the disk to
// read as A:; every other argument, and everything after "--", is the program's own command line.
#pragma once

#include <string>
#include <vector>

namespace lablet {

struct DriveOption {
  char Letter = 'C';
  std::string Path;
};

struct HostOptions {
  std::vector<DriveOption> Drives;  // in the order given; a later one for a letter wins
  bool HasPrinter = false;
  std::string Printer;
  bool Mouse = true;  // --no-mouse leaves the mouse to the terminal, for its own selection
  std::string StartPath;  // PATH: mapped as A: and made the drive in force; empty for none
  // With no PATH, the first other argument that could have been one (not a switch such as
  // "/N") and why it is not: the user may have mistyped a disk's name.
  std::string NotAPath;
  std::string NotAPathWhy;
  std::vector<std::string> ProgramArgs;
};

enum class HostAction { Run, Help, Version, Error };

// args excludes the program's own name. On Error, error holds a one-line reason.
HostAction ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                            std::string& error);
// The usage with the drive and printer forms, several lines, ending in a newline.
std::string UsageText();

}  // namespace lablet
