// The program's name and version, as the about box, the label and --version show them. Held in
// the header alone, so that a program that links no part of the platform (lablet-render) can
// say its version too.
#pragma once

namespace lablet {

inline constexpr const char* ProgramName = "Lablet";
inline constexpr const char* ProgramVersion = "2.11";

}  // namespace lablet
