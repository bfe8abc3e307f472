// lablet-batch: Read and Print for many disks in one run, with one catalogue for all of them.
#pragma once

#include <ostream>

#include "shell/batch_catalog.hpp"
#include "shell/batch_options.hpp"

namespace lablet {

// Runs the whole batch; progress, one line per failed source and one per directory that could
// not be read go to `err`. Returns the exit code: 0 when every source was read whole and
// labelled, 1 when any failed or was read only in part.
int RunBatch(const BatchOptions& options, std::ostream& err, bool show_progress);

}  // namespace lablet
