// What a rendering leaves out or changes, in words for the user of lablet-render.
#pragma once

#include <string>
#include <vector>

#include "preview/escp_interpreter.hpp"

namespace lablet {

// One line each: the printer class when the stream switched it, content beyond the margin or
// the carriage, and the skipped codes: every one by name and count when verbose, else only
// those whose content is missing. Verbose also names the printer and the pages.
std::vector<std::string> StreamNotes(const PrintedStream& stream, bool verbose);

}  // namespace lablet
