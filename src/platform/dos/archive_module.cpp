// The entry of lablet-archive.so.
#include "platform/dos/archive_module.hpp"

#include "platform/runtime/program_module.hpp"

namespace lablet {
LABLET_MODULE_EXPORT(LabletArchiveModule, LABLET_ARCHIVE_FUNCTIONS)
}  // namespace lablet
