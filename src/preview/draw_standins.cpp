// The drawing for the programs that may never draw: lablet-draw.so is loaded at the first picture.
#include "preview/draw_module.hpp"
#include "platform/runtime/program_module.hpp"

namespace lablet {
LABLET_MODULE_STANDINS("lablet-draw.so", LabletDrawModule, LABLET_DRAW_FUNCTIONS)
}  // namespace lablet
