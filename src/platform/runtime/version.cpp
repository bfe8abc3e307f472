/*
 * Defines the name and version strings the program gives itself.
 */
#include "platform/runtime/version.hpp"

namespace lablet {

const char* const ProgramName = "Lablet";
const char* const ProgramVersion = "2.11";

}  // namespace lablet
