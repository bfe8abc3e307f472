// The entry of lablet-dsk.so.
#include "platform/dos/dsk_module.hpp"

#include "platform/runtime/program_module.hpp"

namespace lablet::dsk {
LABLET_MODULE_EXPORT(LabletDskModule, LABLET_DSK_FUNCTIONS)
}  // namespace lablet::dsk
