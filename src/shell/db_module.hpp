// The functions of the catalogue database (catalog_db, batch_db: SQLite and nettle) that
// lablet-batch reaches through the module lablet-db.so (platform/runtime/program_module.hpp),
// only when --db asks for the catalogue. A function added to batch_db.hpp that lablet-batch
// calls goes here too.
#pragma once

#include "shell/batch_db.hpp"

namespace lablet {

// BatchDb::Open, as a function that a table can hold.
std::unique_ptr<BatchDb> OpenCatalogBatchDb(const BatchOptions& options, std::string& error);

}  // namespace lablet

#define LABLET_DB_FUNCTIONS(X)                                                                        \
  X(OpenCatalogBatchDb, std::unique_ptr<BatchDb>, (const BatchOptions& options, std::string& error), \
    (options, error), { error = module_why; return nullptr; })                                       \
  X(ProbeSource, SourceFacts, (const std::string& source), (source), { return SourceFacts{}; })       \
  X(ContentHash, std::string, (const std::string& path, std::string& error), (path, error),         \
    { error = module_why; return std::string(); })
