// The catalogue database for lablet-batch, which loads SQLite only when a run asks for it.
#include "shell/db_module.hpp"
#include "platform/runtime/program_module.hpp"

namespace lablet {

LABLET_MODULE_STANDINS("lablet-db.so", LabletDbModule, LABLET_DB_FUNCTIONS)

std::unique_ptr<BatchDb> BatchDb::Open(const BatchOptions& options, std::string& error) {
  return OpenCatalogBatchDb(options, error);
}

}  // namespace lablet
