// archive_member's libarchive side for the programs that load it when first asked for.
#include "platform/dos/archive_module.hpp"
#include "platform/runtime/program_module.hpp"

namespace lablet {
LABLET_MODULE_STANDINS("lablet-archive.so", LabletArchiveModule, LABLET_ARCHIVE_FUNCTIONS)
}  // namespace lablet
