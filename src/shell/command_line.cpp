/*
 * Turns the arguments of lablet into HostOptions and tells the caller whether to run, show help or
 * the version, or report an error. ParseHostOptions goes through the arguments once, from left to
 * right: options that start with two dashes are matched by IsOption and read by TakeValue, and the
 * rest become the start path or are passed on in ProgramArgs. The index i is shared with
 * TakeValue, which moves it when a value stands in an argument of its own. The first error ends
 * the parse.
 */
#include "shell/command_line.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/dos/dos.hpp"

namespace lablet {

namespace {

// "X:=PATH": a letter, a colon, an equals sign and a path that is not empty. The letter's range
// is for the drive table to judge, so that its reason reaches the user.
bool ParseDriveForm(std::string_view text, DriveOption& drive, std::string& error) {
  // The shortest form taken is four characters, such as "C:=x". The path is everything from index
  // 3, so further colons and equals signs stay part of it.
  if (text.size() < 4 || text[1] != ':' || text[2] != '=') {
    error = "--drive wants X:=PATH, not \"" + std::string(text) + "\"";
    return false;
  }
  char letter = text[0];
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  drive.Letter = letter;
  drive.Path = std::string(text.substr(3));
  return true;
}

// The value of an option given as "--name VALUE" or "--name=VALUE".
bool TakeValue(const std::vector<std::string>& args, size_t& i, std::string_view name,
               std::string& value, std::string& error) {
  // The caller has matched the argument with IsOption, so only the character after the name is
  // looked at. "--drive=C:=/x" gives "C:=/x", and "--printer=" gives an empty value, which counts
  // as success here.
  std::string_view arg = args[i];
  if (arg.size() > name.size() && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  if (i + 1 >= args.size()) {
    error = std::string(name) + " needs a value";
    return false;
  }
  // Leaves i on the value, so that the caller's loop steps past it. The value is taken as it is,
  // even when it starts with dashes.
  value = args[++i];
  return true;
}

// The equals sign is needed for a longer argument to match: "--drive=C:=/x" is "--drive", but
// "--drives" is not.
bool IsOption(std::string_view arg, std::string_view name) {
  return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                         arg[name.size()] == '=');
}

// "/N" and its like: a slash and one character are a switch of the program, never a path.
bool IsSwitch(std::string_view arg) { return arg.size() == 2 && arg[0] == '/'; }

}  // namespace

HostAction ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                            std::string& error) {
  options = HostOptions{};
  error.clear();
  size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 3 || arg.substr(0, 2) != "--") {
      // The program's own argument, or PATH: the first that names something there (a pick of
      // the drive forms after it included).
      struct stat st {};
      if (options.StartPath.empty() && !IsSwitch(arg) && !arg.empty()) {
        const bool exists = stat(args[i].c_str(), &st) == 0;
        // Saved at once, since NamesADisk may change errno. It means something only when stat
        // failed, and it hides the error text of the same name within this block.
        const int error = errno;
        if (exists || NamesADisk(args[i])) {
          options.StartPath = args[i];
          continue;
        }
        // Only the first argument that names nothing is kept with its reason. It still goes to
        // ProgramArgs below, as does any further argument once a start path is found.
        if (options.NotAPath.empty()) {
          options.NotAPath = args[i];
          options.NotAPathWhy = error == ENOENT ? "no such file or folder" : std::strerror(error);
        }
      }
      options.ProgramArgs.push_back(args[i]);
      continue;
    }
    // Returns at once, so a wrong option after --help goes unreported, while one before it has
    // already ended the parse.
    if (arg == "--help") return HostAction::Help;
    if (arg == "--version") return HostAction::Version;
    std::string value;
    if (IsOption(arg, "--drive")) {
      DriveOption drive;
      if (!TakeValue(args, i, "--drive", value, error) || !ParseDriveForm(value, drive, error)) {
        return HostAction::Error;
      }
      options.Drives.push_back(drive);
    } else if (IsOption(arg, "--printer")) {
      if (!TakeValue(args, i, "--printer", value, error)) return HostAction::Error;
      if (value.empty()) {
        error = "--printer needs a target";
        return HostAction::Error;
      }
      // A repeated --printer replaces the one before, whereas each --drive adds to the list.
      options.HasPrinter = true;
      options.Printer = value;
    } else if (arg == "--no-mouse") {
      options.Mouse = false;
    } else {
      error = "unknown option " + std::string(arg);
      return HostAction::Error;
    }
  }
  // Arguments after "--" are passed on without being tried as a path or an option. Without a "--",
  // i is already at the end and nothing is added.
  for (; i < args.size(); ++i) options.ProgramArgs.push_back(args[i]);
  // A path found later withdraws the complaint about an earlier argument: if "foo" names nothing
  // and "/tmp" exists, "foo /tmp" starts at /tmp and "foo" stays in ProgramArgs.
  if (!options.StartPath.empty()) options.NotAPath.clear();
  return HostAction::Run;
}

std::string UsageText() {
  return "usage: lablet [--drive X:=PATH]... [--printer TARGET] [--no-mouse] [--help]\n"
         "              [--version] [PATH] [--] [/N]\n"
         "\n"
         "  PATH              a folder, a FAT image or a block device: read as A:, the\n"
         "                    drive in force; with no PATH and no --drive, the current\n"
         "                    folder is C: and the drive in force\n"
         "  --drive X:=PATH   drive X (A to F) is the host folder or FAT image (a file\n"
         "                    or a block device) at PATH; without any --drive, C: is\n"
         "                    the current folder\n"
         "                      PATH@N          partition N of a whole-disk image\n"
         "                      ARCHIVE#MEMBER  an image in a zip, 7z or tar archive\n"
         "  --printer TARGET  where LPT1 goes:\n"
         "                      /dev/usb/lp0  a printer device (or /dev/lp0)\n"
         "                      FILE          a file, appended to\n"
         "                      \"|COMMAND\"    a pipe through the shell, a run per print\n"
         "                      cups:QUEUE    a CUPS queue, a raw job per print (cups:\n"
         "                                    alone: the default queue)\n"
         "                      preview:DIR   each print drawn as pictures in DIR\n"
         "                      sheet:DIR[,TEMPLATE]  each label in the next cell of label\n"
         "                                    sheets, DIR/sheets.pdf (letter-9, a4-10 or a\n"
         "                                    template file; default letter-9)\n"
         "                    default: the file LPT1.PRN in the current folder\n"
         "  --no-mouse        leave the mouse to the terminal, for its own selection\n"
         "  --help            show this and exit\n"
         "  --version         show the version and exit\n"
         "  /N                take the printer as always ready\n";
}

}  // namespace lablet
