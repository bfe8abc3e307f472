// The entry of lablet-db.so.
#include "shell/db_module.hpp"

#include "platform/runtime/program_module.hpp"

namespace lablet {
LABLET_MODULE_EXPORT(LabletDbModule, LABLET_DB_FUNCTIONS)
}  // namespace lablet
