// The few stops that end the program: the terminal is restored first, then the message is
// written to standard output and the program exits with the given code.
#pragma once

#include <string_view>

namespace lablet {

[[noreturn]] void FatalStop(std::string_view message, int exit_code);

// A scratch file that a stop (FatalStop, or a signal that ends the program) removes while it is
// set, so that no work file outlives the run. nullptr: none. The text must stay valid.
void RemoveOnStop(const char* path);
// Removes that file; safe inside a signal handler.
void RemoveFileOnStop();

// Tests replace the stop (for instance with one that throws). nullptr restores the default.
using FatalHandler = void (*)(std::string_view message, int exit_code);
void SetFatalHandler(FatalHandler handler);

}  // namespace lablet
