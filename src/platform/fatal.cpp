#include "platform/fatal.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/backend.hpp"

namespace lablet {
namespace {

FatalHandler handler = nullptr;

}  // namespace

void SetFatalHandler(FatalHandler replacement) { handler = replacement; }

void FatalStop(std::string_view message, int exit_code) {
  // A replacement that returns still ends the program: the caller relies on never coming back.
  if (handler != nullptr) handler(message, exit_code);
  CurrentBackend().Restore();
  std::fwrite(message.data(), 1, message.size(), stdout);
  if (message.empty() || message.back() != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
  std::exit(exit_code);
}

}  // namespace lablet
