// The Print command: one label for the disk last read.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text/real6.hpp"

namespace lablet {

// The whole label as one printer job: the readiness wait (Esc prints nothing), the label, the
// final feed. A caller that frames its own job (BeginPrintJob) gets no windows from it.
void PrintLabel();

// The parts of the label, in the order PrintLabel sends them.
// The fraction of the disk in use, 0.0 to 1.0 whatever the two counts hold.
Real6 UsedRatio(int64_t disk_size, int64_t disk_free);
// The graphics command and its 502 column bytes; fill 2 is SLASH, any other SOLID.
void PrintUsageBar(Real6 ratio, int fill_type);
void PrintDateLine();
void PrintTwoFields(std::string_view left, std::string_view right);
void PrintLargeLine(std::string_view text);
void PrintFileBlock();

// The low byte of Round(k x Aspect): a spacing of k/216 inch in the printer's own unit.
uint8_t ScaledSpacing(int k);

}  // namespace lablet
