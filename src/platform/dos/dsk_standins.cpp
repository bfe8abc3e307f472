// dsk_helper (libdsk) for the programs that load it when first asked for.
#include "platform/dos/dsk_module.hpp"
#include "platform/runtime/program_module.hpp"

namespace lablet::dsk {
LABLET_MODULE_STANDINS("lablet-dsk.so", LabletDskModule, LABLET_DSK_FUNCTIONS)
}  // namespace lablet::dsk
