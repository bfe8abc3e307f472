// lablet-batch: labels and a catalogue for many disks at once.
#include <unistd.h>

#include <iostream>

#include "platform/runtime/version.hpp"
#include "shell/batch.hpp"

// Passes the parsed options to RunBatch, whose result becomes the exit status; help and version go
// to standard output with status 0, while a wrong command line sends its error and the usage to
// standard error with status 2.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  lablet::BatchOptions options;
  std::string error;
  switch (lablet::ParseBatchArgs(args, options, error)) {
    case 1:
      std::cout << lablet::BatchUsage();
      return 0;
    case 2:
      std::cerr << "lablet-batch: " << error << "\n" << lablet::BatchUsage();
      return 2;
    case 3:
      std::cout << "lablet-batch (" << lablet::ProgramName << ") " << lablet::ProgramVersion << "\n";
      return 0;
  }
  return lablet::RunBatch(options, std::cerr, isatty(STDERR_FILENO) != 0);
}
