// The program's name and version, as the about box, the label and --version show them.
#pragma once

namespace lablet {

extern const char* const ProgramName;     // "Lablet"
extern const char* const ProgramVersion;  // "2.11"

}  // namespace lablet
