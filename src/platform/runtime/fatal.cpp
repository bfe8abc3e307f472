#include "platform/runtime/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/screen/backend.hpp"

namespace lablet {
namespace {

FatalHandler handler = nullptr;
const char* volatile remove_on_stop = nullptr;

}  // namespace

void SetFatalHandler(FatalHandler replacement) { handler = replacement; }

void RemoveOnStop(const char* path) { remove_on_stop = path; }

void RemoveFileOnStop() {
  const char* path = remove_on_stop;
  if (path != nullptr) unlink(path);  // unlink(2) is safe in a signal handler
}

void FatalStop(std::string_view message, int exit_code) {
  RemoveFileOnStop();
  // A replacement that returns still ends the program: the caller relies on never coming back.
  if (handler != nullptr) handler(message, exit_code);
  CurrentBackend().Restore();
  std::fwrite(message.data(), 1, message.size(), stdout);
  if (message.empty() || message.back() != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
  std::exit(exit_code);
}

}  // namespace lablet
