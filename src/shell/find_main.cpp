// lablet-find: searches the catalogue that lablet-batch --db fills.
#include <iostream>

#include "platform/runtime/version.hpp"
#include "shell/find.hpp"

int main(int argc, char** argv) {
  // Has to precede the first input or output on the standard streams; a later call has an
  // implementation-defined effect.
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  lablet::FindOptions options;
  std::string error;
  switch (lablet::ParseFindArgs(args, options, error)) {
    case lablet::FindParse::Help:
      std::cout << lablet::FindUsage();
      return 0;
    case lablet::FindParse::Version:
      std::cout << lablet::ProgramName << " " << lablet::ProgramVersion << "\n";
      return 0;
    case lablet::FindParse::UsageError:
      std::cerr << "lablet-find: " << error << "\n" << lablet::FindUsage();
      // The same status RunFind gives for an unreadable database, because 1 already means that
      // nothing was found.
      return 2;
    case lablet::FindParse::Run:
      // Only Run gets past the switch, so no search starts on rejected arguments.
      break;
  }
  const int status = lablet::RunFind(options, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
