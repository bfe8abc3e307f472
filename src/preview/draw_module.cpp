// The entry of lablet-draw.so.
#include "preview/draw_module.hpp"

#include "platform/runtime/program_module.hpp"

namespace lablet {
LABLET_MODULE_EXPORT(LabletDrawModule, LABLET_DRAW_FUNCTIONS)
}  // namespace lablet
