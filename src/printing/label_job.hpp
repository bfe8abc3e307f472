// The Print command: one label for the disk last read.
#pragma once

namespace lablet {

void PrintLabel();

}  // namespace lablet
