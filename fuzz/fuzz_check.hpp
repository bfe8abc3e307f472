// The fuzz targets' check: a condition that fails names its file, line and text on stderr and
// ends the run as a crash, so that libFuzzer keeps the input.
#pragma once

#include <cstdio>

namespace lablet::fuzzing {

[[noreturn]] inline void CheckFailed(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  __builtin_trap();
}

}  // namespace lablet::fuzzing

#define CHECK(condition)                                                              \
  do {                                                                                \
    if (!(condition)) ::lablet::fuzzing::CheckFailed(__FILE_NAME__, __LINE__, #condition); \
  } while (0)
