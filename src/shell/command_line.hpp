// The host's options, which come before the program's own command line:
//   lablet [--drive X:=PATH]... [--printer TARGET] [--no-mouse] [--help] [--version] [--] [/N]
// Options begin with "--"; the first argument that does not, or everything after "--", is the
// program's own command line.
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
  std::vector<std::string> ProgramArgs;
};

enum class HostAction { Run, Help, Version, Error };

// args excludes the program's own name. On Error, error holds a one-line reason.
HostAction ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                            std::string& error);
// The usage with the drive and printer forms, several lines, ending in a newline.
std::string UsageText();

}  // namespace lablet
