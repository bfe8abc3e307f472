// lablet-batch: Read and Print for many disks in one run, with one catalogue for all of them.
#pragma once

#include <ostream>

#include "shell/batch_catalog.hpp"
#include "shell/batch_options.hpp"

namespace lablet {

// Runs the whole batch; progress and one line per failed source go to `err`. Returns the exit
// code: 0 when every source was done, 1 when any failed.
int RunBatch(const BatchOptions& options, std::ostream& err, bool show_progress);

}  // namespace lablet
