// Entry point: the host's options, the terminal, then the program.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.hpp"
#include "platform/printer/cups_queue.hpp"
#include "platform/printer/printer_port.hpp"
#include "platform/runtime/notice.hpp"
#include "platform/runtime/version.hpp"
#include "platform/screen/terminal_backend.hpp"
#include "platform/text/cp437.hpp"
#include "preview/preview_target.hpp"
#include "preview/sheet_target.hpp"
#include "printing/alignment.hpp"
#include "shell/app.hpp"
#include "shell/command_line.hpp"
#include "shell/settings.hpp"

namespace {

int WrongUse(const std::string& error) {
  std::fprintf(stderr, "lablet: %s\n%s", error.c_str(), lablet::UsageText().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lablet;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  HostOptions options;
  std::string error;
  switch (ParseHostOptions(args, options, error)) {
    case HostAction::Help:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case HostAction::Version:
      std::printf("%s %s\n", ProgramName, ProgramVersion);
      return 0;
    case HostAction::Error:
      return WrongUse(error);
    case HostAction::Run:
      break;
  }
  for (const DriveOption& drive : options.Drives) {
    if (!MapDrive(drive.Letter, drive.Path, error)) return WrongUse(error);
  }
  // PATH is A: and the drive in force. Without any --drive, C: is the current folder, and with
  // no PATH either the drive in force reads it too.
  if (!options.StartPath.empty()) {
    MapDrive('A', options.StartPath, error);
    StartDrives.SelectA = true;
  }
  if (options.Drives.empty()) {
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    if (!ec) {
      MapDrive('C', here, error);
      if (options.StartPath.empty()) StartDrives.FolderForDrive = here;
    }
  }
  // A name given for a disk that is not there is said on row 25 (the program itself takes no
  // other argument than "/N", and the Read of the drive in force would just look elsewhere).
  if (!options.NotAPath.empty())
    PostNotice(NoticeKind::Failure, Utf8ToCp437(options.NotAPath + " is not mapped: " + options.NotAPathWhy));
  if (options.HasPrinter && !SetPrinterTarget(options.Printer, error)) return WrongUse(error);
  UseCupsQueues();
  // A "preview:DIR" or "sheet:DIR" target draws each job in the unit of the printer it was
  // calibrated for.
  SetPreviewRenderer([](const std::vector<uint8_t>& stream, const std::string& dir) {
    return RenderCalibratedJobToDir(stream, dir, CalibratedLineUnit(Settings.Aspect));
  });
  const std::string target = PrinterTarget();
  if (target.rfind("sheet:", 0) == 0 && !OpenSheetTarget(target.substr(6), error))
    return WrongUse(error);
  SetSheetRenderer([](const std::vector<uint8_t>& stream, const std::string& spec) {
    return PlaceJobOnSheet(stream, spec, CalibratedLineUnit(Settings.Aspect));
  });

  SetTerminalMouse(options.Mouse);
  if (!StartTerminal(error)) {
    std::fprintf(stderr, "lablet: %s\n", error.c_str());
    return 1;
  }
  // The display test of the default colours: blue backgrounds wherever the terminal has colours.
  SetDisplayColorCount(TerminalColorCount());
  const int code = RunProgram(options.ProgramArgs);
  StopTerminal();
  // The label sheets are complete: say where they are.
  const std::string sheets = CloseSheetTarget();
  if (!sheets.empty()) std::fprintf(stderr, "lablet: %s\n", sheets.c_str());
  return code;
}
